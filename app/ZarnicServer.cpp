#include "app/ZarnicServer.h"

#include <vector>

#include "app/ZarnicImpl.h"

TComModule ZarnicModule;

std::wstring ProgramFilePath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

HRESULT RegisterZarnicClassObject(TComModule& module) {
  return RegisterClassObject<TZarnicImpl>(module, CLSID_Zarnic);
}
