// The write dialog's controls, its start and refusals, and what it holds
// for its lifetime, on the virtual recorder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/device/dlg_dao.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/frame/vx_basewin.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"
#include "lib/kt_global.h"
#include "project/iso_writer.h"

namespace {

using devtest::DeviceTest;

constexpr int kWrite12 = 0xAA;
constexpr int kReadToc = 0x43;

// A window of the device document that sees its user events.
class EventWindow : public tk::Window {
 public:
  explicit EventWindow(tk::Document* doc) : tk::Window(doc, tk::Rect{0, 0, 100, 100}, "Ereignisse", 0) {}
  void DoUser(int code, void*) override {
    if (onUser) onUser(code);
  }
  std::function<void(int)> onUser;
};

class WriteDlgTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  VXScsiDoc* OpenDoc(const std::string& extra = "") {
    Start(OneRecorder(extra));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // A project of a data track (optional) and an audio track (optional).
  void MakeProject(bool data, bool audio) {
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("PROJEKT1");
    if (data) {
      devtest::WriteAll(dir_ + "/src/a.txt", devtest::Content(3000, 1));
      iso_ = devtest::AddIsoTrack(*project_, dir_ + "/src");
    }
    if (audio) {
      devtest::WriteWave(dir_ + "/t.wav", devtest::Content(300 * 2352, 2));
      devtest::AddAudioTrack(*project_, dir_ + "/t.wav");
    }
  }

  // Opens the dialog and runs script inside it; the script decides how it
  // ends (a dialog still open afterwards is cancelled).
  void Run(VXScsiDoc* doc, std::function<void(VXWriteDlg&)> script, bool multisession = true) {
    services.QueueModal([script](tk::Window& w) { script(dynamic_cast<VXWriteDlg&>(w)); });
    RunWriteDialog(nullptr, doc, project_.get(), multisession, WriteDiscAtOnce);
    app->FlushClosed();
  }

  static bool Checked(VXWriteDlg& d, int id) { return d.GetControl(id)->IsChecked(); }
  static bool Enabled(VXWriteDlg& d, int id) { return d.GetControl(id)->IsEnabled(); }

  std::unique_ptr<Node_CDProject> project_;
  ISO_Track* iso_ = nullptr;
};

// The write dialog is made with its disc-at-once writer: there is no write
// dialog that would have to say that it has none.
static_assert(!std::is_constructible_v<VXWriteDlg, tk::Document*, VXScsiDoc*, Node_CDProject*, bool>);

TEST_F(WriteDlgTest, DataProjectOffersImageAndOnTheFlyButNoDiscAtOnce) {
  VXScsiDoc* doc = OpenDoc();
  MakeProject(true, true);
  Run(doc, [&](VXWriteDlg& d) {
    EXPECT_FALSE(d.IsAllAudio());
    EXPECT_FALSE(Checked(d, VXWriteDlg::kDiscAtOnce));
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kDiscAtOnce));
    EXPECT_TRUE(Checked(d, VXWriteDlg::kFixate));
    EXPECT_TRUE(Checked(d, VXWriteDlg::kMultisession)) << "the opener's default";
    EXPECT_FALSE(Checked(d, VXWriteDlg::kVerify));
    EXPECT_TRUE(Checked(d, VXWriteDlg::kImage));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kOnTheFly));
    EXPECT_EQ(d.GetControl(VXWriteDlg::kImagePath)->GetText(), dir_ + "/tmp/PROJEKT1.IMG");
    EXPECT_EQ(d.GetControl(VXWriteDlg::kCopies)->GetText(), "1");
    EXPECT_NE(d.GetControl(VXWriteDlg::kDeviceName)->GetText().find("MITSUMI"), std::string::npos);
    tk::Control* speeds = d.GetControl(VXWriteDlg::kSpeed);
    EXPECT_GT(speeds->CountItems(), 1);
    // The recorder's current speed is chosen; a speed the list lacks
    // falls back to its second entry.
    WriteConfig config;
    ASSERT_EQ(doc->GetDevice()->GetConfig(0, config), 0);
    const std::string current = std::to_string(VXScsiDoc::FactorOfCode(config.speed));
    int listed = -1;
    for (int i = 0; i < speeds->CountItems(); ++i)
      if (speeds->GetItem(i) == current) listed = i;
    EXPECT_EQ(speeds->GetSelectedItem(), listed >= 0 ? listed : 1) << "current " << current;

    // "On the Fly" takes the path field away, "Image" gives it back.
    d.GetControl(VXWriteDlg::kOnTheFly)->Click();
    EXPECT_TRUE(Checked(d, VXWriteDlg::kOnTheFly));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kImage));
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kImagePath));
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kBrowse));
    d.GetControl(VXWriteDlg::kImage)->Click();
    EXPECT_TRUE(Enabled(d, VXWriteDlg::kImagePath));

    // Browsing puts the chosen file into the path field.
    services.QueueText(dir_ + "/anders.img");
    d.GetControl(VXWriteDlg::kBrowse)->Click();
    EXPECT_EQ(d.GetControl(VXWriteDlg::kImagePath)->GetText(), dir_ + "/anders.img");
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  EXPECT_TRUE(Errors().empty());
}

