// The reference library as the upload end-to-end tests see it: the URL that
// tests/upload/with-library started it on, its listings and its fault
// control, reached over loopback with our own HTTP client. Test-only.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/TempFolder.h"
#include "win/net/HttpClient.h"

namespace e2e {

class ReferenceLibrary {
 public:
  ReferenceLibrary()
      : ReferenceLibrary(std::getenv("GATEWAY_TEST_LIBRARY_URL"),
                         std::getenv("GATEWAY_TEST_LIBRARY_BASE"),
                         std::getenv("GATEWAY_TEST_FAULT_TOKEN")) {}
  // A library at that page URL and base (http:// or https://); not available
  // when either is null or empty. fault_token: its fault control's token
  // (null for a library without fault control).
  ReferenceLibrary(const char* url, const char* base, const char* fault_token = nullptr) {
    if (url != nullptr && base != nullptr && *url != '\0' && *base != '\0') {
      url_ = url;
      base_ = base;
    }
    if (fault_token != nullptr) fault_token_ = fault_token;
    client_.TimeLimitMs = 5000;
  }

  bool Available() const { return !url_.empty(); }
  // The page URL for the gateway's "CentralLibraryURL".
  const std::string& PageUrl() const { return url_; }

  // GET base + path; returns the body, or sets *ok false (port closed, ...).
  std::string Get(const std::string& path, bool* ok = nullptr) {
    client_.URL = base_ + path;
    // Bounded by the client's own time limit.
    THttpResponse answer = client_.Run(httpGET);
    const bool succeeded = !answer.Failed();
    if (ok != nullptr) *ok = succeeded;
    return succeeded ? std::move(answer.Body) : std::string();
  }

  // Arms faults ("refuse=2&fail=1"); true when the library took the order.
  bool Arm(const std::string& faults) {
    bool ok = false;
    Get("/_fault?token=" + fault_token_ + "&" + faults, &ok);
    return ok;
  }

  // Disarms every fault; true when the library took the order.
  bool ClearFaults() {
    bool ok = false;
    Get("/_fault/clear?token=" + fault_token_, &ok);
    return ok;
  }

  // Stored reports whose line holds marker, oldest first, without their GUID
  // and received time: "last TAB first TAB email TAB report". ok false when
  // the library did not answer.
  std::vector<std::string> ReportsWith(const std::string& marker, bool* ok = nullptr,
                                       std::vector<std::string>* guids = nullptr) {
    std::vector<std::string> found;
    std::istringstream lines(Get("/_reports", ok));
    for (std::string line; std::getline(lines, line);) {
      if (line.find(marker) == std::string::npos) continue;
      const size_t tab = line.find('\t');
      if (guids != nullptr) guids->push_back(line.substr(0, tab));
      found.push_back(line.substr(line.find('\t', tab + 1) + 1));
    }
    return found;
  }

  std::map<std::string, long> Stats() {
    std::map<std::string, long> stats;
    std::istringstream lines(Get("/_stats"));
    std::string name;
    long value;
    while (lines >> name >> value) stats[name] = value;
    return stats;
  }

 private:
  std::string url_, base_, fault_token_;
  THttpClient client_;
};

// The settings file of a configured playtester with this library URL.
inline std::string PlaytesterSettings(const std::string& library_url) {
  return "[Data]\r\nPlaytesterFirstName=Jane\r\nPlaytesterLastName=Doe\r\n"
         "EMailAddress=jane.doe@example.com\r\nCentralLibraryURL=" +
         library_url + "\r\n";
}

// How the library lists a report of that playtester (without its GUID).
inline std::string StoredLine(const std::string& report) {
  return "Doe\tJane\tjane.doe@example.com\t" + report;
}

// Starts gateway with playtester settings naming library_url and sends it
// count reports "vReport=<marker>-<n>&vMap=c1a0" through COM, the first once
// its queue is open. The reports go to sent, in order. Call it inside
// ASSERT_NO_FATAL_FAILURE: a failed step ends it early.
inline void StartAndSendMarkedReports(GatewayCopy& gateway, const std::string& library_url,
                                      const std::string& marker, int count,
                                      std::vector<std::string>& sent) {
  WriteFileBytes(gateway.SettingsFile(), PlaytesterSettings(library_url));
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(kStartTimeoutMs, gateway.process().id()), nullptr);
  ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(CreateZarnic(zarnic), S_OK);
  for (int i = 1; i <= count; ++i) {
    // Reports are query-string fragments, sent on verbatim.
    const std::string report = "vReport=" + marker + "-" + std::to_string(i) + "&vMap=c1a0";
    const HRESULT result = Send(zarnic.get(), Wide(report));
    ASSERT_EQ(result, S_OK) << report;
    sent.push_back(report);
  }
}

}  // namespace e2e
