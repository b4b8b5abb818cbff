// Reading discs back, on the virtual recorder behind the real ASPI-style
// library: discs the program wrote are imported through the session
// dialog and give the tree that was written; damaged file systems give
// their message and no project; tracks read into files equal what the disc
// holds; the disc report shows, locks, prints and gives everything back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTableView>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_scsidoc.h"
#include "app/frame/dlg_volume.h"
#include "app/frame/vx_basewin.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/device_fixture.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_messages.h"
#include "lib/ui/kt_table.h"
#include "platform/tk/tk_testing.h"
#include "project/iso_writer.h"
#include "tests/image/iso_listing.h"

namespace {

using devtest::DeviceTest;
namespace fs = std::filesystem;

constexpr int kAudioBlocks = 300;
constexpr const char* kSessionFailed = "Das Lesen dieser Session ist fehlgeschlagen";

// Error and warning lines the device document sends to its windows.
class EventLog : public tk::Window {
 public:
  explicit EventLog(tk::Document* doc) : tk::Window(doc, tk::Rect{0, 0, 100, 100}, "log", 0) {}
  void DoUser(int code, void* data) override {
    if ((code == kUserErrorText || code == kUserWarningText) && data) errors.push_back(static_cast<const char*>(data));
  }
  std::vector<std::string> errors;
};

std::string Damaged(const std::string& detail) {
  return "Das Dateisystem des Datentracks ist beschädigt (" + detail + ").";
}

// Text with every run of blanks as one (the PDF's text keeps no columns).
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

class DiscReadTest : public DeviceTest {
 protected:
  VXScsiDoc* Open() {
    Start(OneRecorder("eject=same\n"));
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    if (doc) log_ = new EventLog(doc);
    return doc;
  }

  // A project of one data track from folder in the name mode.
  ISO_Track* NewIsoProject(const std::string& folder, int16_t mode) {
    projects_.push_back(std::make_unique<Node_CDProject>());
    projects_.back()->SetName("LESEN");
    auto* track = new ISO_Track();
    EXPECT_TRUE(projects_.back()->AddChild(track));
    track->SetNameMode(mode);
    auto* root = new FileNode();
    root->Names().SetSourcePath(folder);
    root->SetScanned(false, false);
    EXPECT_TRUE(track->AddChild(root));
    root->ScanTree();
    FileNode::MakeNamesUnique(root, mode, track->GetTable());
    return track;
  }

  void Write(VXScsiDoc* doc, Node_CDTrack* track, int number) {
    ASSERT_TRUE(doc->WriteTrack(track, static_cast<uint8_t>(number), 3)) << doc->GetErrorText();
  }
  void Fixate(VXScsiDoc* doc, bool open, int tracks) {
    ASSERT_TRUE(doc->FixateDisc(1, open, tracks)) << doc->GetErrorText();
  }

  // A data track from an image file at the disc's next address.
  void WriteImage(VXScsiDoc* doc, const std::string& bytes, int number) {
    const std::string path = dir_ + "/image" + std::to_string(number) + ".img";
    devtest::WriteAll(path, bytes);
    VX_ExternImageTrack image(path);
    image.SetTrackType(kTrackData);
    image.SetMode(1);
    image.SetBlockSize(kBlockData);
    Write(doc, &image, number);
  }

  // The session dialog as the menu opens it: the listed entries, then the
  // entry of track (none: the preselected one) is read.
  std::vector<std::string> ImportThroughMenu(VXScsiDoc* doc, int track = 0) {
    std::vector<std::string> listed;
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<VXReadSessionDlg&>(w);
      tk::Control* list = d.GetControl(VXReadSessionDlg::kList);
      for (int i = 0; i < list->CountItems(); ++i) listed.push_back(list->GetItem(i));
      EXPECT_TRUE(tk::testing::SaveScreenshot(&d, "read_session_dialog"));
      if (track) {
        for (int i = 0; i < list->CountItems(); ++i)
          if (list->GetItem(i) == "Track " + std::to_string(track)) list->SelectItem(i);
      }
      d.GetControl(VXReadSessionDlg::kRead)->Click();
    });
    doc->ShowReadSessionDialog();
    app->FlushClosed();
    return listed;
  }

  // The disc report of the device window's command (null: none opened).
  static VXReportWin* OpenReport(VXScsiDoc* doc) {
    doc->DoCommand(VXScsiDoc::kCmdDiscReport, nullptr);
    VXReportWin* report = nullptr;
    for (tk::Window* w : doc->GetWindows())
      if (auto* r = dynamic_cast<VXReportWin*>(w)) report = r;
    return report;
  }

  // The project document the import opened (null: none).
  VXPrjDoc* ImportedDocument() {
    for (tk::Document* d : app->GetDocuments())
      if (auto* p = dynamic_cast<VXPrjDoc*>(d); p && !d->IsClosed()) return p;
    return nullptr;
  }
  Node_CDProject* ImportedProject() {
    VXPrjDoc* imported = ImportedDocument();
    return imported ? imported->GetProject() : nullptr;
  }

  void ExpectSameTree(const ISO_Track& written, int16_t expectedMode) {
    Node_CDProject* project = ImportedProject();
    ASSERT_NE(project, nullptr) << (Errors().empty() ? "" : Errors().front());
    // A new document beside the device document, shown, with nothing to save.
    VXPrjDoc* imported = ImportedDocument();
    EXPECT_EQ(imported->GetId(), 2);
    EXPECT_FALSE(imported->GetWindows().empty());
    EXPECT_FALSE(imported->NeedsSaving());
    ASSERT_EQ(project->GetChildCount(), 1);
    auto* track = dynamic_cast<ISO_Track*>(project->GetChild(0));
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetNameMode(), expectedMode);
    const bool joliet = expectedMode == kNameJoliet;
    const imgtest::Listing got = imgtest::ListTree(*track->GetRoot(), joliet);
    EXPECT_EQ(got, imgtest::ListTree(*written.GetRoot(), joliet));
    EXPECT_GT(got.size(), 3u);
    std::vector<FileNode*> open = {track->GetRoot()};
    while (!open.empty()) {
      FileNode* f = open.back();
      open.pop_back();
      EXPECT_TRUE(f->IsImported()) << f->Names().GetSourcePath();
      for (Node* c : f->GetChildren()) open.push_back(static_cast<FileNode*>(c));
    }
  }

  EventLog* log_ = nullptr;
  std::vector<std::unique_ptr<Node_CDProject>> projects_;
};

