#include "settings/Globals.h"

#include <cstring>

#include "core/DataPaths.h"
#include "core/Exception.h"
#include "launcher/LaunchTarvex.h"
#include "win/system/IniFile.h"
#include "win/system/ProgramFile.h"

namespace {

const char kSection[] = "Data";

// The section's keys, in the order they are read and written.
const char kFirstNameKey[] = "PlaytesterFirstName";
const char kLastNameKey[] = "PlaytesterLastName";
const char kEMailKey[] = "EMailAddress";
const char kLibraryUrlKey[] = "CentralLibraryURL";
const char kConfiguredKey[] = "UserDataConfigured";

}  // namespace

const char* const DefaultCentralLibraryURL = GATEWAY_DEFAULT_LIBRARY_URL;

// The result of one FindWindowByTitle search, carried out of EnumWindows.
HWND FoundWindow = nullptr;

TAppGlobals::TAppGlobals() {
  IniFileName = SettingsFilePath(ProgramFilePath());
  const IniFile settings(IniFileName);
  Playtester.PlaytesterFirstName = settings.Read(kSection, kFirstNameKey, "");
  Playtester.PlaytesterLastName = settings.Read(kSection, kLastNameKey, "");
  Playtester.EMailAddress = settings.Read(kSection, kEMailKey, "");
  Playtester.CentralLibraryURL = settings.Read(kSection, kLibraryUrlKey, DefaultCentralLibraryURL);
  // Any text at all counts as confirmed: the key is only ever written once set.
  UserDataConfigured = settings.Read(kSection, kConfiguredKey, "").empty() ? 0 : 1;
  QueueFileName = QueueFilePath(IniFileName);
  Launcher = std::make_unique<TTarvexLauncher>();
}

TAppGlobals::~TAppGlobals() = default;

void TAppGlobals::SaveSettings() {
  const IniFile settings(IniFileName);
  auto write = [&](const char* key, const std::string& value) {
    if (DWORD error = settings.Write(kSection, key, value)) {
      throw Exception("(TAppGlobals::SaveSettings) unable to write \"" + std::string(key) +
                      "\" to the settings file " + IniFileName + " (Windows error " +
                      std::to_string(error) + ").");
    }
  };
  write(kFirstNameKey, Playtester.PlaytesterFirstName);
  write(kLastNameKey, Playtester.PlaytesterLastName);
  write(kEMailKey, Playtester.EMailAddress);
  write(kLibraryUrlKey, Playtester.CentralLibraryURL);
  // Never written as anything but "true", and never taken back.
  if (UserDataConfigured == 1) write(kConfiguredKey, "true");
}

namespace {

BOOL CALLBACK MatchWindowTitle(HWND window, LPARAM text) {
  char title[1024];
  if (GetWindowTextA(window, title, sizeof title - 1) == 0) return TRUE;
  if (std::strstr(title, reinterpret_cast<const char*>(text)) == nullptr) return TRUE;
  FoundWindow = window;
  return FALSE;
}

}  // namespace

HWND TAppGlobals::FindWindowByTitle(const char* text) {
  FoundWindow = nullptr;
  EnumWindows(MatchWindowTitle, reinterpret_cast<LPARAM>(text));
  return FoundWindow;
}
