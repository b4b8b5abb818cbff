// The device document against the virtual recorder behind the real
// ASPI-style library: opening the recorder, the medium rule, the device
// commands, the refresh and its suspend count, and the track operations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_scsiwin.h"
#include "app/frame/vx_basewin.h"
#include "app_device/device_fixture.h"
#include "device/drivers/scsi_device.h"
#include "project/iso_writer.h"

namespace {

using devtest::DeviceTest;

constexpr int kTestUnitReady = 0x00;
constexpr int kModeSelect10 = 0x55;
constexpr int kInquiry = 0x12;

// A device window as the document sees it: user events are recorded, and
// the refresh timer keeps a suspend count (-1 until the window is set up).
class FakeDeviceWin : public tk::Window, public VXDeviceTimerWindow {
 public:
  explicit FakeDeviceWin(tk::Document* doc) : tk::Window(doc, tk::Rect{0, 0, 200, 200}, "Gerät", 0) {
    SetWindowId(kWinDevice);
    ResumeTimer();
  }
  void SuspendTimer() override { --count; }
  bool ResumeTimer() override {
    ++count;
    return count >= 0;
  }
  void DoUser(int code, void* data) override {
    events.push_back(code);
    texts.push_back(data && code != kUserRefresh ? static_cast<const char*>(data) : "");
    if (onUser) onUser(code);
  }
  bool TimerRuns() const { return count >= 0; }

  int count = -1;
  std::vector<int> events;
  std::vector<std::string> texts;
  std::function<void(int)> onUser;
};

FakeDeviceWin* g_lastWindow = nullptr;
tk::Window* MakeFakeWindow(VXScsiDoc& doc) {
  g_lastWindow = new FakeDeviceWin(&doc);
  return g_lastWindow;
}

// The program's hooks with a window that records what the document tells it.
const VXScsiDoc::Hooks kFakeWindowHooks{MakeFakeWindow, MakeReportWindow, RunBlankDialog, RunFixateDialog,
                                        RunReadSessionDialog};

class DeviceDocTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    VXScsiDoc::SetHooks(kFakeWindowHooks);
  }
  void TearDown() override {
    DeviceTest::TearDown();
    VXScsiDoc::SetHooks({MakeDeviceWindow, MakeReportWindow, RunBlankDialog, RunFixateDialog, RunReadSessionDialog});
    g_lastWindow = nullptr;
  }
  VXScsiDoc* Open() {
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    EXPECT_NE(doc, nullptr);
    return doc;
  }
  FakeDeviceWin* OpenWindow(VXScsiDoc* doc) {
    doc->BuildWindow();
    return g_lastWindow;
  }
};

constexpr const char* kHardDisk = "[target 0]\ntype=0\nvendor=SEAGATE\nproduct=ST32550N\nfolder=hd\n";

TEST_F(DeviceDocTest, ConfiguredHardDiskMakesWayForTheScannedRecorder) {
  Start(std::string(kHardDisk) + "[target 1]\nfolder=disc\n");
  TheSetup.SetHostAdapter(0);
  TheSetup.SetTarget(0);
  VXScsiDoc* doc = Open();
  ASSERT_NE(doc, nullptr);
  ASSERT_NE(doc->GetDevice(), nullptr);
  EXPECT_EQ(doc->GetDevice()->GetTarget(), 1);
  EXPECT_EQ(TheSetup.GetTarget(), 1) << "the scan's find replaces HOST and TID";
  EXPECT_EQ(TheSetup.GetHostAdapter(), doc->GetDevice()->GetHostAdapter());
  EXPECT_NE(doc->GetDeviceName().find("MITSUMI"), std::string::npos);
  EXPECT_EQ(doc->GetId(), kDeviceDocumentId);

  // Next time the configured recorder is opened without a scan.
  doc->DoClose();
  app->FlushClosed();
  Recorder(0)->ClearLog();
  doc = Open();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(doc->GetDevice()->GetTarget(), 1);
  EXPECT_EQ(Count(kInquiry, 0), 0) << "the hard disk was not asked again";
}

