// The path of the running program file: the settings and queue files live
// beside it, COM registers it as the local server, the application takes its
// title from it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The longest path Windows can hand out, in UTF-16 units.
constexpr size_t kLongestProgramPath = 32767;

// The full path, in UTF-16 or in UTF-8 (the program's form of a path, see
// Utf8Text.h; never the ANSI code page, which cannot hold every folder's
// name). A path longer than max_length characters throws Exception: a path
// cut short would name some other file, so it is never returned. (max_length
// exists for the tests.)
std::wstring ProgramFilePathW(size_t max_length = kLongestProgramPath);
std::string ProgramFilePath(size_t max_length = kLongestProgramPath);
