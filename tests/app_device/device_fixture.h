// Shared fixture of the device document and write dialog tests: the
// application with its resources and scripted services, the virtual
// recorder behind the real ASPI-style library (a private settings folder
// and recorder configuration), and a clock that never sleeps and that the
// recorder follows too.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/vx_app.h"
#include "app/vx_scsidoc.h"
#include "app/vx_setup.h"
#include "device/transport/aspi_cmd.h"
#include "lib/kt_byteorder.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "platform/vrec/vrec_disc.h"
#include "platform/vrec/vrec_test.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "resources/res.h"

extern char** environ;

namespace devtest {

// Runs a program from an argument vector (no shell), its output (both
// streams) into a file; the exit code, -1 when it could not run.
inline int RunArgv(const std::vector<std::string>& argv, const std::string& outFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The application without its start-up and shut-down.
class DeviceApp : public VXApp {
 public:
  DeviceApp() : VXApp(0, nullptr) {}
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

// The recorder's clock is the program's clock: a wait of the program is a
// wait the recorder sees.
class LinkedClock : public vrec::Clock {
 public:
  std::int64_t NowMs() override { return KT_Clock::Get().NowMs(); }
};

inline std::string Content(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

inline void WriteAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A 16-bit stereo 44.1 kHz WAV file of the given payload.
inline void WriteWave(const std::string& path, const std::string& payload) {
  std::string h(44, '\0');
  auto* p = reinterpret_cast<unsigned char*>(h.data());
  std::memcpy(p, "RIFF", 4);
  PutLE32(p + 4, static_cast<uint32_t>(36 + payload.size()));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  PutLE32(p + 16, 16);
  PutLE16(p + 20, 1);
  PutLE16(p + 22, 2);
  PutLE32(p + 24, 44100);
  PutLE32(p + 28, 44100 * 4);
  PutLE16(p + 32, 4);
  PutLE16(p + 34, 16);
  std::memcpy(p + 36, "data", 4);
  PutLE32(p + 40, static_cast<uint32_t>(payload.size()));
  WriteAll(path, h + payload);
}

// A project: an ISO track scanned from a folder, optionally followed by an
// audio track.
struct Project {
  std::unique_ptr<Node_CDProject> project;
  ISO_Track* iso = nullptr;
  AudioTrack* audio = nullptr;
};

inline ISO_Track* AddIsoTrack(Node_CDProject& project, const std::string& folder) {
  auto* track = new ISO_Track();
  EXPECT_TRUE(project.AddChild(track));
  track->SetNameMode(5);
  auto* root = new FileNode();
  root->Names().SetSourcePath(folder);
  root->SetScanned(false, false);
  EXPECT_TRUE(track->AddChild(root));
  root->ScanTree();
  FileNode::MakeNamesUnique(root, 5, track->GetTable());
  return track;
}

inline AudioTrack* AddAudioTrack(Node_CDProject& project, const std::string& wave) {
  auto* track = new AudioTrack(wave);
  EXPECT_TRUE(project.AddChild(track));
  return track;
}

class DeviceTest : public ::testing::Test {
 protected:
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
    RegisterResourcesOnce();
    TheSetup.SetHostAdapter(-1);
    TheSetup.SetTarget(-1);
    std::filesystem::create_directories(dir_ + "/tmp");
    TheSetup.SetTempPath(dir_ + "/tmp");
    KT_Global::SetScreenSaverAllowed(true);
  }

  // Configures the recorders, then opens the application.
  void Start(const std::string& ini) {
    const std::string path = dir_ + "/vrec.ini";
    WriteAll(path, ini);
    setenv("QUILLORY_VREC_CONFIG", path.c_str(), 1);
    vrec::test::SetClock(&linked_);
    vrec::test::ReconfigureHost(path);
    AspiCmd::UseLibrary();
    app = std::make_unique<DeviceApp>();
    app->Open(res::menubar::kMain, "Test");
  }

  void TearDown() override {
    if (app) {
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

  vrec::RecorderControl* Recorder(int id = 0) { return vrec::test::GetRecorder(id); }

  // Opcodes of the commands the recorder received since the log was last
  // cleared.
  std::vector<int> Opcodes(int id = 0) {
    std::vector<int> out;
    if (vrec::RecorderControl* r = Recorder(id))
      for (const auto& c : r->CommandLog())
        if (!c.cdb.empty()) out.push_back(c.cdb[0]);
    return out;
  }
  int Count(int opcode, int id = 0) {
    int n = 0;
    for (int o : Opcodes(id)) n += o == opcode;
    return n;
  }

  std::vector<std::string> Errors() const { return services.ShownTexts("error"); }

  static std::string MakeTemp() {
    char pattern[] = "/tmp/quillory_devdoc_XXXXXX";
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
  std::unique_ptr<DeviceApp> app;
};

}  // namespace devtest
