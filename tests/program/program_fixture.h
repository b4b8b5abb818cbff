// Shared fixture of the program tests: a private settings folder, scripted
// services, the program's resources, the virtual recorder behind the real
// ASPI-style library (loaded from beside the test as the program loads it),
// a clock that never sleeps, and the application with or without its
// start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/vx_app.h"
#include "app/vx_basewin.h"
#include "app/vx_scsidoc.h"
#include "app/vx_scsiwin.h"
#include "app/vx_setup.h"
#include "app/vx_startwin.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_profile.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "platform/vrec/vrec_test.h"
#include "resources/res.h"

namespace progtest {

class LinkedClock : public vrec::Clock {
 public:
  std::int64_t NowMs() override { return KT_Clock::Get().NowMs(); }
};

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Bytes that differ from file to file.
inline std::string Content(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// The application with its start-up left to the test.
class TestApp : public VXApp {
 public:
  TestApp(int argc, char** argv, bool startUp) : VXApp(argc, argv), startUp_(startUp) {}
  void StartUp() override {
    if (startUp_) VXApp::StartUp();
  }
  void ShutDown() override {
    if (startUp_) VXApp::ShutDown();
  }

 private:
  bool startUp_;
};

// Arguments kept alive for the application.
struct Args {
  std::vector<std::string> texts;
  std::vector<char*> argv;
  explicit Args(std::vector<std::string> a) : texts(std::move(a)) {
    texts.insert(texts.begin(), "quillory_de");
    for (std::string& t : texts) argv.push_back(t.data());
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(texts.size()); }
  char** data() { return argv.data(); }
};

class ProgramTest : public ::testing::Test {
 protected:
  static std::string OneRecorder(const std::string& extra = "") {
    return "[target 0]\nfolder=disc\nautoload=1\nswap_ms=2000\n" + extra;
  }

  void SetUp() override {
    home_ = dir_ + "/home";
    std::filesystem::create_directories(home_);
    setenv("QUILLORY_HOME", home_.c_str(), 1);
    // No real drives: the virtual adapter is the only one.
    setenv("QUILLORY_ASPI_SYSFS", (dir_ + "/no-sysfs").c_str(), 1);
    static bool registered = false;
    if (!registered) {
      res::RegisterAll();
      registered = true;
    }
    TheSetup.SetHostAdapter(-1);
    TheSetup.SetTarget(-1);
    std::filesystem::create_directories(dir_ + "/tmp");
    TheSetup.SetTempPath(dir_ + "/tmp");
    KT_Global::SetScreenSaverAllowed(true);
    VXRegisterProgramParts();
  }

  // The settings the start-up reads: no project and no device on start-up
  // unless asked for.
  void WriteSettings(bool project, bool device) {
    KT_Profile ini;
    ini.WriteInt(VXSetup::kSection, "PROJECTONSTARTUP", project ? 1 : 0);
    ini.WriteInt(VXSetup::kSection, "DEVICEONSTARTUP", device ? 1 : 0);
    ini.WriteString(VXSetup::kSection, "TEMPPATH", (dir_ + "/tmp").c_str());
  }

  void Recorders(const std::string& ini) {
    const std::string path = dir_ + "/vrec.ini";
    WriteAll(path, ini);
    setenv("QUILLORY_VREC_CONFIG", path.c_str(), 1);
    vrec::test::SetClock(&linked_);
    vrec::test::ReconfigureHost(path);
    AspiCmd::UseLibrary();
  }

  // The application without its start-up.
  void Open() {
    if (!recordersSet_) Recorders(OneRecorder()), recordersSet_ = true;
    app = std::make_unique<TestApp>(0, nullptr, false);
    app->Open(res::menubar::kMain, VXApp::kTitle);
  }

  // The application with its whole start-up and these arguments. The
  // start-up window is closed by its timer unless closeSplash is false.
  void Start(std::vector<std::string> arguments, bool closeSplash = true) {
    if (!recordersSet_) Recorders(OneRecorder()), recordersSet_ = true;
    args_ = std::make_unique<Args>(std::move(arguments));
    if (closeSplash) QueueSplashClose();
    app = std::make_unique<TestApp>(args_->argc(), args_->data(), true);
    app->Open(res::menubar::kMain, VXApp::kTitle);
  }

  // The next modal run is the start-up window: its 8-second timer fires.
  void QueueSplashClose() {
    services.QueueModal([this](tk::Window& w) {
      auto* splash = dynamic_cast<VXStartupWindow*>(&w);
      ASSERT_NE(splash, nullptr) << "expected the start-up window, got " << w.GetTitle();
      splashShown_++;
      EXPECT_EQ(services.GetTimerPeriod(splash->GetTimerId()), VXStartupWindow::kCloseMs);
      services.FireTimer(splash->GetTimerId());
    });
  }

  void TearDown() override {
    if (app) {
      app->ShutDown();
      for (tk::Document* d : app->GetDocuments()) d->DoClose();
      app->FlushClosed();
    }
    app.reset();
    vrec::test::ClearHost();
    vrec::test::SetClock(nullptr);
    unsetenv("QUILLORY_VREC_CONFIG");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }

  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  // Project documents in id order.
  std::vector<tk::Document*> Projects() const {
    std::vector<tk::Document*> out;
    for (tk::Document* d : app->GetDocuments())
      if (d->GetId() != kDeviceDocumentId && !d->IsClosed()) out.push_back(d);
    return out;
  }

  VXScsiWin* DeviceWindow() const {
    VXScsiDoc* doc = VXScsiDoc::Find();
    if (!doc) return nullptr;
    for (tk::Window* w : doc->GetWindows())
      if (auto* s = dynamic_cast<VXScsiWin*>(w)) return s;
    return nullptr;
  }

  static std::string MakeTemp() {
    char pattern[] = "/tmp/quillory_prog_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
  }

  std::string dir_ = MakeTemp();
  std::string home_;
  KT_ManualClock clock_;
  KT_ClockScope clockScope_{&clock_};
  LinkedClock linked_;
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard_{services};
  std::unique_ptr<Args> args_;
  std::unique_ptr<TestApp> app;
  bool recordersSet_ = false;
  int splashShown_ = 0;
};

}  // namespace progtest
