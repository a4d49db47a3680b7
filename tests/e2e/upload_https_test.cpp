// The gateway over HTTPS to the reference library, with WinHTTP's certificate
// check on: with a library whose certificate a test authority signed, and
// that authority among the prefix's trusted roots, twenty reports sent
// through COM arrive once and in order; with a certificate from an authority
// the prefix does not trust, nothing arrives, the diagnostics window shows
// the failed request and the queue keeps every report. Runs through
// tests/upload/with-https-libraries (skips without its libraries); the
// authority is trusted through trust-root.exe for the test's length only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/Processes.h"
#include "support/TempFolder.h"
#include "support/Windows.h"
#include "upload_library.h"
#include "windows_support.h"

namespace {

constexpr int kHttpsReports = 20;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

e2e::ProgramRun TrustRoot(const wchar_t* action) {
  return e2e::RunProgram(e2e::BinFolder() + L"\\trust-root.exe",
                         {action, e2e::Wide(Env("GATEWAY_TEST_TLS_AUTHORITY"))});
}

// The whole text of another process's control (a memo's too), asked with WM_GETTEXT.
std::string LongControlText(HWND control) {
  std::vector<char> text(65536);
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutA(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                           SMTO_ABORTIFHUNG, 5000, &copied)) {
    return std::string();
  }
  return std::string(text.data(), copied);
}

// What the diagnostics window shows of the last request: its URL field, the
// URL it sent and the traffic lines.
struct DiagnosticsView {
  std::string url, url_sent, traffic;
};

DiagnosticsView ReadDiagnostics(HWND diagnostics) {
  HWND fields = windows_e2e::ChildAt(diagnostics, "TPanel", 0, 0);
  return {LongControlText(windows_e2e::ChildAt(fields, "Edit", 40, 8)),
          LongControlText(windows_e2e::ChildAt(fields, "Edit", 88, 152)),
          LongControlText(windows_e2e::ChildAt(diagnostics, "Edit", 0, 201))};
}

class UploadHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("GATEWAY_TEST_TLS_LIBRARY_URL").empty()) {
      GTEST_SKIP() << "runs through tests/upload/with-https-libraries";
    }
    const e2e::ProgramRun added = TrustRoot(L"add");
    ASSERT_TRUE(added.finished && added.exit_code == 0) << added.output;
    trusted_ = true;
  }
  void TearDown() override {
    if (trusted_) {
      EXPECT_EQ(TrustRoot(L"remove").exit_code, 0u);
    }
  }

  bool trusted_ = false;
};

TEST_F(UploadHttps, TrustedCertificateDeliversTwentyReportsOnceAndInOrder) {
  e2e::ReferenceLibrary library(Env("GATEWAY_TEST_TLS_LIBRARY_URL").c_str(),
                                Env("GATEWAY_TEST_TLS_LIBRARY_BASE").c_str());
  bool reachable = false;
  const std::map<std::string, long> before = library.Stats();
  library.Get("/_stats", &reachable);
  ASSERT_TRUE(reachable) << "the test authority is trusted: our own client reads the library";

  e2e::GatewayCopy gateway(L"gateway https", library.PageUrl());
  const std::string marker = "https" + std::to_string(GetTickCount());
  std::vector<std::string> reports;
  ASSERT_NO_FATAL_FAILURE(
      e2e::StartAndSendMarkedReports(gateway, library.PageUrl(), marker, kHttpsReports, reports));
  std::vector<std::string> expected;
  for (const std::string& report : reports) expected.push_back(e2e::StoredLine(report));

  std::vector<std::string> stored;
  const DWORD start = GetTickCount();
  e2e::WaitUntil(
      [&] {
        bool ok = false;
        std::vector<std::string> now = library.ReportsWith(marker, &ok);
        if (ok) stored = now;
        return stored.size() >= kHttpsReports && gateway.QueueEntries().empty();
      },
      180000, 250);
  std::cout << stored.size() << " stored over HTTPS after " << (GetTickCount() - start) << " ms"
            << std::endl;
  EXPECT_EQ(stored, expected) << "every report once, in order, with names and address";
  EXPECT_TRUE(gateway.QueueEntries().empty());
  EXPECT_EQ(library.Stats()["stored"] - before.at("stored"), kHttpsReports) << "nothing stored twice";
  EXPECT_TRUE(gateway.StopAll());
}

TEST_F(UploadHttps, UntrustedCertificateDeliversNothingAndTheQueueKeepsEveryReport) {
  const std::string url = Env("GATEWAY_TEST_UNTRUSTED_LIBRARY_URL");
  // The untrusted library's database, read over plain HTTP by its companion.
  e2e::ReferenceLibrary reader("-", Env("GATEWAY_TEST_UNTRUSTED_READER_BASE").c_str());
  ASSERT_TRUE(reader.Available());

  e2e::GatewayCopy gateway(L"gateway https untrusted", url);
  const std::string marker = "untrusted" + std::to_string(GetTickCount());
  std::vector<std::string> reports;
  ASSERT_NO_FATAL_FAILURE(e2e::StartAndSendMarkedReports(gateway, url, marker, kHttpsReports, reports));

  // The gateway has tried: its diagnostics window, opened as a studio opens
  // it, shows the failed request to the untrusted library. Hidden, that
  // window draws nothing, and the start-up show-and-hide a second after the
  // main window showed may hide it again: it is opened again until it stays.
  // Each tick clears and refills the traffic, so the whole view is waited
  // for, read control by control while the window shows.
  const DWORD pid = gateway.process().id();
  HWND main_window = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, pid);
  HWND diagnostics = windows_e2e::OpenDiagnostics(main_window, pid);
  ASSERT_NE(diagnostics, nullptr) << "the hidden gesture opens the diagnostics window";
  DiagnosticsView shown;
  const DWORD start = GetTickCount();
  e2e::WaitUntil(
      [&] {
        if (!IsWindowVisible(diagnostics)) {
          windows_e2e::OpenDiagnostics(main_window, pid);
          return false;
        }
        shown = ReadDiagnostics(diagnostics);
        return IsWindowVisible(diagnostics) &&
               shown.traffic.find("GET Failed !") != std::string::npos && shown.url == url &&
               shown.url_sent.rfind(url + "?", 0) == 0;
      },
      60000, 100);
  std::cout << "failed request shown after " << (GetTickCount() - start) << " ms" << std::endl;
  ASSERT_NE(shown.traffic.find("GET Failed !"), std::string::npos)
      << (IsWindowVisible(diagnostics) ? "shown" : "hidden") << "; URL " << shown.url
      << "; sent " << shown.url_sent << "; traffic:\n"
      << shown.traffic;
  EXPECT_EQ(shown.url, url) << "the request went to the untrusted library";
  EXPECT_EQ(shown.url_sent.rfind(url + "?", 0), 0u) << shown.url_sent;

  bool ok = false;
  EXPECT_TRUE(reader.ReportsWith(marker, &ok).empty());
  EXPECT_TRUE(ok);
  EXPECT_EQ(reader.Stats()["reports"], 0) << "nothing arrived";
  const std::vector<std::string> queue = gateway.QueueEntries();
  ASSERT_EQ(queue.size(), static_cast<size_t>(kHttpsReports)) << "the queue keeps every report";
  for (int i = 0; i < kHttpsReports; ++i) {
    EXPECT_NE(queue[i].find(reports[i]), std::string::npos) << queue[i];
  }
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