// ---------------------------------------------------------------------------
// Session import round trips

struct RoundTrip {
  const char* name;
  int16_t mode;           // name mode the disc is written in
  int16_t importedMode;   // name mode of the imported track
  const char* tree;       // "plain", "long" (folder names beyond 8.3), "deep"
  bool secondSession;     // the data track is the disc's second session
  bool audioFirst;        // an audio track before the data track
};

void PrintTo(const RoundTrip& r, std::ostream* os) { *os << r.name; }

void MakeTree(const std::string& folder, const std::string& kind, unsigned seed) {
  devtest::WriteAll(folder + "/README.TXT", devtest::Content(300, seed));
  devtest::WriteAll(folder + "/DATA.BIN", devtest::Content(70000, seed + 1));
  devtest::WriteAll(folder + "/EMPTY.TXT", "");
  if (kind == "long") {
    devtest::WriteAll(folder + "/Ein langer Ordnername/Bericht 2026.txt", devtest::Content(5000, seed + 2));
    devtest::WriteAll(folder + "/Ein langer Ordnername/Unterordner mit Namen/x.dat", devtest::Content(9, seed + 3));
  } else if (kind == "deep") {
    devtest::WriteAll(folder + "/A/B/C/D/E/F/G/TIEF.DAT", devtest::Content(4097, seed + 2));
    devtest::WriteAll(folder + "/A/B/C/MITTE.DAT", devtest::Content(2048, seed + 3));
  } else {
    devtest::WriteAll(folder + "/SUB/INNER.DAT", devtest::Content(5000, seed + 2));
  }
}

class SessionRoundTrip : public DiscReadTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SessionRoundTrip, ImportedTreeEqualsWhatWasWritten) {
  const RoundTrip& row = GetParam();
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  int number = 1;
  if (row.audioFirst) {
    devtest::WriteWave(dir_ + "/a.wav", devtest::Content(static_cast<size_t>(kAudioBlocks) * 2352, 3));
    AudioTrack audio(dir_ + "/a.wav");
    Write(doc, &audio, number++);
  }
  if (row.secondSession) {
    MakeTree(dir_ + "/first", "plain", 50);
    ISO_Track* first = NewIsoProject(dir_ + "/first", kNameJoliet);
    Write(doc, first, number++);
    Fixate(doc, true, 1);
  }
  MakeTree(dir_ + "/src", row.tree, 1);
  ISO_Track* iso = NewIsoProject(dir_ + "/src", row.mode);
  const int dataTrack = number;
  Write(doc, iso, number++);
  Fixate(doc, false, row.audioFirst ? 2 : 1);
  ASSERT_TRUE(Errors().empty()) << Errors().front();

  // The dialog's status line follows the import.
  std::vector<std::string> status;
  services.SetPumpHook([&] {
    DlgGaugeBase* gauge = DlgGaugeBase::GetCurrent();
    tk::Control* c = gauge ? gauge->GetControl(VXReadSessionDlg::kStatus) : nullptr;
    if (c && (status.empty() || status.back() != c->GetText())) status.push_back(c->GetText());
  });
  const std::vector<std::string> listed = ImportThroughMenu(doc);
  services.SetPumpHook(nullptr);
  for (const char* text : {"Suche Volume-Descriptor...", "Pfadtabelle", "/"})
    EXPECT_NE(std::find(status.begin(), status.end(), text), status.end()) << text << ": " << testing::PrintToString(status);
  // Only data tracks are listed; the newest is preselected.
  std::vector<std::string> expected;
  if (row.secondSession) expected.push_back("Track " + std::to_string(dataTrack - 1));
  expected.push_back("Track " + std::to_string(dataTrack));
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ExpectSameTree(*iso, row.importedMode);
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
}

