// The report service's library exchange as the diagnostics window shows it,
// in-process: HttpGet's log and document file against a canned server, the
// manual panel, the uploads' life from start-up to the confirmed exit, and
// the upload tick on the real queue (against the reference library when
// tests/upload/with-library runs us).
#include "tests/win/http_raw_server.h"
// (winsock2.h before windows.h)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/ReportService.h"
#include "app/WindowLinks.h"
#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "tests/core/durable_test_files.h"
#include "tests/win/gui_test_support.h"
#include "upload/Httptst1.h"
#include "win/net/HttpClient.h"

namespace {

using test_files::ReadBytes;
using test_files::WriteBytes;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return lines;
    start = end + 2;
  }
}

class DiagnosticsWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    GetCurrentDirectoryA(sizeof(old_directory_), old_directory_);
    SetCurrentDirectoryA(dir_.File("").c_str());  // the document files land here
    auto globals = std::make_unique<TAppGlobals>();
    globals->QueueFileName = queue_file_;
    globals->Playtester.PlaytesterLastName = "Doe";
    globals->Playtester.PlaytesterFirstName = "Jane";
    globals->Playtester.EMailAddress = "jane@example.com";
    service_ = std::make_unique<TReportService>(std::move(globals));
    frmConfig = new TfrmConfig();
    HttpTestForm = form_ = new THttpTestForm();
    LinkWindows(*service_);  // as the program links them
    form_->Show();           // as a playtester who looks at the traffic sees it
    program_folder_ = Exchange().DocumentFolder;
    Exchange().DocumentFolder = dir_.File("");
  }
  void TearDown() override {
    frmConfig->ExitConfirmed = 1;
    form_->Close();
    UnlinkWindows(*service_);
    delete form_;
    HttpTestForm = nullptr;
    delete frmConfig;
    frmConfig = nullptr;
    service_.reset();
    SetCurrentDirectoryA(old_directory_);
  }

  TLibraryExchange& Exchange() { return service_->Exchange(); }
  TAppGlobals& Settings() { return service_->Settings(); }

  // HttpGet, waited for (with a bound) as the tick waits for its answer.
  int Get(const std::string& url, const std::string& query, std::string& response) {
    bool answered = false;
    int status = 0;
    Exchange().HttpGet(url.c_str(), "", "80", query.c_str(), "",
                       [&](const TLibraryExchange::TAnswerText& answer) {
                         answered = true;
                         status = answer.status;
                         response = answer.response;
                       });
    EXPECT_TRUE(guitest::PumpUntil([&] { return answered; }, 60000)) << "no answer";
    return status;
  }

  // One upload tick, run until its last answer came.
  void RunTick() {
    service_->timUploadMessagesTimer();
    EXPECT_TRUE(guitest::PumpUntil([&] { return !service_->TickRunning(); }, 60000));
  }

  std::vector<std::string> Display() const { return LinesOf(form_->DisplayMemo->Lines.Text()); }
  bool Exists(const std::string& path) const {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  char old_directory_[MAX_PATH] = "";
  test_files::TempDir dir_;
  std::string queue_file_ = dir_.File("Zarnic_PRJ.qfi");
  std::unique_ptr<TReportService> service_;
  THttpTestForm* form_ = nullptr;
  std::string program_folder_;  // the form's own choice of document folder
};

