// TGUIDGenerator: draws the record GUIDs that tag reports in the central
// report library and gives them in their 38-character text form,
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex.
// Not reentrant: both operations use one process-wide GUID slot and one
// process-wide 1024-byte text buffer; only the GUI thread calls them.
// COM need not be initialised (CoCreateGuid works without it).
#pragma once

#include <windows.h>

class TGUIDGenerator {
 public:
  virtual ~TGUIDGenerator() = default;

  // Fills guid with a new GUID and returns it. Throws Exception
  // "(TGUIDGenerator::GetGUID) Unable to created GUID." when none can be made.
  GUID& GetGUID(GUID& guid);

  // A new GUID as text in the process-wide buffer; the pointer stays valid and
  // the text unchanged until the next call. Throws the error of GetGUID, or
  // "(TGUIDGenerator::GetGUIDAsString) Unable to convert GUID to a string.".
  char* GetGUIDAsString();
};