INSTANTIATE_TEST_SUITE_P(
    Discs, SessionRoundTrip,
    ::testing::Values(RoundTrip{"IsoOnly", kNameLevel1, kNameLevel1, "plain", false, false},
                      RoundTrip{"IsoAndJoliet", kNameJoliet, kNameJoliet, "plain", false, false},
                      RoundTrip{"FolderNamesBeyond83", kNameUnchanged, kNameUnchanged, "long", false, false},
                      RoundTrip{"DeepTree", kNameJoliet, kNameJoliet, "deep", false, false},
                      RoundTrip{"SecondSession", kNameJoliet, kNameJoliet, "plain", true, false},
                      RoundTrip{"AudioThenData", kNameLevel1, kNameLevel1, "plain", false, true}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged file systems

struct Damage {
  const char* name;
  void (*apply)(std::string& image);
  std::vector<std::string> messages;  // the last error lines, in order
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

unsigned char* At(std::string& image, size_t offset) { return reinterpret_cast<unsigned char*>(&image[offset]); }
constexpr size_t kDescriptor = 16 * 2048;
size_t PathTable(std::string& image) { return GetLE32(At(image, kDescriptor + 140)) * size_t{2048}; }
size_t RootDir(std::string& image) { return GetLE32(At(image, kDescriptor + 156 + 2)) * size_t{2048}; }
void SetBoth32(std::string& image, size_t offset, uint32_t value) {
  PutLE32(At(image, offset), value);
  PutBE32(At(image, offset + 4), value);
}
// The path-table size of every descriptor up to the set terminator (the
// image repeats its descriptor).
void SetTableSize(std::string& image, uint32_t value) {
  for (size_t d = kDescriptor; static_cast<unsigned char>(image[d]) != 255; d += 2048) SetBoth32(image, d + 132, value);
}

const std::string kPathTable = "Fehler beim Lesen der Pfadtabelle";

const Damage kDamages[] = {
    {"PathTableSize0", [](std::string& i) { SetTableSize(i, 0); },
     {kPathTable, Damaged("Größe der Pfadtabelle 0")}},
    // Only the root's record: the subdirectory its directory names is missing.
    {"PathTableSize10", [](std::string& i) { SetTableSize(i, 10); },
     {Damaged("Verzeichnis 'SUB' fehlt in der Pfadtabelle")}},
    {"PathTableHuge", [](std::string& i) { SetTableSize(i, 0x7FFFFFF0u); },
     {kPathTable, Damaged("Größe der Pfadtabelle 2147483632")}},
    {"PathTableBeyondTheDriveBuffer", [](std::string& i) { SetTableSize(i, 400000); },
     {kPathTable, "Die Pfadtabelle ist größer als der Datenpuffer des Laufwerks."}},
    {"ForwardParent", [](std::string& i) { PutLE16(At(i, PathTable(i) + 10 + 6), 5); },
     {kPathTable, Damaged("Elternverzeichnis 5 des Verzeichnisses 2")}},
    {"RecordAcrossTheSectorEnd",
     [](std::string& i) {
       // The first sector of the root directory: its last record grows
       // beyond the sector's end.
       const size_t root = RootDir(i);
       size_t pos = 0, last = 0;
       while (pos < 2048 && i[root + pos] != 0) {
         last = pos;
         pos += static_cast<unsigned char>(i[root + pos]);
       }
       i[root + last] = static_cast<char>(2048 - last + 16);
     },
     {}},
    {"HugeDirectory", [](std::string& i) { SetBoth32(i, RootDir(i) + 10, 0x7FFFF800u); },
     {Damaged("Verzeichnisgröße 2147481600")}},
    {"DirectoryBeyondTheTrack", [](std::string& i) { SetBoth32(i, RootDir(i) + 10, 4 * 1024 * 1024); },
     {Damaged("Verzeichnis außerhalb des Volumes")}},
    {"NoDescriptor", [](std::string& i) { memcpy(&i[kDescriptor + 1], "CD002", 5); },
     {"Kein ISO-Volume Descriptor gefunden!"}},
};

class DamagedDisc : public DiscReadTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedDisc, GivesItsMessageAndNoProject) {
  const Damage& row = GetParam();
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  // Enough files in the root that its directory takes two sectors.
  for (int k = 0; k < 60; ++k) devtest::WriteAll(dir_ + "/src/FILE" + std::to_string(k) + ".TXT", "x");
  devtest::WriteAll(dir_ + "/src/SUB/INNER.DAT", devtest::Content(100, 1));
  // And a volume larger than the drive's data buffer.
  devtest::WriteAll(dir_ + "/src/LARGE.BIN", devtest::Content(600000, 2));
  ISO_Track* iso = NewIsoProject(dir_ + "/src", kNameLevel1);
  const std::string path = dir_ + "/good.img";
  ASSERT_EQ(isoimage::CreateImageFile(*iso, path, 0, nullptr), nullptr);
  std::string image = kt_test::ReadFileBytes(path);
  row.apply(image);
  WriteImage(doc, image, 1);
  Fixate(doc, false, 1);
  ASSERT_TRUE(Errors().empty()) << Errors().front();

  ImportThroughMenu(doc);
  EXPECT_EQ(ImportedProject(), nullptr) << "no half-built project";
  EXPECT_EQ(Errors(), std::vector<std::string>{kSessionFailed});
  std::vector<std::string> messages = row.messages;
  if (messages.empty()) {
    // Where the record starts depends on the names: the sector and byte of
    // the record are given.
    ASSERT_FALSE(log_->errors.empty());
    EXPECT_EQ(log_->errors.back().rfind(Damaged("Verzeichniseintrag in Sektor ").substr(0, 60), 0), 0u)
        << log_->errors.back();
    EXPECT_NE(log_->errors.back().find(" bei Byte "), std::string::npos) << log_->errors.back();
  } else {
    ASSERT_GE(log_->errors.size(), messages.size());
    std::vector<std::string> last(log_->errors.end() - static_cast<long>(messages.size()), log_->errors.end());
    EXPECT_EQ(last, messages);
  }
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Discs, DamagedDisc, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

TEST_F(DiscReadTest, CancelledImportOpensNoProject) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  MakeTree(dir_ + "/src", "deep", 1);
  ISO_Track* iso = NewIsoProject(dir_ + "/src", kNameJoliet);
  Write(doc, iso, 1);
  Fixate(doc, false, 1);
  // Cancel as soon as the import reads the disc.
  VXReadSessionDlg* dialog = nullptr;
  services.SetPumpHook([&] {
    if (dialog && dialog->IsBusy()) dialog->GetControl(DlgBase::kCancel)->Click();
  });
  services.QueueModal([&](tk::Window& w) {
    dialog = &dynamic_cast<VXReadSessionDlg&>(w);
    dialog->GetControl(VXReadSessionDlg::kRead)->Click();
    dialog = nullptr;
  });
  doc->ShowReadSessionDialog();
  services.SetPumpHook(nullptr);
  app->FlushClosed();
  EXPECT_EQ(ImportedProject(), nullptr);
  EXPECT_EQ(Errors(), std::vector<std::string>{kSessionFailed});
}

// ---------------------------------------------------------------------------
// Tracks into files

// An audio track read back: the source samples, then the silence up to the
// next track's start (the track's length as the table of contents gives it).
bool SamplesThenSilence(const std::string& read, const std::string& samples) {
  if (read.size() < samples.size() || read.compare(0, samples.size(), samples) != 0) return false;
  return read.find_first_not_of('\0', samples.size()) == std::string::npos;
}

TEST_F(DiscReadTest, TracksReadIntoFilesEqualTheDisc) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  const std::string samples = devtest::Content(static_cast<size_t>(kAudioBlocks) * 2352, 8);
  devtest::WriteWave(dir_ + "/a.wav", samples);
  AudioTrack audio(dir_ + "/a.wav");
  Write(doc, &audio, 1);
  MakeTree(dir_ + "/src", "plain", 1);
  Write(doc, NewIsoProject(dir_ + "/src", kNameJoliet), 2);
  Fixate(doc, false, 2);
  vrec::ExportResult exported;
  std::string error;
  ASSERT_TRUE(vrec::ExportDisc(Recorder()->DiscFolder(), dir_ + "/export", "disc", exported, error)) << error;
  ASSERT_EQ(exported.isoPaths.size(), 1u);

  // The audio track: WAV proposed, the samples read back, and only the
  // file just written can be played.
  std::string played;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXReadTrackDlg&>(w);
    EXPECT_EQ(d.GetControl(VXReadTrackDlg::kBlockSize)->GetSelectedItem(), 3);
    EXPECT_EQ(d.GetControl(VXReadTrackDlg::kType)->GetText(), "Digital Audio");
    EXPECT_EQ(d.GetControl(VXReadTrackDlg::kPath)->GetText(), dir_ + "/tmp/track1.WAV");
    EXPECT_FALSE(d.GetControl(VXReadTrackDlg::kPlay)->IsEnabled());
    d.GetControl(VXReadTrackDlg::kRead)->Click();
    EXPECT_TRUE(tk::testing::SaveScreenshot(&d, "read_track_dialog_done"));
    EXPECT_TRUE(d.GetControl(VXReadTrackDlg::kPlay)->IsEnabled());
    d.GetControl(VXReadTrackDlg::kPath)->SetText("/etc/passwd");
    d.GetControl(VXReadTrackDlg::kPlay)->Click();
    d.GetControl(DlgBase::kCancel)->Click();
  });
  // The desktop has no program for WAV files: its opener says so only
  // after it started, and the user reads why nothing plays.
  services.SetStartedProgramsFail(true);
  RunReadTrackDialog(doc, 1, 15);
  app->FlushClosed();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(services.ShownTexts("document"), std::vector<std::string>{dir_ + "/tmp/track1.WAV"});
  services.EndStartedPrograms();
  services.SetStartedProgramsFail(false);
  EXPECT_EQ(services.ShownTexts("error"), std::vector<std::string>{KT_FormatMessage(2642, dir_ + "/tmp/track1.WAV")});
  services.ClearShown();
  const std::string wav = kt_test::ReadFileBytes(dir_ + "/tmp/track1.WAV");
  ASSERT_GE(wav.size(), 44u);
  EXPECT_TRUE(SamplesThenSilence(wav.substr(44), samples)) << "the samples differ from the source";

  // The data track equals the exported ISO; a file already there is
  // replaced only after a yes.
  const std::string iso = kt_test::ReadFileBytes(exported.isoPaths[0]);
  const std::string target = dir_ + "/tmp/track2.IMG";
  devtest::WriteAll(target, "old");
  for (tk::Answer answer : {tk::Answer::No, tk::Answer::Yes}) {
    services.QueueAnswer(answer);
    services.QueueModal([&](tk::Window& w) {
      auto& d = dynamic_cast<VXReadTrackDlg&>(w);
      EXPECT_EQ(d.GetControl(VXReadTrackDlg::kBlockSize)->GetSelectedItem(), 0);
      EXPECT_EQ(d.GetControl(VXReadTrackDlg::kPath)->GetText(), target);
      d.GetControl(VXReadTrackDlg::kRead)->Click();
      d.GetControl(DlgBase::kCancel)->Click();
    });
    RunReadTrackDialog(doc, 2, 1);
    app->FlushClosed();
    if (answer == tk::Answer::No) {
      EXPECT_EQ(kt_test::ReadFileBytes(target), "old");
    }
  }
  const std::string back = kt_test::ReadFileBytes(target);
  ASSERT_GE(back.size(), iso.size());
  EXPECT_TRUE(back.compare(0, iso.size(), iso) == 0) << "the image differs from the exported ISO";
  EXPECT_TRUE(ImageInfo(target).fromSideFile);
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);

  // Both tracks at once, into a folder typed with a long name and a
  // trailing separator: used whole, without the separator.
  const std::string folder = dir_ + "/" + std::string(60, 'f');
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgReadTracklist&>(w);
    EXPECT_EQ(d.GetControl(DlgReadTracklist::kTracks)->GetText(), "1,2");
    d.GetControl(DlgReadTracklist::kFolder)->SetText(folder + "/");
    EXPECT_TRUE(tk::testing::SaveScreenshot(&d, "read_tracklist_dialog"));
    d.GetControl(DlgReadTracklist::kRead)->Click();
    EXPECT_EQ(d.GetControl(DlgReadTracklist::kFolder)->GetText(), folder);
    d.GetControl(DlgBase::kCancel)->Click();
  });
  RunReadTracklistDialog(doc, {1, 2}, {15, 1});
  app->FlushClosed();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(SamplesThenSilence(kt_test::ReadFileBytes(folder + "/TRACK1.WAV").substr(44), samples));
  EXPECT_TRUE(kt_test::ReadFileBytes(folder + "/TRACK2.IMG") == back);
}

