// zarnic-send [--wait SECONDS] [report ...]
//
// Creates a Zarnic object of the COM Gateway (COM starts the gateway if none
// runs) and sends each argument as one report, or, without report arguments,
// each line of standard input. Stops at the first failure, prints its HRESULT
// and description, and exits non-zero: 1 when a report was refused, 2 when
// the gateway could not be reached.
//
// --wait SECONDS: a gateway refuses reports until its report queue exists
// (about a second after its main window first shows, so also right after COM
// started it); keep offering a refused report for up to that long.
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Zarnic_PRJ_TLB.h"
#include "win/com/ComPtr.h"
#include "win/system/AnsiText.h"

namespace {

// The failure's own description if the server set one (under Wine error
// information does not cross processes), else the system's text for hr.
std::string DescribeFailure(HRESULT hr) {
  TComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) == S_OK && info) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description)) && description != nullptr) {
      std::string text = Ansi(description);
      SysFreeString(description);
      if (!text.empty()) return text;
    }
  }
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

void PrintFailure(const char* what, HRESULT hr) {
  std::fprintf(stderr, "zarnic-send: %s failed: 0x%08lX %s\n", what, static_cast<unsigned long>(hr),
               DescribeFailure(hr).c_str());
}

struct Options {
  DWORD wait_ms = 0;
  std::vector<std::wstring> reports;
};

// The reports: the arguments after the options, or the lines of stdin.
Options ReadOptions() {
  Options options;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  int first = 1;
  if (count > 2 && std::wstring(arguments[1]) == L"--wait") {
    options.wait_ms = static_cast<DWORD>(_wtof(arguments[2]) * 1000);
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

HRESULT SendOne(IZarnic* zarnic, const std::wstring& report, DWORD wait_ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    BSTR text = SysAllocStringLen(report.data(), static_cast<UINT>(report.size()));
    HRESULT hr = zarnic->SendString1(text);
    SysFreeString(text);
    if (hr != DISP_E_EXCEPTION || GetTickCount() - start >= wait_ms) return hr;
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
    hr = SendOne(zarnic.get(), reports[i], options.wait_ms);
    if (FAILED(hr)) {
      std::string what = "report " + std::to_string(i + 1) + " of " +
                         std::to_string(reports.size()) + ": SendString1";
      PrintFailure(what.c_str(), hr);
      return 1;
    }
  }
  std::printf("zarnic-send: %u report(s) sent.\n", static_cast<unsigned>(reports.size()));
  return 0;
}

}  // namespace

int main() {
  const Options options = ReadOptions();
  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "zarnic-send: COM cannot be initialised.\n");
    return 2;
  }
  int status = SendAll(options);
  CoUninitialize();
  return status;
}
