// The guided copy jobs on the virtual recorder: the source disc is read,
// ejected, a blank disc goes in (the recorder's eject action) and the copy
// is written; the copy reads back equal to the source. Also what the copy
// dialogs leave behind when they fail or are closed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <filesystem>
#include <string>
#include <vector>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_copy.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"
#include "app_jobs/disc_state.h"
#include "platform/tk/tk_keys.h"

namespace {

namespace fs = std::filesystem;
using devtest::DeviceTest;

constexpr int32_t kDataBlocks = 400;

// User data of block lba of the source disc.
std::vector<uint8_t> UserData(int32_t lba) {
  std::vector<uint8_t> d(2048);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(lba * 7 + i * 13 + (i >> 8));
  return d;
}
std::vector<uint8_t> Audio(int32_t lba) {
  std::vector<uint8_t> d(2352);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(lba * 31 + i * 5 + (i >> 7));
  return d;
}

class CopyJobTest : public DeviceTest {
 protected:
  // The source disc in the recorder's folder, closed.
  void DataDisc() {
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
    Session(disc, kDataBlocks);
    Track(disc, vrec::TrackMode::Mode1, -150, 0, kDataBlocks);
    Save(disc, [](int32_t lba, std::vector<uint8_t>& raw) {
      std::vector<uint8_t> user = UserData(lba);
      if (lba == 16) {  // the primary volume descriptor
        std::fill(user.begin(), user.end(), 0);
        user[0] = 1;
        std::memcpy(user.data() + 1, "CD001", 5);
        user[6] = 1;
        std::memset(user.data() + 40, ' ', 32);
        std::memcpy(user.data() + 40, "QUELLE", 6);
      }
      if (lba == 17) {  // the set terminator
        std::fill(user.begin(), user.end(), 0);
        user[0] = 255;
        std::memcpy(user.data() + 1, "CD001", 5);
      }
      vrec::EncodeMode1(lba, user.data(), raw.data());
    }, 0, kDataBlocks);
  }
  // Two audio tracks of 300 and 400 blocks written track-at-once (each
  // with its two run-out blocks, which the track reader leaves out).
  void AudioDisc() {
    vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
    Session(disc, 854);
    Track(disc, vrec::TrackMode::Audio, -150, 0, 300);
    Track(disc, vrec::TrackMode::Audio, 302, 452, 852);
    for (vrec::Track& t : disc.tracks) {
      t.tao = true;
      t.end = t.dataEnd + 2;
    }
    Save(disc, [](int32_t lba, std::vector<uint8_t>& raw) { raw = Audio(lba); }, 0, 852);
  }

  static void Session(vrec::Disc& disc, int32_t leadOut) { disc.AddSession(-150, leadOut, true); }
  static void Track(vrec::Disc& disc, vrec::TrackMode mode, int32_t pregap, int32_t start, int32_t end) {
    disc.AddTrack(mode, pregap, start, end);
  }
  template <class Fill>
  void Save(const vrec::Disc& disc, Fill fill, int32_t from, int32_t to) {
    jobtest::SaveDisc(dir_ + "/disc", disc, fill, from, to);
  }