// "Track-Info" on a High Sierra disc shows what its descriptor holds, each
// field taken where that layout keeps it.
TEST_F(DiscReadTest, HighSierraDescriptorShowsItsFields) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  std::string image(40 * 2048, '\0');
  auto put = [&](size_t at, size_t size, const std::string& text) {
    image.replace(at, size, std::string(size, ' '));
    image.replace(at, text.size(), text);
  };
  const size_t pvd = 16 * 2048;
  image[pvd + 8] = 1;
  image.replace(pvd + 9, 5, "CDROM");
  image[pvd + 14] = 1;
  put(pvd + 16, 32, "ALTES SYSTEM");
  put(pvd + 48, 32, "HOCHSIERRA");
  PutLE32(reinterpret_cast<uint8_t*>(image.data()) + pvd + 88, 40);
  PutLE16(reinterpret_cast<uint8_t*>(image.data()) + pvd + 136, 2048);
  put(pvd + 342, 128, "VERLAG");
  put(pvd + 470, 128, "ERSTELLER");
  put(pvd + 598, 128, "ANWENDUNG");
  put(pvd + 726, 32, "RECHTE.TXT");
  put(pvd + 758, 32, "KURZ.TXT");
  image.replace(pvd + 790, 16, "1988050612000000");
  const size_t end = 17 * 2048;
  image[end + 8] = static_cast<char>(255);
  image.replace(end + 9, 5, "CDROM");
  WriteImage(doc, image, 1);
  Fixate(doc, false, 1);

  std::vector<std::string> fields;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXIsoInfoDlg&>(w);
    for (int id : {VXIsoInfoDlg::kVolume, VXIsoInfoDlg::kPublisher, VXIsoInfoDlg::kDataPreparer,
                   VXIsoInfoDlg::kApplication, VXIsoInfoDlg::kCopyright, VXIsoInfoDlg::kAbstract})
      fields.push_back(d.GetControl(id)->GetText());
    fields.push_back(d.GetControl(VXIsoInfoDlg::kCreated)->GetText().substr(0, 10));
    d.GetControl(DlgBase::kCancel)->Click();
  });
  doc->ShowVolumeDescriptor(1);
  app->FlushClosed();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  const std::vector<std::string> expected = {"HOCHSIERRA", "VERLAG",   "ERSTELLER", "ANWENDUNG",
                                             "RECHTE.TXT", "KURZ.TXT", "06.05.1988"};
  EXPECT_EQ(fields, expected);
}

