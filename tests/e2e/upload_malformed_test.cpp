// A queue file with entries that can never be sent, between good ones: every
// good report still reaches the library, in order; each bad entry is kept in
// the file beside the queue, and its error is shown once, one box at a time,
// while the uploads go on behind the box. Runs through
// tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Gateway.h"
#include "support/Wait.h"
#include "support/TempFolder.h"
#include "support/Windows.h"
#include "upload_library.h"

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos;
       start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  return lines;
}

TEST(UploadEndToEnd, MalformedEntriesAreKeptBesideTheQueueAndTheRestIsDelivered) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  library.ClearFaults();

  e2e::GatewayCopy gateway(L"gateway malformed", library.PageUrl());
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(library.PageUrl()));
  const std::string marker = "malformed" + std::to_string(GetTickCount());
  auto good = [&](int i) { return "vReport=" + marker + "-" + std::to_string(i); };
  // Beyond the gateway's own limit even without a library URL and names
  // (url + "?" + store query < 10240 bytes): it can never be sent.
  const std::string too_long = "vReport=" + marker + "-long" + std::string(10300, 'x');
  const std::vector<std::string> queue = {
      "POST:" + good(1),  "a report without its label",
      "POST:" + good(2),  "PREPPED:{no-bar}VerifyKey=x",
      "POST:" + too_long, "Post:vReport=" + marker + "-lowercase",
      "POST:" + good(3),
  };
  std::string queue_file;
  for (const std::string& entry : queue) queue_file += entry + "\r\n";
  e2e::WriteFileBytes(gateway.QueueFile(), queue_file);
  ASSERT_TRUE(gateway.Start());
  const DWORD process = gateway.process().id();
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, process), nullptr);

  // Nobody answers the error box until every good report is through.
  std::vector<std::string> stored;
  e2e::WaitUntil(
      [&] {
        stored = library.ReportsWith(marker);
        return stored.size() >= 3 && gateway.QueueEntries().empty();
      },
      90000, 500);
  EXPECT_EQ(stored, (std::vector<std::string>{e2e::StoredLine(good(1)), e2e::StoredLine(good(2)),
                                              e2e::StoredLine(good(3))}));
  EXPECT_TRUE(gateway.QueueEntries().empty());

  // Kept as they were.
  const std::vector<std::string> kept =
      Lines(e2e::ReadFileBytes(gateway.QueueFile() + L".rejected"));
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0], queue[1]);
  EXPECT_EQ(kept[1], queue[3]);
  EXPECT_EQ(kept[2], queue[4]);
  EXPECT_EQ(kept[3], queue[5]);

  // Then the errors, one box at a time, each once.
  std::vector<std::string> shown;
  for (int i = 0; i < 6; ++i) {
    HWND box = e2e::WaitForTopLevelWindow(process, e2e::kMessageBoxClass, "Vostrel", i < 4 ? 10000 : 2000);
    if (box == nullptr) break;
    const std::vector<std::string> texts = e2e::MessageBoxTexts(box);
    // Found as soon as it exists; counted once it is on the screen.
    EXPECT_TRUE(e2e::WaitUntil([&] { return IsWindowVisible(box) != FALSE; }, 5000));
    int boxes = 0;
    for (HWND window : e2e::TopLevelWindows(process)) {
      boxes += e2e::WindowClass(window) == e2e::kMessageBoxClass && IsWindowVisible(window) ? 1 : 0;
    }
    EXPECT_EQ(boxes, 1) << "one box at a time";
    for (const std::string& text : texts) {
      if (text.rfind("(THttpTestForm::", 0) == 0 || text.rfind("Appended string", 0) == 0) {
        shown.push_back(text);
      }
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    e2e::WaitUntil([&] { return !IsWindow(box); }, 5000, 50);
  }
  const std::string prefix = "(THttpTestForm::timUploadMessagesTimer) ";
  // Each box names the file that now holds the entry.
  const std::string moved = " The entry was moved out of the queue into " +
                            e2e::Ansi(gateway.QueueFile() + L".rejected") + ".";
  EXPECT_EQ(shown, (std::vector<std::string>{
                       prefix + "Illegal message found." + moved,
                       prefix + "Could not find verification key in prepped message." + moved,
                       "Appended string to send is too long." + moved,
                       prefix + "Illegal prepend label found." + moved,
                   }));
  EXPECT_TRUE(gateway.StopAll());
}

}  // namespace
