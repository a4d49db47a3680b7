// Where the settings and queue files are, derived from the program's path.
#include <gtest/gtest.h>

#include "core/DataPaths.h"

namespace {

TEST(DataPathsTest, DataFilesAreNamedAfterTheProgramFile) {
  const struct {
    const char* program;
    const char* settings;
    const char* queue;
  } cases[] = {
      {"C:\\Tools\\Zarnic_PRJ.exe", "C:\\Tools\\Zarnic_PRJ.ini", "C:\\Tools\\Zarnic_PRJ.qfi"},
      {"C:\\Program Files\\Gateway\\ZARNIC_PRJ.EXE", "C:\\Program Files\\Gateway\\ZARNIC_PRJ.ini",
       "C:\\Program Files\\Gateway\\ZARNIC_PRJ.qfi"},
      // Only the last three characters count, whatever they are.
      {"C:\\a.b\\prog.x", "C:\\a.b\\proini", "C:\\a.b\\proqfi"},
      {"ab", "ini", "qfi"},
      // UTF-8: a character counts once, however many bytes it takes.
      {"C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\Zarnic.\xC3\xA9x\xE6\x9D\x8E",
       "C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\Zarnic.ini",
       "C:\\\xC5\x81\xC3\xB3" "d\xC5\xBA\\Zarnic.qfi"},
      {"\xF0\x9F\x98\x80\xE6\x9D\x8E", "ini", "qfi"},
      {"", "ini", "qfi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string settings = SettingsFilePath(c.program);
    EXPECT_EQ(settings, c.settings);
    EXPECT_EQ(QueueFilePath(settings), c.queue);
  }
}

TEST(DataPathsTest, FolderOfKeepsItsSeparator) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Tools\\Zarnic_PRJ.exe", "C:\\Tools\\"},
      {"C:\\Zarnic_PRJ.exe", "C:\\"},
      {"/opt/gw/Zarnic_PRJ.exe", "/opt/gw/"},
      {"C:\\a/b\\c", "C:\\a/b\\"},
      {"Zarnic_PRJ.exe", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FolderOf(c.path), c.folder);
  }
}

}  // namespace
