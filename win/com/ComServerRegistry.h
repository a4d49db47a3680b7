// Registry and path helpers for a COM server's self-registration, in the
// machine-wide classes (HKEY_CLASSES_ROOT) or the current user's. Plain Win32
// calls; failures come back as Win32 error codes, because registration writes
// each entry independently of the others.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The system's standard text of a GUID: upper-case hexadecimal in braces.
std::wstring GuidText(REFGUID guid);

// The path a server command line should carry: the short (8.3) form when the
// path holds any white space, so the unquoted command line stays one token;
// otherwise, or when the system has no short form, the path unchanged.
std::wstring ServerPathForRegistration(const std::wstring& path);

// path itself when the ANSI code page holds every letter of it; otherwise its
// short (8.3) form, which names the same file in plain letters, or path when
// the system has no short form. For readers of the registry that go through
// the ANSI code page.
std::wstring AnsiSafePath(const std::wstring& path);

// The server path as the first token of its registered command line: as
// ServerPathForRegistration gives it, in double quotes when it still holds
// white space (no short form: volumes without 8.3 names). Unquoted, COM
// would try "C:\Program.exe" for "C:\Program Files\...".
std::wstring ServerCommandLinePath(const std::wstring& path);

// Where a server's class entries live. Machine: HKEY_CLASSES_ROOT, as an
// administrator's registration writes them. User: the current user's classes
// (HKEY_CURRENT_USER\Software\Classes), which Windows merges into the classes
// of the user's own processes and which every account may write.
enum class ClassesScope { Machine, User };

// Creates the scope's key if missing (non-volatile, full access) and writes
// value_name (nullptr: the default value) as REG_SZ, its terminating NUL
// counted in the length. Returns ERROR_SUCCESS or the failing call's code.
LONG WriteClassesString(ClassesScope scope, const std::wstring& key, const wchar_t* value_name,
                        const std::wstring& data);

// DeleteKeyTree of key in the scope's classes. The machine-wide classes are
// addressed as HKEY_LOCAL_MACHINE\Software\Classes: through the merged
// HKEY_CLASSES_ROOT, Windows would delete a user's key of the same name.
LONG DeleteClassesTree(ClassesScope scope, const std::wstring& key);

// Deletes key in the scope's classes only when it has no subkeys left.
LONG DeleteClassesKeyIfEmpty(ClassesScope scope, const std::wstring& key);

// The REG_SZ value value_name (nullptr: the default value) of key in the
// scope's classes, read where DeleteClassesTree deletes; empty when the key
// or the value is missing or not a string.
std::wstring ReadClassesString(ClassesScope scope, const std::wstring& key,
                               const wchar_t* value_name);

// The names of key's direct subkeys in the scope's classes.
std::vector<std::wstring> ClassesSubkeys(ClassesScope scope, const std::wstring& key);

// Test seam standing for an account without administrator rights: while set,
// writes to the machine-wide classes fail with ERROR_ACCESS_DENIED (Wine lets
// every process write them, so the refusal cannot be had for real there).
void RefuseMachineClassesForTesting(bool refuse);
bool MachineClassesRefusedForTesting();

// WriteClassesString in the machine-wide classes.
LONG WriteClassesRootString(const std::wstring& key, const wchar_t* value_name,
                            const std::wstring& data);

// Deletes root\key and everything below it: subkeys first, depth first, then
// the key itself. Returns the code of deleting the key itself.
LONG DeleteKeyTree(HKEY root, const std::wstring& key);
