// What the write dialog refuses before anything reaches the disc, and what
// it writes and verifies: projects larger than the disc, audio files that
// are cut short or carry chunks besides their samples, tracks that end in a
// part sector, and data tracks streamed on the fly then read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/device/dlg_dao.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app/project/vx_prjwin.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"
#include "lib/kt_byteorder.h"
#include "project/prj_file.h"
#include "tests/drivers/virtual_drive.h"

namespace {

using devtest::DeviceTest;
namespace fs = std::filesystem;

constexpr int kOpWrite10 = 0x2A;
constexpr int kOpWrite12 = 0xAA;
constexpr int kOpCueSheet = 0x5D;
constexpr int kOpRead10 = 0x28;
constexpr int kOpReadCd = 0xBE;
constexpr const char* kDaoRecorder = "vendor=WAITEC\nproduct=CD-R   WT3284\n";
// An 80-minute CD-R: the lead-out may start at 79:59:74.
constexpr int32_t kDiscBlocks = 80 * 4500 - 151;

std::string Le32(uint32_t v) {
  unsigned char b[4];
  PutLE32(b, v);
  return std::string(reinterpret_cast<char*>(b), 4);
}

std::string Chunk(const char* id, const std::string& body) {
  return std::string(id, 4) + Le32(static_cast<uint32_t>(body.size())) + body + std::string(body.size() % 2, '\0');
}

// A WAV file of CD audio as other programs write them: an 18-byte format
// chunk, a LIST chunk before the samples and tags behind them.
std::string WaveWithChunks(const std::string& samples) {
  std::string fmt = kt_test::CdWaveHeader(0).substr(20, 16) + std::string(2, '\0');
  std::string body = "WAVE" + Chunk("fmt ", fmt) + Chunk("LIST", "INFOISFTquillory test") +
                     Chunk("data", samples) + Chunk("LIST", "INFOIART someone");
  return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

// A WAV file whose header announces bytes of samples; the file holds them
// as a hole (no disc space), read as silence.
void SparseWave(const std::string& path, int64_t bytes) {
  devtest::WriteAll(path, kt_test::CdWaveHeader(static_cast<uint32_t>(bytes)));
  ASSERT_EQ(truncate(path.c_str(), 44 + bytes), 0);
}

class WriteSafetyTest : public DeviceTest {
 protected:
  VXScsiDoc* Open(const std::string& extra = "eject=same\n") {
    Start(OneRecorder(extra));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  void NewProject() {
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("PROJEKT1");
  }

  struct Choice {
    bool verify = false;
    bool onTheFly = false;
    bool fixate = true;
    bool multisession = false;
    std::string copies = "1";
  };

  // The write dialog with the choices, started by Schreiben.
  void Write(VXScsiDoc* doc, const Choice& c, Node_CDProject* project = nullptr) {
    services.QueueModal([this, c](tk::Window& w) {
      auto& d = dynamic_cast<VXWriteDlg&>(w);
      dialog_ = &d;
      auto set = [&](int id, bool on) {
        if (d.GetControl(id)->IsEnabled() && d.GetControl(id)->IsChecked() != on) d.GetControl(id)->Click();
      };
      set(VXWriteDlg::kTestMode, false);
      set(VXWriteDlg::kVerify, c.verify);
      set(VXWriteDlg::kFixate, c.fixate);
      set(VXWriteDlg::kMultisession, c.multisession);
      if (d.GetControl(VXWriteDlg::kOnTheFly)->IsEnabled())
        d.GetControl(c.onTheFly ? VXWriteDlg::kOnTheFly : VXWriteDlg::kImage)->Click();
      d.GetControl(VXWriteDlg::kCopies)->SetText(c.copies);
      devtest::WriteAndClose(d);
    });
    RunWriteDialog(nullptr, doc, project ? project : project_.get(), false, WriteDiscAtOnce);
    dialog_ = nullptr;
    app->FlushClosed();
  }

  int Writes() { return Count(kOpWrite10) + Count(kOpWrite12); }

  // The blocks of the disc's track from its start to the end of its data.
  std::string TrackBytes(const vrec::Track& t) {
    std::string out;
    for (int32_t lba = t.start; lba < t.dataEnd; ++lba) {
      std::vector<uint8_t> raw;
      EXPECT_TRUE(Recorder()->ReadRaw(lba, raw));
      out.append(raw.begin(), raw.end());
    }
    return out;
  }

  std::unique_ptr<Node_CDProject> project_;
  VXWriteDlg* dialog_ = nullptr;
};

// A project larger than the free room is refused before an image is built
// or a block is written, with both sizes named; the disc stays blank.
TEST_F(WriteSafetyTest, ProjectLargerThanTheDiscIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    bool audio;         // else a data track from a folder
    const char* drive;  // recorder section lines
    const char* needed; // the project's size as the message gives it
  };
  const Case cases[] = {
      {"838 MB of data, track-at-once", false, "eject=same\n", "838 MB"},
      {"81 minutes of audio, disc-at-once", true, kDaoRecorder, "81:00 min"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXScsiDoc* doc = Open(c.drive);
    NewProject();
    if (c.audio) {
      SparseWave(dir_ + "/lang.wav", int64_t(81) * 60 * 176400);
      devtest::AddAudioTrack(*project_, dir_ + "/lang.wav");
    } else {
      devtest::WriteAll(dir_ + "/big/liesmich.txt", "x");
      devtest::WriteAll(dir_ + "/big/film.raw", "");
      ASSERT_EQ(truncate((dir_ + "/big/film.raw").c_str(), int64_t(838) * 1024 * 1024 - 4096), 0);
      devtest::AddIsoTrack(*project_, dir_ + "/big");
    }
    Recorder()->ClearLog();
    services.ClearShown();
    Write(doc, Choice());
    ASSERT_EQ(Errors().size(), 1u);
    const std::string box = Errors()[0];
    EXPECT_NE(box.find("passt nicht auf die CD"), std::string::npos) << box;
    EXPECT_NE(box.find(c.needed), std::string::npos) << box;
    EXPECT_NE(box.find(std::to_string(kDiscBlocks) + " Blöcke (702 MB, 79:57 min)"), std::string::npos) << box;
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Count(kOpCueSheet), 0);
    EXPECT_TRUE(Recorder()->DiscState().tracks.empty());
    EXPECT_TRUE(fs::is_empty(dir_ + "/tmp")) << "no image was built";
    for (tk::Document* d : app->GetDocuments()) d->DoClose();
    app->FlushClosed();
    app.reset();
  }
}

// One project, one length: the project window shows the blocks the write
// takes as the refusal counts them (disc-at-once back to back, track-at-once
// with its pauses and link blocks), in the same minutes and seconds.
TEST_F(WriteSafetyTest, ProjectWindowShowsTheLengthTheRefusalNames) {
  const struct {
    const char* name;
    const char* drive;
  } cases[] = {{"disc-at-once", kDaoRecorder}, {"track-at-once", "eject=same\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The project window opens before the recorder, as at start-up.
    Start(OneRecorder(c.drive));
    NewProject();
    // Three tracks of 27:00.40: 81:01 back to back, 81:05 with two pauses.
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
      SparseWave(dir_ + "/" + name, (int64_t(27) * 60 * 75 + 30) * 2352);
      devtest::AddAudioTrack(*project_, dir_ + "/" + name);
    }
    Node_CDProject* project = project_.get();
    VXPrjDoc* prj = app->OpenProjectDocument(std::move(project_), false);
    ASSERT_NE(prj, nullptr);
    VXPrjWin* win = nullptr;
    for (tk::Window* w : prj->GetWindows())
      if (auto* p = dynamic_cast<VXPrjWin*>(w)) win = p;
    ASSERT_NE(win, nullptr);
    app->OpenDeviceDocument();
    VXScsiDoc* doc = VXScsiDoc::Find();
    ASSERT_NE(doc, nullptr);
    const std::string shown = win->GetStatusBar()->GetFieldText(VXPrjWin::kFieldTime);

    services.ClearShown();
    Choice choice;
    choice.fixate = false;  // disc-at-once closes its own disc
    Write(doc, choice, project);
    ASSERT_EQ(Errors().size(), 1u);
    const std::string box = Errors()[0];
    const size_t min = box.find(" min)");
    ASSERT_NE(min, std::string::npos) << box;
    const size_t from = box.rfind(", ", min) + 2;
    const std::string refused = box.substr(from, min - from);  // "81:01"
    const size_t colon = refused.find(':');
    ASSERT_NE(colon, std::string::npos) << box;
    EXPECT_EQ(shown, std::to_string(std::stoi(refused.substr(0, colon))) + " min " +
                         std::to_string(std::stoi(refused.substr(colon + 1))) + " sec")
        << box;
    EXPECT_EQ(shown, std::string(c.drive) == kDaoRecorder ? "81 min 1 sec" : "81 min 5 sec");
    for (tk::Document* d : app->GetDocuments()) d->DoClose();
    app->FlushClosed();
    app.reset();
  }
}

// Each copy is checked against the disc it goes to: the second copy meets
// the first, closed disc again and is refused, the first stays as written.
TEST_F(WriteSafetyTest, EveryCopyIsCheckedAgainstItsOwnDisc) {
  VXScsiDoc* doc = Open();
  NewProject();
  devtest::WriteAll(dir_ + "/src/a.txt", devtest::Content(5000, 1));
  devtest::AddIsoTrack(*project_, dir_ + "/src");
  services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie bitte die naechste CD ein."
  Choice c;
  c.copies = "2";
  Write(doc, c);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("passt nicht auf die CD"), std::string::npos) << Errors()[0];
  EXPECT_NE(Errors()[0].find("nur 0 Blöcke"), std::string::npos) << Errors()[0];
  const vrec::Disc disc = Recorder()->DiscState();
  EXPECT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
  EXPECT_TRUE(disc.complete);
}

// A write that failed part-way leaves a short track on the CD-R. The next
// write names that track before anything goes behind it; declined, nothing
// is written; accepted, the new track follows.
TEST_F(WriteSafetyTest, DiscWithAFailedTrackIsNamedBeforeAnythingIsAppended) {
  VXScsiDoc* doc = Open();
  NewProject();
  devtest::WriteAll(dir_ + "/src/a.txt", devtest::Content(3000000, 1));
  devtest::AddIsoTrack(*project_, dir_ + "/src");
  Choice c;
  c.fixate = false;
  Recorder()->InjectWriteError(700);
  Write(doc, c);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Fehler beim Schreiben"), std::string::npos) << Errors()[0];
  ASSERT_EQ(Recorder()->DiscState().tracks.size(), 1u);
  Recorder()->ClearFaults();

  for (const tk::Answer answer : {tk::Answer::No, tk::Answer::Yes}) {
    SCOPED_TRACE(answer == tk::Answer::Yes ? "accepted" : "declined");
    services.ClearShown();
    Recorder()->ClearLog();
    services.QueueAnswer(answer);
    Write(doc, c);
    const std::vector<std::string> asked = services.ShownTexts("ask");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("fehlerhaften Track: Track 1 hat nur 700 der"), std::string::npos) << asked[0];
    const vrec::Disc disc = Recorder()->DiscState();
    if (answer == tk::Answer::No) {
      EXPECT_EQ(Writes(), 0);
      EXPECT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
    } else {
      EXPECT_TRUE(Errors().empty()) << Errors().front();
      EXPECT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    }
  }
}

