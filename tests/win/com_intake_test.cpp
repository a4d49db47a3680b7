// SendString1 in-process through the real report service and its queue on a
// temporary file: what lands in the queue, and what a client gets back when
// nothing can land
// (error information does not cross processes under Wine, so it is checked
// here; the end-to-end tests check the DISP_E_EXCEPTION result).
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "app/ReportService.h"
#include "app/ZarnicImpl.h"
#include "com_test_support.h"
#include "settings/Globals.h"
#include "core/Exception.h"
#include "queue/core/Messagequeue.h"
#include "queue/core/QueueLines.h"
#include "win/com/ComPtr.h"
#include "win/com/ComServerRegistry.h"
#include "win/system/AnsiText.h"

namespace {

using comtest::Bstr;
using comtest::TempFolder;

struct ErrorInfoSeen {
  bool present = false;
  GUID guid = {};
  std::wstring source;
  std::wstring description;
  std::wstring help_file;
  DWORD help_context = 0;
};

ErrorInfoSeen TakeErrorInfo() {
  ErrorInfoSeen seen;
  TComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return seen;
  seen.present = true;
  info->GetGUID(&seen.guid);
  Bstr source, description, help_file;
  info->GetSource(source.put());
  info->GetDescription(description.put());
  info->GetHelpFile(help_file.put());
  info->GetHelpContext(&seen.help_context);
  if (source.get()) seen.source = source.get();
  if (description.get()) seen.description = description.get();
  if (help_file.get()) seen.help_file = help_file.get();
  return seen;
}

// A report service whose queue file is queue_file.
std::unique_ptr<TReportService> IntakeServiceFor(const std::string& queue_file) {
  auto settings = std::make_unique<TAppGlobals>();
  settings->QueueFileName = queue_file;
  return std::make_unique<TReportService>(std::move(settings));
}

class ComIntakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    module_.Start(GetModuleHandleW(nullptr), {});
    *factory_.put() = new TClassFactory<TZarnicImpl>(module_, intake_);
    queue_file_ = Ansi(folder_.Child(L"Zarnic_PRJ.qfi"));
    service_ = IntakeServiceFor(queue_file_);
    queue_ = service_->Queue();
    *intake_ = service_.get();
  }
  void TearDown() override {
    *intake_ = nullptr;
    service_.reset();
    factory_.reset();
    CoUninitialize();
  }

  TComPtr<IZarnic> NewZarnic() {
    TComPtr<IZarnic> zarnic;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, zarnic.put_void()), S_OK);
    return zarnic;
  }

  TComModule module_;
  IntakeLink intake_ = std::make_shared<ReportIntakeTarget*>(nullptr);  // what objects reach
  TComPtr<IClassFactory> factory_;
  TempFolder folder_;
  std::string queue_file_;
  std::unique_ptr<TReportService> service_;
  TMessageQueue* queue_ = nullptr;
};

// Stands for a failure that is none of the program's own.
struct ThrowingIntake : ReportIntakeTarget {
  void TakeReport(const std::string&) override { throw std::bad_alloc(); }
};

TEST_F(ComIntakeTest, AppendsEachReportAsAPostEntry) {
  const bool western_code_page = GetACP() == 1252;
  struct Case {
    const char* name;
    const wchar_t* text;  // nullptr: a null BSTR
    UINT length;          // of the BSTR, NULs included
    std::string entry;
    bool needs_1252;
  } const cases[] = {
      {"a query-string report", L"Map=c1a0&Text=hello", 19, "POST:Map=c1a0&Text=hello", false},
      {"empty text", L"", 0, "POST:", false},
      {"null BSTR", nullptr, 0, "POST:", false},
      {"NUL inside cuts the text", L"before\0after", 12, "POST:before", false},
      {"NUL first", L"\0after", 6, "POST:", false},
      {"blanks kept", L"  padded  ", 10, "POST:  padded  ", false},
      {"CR LF kept", L"a\r\nb", 4, "POST:a\r\nb", false},
      {"code-page character", L"caf\u00e9", 4, "POST:caf\xe9", true},
      {"character the code page lacks", L"\u4e2d", 1, "POST:?", true},
  };
  TComPtr<IZarnic> zarnic = NewZarnic();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_1252 && !western_code_page) continue;
    Bstr text = c.text ? Bstr(c.text, c.length) : Bstr();
    const int before = queue_->GetMessageCount();
    EXPECT_EQ(zarnic->SendString1(text.get()), S_OK);
    ASSERT_EQ(queue_->GetMessageCount(), before + 1);
    // The queue keeps line breaks in its one-line form; the rest is as sent.
    EXPECT_EQ(queue_->Messages().back(), EncodeLineBreaks(c.entry));
  }
}

