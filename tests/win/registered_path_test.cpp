// The gateway's rule for what names its program file, against the table of
// cases that the setup's rule for its folder is tested with
// (tests/setup/named-in-folder-cases.txt): one table keeps the two in step.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "com_test_support.h"
#include "win/com/RegisteredPath.h"

namespace {

struct Case {
  std::string line;
  std::string kind;    // "command" or "path"
  std::string folder;  // the install folder, below the root
  bool gateway;        // names <folder>\Zarnic_PRJ.exe
  std::string value;   // with at most one <form:name> and any {tab}
};

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// kind | folder | setup | gateway | value (the rest, less one leading blank).
std::vector<Case> ReadCases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream table(path);
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
      const size_t bar = line.find('|', start);
      if (bar == std::string::npos) break;
      fields.push_back(Trimmed(line.substr(start, bar - start)));
      start = bar + 1;
    }
    if (fields.size() != 4) {
      ADD_FAILURE() << "not a case: " << line;
      continue;
    }
    std::string value = line.substr(start);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    cases.push_back({line, fields[0], fields[1], fields[3] == "1", value});
  }
  return cases;
}

std::wstring Widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// root\name as an empty file, with the folders above it, unless it exists.
void MakeFile(const std::wstring& root, const std::string& name) {
  const std::wstring path = root + L"\\" + Widened(name);
  for (size_t slash = path.find(L'\\', root.size() + 1); slash != std::wstring::npos;
       slash = path.find(L'\\', slash + 1)) {
    CreateDirectoryW(path.substr(0, slash).c_str(), nullptr);
  }
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
  CloseHandle(file);
}

// The name inside a value's <form:name>, empty when it has none.
std::string PlaceholderName(const std::string& value) {
  const size_t open = value.find('<');
  const size_t colon = value.find(':', open);
  const size_t close = value.find('>', colon);
  if (open == std::string::npos || close == std::string::npos) return std::string();
  return value.substr(colon + 1, close - colon - 1);
}

std::wstring Expanded(const std::wstring& root, const std::string& value) {
  std::wstring text = Widened(value);
  for (size_t tab = text.find(L"{tab}"); tab != std::wstring::npos; tab = text.find(L"{tab}")) {
    text.replace(tab, 5, L"\t");
  }
  const size_t open = text.find(L'<');
  if (open == std::wstring::npos) return text;
  const size_t colon = text.find(L':', open);
  const size_t close = text.find(L'>', colon);
  const std::wstring form = text.substr(open + 1, colon - open - 1);
  std::wstring path = root + L"\\" + text.substr(colon + 1, close - colon - 1);
  if (form == L"short") {
    wchar_t short_path[MAX_PATH] = {};
    EXPECT_NE(GetShortPathNameW(path.c_str(), short_path, MAX_PATH), 0u) << value;
    path = short_path;
  } else if (form == L"upper") {
    CharUpperBuffW(&path[0], static_cast<DWORD>(path.size()));
  }
  return text.substr(0, open) + path + text.substr(close + 1);
}

TEST(RegisteredPathTest, NamesTheProgramFileAsTheSharedTableSays) {
  const char* source = std::getenv("GATEWAY_SOURCE_DIR");
  ASSERT_NE(source, nullptr) << "GATEWAY_SOURCE_DIR names the source tree";
  const std::vector<Case> cases =
      ReadCases(std::string("Z:") + source + "/tests/setup/named-in-folder-cases.txt");
  ASSERT_GT(cases.size(), 20u);

  comtest::TempFolder root(L"named in folder");
  // The install folders with their programs first: a name the table gives
  // may lie in one.
  for (const Case& c : cases) {
    MakeFile(root.path(), c.folder + "\\Zarnic_PRJ.exe");
    MakeFile(root.path(), c.folder + "\\uninstall.exe");
  }
  for (const Case& c : cases) {
    const std::string name = PlaceholderName(c.value);
    if (!name.empty()) MakeFile(root.path(), name);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::wstring value = Expanded(root.path(), c.value);
    const std::wstring program = root.path() + L"\\" + Widened(c.folder) + L"\\Zarnic_PRJ.exe";
    const bool names = c.kind == "command" ? RegisteredPathNamesFile(value, program)
                                           : RegisteredPathIsFile(value, program);
    EXPECT_EQ(names, c.gateway);
  }
}

}  // namespace
