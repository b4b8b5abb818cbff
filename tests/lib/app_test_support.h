// Helpers of the tests that run the application: the program put together as
// main puts it together, and the application without its start-up and
// shut-down.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/vx_app_main.h"
#include "app/frame/vx_setup.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "platform/vrec/vrec_test.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

namespace kt_test {

// The application without its start-up and shut-down.
class BareApp : public VXMainApp {
 public:
  BareApp() : VXMainApp(0, nullptr) {}
  void StartUp() override {}
  void ShutDown() override {}
};

// The application against the virtual recorder behind the real ASPI-style
// library: a private folder (settings in home/, temporary files in tmp/, the
// recorders' INI) removed at the end, scripted services, the program's
// resources, and a clock that never sleeps and that the recorder follows
// too. A derived fixture closes its application before calling TearDown.
class RecorderAppTest : public ::testing::Test {
 protected:
  explicit RecorderAppTest(const std::string& prefix) : dir_(MakeTempFolder(prefix)) {}

  // The recorders of the test, as sections of the recorder's INI.
  static std::string OneRecorder(const std::string& extra = "") {
    return "[target 0]\nfolder=disc\nautoload=1\nswap_ms=2000\n" + extra;
  }

  void SetUp() override {
    home_ = dir_ + "/home";
    std::filesystem::create_directories(home_);
    setenv("QUILLORY_HOME", home_.c_str(), 1);
    // No real drives: the virtual adapter is the only one.
    setenv("QUILLORY_ASPI_SYSFS", (dir_ + "/no-sysfs").c_str(), 1);
    VXAssembleProgram();
    TheSetup.SetHostAdapter(-1);
    TheSetup.SetTarget(-1);
    std::filesystem::create_directories(dir_ + "/tmp");
    TheSetup.SetTempPath(dir_ + "/tmp");
    KT_Global::SetScreenSaverAllowed(true);
  }

  // Configures the recorders from ini.
  void Recorders(const std::string& ini) {
    kt_test::ConfigureRecorders(dir_ + "/vrec.ini", ini, &linked_);
  }

  void TearDown() override {
    vrec::test::ClearHost();
    vrec::test::SetClock(nullptr);
    unsetenv("QUILLORY_VREC_CONFIG");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }

  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  std::string dir_;
  std::string home_;
  KT_ManualClock clock_;
  KT_ClockScope clockScope_{&clock_};
  LinkedClock linked_;
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard_{services};
};

}  // namespace kt_test
