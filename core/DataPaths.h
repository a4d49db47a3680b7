// The data files live beside the program file and are named after it: its
// full path with the last three characters (the extension "exe") replaced.
// Paths are UTF-8 text (a character may take several bytes). Pure text
// functions: no file is looked at.
#pragma once

#include <string>

// The folder of a file path with its trailing separator (backslash or '/'):
// C:\Tools\Zarnic_PRJ.exe -> C:\Tools\ . Empty when the path has none.
std::string FolderOf(const std::string& path);

// path without its last three characters (all of it if shorter), then ending.
// A character is a UTF-8 sequence: a lead byte and its continuation bytes.
std::string ReplaceLastThreeCharacters(const std::string& path, const std::string& ending);

// C:\Tools\Zarnic_PRJ.exe -> C:\Tools\Zarnic_PRJ.ini
inline std::string SettingsFilePath(const std::string& programPath) {
  return ReplaceLastThreeCharacters(programPath, "ini");
}

// C:\Tools\Zarnic_PRJ.ini -> C:\Tools\Zarnic_PRJ.qfi
inline std::string QueueFilePath(const std::string& settingsPath) {
  return ReplaceLastThreeCharacters(settingsPath, "qfi");
}
