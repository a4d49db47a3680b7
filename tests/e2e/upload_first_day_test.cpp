// A playtester's first day with the real gateway and the reference library:
// the library URL confirmed with Ok keeps its path, a report with '#' and '?'
// arrives whole, the longest report the intake takes is delivered (not set
// aside), and a library URL named like the queue file leaves the queue alone.
// Runs through tests/upload/with-library (skips without a library).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ComClient.h"
#include "support/Gateway.h"
#include "support/TempFolder.h"
#include "support/Windows.h"
#include "tests/e2e/windows_support.h"
#include "tests/win/launch_game_fixture.h"
#include "upload_library.h"

namespace {

using e2e::ComApartment;
using e2e::CreateZarnic;
using e2e::Send;
using windows_e2e::ChildAt;
using windows_e2e::ControlText;
using windows_e2e::SetControlText;
using windows_e2e::WaitFor;

// The stored lines (without GUID) of the reports holding marker, once there
// are at least count of them and the gateway's queue is empty; what is there
// after timeout_ms otherwise.
std::vector<std::string> WaitForDelivery(e2e::ReferenceLibrary& library, e2e::GatewayCopy& gateway,
                                         const std::string& marker, size_t count,
                                         DWORD timeout_ms = 90000) {
  std::vector<std::string> stored;
  WaitFor(
      [&] {
        stored = library.ReportsWith(marker);
        return stored.size() >= count && gateway.QueueEntries().empty();
      },
      timeout_ms);
  return stored;
}

// The readable listing's line of the report holding marker (fields as a person reads them).
std::string ReadableLineWith(e2e::ReferenceLibrary& library, const std::string& marker) {
  const std::string listing = library.Get("/_reports?view=readable");
  for (size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
       start = end + 1) {
    const std::string line = listing.substr(start, end - start);
    // After the GUID and the received time.
    if (line.find(marker) != std::string::npos) {
      return line.substr(line.find('\t', line.find('\t') + 1) + 1);
    }
  }
  return std::string();
}

std::string Marker(const char* what) { return what + std::to_string(GetTickCount()); }

// A first start: the playtester types the names and a library URL whose path
// has capitals and presses Ok; reports then reach the library at that URL.
TEST(UploadEndToEnd, OkKeepsTheLibraryUrlsPathAndReportsArrive) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());
  launch_test::GameInstall game;  // Ok minimises the window, which starts the game

  e2e::GatewayCopy gateway(L"gateway first day");
  ASSERT_TRUE(gateway.Start());
  HWND main = gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id());
  ASSERT_NE(main, nullptr);
  HWND names = ChildAt(main, "TPanel", 0, 0);
  HWND library_panel = ChildAt(main, "TPanel", 0, 144);
  ASSERT_NE(names, nullptr);
  ASSERT_NE(library_panel, nullptr);
  HWND first = ChildAt(names, "Edit", 104, 16);
  HWND last = ChildAt(names, "Edit", 104, 48);
  HWND mail = ChildAt(names, "Edit", 104, 80);
  HWND url = ChildAt(library_panel, "Edit", 16, 116);
  ASSERT_TRUE(first && last && mail && url);

  // "HTTP://127.0.0.1:<port>/Playtester1_HLClient_Entry.ASP ": the scheme in
  // capitals, the path as the studio's page is named.
  const std::string page = library.PageUrl();
  const std::string typed = "HTTP" + page.substr(page.find("://")) + " ";
  SetControlText(first, " Jane");
  SetControlText(last, "Doe");
  SetControlText(mail, "Jane.Doe@Example.com");
  SetControlText(url, typed);
  windows_e2e::PressKey(url, VK_RETURN);  // Enter presses Ok
  ASSERT_TRUE(WaitFor([&] { return IsIconic(main) != FALSE; })) << "Ok saved and minimised";
  const std::string settings = e2e::ReadFileBytes(gateway.SettingsFile());
  EXPECT_NE(settings.find("CentralLibraryURL=" + page + "\r\n"), std::string::npos)
      << "scheme lowered, path kept:\n"
      << settings;
  EXPECT_NE(settings.find("PlaytesterFirstName=jane\r\n"), std::string::npos) << settings;
  EXPECT_EQ(ControlText(url), typed) << "the edit keeps what was typed";

  const std::string marker = Marker("firstday");
  const std::string report = "vReport=" + marker + "&vMap=c1a0";
  ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(CreateZarnic(zarnic), S_OK);
  ASSERT_EQ(Send(zarnic.get(), Wide(report)), S_OK);
  EXPECT_EQ(WaitForDelivery(library, gateway, marker, 1),
            std::vector<std::string>{"doe\tjane\tjane.doe@example.com\t" + report});
  EXPECT_FALSE(e2e::FileExists(gateway.QueueFile() + L".rejected"));
  zarnic.reset();
  EXPECT_TRUE(gateway.StopAll());
}