TEST_F(ComIntakeTest, ReportsOfTwoClientsLandInCallOrderAndSurviveAReload) {
  TComPtr<IZarnic> first = NewZarnic();
  TComPtr<IZarnic> second = NewZarnic();
  const wchar_t* const calls[] = {L"A1", L"B1", L"B2", L"A2"};
  IZarnic* const callers[] = {first.get(), second.get(), second.get(), first.get()};
  for (int i = 0; i < 4; ++i) {
    Bstr text(calls[i]);
    ASSERT_EQ(callers[i]->SendString1(text.get()), S_OK);
  }
  TMessageQueue reloaded(queue_file_);
  const std::deque<std::string> expected = {"POST:A1", "POST:B1", "POST:B2", "POST:A2"};
  EXPECT_EQ(reloaded.Messages(), expected);
}

TEST_F(ComIntakeTest, FailureBecomesErrorInformationAndDispException) {
  TempFolder no_such_parent;
  // The queue file's temporary name taken by a folder: it cannot be created.
  const std::string unwritable = Ansi(no_such_parent.Child(L"blocked.qfi"));
  ASSERT_TRUE(CreateDirectoryA((unwritable + ".tmp").c_str(), nullptr));
  std::string write_error;
  try {
    TMessageQueue twin(unwritable);
    twin.AddMessage("POST:x");
  } catch (const Exception& error) {
    write_error = error.Message();
  }
  ASSERT_FALSE(write_error.empty()) << "the queue must fail to create its file";
  // A queue "file" that exists but cannot be read: a folder of that name.
  const std::string unreadable = Ansi(no_such_parent.Child(L"folder.qfi"));
  ASSERT_TRUE(CreateDirectoryA(unreadable.c_str(), nullptr));
  std::string read_error;
  try {
    TMessageQueue twin(unreadable);
  } catch (const Exception& error) {
    read_error = error.Message();
  }
  ASSERT_FALSE(read_error.empty());

  std::unique_ptr<TReportService> failing_write = IntakeServiceFor(unwritable);
  std::unique_ptr<TReportService> failing_read = IntakeServiceFor(unreadable);
  std::unique_ptr<TReportService> second_copy = IntakeServiceFor(queue_file_);  // the fixture's owns it
  ThrowingIntake throwing;
  struct Case {
    const char* name;
    ReportIntakeTarget* intake;
    std::string description;
  } const cases[] = {
      {"after the gateway let go of the service", nullptr, TZarnicImpl::kNoIntakeMessage},
      {"queue file cannot be read", failing_read.get(),
       "(TZarnicImpl::SendString1) The report queue is not available: " + read_error},
      {"queue file cannot be written", failing_write.get(), write_error},
      {"another copy owns the queue file", second_copy.get(),
       "(TZarnicImpl::SendString1) The report queue is not available: "
       "another copy of the COM Gateway owns it."},
      {"an error that is not ours", &throwing, std::bad_alloc().what()},
  };
  TComPtr<IZarnic> zarnic = NewZarnic();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *intake_ = c.intake;
    SetErrorInfo(0, nullptr);
    Bstr text(L"report");
    EXPECT_EQ(zarnic->SendString1(text.get()), DISP_E_EXCEPTION);
    ErrorInfoSeen seen = TakeErrorInfo();
    ASSERT_TRUE(seen.present);
    EXPECT_TRUE(IsEqualGUID(seen.guid, IID_IZarnic));
    EXPECT_EQ(seen.description, Wide(c.description));
    EXPECT_EQ(seen.help_file, L"");
    EXPECT_EQ(seen.help_context, 0u);
  }
  EXPECT_EQ(queue_->GetMessageCount(), 0) << "a failed call queues nothing";
  RemoveDirectoryA(unreadable.c_str());
  RemoveDirectoryA((unwritable + ".tmp").c_str());
}

