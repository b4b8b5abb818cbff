// Every track of every layout a user writes, read back and copied exactly:
// discs the program wrote on the virtual recorder (a mixed disc, three
// sessions, audio track-at-once and disc-at-once, data with a trailing
// audio session) are read track by track through the track-list dialog and
// compared with the disc's exported ISO files and the source samples, then
// copied by the disc copy or the audio copy; the copy's tracks, listed by
// cd-info and exported, equal the original's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/device/dlg_copy.h"
#include "app/device/dlg_dao.h"
#include "app/device/dlg_read.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/device_fixture.h"
#include "app_device/write_finish.h"

namespace {

namespace fs = std::filesystem;
using devtest::DeviceTest;

constexpr int kAudioMode = 15;
constexpr int kDataMode = 1;
constexpr int32_t kAudioBlock = 2352;
// A cue-sheet recorder that writes track-at-once and disc-at-once. A disc
// pushed back in within a minute of its eject comes back; later, a blank
// one is in the tray.
constexpr int64_t kSwapMs = 60000;
constexpr const char* kCueSheetRecorder =
    "[target 0]\nfolder=disc\nautoload=0\nswap_ms=60000\nvendor=WAITEC\nproduct=CD-R   WT3284\n";
constexpr const char* kSeveralTracks = "Die CD enthält mehr als einen Track. Es wird nur der erste Daten-Track kopiert!";

// One track of a layout: a data track (blocks 0) or an audio track of that
// many blocks; closeSession: the session is fixated open behind it.
struct Piece {
  int32_t audioBlocks;
  bool endsSession;
};
enum class Copy { kData, kAudio };
struct Layout {
  const char* name;
  std::vector<Piece> pieces;
  bool dao;    // written disc-at-once (from the write dialog)
  Copy copy;   // which copy job takes the disc
  const char* model = nullptr;  // the recorder (null: a cue-sheet recorder)
};

void PrintTo(const Layout& l, std::ostream* os) { *os << l.name; }

const Layout kLayouts[] = {
    {"mixed", {{0, false}, {450, false}, {301, false}}, false, Copy::kData},
    {"three_sessions", {{0, true}, {0, true}, {0, false}}, false, Copy::kData},
    {"audio_tao", {{450, false}, {301, false}, {377, false}}, false, Copy::kAudio},
    {"audio_dao", {{450, false}, {301, false}, {377, false}}, true, Copy::kAudio},
    // Disc-at-once on each family's way of writing it: every track as long
    // as its WAV file, and so is the copy's.
    {"audio_dao_yamaha_crw4260", {{411, false}, {301, false}}, true, Copy::kAudio, "crw4260"},
    {"audio_dao_yamaha_cdr400t", {{411, false}, {301, false}}, true, Copy::kAudio, "cdr400t"},
    {"audio_dao_yamaha_crw4416s", {{411, false}, {301, false}}, true, Copy::kAudio, "crw4416s"},
    {"audio_dao_plextor_px_w8220t", {{411, false}, {301, false}}, true, Copy::kAudio, "px-w8220t"},
    {"audio_dao_panasonic_cw_7502", {{411, false}, {301, false}}, true, Copy::kAudio, "cw-7502"},
    {"audio_dao_raw_cr_4804te", {{411, false}, {301, false}}, true, Copy::kAudio, "cr-4804te"},
    {"audio_dao_ricoh_mp6200s", {{411, false}, {301, false}}, true, Copy::kAudio, "mp6200s"},
    {"audio_dao_jvc_r2626", {{411, false}, {301, false}}, true, Copy::kAudio, "r2626"},
    {"audio_dao_mmc_crx100e", {{411, false}, {301, false}}, true, Copy::kAudio, "crx100e"},
    {"data_then_audio_session", {{0, true}, {450, false}}, false, Copy::kData},
};

// A track of cd-info's list: number, first block, kind ("data", "audio",
// "leadout").
struct ListedTrack {
  int number;
  long start;
  std::string kind;
  bool operator==(const ListedTrack&) const = default;
};

std::vector<ListedTrack> CdInfoTracks(const vrec::ExportResult& exported) {
  const kt_test::ToolResult r =
      kt_test::RunTool({"cd-info", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", exported.cuePath});
  std::vector<ListedTrack> out;
  static const std::regex line(R"(^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+)\s+(\w+))");
  std::istringstream in(r.out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) out.push_back({std::stoi(m[1]), std::stol(m[2]), m[3]});
  }
  EXPECT_FALSE(out.empty()) << r.out;
  return out;
}

// The blocks of the exported BIN from start on.
std::string BinBlocks(const vrec::ExportResult& exported, long start, long blocks) {
  const std::string bin = kt_test::ReadFileBytes(exported.binPath);
  const size_t at = static_cast<size_t>(start) * kAudioBlock;
  if (at > bin.size()) return {};
  return bin.substr(at, static_cast<size_t>(blocks) * kAudioBlock);
}

class EveryTrack : public DeviceTest, public ::testing::WithParamInterface<Layout> {
 protected:
  VXScsiDoc* Open() {
    const char* model = GetParam().model;
    Start(model ? std::string("[target 0]\nfolder=disc\nautoload=0\nswap_ms=60000\nmodel=") + model + "\n"
                : std::string(kCueSheetRecorder));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }

  // The source files of the layout: a folder per data track, a WAV file
  // per audio track; a project of each track, or one of them all for a
  // disc written at once.
  void MakeSources(const Layout& layout) {
    for (size_t i = 0; i < layout.pieces.size(); ++i) {
      const Piece& p = layout.pieces[i];
      if (!layout.dao || projects_.empty()) {
        projects_.push_back(std::make_unique<Node_CDProject>());
        projects_.back()->SetName("QUELLE");
      }
      Node_CDProject& project = *projects_.back();
      const std::string base = dir_ + "/src" + std::to_string(i + 1);
      if (p.audioBlocks > 0) {
        samples_.push_back(devtest::Content(static_cast<size_t>(p.audioBlocks) * kAudioBlock,
                                            static_cast<unsigned>(i + 3)));
        devtest::WriteWave(base + ".wav", samples_.back());
        tracks_.push_back(devtest::AddAudioTrack(project, base + ".wav"));
      } else {
        samples_.emplace_back();
        devtest::WriteAll(base + "/LIESMICH.TXT", devtest::Content(700 + 13 * i, static_cast<unsigned>(i + 1)));
        devtest::WriteAll(base + "/DATEN/INHALT.BIN",
                          devtest::Content(150000 + 4096 * i, static_cast<unsigned>(i + 9)));
        ISO_Track* iso = devtest::AddIsoTrack(project, base);
        iso->SetVolumeId("TRACK" + std::to_string(i + 1));
        tracks_.push_back(iso);
      }
    }
  }

  // The layout on the disc: track by track (open fixations between the
  // sessions), or the whole project disc-at-once from the write dialog.
  void WriteSource(VXScsiDoc* doc, const Layout& layout) {
    if (layout.dao) {
      services.QueueModal([](tk::Window& w) {
        auto& d = dynamic_cast<VXWriteDlg&>(w);
        ASSERT_TRUE(d.GetControl(VXWriteDlg::kDiscAtOnce)->IsChecked());
        devtest::WriteAndClose(d);
      });
      RunWriteDialog(nullptr, doc, projects_.front().get(), false, WriteDiscAtOnce);
      app->FlushClosed();
      ASSERT_TRUE(Errors().empty()) << Errors().front();
      // The dialog ejected the disc: back in.
      doc->GetDevice()->LoadTray();
      return;
    }
    int inSession = 0;
    for (size_t i = 0; i < layout.pieces.size(); ++i) {
      ASSERT_TRUE(doc->WriteTrack(tracks_[i], static_cast<uint8_t>(i + 1), 3)) << doc->GetErrorText();
      ++inSession;
      const bool last = i + 1 == layout.pieces.size();
      if (layout.pieces[i].endsSession || last) {
        ASSERT_TRUE(doc->FixateDisc(1, !last, inSession)) << doc->GetErrorText();
        inSession = 0;
      }
    }
  }

  vrec::ExportResult Export(const std::string& name) {
    vrec::ExportResult exported;
    std::string error;
    EXPECT_TRUE(vrec::ExportDisc(Recorder()->DiscFolder(), dir_ + "/" + name, "disc", exported, error)) << error;
    return exported;
  }

  // The copy job of the layout; its write dialog writes the way the source
  // was written.
  void CopyDisc(const Layout& layout) {
    if (layout.copy == Copy::kData) {
      services.QueueModal([](tk::Window& w) {
        auto& d = dynamic_cast<DlgCopy&>(w);
        d.GetControl(510)->Click();
      });
    } else {
      services.QueueModal([](tk::Window& w) {
        auto& d = dynamic_cast<DlgCopyAudio&>(w);
        d.GetControl(510)->Click();
      });
    }
    services.QueueAnswer(tk::Answer::Yes);  // "Legen Sie nun eine leere CDR ein"
    const bool dao = layout.dao;
    services.QueueModal([dao](tk::Window& w) {
      auto& d = dynamic_cast<VXWriteDlg&>(w);
      tk::Control* discAtOnce = d.GetControl(VXWriteDlg::kDiscAtOnce);
      if (discAtOnce->IsEnabled() && discAtOnce->IsChecked() != dao) discAtOnce->Click();
      devtest::WriteAndClose(d);
    });
    EXPECT_TRUE(app->NewJob(layout.copy == Copy::kData ? 2303 : 2308));
    app->FlushClosed();
  }

  void TearDown() override {
    if (app)
      for (tk::Document* d : app->GetDocuments())
        if (auto* p = dynamic_cast<VXPrjDoc*>(d)) p->SetSave(false);
    DeviceTest::TearDown();
  }

  std::vector<std::unique_ptr<Node_CDProject>> projects_;
  std::vector<Node_CDTrack*> tracks_;
  std::vector<std::string> samples_;  // per track; empty for data
};

TEST_P(EveryTrack, ReadsBackAndCopiesExactly) {
  const Layout& layout = GetParam();
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  ASSERT_NO_FATAL_FAILURE(MakeSources(layout));
  ASSERT_NO_FATAL_FAILURE(WriteSource(doc, layout));
  const vrec::ExportResult original = Export("original");
  const std::vector<ListedTrack> listed = CdInfoTracks(original);
  if (layout.dao) {
    // Back to back, each track as long as its WAV file, the lead-out right
    // after the last one's audio.
    ASSERT_EQ(listed.size(), layout.pieces.size() + 1);
    for (size_t i = 0; i < layout.pieces.size(); ++i)
      EXPECT_EQ(listed[i + 1].start - listed[i].start, layout.pieces[i].audioBlocks) << "track " << i + 1;
  }

  // Every track through the track-list dialog.
  std::vector<int> numbers;
  std::vector<int> modes;
  for (size_t i = 0; i < layout.pieces.size(); ++i) {
    numbers.push_back(static_cast<int>(i + 1));
    modes.push_back(layout.pieces[i].audioBlocks > 0 ? kAudioMode : kDataMode);
  }
  const std::string folder = dir_ + "/gelesen";
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgReadTracklist&>(w);
    d.GetControl(DlgReadTracklist::kFolder)->SetText(folder);
    d.GetControl(DlgReadTracklist::kRead)->Click();
    d.GetControl(DlgBase::kCancel)->Click();
  });
  RunReadTracklistDialog(doc, numbers, modes);
  app->FlushClosed();
  ASSERT_TRUE(Errors().empty()) << Errors().front() << "\n" << vrec::DescribeDisc(Recorder()->DiscState());

