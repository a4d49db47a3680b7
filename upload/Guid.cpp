#include "upload/Guid.h"

#include <objbase.h>

#include "core/Exception.h"

GUID& TGUIDGenerator::GetGUID(GUID& guid) {
  if (FAILED(CoCreateGuid(&guid))) {
    throw Exception("(TGUIDGenerator::GetGUID) Unable to created GUID.");
  }
  return guid;
}

std::string TGUIDGenerator::GetGUIDAsString() {
  GUID guid;
  GetGUID(guid);
  // "{" 32 hex digits, 4 dashes "}" and the NUL.
  wchar_t wide[39];
  if (StringFromGUID2(guid, wide, 39) != 39) {
    throw Exception("(TGUIDGenerator::GetGUIDAsString) Unable to convert GUID to a string.");
  }
  // The text is ASCII: each character is its own byte in any code page.
  std::string text;
  for (int i = 0; i < 38; ++i) text += static_cast<char>(wide[i]);
  return text;
}