TEST_F(DeviceDocTest, WithoutRecorderNothingTouchesADrive) {
  Start(kHardDisk);
  EXPECT_EQ(VXScsiDoc::FindOrOpen(), nullptr);
  EXPECT_EQ(app->CountDocuments(), 0) << "nothing is left behind";

  VXScsiDoc doc(app.get(), kDeviceDocumentId, kFakeWindowHooks);
  Recorder(0)->ClearLog();
  EXPECT_EQ(doc.GetDevice(), nullptr);
  doc.Eject();
  doc.LoadTray();
  doc.SpeedUp();
  doc.SpeedDown();
  doc.SetTestMode(true);
  doc.ResetBus();
  doc.BuildWindow();
  EXPECT_EQ(doc.GetSpeedFactor(), 0);
  EXPECT_EQ(doc.GetFreeBlocks(), 0);
  EXPECT_EQ(doc.GetStartAddress(nullptr), -1);
  EXPECT_EQ(doc.GetDeviceName(), "");
  AudioTrack track;
  EXPECT_FALSE(doc.WriteTrack(&track, 1, 3));
  EXPECT_FALSE(doc.FixateDisc(1, false, 1));
  EXPECT_FALSE(doc.ReadTrackToFile(dir_ + "/t.img", 1, 2048));
  EXPECT_TRUE(Opcodes(0).empty());
  EXPECT_EQ(g_lastWindow, nullptr);
  EXPECT_TRUE(services.GetShown().empty());
}

TEST(DeviceDocBlank, OneRuleDecidesABlankDisc) {
  struct Case {
    uint8_t key, asc;
    bool blank;
  } cases[] = {
      {0x08, 0x00, true},   // BLANK CHECK
      {0x05, 0x24, true},   // READ TOC of an empty disc
      {0x05, 0x20, false},  // command not known
      {0x02, 0x3A, false},  // no medium
      {0x03, 0x02, false},  // medium error
      {0x00, 0x00, false},
  };
  for (const Case& c : cases) {
    uint8_t sense[32] = {};
    sense[0] = 0x70;
    sense[2] = c.key;
    sense[12] = c.asc;
    EXPECT_EQ(VXScsiDoc::IsBlankAnswer(sense), c.blank) << int(c.key) << "/" << int(c.asc);
  }
  EXPECT_FALSE(VXScsiDoc::IsBlankAnswer(nullptr));
}

TEST_F(DeviceDocTest, MediumFollowsTheTray) {
  Start(OneRecorder("eject=empty\n"));
  VXScsiDoc* doc = Open();
  FakeDeviceWin* win = OpenWindow(doc);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(doc->IsMediumPresent()) << "a blank disc is a medium";
  int last = -1;
  EXPECT_TRUE(doc->ReadDiscToc(&last));
  EXPECT_EQ(last, 0);
  EXPECT_EQ(doc->GetStartAddress(nullptr), 0);

  doc->Eject();
  EXPECT_FALSE(doc->IsMediumPresent());
  EXPECT_EQ(doc->QueryMedium(), VXScsiDoc::Medium::kNone);
  EXPECT_EQ(doc->GetStartAddress(nullptr), -1);
  ASSERT_FALSE(win->texts.empty());
  EXPECT_EQ(win->events.front(), kUserRefresh);
  bool ejectText = false;
  for (size_t i = 0; i < win->events.size(); ++i)
    ejectText = ejectText || (win->events[i] == kUserActionText && win->texts[i] == "CD-Auswurf");
  EXPECT_TRUE(ejectText);
}

// A device document cannot be made without every window and dialog of its
// commands: a set of hooks cannot be written down with one left out, and
// the document takes its set when it is made.
static_assert(!std::is_default_constructible_v<VXScsiDoc::Hooks>);
static_assert(!std::is_constructible_v<VXScsiDoc, tk::Application*, int>);

