// Whole recording jobs through the write dialog, headless with scripted
// dialogs, onto the virtual recorder behind the real ASPI-style library.
// What the recorder stored is exported and read by xorriso; audio is
// compared with the WAV data.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/device/dlg_dao.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"
#include "platform/tk/tk_testing.h"
#include "project/prj_file.h"

namespace {

using devtest::DeviceTest;
namespace fs = std::filesystem;

constexpr int kAudioBlocks = 300;

bool HaveXorriso() {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"})
    if (access((std::string(dir) + "xorriso").c_str(), X_OK) == 0) return true;
  return false;
}

void MakeSources(const std::string& folder, unsigned seed) {
  devtest::WriteAll(folder + "/readme.txt", devtest::Content(300, seed));
  devtest::WriteAll(folder + "/data.bin", devtest::Content(70000, seed + 1));
  devtest::WriteAll(folder + "/empty.txt", "");
  devtest::WriteAll(folder + "/sub/inner.dat", devtest::Content(5000, seed + 2));
  devtest::WriteAll(folder + "/sub/deeper/block.bin", devtest::Content(2048, seed + 3));
}

// Relative path (lower case) -> content of every file below folder.
std::map<std::string, std::string> Files(const std::string& folder) {
  std::map<std::string, std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string rel = fs::relative(e.path(), folder).string();
    std::transform(rel.begin(), rel.end(), rel.begin(), [](unsigned char c) { return std::tolower(c); });
    out[rel] = kt_test::ReadFileBytes(e.path().string());
  }
  return out;
}

// Discs the recorder has given out, in the order they were ejected, with
// the tracks on them.
std::vector<std::string> EjectedDiscs(vrec::RecorderControl* recorder, bool written) {
  std::vector<std::string> folders;
  const std::string base = recorder->DiscFolder() + "/ejected";
  if (fs::exists(base))
    for (const auto& e : fs::directory_iterator(base)) folders.push_back(e.path().string());
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    return std::stoi(fs::path(a).filename().string()) < std::stoi(fs::path(b).filename().string());
  });
  std::vector<std::string> out;
  for (const std::string& f : folders) {
    vrec::DiscStore store(f);
    vrec::Disc disc;
    std::string error;
    if (!store.Load(disc, error)) continue;
    if (disc.tracks.empty() != written) out.push_back(f);
  }
  return out;
}

// An exported data track read by xorriso (the volume at start when it is a
// later session's).
std::map<std::string, std::string> ExtractTrack(const std::string& iso, int32_t start, const std::string& out) {
  std::string disc = iso;
  if (start > 0) {
    // The later session's descriptors also where a reader looks first.
    const std::string bytes = kt_test::ReadFileBytes(iso);
    std::string copy = bytes;
    const size_t from = static_cast<size_t>(start) * 2048 + 16 * 2048;
    if (from + 16 * 2048 <= bytes.size()) copy.replace(16 * 2048, 16 * 2048, bytes.substr(from, 16 * 2048));
    disc = iso + ".session.iso";
    devtest::WriteAll(disc, copy);
  }
  const int rc = kt_test::RunToolToFile({"xorriso", "-osirrox", "on", "-indev", disc, "-extract", "/", out},
                                    out + ".log");
  EXPECT_EQ(rc, 0) << kt_test::ReadFileBytes(out + ".log");
  return Files(out);
}

class WriteJobTest : public DeviceTest {
 protected:
  void MakeProject(bool withAudio, unsigned seed = 1) {
    src_ = dir_ + "/src" + std::to_string(seed);
    MakeSources(src_, seed);
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("PROJEKT" + std::to_string(seed));
    iso_ = devtest::AddIsoTrack(*project_, src_);
    if (withAudio) {
      wave_ = devtest::Content(static_cast<size_t>(kAudioBlocks) * 2352, 99);
      devtest::WriteWave(dir_ + "/track.wav", wave_);
      audio_ = devtest::AddAudioTrack(*project_, dir_ + "/track.wav");
    }
  }

  // The project as the user opens it: saved to its project file and read
  // back from there.
  void ReopenFromFile() {
    const std::string path = dir_ + "/" + project_->GetName() + ".VXP";
    std::string error;
    ASSERT_TRUE(prjfile::SaveProject(*project_, path, &error)) << error;
    project_ = prjfile::LoadProject(path, &error);
    ASSERT_NE(project_, nullptr) << error;
    const std::vector<Node*>& tracks = project_->GetChildren();
    ASSERT_EQ(tracks.size(), audio_ ? 2u : 1u);
    iso_ = dynamic_cast<ISO_Track*>(tracks[0]);
    ASSERT_NE(iso_, nullptr);
    if (audio_) {
      audio_ = dynamic_cast<AudioTrack*>(tracks[1]);
      ASSERT_NE(audio_, nullptr);
    }
  }