  // The recorder: a fresh blank disc whenever the tray is loaded again.
  VXScsiDoc* Open(const std::string& extra = "") {
    Start("[target 0]\nfolder=disc\nautoload=0\nswap_ms=0\n" + extra);
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // The folder job's dialog takes a small folder chosen in the browser.
  void QueueFolderJob() {
    devtest::WriteAll(dir_ + "/Quelle/datei.txt", "Inhalt\n");
    services.QueueText(dir_ + "/Quelle");
    services.QueueModal([](tk::Window& w) {
      auto& d = dynamic_cast<DlgCdrom&>(w);
      d.GetControl(DlgCdrom::kBrowseFolder)->Click();
      d.GetControl(510)->Click();
    });
  }

  // The write dialog the job opens writes the copy.
  void WriteWhenAsked() {
    services.QueueModal([](tk::Window& w) {
      auto& d = dynamic_cast<VXWriteDlg&>(w);
      if (d.GetControl(VXWriteDlg::kVerify)->IsChecked()) d.GetControl(VXWriteDlg::kVerify)->Click();
      devtest::WriteAndClose(d);
    });
  }

  // A block of the copy, from the disc's files (the job ejected it).
  std::vector<uint8_t> Raw(int32_t lba) {
    vrec::DiscStore store(Recorder()->DiscFolder());
    std::vector<uint8_t> raw(2352);
    std::string error;
    EXPECT_TRUE(store.ReadSector(lba, raw.data(), error)) << lba << " " << error;
    return raw;
  }

  // The projects the jobs made are not saved.
  void TearDown() override {
    if (app)
      for (tk::Document* d : app->GetDocuments())
        if (auto* p = dynamic_cast<VXPrjDoc*>(d)) p->SetSave(false);
    DeviceTest::TearDown();
  }
};

TEST_F(CopyJobTest, DataDiscCopiedThroughAnImageReadsBackEqual) {
  ASSERT_NO_FATAL_FAILURE(DataDisc());
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  std::string label;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCopy&>(w);
    label = d.GetControl(DlgCopy::kLabel)->GetText();
    EXPECT_EQ(d.GetControl(DlgCopy::kImagePath)->GetText(), dir_ + "/tmp/TEMP.IMG");
    EXPECT_EQ(d.GetLength(), kDataBlocks);
    d.GetControl(510)->Click();
  });
  services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie nun eine leere CDR ein"
  WriteWhenAsked();
  EXPECT_TRUE(app->NewJob(2303));
  EXPECT_EQ(label, "QUELLE");
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(fs::file_size(dir_ + "/tmp/TEMP.IMG"), static_cast<uintmax_t>(kDataBlocks) * 2048);

  const vrec::Disc copy = Recorder()->DiscState();
  ASSERT_EQ(copy.tracks.size(), 1u) << vrec::DescribeDisc(copy);
  const vrec::Track& t = copy.tracks[0];
  EXPECT_NE(t.mode, vrec::TrackMode::Audio);
  ASSERT_GE(t.dataEnd - t.start, kDataBlocks);
  for (int32_t b = 0; b < kDataBlocks; ++b) {
    const std::vector<uint8_t> raw = Raw(t.start + b);
    ASSERT_EQ(raw.size(), 2352u);
    std::vector<uint8_t> expected = UserData(b);
    if (b == 16 || b == 17) continue;  // the descriptors, compared through the label
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), raw.begin() + 16)) << "block " << b;
  }
}

TEST_F(CopyJobTest, AudioDiscCopiedThroughWaveFilesReadsBackEqual) {
  ASSERT_NO_FATAL_FAILURE(AudioDisc());
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCopyAudio&>(w);
    EXPECT_EQ(d.GetControl(DlgCopyAudio::kTrackList)->GetText(), "1,2");
    EXPECT_GE(d.GetTotalBlocks(), 700);
    d.GetControl(510)->Click();
  });
  services.QueueAnswer(tk::Answer::Yes);
  WriteWhenAsked();
  EXPECT_TRUE(app->NewJob(2308));
  ASSERT_TRUE(Errors().empty()) << Errors().front();

  const vrec::Disc copy = Recorder()->DiscState();
  ASSERT_EQ(copy.tracks.size(), 2u) << vrec::DescribeDisc(copy);
  const int32_t sourceStart[] = {0, 452};
  const int32_t sourceLength[] = {300, 400};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const vrec::Track& t = copy.tracks[static_cast<size_t>(i)];
    EXPECT_EQ(t.mode, vrec::TrackMode::Audio);
    ASSERT_GE(t.dataEnd - t.start, sourceLength[i]);
    for (int32_t b = 0; b < sourceLength[i]; ++b)
      ASSERT_EQ(Raw(t.start + b), Audio(sourceStart[i] + b)) << "block " << b;
  }
}

