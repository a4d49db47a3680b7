// zarnic-send [--wait SECONDS] [report ...]
//
// Creates a Zarnic object of the COM Gateway (COM starts the gateway if none
// runs) and sends each argument as one report, or, without report arguments,
// each line of standard input. Stops at the first failure, prints its HRESULT
// and description, and exits non-zero: 1 when a report was refused, 2 when
// the gateway could not be reached, 3 for a usage error.
//
// --wait SECONDS (0 to 600, fractions allowed): a gateway refuses reports
// while its queue file cannot be read (held by another program, say); keep
// offering a report that is refused for that reason for up to that long. A refused report is never
// queued, so offering it again cannot queue it twice. Any other refusal (a
// report too long, a full queue) ends at once. Where error information does
// not cross processes (Wine) the reason cannot be read, and every refusal is
// offered again until the time is up.
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <iostream>
#include <string>
#include <vector>

#include "Zarnic_PRJ_TLB.h"
#include "win/com/ComPtr.h"
#include "win/system/AnsiText.h"

namespace {

constexpr double kLongestWaitSeconds = 600;
constexpr int kUsageError = 3;

// How the gateway's description of its refusal begins while it has no
// report queue.
const char kNoQueueYet[] = "(TZarnicImpl::SendString1) The report queue is not available";

// The description the server set for the last failure, or empty text (under
// Wine error information does not cross processes).
std::string ServerDescription() {
  TComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
      std::string text = Ansi(description);
      SysFreeString(description);
      return text;
    }
  }
  return std::string();
}

// The failure's own description if the server set one, else the system's
// text for hr.
std::string DescribeFailure(HRESULT hr, const std::string& server_text) {
  if (!server_text.empty()) return server_text;
  const std::string described = ServerDescription();
  if (!described.empty()) return described;
  char* system_text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<char*>(&system_text), 0, nullptr);
  std::string text = length ? std::string(system_text, length) : "(no description)";
  LocalFree(system_text);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

void PrintFailure(const char* what, HRESULT hr, const std::string& server_text = "") {
  std::fprintf(stderr, "zarnic-send: %s failed: 0x%08lX %s\n", what, static_cast<unsigned long>(hr),
               DescribeFailure(hr, server_text).c_str());
}

struct Options {
  bool usage_error = false;
  DWORD wait_ms = 0;
  std::vector<std::wstring> reports;
};

// SECONDS as a plain decimal number from 0 to kLongestWaitSeconds.
bool ReadWaitSeconds(const wchar_t* text, DWORD* wait_ms) {
  if (text[0] < L'0' || text[0] > L'9') return false;  // no sign, blank or "inf"
  wchar_t* end = nullptr;
  const double seconds = std::wcstod(text, &end);
  if (*end != L'\0' || !std::isfinite(seconds) || seconds > kLongestWaitSeconds) return false;
  *wait_ms = static_cast<DWORD>(seconds * 1000);
  return true;
}

// The reports: the arguments after the options, or the lines of stdin.
Options ReadOptions() {
  Options options;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  int first = 1;
  if (count > 1 && std::wstring(arguments[1]) == L"--wait") {
    if (count < 3 || !ReadWaitSeconds(arguments[2], &options.wait_ms)) {
      options.usage_error = true;
      LocalFree(arguments);
      return options;
    }
    first = 3;
  }
  for (int i = first; i < count; ++i) options.reports.emplace_back(arguments[i]);
  LocalFree(arguments);
  if (count > first) return options;
  std::vector<std::wstring>& reports = options.reports;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reports.push_back(Wide(line));
  }
  return options;
}

HRESULT SendOne(IZarnic* zarnic, const std::wstring& report, DWORD wait_ms,
                std::string* server_text) {
  const DWORD start = GetTickCount();
  for (;;) {
    BSTR text = SysAllocStringLen(report.data(), static_cast<UINT>(report.size()));
    HRESULT hr = zarnic->SendString1(text);
    SysFreeString(text);
    *server_text = hr == DISP_E_EXCEPTION ? ServerDescription() : std::string();
    const bool no_queue_yet =
        hr == DISP_E_EXCEPTION && (server_text->empty() || server_text->rfind(kNoQueueYet, 0) == 0);
    if (!no_queue_yet || GetTickCount() - start >= wait_ms) return hr;
    Sleep(100);
  }
}

int SendAll(const Options& options) {
  const std::vector<std::wstring>& reports = options.reports;
  TComPtr<IZarnic> zarnic;
  HRESULT hr =
      CoCreateInstance(CLSID_Zarnic, nullptr, CLSCTX_LOCAL_SERVER, IID_IZarnic, zarnic.put_void());
  if (FAILED(hr)) {
    PrintFailure("creating Zarnic_PRJ.Zarnic", hr);
    return 2;
  }
  for (size_t i = 0; i < reports.size(); ++i) {
    std::string server_text;
    hr = SendOne(zarnic.get(), reports[i], options.wait_ms, &server_text);
    if (FAILED(hr)) {
      std::string what = "report " + std::to_string(i + 1) + " of " +
                         std::to_string(reports.size()) + ": SendString1";
      PrintFailure(what.c_str(), hr, server_text);
      return 1;
    }
  }
  std::printf("zarnic-send: %u report(s) sent.\n", static_cast<unsigned>(reports.size()));
  return 0;
}

}  // namespace

int main() {
  const Options options = ReadOptions();
  if (options.usage_error) {
    std::fprintf(stderr,
                 "usage: zarnic-send [--wait SECONDS] [report ...]\n"
                 "  SECONDS: a number from 0 to %g\n",
                 kLongestWaitSeconds);
    return kUsageError;
  }
  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "zarnic-send: COM cannot be initialised.\n");
    return 2;
  }
  int status = SendAll(options);
  CoUninitialize();
  return status;
}
