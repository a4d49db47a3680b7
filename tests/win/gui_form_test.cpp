// Forms of our window layer, in-process under Wine: the registered class,
// the show / close-query / close / resize events, window state, custom
// message dispatch, dialog-style keys, menus and label mouse events.
#include <gtest/gtest.h>

#include "core/Exception.h"
#include "tests/win/gui_test_support.h"
#include "win/gui/Application.h"
#include "win/gui/Form.h"

namespace {

using guitest::PumpUntil;
using K = TControlKind;

// The menu test passes this id alone as the wParam of WM_COMMAND. Its high word is then 0, which
// marks a menu command, whereas a button click would carry a notification code and a control
// handle.
constexpr WORD kGoCommand = 501;

// The tests lean on details of this layout: Ok is the default button, Cancel the cancel button,
// mnuFile the first item of the bar, and the memo and list start empty. A change here can shift
// the expected tab order or sizes below.
TFormLayout TestLayout(const std::string& class_name) {
  TFormLayout form;
  form.ClassName = class_name;
  form.Caption = "Caption of " + class_name;
  form.Left = 40;
  form.Top = 40;
  form.Width = 300;
  form.Height = 200;
  // Makes Width and Height the size of the client area, so GetClientRect gives 300 by 200 whatever
  // the caption and menu bar add around it.
  form.ClientSize = true;
  // The string after the name is the parent, empty for the form itself, and a parent stands before
  // its children. Tab numbers count within one parent: Panel1 and Edit1 both have 0, so the walk
  // enters Panel1 first, finds Edit1 there, and then goes on to Edit2 with 1.
  form.Controls = {
      Control(K::Panel, "Panel1", "", 0, 0, 300, 100).Tab(0),
      Control(K::Label, "Label1", "Panel1", 130, 10, 0, 0).Text("Hello"),
      Control(K::Edit, "Edit1", "Panel1", 10, 10, 100, 21).Tab(0),
      Control(K::Edit, "Edit2", "", 10, 110, 100, 21).Tab(1),
      Control(K::Button, "Ok", "", 200, 150, 80, 25).Text("Ok").Default().Tab(2),
      Control(K::Button, "Cancel", "", 110, 150, 80, 25).Text("Cancel").Cancel().Tab(3),
      Control(K::Memo, "Memo1", "", 120, 110, 70, 30).Tab(4),
      Control(K::ListBox, "List1", "", 200, 110, 90, 30).Tab(5),
  };
  // The third field names the parent item. mnuFile has none, so it sits on the bar and needs no
  // command id; mnuGo hangs below it and carries the id that WM_COMMAND delivers.
  form.Menu = {{"mnuFile", "&File", "", 0}, {"mnuGo", "&Go", "mnuFile", kGoCommand}};
  return form;
}

class GuiFormTest : public ::testing::Test {
 protected:
  void SetUp() override { Application->Initialize(); }
};

TEST_F(GuiFormTest, RegistersTheLayoutsClassNameWithClientSizeAndCaption) {
  TForm form(TestLayout("TGuiClassProbe"));
  // FindWindow matches class and title together and also finds hidden windows, so an equal handle
  // proves both were applied before any Show.
  EXPECT_EQ(FindWindowA("TGuiClassProbe", "Caption of TGuiClassProbe"), form.Handle());
  char class_name[64] = "";
  GetClassNameA(form.Handle(), class_name, sizeof(class_name));
  EXPECT_STREQ(class_name, "TGuiClassProbe");
  RECT client;
  GetClientRect(form.Handle(), &client);
  EXPECT_EQ(client.right, 300);
  EXPECT_EQ(client.bottom, 200);
  EXPECT_FALSE(form.Visible()) << "forms are created hidden";
  EXPECT_EQ(GetWindow(form.Handle(), GW_OWNER), Application->OwnerWindow());
}

TEST_F(GuiFormTest, OnShowRunsBeforeTheWindowIsVisibleOnEveryShowing) {
  TForm form(TestLayout("TGuiShowProbe"));
  std::vector<bool> visible_during_show;
  form.OnShow = [&](TObject* sender) {
    EXPECT_EQ(sender, &form);
    visible_during_show.push_back(form.Visible());
  };
  form.Show();
  form.Show();  // already visible: no new showing
  form.Hide();
  form.Show();
  // Three Show calls leave two entries: one for the first showing and one for the showing after
  // Hide. Both are false because the handler runs while the window is still hidden.
  EXPECT_EQ(visible_during_show, (std::vector<bool>{false, false}));
  EXPECT_TRUE(form.Visible());
}

TEST_F(GuiFormTest, CloseAsksTheQueryAndFollowsTheCloseAction) {
  struct Case {
    const char* name;
    bool can_close;
    TCloseAction action;
    bool close_runs;
    bool visible_after;
    TWindowState state_after;
  };
  // In the refused row the action is never reached, because OnClose must not run after the query
  // says no. The none row is its counterpart: OnClose does run, yet the form stays as it was.
  const Case cases[] = {
      {"refused", false, caHide, false, true, wsNormal},
      {"hide", true, caHide, true, false, wsNormal},
      {"minimise", true, caMinimize, true, true, wsMinimized},
      {"none", true, caNone, true, true, wsNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a new form, so a hidden or minimised state cannot leak into the next one. It
    // also creates a window of the same class name four times in a row.
    TForm form(TestLayout("TGuiCloseProbe"));
    bool close_ran = false;
    form.OnCloseQuery = [&](TObject*, bool& can_close) { can_close = c.can_close; };
    // The action arrives preset and is passed by reference; the value left in it when the handler
    // returns decides what Close does with the window.
    form.OnClose = [&](TObject*, TCloseAction& action) {
      close_ran = true;
      EXPECT_EQ(action, caHide) << "the default action of a form that is not the main form";
      action = c.action;
    };
    form.Show();
    form.Close();
    EXPECT_EQ(close_ran, c.close_runs);
    EXPECT_EQ(form.Visible(), c.visible_after);
    EXPECT_EQ(form.WindowState(), c.state_after);
  }
}

TEST_F(GuiFormTest, TheCloseBoxGoesThroughTheCloseQuery) {
  TForm form(TestLayout("TGuiCloseBoxProbe"));
  int queries = 0;
  form.OnCloseQuery = [&](TObject*, bool& can_close) {
    ++queries;
    can_close = false;
  };
  form.Show();
  // This is the system command that the caption's close box produces, so the test enters by the
  // window procedure and not by calling Close. It is posted, hence the pumping below.
  PostMessageA(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  ASSERT_TRUE(PumpUntil([&] { return queries == 1; }));
  EXPECT_TRUE(IsWindow(form.Handle())) << "a refused close leaves the window alive";
  EXPECT_TRUE(form.Visible());
}

TEST_F(GuiFormTest, AStateSetWhileHiddenIsAppliedWhenShownAndResizeSeesIt) {
  TForm form(TestLayout("TGuiStateProbe"));
  std::vector<TWindowState> states_on_resize;
  form.OnResize = [&](TObject*) { states_on_resize.push_back(form.WindowState()); };
  // The state is only remembered at this point. Show has to apply it, which is why the resize list
  // must still be empty here and filled after Show.
  form.SetWindowState(wsMinimized);
  EXPECT_TRUE(states_on_resize.empty()) << "nothing happens on screen while hidden";
  form.Show();
  EXPECT_TRUE(IsIconic(form.Handle()));
  // The assertion ends the test before back() is called on an empty vector. Only the last entry is
  // compared, so extra resize events on the way do no harm.
  ASSERT_FALSE(states_on_resize.empty());
  EXPECT_EQ(states_on_resize.back(), wsMinimized);
  form.SetWindowState(wsNormal);
  EXPECT_FALSE(IsIconic(form.Handle()));
  EXPECT_EQ(states_on_resize.back(), wsNormal);
}

// Takes one custom message for itself and hands everything else to TForm::Dispatch. Without that
// hand-over WM_CLOSE would not reach OnClose and the test would time out.
class CustomMessageForm : public TForm {
 public:
  CustomMessageForm() : TForm(TestLayout("TGuiDispatchProbe")) {}
  void Dispatch(TMessage& message) override {
    if (message.Msg == WM_APP + 400) {
      received.push_back(message);
      return;
    }
    TForm::Dispatch(message);
  }
  std::vector<TMessage> received;
};

TEST_F(GuiFormTest, ADispatchOverrideReceivesCustomMessagesAndPassesTheRestOn) {
  CustomMessageForm form;
  bool closed = false;
  form.OnClose = [&](TObject*, TCloseAction&) { closed = true; };
  form.Show();
  PostMessageA(form.Handle(), WM_APP + 400, 0, 0);
  // Posted messages keep their order, so WM_CLOSE serves as an end mark: once OnClose has run, the
  // custom message before it has been dispatched too.
  PostMessageA(form.Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return closed; }));
  ASSERT_EQ(form.received.size(), 1u);
  // WM_APP is 0x8000, or 32768, and 400 more gives 33168. The literal pins the number itself,
  // which the symbolic form in Dispatch would not.
  EXPECT_EQ(form.received[0].Msg, 33168u);
}

TEST_F(GuiFormTest, EnterPressesTheDefaultButtonAndEscTheCancelButtonWhileEnabled) {
  TForm form(TestLayout("TGuiKeysProbe"));
  int ok_clicks = 0;
  int cancel_clicks = 0;
  form.Find<TButton>("Ok")->OnClick = [&](TObject*) { ++ok_clicks; };
  form.Find<TButton>("Cancel")->OnClick = [&](TObject*) { ++cancel_clicks; };
  form.Show();
  // The keys go to an edit control, not to a button. They become clicks only because PumpUntil
  // dispatches through the application, which treats Enter and Esc as dialog keys.
  HWND edit = form.Find<TEdit>("Edit1")->Handle();

  PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(PumpUntil([&] { return ok_clicks == 1; }));
  PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(PumpUntil([&] { return cancel_clicks == 1; }));

  form.Find<TButton>("Cancel")->SetEnabled(false);
  PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 0);
  // There is no event to wait for when nothing should happen, so a fixed time is pumped to give an
  // unwanted click the chance to arrive.
  guitest::PumpFor(200);
  EXPECT_EQ(cancel_clicks, 1) << "Esc does nothing while Cancel is disabled";
  EXPECT_EQ(ok_clicks, 1);
}