// The window shows the exchange as it goes, or, while hidden, keeps it and
// draws it when it is shown: the same record either way.
TEST_F(DiagnosticsWindowTest, HttpGetLogsTheExchangeInOrderAndReturnsTheJoinedPage) {
  for (const bool hidden : {false, true}) {
    SCOPED_TRACE(hidden ? "hidden during the exchange" : "shown during the exchange");
    if (hidden) form_->Hide();
    RawHttpServer server("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nline1\r\n!true!\r\n");
    const std::string url = server.Url("/lib/page.asp");
    std::string response = "stale";
    EXPECT_EQ(Get(url, "a=1&b=x?y#z", response), 200);
    EXPECT_EQ(response, "line1!true!");
    form_->Show();

    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.Port());
    EXPECT_EQ(Display(),
              (std::vector<std::string>{
                  "cmd> GET /lib/page.asp?a=1&b=x%3Fy%23z HTTP/1.0",
                  "cmd> Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
                  "cmd> X-Ansi-Code-Page: " + std::to_string(GetACP()),
                  "cmd> User-Agent: Mozilla/3.0 (compatible)",
                  "cmd> " + host,
                  "cmd> ",
                  "text/html => page.asp",
                  "Document = page.asp",
                  "RequestDone Error = 0",
                  "StatusCode = 200",
                  "hdr>HTTP/1.0 200 OK",
                  "hdr>Content-Type: text/html",
              }));
    EXPECT_EQ(LinesOf(form_->DocumentMemo->Lines.Text()),
              (std::vector<std::string>{"line1", "!true!"}));
    EXPECT_EQ(ReadBytes(dir_.File("LastAnswer\\page.asp")), "line1\r\n!true!\r\n");
    // The fields show the arguments of the last GET.
    EXPECT_EQ(form_->URLEdit->Text(), url);
    EXPECT_EQ(form_->ProxyHostEdit->Text(), "");
    EXPECT_EQ(form_->ProxyPortEdit->Text(), "80");
    EXPECT_EQ(form_->StringToSend->Text(), "a=1&b=x?y#z");
    EXPECT_EQ(form_->DateTimeEdit->Text(), "");
    // A '?' or '#' of the query would end it early: they travel escaped.
    EXPECT_EQ(form_->txtUrlStringSent->Text(), url + "?a=1&b=x%3Fy%23z");
    EXPECT_TRUE(form_->GetButton->Enabled());
    EXPECT_FALSE(form_->AbortButton->Enabled());
  }
}

// A gateway started by COM runs in a system folder: the document file goes
// into its own folder under the program's, never into the current directory,
// and never in place of one of the program's files.
TEST_F(DiagnosticsWindowTest,
       DocumentFileLandsInItsOwnFolderUnderTheProgramWhateverTheCurrentDirectory) {
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, MAX_PATH);
  std::string program = module;
  program.erase(program.find_last_of('\\') + 1);
  EXPECT_EQ(program_folder_, program);
  Exchange().DocumentFolder = program_folder_;
  const std::string folder = program + "LastAnswer\\";

  RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n!true!\r\n");
  const std::string unique = "doc" + std::to_string(GetCurrentProcessId()) + "_" +
                             std::to_string(GetTickCount64());
  struct Case {
    std::string path, file;
  } cases[] = {
      {"/lib/" + unique + ".htm", unique + ".htm"},
      {"/lib/nul", "document.htm"},  // a device name is never the file's name
      {"/lib/COM1.asp", "document.htm"},
      // The program's own name lands beside nothing of the program's.
      {"/lib/" + std::string(module + program.size()), std::string(module + program.size())},
  };
  const std::string program_bytes = ReadBytes(module);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DeleteFileA((folder + c.file).c_str());
    std::string response;
    EXPECT_EQ(Get(server.Url(c.path), "q=1", response), 200);
    EXPECT_EQ(response, "!true!");
    EXPECT_EQ(ReadBytes(folder + c.file), "!true!\r\n");
    EXPECT_FALSE(Exists(dir_.File(c.file))) << "nothing in the current directory";
    DeleteFileA((folder + c.file).c_str());
  }
  EXPECT_EQ(ReadBytes(module), program_bytes) << "the program file is untouched";
  RemoveDirectoryA(folder.c_str());
}

