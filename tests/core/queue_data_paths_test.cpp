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
      {u8"C:\\\u0141\u00F3d\u017A\\Zarnic.\u00E9x\u674E", u8"C:\\\u0141\u00F3d\u017A\\Zarnic.ini",
       u8"C:\\\u0141\u00F3d\u017A\\Zarnic.qfi"},
      {u8"\U0001F600\u674E", "ini", "qfi"},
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
