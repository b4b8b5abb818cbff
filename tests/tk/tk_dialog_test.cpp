/*
 * Plays a user against modal and modeless dialogs by means of scripted services. Two layouts are
 * registered before each test, one with controls and buttons, one with a single text. A test
 * queues a callback, starts the dialog, and the callback acts on it from inside the modal run; the
 * checks afterwards read the result and what the dialog recorded. JobDialog can also run a pumping
 * loop behind OK, so that a close or cancel arrives in the middle of work. Callbacks have to be
 * queued before DoModal, and a test that provokes a noted problem has to clear it before the
 * teardown.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include "platform/tk/tk_format.h"
#include "tk_fixture.h"

using namespace tktest;
using tk::ControlKind;
using tk::Rect;

namespace {

constexpr int kDlg = 4001;

void RegisterDialog() {
  tk::DialogDef d;
  d.id = kDlg;
  d.rect = Rect{0, 0, 360, 200};
  d.title = "CD schreiben ";
  // Three starting states matter to the tests: 375 is hidden until a job shows it, 561 is disabled
  // so that a click on it must do nothing, and 310 is the button that Escape and the close box
  // press.
  d.controls = {
      {ControlKind::Text, 220, Rect{10, 10, 340, 30}, "Bereit", 0, 0},
      {ControlKind::Edit, 340, Rect{10, 40, 250, 64}, "/tmp", 0, 0},
      {ControlKind::CheckBox, 350, Rect{10, 70, 200, 90}, "Testmodus", 0, 0},
      {ControlKind::ListButton, 360, Rect{10, 100, 150, 124}, "", 0, 0},
      {ControlKind::Text, 375, Rect{220, 100, 340, 124}, "0 %", tk::ctl::kHidden, 0},
      {ControlKind::PushButton, 510, Rect{10, 160, 110, 190}, "OK", tk::ctl::kDefault, 0},
      {ControlKind::PushButton, 310, Rect{130, 160, 230, 190}, "Abbruch", 0, 0},
      {ControlKind::PushButton, 561, Rect{250, 160, 350, 190}, "Hilfe", tk::ctl::kDisabled, 0},
  };
  tk::RegisterDialogResource(d);
  // Has no button at all, so closing it cannot be turned into a button press and DoModal has no id
  // to return.
  tk::DialogDef bare;
  bare.id = kDlg + 1;
  bare.rect = Rect{0, 0, 200, 100};
  bare.title = "Ohne Knopf";
  bare.controls = {{ControlKind::Text, 1, Rect{10, 10, 190, 30}, "Nur Text", 0, 0}};
  tk::RegisterDialogResource(bare);
}

// A dialog with a job behind OK, in the way the program's gauge dialogs
// run theirs: the job pumps messages and polls a cancel flag.
class JobDialog : public tk::Dialog {
 public:
  JobDialog(tk::Document* doc, int res) : tk::Dialog(doc, res) {}
  std::vector<int> buttons;
  std::vector<int> checks;
  bool cancelRequested = false;
  // A member instead of a loop variable, so that a test can read after the run how far the job
  // came.
  int steps = 0;
  // At zero OK goes to the base class and ends the dialog; a positive count makes OK run the job
  // instead.
  int stepsToRun = 0;
  bool closedDuringJob = false;
  void DoCreate() override {
    // GetControl gives null for an id the layout does not have, so a layout without 360 simply
    // gets no entries.
    if (tk::Control* list = GetControl(360)) {
      list->AddItem("1x");
      list->AddItem("4x");
      list->SelectItem(0);
    }
  }
  void DoButton(int id) override {
    buttons.push_back(id);
    if (id == 510 && stepsToRun > 0) {
      // The job runs inside this handler, so a press during it enters DoButton a second time
      // through the message pump. The base class is not called afterwards, which leaves the dialog
      // open when the job is over.
      RunJob();
      return;
    }
    if ((id == 310) && IsJobRunning()) {
      cancelRequested = true;  // the job sees it at its next check
      return;
    }
    tk::Dialog::DoButton(id);
  }
  void DoCheckBox(int id) override {
    checks.push_back(id);
    // A click only reports; the mark changes here, and without this line the box would stay as it
    // was.
    GetControl(id)->SetChecked(!GetControl(id)->IsChecked());
  }
  void RunJob() {
    // Has to be set before the first pump, because DoButton uses it to tell a cancel that stops
    // the job from one that ends the dialog.
    SetJobRunning(true);
    GetControl(375)->Show();
    for (steps = 0; steps < stepsToRun && !cancelRequested; ++steps) {
      // Whole-number percentage, rounded down: with 50 steps, step 2 shows 2 * 100 / 50 = 4 %. The
      // loop condition keeps a count of zero from reaching the division.
      GetControl(375)->SetText(tk::Format("%i %%", steps * 100 / stepsToRun));
      tk::GetServices().PumpMessages();
      closedDuringJob = closedDuringJob || !IsOpen();
    }
    // Comes after the last use of the controls, since a close put off during the job may be
    // carried out as soon as the flag falls.
    SetJobRunning(false);
  }
};

class TkDialogTest : public TkTest {
 protected:
  void SetUp() override {
    TkTest::SetUp();
    RegisterDialog();
  }
};

TEST_F(TkDialogTest, ModalRunWithAScriptedFillAndPress) {
  JobDialog dlg(nullptr, kDlg);
  std::string seenTitle;
  services.QueueModal([&](tk::Window& w) {
    // The cast holds because the queued callback is used by the next modal run, which is that of
    // dlg.
    auto& d = static_cast<JobDialog&>(w);
    seenTitle = d.GetTitle();
    EXPECT_TRUE(d.GetWidget()->isVisible());
    EXPECT_EQ(d.GetControl(340)->GetText(), "/tmp");
    EXPECT_EQ(d.GetControl(999), nullptr);
    EXPECT_FALSE(d.GetControl(561)->IsEnabled());
    EXPECT_FALSE(d.GetControl(375)->IsVisible());
    d.GetControl(561)->Click();  // disabled: nothing
    d.GetControl(340)->SetText("/home/cd");
    d.GetControl(350)->Click();
    d.GetControl(360)->SelectItem(1);
    d.GetControl(510)->Click();
  });
  EXPECT_EQ(dlg.DoModal(), 510);
  EXPECT_EQ(seenTitle, "CD schreiben ");
  EXPECT_FALSE(dlg.IsOpen());
  // Only 510 is recorded, which shows that the click on the disabled 561 never reached DoButton.
  EXPECT_EQ(dlg.buttons, std::vector<int>{510});
  EXPECT_EQ(dlg.checks, std::vector<int>{350});
  EXPECT_TRUE(dlg.GetControl(350)->IsChecked());
  EXPECT_EQ(dlg.GetControl(340)->GetText(), "/home/cd");
  EXPECT_EQ(dlg.GetControl(360)->GetText(), "4x");
  EXPECT_EQ(app->GetModalDepth(), 0);
}

// Both ways out end up as a press of 310: the handler sees the id and DoModal returns it.
TEST_F(TkDialogTest, EscapeAndTheCloseBoxPressCancel) {
  {
    JobDialog dlg(nullptr, kDlg);
    services.QueueModal([](tk::Window& w) { tk::testing::SendKey(w, tk::key::kEscape); });
    EXPECT_EQ(dlg.DoModal(), 310);
    EXPECT_EQ(dlg.buttons, std::vector<int>{310});
  }
  {
    JobDialog dlg(nullptr, kDlg);
    services.QueueModal([](tk::Window& w) { w.GetFrameWidget()->close(); });
    EXPECT_EQ(dlg.DoModal(), 310);
    EXPECT_EQ(dlg.buttons, std::vector<int>{310});
  }
  {
    // Without a cancel button the close box just closes.
    tk::Dialog dlg(nullptr, kDlg + 1);
    services.QueueModal([](tk::Window& w) { w.GetFrameWidget()->close(); });
    EXPECT_EQ(dlg.DoModal(), 0);
    EXPECT_FALSE(dlg.IsOpen());
  }
}

TEST_F(TkDialogTest, CancelWhileBusyOnlyRequestsTheAbort) {
  JobDialog dlg(nullptr, kDlg);
  dlg.stepsToRun = 50;
  int pump = 0;
  services.SetPumpHook([&] {
    // The comparison with exactly 3 closes the frame once, even if the pump runs again later.
    if (++pump == 3) dlg.GetFrameWidget()->close();  // the close box during the job
  });
  services.QueueModal([](tk::Window& w) { static_cast<JobDialog&>(w).GetControl(510)->Click(); });
  // The job stops at its next check; the dialog stays open, so the script
  // leaves it open and the run ends it by pressing cancel once more.
  dlg.DoModal();
  EXPECT_TRUE(dlg.cancelRequested);
  // The third pump runs while steps is 2. The loop then counts up to 3 before it tests the flag,
  // so the cancelled step is counted.
  EXPECT_EQ(dlg.steps, 3);
  EXPECT_FALSE(dlg.closedDuringJob);
  // 510 starts the job, the first 310 is the close box turned into the cancel flag, and the second
  // 310 comes when no job is running and therefore ends the dialog.
  EXPECT_EQ(dlg.buttons, (std::vector<int>{510, 310, 310}));
  ASSERT_EQ(services.GetProblems().size(), 1u);
  EXPECT_NE(services.GetProblems()[0].find("left"), std::string::npos);
  services.ClearProblems();
}

TEST_F(TkDialogTest, CloseDuringAJobWaitsForItsEnd) {
  tk::Dialog dlg(nullptr, kDlg + 1);
  ASSERT_TRUE(dlg.Create());
  dlg.ShowModeless();
  dlg.SetJobRunning(true);
  EXPECT_FALSE(dlg.Close());
  EXPECT_TRUE(dlg.IsOpen());
  dlg.RequestCancel();  // no cancel button while busy: refused
  EXPECT_TRUE(dlg.IsOpen());
  // Ending the job closes the dialog without another call, so code that clears this flag must
  // expect the dialog to be closed afterwards.
  dlg.SetJobRunning(false);
  EXPECT_FALSE(dlg.IsOpen());
}

// The window of a job that pumps the messages itself: shown, and the one
// window that takes input until it closes.
TEST_F(TkDialogTest, ShownOverAJobItIsTheOnlyWindowThatTakesInput) {
  tk::Dialog dlg(nullptr, kDlg + 1);
  // Returns with the window up instead of running a loop of its own; the caller goes on working
  // and closes it later.
  ASSERT_TRUE(dlg.ShowOverJob());
  QWidget* frame = dlg.GetFrameWidget();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), frame);
  dlg.Close();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(TkDialogTest, MissingLayoutAndUnscriptedRunsNeverBlock) {
  tk::Dialog missing(nullptr, 9999);
  EXPECT_FALSE(missing.Create());
  EXPECT_EQ(missing.DoModal(), 0);
  EXPECT_FALSE(missing.IsOpen());

  JobDialog dlg(nullptr, kDlg);
  EXPECT_EQ(dlg.DoModal(), 310);  // no script: cancelled, and noted
  // The single note belongs to the run without a script; the dialog whose layout was missing added
  // none.
  ASSERT_EQ(services.GetProblems().size(), 1u);
  services.ClearProblems();
}

TEST_F(TkDialogTest, DialogsMadeWithNewAreDeletedAfterTheyClosed) {
  // Static because a local class cannot use the automatic variables of the function around it.
  static int alive = 0;
  struct Counted : JobDialog {
    Counted() : JobDialog(nullptr, kDlg) { ++alive; }
    ~Counted() override { --alive; }
  };
  auto* d = new Counted;
  d->SetDeleteOnClose(true);
  services.QueueModal([](tk::Window& w) { static_cast<JobDialog&>(w).GetControl(310)->Click(); });
  EXPECT_EQ(d->DoModal(), 310);
  EXPECT_EQ(alive, 1);  // still there for the caller's last look
  // The deletion is put off until events are handled, so d must not be used after this call.
  tk::testing::ProcessEvents();
  EXPECT_EQ(alive, 0);
}

TEST_F(TkDialogTest, ScriptedBoxesAndPromptsAnswerFromTheQueue) {
  // Answers are taken in order by the calls that need one: Yes by Ask, the path by OpenFile, the
  // cancel by BrowseFolder. The message box before them takes none.
  services.QueueAnswer(tk::Answer::Yes);
  services.QueueText("/tmp/x.M3U");
  services.QueueCancel();
  tk::Services& s = tk::GetServices();
  s.MessageBox(tk::BoxKind::Error, "Interner Fehler");
  EXPECT_EQ(s.Ask("Speichern?", "Ja", "Nein", "Abbruch"), tk::Answer::Yes);
  EXPECT_EQ(s.OpenFile({"Importieren Playlist-Datei", "/tmp", "", "M3U"}), std::optional<std::string>("/tmp/x.M3U"));
  EXPECT_EQ(s.BrowseFolder("Ordner", "/"), std::nullopt);
  EXPECT_TRUE(s.StartProgram({"xdg-open", "/tmp"}));
  EXPECT_EQ(services.ShownTexts("error"), std::vector<std::string>{"Interner Fehler"});
  EXPECT_EQ(services.ShownTexts("open"), std::vector<std::string>{"Importieren Playlist-Datei"});
  ASSERT_EQ(services.GetStartedPrograms().size(), 1u);
  EXPECT_EQ(services.GetStartedPrograms()[0], (std::vector<std::string>{"xdg-open", "/tmp"}));
  // An unscripted question gets the safe answer and is noted.
  EXPECT_EQ(s.Ask("Löschen?", "Ja", "Nein", ""), tk::Answer::No);
  EXPECT_EQ(services.GetProblems().size(), 1u);
  services.ClearProblems();
}

}  // namespace

namespace {

TEST_F(TkDialogTest, AStoredPlaceComesBackExactly) {
  tk::Dialog dlg(nullptr, kDlg);
  ASSERT_TRUE(dlg.Create());
  dlg.ShowModeless();
  dlg.MoveTo(tk::Point{120, 90});
  const tk::Rect r = dlg.GetOuterFrame();
  EXPECT_FLOAT_EQ(r.left, 120);
  EXPECT_FLOAT_EQ(r.top, 90);
  EXPECT_FLOAT_EQ(r.Width(), 360);
  dlg.MoveTo(tk::Point{r.left, r.top});
  // Compared exactly, because a stored place that shifted a little with each write and read would
  // make the window wander.
  EXPECT_EQ(dlg.GetOuterFrame(), r);
  dlg.Close();
}

}  // namespace