  struct Choice {
    bool test = false;
    std::string copies = "1";
    bool verify = true;
    bool fixate = true;
    bool multisession = false;
    bool onTheFly = false;
  };

  // Runs the write dialog with the choices, started by the Schreiben
  // button; screenshot names the picture taken before the start.
  void RunDialog(VXScsiDoc* doc, const Choice& c, const std::string& screenshot = "") {
    services.QueueModal([this, c, screenshot](tk::Window& w) {
      auto& d = dynamic_cast<VXWriteDlg&>(w);
      dialog_ = &d;
      auto set = [&](int id, bool on) {
        if (d.GetControl(id)->IsChecked() != on) d.GetControl(id)->Click();
      };
      set(VXWriteDlg::kTestMode, c.test);
      set(VXWriteDlg::kVerify, c.verify);
      set(VXWriteDlg::kFixate, c.fixate);
      set(VXWriteDlg::kMultisession, c.multisession);
      d.GetControl(c.onTheFly ? VXWriteDlg::kOnTheFly : VXWriteDlg::kImage)->Click();
      d.GetControl(VXWriteDlg::kCopies)->SetText(c.copies);
      if (!screenshot.empty()) {
        EXPECT_TRUE(tk::testing::SaveScreenshot(&d, screenshot));
      }
      devtest::WriteAndClose(d);
    });
    RunWriteDialog(nullptr, doc, project_.get(), false, WriteDiscAtOnce);
    dialog_ = nullptr;
    app->FlushClosed();
  }

  // The tray is unlocked: the last PREVENT ALLOW MEDIUM REMOVAL allowed it.
  void ExpectTrayUnlocked() {
    int last = -1;
    for (const auto& cmd : Recorder()->CommandLog())
      if (!cmd.cdb.empty() && cmd.cdb[0] == 0x1E) last = cmd.cdb[4] & 1;
    EXPECT_EQ(last, 0) << "the tray stays locked";
  }

  // A written disc of this project: the data track holds the sources, the
  // audio track the WAV data.
  void ExpectDisc(const std::string& folder, const std::string& name) {
    SCOPED_TRACE(folder);
    vrec::DiscStore store(folder);
    vrec::Disc disc;
    std::string error;
    ASSERT_TRUE(store.Load(disc, error)) << error;
    ASSERT_EQ(disc.tracks.size(), audio_ ? 2u : 1u) << vrec::DescribeDisc(disc);
    EXPECT_TRUE(disc.sessions.back().closed) << "fixated";
    vrec::ExportResult exported;
    ASSERT_TRUE(vrec::ExportDisc(folder, dir_ + "/export-" + name, name, exported, error)) << error;
    ASSERT_EQ(exported.isoPaths.size(), 1u);
    EXPECT_EQ(ExtractTrack(exported.isoPaths[0], 0, dir_ + "/x-" + name), Files(src_));
    if (audio_) {
      const vrec::Track& t = disc.tracks[1];
      EXPECT_EQ(t.mode, vrec::TrackMode::Audio);
      const std::string bin = kt_test::ReadFileBytes(exported.binPath);
      ASSERT_GE(bin.size(), static_cast<size_t>(t.start + kAudioBlocks) * 2352);
      EXPECT_TRUE(bin.compare(static_cast<size_t>(t.start) * 2352, wave_.size(), wave_) == 0)
          << "the audio on the disc differs from the WAV data";
    }
  }

  std::string src_;
  std::string wave_;
  std::unique_ptr<Node_CDProject> project_;
  ISO_Track* iso_ = nullptr;
  AudioTrack* audio_ = nullptr;
  VXWriteDlg* dialog_ = nullptr;
};

