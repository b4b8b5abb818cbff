// Erasing, fixating and the new-job chooser on the virtual recorder, and
// the one test of a blank disc on every emulated driver family.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

#include "app/device/dlg_blank.h"
#include "app/device/vx_scsidoc.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/device_fixture.h"
#include "app_jobs/disc_state.h"

namespace {

using devtest::DeviceTest;

constexpr int kOpBlank = 0xA1;
constexpr int kOpStartStop = 0x1B;

void AddTrack(vrec::Disc& disc, int32_t pregap, int32_t start, int32_t end) {
  disc.AddTrack(vrec::TrackMode::Audio, pregap, start, end);
}

// A CD-RW with two sessions: track 1 in the closed first, tracks 2 and 3
// in the second, still open (a track is erased only from an open session).
vrec::Disc TwoSessions() {
  vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
  disc.AddSession(-150, 300, true);
  AddTrack(disc, -150, 0, 300);
  disc.AddSession(11550, 0, false);
  AddTrack(disc, 11550, 11700, 12000);
  AddTrack(disc, 12000, 12150, 12450);
  return disc;
}

class DiscJobTest : public DeviceTest {
 protected:
  // The recorder's disc before the program starts.
  void Disc(const vrec::Disc& disc) { jobtest::SaveDisc(dir_ + "/disc", disc); }
  VXScsiDoc* Open(const std::string& extra) {
    Start(OneRecorder("eject=same\n" + extra));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }
};

TEST_F(DiscJobTest, EraseWholeDiscLastSessionOrLastTrack) {
  struct Case {
    int radio;
    size_t sessions;
    size_t tracks;
    bool byAction;  // chosen as a screen reader does, through the accessibility action
  };
  const Case cases[] = {
      {DlgBlank::kWholeDisc, 0, 0, false},  {DlgBlank::kLastSession, 1, 1, false},
      {DlgBlank::kLastTrack, 2, 2, false},  {DlgBlank::kWholeDisc, 0, 0, true},
      {DlgBlank::kLastTrack, 2, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radio + (c.byAction ? 10000 : 0));
    ASSERT_NO_FATAL_FAILURE(Disc(TwoSessions()));
    VXScsiDoc* doc = Open("model=mp6200s\nmedium=cdrw80\n");
    ASSERT_NE(doc, nullptr);
    bool sessionOffered = false;
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<DlgBlank&>(w);
      sessionOffered = d.GetControl(DlgBlank::kLastSession)->IsEnabled() &&
                       d.GetControl(DlgBlank::kLastSession)->IsChecked();
      if (c.byAction) {
        QAccessibleInterface* i = QAccessible::queryAccessibleInterface(d.GetControl(c.radio)->GetWidget());
        i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
      } else {
        d.GetControl(c.radio)->Click();
      }
      for (int r = DlgBlank::kWholeDisc; r <= DlgBlank::kLastTrack; ++r)
        EXPECT_EQ(d.GetControl(r)->IsChecked(), r == c.radio) << r;
      Recorder()->ClearLog();
      d.GetControl(1)->Click();
    });
    doc->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
    app->FlushClosed();
    EXPECT_TRUE(sessionOffered) << "this recorder erases sessions";
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Count(kOpBlank), 1);
    EXPECT_EQ(Count(kOpStartStop), 1) << "ejected after the erase";
    const vrec::Disc disc = Recorder()->DiscState();
    EXPECT_EQ(disc.sessions.size(), c.sessions) << vrec::DescribeDisc(disc);
    EXPECT_EQ(disc.tracks.size(), c.tracks) << vrec::DescribeDisc(disc);
    EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// While the drive erases, the windows stay alive: Esc and the close box
// reach the dialog inside the drive's waits but cannot take it away under
// its job (an erase the drive has begun cannot be stopped); the erase ends
// as usual.
TEST_F(DiscJobTest, EscDuringAnEraseLeavesTheJobRunningToItsEnd) {
  ASSERT_NO_FATAL_FAILURE(Disc(TwoSessions()));
  VXScsiDoc* doc = Open("model=mp6200s\nmedium=cdrw80\nblank_ms=60000\n");
  ASSERT_NE(doc, nullptr);
  int pressed = 0;
  bool openAfterEsc = true;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgBlank&>(w);
    d.GetControl(DlgBlank::kWholeDisc)->Click();
    services.SetPumpHook([&] {
      if (pressed > 0 || Count(kOpBlank) == 0) return;
      ++pressed;
      d.RequestCancel();
      w.Close();
      openAfterEsc = d.IsOpen();
    });
    Recorder()->ClearLog();
    d.GetControl(1)->Click();
    services.SetPumpHook(nullptr);
  });
  doc->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
  app->FlushClosed();
  EXPECT_EQ(pressed, 1) << "the erase's wait let the keys through";
  EXPECT_TRUE(openAfterEsc);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(Count(kOpStartStop), 1) << "ejected after the erase";
  EXPECT_TRUE(Recorder()->DiscState().tracks.empty());
}

TEST_F(DiscJobTest, EraseTheDriverDoesNotOfferFailsAndStillEjects) {
  ASSERT_NO_FATAL_FAILURE(Disc(TwoSessions()));
  VXScsiDoc* doc = Open("medium=cdrw80\n");  // the generic recorder erases nothing
  ASSERT_NE(doc, nullptr);
  bool sessionOffered = true;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgBlank&>(w);
    sessionOffered = d.GetControl(DlgBlank::kLastSession)->IsEnabled();
    EXPECT_TRUE(d.GetControl(DlgBlank::kWholeDisc)->IsChecked());
    d.GetControl(DlgBlank::kLastTrack)->Click();
    Recorder()->ClearLog();
    d.GetControl(1)->Click();
  });
  doc->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
  EXPECT_FALSE(sessionOffered);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Funktion wird nicht unterstützt"});
  EXPECT_EQ(Count(kOpBlank), 0);
  EXPECT_EQ(Count(kOpStartStop), 1) << "ejected after any erase, a refused one too";
  EXPECT_EQ(Recorder()->DiscState().tracks.size(), 3u);
}

