// Registry and path helpers for a COM server's self-registration under
// HKEY_CLASSES_ROOT. Plain Win32 calls; failures come back as Win32 error
// codes, because registration writes each entry independently of the others.
#pragma once

#include <windows.h>

#include <string>

// The system's standard text of a GUID: upper-case hexadecimal in braces.
std::wstring GuidText(REFGUID guid);

// The path a server command line should carry: the short (8.3) form when the
// path holds any white space, so the unquoted command line stays one token;
// otherwise, or when the system has no short form, the path unchanged.
std::wstring ServerPathForRegistration(const std::wstring& path);

// Creates HKEY_CLASSES_ROOT\key if missing (non-volatile, full access) and
// writes value_name (nullptr: the default value) as REG_SZ, its terminating
// NUL counted in the length. Returns ERROR_SUCCESS or the failing call's code.
LONG WriteClassesRootString(const std::wstring& key, const wchar_t* value_name,
                            const std::wstring& data);

// Deletes root\key and everything below it: subkeys first, depth first, then
// the key itself. Returns the code of deleting the key itself.
LONG DeleteKeyTree(HKEY root, const std::wstring& key);
