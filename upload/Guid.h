// TGUIDGenerator: draws the record GUIDs that tag reports in the central
// report library and gives them in their 38-character text form,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex. Keeps no state:
// any thread may call it (the upload worker does). COM need not be
// initialised (CoCreateGuid works without it).
#pragma once

#include <windows.h>

#include <string>

class TGUIDGenerator {
 public:
  virtual ~TGUIDGenerator() = default;

  // Fills guid with a new GUID and returns it. Throws Exception
  // "(TGUIDGenerator::GetGUID) Unable to created GUID." when none can be made.
  GUID& GetGUID(GUID& guid);

  // A new GUID as text. Throws the error of GetGUID, or
  // "(TGUIDGenerator::GetGUIDAsString) Unable to convert GUID to a string.".
  std::string GetGUIDAsString();
};