// Cancel, the close box and a failed read hand the caller nothing and leave
// no image behind.
// Abbrechen while the second track is read stops the copy with the cancel
// text; the dialog stays open, no longer busy, names no file that was not
// written, and the part of the track read is gone. A second Abbrechen
// closes it.
TEST_F(CopyJobTest, CancelledAudioCopySaysSoAndNamesNoUnwrittenFile) {
  ASSERT_NO_FATAL_FAILURE(AudioDisc());
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  const std::string second = DlgCopyAudio::TrackPath(dir_ + "/tmp", 2);
  std::string shownAfter = "?";
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCopyAudio&>(w);
    bool pressed = false;
    services.SetPumpHook([&] {
      if (pressed || d.GetControl(DlgCopyAudio::kCurrentTrack)->GetText() != second) return;
      if (Count(0xBE) + Count(0xD8) + Count(0x28) < 2) return;  // into the track's reads
      pressed = true;
      d.RequestCancel();
    });
    Recorder()->ClearLog();
    d.GetControl(510)->Click();
    services.SetPumpHook(nullptr);
    EXPECT_TRUE(pressed);
    shownAfter = d.GetControl(DlgCopyAudio::kCurrentTrack)->GetText();
    EXPECT_TRUE(d.IsOpen()) << "the dialog stays with its message";
    EXPECT_FALSE(d.IsBusy());
    d.GetControl(310)->Click();
    EXPECT_FALSE(d.IsOpen());
  });
  EXPECT_FALSE(app->NewJob(2308));
  app->FlushClosed();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Abbruch durch den Benutzer"});
  EXPECT_EQ(shownAfter.find("TRACK2"), std::string::npos) << shownAfter;
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(DlgCopyAudio::TrackPath(dir_ + "/tmp", 1))) << "the first track was read whole";
}

TEST_F(CopyJobTest, DataCopyThatDoesNotFinishLeavesNothing) {
  enum class End { kCancelButton, kCloseBox, kUnreadable };
  for (End end : {End::kCancelButton, End::kCloseBox, End::kUnreadable}) {
    SCOPED_TRACE(static_cast<int>(end));
    ASSERT_NO_FATAL_FAILURE(DataDisc());
    VXScsiDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    if (end == End::kUnreadable) Recorder()->InjectMediumError(100);
    std::string image = "vorher";
    bool cdi = true;
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<DlgCopy&>(w);
      switch (end) {
        case End::kCancelButton: d.GetControl(310)->Click(); break;
        case End::kCloseBox: d.Close(); break;
        case End::kUnreadable:
          d.GetControl(510)->Click();
          EXPECT_TRUE(d.IsOpen()) << "stays open for another try";
          d.GetControl(310)->Click();
          break;
      }
    });
    auto* dialog = new DlgCopy(nullptr, &image, doc->GetDevice(), &cdi);
    dialog->DoModal();
    app->FlushClosed();
    EXPECT_TRUE(image.empty());
    EXPECT_FALSE(fs::exists(dir_ + "/tmp/TEMP.IMG"));
    if (end == End::kUnreadable) {
      EXPECT_EQ(Errors(), std::vector<std::string>{"Der Track konnte nicht gelesen werden!"});
    }
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// Blocks of the run-out that do not read are copied as zeros, once each,
// and counted in a warning.
TEST_F(CopyJobTest, UnreadableRunOutBlocksBecomeZerosWithAWarning) {
  ASSERT_NO_FATAL_FAILURE(DataDisc());
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  Recorder()->InjectMediumError(kDataBlocks - 1);
  Recorder()->InjectMediumError(kDataBlocks - 2);
  std::string image;
  bool cdi = false;
  services.QueueModal([&](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
  auto* dialog = new DlgCopy(nullptr, &image, doc->GetDevice(), &cdi);
  dialog->DoModal();
  app->FlushClosed();
  ASSERT_EQ(image, dir_ + "/tmp/TEMP.IMG");
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  const std::vector<std::string> warnings = services.ShownTexts("warning");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("2 Blöcke", 0), 0u) << warnings[0];
  const std::string bytes = kt_test::ReadFileBytes(image);
  ASSERT_EQ(bytes.size(), static_cast<size_t>(kDataBlocks) * 2048);
  EXPECT_EQ(bytes.find_first_not_of('\0', static_cast<size_t>(kDataBlocks - 2) * 2048), std::string::npos);
  const std::vector<uint8_t> before = UserData(kDataBlocks - 3);
  EXPECT_EQ(bytes.compare(static_cast<size_t>(kDataBlocks - 3) * 2048, 2048,
                          std::string(before.begin(), before.end())),
            0);
}

TEST_F(CopyJobTest, AudioCopyRefusesADiscWithADataTrack) {
  vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
  Session(disc, 850);
  Track(disc, vrec::TrackMode::Mode1, -150, 0, 300);
  Track(disc, vrec::TrackMode::Audio, 300, 450, 850);
  ASSERT_NO_FATAL_FAILURE(jobtest::SaveDisc(dir_ + "/disc", disc));
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  std::string folder = "vorher";
  int count = 5;
  auto* dialog = new DlgCopyAudio(doc, &folder, &count);
  dialog->DoModal();
  app->FlushClosed();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Es werden ausschließlich Audio-CDs kopiert!"});
  EXPECT_TRUE(folder.empty());
  EXPECT_EQ(count, 0);
}

}  // namespace

