// The four windows as the entry point creates and links them: the report queue
// of the diagnostics window reached from the intake, the viewer and the main
// window; and nothing reached once the windows are destroyed, however late a
// COM call arrives (CoUninitialize still delivers calls).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "about/frmAboutBox.h"
#include "app/WindowLinks.h"
#include "app/ZarnicImpl.h"
#include "com_test_support.h"
#include "queue/core/Messagequeue.h"
#include "queue/ViewQueue.h"
#include "settings/Config.h"
#include "upload/Httptst1.h"
#include "win/gui/Application.h"
#include "win/com/ComPtr.h"

namespace {

using comtest::Bstr;
using comtest::TempFolder;

class WindowLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    module_.Start(GetModuleHandleW(nullptr), {});
    *factory_.put() = new TClassFactory<TZarnicImpl>(module_);
    TZarnicImpl::QueueProvider = DiagnosticsWindowQueue;
    Application->Initialize();
    Application->CreateForm(frmConfig);
    Application->CreateForm(HttpTestForm);
    Application->CreateForm(AboutBox);
    Application->CreateForm(frmViewQueue);
    LinkWindows();
  }
  void TearDown() override {
    Application->DestroyForms();
    TZarnicImpl::QueueProvider = nullptr;
    factory_.reset();
    CoUninitialize();
  }

  // The diagnostics window's queue as its first showing would open it.
  void OpenQueue() {
    HttpTestForm->ReportQueue = new TMessageQueue(Ansi(folder_.Child(L"Zarnic_PRJ.qfi")));
  }

  HRESULT Send(const wchar_t* text) {
    TComPtr<IZarnic> zarnic;
    EXPECT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, zarnic.put_void()), S_OK);
    Bstr report(text);
    return zarnic->SendString1(report.get());
  }

  TempFolder folder_;
  TComModule module_;
  TComPtr<IClassFactory> factory_;
};

TEST_F(WindowLinksTest, IntakeViewerAndMainWindowReachTheDiagnosticsWindowsQueue) {
  EXPECT_EQ(Send(L"early"), DISP_E_EXCEPTION) << "no queue before the first showing";
  OpenQueue();
  EXPECT_EQ(Send(L"one"), S_OK);
  EXPECT_EQ(HttpTestForm->ReportQueue->Messages(), (std::deque<std::string>{"POST:one"}));
  ASSERT_TRUE(frmConfig->QueueProvider);
  EXPECT_EQ(frmConfig->QueueProvider(), HttpTestForm->ReportQueue);

  frmViewQueue->Show();
  frmViewQueue->Timer1Timer(frmViewQueue->Timer1);
  EXPECT_EQ(frmViewQueue->lstQueueMessages->Items.Count(), 1);
  frmViewQueue->Hide();
}

TEST_F(WindowLinksTest, DestroyedWindowsLeaveNoReferenceAndLateCallsFindNoQueue) {
  OpenQueue();
  TComPtr<IZarnic> held;  // a client that still holds its object at the end
  ASSERT_EQ(factory_->CreateInstance(nullptr, IID_IZarnic, held.put_void()), S_OK);
  Application->DestroyForms();
  EXPECT_EQ(frmConfig, nullptr);
  EXPECT_EQ(HttpTestForm, nullptr);
  EXPECT_EQ(AboutBox, nullptr);
  EXPECT_EQ(frmViewQueue, nullptr);
  Bstr report(L"late");
  EXPECT_EQ(held->SendString1(report.get()), DISP_E_EXCEPTION);
}

}  // namespace