TEST_F(DiscReadTest, FailedReadLeavesNoFileAndNoSideFile) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  WriteImage(doc, devtest::Content(600 * 2048, 5), 1);
  Fixate(doc, false, 1);
  Recorder()->InjectMediumError(100);
  const std::string target = dir_ + "/tmp/track1.IMG";
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXReadTrackDlg&>(w);
    d.GetControl(VXReadTrackDlg::kRead)->Click();
    d.GetControl(DlgBase::kCancel)->Click();
  });
  RunReadTrackDialog(doc, 1, 1);
  app->FlushClosed();
  EXPECT_EQ(services.ShownTexts("info").size(), 1u) << "a note with the drive's text";
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(ImageInfo::SideFilePath(target)));

  // In a list, the first failure stops it with a message.
  services.ClearShown();
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<DlgReadTracklist&>(w);
    d.GetControl(DlgReadTracklist::kRead)->Click();
    d.GetControl(DlgBase::kCancel)->Click();
  });
  RunReadTracklistDialog(doc, {1}, {1});
  app->FlushClosed();
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0].rfind("Track 1: ", 0), 0u) << Errors()[0];
  EXPECT_FALSE(fs::exists(dir_ + "/tmp/TRACK1.IMG"));

  // Cancelled while it reads: stopped, nothing left, the dialog usable.
  Recorder()->ClearFaults();
  services.ClearShown();
  VXReadTrackDlg* dialog = nullptr;
  bool pressed = false;
  services.SetPumpHook([&] {
    if (!dialog || pressed || !doc->IsReading()) return;
    pressed = true;
    dialog->GetControl(DlgBase::kCancel)->Click();
  });
  services.QueueModal([&](tk::Window& w) {
    dialog = &dynamic_cast<VXReadTrackDlg&>(w);
    dialog->GetControl(VXReadTrackDlg::kRead)->Click();
    EXPECT_FALSE(dialog->IsBusy());
    EXPECT_TRUE(dialog->GetControl(VXReadTrackDlg::kRead)->IsEnabled());
    dialog->GetControl(DlgBase::kCancel)->Click();
    dialog = nullptr;
  });
  RunReadTrackDialog(doc, 1, 1);
  services.SetPumpHook(nullptr);
  app->FlushClosed();
  EXPECT_TRUE(pressed);
  EXPECT_EQ(services.ShownTexts("info"), std::vector<std::string>{"Abbruch durch den Benutzer"});
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(ImageInfo::SideFilePath(target)));
  EXPECT_FALSE(doc->IsReading());
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
}