namespace {

// Files of an earlier copy in the folder: "Alle" at the first question
// overwrites every track without another question; the folder's other
// files are never touched (the write probe is a private file of its own).
TEST_F(CopyJobTest, AudioCopyOverwritesAllAfterOneAnswerAndLeavesOtherFilesAlone) {
  ASSERT_NO_FATAL_FAILURE(AudioDisc());
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  const std::string tmp = dir_ + "/tmp";
  devtest::WriteAll(tmp + "/TRACK1.WAV", "alt1");
  devtest::WriteAll(tmp + "/TRACK2.WAV", "alt2");
  devtest::WriteAll(tmp + "/DUMMY.WAV", "gehört dem Benutzer");
  std::string folder;
  int count = 0;
  services.QueueAnswer(tk::Answer::No);  // "Alle"
  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopyAudio&>(w).GetControl(510)->Click(); });
  auto* dialog = new DlgCopyAudio(doc, &folder, &count);
  dialog->DoModal();
  app->FlushClosed();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(services.ShownTexts("ask").size(), 1u);
  EXPECT_EQ(folder, tmp);
  EXPECT_EQ(count, 2);
  EXPECT_GE(fs::file_size(tmp + "/TRACK1.WAV"), 44u + 300 * 2352);
  EXPECT_GE(fs::file_size(tmp + "/TRACK2.WAV"), 44u + 400 * 2352);
  EXPECT_EQ(kt_test::ReadFileBytes(tmp + "/DUMMY.WAV"), "gehört dem Benutzer");
  for (const auto& e : fs::directory_iterator(tmp))
    EXPECT_EQ(e.path().filename().string().find(".quillory-probe"), std::string::npos) << "probe left behind";
}

}  // namespace