TEST_F(WriteJobTest, TwoCopiesInTestModeThenForReal) {
  if (!HaveXorriso()) QUILLORY_CANNOT_RUN() << "xorriso missing";
  Start(OneRecorder());
  MakeProject(true);
  ReopenFromFile();
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);

  // Test mode: one disc only, nothing stored, no completion text.
  Choice sim;
  sim.test = true;
  sim.copies = "2";
  RunDialog(doc, sim);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(services.ShownTexts("ask").empty()) << "test mode writes one disc only";
  EXPECT_TRUE(EjectedDiscs(Recorder(), true).empty()) << "a test write stores nothing";
  EXPECT_EQ(Count(0x2A), 0) << "WRITE(10) in test mode";  // the drive writes with WRITE(12)
  EXPECT_GT(Count(0xAA), 0) << "the blocks were sent in test mode";
  EXPECT_EQ(Count(0x28) + Count(0xBE), 0) << "nothing is verified in test mode";
  EXPECT_EQ(Count(0x5B), 0) << "nothing is fixated in test mode";
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
  ExpectTrayUnlocked();

  // For real, two copies, verified and fixated; the second disc after the
  // swap to a blank one.
  Recorder()->ClearLog();
  services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie bitte die naechste CD ein."
  Choice real;
  real.copies = "2";
  RunDialog(doc, real, "write_dialog_two_copies");
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(services.ShownTexts("ask").size(), 1u);
  EXPECT_GT(Count(0x28) + Count(0xBE), 0) << "the data tracks were read back for the verification";
  EXPECT_GE(Count(0x5B), 2) << "each disc was fixated";
  ExpectTrayUnlocked();
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);

  const std::vector<std::string> discs = EjectedDiscs(Recorder(), true);
  ASSERT_EQ(discs.size(), 2u);
  ExpectDisc(discs[0], "copy1");
  ExpectDisc(discs[1], "copy2");
  // The image was built once, for address 0, and served both discs.
  EXPECT_EQ(iso_->GetImageStartAddress(), 0);
  EXPECT_TRUE(iso_->IsFileValid());
}

TEST_F(WriteJobTest, CancelMidTrackLeavesDiscAndProgramClean) {
  Start(OneRecorder("eject=same\n"));
  MakeProject(true);
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);

  // Cancel is pressed once the data track has started streaming.
  bool pressed = false;
  bool shot = false;
  services.SetPumpHook([&] {
    if (!dialog_ || pressed || !doc->IsWriting()) return;
    if (dialog_->GetControl(VXWriteDlg::kPercent)->GetText() == "0 %") return;
    if (!shot) shot = tk::testing::SaveScreenshot(dialog_, "write_dialog_writing");
    pressed = true;
    dialog_->GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  Choice c;
  c.test = true;
  c.onTheFly = true;
  RunDialog(doc, c);
  services.SetPumpHook(nullptr);
  ASSERT_TRUE(pressed);

  // One box for the failed track, one for the cancelled job.
  const std::vector<std::string> errors = Errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(),
            "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!");
  EXPECT_TRUE(Recorder()->DiscState().tracks.empty()) << "the disc stays blank";
  EXPECT_FALSE(doc->IsWriting());
  EXPECT_FALSE(doc->IsReading());
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
  ExpectTrayUnlocked();
  EXPECT_FALSE(iso_->IsBuilding());
  EXPECT_TRUE(fs::is_empty(dir_ + "/tmp")) << "no image file was left behind";

  // The program goes on: the next job writes the disc.
  services.ClearShown();
  Recorder()->ClearLog();
  Choice again;
  again.test = true;
  RunDialog(doc, again);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(WriteJobTest, OnTheFlyOntoAnAppendableDiscAsSecondSession) {
  if (!HaveXorriso()) QUILLORY_CANNOT_RUN() << "xorriso missing";
  Start(OneRecorder("eject=same\n"));
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);

  // First session from an image file, left open for another.
  MakeProject(false, 1);
  Choice first;
  first.multisession = true;
  RunDialog(doc, first);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_EQ(iso_->GetImageStartAddress(), 0);
  vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.sessions.size(), 1u);

  // Second session on the fly from another project.
  MakeProject(false, 2);
  const int32_t start = doc->GetStartAddress(iso_);
  ASSERT_GT(start, 0);
  Recorder()->ClearLog();
  Choice second;
  second.onTheFly = true;
  second.multisession = true;
  RunDialog(doc, second, "write_dialog_on_the_fly");
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_FALSE(iso_->IsFileValid()) << "streamed without an image file";

  disc = Recorder()->DiscState();
  ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
  ASSERT_EQ(disc.tracks.size(), 2u);
  EXPECT_EQ(disc.tracks[1].number, 2) << "track numbers go on after the disc's last track";
  EXPECT_EQ(disc.tracks[1].session, 2);
  EXPECT_EQ(disc.tracks[1].start, start);

  vrec::ExportResult exported;
  std::string error;
  ASSERT_TRUE(vrec::ExportDisc(Recorder()->DiscFolder(), dir_ + "/export", "ms", exported, error)) << error;
  ASSERT_EQ(exported.isoPaths.size(), 2u);
  EXPECT_EQ(ExtractTrack(exported.isoPaths[0], 0, dir_ + "/x1"), Files(dir_ + "/src1"));
  EXPECT_EQ(ExtractTrack(exported.isoPaths[1], start, dir_ + "/x2"), Files(dir_ + "/src2"));
}