// ---------------------------------------------------------------------------
// The disc report

TEST(DiscReportRows, LengthsSizesAndSessions) {
  // Sizes in the measure of the whole program (2^20 bytes of 2048-byte
  // blocks), audio and data alike.
  EXPECT_EQ(VXReportWin::RowText(3, 15, 0, 22500), " 3\tDigital Audio\t05:00 -  43MB\twithout emp\t2 Channels");
  EXPECT_EQ(VXReportWin::RowText(4, 15, 9, 22500), " 4\tDigital Audio\t05:00 -  43MB\twith emp\t4 Channels");
  EXPECT_EQ(VXReportWin::RowText(1, 1, 4, 22500), " 1\tMode 1 CD-ROM\t05:00 -  43MB\t--------\t---------------");
  EXPECT_EQ(VXReportWin::PrintLine(1, 1, 4, 22500), " 1     Mode 1 CD-ROM    05:00    --------   ---------------");
  unsigned char image[ScsiDevice::kImageSize] = {};
  bool open = true;
  EXPECT_EQ(VXReportWin::SessionCount(image, &open), 1);
  EXPECT_FALSE(open);
  // The drive's own reply: first and last finished session, then the
  // first track of the last one.
  image[2] = 1;
  image[3] = 2;
  image[6] = 3;
  EXPECT_EQ(VXReportWin::SessionCount(image, &open), 2);
  EXPECT_FALSE(open);
  // The session list the drivers keep: entries numbered from 1.
  for (int k = 0; k < 99; ++k) image[4 + 8 * k] = static_cast<unsigned char>(k + 1);
  image[6] = 0;
  image[2] = 2;
  image[3] = 3;
  EXPECT_EQ(VXReportWin::SessionCount(image, &open), 2);
  image[4 + 8 * 2 + 2] = 5;
  EXPECT_EQ(VXReportWin::SessionCount(image, &open), 3);
  EXPECT_TRUE(open);
  // A session number beyond the image's entries is not looked up.
  image[3] = 255;
  EXPECT_EQ(VXReportWin::SessionCount(image, &open), 2);
  EXPECT_FALSE(open);
  // Sessions by the places of their tracks: track-at-once tracks a pause
  // apart share one; a lead-out and lead-in between them part them.
  EXPECT_EQ(VXReportWin::SessionsOfTracks({}), 0);
  EXPECT_EQ(VXReportWin::SessionsOfTracks({{0, 1000}, {1152, 2000}}), 1);
  EXPECT_EQ(VXReportWin::SessionsOfTracks({{0, 1000}, {1152, 2000}, {2000 + 11250 + 150, 20000}}), 2);
  EXPECT_EQ(VXReportWin::SessionsOfTracks({{0, 1000}, {1000 + 6749, 9000}}), 1);
  EXPECT_EQ(VXReportWin::SessionsOfTracks({{0, 1000}, {1000 + 6750, 9000}, {9000 + 6900, 17000}}), 3);
}