// '#' would start a fragment and '?' end the target at the library: both
// travel escaped, and the library reads the report as the game sent it.
TEST(UploadEndToEnd, AReportWithHashAndQuestionMarkArrivesWhole) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());

  e2e::GatewayCopy gateway(L"gateway hash", library.PageUrl());
  const std::string marker = Marker("hash");
  std::vector<std::string> sent;
  ASSERT_NO_FATAL_FAILURE(
      e2e::StartAndSendMarkedReports(gateway, library.PageUrl(), marker, 1, sent));
  ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(CreateZarnic(zarnic), S_OK);
  const std::string report =
      "vReport=" + marker + "-whole&Text=door #42 stuck&After=still here?&Tail=end";
  ASSERT_EQ(Send(zarnic.get(), Wide(report)), S_OK);

  const std::vector<std::string> stored = WaitForDelivery(library, gateway, marker, 2);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1],
            e2e::StoredLine("vReport=" + marker +
                            "-whole&Text=door%20%2342%20stuck&After=still%20here%3F&Tail=end"))
      << "as it travelled: blanks, '#' and '?' escaped, nothing cut";
  EXPECT_EQ(ReadableLineWith(library, marker + "-whole"),
            "Doe\tJane\tjane.doe@example.com\tvReport: " + marker +
                "-whole; Text: door #42 stuck; After: still here?; Tail: end")
      << "as the library reads it";
  zarnic.reset();
  EXPECT_TRUE(gateway.StopAll());
}

// What the intake takes, the gateway can send: the longest report that fits
// one request with this URL and these names is taken and delivered, whole;
// one byte more is refused at once and never queued.
TEST(UploadEndToEnd, TheLongestReportTakenThroughComIsDeliveredNotSetAside) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());

  e2e::GatewayCopy gateway(L"gateway longest", library.PageUrl());
  const std::string marker = Marker("longest");
  std::vector<std::string> sent;
  ASSERT_NO_FATAL_FAILURE(
      e2e::StartAndSendMarkedReports(gateway, library.PageUrl(), marker, 1, sent));
  // url + "?" + "VerifyKey=" + GUID + the names' fields + "&" + report <= 10239 bytes.
  const std::string names = "&vLastName=Doe&vFirstName=Jane&vEmailAddress=jane.doe@example.com&";
  const size_t longest = 10239 - library.PageUrl().size() - 1 - 10 - 38 - names.size();
  const std::string head = "vReport=" + marker + "-long&Pad=";
  const std::string report = head + std::string(longest - head.size(), 'p');
  ComApartment com;
  TComPtr<IZarnic> zarnic;
  ASSERT_EQ(CreateZarnic(zarnic), S_OK);
  ASSERT_EQ(Send(zarnic.get(), Wide(report)), S_OK);
  EXPECT_EQ(Send(zarnic.get(), Wide(report + "p")), DISP_E_EXCEPTION) << "one byte over";

  const std::vector<std::string> stored = WaitForDelivery(library, gateway, marker, 2);
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1], e2e::StoredLine(report));
  EXPECT_TRUE(gateway.QueueEntries().empty());
  EXPECT_FALSE(e2e::FileExists(gateway.QueueFile() + L".rejected")) << "nothing set aside";
  zarnic.reset();
  EXPECT_TRUE(gateway.StopAll());
}

// The answer's file is named after the URL's last segment; a library URL
// ending in "/Zarnic_PRJ.qfi" gets its answer into a folder of its own, and
// the queue beside the program keeps its reports.
TEST(UploadEndToEnd, ALibraryUrlNamedLikeTheQueueFileLeavesTheQueueIntact) {
  e2e::ReferenceLibrary library;
  if (!library.Available()) GTEST_SKIP() << "runs through tests/upload/with-library";
  ASSERT_TRUE(library.ClearFaults());

  const std::string page = library.PageUrl();
  const std::string queue_named_url = page.substr(0, page.rfind('/')) + "/Zarnic_PRJ.qfi";
  e2e::GatewayCopy gateway(L"gateway answer file", queue_named_url);
  e2e::WriteFileBytes(gateway.SettingsFile(), e2e::PlaytesterSettings(queue_named_url));
  const std::string queue = "POST:vReport=kept-1\r\nPOST:vReport=kept-2\r\n";
  e2e::WriteFileBytes(gateway.QueueFile(), queue);
  ASSERT_TRUE(gateway.Start());
  ASSERT_NE(gateway.WaitForMainWindow(e2e::kStartTimeoutMs, gateway.process().id()), nullptr);

  // The library answers that path with 404; the answer's file is written all the same.
  const std::wstring answer = gateway.Folder() + L"\\LastAnswer\\Zarnic_PRJ.qfi";
  EXPECT_TRUE(WaitFor([&] { return e2e::FileExists(answer); }, 30000))
      << "an upload tick asked the library";
  EXPECT_EQ(e2e::ReadFileBytes(gateway.QueueFile()), queue) << "the queue keeps its reports";
  EXPECT_TRUE(gateway.StopAll());
  EXPECT_EQ(e2e::ReadFileBytes(gateway.QueueFile()), queue);
}

}  // namespace