// One disc per row through the write dialog: the track's source, how the
// disc is fixated, and what the disc holds afterwards as the outside tools
// read it.
struct FixationRow {
  const char* name;
  bool audioOnly;     // one audio track from a WAV file, else one data track
  bool onTheFly;      // the data track streamed without an image file
  bool multisession;  // fixated open for another session
};

void PrintTo(const FixationRow& row, std::ostream* os) { *os << row.name; }

class FixationTable : public WriteJobTest, public ::testing::WithParamInterface<FixationRow> {};

TEST_P(FixationTable, DiscReadsBackAsWritten) {
  const FixationRow& row = GetParam();
  for (const char* tool : {"xorriso", "cd-info"})
    if (!kt_test::HaveTool(tool)) QUILLORY_CANNOT_RUN() << tool << " missing";
  Start(OneRecorder("eject=same\n"));
  if (row.audioOnly) {
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("AUDIO");
    wave_ = devtest::Content(static_cast<size_t>(kAudioBlocks) * 2352, 7);
    devtest::WriteWave(dir_ + "/track.wav", wave_);
    audio_ = devtest::AddAudioTrack(*project_, dir_ + "/track.wav");
  } else {
    MakeProject(false);
  }
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);
  Choice c;
  c.onTheFly = row.onTheFly;
  c.multisession = row.multisession;
  RunDialog(doc, c);
  ASSERT_TRUE(Errors().empty()) << Errors().front();

  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.sessions.size(), 1u) << vrec::DescribeDisc(disc);
  ASSERT_EQ(disc.tracks.size(), 1u);
  EXPECT_TRUE(disc.sessions[0].closed);
  EXPECT_EQ(disc.complete, !row.multisession) << "fixated as the user chose";
  EXPECT_EQ(disc.tracks[0].mode == vrec::TrackMode::Audio, row.audioOnly);

  vrec::ExportResult exported;
  std::string error;
  ASSERT_TRUE(vrec::ExportDisc(Recorder()->DiscFolder(), dir_ + "/export", "disc", exported, error)) << error;
  const kt_test::ToolResult info =
      kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", exported.cuePath});
  EXPECT_EQ(info.exitCode, 0) << info.out;
  EXPECT_NE(info.out.find("Track List (1 - 1)"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(row.audioOnly ? "audio" : "data"), std::string::npos) << info.out;
  if (row.audioOnly) {
    EXPECT_TRUE(exported.isoPaths.empty());
    const std::string bin = kt_test::ReadFileBytes(exported.binPath);
    const size_t at = static_cast<size_t>(disc.tracks[0].start) * 2352;
    ASSERT_GE(bin.size(), at + wave_.size());
    EXPECT_TRUE(bin.compare(at, wave_.size(), wave_) == 0) << "the audio differs from the WAV data";
    EXPECT_EQ(disc.tracks[0].dataEnd - disc.tracks[0].start, kAudioBlocks);
  } else {
    ASSERT_EQ(exported.isoPaths.size(), 1u);
    EXPECT_EQ(ExtractTrack(exported.isoPaths[0], 0, dir_ + "/x"), Files(src_));
  }
}

const FixationRow kFixationRows[] = {
    {"DataOnTheFlyLeftOpen", false, true, true},
    {"DataFromImageClosed", false, false, false},
    {"AudioOnlyClosed", true, false, false},
    {"AudioOnlyLeftOpen", true, false, true},
};

INSTANTIATE_TEST_SUITE_P(Discs, FixationTable, ::testing::ValuesIn(kFixationRows),
                         [](const ::testing::TestParamInfo<FixationRow>& info) { return std::string(info.param.name); });

}  // namespace

// The TEAC CD-R55S through the program: the write dialog tells the drive
// before the tracks, each track is described in areas, and the disc reads
// back right.
TEST_F(WriteJobTest, TeacVendorRecorderWritesTheProject) {
  if (!HaveXorriso()) QUILLORY_CANNOT_RUN() << "xorriso missing";
  Start(OneRecorder("model=cd-r55s\n"));
  MakeProject(true);
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);
  Choice real;
  real.verify = false;
  RunDialog(doc, real);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  std::vector<int> ops = Opcodes(0);
  const auto firstArea = std::find(ops.begin(), ops.end(), 0xB3);
  EXPECT_EQ(std::count(ops.begin(), firstArea, 0xEC), 4) << "the dialog's pair, then the first track's";
  EXPECT_EQ(Count(0xE3), 1);
  const std::vector<std::string> discs = EjectedDiscs(Recorder(), true);
  ASSERT_EQ(discs.size(), 1u);
  ExpectDisc(discs[0], "teac");
}
