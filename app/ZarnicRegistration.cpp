// Self-registration of the Zarnic class: the eight registry entries, in the
// order clients and tools expect them, and the type library twice (first
// under the server path, then under the path it really loads from, which is
// the registration that stands).
#include <string>

#include "Zarnic_PRJ_TLB.h"
#include "app/ZarnicServer.h"
#include "win/com/ComPtr.h"
#include "win/com/ComServerRegistry.h"

namespace {

const wchar_t kDescription[] = L"Provide HTTP client functionality for Client DLL's.";
const wchar_t kProgId[] = L"Zarnic_PRJ.Zarnic";

struct TypeLibIdentity {
  WORD major = 0;
  WORD minor = 0;
  GUID libid = {};
};

// Loads the type library at path and checks that it describes Zarnic.
HRESULT LoadZarnicTypeLib(const std::wstring& path, TComPtr<ITypeLib>& library,
                          TypeLibIdentity* identity) {
  HRESULT hr = LoadTypeLib(path.c_str(), library.put());
  if (FAILED(hr)) return hr;
  TComPtr<ITypeInfo> zarnic;
  hr = library->GetTypeInfoOfGuid(CLSID_Zarnic, zarnic.put());
  if (FAILED(hr)) return hr;
  TLIBATTR* attributes = nullptr;
  hr = library->GetLibAttr(&attributes);
  if (FAILED(hr)) return hr;
  identity->major = attributes->wMajorVerNum;
  identity->minor = attributes->wMinorVerNum;
  identity->libid = attributes->guid;
  library->ReleaseTLibAttr(attributes);
  return S_OK;
}

// The type library from the program file, else from the .tlb beside it.
HRESULT LoadTypeLibBesideProgram(const std::wstring& program_path, std::wstring* loaded_from,
                                 TComPtr<ITypeLib>* library) {
  *loaded_from = program_path;
  HRESULT hr = LoadTypeLib(loaded_from->c_str(), library->put());
  if (SUCCEEDED(hr)) return hr;
  size_t dot = program_path.rfind(L'.');
  *loaded_from = (dot == std::wstring::npos ? program_path : program_path.substr(0, dot)) + L".tlb";
  return LoadTypeLib(loaded_from->c_str(), library->put());
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine's type-library marshaller looks a library up only under the neutral
// locale ("0"), whatever locale the library declares (Windows searches the
// locales). Under Wine the program is therefore named there too, or no
// client could marshal IZarnic.
void RegisterForWineMarshaller(const TypeLibIdentity& identity, const std::wstring& path) {
  if (!RunningUnderWine()) return;
  wchar_t version[32];
  wsprintfW(version, L"%x.%x", identity.major, identity.minor);
  WriteClassesRootString(L"TypeLib\\" + GuidText(identity.libid) + L"\\" + version + L"\\0\\" +
                             (sizeof(void*) == 8 ? L"win64" : L"win32"),
                         nullptr, path);
}

std::wstring HelpDirectoryOf(const std::wstring& path) {
  size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

}  // namespace

HRESULT RegisterZarnicServer(const TComModule& module, const std::wstring& program_path) {
  const std::wstring server_path = ServerPathForRegistration(program_path);
  TComPtr<ITypeLib> server_library;
  TypeLibIdentity identity;
  HRESULT hr = LoadZarnicTypeLib(server_path, server_library, &identity);
  if (FAILED(hr)) return hr;

  const std::wstring clsid_key = L"CLSID\\" + GuidText(CLSID_Zarnic);
  const std::wstring command_line = server_path + (module.Automation ? L" /Automation" : L"");
  const std::wstring version =
      std::to_wstring(identity.major) + L"." + std::to_wstring(identity.minor);
  // A failed entry is skipped: the rest still lets COM find the server.
  WriteClassesRootString(clsid_key, nullptr, kDescription);
  WriteClassesRootString(clsid_key + L"\\LocalServer32", nullptr, command_line);
  WriteClassesRootString(clsid_key + L"\\LocalServer32", L"ThreadingModel", L"Free");
  WriteClassesRootString(kProgId, nullptr, kDescription);
  WriteClassesRootString(std::wstring(kProgId) + L"\\CLSID", nullptr, GuidText(CLSID_Zarnic));
  WriteClassesRootString(clsid_key + L"\\ProgID", nullptr, kProgId);
  WriteClassesRootString(clsid_key + L"\\Version", nullptr, version);
  WriteClassesRootString(clsid_key + L"\\Typelib", nullptr, GuidText(identity.libid));

  hr = RegisterTypeLib(server_library.get(), const_cast<LPOLESTR>(server_path.c_str()), nullptr);
  if (FAILED(hr)) return hr;

  std::wstring loaded_from;
  TComPtr<ITypeLib> library;
  hr = LoadTypeLibBesideProgram(program_path, &loaded_from, &library);
  if (FAILED(hr)) return hr;
  std::wstring help_directory = HelpDirectoryOf(loaded_from);
  hr = RegisterTypeLib(library.get(), const_cast<LPOLESTR>(loaded_from.c_str()),
                       const_cast<LPOLESTR>(help_directory.c_str()));
  if (SUCCEEDED(hr)) RegisterForWineMarshaller(identity, loaded_from);
  return hr;
}

HRESULT UnregisterZarnicServer(const std::wstring& program_path) {
  TComPtr<ITypeLib> library;
  TypeLibIdentity identity;
  if (FAILED(LoadZarnicTypeLib(ServerPathForRegistration(program_path), library, &identity))) {
    return S_OK;
  }
  DeleteKeyTree(HKEY_CLASSES_ROOT, L"CLSID\\" + GuidText(CLSID_Zarnic));
  DeleteKeyTree(HKEY_CLASSES_ROOT, kProgId);
  return S_OK;
}
