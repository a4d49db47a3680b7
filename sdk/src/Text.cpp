#include "Text.h"

#include <cstdio>

#include "WinHeaders.h"
#include "ZarnicReport.h"

namespace zarnic {

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');  // never more units than bytes
  const int written = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], size);
  wide.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return wide;
}

std::string SystemText(long hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.pop_back();
  }
  if (!text.empty()) return Utf8FromWide(text);
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return fallback;
}

}  // namespace zarnic