TEST_F(GuiFormTest, TabOrderRunsThroughPanelsAsLaidOutSkippingDisabledControls) {
  TForm form(TestLayout("TGuiTabProbe"));
  form.Find<TButton>("Cancel")->SetEnabled(false);
  form.Show();
  std::vector<std::string> order;
  HWND item = GetNextDlgTabItem(form.Handle(), nullptr, FALSE);
  // Five controls can take the focus, since Cancel is disabled and Panel1 and Label1 are no stops
  // themselves. The sixth step shows the wrap back to Edit1, and the limit is needed because the
  // walk is circular.
  for (int i = 0; i < 6 && item != nullptr; ++i) {
    order.push_back(TControl::FromHandle(item)->Name());
    item = GetNextDlgTabItem(form.Handle(), item, FALSE);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Edit1", "Edit2", "Ok", "Memo1", "List1", "Edit1"}));

  // The Tab key itself moves the focus along the same order.
  form.Find<TEdit>("Edit1")->SetFocus();
  PostMessageA(form.Find<TEdit>("Edit1")->Handle(), WM_KEYDOWN, VK_TAB, 0);
  EXPECT_TRUE(PumpUntil([&] { return GetFocus() == form.Find<TEdit>("Edit2")->Handle(); }));
}

TEST_F(GuiFormTest, MenuCommandsRunOnlyWhileTheirItemIsEnabled) {
  TForm form(TestLayout("TGuiMenuProbe"));
  int clicks = 0;
  form.FindMenuItem("mnuGo")->OnClick = [&](TObject*) { ++clicks; };
  // SendMessage returns after the handler has run, so the count can be checked at once without
  // pumping.
  SendMessageA(form.Handle(), WM_COMMAND, kGoCommand, 0);
  EXPECT_EQ(clicks, 1);
  form.FindMenuItem("mnuGo")->SetEnabled(false);
  SendMessageA(form.Handle(), WM_COMMAND, kGoCommand, 0);
  EXPECT_EQ(clicks, 1);

  // With mnuGo enabled again, a refused command below can only be due to its disabled parent
  // mnuFile.
  form.FindMenuItem("mnuGo")->SetEnabled(true);

  HMENU bar = GetMenu(form.Handle());
  form.FindMenuItem("mnuFile")->SetEnabled(false);
  // For an item that opens a submenu, GetMenuState also returns the number of entries in the high
  // byte, so the flag is masked out and not compared with the whole value.
  EXPECT_TRUE(GetMenuState(bar, 0, MF_BYPOSITION) & MF_GRAYED);
  SendMessageA(form.Handle(), WM_COMMAND, kGoCommand, 0);
  EXPECT_EQ(clicks, 1) << "nor while its bar item is disabled";
  form.FindMenuItem("mnuFile")->SetEnabled(true);
  EXPECT_FALSE(GetMenuState(bar, 0, MF_BYPOSITION) & MF_GRAYED);
  SendMessageA(form.Handle(), WM_COMMAND, kGoCommand, 0);
  EXPECT_EQ(clicks, 2);
}

TEST_F(GuiFormTest, ALabelsMouseDownReportsTheButtonAndTheKeysHeld) {
  struct Case {
    UINT message;
    WPARAM keys;
    TMouseButton button;
    TShiftState shift;
  };
  // The pressed button is itself part of the expected shift state: MK_LBUTTON with MK_CONTROL
  // gives mbLeft as the button and ssLeft | ssCtrl as the state.
  const Case cases[] = {
      {WM_LBUTTONDOWN, MK_LBUTTON, mbLeft, ssLeft},
      {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, mbLeft, ssLeft | ssCtrl},
      {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, mbLeft, ssLeft | ssShift},
      {WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL | MK_SHIFT, mbLeft, ssLeft | ssCtrl | ssShift},
      {WM_RBUTTONDOWN, MK_RBUTTON | MK_CONTROL | MK_SHIFT, mbRight, ssRight | ssCtrl | ssShift},
  };
  TForm form(TestLayout("TGuiMouseProbe"));
  TLabel* label = form.Find<TLabel>("Label1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shift);
    // The checks inside the handler prove nothing if it is not called, so the flag is reset for
    // each row and tested after the message.
    bool called = false;
    label->OnMouseDown = [&](TObject* sender, TMouseButton button, TShiftState shift, int x,
                             int y) {
      called = true;
      EXPECT_EQ(sender, label);
      EXPECT_EQ(button, c.button);
      // The wParam of a mouse message has no flag for Alt, so an Alt state found some other way is
      // left out of the comparison.
      EXPECT_EQ(shift & ~ssAlt, c.shift);
      EXPECT_EQ(x, 3);
      EXPECT_EQ(y, 4);
    };
    // x goes into the low word and y into the high word, so the handler must get 3 and 4, relative
    // to the label and not to the panel or form.
    SendMessageA(label->Handle(), c.message, c.keys, MAKELPARAM(3, 4));
    EXPECT_TRUE(called);
  }
}

TEST_F(GuiFormTest, AnErrorInAHandlerIsShownInTheStandardErrorBoxAndTheFormGoesOn) {
  TForm form(TestLayout("TGuiErrorProbe"));
  int clicks = 0;
  TButton* ok = form.Find<TButton>("Ok");
  ok->OnClick = [&](TObject*) {
    ++clicks;
    throw Exception("(TGuiErrorProbe::OkClick) it broke.");
  };
  form.Show();
  // The answerer has to exist before the first click: the box holds the GUI thread in its own loop
  // until the other thread presses OK. Passing the form's handle is what gives others_disabled a
  // window to check.
  guitest::BoxAnswerer answerer(IDOK, {form.Handle()});
  for (int round = 1; round <= 2; ++round) {
    // Posted, so that the handler throws inside the pumped loop. ProcessMessages returns only
    // after the box is closed, so the form can be checked for being enabled again as soon as
    // PumpUntil ends.
    PostMessageA(form.Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok->Handle()), BN_CLICKED),
                 reinterpret_cast<LPARAM>(ok->Handle()));
    ASSERT_TRUE(PumpUntil([&] { return answerer.Count() == static_cast<size_t>(round); }));
  }
  EXPECT_EQ(clicks, 2) << "the handler still runs after an error";
  guitest::SeenBox box = answerer.Seen()[0];
  EXPECT_EQ(box.caption, Application->GetTitle());
  EXPECT_EQ(box.text, "(TGuiErrorProbe::OkClick) it broke.");
  EXPECT_TRUE(box.has_icon);
  EXPECT_EQ(box.icon, LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_HAND))) << "a stop icon";
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  // Without an owner the box does not disable the form through ownership, so the next check shows
  // that it is modal all the same.
  EXPECT_EQ(box.owner, nullptr);
  EXPECT_TRUE(box.others_disabled) << "the box is modal to the program's windows";
  EXPECT_TRUE(IsWindowEnabled(form.Handle())) << "and gives them back afterwards";
}