// The dialog offers only what the recorder's driver erases: a driver that
// cannot erase the last track has no such choice to end in "Funktion wird
// nicht unterstützt".
TEST_F(DiscJobTest, EraseOffersWhatTheDriverCanDo) {
  const struct {
    const char* model;
    bool session, track;
  } rows[] = {
      {"mp6200s", true, true},
      {"crw4260", false, true},
      {"crx100e", false, false},
      {"px-w8220t", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.model);
    ASSERT_NO_FATAL_FAILURE(Disc(TwoSessions()));
    VXScsiDoc* doc = Open(std::string("medium=cdrw80\nmodel=") + row.model + "\n");
    ASSERT_NE(doc, nullptr);
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<DlgBlank&>(w);
      EXPECT_TRUE(d.GetControl(DlgBlank::kWholeDisc)->IsEnabled());
      EXPECT_EQ(d.GetControl(DlgBlank::kLastSession)->IsEnabled(), row.session);
      EXPECT_EQ(d.GetControl(DlgBlank::kLastTrack)->IsEnabled(), row.track);
      EXPECT_EQ(doc->GetDevice()->CanBlankTrack(), row.track);
      d.GetControl(2)->Click();
    });
    doc->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
    app->FlushClosed();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

TEST_F(DiscJobTest, FixateLeavesTheDiscOpenOrClosedAsChosen) {
  for (bool multisession : {true, false}) {
    SCOPED_TRACE(multisession);
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
    disc.AddSession(-150, 0, false);
    AddTrack(disc, -150, 0, 300);
    disc.tracks.back().tao = true;
    disc.tracks.back().end = 302;
    ASSERT_NO_FATAL_FAILURE(Disc(disc));
    VXScsiDoc* doc = Open("");
    ASSERT_NE(doc, nullptr);
    doc->NotifyViews(0, nullptr);
    std::string action;
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<VXFixDlg&>(w);
      EXPECT_EQ(d.GetControl(VXFixDlg::kTocType)->GetSelectedItem(), 0);
      if (multisession) d.GetControl(VXFixDlg::kMultisession)->Click();
      services.SetPumpHook([&] {
        if (d.IsRunning()) action = d.GetControl(VXFixDlg::kAction)->GetText();
      });
      d.GetControl(VXFixDlg::kFixate)->Click();
      services.SetPumpHook(nullptr);
    });
    doc->ShowFixateDialog();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(services.ShownTexts("info"), std::vector<std::string>{"CD-Fixierung abgeschlossen"});
    const vrec::Disc after = Recorder()->DiscState();
    ASSERT_EQ(after.sessions.size(), 1u) << vrec::DescribeDisc(after);
    EXPECT_TRUE(after.sessions[0].closed);
    EXPECT_EQ(after.complete, !multisession) << vrec::DescribeDisc(after);
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

TEST_F(DiscJobTest, NewJobChooserClosedByItsFrameStartsNothing) {
  Start(OneRecorder());
  auto projects = [&] {
    size_t n = 0;
    for (tk::Document* d : app->GetDocuments()) n += dynamic_cast<VXPrjDoc*>(d) != nullptr;
    return n;
  };
  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgNew&>(w).GetControl(2307)->Click(); });
  app->NewJob();
  EXPECT_EQ(projects(), 1u);
  EXPECT_EQ(DlgNew::GetChoice(), 2307);
  // Every chooser forgets the earlier choice as it opens, also one that is
  // not run through the command.
  services.QueueModal([](tk::Window& w) {
    EXPECT_EQ(DlgNew::GetChoice(), 0);
    dynamic_cast<DlgNew&>(w).GetControl(2308)->Click();
  });
  (new DlgNew())->DoModal();
  app->FlushClosed();
  EXPECT_EQ(DlgNew::GetChoice(), 2308);
  // Closed through the window frame: the earlier choice is gone.
  services.QueueModal([](tk::Window& w) { w.Close(); });
  app->NewJob();
  EXPECT_EQ(projects(), 1u);
  EXPECT_EQ(DlgNew::GetChoice(), 0);
  services.QueueAnswer(tk::Answer::No);  // the new project is not saved
}

// Blank or not, as every family's drive answers it.
TEST_F(DiscJobTest, BlankDiscIsRecognisedOnEveryFamily) {
  const char* const identities[] = {
      "",                                              // generic ATAPI
      "vendor=WAITEC\nproduct=CD-R   WT3284\n",        // ATAPI cue sheet
      "model=waitec-shuttle\n",                        // ATAPI raw
      "model=cdr400t\n",                               // Yamaha pattern
      "model=cdd522\n",                                // Philips vendor set
      "model=cdu924\n",                                // Sony vendor set
      "model=px-w1210s\n",                             // SCSI MMC
      "model=xr-w2082\n",                              // JVC
  };
  for (const char* identity : identities) {
    for (bool written : {false, true}) {
      SCOPED_TRACE(std::string(identity) + (written ? " written" : " blank"));
      vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
      if (written) {
        disc.AddSession(-150, 300, true);
        AddTrack(disc, -150, 0, 300);
      }
      ASSERT_NO_FATAL_FAILURE(Disc(disc));
      VXScsiDoc* doc = Open(identity);
      ASSERT_NE(doc, nullptr);
      EXPECT_EQ(doc->IsDiscBlank(), !written);
      TearDown();
      SetUp();
      services.ClearShown();
    }
  }
}

}  // namespace
