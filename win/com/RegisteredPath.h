// Whether a path or command line found in the registry names a given
// program file. A registration may have written the file's long path, its
// short (8.3) form or either in double quotes, followed by arguments; one
// copy of a program must recognise its own entries in every form and leave
// another copy's alone, even one in a subfolder whose name holds a blank.
// The setup decides the same for its folder (setup/InstallFolder.nsh); both
// are tested against one table of cases (tests/setup/named-in-folder-cases.txt).
#pragma once

#include <string>

// A command line (LocalServer32, a Run value): true when registered is
// file_path (in its given, long or short form, compared without regard to
// case), bare or in double quotes, alone or followed by a blank or a tab
// and arguments.
bool RegisteredPathNamesFile(const std::wstring& registered, const std::wstring& file_path);

// A plain path (a type library entry): true when the whole of registered,
// bare or in double quotes, is file_path in one of those forms.
bool RegisteredPathIsFile(const std::wstring& registered, const std::wstring& file_path);