// When the document file cannot be written the body is kept in memory and the
// exchange reads as if the file had been there.
TEST_F(DiagnosticsWindowTest, UnwritableDocumentFolderKeepsTheExchangeGoing) {
  RawHttpServer server("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\nline1\r\n!true!\r\n");
  // The file's name taken by a folder: creating the file fails.
  ASSERT_TRUE(CreateDirectoryA(dir_.File("taken").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir_.File("taken\\LastAnswer").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(dir_.File("taken\\LastAnswer\\page.asp").c_str(), nullptr));
  // The answers folder's name taken by a file: the folder cannot be made.
  ASSERT_TRUE(CreateDirectoryA(dir_.File("blocked").c_str(), nullptr));
  WriteBytes(dir_.File("blocked\\LastAnswer"), "a file");
  struct Case {
    const char* name;
    std::string folder;
  } cases[] = {
      {"program folder missing", dir_.File("missing") + "\\"},
      {"name taken by a folder", dir_.File("taken") + "\\"},
      {"answers folder taken by a file", dir_.File("blocked") + "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exchange().DocumentFolder = c.folder;
    std::string response;
    EXPECT_EQ(Get(server.Url("/lib/page.asp"), "q=1", response), 200);
    EXPECT_EQ(response, "line1!true!");
    EXPECT_EQ(LinesOf(form_->DocumentMemo->Lines.Text()),
              (std::vector<std::string>{"line1", "!true!"}));
    const std::vector<std::string> lines = Display();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("(kept in memory)") != std::string::npos;
    })) << form_->DisplayMemo->Lines.Text();
    EXPECT_EQ(lines.back(), "hdr>Content-Type: text/html");
  }
}