TEST_F(WriteDlgTest, AllAudioProjectKeepsDiscAtOnceApartFromFixation) {
  VXScsiDoc* doc = OpenDoc();
  MakeProject(false, true);
  Run(doc, [&](VXWriteDlg& d) {
    EXPECT_TRUE(d.IsAllAudio());
    // Track-at-once audio is fixated by default: an open audio disc plays
    // nowhere.
    EXPECT_TRUE(Checked(d, VXWriteDlg::kFixate));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kMultisession));
    // This recorder has no disc-at-once.
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kDiscAtOnce));
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kOnTheFly));
    EXPECT_FALSE(Enabled(d, VXWriteDlg::kImagePath));

    d.DoCheckBox(VXWriteDlg::kDiscAtOnce);
    EXPECT_TRUE(Checked(d, VXWriteDlg::kDiscAtOnce));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kFixate)) << "disc-at-once closes the disc itself";
    d.DoCheckBox(VXWriteDlg::kFixate);
    EXPECT_TRUE(Checked(d, VXWriteDlg::kFixate));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kDiscAtOnce)) << "fixing clears disc-at-once";
    d.DoCheckBox(VXWriteDlg::kDiscAtOnce);
    EXPECT_FALSE(Checked(d, VXWriteDlg::kFixate));
    EXPECT_FALSE(Checked(d, VXWriteDlg::kMultisession));
    d.DoCheckBox(VXWriteDlg::kDiscAtOnce);
    EXPECT_TRUE(Checked(d, VXWriteDlg::kFixate)) << "back to track-at-once: fixated again";
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
}

// Verifizieren is offered only where a verification compares something
// with the disc: a project with a data track. An audio project, written
// disc-at-once or track-at-once, has no box to check.
TEST_F(WriteDlgTest, VerifyIsOfferedOnlyForAProjectWithADataTrack) {
  const struct {
    bool data, audio;
    bool offered;
  } rows[] = {{true, false, true}, {true, true, true}, {false, true, false}};
  VXScsiDoc* doc = OpenDoc("vendor=WAITEC\nproduct=CD-R   WT3284\n");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.data ? "data" : "") + (row.audio ? "+audio" : ""));
    MakeProject(row.data, row.audio);
    Run(doc, [&](VXWriteDlg& d) {
      if (!row.data) {
        EXPECT_TRUE(Checked(d, VXWriteDlg::kDiscAtOnce)) << "a recorder with disc-at-once";
      }
      EXPECT_EQ(Enabled(d, VXWriteDlg::kVerify), row.offered);
      EXPECT_FALSE(Checked(d, VXWriteDlg::kVerify));
      // Disc-at-once or not: still nothing to compare.
      if (!row.data) {
        d.DoCheckBox(VXWriteDlg::kDiscAtOnce);
        EXPECT_FALSE(Enabled(d, VXWriteDlg::kVerify));
      }
      d.GetControl(VXWriteDlg::kCancelButton)->Click();
    });
  }
}