// A disc whose first session holds a data track cut short (300 of the 400
// blocks its file system counts, ended by its run-out) and whose second
// session follows: every family's driver names the short track, with the
// blocks it holds, before anything is written behind it.
class ShortTrackInAFirstSession : public WriteSafetyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ShortTrackInAFirstSession, IsNamedWithTheBlocksItHolds) {
  drivers_test::DiscImage image;
  image.AddSession(-150, 0);
  image.AddTrack(vrec::TrackMode::Mode1, -150, 0, 300);
  image.disc.tracks.back().end = 302;
  image.disc.sessions.back().leadOut = 302;
  std::vector<uint8_t> pvd = drivers_test::VolumeDescriptor(1, "KURZ");
  PutLE32(pvd.data() + 80, 400);
  for (int32_t lba = 0; lba < 300; ++lba) image.Mode1(lba, lba == 16 ? pvd : std::vector<uint8_t>(2048, 0));
  const int32_t second = 302 + 6750 + 4500;
  image.AddSession(second, 0);
  image.AddTrack(vrec::TrackMode::Mode1, second, second + 150, second + 250);
  image.disc.tracks.back().end = second + 252;
  image.disc.sessions.back().leadOut = second + 252;
  for (int32_t lba = second + 150; lba < second + 250; ++lba) image.Mode1(lba, std::vector<uint8_t>(2048, 0));
  ASSERT_NO_FATAL_FAILURE(drivers_test::SaveDisc(dir_ + "/short", image));
  Start("[target 0]\nfolder=" + dir_ + "/short\neject=same\nmodel=" + GetParam() + "\n");
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(Recorder()->DiscState().sessions.size(), 2u) << vrec::DescribeDisc(Recorder()->DiscState());
  NewProject();
  devtest::WriteAll(dir_ + "/src/a.txt", devtest::Content(3000, 1));
  devtest::AddIsoTrack(*project_, dir_ + "/src");
  Recorder()->ClearLog();
  services.QueueAnswer(tk::Answer::No);
  Choice c;
  c.fixate = false;
  Write(doc, c);
  const std::vector<std::string> asked = services.ShownTexts("ask");
  ASSERT_EQ(asked.size(), 1u) << (Errors().empty() ? "" : Errors().front());
  EXPECT_NE(asked[0].find("Track 1 hat nur 300 der 400 Blöcke"), std::string::npos) << asked[0];
  EXPECT_EQ(Writes(), 0);
  EXPECT_EQ(Recorder()->DiscState().tracks.size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Families, ShortTrackInAFirstSession,
                         ::testing::Values("cr-2801te", "cdd521", "cdd522", "hp4020", "cw-7501", "cdr480", "cdr100",
                                           "crw4260", "px-w8220t", "cw-7502", "mp6200s", "ro-1420c", "mp6200a",
                                           "cdu924", "cdu948s", "xr-w2010", "cd-r55s", "cd-r56s", "waitec-shuttle",
                                           "cd-writer+7100", "cdr401", "crx100e", "wt3284", "px-w1210s", "sd-r1002"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// Every family's drive tells the room on a blank disc, so a project that
// fits is never refused for want of an answer.
class BlankRoomTable : public WriteSafetyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(BlankRoomTable, SmallProjectPassesTheCheck) {
  VXScsiDoc* doc = Open(std::string("model=") + GetParam() + "\n");
  NewProject();
  devtest::WriteWave(dir_ + "/t.wav", devtest::Content(300 * 2352, 1));
  devtest::AddAudioTrack(*project_, dir_ + "/t.wav");
  const int32_t free = doc->GetFreeBlocks();
  EXPECT_GE(free, 333000) << "at least 74 minutes";
  EXPECT_LE(free, kDiscBlocks);
  bool passed = false;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXWriteDlg&>(w);
    passed = d.CheckProject();
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  RunWriteDialog(nullptr, doc, project_.get(), false, WriteDiscAtOnce);
  app->FlushClosed();
  EXPECT_TRUE(passed);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

INSTANTIATE_TEST_SUITE_P(Families, BlankRoomTable,
                         ::testing::Values("cr-2801te", "cdd522", "cdr400t", "px-w8220t", "cw-7502", "mp6200s",
                                           "ro-1420c", "mp6200a", "cdu924", "cdu948s", "xr-w2010", "cd-r55s",
                                           "cd-r56s", "waitec-shuttle", "cd-writer+7100", "cdr401", "crx100e",
                                           "wt3284", "px-w1210s", "sd-r1002", "cw-7585"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A WAV file with chunks around its samples and a part sector at its end,
// written track-at-once and disc-at-once: the track holds exactly the
// samples, the rest of its last sector silence, and is as long as the
// project counts it.
enum class AudioRoad { kTrackAtOnce, kDiscAtOnce, kImageTrack };

class PaddedAudio : public WriteSafetyTest, public ::testing::WithParamInterface<AudioRoad> {};

TEST_P(PaddedAudio, TrackHoldsExactlyTheSamplesAndItsLastSectorPadded) {
  const bool dao = GetParam() == AudioRoad::kDiscAtOnce;
  VXScsiDoc* doc = Open(dao ? std::string(kDaoRecorder) + "eject=same\n" : "eject=same\n");
  NewProject();
  const std::string samples = devtest::Content(707364, 5);  // 4.01 s: 300.75 sectors
  devtest::WriteAll(dir_ + "/lied.wav", WaveWithChunks(samples));
  Node_CDTrack* track = nullptr;
  if (GetParam() == AudioRoad::kImageTrack) {
    // The WAV file taken as an audio image track.
    auto* image = new VX_ExternImageTrack();
    image->SetName(dir_ + "/lied.wav");
    ASSERT_EQ(image->GetTrackType(), kTrackAudio);
    ASSERT_TRUE(project_->AddChild(image));
    track = image;
  } else {
    track = devtest::AddAudioTrack(*project_, dir_ + "/lied.wav");
  }
  EXPECT_EQ(track->GetSectorCount(), 301);
  EXPECT_EQ(project_->GetLength(), 301);
  Choice c;
  c.fixate = !dao;
  Write(doc, c);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.tracks.size(), 1u) << vrec::DescribeDisc(disc);
  EXPECT_EQ(disc.tracks[0].mode, vrec::TrackMode::Audio);
  EXPECT_EQ(Count(kOpCueSheet) > 0, dao);
  const std::string bytes = TrackBytes(disc.tracks[0]);
  ASSERT_EQ(bytes.size(), 301u * 2352);
  EXPECT_TRUE(bytes.compare(0, samples.size(), samples) == 0) << "the samples differ or are shifted";
  EXPECT_EQ(bytes.find_first_not_of('\0', samples.size()), std::string::npos) << "padded with silence";
}

INSTANTIATE_TEST_SUITE_P(Writers, PaddedAudio,
                         ::testing::Values(AudioRoad::kTrackAtOnce, AudioRoad::kDiscAtOnce, AudioRoad::kImageTrack),
                         [](const ::testing::TestParamInfo<AudioRoad>& info) {
                           switch (info.param) {
                             case AudioRoad::kTrackAtOnce: return std::string("TrackAtOnce");
                             case AudioRoad::kDiscAtOnce: return std::string("DiscAtOnce");
                             default: return std::string("ImageTrack");
                           }
                         });

// A WAV file cut short after it was added is refused before anything is
// written, with what its header promises and what it holds.
TEST_F(WriteSafetyTest, CutWaveFileIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    int64_t keep;  // bytes of samples left in the file
    const char* text;
  };
  const Case cases[] = {
      {"0.56 s of 4 s", 98784, "verspricht 4,00 s Audio, sie enthält aber nur 0,56 s"},
      {"the header alone", 0, "verspricht 4,00 s Audio, sie enthält aber nur 0,00 s"},
  };
  VXScsiDoc* doc = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewProject();
    devtest::WriteWave(dir_ + "/eins.wav", devtest::Content(300 * 2352, 1));
    devtest::WriteWave(dir_ + "/zwei.wav", devtest::Content(705600, 2));
    devtest::AddAudioTrack(*project_, dir_ + "/eins.wav");
    devtest::AddAudioTrack(*project_, dir_ + "/zwei.wav");
    ASSERT_EQ(truncate((dir_ + "/zwei.wav").c_str(), 44 + c.keep), 0);
    Recorder()->ClearLog();
    services.ClearShown();
    Write(doc, Choice());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("zwei.wav ist unvollständig"), std::string::npos) << Errors()[0];
    EXPECT_NE(Errors()[0].find(c.text), std::string::npos) << Errors()[0];
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(Recorder()->DiscState().tracks.empty()) << "the disc stays blank";
  }
}

// An image track that is no whole number of blocks, empty, or no regular
// file is refused before anything is written, naming the file and why.
TEST_F(WriteSafetyTest, ImageThatIsNoWholeNumberOfBlocksIsRefusedBeforeAnythingIsWritten) {
  devtest::WriteAll(dir_ + "/krumm.iso", devtest::Content(2049, 3));
  devtest::WriteAll(dir_ + "/leer.iso", "");
  ASSERT_EQ(::mkfifo((dir_ + "/rohr.iso").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {dir_ + "/krumm.iso", "ist 2049 Bytes groß: das sind keine ganzen Blöcke zu 2048 Bytes (der letzte hätte nur 1 Bytes)"},
      {dir_ + "/leer.iso", "ist leer"},
      {"/dev/zero", "ist keine gewöhnliche Datei"},
      {dir_ + "/rohr.iso", "ist keine gewöhnliche Datei"},
  };
  VXScsiDoc* doc = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    NewProject();
    auto* image = new VX_ExternImageTrack();
    image->SetName(c.path);
    ASSERT_TRUE(project_->AddChild(image));
    Recorder()->ClearLog();
    services.ClearShown();
    Write(doc, Choice());
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Die Imagedatei " + c.path + " " + c.why), std::string::npos) << Errors()[0];
    EXPECT_EQ(Writes(), 0);
    EXPECT_TRUE(Recorder()->DiscState().tracks.empty()) << "the disc stays blank";
  }
}

// A project read from a disc's session continues that disc only, as it was
// read: a blank disc in its place, or a session added since, is refused
// with the reason before anything is written; the disc it came from takes
// the new session, whose verification says it checked only the new files.
struct OriginRow {
  const char* name;
  enum Change { kNone, kBlankSwapped, kSessionAdded } change;
  const char* why;  // part of the refusal; null: written
  // The project saved and opened again: it knows only where its imported
  // files lie.
  bool reopened = false;
};

void PrintTo(const OriginRow& row, std::ostream* os) { *os << row.name; }

class AppendedSession : public WriteSafetyTest, public ::testing::WithParamInterface<OriginRow> {};

TEST_P(AppendedSession, GoesOnlyOntoTheDiscItWasReadFrom) {
  const OriginRow& row = GetParam();
  VXScsiDoc* doc = Open();
  // The first session, left open.
  NewProject();
  devtest::WriteAll(dir_ + "/src1/BILD_A.RAW", devtest::Content(200000, 1));
  devtest::WriteAll(dir_ + "/src1/BILD_D.RAW", devtest::Content(90000, 2));
  ISO_Track* first = devtest::AddIsoTrack(*project_, dir_ + "/src1");
  ASSERT_TRUE(doc->WriteTrack(first, 1, 3)) << doc->GetErrorText();
  ASSERT_TRUE(doc->FixateDisc(1, true, 1)) << doc->GetErrorText();

  // Imported, then a new file added to it.
  std::unique_ptr<Node_CDProject> imported(doc->ReadSession(1, 0));
  ASSERT_NE(imported, nullptr);
  auto* iso = dynamic_cast<ISO_Track*>(imported->GetChildren().at(0));
  ASSERT_NE(iso, nullptr);
  EXPECT_EQ(iso->CountImported(), 2);
  devtest::WriteAll(dir_ + "/neu.txt", devtest::Content(5000, 3));
  ASSERT_TRUE(iso->GetRoot()->AddChild(new FileNode(dir_ + "/neu.txt")));
  FileNode::MakeNamesUnique(iso->GetRoot(), iso->GetNameMode(), iso->GetTable());
  if (row.reopened) {
    // Saved and loaded: the disc the import read is forgotten.
    const std::string path = dir_ + "/angehaengt.prj";
    std::string error;
    ASSERT_TRUE(prjfile::SaveProject(*imported, path, &error)) << error;
    imported = prjfile::LoadProject(path, &error);
    ASSERT_NE(imported, nullptr) << error;
    iso = dynamic_cast<ISO_Track*>(imported->GetChildren().at(0));
    ASSERT_NE(iso, nullptr);
    EXPECT_FALSE(iso->GetDiscOrigin().IsSet());
  }

  switch (row.change) {
    case OriginRow::kNone: break;
    case OriginRow::kBlankSwapped: ASSERT_TRUE(Recorder()->InsertBlank(vrec::MediumSpec())); break;
    case OriginRow::kSessionAdded: {
      Node_CDProject other;
      devtest::WriteAll(dir_ + "/src2/X.TXT", devtest::Content(4000, 4));
      ISO_Track* added = devtest::AddIsoTrack(other, dir_ + "/src2");
      ASSERT_TRUE(doc->WriteTrack(added, 2, 3)) << doc->GetErrorText();
      ASSERT_TRUE(doc->FixateDisc(1, true, 2)) << doc->GetErrorText();
      break;
    }
  }
  const size_t tracksBefore = Recorder()->DiscState().tracks.size();
  project_ = std::move(imported);
  Recorder()->ClearLog();
  std::string note;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXWriteDlg&>(w);
    dialog_ = &d;
    if (!d.GetControl(VXWriteDlg::kVerify)->IsChecked()) d.GetControl(VXWriteDlg::kVerify)->Click();
    d.GetControl(VXWriteDlg::kWrite)->Click();
    note = d.GetVerifyNote();
    devtest::CloseFinishedWrite(d);
  });
  RunWriteDialog(nullptr, doc, project_.get(), false, WriteDiscAtOnce);
  dialog_ = nullptr;
  app->FlushClosed();
  if (row.why) {
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find(row.reopened ? "hat keine Daten, wo sie liegen" : "nicht diese CD oder wurde seitdem verändert"),
              std::string::npos)
        << Errors()[0];
    EXPECT_NE(Errors()[0].find(row.why), std::string::npos) << Errors()[0];
    EXPECT_EQ(Writes(), 0);
    EXPECT_EQ(Recorder()->DiscState().tracks.size(), tracksBefore);
  } else {
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    const vrec::Disc disc = Recorder()->DiscState();
    EXPECT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
    EXPECT_GT(Count(kOpRead10) + Count(kOpReadCd), 0) << "the new track was read back";
    EXPECT_NE(note.find("nur die neu geschriebenen Dateien; die 2 importierten"), std::string::npos) << note;
  }
}

