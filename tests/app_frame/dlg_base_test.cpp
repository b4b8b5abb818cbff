// The dialog bases: remembered positions, help, close and check buttons,
// and the gauge dialogs with GaugeProgress, SetGaugeText and a cancel that
// works inside the job's loop of a modal run.
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame/dlg_base.h"
#include "app/frame/vx_help.h"
#include "device/transport/scsi_base_device.h"
#include "frame_fixture.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "platform/tk/tk_keys.h"

using namespace frametest;

namespace {

constexpr int kWriteLayout = 1102;  // percentage 375
// The topic number also names the INI section with the dialog's place, padded to seven digits:
// 10206 becomes [DLG0010206].
constexpr int kWriteTopic = 10206;
constexpr int kCdromLayout = 2200;  // status 2208, percentage 2209
constexpr int kCdromTopic = 10213;
constexpr int kBlankLayout = 2000;  // buttons 1 and 2 only, radio buttons 2001-2003
constexpr int kBlankTopic = 10217;

// A gauge dialog whose job counts from 0 to 99 percent, polling its cancel
// flag after every step.
class JobDialog : public DlgGaugeBase {
 public:
  JobDialog(int resource, int topic, int statusId, int percentId)
      : DlgGaugeBase(nullptr, resource, topic), statusId_(statusId), percentId_(percentId) {}
  int GetStatusId() override { return statusId_; }
  int GetPercentId() override { return percentId_; }
  // The job runs to its end inside the click on OK. GaugeProgress and SetGaugeText dispatch events
  // on the way, so a cancel arrives as a nested call while this loop is still on the stack.
  void StartOperation() override {
    ++starts;
    cancelled = false;
    BeginBusy();
    // The counter is raised before the flag is tested again, so a cancel during step 40 leaves
    // step at 41 and cancelledAt at 40.
    for (step = 0; step < 100 && !cancelled; ++step) {
      if (step % 25 == 0) SetGaugeText(("Schritt " + std::to_string(step)).c_str());
      GaugeProgress(step);
      if (onStep) onStep(step);
    }
    // Reached after a cancel as well as after step 99, so both endings leave the dialog idle with
    // its closing button.
    EndBusy();
    SwitchToClose();
  }
  void CancelOperation() override {
    // Recorded before the base class acts, so the value is the step in which the request came in.
    cancelledAt = step;
    cancelled = true;
    DlgGaugeBase::CancelOperation();
  }

  // Called in each step after the gauge was updated. The tests use it to press buttons in the
  // middle of the job.
  std::function<void(int)> onStep;
  // Counts entries into StartOperation, so a second or nested start shows up as 2.
  int starts = 0;
  int step = 0;
  int cancelledAt = -1;
  bool cancelled = false;