TEST_F(WriteDlgTest, CopiesThatAreNoNumberAreRefusedBeforeAnythingStarts) {
  VXScsiDoc* doc = OpenDoc();
  MakeProject(true, false);
  const std::vector<std::string> bad = {"0", "-1", "abc", "", "2x", "99999999999999"};
  Run(doc, [&](VXWriteDlg& d) {
    Recorder()->ClearLog();
    for (const std::string& text : bad) {
      SCOPED_TRACE(text);
      services.ClearShown();
      d.GetControl(VXWriteDlg::kCopies)->SetText(text);
      EXPECT_EQ(d.ReadCopies(), 0);
      d.GetControl(VXWriteDlg::kWrite)->Click();
      ASSERT_EQ(Errors().size(), 1u);
      EXPECT_NE(Errors()[0].find("Kopien"), std::string::npos);
      EXPECT_TRUE(d.IsOpen());
      EXPECT_FALSE(d.IsBusy());
    }
    EXPECT_TRUE(Opcodes().empty()) << "the drive was not touched";
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/tmp/PROJEKT1.IMG")) << "no image was built";
    d.GetControl(VXWriteDlg::kCopies)->SetText(" 3 ");
    EXPECT_EQ(d.ReadCopies(), 3);
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
}

TEST_F(WriteDlgTest, HoldsRefreshAndScreenSaverForItsLifetime) {
  VXScsiDoc* doc = OpenDoc();
  MakeProject(true, false);
  ASSERT_TRUE(KT_Global::IsScreenSaverAllowed());
  Run(doc, [&](VXWriteDlg& d) {
    EXPECT_EQ(doc->GetTimerSuspendCount(), 1);
    EXPECT_FALSE(KT_Global::IsScreenSaverAllowed());
    EXPECT_FALSE(d.IsScreenSaverInhibited()) << "no session bus: nothing asked";
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
}

TEST_F(WriteDlgTest, EveryStartTakesTheSameRoadAndACurrentImageIsKept) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  MakeProject(true, false);
  // An image built earlier for address 0, the disc's address.
  const std::string image = dir_ + "/tmp/PROJEKT1.IMG";
  ASSERT_EQ(isoimage::CreateImageFile(*iso_, image, 0, nullptr), nullptr);
  const auto built = std::filesystem::last_write_time(image);

  bool cancelSeen = false, writeSeen = false, checked = false;
  VXWriteDlg* dialog = nullptr;
  services.SetPumpHook([&] {
    if (!dialog || checked || !doc->IsWriting()) return;
    checked = true;
    cancelSeen = dialog->GetControl(VXWriteDlg::kCancelButton)->IsEnabled();
    writeSeen = dialog->GetControl(VXWriteDlg::kWrite)->IsEnabled();
  });
  Run(doc, [&](VXWriteDlg& d) {
    dialog = &d;
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    // The framework's OK starts the job as the Schreiben button does.
    d.DoButton(DlgBase::kFrameworkOk);
    devtest::CloseFinishedWrite(d);
  });
  services.SetPumpHook(nullptr);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_TRUE(checked);
  EXPECT_TRUE(cancelSeen) << "Cancel stays available during a real write";
  EXPECT_FALSE(writeSeen);
  EXPECT_EQ(std::filesystem::last_write_time(image), built) << "the current image was not built again";
  EXPECT_TRUE(doc->WasWrittenFromImage());
  EXPECT_EQ(Recorder()->DiscState().tracks.size(), 1u);
}

TEST_F(WriteDlgTest, FailedTableOfContentsStopsTheJob) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  MakeProject(true, false);
  // The drive stops answering right after the refresh before the TOC.
  auto* events = new EventWindow(doc);
  bool armed = false;
  events->onUser = [&](int code) {
    if (armed && code == kUserRefresh) {
      armed = false;
      Recorder()->NotReadyFor(1);
    }
  };
  Run(doc, [&](VXWriteDlg& d) {
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    d.GetControl(VXWriteDlg::kOnTheFly)->Click();
    Recorder()->ClearLog();
    armed = true;
    devtest::WriteAndClose(d);
  });
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_FALSE(Errors()[0].empty()) << "the drive's text is shown";
  EXPECT_GE(Count(kReadToc), 1);
  EXPECT_EQ(Count(kWrite12), 0) << "nothing was written after the failed TOC";
  EXPECT_TRUE(Recorder()->DiscState().tracks.empty());
}

TEST_F(WriteDlgTest, OnTheFlyWithACurrentImageWritesTheImage) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  MakeProject(true, false);
  ASSERT_EQ(isoimage::CreateImageFile(*iso_, dir_ + "/tmp/PROJEKT1.IMG", 0, nullptr), nullptr);
  Run(doc, [&](VXWriteDlg& d) {
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(true);
    d.GetControl(VXWriteDlg::kOnTheFly)->Click();
    devtest::WriteAndClose(d);
  });
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(doc->WasWrittenFromImage());
}

TEST_F(WriteDlgTest, NoNextDiscEndsWithTimeout) {
  // The tray stays empty after the first disc.
  VXScsiDoc* doc = OpenDoc("eject=empty\n");
  MakeProject(true, false);
  services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie bitte die naechste CD ein."
  const int64_t before = KT_Clock::Get().NowMs();
  Run(doc, [&](VXWriteDlg& d) {
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    d.GetControl(VXWriteDlg::kCopies)->SetText("2");
    devtest::WriteAndClose(d);
  });
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Timeout");
  // Ten looks, five seconds apart (plus the waits of the first disc).
  EXPECT_GE(KT_Clock::Get().NowMs() - before, 50000);
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

TEST_F(WriteDlgTest, WriteErrorStopsBeforeFixation) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  MakeProject(true, true);
  Recorder()->InjectWriteError(20);
  Run(doc, [&](VXWriteDlg& d) {
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    Recorder()->ClearLog();
    devtest::WriteAndClose(d);
  });
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("Fehler beim Schreiben:\n", 0), 0u) << Errors()[0];
  const vrec::Disc disc = Recorder()->DiscState();
  EXPECT_TRUE(disc.sessions.empty() || !disc.sessions.back().closed) << "a failed disc is not fixated";
  EXPECT_LE(disc.tracks.size(), 1u) << "the audio track was not started";
  EXPECT_EQ(Count(0x1B), 1) << "the failed disc is ejected";
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

TEST_F(WriteDlgTest, OnTheFlyChecksEverySourceBeforeTheFirstTrack) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  MakeProject(true, true);
  // A source file that went away after the project was made.
  std::filesystem::remove(dir_ + "/src/a.txt");
  Run(doc, [&](VXWriteDlg& d) {
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    d.GetControl(VXWriteDlg::kOnTheFly)->Click();
    Recorder()->ClearLog();
    devtest::WriteAndClose(d);
  });
  // The missing file is named, then the job is refused.
  ASSERT_EQ(Errors().size(), 2u) << testing::PrintToString(Errors());
  EXPECT_NE(Errors()[0].find("/src/a.txt"), std::string::npos) << Errors()[0];
  EXPECT_EQ(Errors()[1], "Das Image kann nicht erzeugt werden, da Fehler in den Dateireferenzen vorliegen!");
  EXPECT_EQ(Count(kWrite12), 0) << "no track was started";
  EXPECT_TRUE(Recorder()->DiscState().tracks.empty());
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

TEST_F(WriteDlgTest, CancelWhileTheImageIsBuiltLeavesNoImageAndWritesNothing) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  project_ = std::make_unique<Node_CDProject>();
  project_->SetName("GROSS");
  // Enough data for the build to report progress along the way.
  devtest::WriteAll(dir_ + "/big/a.bin", devtest::Content(4 << 20, 7));
  iso_ = devtest::AddIsoTrack(*project_, dir_ + "/big");
  const std::string image = dir_ + "/tmp/GROSS.IMG";

  VXWriteDlg* dialog = nullptr;
  bool pressed = false;
  services.SetPumpHook([&] {
    if (!dialog || pressed || !dialog->IsBuildingImage() || !iso_->IsBuilding()) return;
    if (dialog->GetControl(VXWriteDlg::kPercent)->GetText() == "0 %") return;
    pressed = true;
    dialog->GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  Run(doc, [&](VXWriteDlg& d) {
    dialog = &d;
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(true);
    Recorder()->ClearLog();
    devtest::WriteAndClose(d);
  });
  services.SetPumpHook(nullptr);
  ASSERT_TRUE(pressed);
  ASSERT_FALSE(Errors().empty());
  EXPECT_EQ(Errors().back(),
            "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!");
  EXPECT_FALSE(std::filesystem::exists(image)) << "the half-built image is gone";
  EXPECT_FALSE(iso_->IsFileValid());
  EXPECT_EQ(Count(kWrite12), 0) << "nothing went to the drive";
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

TEST_F(WriteDlgTest, ImageOfAnotherDiscAsksBeforeWriting) {
  VXScsiDoc* doc = OpenDoc("eject=same\n");
  project_ = std::make_unique<Node_CDProject>();
  project_->SetName("KOPIE");
  // An image read from a disc where it started at 5000.
  const std::string path = dir_ + "/copy.img";
  devtest::WriteAll(path, devtest::Content(300 * 2048, 3));
  ImageInfo side(path, 5000, 2048, 1);
  auto* image = new VX_ExternImageTrack(path);
  image->SetTrackType(kTrackData);
  image->SetMode(1);
  ASSERT_TRUE(project_->AddChild(image));
  services.QueueAnswer(tk::Answer::No);
  Run(doc, [&](VXWriteDlg& d) {
    Recorder()->ClearLog();
    devtest::WriteAndClose(d);
  });
  ASSERT_EQ(services.ShownTexts("ask").size(), 1u);
  EXPECT_NE(services.ShownTexts("ask")[0].find("Startposition"), std::string::npos);
  EXPECT_EQ(Count(kWrite12), 0) << "Nein: nothing is written";
  EXPECT_TRUE(Recorder()->DiscState().tracks.empty());
}

// Cancel during a real write: the write stops at its next block, the track
// is closed where it stands and, with fixation chosen, the session over it,
// so the disc reads; then the disc is ejected and the cancel is reported
// once. Without fixation the session stays open for a later fixation.
class WriteCancelTest : public WriteDlgTest {
 protected:
  void CancelRealWrite(bool onTheFly, bool fixate) {
    VXScsiDoc* doc = OpenDoc("eject=same\n");
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("GROSS");
    devtest::WriteAll(dir_ + "/big/a.bin", devtest::Content(6 << 20, 5));
    iso_ = devtest::AddIsoTrack(*project_, dir_ + "/big");
    const int64_t sectors = iso_->GetSectorCount();

    VXWriteDlg* dialog = nullptr;
    bool pressed = false;
    services.SetPumpHook([&] {
      if (!dialog || pressed || !doc->IsWriting() || Count(kWrite12) < 20) return;
      pressed = true;
      dialog->GetControl(VXWriteDlg::kCancelButton)->Click();
    });
    Run(doc, [&](VXWriteDlg& d) {
      dialog = &d;
      d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
      d.GetControl(VXWriteDlg::kFixate)->SetChecked(fixate);
      d.GetControl(VXWriteDlg::kMultisession)->SetChecked(false);
      if (onTheFly) d.GetControl(VXWriteDlg::kOnTheFly)->Click();
      Recorder()->ClearLog();
      d.GetControl(VXWriteDlg::kWrite)->Click();
      EXPECT_TRUE(d.IsCancelled());
      EXPECT_FALSE(d.IsOpen()) << "a cancelled job closes its dialog";
    });
    services.SetPumpHook(nullptr);
    ASSERT_TRUE(pressed);
    ASSERT_EQ(Errors().size(), 1u) << testing::PrintToString(Errors());
    EXPECT_EQ(Errors()[0],
              "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!");
    const vrec::Disc disc = Recorder()->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u);
    EXPECT_FALSE(disc.tracks[0].open) << "the track was closed";
    EXPECT_GT(disc.tracks[0].dataEnd - disc.tracks[0].start, 0);
    EXPECT_LT(disc.tracks[0].dataEnd - disc.tracks[0].start, sectors) << "the write stopped early";
    ASSERT_EQ(disc.sessions.size(), 1u);
    EXPECT_EQ(disc.sessions[0].closed, fixate);
    EXPECT_EQ(Count(0x1B), 1) << "the disc is ejected";
    EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  }
};

TEST_F(WriteCancelTest, FromTheImageWithFixation) { CancelRealWrite(false, true); }

TEST_F(WriteCancelTest, OnTheFlyWithoutFixation) { CancelRealWrite(true, false); }

// Abbrechen while the drive closes the disc cannot stop it: the dialog says
// so at once, and the disc is finished. With one copy the job ends as
// written, saying that the cancel came too late for this disc; with a
// further copy to write, it stops before that one and says that the disc
// written is whole.
TEST_F(WriteDlgTest, CancelWhileFixatingSaysTheDiscIsFinished) {
  for (const char* copies : {"1", "2"}) {
    SCOPED_TRACE(copies);
    VXScsiDoc* doc = OpenDoc("eject=same\n");
    MakeProject(true, false);
    VXWriteDlg* dialog = nullptr;
    std::string shown;
    services.SetPumpHook([&] {
      if (!dialog || !shown.empty()) return;
      if (dialog->GetControl(VXWriteDlg::kStatusText)->GetText() != "CD Fixieren (dauert einige Minuten)") return;
      dialog->GetControl(VXWriteDlg::kCancelButton)->Click();
      shown = dialog->GetControl(VXWriteDlg::kStatusText)->GetText();
    });
    bool completed = false;
    std::string end;
    Run(doc, [&](VXWriteDlg& d) {
      dialog = &d;
      d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
      d.GetControl(VXWriteDlg::kMultisession)->SetChecked(false);
      d.GetControl(VXWriteDlg::kCopies)->SetText(copies);
      Recorder()->ClearLog();
      d.GetControl(VXWriteDlg::kWrite)->Click();
      completed = d.IsCompleted();
      end = d.GetControl(VXWriteDlg::kStatusText)->GetText();
      if (d.IsOpen()) d.GetControl(VXWriteDlg::kCancelButton)->Click();
    });
    services.SetPumpHook(nullptr);
    ASSERT_FALSE(shown.empty()) << "Abbrechen was pressed during the fixation";
    EXPECT_EQ(shown, "Die CD wird fixiert: das Fixieren kann nicht abgebrochen werden, die CD wird vollständig.");
    const vrec::Disc disc = Recorder()->DiscState();
    ASSERT_EQ(disc.sessions.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(disc.sessions[0].closed) << "the fixation ran to its end";
    EXPECT_EQ(Count(0x5B), 1) << "one disc fixated";
    EXPECT_TRUE(services.ShownTexts("ask").empty()) << "no next disc is asked for";
    if (std::string(copies) == "1") {
      EXPECT_TRUE(completed);
      EXPECT_EQ(end, "Schreibvorgang abgeschlossen – Abbrechen kam während des Fixierens; die CD ist vollständig.");
      EXPECT_TRUE(Errors().empty()) << Errors().front();
    } else {
      EXPECT_FALSE(completed);
      EXPECT_EQ(Errors(), std::vector<std::string>{"Der Vorgang wurde durch den Anwender abgebrochen!\nDie zuletzt "
                                                   "geschriebene CD ist vollständig, weitere Kopien wurden nicht "
                                                   "geschrieben."});
    }
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// A cancel while the job waits for the next blank disc ends the wait at
// once: no further looks at the drive, no "Timeout".
TEST_F(WriteDlgTest, CancelWhileWaitingForTheNextDiscEndsTheWait) {
  VXScsiDoc* doc = OpenDoc("eject=empty\n");
  MakeProject(true, false);
  services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie bitte die naechste CD ein."
  VXWriteDlg* dialog = nullptr;
  int64_t waitBegan = -1;
  bool pressed = false;
  services.SetPumpHook([&] {
    if (!dialog || pressed) return;
    if (dialog->GetControl(VXWriteDlg::kStatusText)->GetText() != "Waiting for recorder") return;
    if (waitBegan < 0) waitBegan = KT_Clock::Get().NowMs();
    if (KT_Clock::Get().NowMs() - waitBegan < 2000) return;
    pressed = true;
    dialog->GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  Run(doc, [&](VXWriteDlg& d) {
    dialog = &d;
    d.GetControl(VXWriteDlg::kTestMode)->SetChecked(false);
    d.GetControl(VXWriteDlg::kCopies)->SetText("2");
    d.GetControl(VXWriteDlg::kWrite)->Click();
  });
  services.SetPumpHook(nullptr);
  ASSERT_TRUE(pressed);
  EXPECT_LT(KT_Clock::Get().NowMs() - waitBegan, 5000) << "the 5-s wait ended at the cancel";
  ASSERT_EQ(Errors().size(), 1u) << testing::PrintToString(Errors());
  EXPECT_EQ(Errors()[0],
            "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!");
}

}  // namespace