TEST_F(GuiFormTest, MemoLinesAndListItemsReadBackWhatWasAdded) {
  TForm form(TestLayout("TGuiLinesProbe"));
  TMemo* memo = form.Find<TMemo>("Memo1");
  // A plain edit control reports one line even when it is empty, so a count of 0 is a promise of
  // Lines and not of the control.
  EXPECT_EQ(memo->Lines.Count(), 0);
  memo->Lines.Add("first");
  memo->Lines.Add("second line");
  EXPECT_EQ(memo->Lines.Count(), 2);
  EXPECT_EQ(memo->Lines.Strings(1), "second line");
  // Lines are joined by CR LF with none after the last one.
  EXPECT_EQ(memo->Lines.Text(), "first\r\nsecond line");
  memo->Lines.Clear();
  EXPECT_EQ(memo->Lines.Count(), 0);

  TListBox* list = form.Find<TListBox>("List1");
  list->Items.Add("POST:b");
  list->Items.Add("POST:a");
  EXPECT_EQ(list->Items.Count(), 2);
  EXPECT_EQ(list->Items.Strings(0), "POST:b") << "kept in the order added, not sorted";
  // Replaces an item by deleting and inserting at the same index: b, a becomes a, then PREPPED:b,
  // a. The neighbour must keep its place.
  list->Items.BeginUpdate();
  list->Items.Delete(0);
  list->Items.Insert(0, "PREPPED:b");
  list->Items.EndUpdate();
  EXPECT_EQ(list->Items.Count(), 2);
  EXPECT_EQ(list->Items.Strings(0), "PREPPED:b");
  EXPECT_EQ(list->Items.Strings(1), "POST:a");
  list->Items.Clear();
  EXPECT_EQ(list->Items.Count(), 0);
}

TEST_F(GuiFormTest, FindNamesWhatALayoutLacks) {
  TForm form(TestLayout("TGuiFindProbe"));
  // A failed lookup throws and does not give back null, which is why the other tests use the
  // result of Find without checking it.
  EXPECT_THROW(form.Find<TButton>("Edit1"), Exception) << "right name, wrong kind";
  EXPECT_THROW(form.FindMenuItem("mnuNothing"), Exception);
  EXPECT_THROW(form.FindTimer("timNothing"), Exception);
}

}  // namespace
