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

#include "app/device/vx_scsidoc.h"
#include "app/device/vx_scsiwin.h"
#include "app/vx_app_main.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_setup.h"
#include "app/frame/vx_startwin.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_profile.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "platform/vrec/vrec_test.h"
#include "resources/res.h"
#include "tests/lib/app_test_support.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

namespace progtest {

using kt_test::Content;
using kt_test::WriteAll;

// The application with its start-up left to the test.
class TestApp : public VXMainApp {
 public:
  TestApp(int argc, char** argv, bool startUp) : VXMainApp(argc, argv), startUp_(startUp) {}
  void StartUp() override {
    if (startUp_) VXMainApp::StartUp();
  }
  void ShutDown() override {
    if (startUp_) VXMainApp::ShutDown();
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

class ProgramTest : public kt_test::RecorderAppTest {
 protected:
  ProgramTest() : kt_test::RecorderAppTest("quillory_prog_") {}

  void SetUp() override {
    kt_test::RecorderAppTest::SetUp();
    VXAssembleProgram();
  }

  // The settings the start-up reads: no project and no device on start-up
  // unless asked for.
  void WriteSettings(bool project, bool device) {
    KT_Profile ini;
    ini.WriteInt(VXSetup::kSection, "PROJECTONSTARTUP", project ? 1 : 0);
    ini.WriteInt(VXSetup::kSection, "DEVICEONSTARTUP", device ? 1 : 0);
    ini.WriteString(VXSetup::kSection, "TEMPPATH", (dir_ + "/tmp").c_str());
  }

  // The application without its start-up.
  void Open() {
    if (!recordersSet_) Recorders(OneRecorder()), recordersSet_ = true;
    app = std::make_unique<TestApp>(0, nullptr, false);
    app->Open(res::menubar::kMain, VXMainApp::kTitle);
  }

  // The application with its whole start-up and these arguments. The
  // start-up window is closed by its timer unless closeSplash is false.
  void Start(std::vector<std::string> arguments, bool closeSplash = true) {
    if (!recordersSet_) Recorders(OneRecorder()), recordersSet_ = true;
    args_ = std::make_unique<Args>(std::move(arguments));
    if (closeSplash) QueueSplashClose();
    app = std::make_unique<TestApp>(args_->argc(), args_->data(), true);
    app->Open(res::menubar::kMain, VXMainApp::kTitle);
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
    kt_test::RecorderAppTest::TearDown();
  }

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

  std::unique_ptr<Args> args_;
  std::unique_ptr<TestApp> app;
  bool recordersSet_ = false;
  int splashShown_ = 0;
};

}  // namespace progtest
