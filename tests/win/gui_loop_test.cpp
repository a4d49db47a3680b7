// The application's loops, in-process under Wine: timers on the GUI thread,
// errors of timer handlers, modal forms nested in each other, termination
// with shutdown hooks that can veto, and the main loop itself.
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "tests/win/gui_test_support.h"
#include "win/gui/Application.h"
#include "win/gui/Form.h"

namespace {

using guitest::PumpUntil;
using K = TControlKind;

// The callers vary left so that forms 200 wide stand side by side, at 20, 240 and 460 in the modal
// test. OKButton carries mrOk as its result, so clicking it ends a modal showing; More has no
// result and is free for a test's own handler.
TFormLayout SmallLayout(const std::string& class_name, int left) {
  TFormLayout form;
  form.ClassName = class_name;
  form.Caption = class_name;
  form.Left = left;
  form.Top = 60;
  form.Width = 200;
  form.Height = 120;
  form.Controls = {
      Control(K::Button, "OKButton", "", 10, 10, 75, 25).Text("OK").Default().Result(mrOk).Tab(0),
      Control(K::Button, "More", "", 100, 10, 75, 25).Text("More").Tab(1),
  };
  // An interval of 30 ms, created disabled, so a test can set its handler first and decide when
  // ticking begins.
  form.Timers = {{"Timer1", 30, false}};
  return form;
}

class GuiLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Application->Initialize(); }
};

TEST_F(GuiLoopTest, ATimerTicksOnTheGuiThreadWhileEnabledOnly) {
  TTimer timer("probe", 40, false);
  int ticks = 0;
  DWORD thread = 0;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    thread = GetCurrentThreadId();
    ++ticks;
  };
  // At 40 ms about three ticks would fit into this wait, so a count of zero means the timer is
  // really off.
  guitest::PumpFor(150);
  EXPECT_EQ(ticks, 0) << "created disabled";
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
  EXPECT_EQ(thread, GetCurrentThreadId());
  timer.SetEnabled(false);
  int stopped_at = ticks;
  // A tick still waiting in the queue when the timer was disabled would turn up during this wait
  // and raise the count.
  guitest::PumpFor(200);
  EXPECT_EQ(ticks, stopped_at);
}

TEST_F(GuiLoopTest, AnErrorLeavingATimerHandlerIsShownAndTheTimerGoesOn) {
  TForm form(SmallLayout("TGuiTimerErrorProbe", 60));
  form.Show();
  TTimer* timer = form.FindTimer("Timer1");
  int ticks = 0;
  timer->OnTimer = [&](TObject*) {
    // The count goes up before the throw, so only the first tick fails and the later ones pass.
    if (++ticks == 1) throw Exception("(TGuiTimerErrorProbe::Timer1Timer) first tick failed.");
  };
  guitest::BoxAnswerer answerer(IDOK, {form.Handle()});
  timer->SetEnabled(true);
  // Waiting for four ticks as well as the box proves that the timer outlived the error, and gives
  // a second box time to appear if a later tick failed too.
  ASSERT_TRUE(PumpUntil([&] { return answerer.Count() == 1 && ticks >= 4; }));
  timer->SetEnabled(false);
  ASSERT_EQ(answerer.Count(), 1u) << "only the failing tick shows a box";
  guitest::SeenBox box = answerer.Seen()[0];
  EXPECT_EQ(box.text, "(TGuiTimerErrorProbe::Timer1Timer) first tick failed.");
  EXPECT_EQ(box.caption, Application->GetTitle());
  EXPECT_TRUE(box.others_disabled);
}

TEST_F(GuiLoopTest, ModalFormsNestDisableTheOthersAndReturnTheirResult) {
  TForm outer(SmallLayout("TGuiModalOuter", 20));
  TForm first(SmallLayout("TGuiModalFirst", 240));
  TForm second(SmallLayout("TGuiModalSecond", 460));
  outer.Show();

  // Each modal form presses its own buttons from a timer, which ticks inside
  // the nested loops.
  std::vector<std::string> seen;
  int second_result = -1;
  // ShowModal does not return until second is closed, so this click handler, and the timer handler
  // that called Click, stay on the stack while the inner loop runs.
  first.Find<TButton>("More")->OnClick = [&](TObject*) {
    second_result = second.ShowModal();
    seen.push_back("second returned");
  };
  TTimer* first_timer = first.FindTimer("Timer1");
  first_timer->OnTimer = [&](TObject*) {
    // Has to come first: the nested loop of second also dispatches timer messages, so a timer left
    // enabled would enter this handler again before it had finished.
    first_timer->SetEnabled(false);
    seen.push_back(IsWindowEnabled(outer.Handle()) ? "outer enabled" : "outer disabled");
    first.Find<TButton>("More")->Click();
    seen.push_back(IsWindowEnabled(first.Handle()) ? "first enabled again" : "first disabled");
    first.Find<TButton>("OKButton")->Click();
  };
  TTimer* second_timer = second.FindTimer("Timer1");
  second_timer->OnTimer = [&](TObject*) {
    second_timer->SetEnabled(false);
    seen.push_back(IsWindowEnabled(first.Handle()) ? "first enabled" : "first disabled");
    second.Close();  // the close box of a modal form: cancel
  };
  // Starting each timer from OnShow ties it to its own modal showing, so second's timer cannot
  // tick and close the form before More has opened it.
  first.OnShow = [&](TObject*) { first_timer->SetEnabled(true); };
  second.OnShow = [&](TObject*) { second_timer->SetEnabled(true); };

  // mrOk comes from the result of OKButton, while second ends through Close and so gives mrCancel.
  EXPECT_EQ(first.ShowModal(), mrOk);
  EXPECT_EQ(second_result, mrCancel);
  // The order traces the nesting: first's timer looks at outer, second's timer looks at first,
  // ShowModal returns to the click handler, and control comes back to first's timer, which finds
  // its form enabled again.
  EXPECT_EQ(seen, (std::vector<std::string>{"outer disabled", "first disabled", "second returned",
                                            "first enabled again"}));
  EXPECT_FALSE(first.Visible());
  EXPECT_FALSE(second.Visible());
  EXPECT_TRUE(IsWindowEnabled(outer.Handle()));
}

