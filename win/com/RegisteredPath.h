// Whether a path or command line found in the registry names a given
// program file. A registration may have written the file's long path, its
// short (8.3) form or either in double quotes, followed by arguments; one
// copy of a program must recognise its own entries in every form and leave
// another copy's alone.
#pragma once

#include <string>

// True when registered is file_path (in its given, long or short form,
// compared without regard to case), bare or in double quotes, alone or
// followed by white space and arguments.
bool RegisteredPathNamesFile(const std::wstring& registered, const std::wstring& file_path);