  size_t isoIndex = 0;
  int session = 1;
  for (size_t i = 0; i < layout.pieces.size(); ++i) {
    SCOPED_TRACE("track " + std::to_string(i + 1));
    const int trackSession = session;
    if (layout.pieces[i].endsSession) ++session;
    if (layout.pieces[i].audioBlocks > 0) {
      const std::string wav = kt_test::ReadFileBytes(folder + "/TRACK" + std::to_string(i + 1) + ".WAV");
      ASSERT_GE(wav.size(), 44u);
      // The samples to the block: nothing cut off, no silence added.
      EXPECT_EQ(wav.size() - 44, samples_[i].size());
      EXPECT_TRUE(wav.compare(44, std::string::npos, samples_[i]) == 0) << "the samples differ";
    } else {
      ASSERT_LT(isoIndex, original.isoPaths.size());
      // A later session's ISO file begins at block 0 of the disc.
      std::string iso = kt_test::ReadFileBytes(original.isoPaths[isoIndex++]);
      if (trackSession > 1) iso.erase(0, std::min(iso.size(), static_cast<size_t>(listed[i].start) * 2048));
      const std::string image = kt_test::ReadFileBytes(folder + "/TRACK" + std::to_string(i + 1) + ".IMG");
      EXPECT_EQ(image.size(), iso.size());
      EXPECT_TRUE(image == iso) << "the image differs from the exported ISO";
    }
  }