// A disc whose second session holds a track but is not closed counts that
// session and says it is unfinished, on recorders of each kind of session
// list (the drive's own reply, a list the driver builds).
class OpenSessionReport : public DiscReadTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OpenSessionReport, CountsTheOpenSessionAndSaysSo) {
  Start(OneRecorder(std::string("eject=same\nmodel=") + GetParam() + "\n"));
  VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);
  MakeTree(dir_ + "/src1", "plain", 1);
  Write(doc, NewIsoProject(dir_ + "/src1", kNameJoliet), 1);
  Fixate(doc, true, 1);
  MakeTree(dir_ + "/src2", "plain", 2);
  Write(doc, NewIsoProject(dir_ + "/src2", kNameJoliet), 2);
  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.sessions.size(), 2u) << vrec::DescribeDisc(disc);
  ASSERT_FALSE(disc.sessions[1].closed) << vrec::DescribeDisc(disc);
  doc->NotifyViews(kUserRefresh, nullptr);

  VXReportWin* report = OpenReport(doc);
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(report->GetControl(VXReportWin::kTrackCount)->GetText(), "2");
  EXPECT_EQ(report->GetControl(VXReportWin::kSessionCount)->GetText(), "2");
  EXPECT_TRUE(report->IsLastSessionOpen());
  EXPECT_TRUE(report->GetControl(VXReportWin::kUnfinished)->IsVisible());
}

