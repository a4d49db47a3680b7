#include "upload/Guid.h"

#include <objbase.h>

#include <cstring>
#include <string>

#include "core/Exception.h"

namespace {

constexpr int kTextBufferSize = 1024;

// The last results; overwritten by every call.
GUID g_last_guid;
char g_guid_text[kTextBufferSize];

}  // namespace

GUID& TGUIDGenerator::GetGUID(GUID& guid) {
  if (FAILED(CoCreateGuid(&g_last_guid))) {
    throw Exception("(TGUIDGenerator::GetGUID) Unable to created GUID.");
  }
  guid = g_last_guid;
  return guid;
}

char* TGUIDGenerator::GetGUIDAsString() {
  constexpr int kCapacity = kTextBufferSize - 1;
  std::memset(g_guid_text, ' ', kCapacity);
  g_guid_text[kCapacity] = '\0';
  std::wstring wide(kCapacity, L' ');

  GUID guid;
  GetGUID(guid);
  if (StringFromGUID2(guid, &wide[0], kCapacity) == 0) {
    throw Exception("(TGUIDGenerator::GetGUIDAsString) Unable to convert GUID to a string.");
  }
  // StringFromGUID2 wrote the text and its NUL; -1 converts through the NUL.
  if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, g_guid_text, kTextBufferSize, nullptr,
                          nullptr) == 0) {
    throw Exception("(TGUIDGenerator::GetGUIDAsString) Unable to convert GUID to a string.");
  }
  return g_guid_text;
}
