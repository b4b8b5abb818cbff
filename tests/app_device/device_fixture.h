// Shared fixture of the device document and write dialog tests: the
// application with its resources and scripted services, the virtual
// recorder behind the real ASPI-style library (a private settings folder
// and recorder configuration), and a clock that never sleeps and that the
// recorder follows too.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_app.h"
#include "app/frame/vx_setup.h"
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
#include "tests/lib/app_test_support.h"
#include "tests/lib/lib_test_util.h"
#include "tests/lib/vrec_test_support.h"

namespace devtest {

// The application without its start-up and shut-down.
using DeviceApp = kt_test::BareApp;


using kt_test::Content;
using kt_test::WriteAll;

// A 16-bit stereo 44.1 kHz WAV file of the given payload.
inline void WriteWave(const std::string& path, const std::string& payload) {
  WriteAll(path, kt_test::CdWaveHeader(static_cast<uint32_t>(payload.size())) + payload);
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

class DeviceTest : public kt_test::RecorderAppTest {
 protected:
  DeviceTest() : kt_test::RecorderAppTest("quillory_devdoc_") {}

  // Configures the recorders, then opens the application.
  void Start(const std::string& ini) {
    Recorders(ini);
    app = std::make_unique<DeviceApp>();
    app->Open(res::menubar::kMain, "Test");
  }

  void TearDown() override {
    if (app) {
      for (tk::Document* d : app->GetDocuments()) d->DoClose();
      app->FlushClosed();
    }
    app.reset();
    kt_test::RecorderAppTest::TearDown();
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

  std::unique_ptr<DeviceApp> app;
};

}  // namespace devtest
