// The disc jobs as a user starts them, in the program with its whole
// start-up: an audio project written disc-at-once from the Schreiben
// command, a data disc copied through "Neu", a CD-RW erased from the
// device window.
#include "app/device/dlg_blank.h"
#include "app/device/dlg_copy.h"
#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/write_finish.h"
#include "app_jobs/disc_state.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"

namespace progtest {
namespace {

using DiscJobsFromTheMenus = ProgramTest;

// Byte i of a sector is (lba * 3 + i) mod 256, so sector 100 begins with 300 mod 256 = 44.
// Neighbouring sectors differ, and a block read from a slightly wrong address does not match.
std::vector<uint8_t> UserData(int32_t lba) {
  std::vector<uint8_t> d(2048);
  for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(lba * 3 + i);
  return d;
}

TEST_F(DiscJobsFromTheMenus, AudioProjectWrittenDiscAtOnce) {
  Recorders(OneRecorder("vendor=WAITEC\nproduct=CD-R   WT3284\neject=same\n"));
  recordersSet_ = true;
  WriteSettings(false, false);
  Start({});
  // A project of two audio tracks in its window.
  const std::string a = Content(320 * 2352, 5), b = Content(310 * 2352 + 100, 6);
  WriteAll(dir_ + "/a.wav", kt_test::CdWaveHeader(static_cast<uint32_t>(a.size())) + a);
  WriteAll(dir_ + "/b.wav", kt_test::CdWaveHeader(static_cast<uint32_t>(b.size())) + b);
  // Queued ahead of the command because the dialog runs inside DoMenuCommand; the project is
  // expected as soon as that call returns.
  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgNew&>(w).GetControl(2301)->Click(); });
  app->DoMenuCommand(tk::cmd::kNew);
  ASSERT_EQ(Projects().size(), 1u);
  auto* prj = dynamic_cast<VXPrjDoc*>(Projects()[0]);
  prj->GetProject()->AddChild(new AudioTrack(dir_ + "/a.wav"));
  prj->GetProject()->AddChild(new AudioTrack(dir_ + "/b.wav"));
  // Command 152 goes to the application and names no project, so the project's window is brought
  // to the front first.
  static_cast<VXBaseWin*>(prj->GetWindows().front())->DoActivateWindow();

  // Stays false if the write dialog never opens, so the check after the command covers that case
  // too.
  bool dao = false;
  services.QueueModal([&](tk::Window& w) {
    auto& d = dynamic_cast<VXWriteDlg&>(w);
    // Read before WriteAndClose and not set by the script: the tick is the dialog's own choice for
    // this project.
    dao = d.GetControl(VXWriteDlg::kDiscAtOnce)->IsChecked();
    devtest::WriteAndClose(d);
  });
  app->DoMenuCommand(152);
  EXPECT_TRUE(dao);
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  const vrec::Disc disc = vrec::test::GetRecorder(0)->DiscState();
  ASSERT_EQ(disc.tracks.size(), 2u) << vrec::DescribeDisc(disc);
  // The end of a track is the sector after its last one; equal values mean no gap.
  EXPECT_EQ(disc.tracks[1].start, disc.tracks[0].end) << "back to back";
  EXPECT_TRUE(disc.sessions.back().closed);
  prj->SetSave(false);
}

