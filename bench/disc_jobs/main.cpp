// Runs one disc job of the program into the virtual recorder and prints its
// wall time: the application is assembled as main assembles it, its dialogs
// are answered by script (headless), and the drive's long waits move the
// clock on instead of being slept.
//
//   bench_disc_jobs dao WORK       the WAV files WORK/*.wav (sorted) as an
//                                  audio project written disc-at-once
//   bench_disc_jobs copy WORK MB   a data disc of MB megabytes (made first,
//                                  not timed) copied through an image in
//                                  WORK/tmp and written to a blank disc
//
// The recorder (an ATAPI cue-sheet drive, no simulated speed) keeps its
// discs in WORK/disc.
#include <stdlib.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_copy.h"
#include "app/device/dlg_dao.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_writedlg.h"
#include "app/vx_app_main.h"
#include "app/frame/vx_setup.h"
#include "app/project/vx_prjdoc.h"
#include "lib/kt_clock.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_test.h"
#include "project/cdproject.h"
#include "resources/res.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The real clock, except that waits of a second or more only move it on.
class NoSleepClock : public KT_RealClock {
 public:
  // The skipped waits are added to the real time, so code that polls for a deadline sees the wait
  // as over. After SleepMs(5000) returns at once, the next reading is at least 5000 ms later than
  // the one before it.
  int64_t NowMs() override { return KT_RealClock::NowMs() + skipped_; }
  void SleepMs(int64_t ms) override {
    // Waits below 1000 ms are really slept and so stay part of the measured wall time.
    if (ms >= 1000)
      skipped_ += ms;
    else
      KT_RealClock::SleepMs(ms);
  }

 private:
  int64_t skipped_ = 0;
};
// The recorder sees the program's time.
class LinkedClock : public vrec::Clock {
 public:
  // Asks for the current clock on each call, so a wait skipped by the program passes for the
  // recorder too. With a clock of its own, the drive would lag behind the program by the skipped
  // time.
  std::int64_t NowMs() override { return KT_Clock::Get().NowMs(); }
};

class BenchApp : public VXMainApp {
 public:
  BenchApp() : VXMainApp(0, nullptr) {}
  void StartUp() override {}
  void ShutDown() override {}
};

// Answers the write dialog from the script. Verify is clicked only when it is checked, since a
// click on a cleared box would turn it on. The reference cast throws std::bad_cast if another
// window comes up.
void PressWrite(tk::Window& w) {
  auto& d = dynamic_cast<VXWriteDlg&>(w);
  if (d.GetControl(VXWriteDlg::kVerify)->IsChecked()) d.GetControl(VXWriteDlg::kVerify)->Click();
  d.GetControl(VXWriteDlg::kWrite)->Click();
}