  // The copy, track for track: the user takes a minute to find the blank
  // disc once the source is out.
  Recorder()->ClearLog();
  bool swapped = false;
  services.SetPumpHook([&] {
    if (swapped) return;
    for (const auto& c : Recorder()->CommandLog())
      if (c.cdb.size() > 4 && c.cdb[0] == 0x1B && (c.cdb[4] & 0x03) == 0x02) swapped = true;
    if (swapped) clock_.Advance(kSwapMs + 1000);
  });
  ASSERT_NO_FATAL_FAILURE(CopyDisc(layout));
  services.SetPumpHook(nullptr);
  EXPECT_TRUE(swapped);
  const std::vector<std::string> errors = Errors();
  if (layout.copy == Copy::kData && layout.pieces.size() > 1)
    ASSERT_EQ(errors, std::vector<std::string>{kSeveralTracks});
  else
    ASSERT_TRUE(errors.empty()) << errors.front();
  const vrec::ExportResult copy = Export("copy");
  const std::vector<ListedTrack> copied = CdInfoTracks(copy);
  if (layout.copy == Copy::kData) {
    // The first track alone: its kind, and every block of its file system.
    ASSERT_EQ(copied.size(), 2u) << "one track and the lead-out";
    EXPECT_EQ(copied[0].kind, "data");
    ASSERT_FALSE(copy.isoPaths.empty());
    EXPECT_TRUE(kt_test::ReadFileBytes(copy.isoPaths[0]) == kt_test::ReadFileBytes(original.isoPaths[0]))
        << "the copy's track differs from the original's";
  } else {
    // Every track where the original has it (its gaps as written), of the
    // same length and with the same blocks.
    ASSERT_EQ(copied, listed);
    for (size_t i = 0; i + 1 < listed.size(); ++i) {
      SCOPED_TRACE("track " + std::to_string(i + 1));
      const long blocks = layout.pieces[i].audioBlocks;
      EXPECT_TRUE(BinBlocks(copy, copied[i].start, blocks) == BinBlocks(original, listed[i].start, blocks));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryTrack, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