TEST_F(GuiLoopTest, ARefusedCloseQueryKeepsAModalFormOpen) {
  TForm dialog(SmallLayout("TGuiModalRefuse", 240));
  int queries = 0;
  // The first query gives 1 > 1, which refuses; the second gives 2 > 1, which accepts.
  dialog.OnCloseQuery = [&](TObject*, bool& can_close) { can_close = ++queries > 1; };
  TTimer* timer = dialog.FindTimer("Timer1");
  timer->OnTimer = [&](TObject*) {
    // The timer keeps running and repeats the close while it is being refused. After the second
    // query it must stay quiet, or another close could add to the count.
    if (queries >= 2) return;
    PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0);
  };
  dialog.OnShow = [&](TObject*) { timer->SetEnabled(true); };
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(queries, 2) << "the first close was refused, the second ended the modal showing";
}

// The application's hooks stay installed for the life of the process, so the
// one hook of these tests is steered by a flag.
struct HookProbe {
  // The hook's answer: false vetoes the termination. It outlives a test, so a test that sets it to
  // false sets it back to true.
  bool allow = true;
  // Runs on across the tests, so they compare it with a value read beforehand and not with a fixed
  // number.
  int calls = 0;
};
// The hook is added by the initialiser of a function-local static, which runs on the first call
// only. Adding it on each call would make one termination count several times.
HookProbe& Hook() {
  static HookProbe probe;
  static bool installed = [] {
    Application->AddShutdownHook([] {
      ++probe.calls;
      return probe.allow;
    });
    return true;
  }();
  (void)installed;
  return probe;
}