int g_blankRuns = 0;
int g_fixateRuns = 0;
void CountBlank(VXScsiDoc&) { ++g_blankRuns; }
void CountFixate(VXScsiDoc&) { ++g_fixateRuns; }

// The erase and fixate commands run the document's own dialogs, with the
// refresh held off while they run, and tell the user nothing else.
TEST_F(DeviceDocTest, JobsRunTheDialogsTheDocumentWasMadeWith) {
  Start(OneRecorder(""));
  VXScsiDoc::SetHooks({MakeFakeWindow, MakeReportWindow, CountBlank, CountFixate, RunReadSessionDialog});
  g_blankRuns = g_fixateRuns = 0;
  VXScsiDoc* doc = Open();
  FakeDeviceWin* window = OpenWindow(doc);
  ASSERT_NE(window, nullptr);
  services.ClearShown();
  doc->ShowFixateDialog();
  doc->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
  EXPECT_EQ(g_fixateRuns, 1);
  EXPECT_EQ(g_blankRuns, 1);
  EXPECT_TRUE(window->TimerRuns());
  EXPECT_TRUE(services.ShownTexts("info").empty());
}

TEST_F(DeviceDocTest, SpeedStepsAndTestMode) {
  // The step tables, with codes outside them left alone.
  const int16_t codes[] = {0, 1, 2, 6, 8, 10, 12, 14, 16, 5};
  const int16_t up[] = {1, 2, 6, 8, 10, 12, 14, 16, 16, 5};
  const int16_t down[] = {0, 0, 1, 2, 6, 8, 10, 12, 14, 5};
  const int factor[] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 5};
  for (size_t i = 0; i < std::size(codes); ++i) {
    EXPECT_EQ(VXScsiDoc::NextSpeedCode(codes[i]), up[i]) << codes[i];
    EXPECT_EQ(VXScsiDoc::PreviousSpeedCode(codes[i]), down[i]) << codes[i];
    EXPECT_EQ(VXScsiDoc::FactorOfCode(codes[i]), factor[i]) << codes[i];
  }

  Start(OneRecorder());
  VXScsiDoc* doc = Open();
  FakeDeviceWin* win = OpenWindow(doc);
  ASSERT_NE(win, nullptr);
  EXPECT_GT(doc->GetSpeedFactor(), 0);

  // Switching test mode on sends the configuration; asking for the mode
  // already set sends nothing but still refreshes.
  Recorder()->ClearLog();
  win->events.clear();
  doc->DoCommand(VXScsiDoc::kCmdTestMode, nullptr);
  EXPECT_TRUE(doc->IsTestMode());
  EXPECT_GE(Count(kModeSelect10), 1);
  Recorder()->ClearLog();
  win->events.clear();
  doc->SetTestMode(true);
  EXPECT_EQ(Count(kModeSelect10), 0);
  EXPECT_EQ(win->events, std::vector<int>{kUserRefresh});

  // Speed up at the top still sends the configuration and the text.
  const int before = doc->GetSpeedFactor();
  doc->DoCommand(VXScsiDoc::kCmdSpeedDown, nullptr);
  EXPECT_LE(doc->GetSpeedFactor(), before);
  Recorder()->ClearLog();
  win->texts.clear();
  doc->SpeedUp();
  EXPECT_GE(Count(kModeSelect10), 1);
  EXPECT_EQ(win->texts.front(), "Erhöhe die Schreib/Lese Geschwindigkeit");
}

