// The playtester's four settings, as the settings file keeps them, the main
// window edits them and every report's store request carries them. One plain
// value, copied whole wherever a part of the program needs the settings of a
// moment (the upload worker, the intake's length check).
#pragma once

#include <string>

struct PlaytesterSettings {
  std::string CentralLibraryURL;
  std::string PlaytesterLastName;
  std::string PlaytesterFirstName;
  std::string EMailAddress;
};