namespace {

// A folder becomes a project with one ISO track under the chosen name rule
// and is written to the blank disc.
TEST_F(CopyJobTest, FolderBecomesADataDiscUnderTheChosenNameRule) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  const std::string src = dir_ + "/Ferien";
  devtest::WriteAll(src + "/brief.txt", "Liebe Grüße\n");
  devtest::WriteAll(src + "/bilder/a.raw", devtest::Content(70000, 4));
  int16_t mode = 0;
  services.QueueText(src);  // the folder browser
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCdrom&>(w);
    EXPECT_EQ(d.GetControl(DlgCdrom::kImagePath)->GetText(), dir_ + "/tmp/TEMP.IMG");
    EXPECT_TRUE(d.GetControl(DlgCdrom::kJoliet)->IsChecked());
    EXPECT_FALSE(d.GetControl(510)->IsEnabled()) << "no folder yet";
    d.GetControl(DlgCdrom::kBrowseFolder)->Click();
    EXPECT_EQ(d.GetControl(DlgCdrom::kName)->GetText(), "Ferien");
    d.GetControl(DlgCdrom::kUnchanged)->Click();
    EXPECT_FALSE(d.GetControl(DlgCdrom::kJoliet)->IsChecked());
    mode = d.GetNameMode();
    d.GetControl(510)->Click();
  });
  WriteWhenAsked();
  EXPECT_TRUE(app->NewJob(2302));
  EXPECT_EQ(mode, 4);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  VXPrjDoc* project = nullptr;
  for (tk::Document* d : app->GetDocuments())
    if (auto* p = dynamic_cast<VXPrjDoc*>(d)) project = p;
  ASSERT_NE(project, nullptr);
  ASSERT_EQ(project->GetProject()->GetChildCount(), 1u);
  auto* iso = dynamic_cast<ISO_Track*>(project->GetProject()->GetChildren()[0]);
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(iso->GetText(ISO_Track::kVolume), "Ferien");
  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
  EXPECT_NE(disc.tracks[0].mode, vrec::TrackMode::Audio);
}

// The guided jobs by keyboard: Enter in "Neues Projekt erstellen" presses
// its first choice; a folder typed into "Daten-CD" enables "Erstellen" as
// the chooser does, and an emptied field disables it again.
TEST_F(CopyJobTest, GuidedJobsAnswerTheKeyboard) {
  Start(OneRecorder());
  services.QueueModal([&](tk::Window& w) {
    EXPECT_TRUE(w.GetControl(2301)->IsDefault());
    tk::testing::SendKey(w, tk::key::kEnter);
  });
  EXPECT_EQ(RunNewJobDialog(*app), 2301);

  const std::string src = dir_ + "/Ferien";
  devtest::WriteAll(src + "/brief.txt", "Liebe Grüße\n");
  bool enabled = false, emptied = true;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCdrom&>(w);
    auto* field = qobject_cast<QLineEdit*>(d.GetControl(DlgCdrom::kFolder)->GetWidget());
    ASSERT_NE(field, nullptr);
    field->setFocus();
    for (QChar ch : QString::fromStdString(src)) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(field, &key);
    }
    EXPECT_EQ(d.GetControl(DlgCdrom::kFolder)->GetText(), src);
    enabled = d.GetControl(510)->IsEnabled();
    field->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(field, &del);
    emptied = d.GetControl(510)->IsEnabled();
    d.GetControl(310)->Click();
  });
  EXPECT_FALSE(app->NewJob(2302));
  EXPECT_TRUE(enabled);
  EXPECT_FALSE(emptied);
}

// Abbrechen while the folder is read reaches the track being built, and
// the job makes no project.
TEST_F(CopyJobTest, CancelDuringTheFolderBuildStopsTheTrackAndMakesNoProject) {
  Start(OneRecorder());
  devtest::WriteAll(dir_ + "/Quelle/a/datei.txt", "Inhalt\n");
  devtest::WriteAll(dir_ + "/Quelle/b/datei.txt", "Inhalt\n");
  services.QueueText(dir_ + "/Quelle");
  const ISO_Track* building = nullptr;
  bool trackCancelled = false;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgCdrom&>(w);
    d.GetControl(DlgCdrom::kBrowseFolder)->Click();
    services.SetPumpHook([&] {
      if (building || !d.IsBusy() || !d.GetBuildingTrack()) return;
      building = d.GetBuildingTrack();
      d.GetControl(310)->Click();
      trackCancelled = building->IsCancelled();
    });
    d.GetControl(510)->Click();
    services.SetPumpHook(nullptr);
    EXPECT_EQ(d.GetBuildingTrack(), nullptr);
    if (d.IsOpen()) d.GetControl(310)->Click();
  });
  EXPECT_FALSE(app->NewJob(2302));
  ASSERT_NE(building, nullptr) << "no track was being built while the folder was read";
  EXPECT_TRUE(trackCancelled);
  for (tk::Document* doc : app->GetDocuments()) EXPECT_EQ(dynamic_cast<VXPrjDoc*>(doc), nullptr);
}