const OriginRow kOriginRows[] = {
    {"SameDisc", OriginRow::kNone, nullptr},
    {"BlankSwappedIn", OriginRow::kBlankSwapped, "sie ist leer"},
    {"SessionAddedSince", OriginRow::kSessionAdded, "eine Session wurde angehängt oder gelöscht"},
    {"ReopenedOnTheSameDisc", OriginRow::kNone, nullptr, true},
    {"ReopenedOnABlankDisc", OriginRow::kBlankSwapped, "Block", true},
};

INSTANTIATE_TEST_SUITE_P(Discs, AppendedSession, ::testing::ValuesIn(kOriginRows),
                         [](const ::testing::TestParamInfo<OriginRow>& info) { return std::string(info.param.name); });

// A second session written with Verifizieren is compared with the track
// just written, not the disc's first one, on every recorder that erases
// (each reads its tracks its own way), and the disc is closed after it.
class SecondSessionVerified : public WriteSafetyTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SecondSessionVerified, ComparesTheTrackJustWritten) {
  VXScsiDoc* doc = Open(std::string("eject=same\nmedium=cdrw80\nmodel=") + GetParam() + "\n");
  NewProject();
  devtest::WriteAll(dir_ + "/src1/EINS.TXT", devtest::Content(70000, 1));
  devtest::AddIsoTrack(*project_, dir_ + "/src1");
  Choice first;
  first.multisession = true;
  Write(doc, first);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_EQ(Recorder()->DiscState().tracks.size(), 1u);