TEST_F(DeviceDocTest, RefreshKeepsOffTheDriveWhileSuspendedOrBusy) {
  Start(OneRecorder());
  VXScsiDoc* doc = Open();
  FakeDeviceWin* win = OpenWindow(doc);
  ASSERT_NE(win, nullptr);
  EXPECT_TRUE(win->TimerRuns());

  Recorder()->ClearLog();
  doc->DoTimer(1);
  EXPECT_GT(Count(kTestUnitReady), 0) << "the refresh asks the drive";

  // Nested suspends need as many resumes.
  doc->SuspendDeviceTimer();
  doc->SuspendDeviceTimer();
  doc->ResumeDeviceTimer();
  EXPECT_FALSE(win->TimerRuns());
  Recorder()->ClearLog();
  doc->DoTimer(1);
  EXPECT_TRUE(Opcodes().empty()) << "a suspended refresh sends nothing";
  doc->ResumeDeviceTimer();
  EXPECT_TRUE(win->TimerRuns());
  EXPECT_EQ(doc->GetTimerSuspendCount(), 0);

  // A job that holds the device keeps the refresh away, timer or not.
  {
    VXScsiDocJob job(doc);
    Recorder()->ClearLog();
    doc->DoTimer(1);
    EXPECT_TRUE(Opcodes().empty());
  }
  doc->DoTimer(1);
  EXPECT_GT(Count(kTestUnitReady), 0);

  // A window made while a job has the refresh suspended starts suspended.
  win->CloseNow();
  app->FlushClosed();
  doc = VXScsiDoc::FindOrOpen();
  ASSERT_NE(doc, nullptr);
  doc->SuspendDeviceTimer();
  win = OpenWindow(doc);
  ASSERT_NE(win, nullptr);
  EXPECT_FALSE(win->TimerRuns());
  doc->ResumeDeviceTimer();
  EXPECT_TRUE(win->TimerRuns());
}

TEST_F(DeviceDocTest, ClosingTheDeviceWindowReleasesTheRecorder) {
  Start(OneRecorder());
  VXScsiDoc* doc = Open();
  FakeDeviceWin* win = OpenWindow(doc);
  ASSERT_NE(win, nullptr);

  // The report window keeps the device window open.
  auto* report = new tk::Window(doc, tk::Rect{0, 0, 100, 100}, "CD Übersicht", 0);
  report->SetWindowId(kWinReport);
  EXPECT_FALSE(win->Close());
  EXPECT_TRUE(win->IsOpen());
  report->CloseNow();

  EXPECT_TRUE(win->Close());
  EXPECT_EQ(doc->GetDevice(), nullptr);
  EXPECT_EQ(app->FindDocument(kDeviceDocumentId), nullptr) << "the document without recorder is gone";
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
  app->FlushClosed();
  VXScsiDoc* again = VXScsiDoc::FindOrOpen();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again->GetDevice(), nullptr) << "the next job opens the recorder again";
  app->FlushClosed();
  EXPECT_EQ(VXScsiDoc::Find(), again);
}

TEST_F(DeviceDocTest, TrackOperationsWithoutTheDrive) {
  Start(OneRecorder());
  VXScsiDoc* doc = Open();
  Recorder()->ClearLog();

  // An image track whose file is gone fails before any command.
  VX_ExternImageTrack image(dir_ + "/gone.img");
  EXPECT_FALSE(doc->WriteTrack(&image, 1, 3));
  EXPECT_TRUE(Opcodes().empty());
  EXPECT_NE(doc->GetErrorText().find("gone.img"), std::string::npos);
  EXPECT_FALSE(doc->IsWriting());

  // Verifying an audio track reads nothing.
  AudioTrack audio;
  EXPECT_TRUE(doc->VerifyTrack(&audio));
  EXPECT_TRUE(Opcodes().empty());
}