 private:
  int statusId_;
  int percentId_;
};

// Status and percentage share control 375 in this layout, so the text set last is the one that is
// seen.
JobDialog* NewWriteJob() { return new JobDialog(kWriteLayout, kWriteTopic, 375, 375); }

// DlgCdrom's layout: its start button waits for a name until enabled.
JobDialog* NewCdromJob() {
  auto* dlg = new JobDialog(kCdromLayout, kCdromTopic, 2208, 2209);
  // The control exists only after Create, so the dialog is created here and not left to the
  // caller.
  if (dlg->Create()) dlg->GetControl(DlgBase::kOk)->Enable();
  return dlg;
}

using DialogBaseTest = FrameTest;

tk::Point TopLeft(const tk::Window& w) { return tk::Point{w.GetOuterFrame().left, w.GetOuterFrame().top}; }

TEST_F(DialogBaseTest, PositionIsRestoredOnlyWhenLeftAndTopArePositive) {
  // Opened without any stored place, this dialog tells where the layout itself puts the window.
  // The cases that must not restore are compared with that point.
  auto* plain = new DlgBase(nullptr, kBlankLayout, kBlankTopic);
  ASSERT_TRUE(plain->Create());
  const tk::Point layoutPlace = TopLeft(*plain);
  plain->CloseNow();
  tk::testing::ProcessEvents();

  struct Case {
    const char* ini;
    bool restored;
  };
  // One unusable coordinate discards both: with LEFT=300 and TOP=-4 the dialog stays at the
  // layout's place in x too. Zero does not count as positive.
  const Case cases[] = {
      {"[DLG0010217]\nLEFT=0\nTOP=300\n", false},
      {"[DLG0010217]\nTOP=300\n", false},
      {"[DLG0010217]\nLEFT=\nTOP=300\n", false},
      {"[DLG0010217]\nLEFT=300\nTOP=-4\n", false},
      {"[DLG0010216]\nLEFT=300\nTOP=200\n", false},  // another dialog's place
      {"[DLG0010217]\nLEFT=130\nTOP=90\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    // Written anew for each case, because closing a dialog stores its place and would otherwise
    // feed the next case.
    kt_test::WriteFileBytes(IniPath(), c.ini);
    auto* dlg = new DlgBase(nullptr, kBlankLayout, kBlankTopic);
    ASSERT_TRUE(dlg->Create());
    const tk::Point at = TopLeft(*dlg);
    if (c.restored) {
      EXPECT_EQ(at.x, 130);
      EXPECT_EQ(at.y, 90);
    } else {
      EXPECT_EQ(at.x, layoutPlace.x);
      EXPECT_EQ(at.y, layoutPlace.y);
    }
    dlg->CloseNow();
    tk::testing::ProcessEvents();
  }
}

TEST_F(DialogBaseTest, ClosingStoresThePlaceTheNextOpeningUses) {
  auto* dlg = NewWriteJob();
  // The queued function runs once DoModal has the dialog up, so it must be queued before the call.
  // It plays the user, and has to close the dialog to let DoModal return.
  services.QueueModal([&](tk::Window&) {
    dlg->MoveTo(tk::Point{210, 160});
    dlg->GetControl(DlgBase::kCancel)->Click();
  });
  EXPECT_EQ(dlg->DoModal(), DlgBase::kCancel);
  tk::testing::ProcessEvents();
  // A fresh profile object reads the stored place from the INI, independently of the dialog.
  KT_Profile ini;
  EXPECT_EQ(ini.ReadInt("DLG0010206", "LEFT"), 210);
  EXPECT_EQ(ini.ReadInt("DLG0010206", "TOP"), 160);

  auto* again = NewWriteJob();
  services.QueueModal([&](tk::Window&) {
    EXPECT_EQ(TopLeft(*again).x, 210);
    EXPECT_EQ(TopLeft(*again).y, 160);
    // Escape ends the dialog with the same button as a click on Cancel.
    tk::testing::SendKey(*again, tk::key::kEscape);
  });
  EXPECT_EQ(again->DoModal(), DlgBase::kCancel);
  tk::testing::ProcessEvents();
  EXPECT_EQ(DlgGaugeBase::GetCurrent(), nullptr);
}

TEST_F(DialogBaseTest, ButtonsCloseToggleAndSwitchToClose) {
  // DlgBlank's layout: framework OK (1) and Cancel (2), three radio buttons.
  auto* blank = new DlgBase(nullptr, kBlankLayout, kBlankTopic);
  ASSERT_TRUE(blank->Create());
  tk::Control* radio = blank->GetControl(2001);
  radio->Click();
  EXPECT_TRUE(radio->IsChecked());
  radio->Click();
  EXPECT_FALSE(radio->IsChecked()) << "toggled like a check box";
  blank->SwitchToClose();  // no 510 or 310: nothing changes
  EXPECT_FALSE(blank->GetControl(1)->GetWidget()->isHidden());
  EXPECT_EQ(blank->GetControl(2)->GetText(), "&Abbrechen");
  blank->GetControl(1)->Click();
  EXPECT_FALSE(blank->IsOpen());
  // The closed dialog can still be asked for its end button, as long as no events have been
  // processed since the click.
  EXPECT_EQ(blank->GetEndButton(), 1);

  auto* write = new DlgBase(nullptr, kWriteLayout, kWriteTopic);
  services.QueueModal([&](tk::Window&) {
    tk::Control* check = write->GetControl(480);
    const bool before = check->IsChecked();
    check->Click();
    EXPECT_NE(check->IsChecked(), before);
    write->SwitchToClose();
    EXPECT_TRUE(write->GetControl(DlgBase::kOk)->GetWidget()->isHidden());
    EXPECT_EQ(write->GetControl(DlgBase::kCancel)->GetText(), "&Schließen");
    // The default moves along with the switch, otherwise Enter would stay tied to the hidden OK
    // button.
    EXPECT_TRUE(write->GetControl(DlgBase::kCancel)->IsDefault());
    EXPECT_FALSE(write->GetControl(DlgBase::kOk)->IsDefault());
    write->GetControl(DlgBase::kCancel)->Click();
  });
  EXPECT_EQ(write->DoModal(), DlgBase::kCancel);
}

TEST_F(DialogBaseTest, HelpShowsTheTopicOnlyWithAHelpFile) {
  auto* dlg = new DlgBase(nullptr, kWriteLayout, kWriteTopic);
  ASSERT_TRUE(dlg->Create());
  dlg->GetControl(DlgBase::kHelp)->Click();
  // Without a help file the button is harmless: nothing is shown and the dialog stays open.
  EXPECT_TRUE(services.ShownTexts("help").empty());
  EXPECT_TRUE(dlg->IsOpen());
  dlg->CloseNow();
  tk::testing::ProcessEvents();

  // The help file must be in place before the dialog is created, because a topic is not associated
  // with a window while there is none.
  app->SetHelpHandle(VXHelpFile::FromText("@topic 10206 text CD schreiben\nSo schreiben Sie eine CD.\n"));
  dlg = new DlgBase(nullptr, kWriteLayout, kWriteTopic);
  ASSERT_TRUE(dlg->Create());
  EXPECT_EQ(VXApp::GetHelpTopic(dlg), kWriteTopic);
  dlg->GetControl(DlgBase::kHelp)->Click();
  tk::testing::SendKey(*dlg, tk::key::kF1);
  // Two equal texts, one from the button and one from F1.
  EXPECT_EQ(services.ShownTexts("help"),
            (std::vector<std::string>{"CD schreiben\nSo schreiben Sie eine CD.",
                                      "CD schreiben\nSo schreiben Sie eine CD."}));
  dlg->CloseNow();
  tk::testing::ProcessEvents();
}

TEST_F(DialogBaseTest, GaugeProgressClampsAndSkipsRepeatedValues) {
  auto* dlg = NewWriteJob();
  ASSERT_TRUE(dlg->Create());
  tk::Control* percent = dlg->GetControl(375);
  EXPECT_FALSE(percent->IsVisible());
  struct Step {
    int value;
    const char* shown;
    int pumps;
  };
  // Values are clamped to 0 to 100 before they are compared with the last one. So 0 after -5 is a
  // repeat and costs no pump, and 100 after 250 likewise. 65536 + 50 must give 100; cut to 16 bits
  // first, it would pass as 50.
  const Step steps[] = {
      {-5, "0 %", 1}, {-5, "0 %", 0}, {0, "0 %", 0}, {250, "100 %", 1},
      {100, "100 %", 0}, {100, "100 %", 0}, {50, "50 %", 1}, {65536 + 50, "100 %", 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    const int before = services.GetPumpCount();
    GaugeProgress(s.value);
    EXPECT_EQ(percent->GetText(), s.shown);
    EXPECT_EQ(services.GetPumpCount() - before, s.pumps);
  }
  // isHidden looks at the control's own flag, while a visible control would also need a visible
  // dialog around it.
  EXPECT_FALSE(percent->GetWidget()->isHidden()) << "the percentage is made visible";

  const int before = services.GetPumpCount();
  // The text goes to the status control, which is the percentage control in this layout, and
  // replaces the number. A null text empties it. Each call dispatches events once, without the
  // check for repeats.
  SetGaugeText("Schreibe Track 1");
  EXPECT_EQ(percent->GetText(), "Schreibe Track 1");
  SetGaugeText(nullptr);
  EXPECT_EQ(percent->GetText(), "");
  EXPECT_EQ(services.GetPumpCount() - before, 2);

  // The first value of the next gauge dialog shows, even when it equals the
  // last one shown before.
  GaugeProgress(100);
  dlg->CloseNow();
  tk::testing::ProcessEvents();
  EXPECT_EQ(DlgGaugeBase::GetCurrent(), nullptr);
  auto* next = NewWriteJob();
  ASSERT_TRUE(next->Create());
  EXPECT_EQ(DlgGaugeBase::GetCurrent(), next);
  const int pumps = services.GetPumpCount();
  // The closed dialog showed 100 last. If that value were remembered across dialogs, this call
  // would be skipped and the new gauge would stay without a number.
  GaugeProgress(100);
  EXPECT_EQ(next->GetControl(375)->GetText(), "100 %");
  EXPECT_EQ(services.GetPumpCount() - pumps, 1);
  next->CloseNow();
  tk::testing::ProcessEvents();
}

TEST_F(DialogBaseTest, WithoutGaugeDialogTheCallbacksDoNothing) {
  ASSERT_EQ(DlgGaugeBase::GetCurrent(), nullptr);
  // The pump count shows that the callbacks return before dispatching events when no gauge dialog
  // is current.
  const int before = services.GetPumpCount();
  GaugeProgress(42);
  SetGaugeText("nichts");
  EXPECT_EQ(services.GetPumpCount(), before);
}

TEST_F(DialogBaseTest, CancelWhileIdleClosesTheGaugeDialog) {
  auto* dlg = NewWriteJob();
  // No job runs, so Cancel closes the dialog at once and StartOperation is never entered.
  services.QueueModal([&](tk::Window&) { dlg->GetControl(DlgBase::kCancel)->Click(); });
  EXPECT_EQ(dlg->DoModal(), DlgBase::kCancel);
  EXPECT_EQ(dlg->starts, 0);
  EXPECT_FALSE(dlg->IsOpen());
}

// Cancel reaches the job inside its loop, whichever way the user asks:
// the Cancel button, Esc or the close box. The dialog stays open.
TEST_F(DialogBaseTest, CancelDuringTheJobStopsItAndKeepsTheDialogOpen) {
  const std::vector<std::pair<const char*, std::function<void(JobDialog&)>>> ways = {
      {"button", [](JobDialog& d) { d.GetControl(DlgBase::kCancel)->Click(); }},
      {"escape", [](JobDialog& d) { tk::testing::SendKey(d, tk::key::kEscape); }},
      {"close box", [](JobDialog& d) { d.GetFrameWidget()->close(); }},
  };
  for (const auto& [name, press] : ways) {
    SCOPED_TRACE(name);
    auto* dlg = NewWriteJob();
    dlg->onStep = [&, dlg](int step) {
      // The hook runs after GaugeProgress(40), which is why the gauge still reads 40 % when the
      // job has stopped.
      if (step == 40) press(*dlg);
    };
    services.QueueModal([&, dlg](tk::Window&) {
      // Click returns only when the job is over, so the checks below see the state after the
      // cancel.
      dlg->GetControl(DlgBase::kOk)->Click();
      EXPECT_EQ(dlg->starts, 1);
      EXPECT_TRUE(dlg->cancelled);
      EXPECT_EQ(dlg->cancelledAt, 40);
      EXPECT_EQ(dlg->step, 41);
      EXPECT_EQ(dlg->GetControl(375)->GetText(), "40 %");
      EXPECT_FALSE(dlg->IsBusy());
      EXPECT_TRUE(dlg->IsOpen()) << "cancel only stops the job";
      EXPECT_TRUE(dlg->GetControl(DlgBase::kOk)->GetWidget()->isHidden());
      EXPECT_EQ(dlg->GetControl(DlgBase::kCancel)->GetText(), "&Schließen");
      // The same button now finds the dialog idle and closes it, which ends the modal run.
      dlg->GetControl(DlgBase::kCancel)->Click();
    });
    EXPECT_EQ(dlg->DoModal(), DlgBase::kCancel);
    tk::testing::ProcessEvents();
  }
}

TEST_F(DialogBaseTest, NothingClosesOrRestartsTheDialogUnderItsJob) {
  auto* dlg = NewCdromJob();
  bool closedDuringJob = false;
  dlg->onStep = [&, dlg](int step) {
    if (step == 30) {
      dlg->GetControl(DlgBase::kOk)->Click();  // a second start
      // The refusal is only a delay: the request is kept and carried out when the job ends. That
      // is why DoModal below returns without a further click.
      EXPECT_FALSE(dlg->Close());              // held back until the job ends
    }
    if (step == 60) {
      EXPECT_TRUE(tk::testing::SaveScreenshot(dlg, "gauge_dialog"));
    }
    // Looked at in each step, so that a close in the middle of the job is noticed even though the
    // dialog ends up closed anyway.
    closedDuringJob = closedDuringJob || !dlg->IsOpen();
  };
  services.QueueModal([&, dlg](tk::Window&) {
    dlg->GetControl(DlgBase::kOk)->Click();
    EXPECT_EQ(dlg->starts, 1);
    // The held-back close does not cancel the job: it runs through all 100 steps.
    EXPECT_EQ(dlg->step, 100);
    EXPECT_FALSE(dlg->cancelled);
  });
  dlg->DoModal();
  EXPECT_FALSE(closedDuringJob);
  EXPECT_FALSE(dlg->IsOpen()) << "the close asked for during the job happened at its end";
  tk::testing::ProcessEvents();
}

// A cancel clears busy at once, but the job is still on the stack until it
// sees the request: OK must not start it a second time inside itself.
TEST_F(DialogBaseTest, NoSecondStartWhileACancelledJobWindsDown) {
  auto* dlg = NewWriteJob();
  bool pressed = false;
  dlg->onStep = [dlg, &pressed](int step) {
    // A nested job would come through step 10 again. The flag keeps such a failure to a wrong
    // start count instead of an endless recursion.
    if (step == 10 && !pressed) {
      pressed = true;
      dlg->GetControl(DlgBase::kCancel)->Click();
      // Busy is already false here, so it cannot be what keeps OK from starting the job again.
      EXPECT_FALSE(dlg->IsBusy());
      dlg->GetControl(DlgBase::kOk)->Click();
    }
  };
  services.QueueModal([dlg](tk::Window&) {
    dlg->GetControl(DlgBase::kOk)->Click();
    EXPECT_EQ(dlg->starts, 1);
    EXPECT_EQ(dlg->cancelledAt, 10);
    dlg->GetControl(DlgBase::kCancel)->Click();
  });
  EXPECT_EQ(dlg->DoModal(), DlgBase::kCancel);
  tk::testing::ProcessEvents();
}

TEST_F(DialogBaseTest, GaugeDialogShowsStatusAndPercentage) {
  auto* dlg = NewCdromJob();
  // The texts are copied during step 50, because the status is hidden once the job is over. Step
  // 50 is a multiple of 25, so it sets a new status text first, and the separate controls keep
  // both texts.
  std::string statusAt50, percentAt50;
  dlg->onStep = [&, dlg](int step) {
    if (step == 50) {
      statusAt50 = dlg->GetControl(2208)->GetText();
      percentAt50 = dlg->GetControl(2209)->GetText();
      dlg->GetControl(DlgBase::kCancel)->Click();
    }
  };
  services.QueueModal([&, dlg](tk::Window&) {
    dlg->GetControl(DlgBase::kOk)->Click();
    EXPECT_TRUE(dlg->GetControl(2208)->GetWidget()->isHidden()) << "EndBusy hides the status";
    dlg->GetControl(DlgBase::kCancel)->Click();
  });
  dlg->DoModal();
  EXPECT_EQ(statusAt50, "Schritt 50");
  EXPECT_EQ(percentAt50, "50 %");
}

// A gauge dialog whose job is one wait on the clock.
class WaitDialog : public DlgGaugeBase {
 public:
  WaitDialog() : DlgGaugeBase(nullptr, kWriteLayout, kWriteTopic) {}
  int GetStatusId() override { return 375; }
  void StartOperation() override {
    BeginBusy();
    job();
    EndBusy();
  }
  // Only counts and does not call the base class. The early end of an interruptible wait therefore
  // cannot come from this override.
  void CancelOperation() override { ++cancels; }
  std::function<void()> job;
  int cancels = 0;
};

// Drive waits run on the user-interface thread: meanwhile the dialog keeps
// answering (a timer fires, Cancel reaches it) and shows how long the wait
// has lasted. A wait inside a drive operation runs to its end whatever the
// user presses; a wait the job may give up ends at the cancel.
TEST_F(DialogBaseTest, DriveWaitsKeepTheDialogAnsweringAndShowTheTimePassing) {
  struct Case {
    const char* name;
    bool interruptible;
    void (*wait)(int seconds);
    int64_t waitedMs;
  };
  const Case cases[] = {
      {"drive wait", false, &ScsiBaseDevice::WaitSeconds, 190000},
      {"program sleep", false, &KT_Global::SleepSeconds, 190000},
      {"wait the job may give up", true, &ScsiBaseDevice::WaitSeconds, 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Time passes only on this clock, so waits of 190 seconds take no real time and can be checked
    // to the millisecond.
    KT_ManualClock clock(1000);
    KT_ClockScope scope(&clock);
    auto* dlg = new WaitDialog();
    int64_t timerAt = -1, started = -1;
    std::vector<std::string> shown;
    dlg->job = [&, dlg] {
      started = clock.NowMs();
      // Posted before the wait: only a wait that dispatches events runs it.
      QTimer::singleShot(0, [&] { timerAt = clock.NowMs(); });
      if (c.interruptible) {
        // The permission to cut a wait short holds for the life of this object, that is for the
        // one wait below.
        KT_InterruptibleWait cancellable;
        c.wait(190);
      } else {
        c.wait(190);
      }
    };
    services.SetPumpHook([&, dlg] {
      // Pumps before the job has started are ignored; -1 marks that state.
      if (started < 0) return;
      const std::string text = dlg->GetControl(375)->GetText();
      // Only changes are recorded, so the list holds each displayed time once, however often
      // events are dispatched.
      if (shown.empty() || shown.back() != text) shown.push_back(text);
      // The cancel is pressed once, at the first pump after 60 seconds. The test on the count
      // prevents further presses while an uninterruptible wait goes on.
      if (clock.NowMs() - started >= 60000 && dlg->cancels == 0) dlg->GetControl(DlgBase::kCancel)->Click();
    });
    services.QueueModal([&, dlg](tk::Window&) {
      dlg->GetControl(DlgBase::kOk)->Click();
      EXPECT_EQ(dlg->cancels, 1) << "Cancel reached the dialog during the wait";
      dlg->GetControl(DlgBase::kCancel)->Click();
    });
    dlg->DoModal();
    // The hook refers to locals of this pass of the loop and must be gone before they are.
    services.SetPumpHook(nullptr);
    EXPECT_GE(timerAt, started);
    // The timer was due at once, so this also limits the first slice of the wait to less than a
    // second.
    EXPECT_LT(timerAt, started + 1000) << "the timer fired inside the wait";
    // The slices must add up exactly: 190 seconds are 190000 ms, or 60000 ms when the cancel ends
    // the wait.
    EXPECT_EQ(clock.NowMs() - started, c.waitedMs);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), "0:00");
    EXPECT_NE(std::find(shown.begin(), shown.end(), "0:59"), shown.end());
    // The full wait ends with 3:09, which is 189 seconds: once the 190 seconds are up the wait
    // returns without showing 3:10. The interrupted one stops at 60 seconds, 1:00.
    EXPECT_EQ(shown.back(), c.interruptible ? "1:00" : "3:09");
    tk::testing::ProcessEvents();
  }
}

// Only the user-interface thread's waits are watched; another thread's wait
// neither pumps nor slices.
TEST_F(DialogBaseTest, WaitsOfOtherThreadsAreLeftAlone) {
  KT_ManualClock clock;
  KT_ClockScope scope(&clock);
  const int pumps = services.GetPumpCount();
  std::thread worker([] { ScsiBaseDevice::WaitSeconds(20); });
  worker.join();
  EXPECT_EQ(services.GetPumpCount(), pumps);
  // One sleep of the full 20 seconds: the wait was not cut into slices, and the unchanged pump
  // count shows that no events were dispatched for it.
  EXPECT_EQ(clock.SleepCalls(), 1);
  EXPECT_EQ(clock.TotalSleptMs(), 20000);
}

}  // namespace
