// Disc-at-once audio from the write dialog onto the virtual recorder with
// an ATAPI cue-sheet recorder: the disc holds the WAV samples back to back,
// and every way out of a started pass ends it in the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/device/dlg_dao.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"

namespace {

using devtest::DeviceTest;

constexpr int kOpWrite12 = 0xAA;
constexpr int kOpCueSheet = 0x5D;
constexpr int kOpSync = 0x35;
constexpr const char* kCueSheetRecorder = "vendor=WAITEC\nproduct=CD-R   WT3284\neject=same\n";

// A WAV file whose "data" chunk follows a "LIST" chunk (not at byte 44).
std::string WaveWithListChunk(const std::string& payload) {
  std::string fmt = kt_test::CdWaveHeader(0).substr(12, 24);  // "fmt " chunk
  std::string list = std::string("LIST") + std::string("\x0a\0\0\0", 4) + "INFOISFT\x01\x02";
  std::string data = std::string("data") + std::string(4, '\0') + payload;
  const uint32_t n = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  std::string body = std::string("WAVE") + fmt + list + data;
  std::string riff = "RIFF" + std::string(4, '\0') + body;
  const uint32_t r = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) riff[4 + i] = static_cast<char>((r >> (8 * i)) & 0xFF);
  return riff;
}

class DaoWriterTest : public DeviceTest {
 protected:
  VXScsiDoc* Open(const std::string& extra = "") {
    Start(OneRecorder(std::string(kCueSheetRecorder) + extra));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // Audio tracks of the payloads (sizes in bytes); the second track's file
  // carries a chunk before its samples.
  void MakeProject(const std::vector<size_t>& sizes) {
    project_ = std::make_unique<Node_CDProject>();
    project_->SetName("AUDIO");
    payloads_.clear();
    for (size_t i = 0; i < sizes.size(); ++i) {
      const std::string path = dir_ + "/t" + std::to_string(i + 1) + ".wav";
      payloads_.push_back(devtest::Content(sizes[i], static_cast<unsigned>(i + 7)));
      if (i == 1)
        devtest::WriteAll(path, WaveWithListChunk(payloads_.back()));
      else
        devtest::WriteWave(path, payloads_.back());
      devtest::AddAudioTrack(*project_, path);
    }
  }

  // Runs the write dialog; script runs inside it (null: the Schreiben
  // button with the dialog's own choices).
  void RunDialog(VXScsiDoc* doc, std::function<void(VXWriteDlg&)> script = nullptr) {
    services.QueueModal([&, script](tk::Window& w) {
      auto& d = dynamic_cast<VXWriteDlg&>(w);
      dialog_ = &d;
      EXPECT_TRUE(d.GetControl(VXWriteDlg::kDiscAtOnce)->IsChecked()) << "offered for this recorder";
      if (script)
        script(d);
      else
        devtest::WriteAndClose(d);
    });
    RunWriteDialog(nullptr, doc, project_.get(), false, WriteDiscAtOnce);
    dialog_ = nullptr;
    app->FlushClosed();
  }

  // After the last WRITE the drive was told to finish.
  bool EndedAfterLastWrite() {
    const std::vector<int> ops = Opcodes();
    const auto lastWrite = std::find(ops.rbegin(), ops.rend(), kOpWrite12);
    if (lastWrite == ops.rend()) return false;
    return std::find(ops.rbegin(), lastWrite, kOpSync) != lastWrite;
  }

  std::string Sector(int32_t lba) {
    std::vector<uint8_t> raw;
    if (!Recorder()->ReadRaw(lba, raw)) return {};
    return std::string(raw.begin(), raw.end());
  }

  std::unique_ptr<Node_CDProject> project_;
  std::vector<std::string> payloads_;
  VXWriteDlg* dialog_ = nullptr;
};

TEST_F(DaoWriterTest, ThreeWaveFilesBecomeTracksBackToBackWithTheirSamples) {
  VXScsiDoc* doc = Open();
  // 5 s exactly, 6 s and a part sector, 4 s: the samples give the tracks'
  // lengths (whatever chunks the file holds), the rest of the last sector
  // is silence.
  MakeProject({375 * 2352, 450 * 2352 + 1000, 300 * 2352});
  RunDialog(doc);
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(Count(kOpCueSheet), 1);

  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.tracks.size(), 3u) << vrec::DescribeDisc(disc);
  EXPECT_TRUE(disc.sessions.back().closed);
  int32_t expectedStart = 0;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const vrec::Track& t = disc.tracks[i];
    const AudioTrack* track = dynamic_cast<AudioTrack*>(project_->GetChildren()[i]);
    EXPECT_EQ(t.mode, vrec::TrackMode::Audio);
    EXPECT_EQ(t.start, expectedStart) << "no pause between the tracks";
    EXPECT_EQ(t.dataEnd - t.start, track->GetSectorCount());
    EXPECT_EQ(track->GetSectorCount(), static_cast<int64_t>((payloads_[i].size() + 2351) / 2352));
    std::string audio;
    for (int32_t lba = t.start; lba < t.dataEnd; ++lba) audio += Sector(lba);
    ASSERT_EQ(audio.size(), static_cast<size_t>(track->GetSectorCount()) * 2352);
    EXPECT_TRUE(audio.compare(0, payloads_[i].size(), payloads_[i]) == 0) << "the samples differ";
    EXPECT_EQ(audio.find_first_not_of('\0', payloads_[i].size()), std::string::npos) << "padded with silence";
    expectedStart = t.end;
  }
}