  NewProject();
  devtest::WriteAll(dir_ + "/src2/ZWEI.TXT", devtest::Content(300000, 2));
  devtest::AddIsoTrack(*project_, dir_ + "/src2");
  Recorder()->ClearLog();
  Choice second;
  second.verify = true;
  Write(doc, second);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
  EXPECT_TRUE(disc.complete) << "verified, then closed: " << vrec::DescribeDisc(disc);
  // What the verification read lies in the second track.
  int reads = 0;
  for (const auto& c : Recorder()->CommandLog()) {
    if (c.cdb.size() < 10 || (c.cdb[0] != kOpRead10 && c.cdb[0] != kOpReadCd)) continue;
    const int32_t lba = static_cast<int32_t>(GetBE32(c.cdb.data() + 2));
    if (lba < disc.tracks[1].start) continue;
    ++reads;
  }
  EXPECT_GT(reads, 0) << "the second track was read back";
}

INSTANTIATE_TEST_SUITE_P(Recorders, SecondSessionVerified,
                         ::testing::Values("mp6200s", "crx100e", "crw4260", "crw4416s", "px-w8220t", "cr-4804te"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// A data track streamed on the fly is verified: its image is built again
// from the sources and compared with the disc; a source that changed
// since the write shows as a failed verification.
class VerifiedOnTheFly : public WriteSafetyTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VerifiedOnTheFly, TrackIsComparedWithItsImageBuiltAgain) {
  const bool changed = GetParam();
  VXScsiDoc* doc = Open();
  NewProject();
  devtest::WriteAll(dir_ + "/src/a.bin", devtest::Content(300000, 3));
  devtest::WriteAll(dir_ + "/src/sub/b.txt", devtest::Content(5000, 4));
  ISO_Track* iso = devtest::AddIsoTrack(*project_, dir_ + "/src");
  // With an AUTORUN.INF made for the image: it must come out the same.
  iso->SetAutorunProgram("A.BIN");
  bool touched = false;
  services.SetPumpHook([&] {
    if (!changed || touched || !dialog_) return;
    if (dialog_->GetControl(VXWriteDlg::kStatusText)->GetText().rfind("Verifiziere", 0) != 0) return;
    touched = true;
    devtest::WriteAll(dir_ + "/src/a.bin", devtest::Content(300000, 9));
  });
  Recorder()->ClearLog();
  Choice c;
  c.verify = true;
  c.onTheFly = true;
  Write(doc, c);
  services.SetPumpHook(nullptr);
  EXPECT_FALSE(iso->IsFileValid()) << "streamed, no image file";
  const int reads = Count(kOpRead10) + Count(kOpReadCd);
  EXPECT_GT(reads, 0) << "the track was read back";
  if (changed) {
    ASSERT_TRUE(touched);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors()[0].find("Verifizierung fehlgeschlagen"), std::string::npos) << Errors()[0];
  } else {
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_GE(reads, static_cast<int>(iso->GetSectorCount() / ScsiDevice::kBlocksPerRead)) << "all of it";
    EXPECT_TRUE(Recorder()->DiscState().complete) << "verified, then fixated";
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, VerifiedOnTheFly, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "SourceChanged" : "AsWritten");
                         });

}  // namespace