// The first report of a service is taken at once: nothing waits for a
// window or a timer (a copy that COM starts for that very call).
TEST_F(ComIntakeTest, TheFirstCallOfANewServiceIsTaken) {
  const std::string other_file = Ansi(folder_.Child(L"fresh.qfi"));
  std::unique_ptr<TReportService> fresh = IntakeServiceFor(other_file);
  *intake_ = fresh.get();
  Bstr text(L"first");
  EXPECT_EQ(NewZarnic()->SendString1(text.get()), S_OK);
  EXPECT_EQ(TMessageQueue(other_file).Messages(), (std::deque<std::string>{"POST:first"}));
}

// A report is judged with the settings its upload will read at the moment of
// the call: one that fits with them is taken, one they make too long is not.
TEST_F(ComIntakeTest, ReportLengthIsJudgedWithTheCurrentSettings) {
  TAppGlobals& settings = service_->Settings();
  settings.Playtester.PlaytesterLastName = "Doe";
  settings.Playtester.PlaytesterFirstName = "Jane";
  settings.Playtester.EMailAddress = "jane.doe@example.com";
  // url + "?" + "VerifyKey=" + GUID + the names' fields + "&" + report < 10240.
  const std::string fields = "&vLastName=Doe&vFirstName=Jane&vEmailAddress=jane.doe@example.com&";
  const struct {
    const char* name;
    size_t url_size;
    size_t report_size;
    bool taken;
  } cases[] = {
      {"fits with a short URL", 20, 10239 - 20 - 1 - 10 - 38 - fields.size(), true},
      {"one byte over with that URL", 20, 10239 - 20 - 10 - 38 - fields.size(), false},
      {"a longer URL leaves less room", 2000, 10239 - 20 - 1 - 10 - 38 - fields.size(), false},
  };
  TComPtr<IZarnic> zarnic = NewZarnic();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings.Playtester.CentralLibraryURL = "http://h/" + std::string(c.url_size - 9, 'p');
    const int before = queue_->GetMessageCount();
    Bstr text(Wide(std::string(c.report_size, 'r')).c_str());
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(zarnic->SendString1(text.get()), c.taken ? S_OK : DISP_E_EXCEPTION);
    EXPECT_EQ(queue_->GetMessageCount(), before + (c.taken ? 1 : 0));
    if (!c.taken) {
      const std::wstring description = TakeErrorInfo().description;
      EXPECT_NE(description.find(L"with the current settings"), std::wstring::npos)
          << Ansi(description);
      EXPECT_NE(description.find(L"not queued"), std::wstring::npos) << Ansi(description);
    }
  }
}

// The error's source names the class by its registered ProgID, and is left
// out when the class is not registered.
TEST_F(ComIntakeTest, ErrorSourceIsTheRegisteredProgId) {
  const std::wstring class_key = L"CLSID\\" + GuidText(CLSID_Zarnic);
  *intake_ = nullptr;
  TComPtr<IZarnic> zarnic = NewZarnic();
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "registered" : "not registered");
    DeleteKeyTree(HKEY_CLASSES_ROOT, class_key);
    if (registered) {
      ASSERT_EQ(WriteClassesRootString(class_key + L"\\ProgID", nullptr, L"Zarnic_PRJ.Zarnic"),
                ERROR_SUCCESS);
    }
    Bstr text(L"report");
    EXPECT_EQ(zarnic->SendString1(text.get()), DISP_E_EXCEPTION);
    EXPECT_EQ(TakeErrorInfo().source, registered ? L"Zarnic_PRJ.Zarnic" : L"");
  }
  DeleteKeyTree(HKEY_CLASSES_ROOT, class_key);
}

}  // namespace
