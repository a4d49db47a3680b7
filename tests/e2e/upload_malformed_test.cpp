// A queue file with entries that can never be sent, between good ones: every
// good report still reaches the library, in order; each bad entry is kept,
// unchanged, in the file beside the queue, and its error is shown once, one
// box at a time, while the uploads go on behind the box. Runs through
// tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/TempFolder.h"
#include "support/Windows.h"
#include "upload_library.h"

namespace {

TEST(UploadEndToEnd, MalformedEntriesAreKeptBesideTheQueueAndTheRestIsDelivered) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  library.Get("/_fault/clear");

  e2e::GatewayCopy gateway(L"gateway malformed", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  const std::string marker = "malformed" + std::to_string(GetTickCount());
  const std::string bad =
      "a report without its label\r\n"
      "PREPPED:{no-bar}VerifyKey=x\r\n"
      "Post:vReport=" +
      marker + "-lowercase\r\n";
  const std::vector<std::string> bad_lines = {"a report without its label",
                                              "PREPPED:{no-bar}VerifyKey=x",
                                              "Post:vReport=" + marker + "-lowercase"};
  e2e::WriteFileBytes(gateway.QueueFile(), "POST:vReport=" + marker + "-1\r\n" + bad_lines[0] +
                                               "\r\nPOST:vReport=" + marker + "-2\r\n" +
                                               bad_lines[1] + "\r\n" + bad_lines[2] +
                                               "\r\nPOST:vReport=" + marker + "-3\r\n");
  ASSERT_TRUE(gateway.Start());
  const DWORD process = gateway.process().id();
  ASSERT_NE(gateway.WaitForMainWindow(30000, process), nullptr);

  // Nobody answers the error box until every good report is through.
  std::vector<std::string> stored;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 90000 && (stored.size() < 3 || !gateway.QueueEntries().empty())) {
    Sleep(500);
    stored = library.ReportsWith(marker);
  }
  EXPECT_EQ(stored, (std::vector<std::string>{e2e::StoredLine("vReport=" + marker + "-1"),
                                              e2e::StoredLine("vReport=" + marker + "-2"),
                                              e2e::StoredLine("vReport=" + marker + "-3")}));
  EXPECT_TRUE(gateway.QueueEntries().empty());
  EXPECT_EQ(e2e::ReadFileBytes(gateway.QueueFile() + L".rejected"), bad);

  // Then the errors, one box at a time, each once.
  std::vector<std::string> shown;
  for (int i = 0; i < 5; ++i) {
    HWND box = e2e::WaitForTopLevelWindow(process, "#32770", "Vostrel", i < 3 ? 10000 : 2000);
    if (box == nullptr) break;
    EXPECT_EQ(e2e::FindTopLevelWindow(process, "#32770", nullptr), box) << "only one box";
    Sleep(200);
    for (const std::string& text : e2e::ChildTexts(box)) {
      if (text.rfind("(THttpTestForm::", 0) == 0) shown.push_back(text);
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    for (int wait = 0; wait < 100 && IsWindow(box); ++wait) Sleep(50);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "(THttpTestForm::timUploadMessagesTimer) Illegal message found.",
                       "(THttpTestForm::timUploadMessagesTimer) Could not find verification key "
                       "in prepped message.",
                       "(THttpTestForm::timUploadMessagesTimer) Illegal prepend label found.",
                   }));
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