TEST_F(DiscJobsFromTheMenus, DataDiscCopiedThroughNeu) {
  vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
  disc.AddSession(-150, 300, true);
  disc.AddTrack(vrec::TrackMode::Mode1, -150, 0, 300);
  // An ASSERT inside the helper leaves only the helper; the macro around it stops the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(jobtest::SaveDisc(dir_ + "/disc", disc, [](int32_t lba, std::vector<uint8_t>& raw) {
    std::vector<uint8_t> user = UserData(lba);
    // Sector 16 holds the ISO 9660 volume descriptor: type 1, the mark CD001, and at byte 40 the
    // volume name, 32 characters padded with blanks. The blanks go in first, or they would wipe
    // out the name.
    if (lba == 16) {
      std::fill(user.begin(), user.end(), 0);
      user[0] = 1;
      std::memcpy(user.data() + 1, "CD001", 5);
      std::memset(user.data() + 40, ' ', 32);
      std::memcpy(user.data() + 40, "KOPIE", 5);
    }
    vrec::EncodeMode1(lba, user.data(), raw.data());
  }, 0, 300));
  Recorders("[target 0]\nfolder=disc\nautoload=0\nswap_ms=0\n");
  recordersSet_ = true;
  WriteSettings(false, false);
  Start({});
  // The scripts stand in the order in which the job asks. A cast to a reference throws if another
  // dialog turns up.
  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgNew&>(w).GetControl(2303)->Click(); });
  services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
  services.QueueAnswer(tk::Answer::Yes);  // the blank disc is in
  services.QueueModal([](tk::Window& w) {
    auto& d = dynamic_cast<VXWriteDlg&>(w);
    // A click toggles the box, so it is clicked only when ticked.
    if (d.GetControl(VXWriteDlg::kVerify)->IsChecked()) d.GetControl(VXWriteDlg::kVerify)->Click();
    devtest::WriteAndClose(d);
  });
  app->DoMenuCommand(tk::cmd::kNew);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  const vrec::Disc copy = vrec::test::GetRecorder(0)->DiscState();
  ASSERT_EQ(copy.tracks.size(), 1u) << vrec::DescribeDisc(copy);
  vrec::DiscStore store(vrec::test::GetRecorder(0)->DiscFolder());
  std::vector<uint8_t> raw(2352);
  std::string error;
  // Block 0 is the first and 299 the last of the track; 16 is left out because it does not carry
  // the pattern.
  for (int32_t b : {0, 15, 100, 299}) {
    ASSERT_TRUE(store.ReadSector(copy.tracks[0].start + b, raw.data(), error)) << error;
    const std::vector<uint8_t> user = UserData(b);
    // In a raw Mode 1 sector, 12 sync bytes and 4 header bytes precede the user data.
    EXPECT_TRUE(std::equal(user.begin(), user.end(), raw.begin() + 16)) << "block " << b;
  }
  for (tk::Document* d : Projects())
    if (auto* p = dynamic_cast<VXPrjDoc*>(d)) p->SetSave(false);
}

TEST_F(DiscJobsFromTheMenus, CdRwErasedFromTheDeviceWindow) {
  vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdRw, 80});
  disc.AddSession(-150, 300, true);
  // The disc starts with a track, so the empty track list at the end shows that the erasing took
  // place.
  disc.AddTrack(vrec::TrackMode::Audio, -150, 0, 300);
  ASSERT_NO_FATAL_FAILURE(jobtest::SaveDisc(dir_ + "/disc", disc));
  Recorders(OneRecorder("model=mp6200s\nmedium=cdrw80\neject=same\n"));
  recordersSet_ = true;
  WriteSettings(false, false);
  Start({});
  app->DoMenuCommand(143);
  VXScsiWin* window = DeviceWindow();
  ASSERT_NE(window, nullptr);
  services.QueueModal([](tk::Window& w) {
    auto& d = dynamic_cast<DlgBlank&>(w);
    d.GetControl(DlgBlank::kWholeDisc)->Click();
    d.GetControl(1)->Click();
  });
  window->DoCommand(VXScsiDoc::kCmdBlank, nullptr);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_TRUE(vrec::test::GetRecorder(0)->DiscState().tracks.empty());
  // A closed dialog is removed only here, as no event loop runs in the test; the suspend count is
  // checked after that.
  app->FlushClosed();
  EXPECT_EQ(window->GetSuspendCount(), 0) << "the refresh runs again";
}

}  // namespace
}  // namespace progtest
