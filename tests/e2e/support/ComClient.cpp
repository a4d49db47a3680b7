#include "support/ComClient.h"

#include <vector>

#include "support/Processes.h"

namespace e2e {

HRESULT CreateZarnic(TComPtr<IZarnic>& zarnic, DWORD* milliseconds) {
  DWORD start = GetTickCount();
  HRESULT hr =
      CoCreateInstance(CLSID_Zarnic, nullptr, CLSCTX_LOCAL_SERVER, IID_IZarnic, zarnic.put_void());
  if (milliseconds != nullptr) *milliseconds = GetTickCount() - start;
  return hr;
}

HRESULT Send(IZarnic* zarnic, const std::wstring& text) {
  BSTR report = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  HRESULT hr = zarnic->SendString1(report);
  SysFreeString(report);
  return hr;
}

HRESULT SendNull(IZarnic* zarnic) { return zarnic->SendString1(nullptr); }

DWORD RegQuery(const std::wstring& key, const wchar_t* value_name, std::string* output) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  std::vector<std::wstring> arguments = {L"query", key};
  if (value_name == nullptr) {
    arguments.push_back(L"/ve");
  } else {
    arguments.push_back(L"/v");
    arguments.push_back(value_name);
  }
  ProgramRun run = RunProgram(std::wstring(system) + L"\\reg.exe", arguments, 30000);
  if (output != nullptr) *output = run.output;
  return run.finished ? run.exit_code : static_cast<DWORD>(-1);
}

}  // namespace e2e