TEST_F(CopyJobTest, FolderLargerThanADiscIsRefused) {
  Start(OneRecorder());
  const std::string src = dir_ + "/gross";
  fs::create_directories(src);
  // A sparse file: its size counts, its blocks cost nothing.
  { std::ofstream(src + "/film.raw"); }
  fs::resize_file(src + "/film.raw", 700ull * 1024 * 1024);
  Node_CDProject* project = reinterpret_cast<Node_CDProject*>(1);
  services.QueueText(src);
  services.QueueModal([](tk::Window& w) {
    auto& d = dynamic_cast<DlgCdrom&>(w);
    d.GetControl(DlgCdrom::kBrowseFolder)->Click();
    d.GetControl(510)->Click();
    EXPECT_TRUE(d.IsOpen()) << "stays open";
    d.GetControl(310)->Click();
  });
  auto* dialog = new DlgCdrom(nullptr, &project, std::string());
  dialog->DoModal();
  app->FlushClosed();
  EXPECT_EQ(project, nullptr);
  EXPECT_EQ(Errors(), std::vector<std::string>{"Das Verzeichnis ist zu groß für eine CD!"});
}

}  // namespace

namespace {

// The wait for a blank disc counts a disc in as the device window does: a
// drive that answers TEST UNIT READY with BLANK CHECK has a blank disc in.
// The copy asks once (the tray is open after the eject), the folder job not
// at all (the blank disc is already in), and both write.
TEST_F(CopyJobTest, BlankDiscAnsweredWithBlankCheckEndsTheWait) {
  for (int job : {2303, 2302}) {
    SCOPED_TRACE(job);
    if (job == 2303) {
      ASSERT_NO_FATAL_FAILURE(DataDisc());
    }
    VXScsiDoc* doc = Open("quirks=tur_blank_check\n");
    ASSERT_NE(doc, nullptr);
    if (job == 2303) {
      services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
      services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie nun eine leere CDR ein"
    } else {
      EXPECT_EQ(doc->QueryMedium(), VXScsiDoc::Medium::kBlank);
      QueueFolderJob();
    }
    WriteWhenAsked();
    EXPECT_TRUE(app->NewJob(job));
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(services.ShownTexts("ask").size(), job == 2303 ? 1u : 0u);
    const vrec::Disc disc = Recorder()->DiscState();
    ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    EXPECT_NE(disc.tracks[0].mode, vrec::TrackMode::Audio);
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// "Abbruch" while the job asks for a blank disc, with none in: the disc copy
// goes on to find the drive without a blank disc (3088), the folder job ends
// without a word; both leave their project open and write nothing.
TEST_F(CopyJobTest, AbbruchInTheWaitForABlankDiscWritesNothing) {
  for (int job : {2303, 2302}) {
    SCOPED_TRACE(job);
    if (job == 2303) {
      ASSERT_NO_FATAL_FAILURE(DataDisc());
    }
    VXScsiDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    if (job == 2303) {
      services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
    } else {
      doc->GetDevice()->Eject();  // the tray open, no disc
      QueueFolderJob();
    }
    services.QueueAnswer(tk::Answer::No);  // "Abbruch"
    EXPECT_FALSE(app->NewJob(job));
    EXPECT_EQ(services.ShownTexts("ask").size(), 1u);
    if (job == 2303)
      EXPECT_EQ(Errors(), std::vector<std::string>{"Das Projekt kann nur auf eine leere CDR geschrieben werden!"});
    else
      EXPECT_TRUE(Errors().empty()) << Errors().front();
    size_t projects = 0;
    for (tk::Document* d : app->GetDocuments()) projects += dynamic_cast<VXPrjDoc*>(d) != nullptr;
    EXPECT_EQ(projects, 1u);
    EXPECT_FALSE(Recorder()->HasDisc());
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// A tray that does not open (jammed, or locked by a program) keeps the
// source disc in: the copy says so and leaves its project for a later write
// instead of asking for a blank disc or writing over nothing.
TEST_F(CopyJobTest, TrayThatNeverOpensEndsTheCopyWithAMessage) {
  for (bool locked : {false, true}) {
    SCOPED_TRACE(locked ? "locked" : "jammed");
    ASSERT_NO_FATAL_FAILURE(DataDisc());
    VXScsiDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    if (locked)
      ASSERT_TRUE(doc->GetDevice()->AllowMediumRemoval(false));
    else
      Recorder()->JamTray(true);
    services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
    EXPECT_FALSE(app->NewJob(2303));
    const std::vector<std::string> errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("Die CD wurde nicht aus dem Rekorder ausgeworfen.", 0), 0u) << errors[0];
    // A locked tray refuses the eject (05/53/02): the drive's answer is shown.
    EXPECT_EQ(errors[0].find("53, 02") != std::string::npos, locked) << errors[0];
    EXPECT_TRUE(services.ShownTexts("ask").empty());
    EXPECT_TRUE(Recorder()->HasDisc());
    EXPECT_EQ(Recorder()->DiscState().tracks.size(), 1u) << "the source disc is untouched";
    VXPrjDoc* project = nullptr;
    for (tk::Document* d : app->GetDocuments())
      if (auto* p = dynamic_cast<VXPrjDoc*>(d)) project = p;
    ASSERT_NE(project, nullptr) << "the copy's project stays open";
    EXPECT_EQ(project->GetProject()->GetChildCount(), 1u);
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

// A file the copy read that is gone or no longer a usable WAV file by the
// time the project is made: the job names it and stops before the disc
// swap, rather than write a copy without that track.
TEST_F(CopyJobTest, CopyThatCannotTakeATrackStopsWithAMessage) {
  struct Case {
    int job;
    const char* file;
    const char* message;  // with the file's path in place of %s
  };
  const Case cases[] = {
      {2308, "TRACK2.WAV", "Die Datei %s hat ein falsches Audioformat"},
      {2303, "TEMP.IMG", "Die Datei '%s' kann nicht geöffnet werden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.job == 2308)
      ASSERT_NO_FATAL_FAILURE(AudioDisc());
    else
      ASSERT_NO_FATAL_FAILURE(DataDisc());
    VXScsiDoc* doc = Open();
    ASSERT_NE(doc, nullptr);
    const std::string path = dir_ + "/tmp/" + c.file;
    services.QueueModal([&](tk::Window& w) {
      dynamic_cast<DlgGaugeBase&>(w).GetControl(510)->Click();
      ASSERT_TRUE(fs::exists(path));
      if (c.job == 2308)
        devtest::WriteAll(path, std::string(4096, 'x'));  // overwritten by another program
      else
        fs::remove(path);
    });
    const size_t sourceTracks = Recorder()->DiscState().tracks.size();
    EXPECT_FALSE(app->NewJob(c.job));
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, path);
    EXPECT_EQ(Errors(), std::vector<std::string>{expected});
    EXPECT_TRUE(services.ShownTexts("ask").empty()) << "no disc swap";
    EXPECT_EQ(Recorder()->DiscState().tracks.size(), sourceTracks) << "the source disc stays in";
    TearDown();
    SetUp();
    services.ClearShown();
  }
}

}  // namespace
