// Self-registration of the Zarnic class: the eight registry entries, in the
// order clients and tools expect them, and the type library twice (first
// under the server path, then under the path it really loads from, which is
// the registration that stands). Machine-wide when the account may write
// there, else the same in the current user's classes, so a playtester
// without administrator rights can still register the gateway. Unregistration
// removes only what names this program file, so one copy never takes away
// another's registration.
#include <string>

#include "Zarnic_PRJ_TLB.h"
#include "app/ZarnicServer.h"
#include "win/com/ComPtr.h"
#include "win/com/ComServerRegistry.h"
#include "win/com/RegisteredPath.h"

// Declared by the platform's oleaut32 (Windows Vista SP1 and later), missing
// from the MinGW headers: the type library in the current user's classes.
extern "C" HRESULT WINAPI RegisterTypeLibForUser(ITypeLib* library, OLECHAR* path,
                                                 OLECHAR* help_directory);

namespace {

const wchar_t kDescription[] = L"Provide HTTP client functionality for Client DLL's.";
const wchar_t kProgId[] = L"Zarnic_PRJ.Zarnic";
// The type library's platform subkey that this build registers.
const wchar_t* const kPlatform = sizeof(void*) == 8 ? L"win64" : L"win32";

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
// client could marshal IZarnic. That marshaller also reads the path through
// the ANSI code page: a folder the code page cannot name would come back as
// another path (TYPE_E_CANTLOADLIBRARY for every client), so such a path is
// written in its short form.
void RegisterForWineMarshaller(ClassesScope scope, const TypeLibIdentity& identity,
                               const std::wstring& path) {
  if (!RunningUnderWine()) return;
  wchar_t version[32];
  wsprintfW(version, L"%x.%x", identity.major, identity.minor);
  WriteClassesString(scope,
                     L"TypeLib\\" + GuidText(identity.libid) + L"\\" + version + L"\\0\\" +
                         (sizeof(void*) == 8 ? L"win64" : L"win32"),
                     nullptr, AnsiSafePath(path));
}

// The type library in the scope's classes. A refused machine-wide write
// comes back as TYPE_E_REGISTRYACCESS, as the system reports it.
HRESULT RegisterTypeLibIn(ClassesScope scope, ITypeLib* library, const std::wstring& path,
                          const wchar_t* help_directory) {
  OLECHAR* help = const_cast<OLECHAR*>(help_directory);
  if (scope == ClassesScope::User) {
    return RegisterTypeLibForUser(library, const_cast<OLECHAR*>(path.c_str()), help);
  }
  if (MachineClassesRefusedForTesting()) return TYPE_E_REGISTRYACCESS;
  return RegisterTypeLib(library, const_cast<OLECHAR*>(path.c_str()), help);
}

// What an account without the rights to a scope gets back from it.
bool IsRefusal(HRESULT hr) {
  return hr == E_ACCESSDENIED || hr == TYPE_E_REGISTRYACCESS ||
         hr == HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
}

// A type library version's locale subkeys are hexadecimal locale ids ("409",
// "0"); its other subkeys are FLAGS and HELPDIR.
bool IsLocaleKeyName(const std::wstring& name) {
  return !name.empty() && name.find_first_not_of(L"0123456789abcdefABCDEF") == std::wstring::npos;
}

std::wstring HelpDirectoryOf(const std::wstring& path) {
  size_t end = path.find_last_of(L"\\/:");
  return end == std::wstring::npos ? std::wstring() : path.substr(0, end + 1);
}

// The registration in one scope. A single entry that cannot be written is
// skipped, so the rest still lets COM find the server; but a machine-wide
// entry refused for want of rights, and any per-user entry that fails, is
// the result, so the caller can fall back or tell.
HRESULT RegisterZarnicServerIn(ClassesScope scope, const TComModule& module,
                               const std::wstring& program_path) {
  const std::wstring server_path = ServerPathForRegistration(program_path);
  TComPtr<ITypeLib> server_library;
  TypeLibIdentity identity;
  HRESULT hr = LoadZarnicTypeLib(server_path, server_library, &identity);
  if (FAILED(hr)) return hr;

  const std::wstring clsid_key = L"CLSID\\" + GuidText(CLSID_Zarnic);
  const std::wstring command_line =
      ServerCommandLinePath(program_path) + (module.Automation ? L" /Automation" : L"");
  const std::wstring version =
      std::to_wstring(identity.major) + L"." + std::to_wstring(identity.minor);
  struct Entry {
    std::wstring key;
    const wchar_t* value_name;
    std::wstring data;
  } const entries[] = {
      {clsid_key, nullptr, kDescription},
      {clsid_key + L"\\LocalServer32", nullptr, command_line},
      {clsid_key + L"\\LocalServer32", L"ThreadingModel", L"Free"},
      {kProgId, nullptr, kDescription},
      {std::wstring(kProgId) + L"\\CLSID", nullptr, GuidText(CLSID_Zarnic)},
      {clsid_key + L"\\ProgID", nullptr, kProgId},
      {clsid_key + L"\\Version", nullptr, version},
      {clsid_key + L"\\Typelib", nullptr, GuidText(identity.libid)},
  };
  LONG entries_result = ERROR_SUCCESS;
  for (const Entry& entry : entries) {
    LONG result = WriteClassesString(scope, entry.key, entry.value_name, entry.data);
    const bool counts = scope == ClassesScope::User || result == ERROR_ACCESS_DENIED;
    if (counts && entries_result == ERROR_SUCCESS) entries_result = result;
  }
  if (entries_result != ERROR_SUCCESS) return HRESULT_FROM_WIN32(entries_result);

  hr = RegisterTypeLibIn(scope, server_library.get(), server_path, nullptr);
  if (FAILED(hr)) return hr;

  std::wstring loaded_from;
  TComPtr<ITypeLib> library;
  hr = LoadTypeLibBesideProgram(program_path, &loaded_from, &library);
  if (FAILED(hr)) return hr;
  std::wstring help_directory = HelpDirectoryOf(loaded_from);
  hr = RegisterTypeLibIn(scope, library.get(), loaded_from, help_directory.c_str());
  if (SUCCEEDED(hr)) RegisterForWineMarshaller(scope, identity, loaded_from);
  return hr;
}

// The class and its ProgID, only while the class's server is this program:
// another copy's registration (another folder, another user's machine-wide
// one) stays as it is.
void UnregisterClassIn(ClassesScope scope, const std::wstring& program_path) {
  const std::wstring clsid_key = L"CLSID\\" + GuidText(CLSID_Zarnic);
  const std::wstring server = ReadClassesString(scope, clsid_key + L"\\LocalServer32", nullptr);
  if (!RegisteredPathNamesFile(server, program_path)) return;
  DeleteClassesTree(scope, clsid_key);
  DeleteClassesTree(scope, kProgId);
}

// The type library's entries for this program's platform that name this
// program. The library's version key, and IZarnic's interface key with it,
// go only when no platform's entry is left: another copy, or a 32-bit
// client's entry beside ours (the type library key is shared by both
// registry views), still needs them.
void UnregisterTypeLibIn(ClassesScope scope, const TypeLibIdentity& identity,
                         const std::wstring& program_path) {
  wchar_t version[32];
  wsprintfW(version, L"%x.%x", identity.major, identity.minor);
  const std::wstring library_key = L"TypeLib\\" + GuidText(identity.libid);
  const std::wstring version_key = library_key + L"\\" + version;
  bool removed = false;
  bool entries_left = false;
  for (const std::wstring& locale : ClassesSubkeys(scope, version_key)) {
    if (!IsLocaleKeyName(locale)) continue;
    const std::wstring locale_key = version_key + L"\\" + locale;
    const std::wstring platform_key = locale_key + L"\\" + kPlatform;
    if (RegisteredPathIsFile(ReadClassesString(scope, platform_key, nullptr), program_path)) {
      DeleteClassesTree(scope, platform_key);
      DeleteClassesKeyIfEmpty(scope, locale_key);
      removed = true;
    }
    if (!ClassesSubkeys(scope, locale_key).empty()) entries_left = true;
  }
  if (!removed || entries_left) return;
  DeleteClassesTree(scope, version_key);
  DeleteClassesKeyIfEmpty(scope, library_key);
  DeleteClassesTree(scope, L"Interface\\" + GuidText(IID_IZarnic));
}

}  // namespace

HRESULT RegisterZarnicServer(const TComModule& module, const std::wstring& program_path) {
  HRESULT hr = RegisterZarnicServerIn(ClassesScope::Machine, module, program_path);
  if (!IsRefusal(hr)) return hr;
  return RegisterZarnicServerIn(ClassesScope::User, module, program_path);
}

HRESULT UnregisterZarnicServer(const std::wstring& program_path) {
  TComPtr<ITypeLib> library;
  TypeLibIdentity identity;
  if (FAILED(LoadZarnicTypeLib(ServerPathForRegistration(program_path), library, &identity))) {
    return S_OK;
  }
  // From wherever a registration put them: the user's classes first, so
  // that what HKEY_CLASSES_ROOT shows afterwards is the machine's own.
  for (ClassesScope scope : {ClassesScope::User, ClassesScope::Machine}) {
    UnregisterClassIn(scope, program_path);
    UnregisterTypeLibIn(scope, identity, program_path);
  }
  return S_OK;
}
