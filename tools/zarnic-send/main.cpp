// zarnic-send [report ...]
//
// Creates a Zarnic object of the COM Gateway (COM starts the gateway if none
// runs) and sends each argument as one report, or, without arguments, each
// line of standard input. Stops at the first failure, prints its HRESULT and
// description, and exits non-zero: 1 when a report was refused, 2 when the
// gateway could not be reached.
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "Zarnic_PRJ_TLB.h"
#include "win/ComPtr.h"

namespace {

std::string Ansi(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int size = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &narrow[0], size,
                      nullptr, nullptr);
  return narrow;
}

std::wstring Wide(const std::string& ansi) {
  if (ansi.empty()) return std::wstring();
  int size = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0], size);
  return wide;
}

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

// The reports: the arguments after the program name, or the lines of stdin.
std::vector<std::wstring> Reports() {
  std::vector<std::wstring> reports;
  int count = 0;
  LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; i < count; ++i) reports.emplace_back(arguments[i]);
  LocalFree(arguments);
  if (count > 1) return reports;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reports.push_back(Wide(line));
  }
  return reports;
}

int SendAll(const std::vector<std::wstring>& reports) {
  TComPtr<IZarnic> zarnic;
  HRESULT hr =
      CoCreateInstance(CLSID_Zarnic, nullptr, CLSCTX_LOCAL_SERVER, IID_IZarnic, zarnic.put_void());
  if (FAILED(hr)) {
    PrintFailure("creating Zarnic_PRJ.Zarnic", hr);
    return 2;
  }
  for (size_t i = 0; i < reports.size(); ++i) {
    BSTR text = SysAllocStringLen(reports[i].data(), static_cast<UINT>(reports[i].size()));
    hr = zarnic->SendString1(text);
    SysFreeString(text);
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
  const std::vector<std::wstring> reports = Reports();
  if (FAILED(CoInitialize(nullptr))) {
    std::fprintf(stderr, "zarnic-send: COM cannot be initialised.\n");
    return 2;
  }
  int status = SendAll(reports);
  CoUninitialize();
  return status;
}