TEST_F(DeviceDocTest, ReadsATrackIntoAFileWithItsSideFile) {
  Start(OneRecorder("eject=same\n"));
  VXScsiDoc* doc = Open();
  // A disc of one data track, written by the document itself.
  const std::string data = devtest::Content(200 * 2048, 5);
  devtest::WriteAll(dir_ + "/in.img", data);
  VX_ExternImageTrack track(dir_ + "/in.img");
  track.SetTrackType(kTrackData);
  track.SetMode(1);
  track.SetBlockSize(kBlockData);
  ASSERT_TRUE(doc->WriteTrack(&track, 1, 3)) << doc->GetErrorText();
  EXPECT_TRUE(doc->WasWrittenFromImage());
  ASSERT_TRUE(doc->FixateDisc(1, false, 1)) << doc->GetErrorText();
  EXPECT_TRUE(doc->VerifyTrack(&track)) << doc->GetErrorText();

  const std::string out = dir_ + "/out.img";
  ASSERT_TRUE(doc->ReadTrackToFile(out, 1, 2048)) << doc->GetErrorText();
  EXPECT_FALSE(doc->IsReading());
  const std::string back = kt_test::ReadFileBytes(out);
  ASSERT_GE(back.size(), data.size());
  EXPECT_TRUE(back.compare(0, data.size(), data) == 0);
  ImageInfo side(out);
  EXPECT_TRUE(side.fromSideFile);
  EXPECT_EQ(side.blockSize, 2048);
  EXPECT_EQ(side.start, 0);

  // A folder that cannot take the file: a box, and nothing half-made.
  EXPECT_FALSE(doc->ReadTrackToFile(dir_ + "/no/such/folder/t.img", 1, 2048));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Fehler bei Zugriff auf:"), std::string::npos);
  EXPECT_FALSE(doc->IsReading());
}

TEST_F(DeviceDocTest, IsoImageIsWrittenOnlyAtItsOwnAddress) {
  Start(OneRecorder("eject=same\n"));
  VXScsiDoc* doc = Open();
  devtest::WriteAll(dir_ + "/src/a.txt", devtest::Content(5000, 1));
  Node_CDProject project;
  project.SetName("P");
  ISO_Track* iso = devtest::AddIsoTrack(project, dir_ + "/src");

  // A first session, so that the disc's next address is not 0.
  VX_ExternImageTrack first(dir_ + "/first.img");
  devtest::WriteAll(dir_ + "/first.img", devtest::Content(300 * 2048, 2));
  first.SetTrackType(kTrackData);
  first.SetMode(1);
  ASSERT_TRUE(doc->WriteTrack(&first, 1, 3)) << doc->GetErrorText();
  ASSERT_TRUE(doc->FixateDisc(1, true, 1)) << doc->GetErrorText();
  const int32_t start = doc->GetStartAddress(iso);
  ASSERT_GT(start, 0);

  // The image on disk was built for address 0: it is not sent; the track
  // is built again, straight into the recorder, for its real address.
  ASSERT_EQ(isoimage::CreateImageFile(*iso, dir_ + "/iso.img", 0, nullptr), nullptr);
  ASSERT_TRUE(iso->IsFileValid());
  ASSERT_TRUE(doc->WriteTrack(iso, 2, 3)) << doc->GetErrorText();
  EXPECT_FALSE(doc->WasWrittenFromImage());
  const vrec::Disc disc = Recorder()->DiscState();
  ASSERT_EQ(disc.tracks.size(), 2u);
  EXPECT_EQ(disc.tracks[1].start, start);
  std::vector<uint8_t> raw;
  ASSERT_TRUE(Recorder()->ReadRaw(start + 16, raw));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data()) + 17, 5), "CD001")
      << "the volume descriptor is where a reader of this session looks";
}

TEST_F(DeviceDocTest, BlankCheckFromTheTableOfContentsIsABlankDisc) {
  Start(OneRecorder("quirks=toc_blank_check\n"));
  VXScsiDoc* doc = Open();
  int last = -1;
  EXPECT_TRUE(doc->ReadDiscToc(&last)) << doc->GetErrorText();
  EXPECT_EQ(last, 0);
  EXPECT_EQ(doc->GetDevice()->GetStatus(), 0);
  EXPECT_TRUE(doc->GetErrorText().empty()) << "a blank disc is no error";
}

}  // namespace
