// The four windows as the entry point creates them and links them to the
// report service: the intake, the viewer and the main window reach the
// service's one queue from the first moment, whether or not a window was
// shown; the diagnostics window shows the service's traffic; and nothing
// reaches a window once the windows are destroyed, however late a COM call
// arrives (CoUninitialize still delivers calls).
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "about/frmAboutBox.h"
#include "app/ReportService.h"
#include "app/WindowLinks.h"
#include "app/ZarnicImpl.h"
#include "com_test_support.h"
#include "queue/ViewQueue.h"
#include "queue/core/Messagequeue.h"
#include "settings/Config.h"
#include "settings/Globals.h"
#include "upload/Httptst1.h"
#include "win/com/ComPtr.h"
#include "win/gui/Application.h"

namespace {

using comtest::Bstr;
using comtest::TempFolder;

class WindowLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    module_.Start(GetModuleHandleW(nullptr), {});
    *factory_.put() = new TClassFactory<TZarnicImpl>(module_, intake_);
    auto settings = std::make_unique<TAppGlobals>();
    settings->QueueFileName = Ansi(folder_.Child(L"Zarnic_PRJ.qfi"));
    service_ = std::make_unique<TReportService>(std::move(settings));
    *intake_ = service_.get();
    Application->Initialize();
    Application->CreateForm(frmConfig);
    Application->CreateForm(HttpTestForm);
    Application->CreateForm(AboutBox);
    Application->CreateForm(frmViewQueue);
    LinkWindows(*service_);
  }
  void TearDown() override {
    *intake_ = nullptr;
    UnlinkWindows(*service_);
    Application->DestroyForms();
    service_.reset();
    factory_.reset();
    CoUninitialize();
  }

  HRESULT Send(const wchar_t* text) {
    TComPtr<IZarnic> zarnic;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, zarnic.put_void()), S_OK);
    Bstr report(text);
    return zarnic->SendString1(report.get());
  }

  TempFolder folder_;
  TComModule module_;
  IntakeLink intake_ = std::make_shared<ReportIntakeTarget*>(nullptr);
  TComPtr<IClassFactory> factory_;
  std::unique_ptr<TReportService> service_;
};

TEST_F(WindowLinksTest, IntakeViewerAndMainWindowReachTheServicesQueueBeforeAnyShowing) {
  EXPECT_EQ(Send(L"one"), S_OK) << "no window was shown, and the report is taken";
  ASSERT_NE(service_->Queue(), nullptr);
  EXPECT_EQ(service_->Queue()->Messages(), (std::deque<std::string>{"POST:one"}));
  ASSERT_TRUE(frmConfig->QueueProvider);
  EXPECT_EQ(frmConfig->QueueProvider(), service_->Queue());

  frmViewQueue->Show();
  frmViewQueue->Timer1Timer(frmViewQueue->Timer1);
  EXPECT_EQ(frmViewQueue->lstQueueMessages->Items.Count(), 1);
  EXPECT_EQ(Send(L"two"), S_OK);
  frmViewQueue->Timer1Timer(frmViewQueue->Timer1);
  ASSERT_EQ(frmViewQueue->lstQueueMessages->Items.Count(), 2);
  EXPECT_EQ(frmViewQueue->lstQueueMessages->Items.Strings(1), "POST:two");
  frmViewQueue->Hide();

  // The main window works on the service's settings holder.
  frmConfig->Show();
  EXPECT_EQ(frmConfig->Globals, &service_->Settings());
  EXPECT_EQ(service_->Exchange().View, static_cast<HttpTrafficView*>(HttpTestForm));
  EXPECT_EQ(HttpTestForm->Exchange, &service_->Exchange());
  frmConfig->Hide();
}

// The exit confirmed in the main window closes the diagnostics window, but
// the COM question may still veto it: the uploads go on until the exit is
// certain.
TEST_F(WindowLinksTest, TheConfirmedExitLeavesUploadsAndQueueRunning) {
  service_->StartUploads();
  frmConfig->ExitConfirmed = 1;
  frmConfig->Diagnostics->Close();
  EXPECT_TRUE(service_->Uploading());
  EXPECT_EQ(Send(L"during the last question"), S_OK);
}

TEST_F(WindowLinksTest, DestroyedWindowsLeaveNoReferenceAndLateCallsStillQueue) {
  TComPtr<IZarnic> held;  // a client that still holds its object at the end
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, held.put_void()), S_OK);
  UnlinkWindows(*service_);
  Application->DestroyForms();
  EXPECT_EQ(frmConfig, nullptr);
  EXPECT_EQ(HttpTestForm, nullptr);
  EXPECT_EQ(AboutBox, nullptr);
  EXPECT_EQ(frmViewQueue, nullptr);
  EXPECT_EQ(service_->Exchange().View, nullptr);
  Bstr report(L"late");
  EXPECT_EQ(held->SendString1(report.get()), S_OK) << "the service outlives the windows";
}

}  // namespace