TEST_F(DiagnosticsWindowTest, FailedRequestsAreLoggedAndReturnedWithAnEmptyResponse) {
  int closed_port;
  {
    RawHttpServer probe("");
    closed_port = probe.Port();
  }
  RawHttpServer failing("HTTP/1.0 500 Internal Server Error\r\n\r\n!true!");
  struct Case {
    const char* name;
    std::string url;
    int status;
    std::vector<std::string> tail;
  } cases[] = {
      {"refused",
       "http://127.0.0.1:" + std::to_string(closed_port) + "/old.htm",
       404,
       {"RequestDone Error = 12029", "GET Failed !", "StatusCode   = 404",
        "ReasonPhrase = Connection refused (WinHttpSendRequest, WinHTTP error 12029)"}},
      {"status 500",
       failing.Url("/old.htm"),
       500,
       {"RequestDone Error = 0", "GET Failed !", "StatusCode   = 500",
        "ReasonPhrase = Internal Server Error"}},
      {"empty url: the empty URL is sent",
       "",
       404,
       {"RequestDone Error = 12005", "GET Failed !", "StatusCode   = 404",
        "ReasonPhrase = Invalid URL (WinHttpCrackUrl, WinHTTP error 12005)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(dir_.File("old.htm"), "!true! from an earlier request");
    std::string response = "stale";
    EXPECT_EQ(Get(c.url, "VerifyRecord=x", response), c.status);
    EXPECT_EQ(response, "");
    const std::vector<std::string> lines = Display();
    ASSERT_GE(lines.size(), c.tail.size());
    EXPECT_EQ(std::vector<std::string>(lines.end() - c.tail.size(), lines.end()), c.tail);
    EXPECT_TRUE(form_->GetButton->Enabled());
  }
  EXPECT_EQ(form_->txtUrlStringSent->Text(), "");
}

TEST_F(DiagnosticsWindowTest, UrlAndQueryMustStayBelow10240Bytes) {
  RawHttpServer server("HTTP/1.0 200 OK\r\n\r\n!false!");
  const std::string url = server.Url("/p");
  std::string response;
  const std::string fits(10238 - url.size(), 'q');
  EXPECT_EQ(Get(url, fits, response), 200);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(form_->txtUrlStringSent->Text().size(), 10239u);

  const std::vector<std::string> before = Display();
  const std::string too_long(10239 - url.size(), 'q');
  try {
    Exchange().HttpGet(url.c_str(), "", "80", too_long.c_str(), "",
                       [](const TLibraryExchange::TAnswerText&) { FAIL() << "answered"; });
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Appended string to send is too long.");
  }
  EXPECT_EQ(Display(), before) << "nothing changed";
  EXPECT_EQ(form_->StringToSend->Text(), fits);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(DiagnosticsWindowTest, ManualPanelStaysDisabledAndItsHandlersWork) {
  EXPECT_FALSE(form_->Panel1->Enabled());
  EXPECT_FALSE(form_->AbortButton->Enabled());
  form_->EnableRequestButtons(false);
  EXPECT_FALSE(form_->GetButton->Enabled());
  EXPECT_FALSE(form_->PostButton->Enabled());
  EXPECT_FALSE(form_->HeadButton->Enabled());
  EXPECT_TRUE(form_->AbortButton->Enabled());
  form_->EnableRequestButtons(true);

  form_->Check64ButtonClick(form_->Check64Button);
  EXPECT_EQ(Display().back(), "Base64 encoding works OK !");

  guitest::BoxAnswerer answerer;
  form_->Button1Click(form_->Button1);
  ASSERT_EQ(answerer.Count(), 1u);
  EXPECT_EQ(answerer.Seen()[0].text, "Disabled");
  EXPECT_EQ(answerer.Seen()[0].caption, "Title");
  EXPECT_EQ(answerer.Seen()[0].buttons, std::vector<int>{IDOK});
  EXPECT_EQ(answerer.Seen()[0].owner, nullptr);
}

// Uploads run from the service's start, with no window ever shown; closing
// the window without a confirmed exit only minimises it, and with one they go
// on until the exit is certain (the COM question may still veto it).
TEST_F(DiagnosticsWindowTest, UploadsRunWithoutAnyWindowAndEndOnlyOnceTheExitIsCertain) {
  RawHttpServer library("HTTP/1.0 200 OK\r\n\r\n!false!");
  Settings().Playtester.CentralLibraryURL = library.Url("/p");
  WriteBytes(queue_file_, "POST:a=1\r\n");
  service_->timUploadMessages.SetInterval(100);
  form_->Hide();
  service_->StartUploads();
  EXPECT_TRUE(guitest::PumpUntil([&] { return library.Requests().size() >= 2; }, 30000))
      << "ticks reached the library";
  form_->Show();
  EXPECT_TRUE(guitest::PumpUntil([&] { return Display()[0].rfind("cmd> GET /p?", 0) == 0; }))
      << "the window shows the traffic of the ticks that ran while it was hidden";

  form_->Close();  // exit not confirmed: refused, minimised, still uploading
  EXPECT_EQ(form_->WindowState(), wsMinimized);
  EXPECT_TRUE(service_->Uploading());

  frmConfig->ExitConfirmed = 1;
  frmConfig->Diagnostics->Close();
  EXPECT_TRUE(service_->Uploading()) << "the exit may still be vetoed";
  service_->StopUploads();  // the exit is certain: the message loop has ended
  EXPECT_FALSE(service_->Uploading());
  EXPECT_FALSE(service_->TickRunning());
  // What the ticks before the exit sent, however late the server reads it.
  const size_t requests = library.RequestsSoFar().size();
  guitest::PumpFor(500);
  EXPECT_EQ(library.RequestsSoFar().size(), requests) << "no tick after the exit";
  EXPECT_EQ(ReadBytes(queue_file_).rfind("PREPPED:", 0), 0u) << "the entry stays, prepped";
}

// Stopping while a tick waits for its answer ends the tick: the late answer
// changes nothing, and the next tick starts afresh.
TEST_F(DiagnosticsWindowTest, StoppingWhileATickWaitsLeavesTheQueueAlone) {
  RawHttpServer slow("HTTP/1.0 200 OK\r\n\r\n!false!", RawHttpServer::Behaviour::kAnswer, 3000);
  Settings().Playtester.CentralLibraryURL = slow.Url("/p");
  WriteBytes(queue_file_, "POST:a=1\r\n");
  service_->timUploadMessagesTimer();  // returns at once: the answer comes later
  EXPECT_TRUE(service_->TickRunning());
  service_->timUploadMessagesTimer();  // a tick is waiting: nothing happens
  EXPECT_TRUE(guitest::PumpUntil([&] { return slow.Requests().size() == 1; }, 10000));
  service_->StopUploads();
  EXPECT_FALSE(service_->TickRunning());
  EXPECT_EQ(ReadBytes(queue_file_), "POST:a=1\r\n");
  EXPECT_EQ(slow.Requests().size(), 1u);
}

TEST_F(DiagnosticsWindowTest, RepeatedTickErrorsShowOneBoxAtATimeWhileUploadsGoOn) {
  // A library that claims to know every GUID: every tick ends in an error.
  RawHttpServer confused("HTTP/1.0 200 OK\r\n\r\n!true!");
  Settings().Playtester.CentralLibraryURL = confused.Url("/p");
  WriteBytes(queue_file_, "POST:a=1\r\n");
  service_->timUploadMessages.SetInterval(300);
  service_->StartUploads();

  // Answers each box once it has been up for a second, and counts the
  // requests that ticks sent while it was up.
  std::atomic<bool> stop{false};
  std::atomic<int> most_at_once{0}, answered{0};
  std::atomic<size_t> requests_under_a_box{0};
  std::thread watcher([&] {
    struct Seen {
      ULONGLONG at;
      size_t requests;
      bool answered;
    };
    std::map<HWND, Seen> seen;
    while (!stop) {
      int visible = 0;
      for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box != nullptr;
           box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(box, &process);
        if (process != GetCurrentProcessId() || !IsWindowVisible(box)) continue;
        ++visible;
        Seen& box_seen =
            seen.emplace(box, Seen{GetTickCount64(), confused.Requests().size(), false})
                .first->second;
        if (!box_seen.answered && GetTickCount64() - box_seen.at > 1000) {
          requests_under_a_box += confused.Requests().size() - box_seen.requests;
          box_seen.answered = true;
          ++answered;
          PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                       reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
        }
      }
      most_at_once = std::max<int>(most_at_once, visible);
      Sleep(20);
    }
  });
  // Uploads go on until two boxes were answered and ticks ran under one of
  // them, however slowly this machine runs the ticks.
  const bool went_on =
      guitest::PumpUntil([&] { return answered >= 2 && requests_under_a_box >= 1; }, 60000);
  service_->StopUploads();
  const auto no_box_up = [] {
    for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", nullptr); box != nullptr;
         box = FindWindowExA(nullptr, box, "#32770", nullptr)) {
      DWORD process = 0;
      GetWindowThreadProcessId(box, &process);
      if (process == GetCurrentProcessId() && IsWindowVisible(box)) return false;
    }
    return true;
  };
  EXPECT_TRUE(guitest::PumpUntil(no_box_up, 10000)) << "the last box is answered";
  stop = true;
  watcher.join();

  EXPECT_TRUE(went_on) << "ticks went on while a box was up";
  EXPECT_EQ(most_at_once, 1);
  EXPECT_EQ(ReadBytes(queue_file_), "POST:a=1\r\n") << "the entry stays";
}

TEST_F(DiagnosticsWindowTest, TickUploadsThroughTheReferenceLibrary) {
  const char* library = std::getenv("GATEWAY_TEST_LIBRARY_URL");
  const char* base = std::getenv("GATEWAY_TEST_LIBRARY_BASE");
  if (library == nullptr || base == nullptr) GTEST_SKIP() << "no reference library";
  Settings().Playtester.CentralLibraryURL = library;
  const std::string marker = "run" + std::to_string(GetTickCount64());
  WriteBytes(queue_file_,
             "POST:vReport=" + marker + "-1\r\nhello\r\nPOST:vReport=" + marker + "-2\r\n");
  guitest::BoxAnswerer answerer;
  for (int tick = 0; tick < 6 && service_->Queue()->GetMessageCount() > 0; ++tick) RunTick();
  EXPECT_EQ(ReadBytes(queue_file_), "");
  EXPECT_EQ(ReadBytes(queue_file_ + ".rejected"), "hello\r\n");
  ASSERT_EQ(answerer.Count(), 1u);
  EXPECT_EQ(answerer.Seen()[0].text,
            "(THttpTestForm::timUploadMessagesTimer) Illegal message found. The entry was moved "
            "out of the queue into " +
                queue_file_ + ".rejected.");
  EXPECT_FALSE(ReadBytes(dir_.File("LastAnswer\\Playtester1_HLClient_Entry.ASP")).empty());

  std::string listing;
  ASSERT_EQ(Get(std::string(base) + "/_reports", "", listing), 200);
  const size_t first = listing.find("\tDoe\tJane\tjane@example.com\tvReport=" + marker + "-1");
  const size_t second = listing.find("\tDoe\tJane\tjane@example.com\tvReport=" + marker + "-2");
  EXPECT_NE(first, std::string::npos) << listing;
  EXPECT_NE(second, std::string::npos) << listing;
  EXPECT_LT(first, second);
}

}  // namespace
