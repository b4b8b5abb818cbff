// Shared fixture of the application-frame tests: a private settings folder
// (files are read and written with the helpers of tests/lib), scripted services, the program's resources and a VXApp with its task
// window (start-up and shut-down left out).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/vx_app_main.h"
#include "lib/kt_profile.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "resources/res.h"
#include "tests/lib/app_test_support.h"
#include "tests/lib/lib_test_util.h"

namespace frametest {

// The settings folder of the test: a fresh private one, never the user's.
class PrivateHome : public kt_test::PrivateHome {
 public:
  PrivateHome() : kt_test::PrivateHome("quillory_frame_") {}
};

// The application without its start-up and shut-down.
using FrameApp = kt_test::BareApp;


// The program INI of this test program.
inline std::string IniPath() { return KT_Profile().GetPath(); }

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VXAssembleProgram();
    app = std::make_unique<FrameApp>();
    app->Open(res::menubar::kMain, "Test");
  }
  void TearDown() override {
    app.reset();
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }
  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  PrivateHome home;
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard{services};
  std::unique_ptr<FrameApp> app;
};

}  // namespace frametest
