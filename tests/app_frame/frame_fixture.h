// Shared fixture of the application-frame tests: a private settings folder,
// scripted services, the program's resources and a VXApp with its task
// window (start-up and shut-down left out).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/vx_app.h"
#include "lib/kt_profile.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "resources/res.h"

extern char** environ;

namespace frametest {

// The settings folder of the test: a fresh private one, never the user's.
class PrivateHome {
 public:
  PrivateHome() {
    char pattern[] = "/tmp/quillory_frame_XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
    setenv("QUILLORY_HOME", path_.c_str(), 1);
    unsetenv("QUILLORY_VREC_CONFIG");
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The application without its start-up and shut-down.
class FrameApp : public VXApp {
 public:
  FrameApp() : VXApp(0, nullptr) {}
  void StartUp() override {}
  void ShutDown() override {}
};

inline void RegisterResourcesOnce() {
  static bool done = false;
  if (!done) {
    res::RegisterAll();
    done = true;
  }
}

// The program INI of this test program.
inline std::string IniPath() { return KT_Profile().GetPath(); }

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program from an argument vector (no shell) with its standard
// output into a file; the exit code, -1 when it could not run.
inline int RunArgv(const std::vector<std::string>& argv, const std::string& outFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterResourcesOnce();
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