// Removes the quit message as well as finding it. Left in the queue, it would end the next loop in
// this thread at once.
bool QuitPosted() {
  MSG message;
  return PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

TEST_F(GuiLoopTest, TerminateRunsTheShutdownHooksAndAVetoKeepsTheLoopGoing) {
  HookProbe& hook = Hook();
  int calls_before = hook.calls;
  hook.allow = false;
  // A veto must show in two ways: Terminate returns false, and no quit message is posted.
  EXPECT_FALSE(Application->Terminate());
  EXPECT_FALSE(QuitPosted());
  hook.allow = true;
  EXPECT_TRUE(Application->Terminate());
  EXPECT_TRUE(QuitPosted());
  EXPECT_EQ(hook.calls, calls_before + 2);
  EXPECT_FALSE(Application->Terminated()) << "the loop ends when it meets the quit message";
}

// CreateForm gets nothing but a reference to a pointer and makes the form itself, so the class
// needs a constructor without arguments.
class MainProbeForm : public TForm {
 public:
  MainProbeForm() : TForm(SmallLayout("TGuiMainProbe", 20)) {}
};

TEST_F(GuiLoopTest, RunShowsTheMainFormAndEndsWhenItIsClosed) {
  Hook().allow = true;
  int hook_calls = Hook().calls;
  MainProbeForm* main = nullptr;
  // The application remembers this reference and sets it to null in DestroyForms, so the pointer
  // variable has to live until then.
  Application->CreateForm(main);
  ASSERT_EQ(Application->MainForm(), main) << "the first form created is the main form";
  bool visible_in_loop = false;
  bool closed = false;
  TTimer* timer = main->FindTimer("Timer1");
  timer->OnTimer = [&](TObject*) {
    timer->SetEnabled(false);
    visible_in_loop = main->Visible();
    main->Close();
  };
  main->OnShow = [&](TObject*) { timer->SetEnabled(true); };
  main->OnClose = [&](TObject*, TCloseAction&) { closed = true; };

  Application->Run();
  EXPECT_TRUE(visible_in_loop);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(Hook().calls, hook_calls + 1) << "closing the main form asks the hooks";
  EXPECT_TRUE(main->Visible()) << "the main form is not hidden: the application ends instead";
  // Forms and the terminated state belong to the shared Application. Without both clean-up calls
  // the next test's form would not become the main form, and its Run would start out terminated.
  Application->DestroyForms();
  EXPECT_EQ(Application->MainForm(), nullptr);
  EXPECT_EQ(main, nullptr) << "the reference is cleared with the form";
  Application->ClearTermination();
}

TEST_F(GuiLoopTest, AVetoedTerminationLeavesTheMainFormOpenAndTheLoopRunning) {
  MainProbeForm* main = nullptr;
  Application->CreateForm(main);
  int closes = 0;
  TTimer* timer = main->FindTimer("Timer1");
  timer->OnTimer = [&](TObject*) {
    // The second tick can only come if the loop went on after the veto. The first tick closes the
    // form and raises closes to 1; this one then ends the loop by a quit message, which asks no
    // hook.
    if (closes == 1) {
      timer->SetEnabled(false);
      PostQuitMessage(0);  // end the test's loop
      return;
    }
    // The veto holds just for the call of Close, which asks the hook before it returns.
    Hook().allow = false;
    main->Close();
    Hook().allow = true;
  };
  main->OnShow = [&](TObject*) { timer->SetEnabled(true); };
  main->OnClose = [&](TObject*, TCloseAction&) { ++closes; };
  Application->Run();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(main->Visible());
  Application->DestroyForms();
  Application->ClearTermination();
}

TEST_F(GuiLoopTest, AQuitMessageEndsTheLoopAtOnceWithoutHooksOrCloseQueries) {
  int hook_calls = Hook().calls;
  MainProbeForm* main = nullptr;
  Application->CreateForm(main);
  int queries = 0;
  main->OnCloseQuery = [&](TObject*, bool&) { ++queries; };
  TTimer* timer = main->FindTimer("Timer1");
  // Goes past Terminate and Close, so neither the hook count nor the query count may move.
  timer->OnTimer = [&](TObject*) { PostQuitMessage(0); };
  main->OnShow = [&](TObject*) { timer->SetEnabled(true); };
  Application->Run();
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(queries, 0);
  EXPECT_EQ(Hook().calls, hook_calls);
  Application->DestroyForms();
  Application->ClearTermination();
}

TEST_F(GuiLoopTest, StartedMinimisedTheApplicationIsMinimisedAndTheMainFormShownOnRestore) {
  MainProbeForm* main = nullptr;
  Application->CreateForm(main);
  int showings = 0;
  bool hidden_at_first = false;
  bool restored = false;
  TTimer* timer = main->FindTimer("Timer1");
  timer->OnTimer = [&](TObject*) {
    // The handler works in two steps. The first tick records the minimised state and asks for the
    // restore; a posted message is fetched ahead of WM_TIMER, so the next tick sees the result.
    if (!hidden_at_first) {
      hidden_at_first = !main->Visible() && Application->Minimized() &&
                        IsIconic(Application->OwnerWindow()) && showings == 0;
      // As the taskbar button (or the system menu) restores the application.
      PostMessageA(Application->OwnerWindow(), WM_SYSCOMMAND, SC_RESTORE, 0);
      return;
    }
    restored = main->Visible() && !IsWindowVisible(Application->OwnerWindow());
    timer->SetEnabled(false);
    PostQuitMessage(0);
  };
  main->OnShow = [&](TObject*) { ++showings; };
  // Started here and not from OnShow as in the other tests, because a program started minimised
  // does not show its main form, and the timer would never begin.
  timer->SetEnabled(true);
  Application->Run(SW_SHOWMINNOACTIVE);
  EXPECT_TRUE(hidden_at_first) << "minimised, main form never shown";
  EXPECT_TRUE(restored);
  EXPECT_EQ(showings, 1);
  EXPECT_FALSE(Application->Minimized());
  Application->DestroyForms();
  Application->ClearTermination();
  // This test brought the owner window into play, so it is hidden again for the tests that follow.
  Application->HideOwnerWindow();
}

TEST_F(GuiLoopTest, ProcessMessagesDispatchesWhatIsPendingAndReturns) {
  TForm form(SmallLayout("TGuiPendingProbe", 60));
  int clicks = 0;
  TButton* more = form.Find<TButton>("More");
  more->OnClick = [&](TObject*) { ++clicks; };
  for (int i = 0; i < 3; ++i) {
    PostMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(more->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(more->Handle()));
  }
  // All three clicks are already queued, so a single call has to work through the whole queue and
  // still return when it is empty.
  Application->ProcessMessages();
  EXPECT_EQ(clicks, 3);
}

TEST_F(GuiLoopTest, TheTitleIsTheProgramFilesNameUntilSet) {
  // An instance of its own, so setting the title does not change the caption that the error box
  // tests read from the global Application.
  TApplication application;
  EXPECT_EQ(application.GetTitle(), "win_tests");
  application.SetTitle("Vostrel");
  EXPECT_EQ(application.GetTitle(), "Vostrel");
}

}  // namespace