TEST_F(DaoWriterTest, WriteErrorOnTheLastBlockStillEndsThePass) {
  VXScsiDoc* doc = Open();
  MakeProject({300 * 2352, 300 * 2352, 320 * 2352});
  int64_t total = 0;
  for (Node* n : project_->GetChildren()) total += dynamic_cast<AudioTrack*>(n)->GetSectorCount();
  Recorder()->InjectWriteError(static_cast<int32_t>(total - 1));
  RunDialog(doc, [&](VXWriteDlg& d) {
    Recorder()->ClearLog();
    EXPECT_FALSE(WriteDiscAtOnce(d));
    EXPECT_TRUE(EndedAfterLastWrite());
    // The device reports the failed write, not the finishing step.
    EXPECT_EQ(doc->GetDevice()->GetSense()[2] & 0x0F, 0x03);
    EXPECT_EQ(doc->GetDevice()->GetSense()[12], 0x0C);
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  EXPECT_FALSE(Errors().empty());
}

// A cancel stops the pass at its next block and the drive is told to
// finish (what an unfinished real pass leaves on the disc is the drive's);
// a test write stores nothing.
class DaoCancelTest : public DaoWriterTest {
 protected:
  void CancelPass(bool test) {
    VXScsiDoc* doc = Open();
    MakeProject({600 * 2352, 600 * 2352, 600 * 2352});
    bool pressed = false;
    services.SetPumpHook([&] {
      if (!dialog_ || pressed || Count(kOpWrite12) < 20) return;
      pressed = true;
      dialog_->GetControl(VXWriteDlg::kCancelButton)->Click();
    });
    RunDialog(doc, [&](VXWriteDlg& d) {
      d.GetControl(VXWriteDlg::kTestMode)->SetChecked(test);
      Recorder()->ClearLog();
      d.GetControl(VXWriteDlg::kWrite)->Click();
    });
    services.SetPumpHook(nullptr);
    ASSERT_TRUE(pressed);
    ASSERT_EQ(Errors().size(), 1u) << testing::PrintToString(Errors());
    EXPECT_EQ(Errors()[0],
              "Der Vorgang wurde durch den Anwender abgebrochen!\nDie CD wurde nicht vollständig erstellt!");
    EXPECT_TRUE(EndedAfterLastWrite());
    EXPECT_LT(Count(kOpWrite12), 180) << "the pass stopped";
    if (test) {
      EXPECT_TRUE(Recorder()->DiscState().tracks.empty()) << "a test write stores nothing";
    }
  }
};

TEST_F(DaoCancelTest, TestWrite) { CancelPass(true); }

TEST_F(DaoCancelTest, RealWrite) { CancelPass(false); }

// Refusals before the drive is sent anything of the pass.
TEST_F(DaoWriterTest, RefusedBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    std::vector<size_t> sizes;
    bool writtenDisc;
    const char* error;
  };
  const Case cases[] = {
      {"disc not blank", {300 * 2352}, true, "Das Projekt kann nur auf eine leere CDR geschrieben werden!"},
      {"track under 4 s", {300 * 2352, 200 * 2352}, false, "kürzer als 4 Sekunden"},
      {"cut WAV file", {300 * 2352, 300 * 2352}, false, "ist unvollständig"},
  };
  VXScsiDoc* doc = Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.writtenDisc) {
      MakeProject({400 * 2352});
      RunDialog(doc);
      ASSERT_TRUE(Errors().empty()) << Errors().front();
      ASSERT_EQ(Recorder()->DiscState().tracks.size(), 1u);
      doc->GetDevice()->LoadTray();
      doc->QueryMedium();
    }
    MakeProject(c.sizes);
    // The second file loses its end after it was added.
    if (std::string(c.name) == "cut WAV file") {
      const std::string path = dir_ + "/t2.wav";
      const std::string whole = kt_test::ReadFileBytes(path);
      devtest::WriteAll(path, whole.substr(0, whole.size() / 7));
    }
    services.ClearShown();
    Recorder()->ClearLog();
    RunDialog(doc, [&](VXWriteDlg& d) {
      EXPECT_FALSE(WriteDiscAtOnce(d));
      d.GetControl(VXWriteDlg::kCancelButton)->Click();
    });
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find(c.error), std::string::npos) << Errors()[0];
    EXPECT_EQ(Count(kOpCueSheet), 0);
    EXPECT_EQ(Count(kOpWrite12), 0);
    EXPECT_EQ(Count(kOpSync), 0);
  }
}

// A file that can no longer be opened, met after the pass started: its
// box, and the pass ended.
TEST_F(DaoWriterTest, UnreadableLaterFileEndsThePass) {
  VXScsiDoc* doc = Open();
  MakeProject({300 * 2352, 300 * 2352});
  bool broken = false;
  services.SetPumpHook([&] {
    if (broken || Count(kOpWrite12) < 1) return;
    broken = true;
    devtest::WriteAll(dir_ + "/t2.wav", devtest::Content(300 * 2352 + 44, 3));
  });
  RunDialog(doc, [&](VXWriteDlg& d) {
    Recorder()->ClearLog();
    EXPECT_FALSE(WriteDiscAtOnce(d));
    d.GetControl(VXWriteDlg::kCancelButton)->Click();
  });
  services.SetPumpHook(nullptr);
  ASSERT_TRUE(broken);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Die Datei '" + dir_ + "/t2.wav' kann nicht geöffnet werden");
  EXPECT_EQ(Count(kOpCueSheet), 1);
  EXPECT_TRUE(EndedAfterLastWrite());
}

}  // namespace