INSTANTIATE_TEST_SUITE_P(Recorders, OpenSessionReport,
                         ::testing::Values("cr-2801te", "cr-4804te", "crx100e", "crw4260", "mp6200s", "px-w8220t"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name;
                           for (const char* p = info.param; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(DiscReadTest, ReportShowsLocksPrintsAndGivesBack) {
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  devtest::WriteWave(dir_ + "/a.wav", devtest::Content(static_cast<size_t>(kAudioBlocks) * 2352, 3));
  AudioTrack audio(dir_ + "/a.wav");
  Write(doc, &audio, 1);
  MakeTree(dir_ + "/src", "plain", 1);
  Write(doc, NewIsoProject(dir_ + "/src", kNameJoliet), 2);
  Fixate(doc, true, 2);
  doc->NotifyViews(kUserRefresh, nullptr);
  Recorder()->ClearLog();

  VXReportWin* report = OpenReport(doc);
  ASSERT_NE(report, nullptr);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(report->GetWindowId(), kWinReport);
  EXPECT_EQ(doc->GetTimerSuspendCount(), 1);
  EXPECT_EQ(report->GetControl(VXReportWin::kTrackCount)->GetText(), "2");
  // One finished session; the disc is open for the next, no session is
  // left unfinished.
  EXPECT_EQ(report->GetControl(VXReportWin::kSessionCount)->GetText(), "1");
  EXPECT_FALSE(report->IsLastSessionOpen());
  KT_StringTable* list = report->GetTrackList();
  ASSERT_EQ(list->GetRowCount(), 2);
  // Columns in the proportions 4:10:10:8:10 of the list's width in
  // characters of its font, none narrower than its longest text.
  {
    const int c = static_cast<int>(list->GetFrame().Width()) / list->TextWidth("n");
    const auto column = [c](int share, int least) { return std::max(c * share / 48, least); };
    EXPECT_EQ(list->GetColumnChars(),
              (std::vector<int>{column(4, 5), column(10, 13), column(10, 13), column(8, 11), column(10, 15)}))
        << "the width of \"n\" is " << list->TextWidth("n");
  }
  EXPECT_EQ(list->RowText(0).substr(0, 20), " 1\tDigital Audio\t00:");
  EXPECT_EQ(list->RowText(1).substr(0, 14), " 2\tCD-ROM\t00:1");
  EXPECT_FALSE(report->GetControl(VXReportWin::kUsed)->GetText().empty());
  int lock = -1;
  for (const auto& cmd : Recorder()->CommandLog())
    if (!cmd.cdb.empty() && cmd.cdb[0] == 0x1E) lock = cmd.cdb[4] & 1;
  EXPECT_EQ(lock, 1) << "the tray is locked while the report is open";

  EXPECT_TRUE(tk::testing::SaveScreenshot(report, "disc_report"));
  // Every cell and heading shows its whole text ("without emphasis" was
  // cut to "without emp…"), including rows this disc does not have.
  auto* view = qobject_cast<QTableView*>(list->GetWidget());
  ASSERT_NE(view, nullptr);
  std::vector<std::string> rows = {list->RowText(0), list->RowText(1),
                                   VXReportWin::RowText(99, 15, 9, 359999), VXReportWin::RowText(99, 2, 4, 359999),
                                   "Track\tModus\tLänge\tEmphasis\tChannel"};
  for (const std::string& row : rows) {
    const QStringList cells = QString::fromStdString(row).split('\t');
    for (int c = 0; c < cells.size(); ++c) {
      // The text plus the cell's margins on both sides.
      const int need = view->fontMetrics().horizontalAdvance(cells[c]) + 8;
      EXPECT_LE(need, view->columnWidth(c)) << "'" << cells[c].toStdString() << "' is cut";
    }
  }
  int columns = 0;
  for (int c = 0; c < 5; ++c) columns += view->columnWidth(c);
  EXPECT_LE(columns, view->viewport()->width()) << "every column on view without scrolling";

  // A larger window gives the track list the room; the buttons stay at the
  // right edge and the space lines at the bottom.
  {
    const tk::Rect outer = report->GetOuterFrame();
    const tk::Rect listBefore = list->GetFrame();
    const tk::Rect closeBefore = report->GetControl(160)->GetFrame();
    const tk::Rect usedBefore = report->GetControl(VXReportWin::kUsed)->GetFrame();
    report->SetOuterFrame(tk::Rect{outer.left, outer.top, outer.right + 200, outer.bottom + 120});
    QCoreApplication::processEvents();
    EXPECT_EQ(list->GetFrame(), (tk::Rect{listBefore.left, listBefore.top, listBefore.right + 200, listBefore.bottom + 120}));
    EXPECT_EQ(report->GetControl(160)->GetFrame().left, closeBefore.left + 200);
    EXPECT_EQ(report->GetControl(160)->GetFrame().top, closeBefore.top);
    EXPECT_EQ(report->GetControl(VXReportWin::kUsed)->GetFrame().top, usedBefore.top + 120);
    EXPECT_EQ(report->GetControl(VXReportWin::kUsed)->GetFrame().left, usedBefore.left);
    report->SetOuterFrame(outer);
  }

  // Enter with nothing selected opens nothing.
  list->DoOpen();
  EXPECT_TRUE(Errors().empty());
  // An audio row has no descriptor.
  list->SelectRow(0, true);
  report->DoCommand(VXReportWin::kTrackList, nullptr);
  list->DoOpen();
  EXPECT_EQ(Errors(), std::vector<std::string>{"Zur Zeit ist eine PQ-Code Unterstützung nicht möglich"});
  services.ClearShown();
  // Two rows: no descriptor, but reading.
  list->SelectRow(0, true);
  list->SelectRow(1, true);
  report->DoCommand(VXReportWin::kTrackList, nullptr);
  EXPECT_FALSE(report->GetControl(VXReportWin::kInfo)->IsEnabled());
  EXPECT_TRUE(report->GetControl(VXReportWin::kRead)->IsEnabled());
  // The track-list dialog leaves the refresh as the report set it.
  int suspendsInList = -1;
  services.QueueModal([&](tk::Window& w) {
    EXPECT_TRUE(dynamic_cast<DlgReadTracklist*>(&w) != nullptr);
    suspendsInList = doc->GetTimerSuspendCount();
    w.GetControl(310)->Click();
  });
  report->DoCommand(VXReportWin::kRead, nullptr);
  app->FlushClosed();
  EXPECT_EQ(suspendsInList, 1);
  EXPECT_EQ(doc->GetTimerSuspendCount(), 1);
  // One data row: its descriptor, read-only.
  list->SelectRow(0, false);
  report->DoCommand(VXReportWin::kTrackList, nullptr);
  EXPECT_TRUE(report->GetControl(VXReportWin::kInfo)->IsEnabled());
  std::string shownTitle;
  services.QueueModal([&](tk::Window& w) {
    shownTitle = w.GetTitle();
    EXPECT_EQ(w.GetControl(853)->GetText(), "LESEN");
    w.GetControl(2) ? w.GetControl(2)->Click() : w.GetControl(310)->Click();
  });
  list->DoOpen();
  EXPECT_FALSE(shownTitle.empty()) << "the descriptor dialog was shown";
  EXPECT_TRUE(Errors().empty()) << Errors().front();

  // Printed to PDF.
  const std::string pdf = dir_ + "/report.pdf";
  services.SetPdfOutput(pdf);
  report->DoMenuCommand(tk::cmd::kPrint);
  ASSERT_EQ(services.ShownTexts("print"), std::vector<std::string>{"CD-Report"});
  if (kt_test::HaveTool("pdftotext")) {
    const std::string text = Squeezed(kt_test::PdfText(pdf));
    for (const char* s : {"CD-Information", "Datum:", "Digital Audio", "2 CD-ROM", "Emphasis:", "Anzahl der finished Sessions: 1"})
      EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  }
  if (kt_test::HaveTool("pdftoppm")) {
    // The printed page beside the screenshots, for a look.
    std::string png = tk::testing::ScreenshotPath("disc_report_print");
    png.resize(png.size() - 4);  // pdftoppm adds ".png"
    const kt_test::ToolResult page = kt_test::RunTool({"pdftoppm", "-png", "-r", "60", "-singlefile", pdf, png});
    EXPECT_EQ(page.exitCode, 0) << page.out;
  }

  // Closing gives the refresh and the tray back.
  Recorder()->ClearLog();
  report->GetControl(VXReportWin::kClose)->Click();
  app->FlushClosed();
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);
  lock = -1;
  for (const auto& cmd : Recorder()->CommandLog())
    if (!cmd.cdb.empty() && cmd.cdb[0] == 0x1E) lock = cmd.cdb[4] & 1;
  EXPECT_EQ(lock, 0) << "the tray is unlocked";
}

}  // namespace