// A closed data disc of blocks mode-1 blocks in folder.
bool MakeDataDisc(const std::string& folder, int32_t blocks) {
  vrec::Disc disc = vrec::Disc::Blank(vrec::MediumSpec{vrec::MediumKind::CdR, 80});
  // Block addresses start at -150 because the two seconds before address 0 belong to the first
  // track, at 75 sectors a second.
  disc.AddSession(-150, blocks);
  disc.AddTrack(vrec::TrackMode::Mode1, -150, 0, blocks);
  vrec::DiscStore store(folder);
  std::string error;
  if (!store.Save(disc, error)) return false;
  constexpr uint32_t kRun = 256;
  std::vector<uint8_t> raw(static_cast<size_t>(kRun) * vrec::kRawSector);
  std::vector<uint8_t> user(2048);
  for (int32_t lba = 0; lba < blocks; lba += kRun) {
    const uint32_t n = static_cast<uint32_t>(std::min<int32_t>(kRun, blocks - lba));
    for (uint32_t i = 0; i < n; ++i) {
      // Each sector gets its own rising byte pattern, shifted by 13 from its neighbour: sector 1
      // starts 13, 14, 15. The pattern repeats after 256 sectors.
      for (size_t k = 0; k < user.size(); ++k) user[k] = static_cast<uint8_t>((lba + i) * 13 + k);
      // ISO 9660 keeps its primary volume descriptor in sector 16: type 1, the mark "CD001", and
      // at offset 40 a volume name of 32 characters padded with spaces. The other bytes stay zero,
      // so there is no file system behind it.
      if (lba + static_cast<int32_t>(i) == 16) {
        std::fill(user.begin(), user.end(), 0);
        user[0] = 1;
        std::memcpy(user.data() + 1, "CD001", 5);
        std::memset(user.data() + 40, ' ', 32);
        std::memcpy(user.data() + 40, "BENCH", 5);
      }
      vrec::EncodeMode1(lba + static_cast<int32_t>(i), user.data(), raw.data() + i * vrec::kRawSector);
    }
    uint32_t stored = 0;
    if (!store.WriteSectors(lba, raw.data(), n, stored, error)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] is read only when it exists; copy also needs the size in
  // argv[3].
  if (argc < 3 || (std::strcmp(argv[1], "dao") != 0 && std::strcmp(argv[1], "copy") != 0) ||
      (std::strcmp(argv[1], "copy") == 0 && argc < 4)) {
    std::fprintf(stderr, "usage: %s dao WORK | %s copy WORK MB\n", argv[0], argv[0]);
    return 2;
  }
  const bool dao = std::strcmp(argv[1], "dao") == 0;
  const std::string work = fs::absolute(argv[2]).string();
  // A platform the caller has set is kept (last argument 0). It has to be in place before
  // QApplication is built, which reads it.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("QUILLORY_HOME", (work + "/home").c_str(), 1);
  setenv("QUILLORY_ASPI_SYSFS", (work + "/no-sysfs").c_str(), 1);
  fs::create_directories(work + "/home");
  fs::create_directories(work + "/tmp");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the recorder's configuration is read.
  std::ofstream(work + "/vrec.ini") << "[target 0]\nfolder=disc\nvendor=WAITEC\nproduct=CD-R   WT3284\n"
                                       "simulate_speed=0\nwrite_speed=52\nautoload=0\nswap_ms=0\n";
  setenv("QUILLORY_VREC_CONFIG", (work + "/vrec.ini").c_str(), 1);
  if (!dao) {
    // One megabyte is 512 blocks, so 100 gives 51200. Text that is not a number gives 0 and is
    // refused below.
    const int32_t blocks = static_cast<int32_t>(std::atol(argv[3]) * 1024 * 1024 / 2048);
    if (blocks <= 0 || !MakeDataDisc(work + "/disc", blocks)) {
      std::fprintf(stderr, "the source disc could not be made\n");
      return 1;
    }
  }

  QApplication qt(argc, argv);
  NoSleepClock clock;
  KT_Clock::Set(&clock);
  LinkedClock recorderClock;
  vrec::test::SetClock(&recorderClock);
  vrec::test::ReconfigureHost(work + "/vrec.ini");
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard(services);
  int result = 0;
  {
    // The application lives in this inner block so that it is gone before the recorder and the
    // clocks are taken away.
    BenchApp app;
    app.Open(res::menubar::kMain, "Bench");
    TheSetup.SetTempPath(work + "/tmp");
    TheSetup.SetHostAdapter(-1);
    TheSetup.SetTarget(-1);
    VXScsiDoc* doc = VXScsiDoc::FindOrOpen();
    if (!doc) {
      std::fprintf(stderr, "no recorder\n");
      return 1;
    }
    double seconds = 0;
    int64_t bytes = 0;
    if (dao) {
      std::vector<std::string> waves;
      for (const auto& e : fs::directory_iterator(work))
        if (e.path().extension() == ".wav") waves.push_back(e.path().string());
      // Directory order is unspecified; sorting gives the same track order on every run.
      std::sort(waves.begin(), waves.end());
      Node_CDProject project;
      for (const std::string& w : waves) {
        project.AddChild(new AudioTrack(w));
        bytes += static_cast<int64_t>(fs::file_size(w));
      }
      // The answer must be queued before the call, because the dialog runs inside it and nobody is
      // there to press a button.
      services.QueueModal(PressWrite);
      const auto t0 = Clock::now();
      RunWriteDialog(nullptr, doc, &project, false, WriteDiscAtOnce);
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    } else {
      // The handlers are queued in the order the windows come up: the copy dialog first, the write
      // dialog after it.
      services.QueueModal([](tk::Window& w) { dynamic_cast<DlgCopy&>(w).GetControl(510)->Click(); });
      services.QueueAnswer(tk::Answer::Yes);
      services.QueueModal(PressWrite);
      const auto t0 = Clock::now();
      RunCopyDiscJob(app);
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      // The size is taken from the image the job leaves behind, outside the timed span; file_size
      // throws if the image is not there.
      bytes = static_cast<int64_t>(fs::file_size(work + "/tmp/TEMP.IMG"));
      // Done before the documents are closed below, since the script holds no further answer for a
      // question at that point.
      for (tk::Document* d : app.GetDocuments())
        if (auto* p = dynamic_cast<VXPrjDoc*>(d)) p->SetSave(false);
    }
    app.FlushClosed();
    // An error box does not stop the run: the first text is printed, the exit code becomes 1, and
    // the figures still follow.
    const std::vector<std::string> errors = services.ShownTexts("error");
    if (!errors.empty()) {
      std::fprintf(stderr, "the job failed: %s\n", errors.front().c_str());
      result = 1;
    }
    const vrec::Disc disc = vrec::test::GetRecorder(0)->DiscState();
    // 100 MB in 4 s prints as 25.0 MB/s; a time of zero prints 0.0 instead of dividing by it.
    std::fprintf(stderr, "%s: %.3f s for %.1f MB (%.1f MB/s), disc: %zu tracks\n", dao ? "disc-at-once" : "copy",
                 seconds, double(bytes) / 1048576.0, seconds > 0 ? double(bytes) / 1048576.0 / seconds : 0.0,
                 disc.tracks.size());
    for (tk::Document* d : app.GetDocuments()) d->DoClose();
    app.FlushClosed();
  }
  // The recorder goes first, then its clock, then the program's clock, which the recorder's clock
  // reads. Both clocks are locals of main, so neither may stay registered after the return.
  vrec::test::ClearHost();
  vrec::test::SetClock(nullptr);
  KT_Clock::Set(nullptr);
  return result;
}
