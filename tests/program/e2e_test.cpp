// The whole way a user writes a folder from the command line: the program
// starts with -W and a folder, the write dialog is answered by script, the
// disc goes to the virtual recorder, the program quits, and the exported
// disc read back with xorriso holds exactly the folder.
#include "tests/lib/cannot_run.h"
#include <map>

#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/write_finish.h"
#include "program/program_fixture.h"

namespace progtest {
namespace {

using kt_test::RunToolToFile;

// Every file below root by relative path, with its bytes.
std::map<std::string, std::string> ReadTree(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    out[std::filesystem::relative(it->path(), root).string()] = kt_test::ReadFileBytes(it->path().string());
  }
  return out;
}

using WriteFromCommandLine = ProgramTest;

TEST_F(WriteFromCommandLine, FolderWrittenWithDashWReadsBackWithXorriso) {
  if (RunToolToFile({"xorriso", "-version"}, dir_ + "/version.txt") != 0)
    QUILLORY_CANNOT_RUN() << "xorriso is not installed";
  const std::string vrecTool = std::string(QUILLORY_BINARY_DIR) + "/bin/quillory-vrec";
  ASSERT_TRUE(std::filesystem::exists(vrecTool));

  // The folder: files in two levels, one of them larger than a sector run.
  const std::string folder = dir_ + "/Urlaub 2026";
  WriteAll(folder + "/liesmich.txt", "Fotos vom Urlaub\n");
  WriteAll(folder + "/bilder/strand.jpg", Content(150000, 2));
  WriteAll(folder + "/bilder/berge/gipfel.raw", Content(70001, 3));
  WriteAll(folder + "/leer.dat", "");

  // The recorder keeps its disc when the dialog ejects it at the end.
  Recorders(OneRecorder("eject=same\n"));
  recordersSet_ = true;
  WriteSettings(false, false);

  bool dialogSeen = false;
  services.QueueModal([&](tk::Window& w) {
    auto* dialog = dynamic_cast<VXWriteDlg*>(&w);
    ASSERT_NE(dialog, nullptr) << "expected the write dialog, got " << w.GetTitle();
    dialogSeen = true;
    // The refresh of the device window rests and the screen saver is held
    // off while the dialog is open.
    EXPECT_FALSE(KT_Global::IsScreenSaverAllowed());
    // A real write, no test mode.
    if (tk::Control* test = dialog->GetControl(VXWriteDlg::kTestMode); test && test->IsChecked())
      dialog->DoCheckBox(VXWriteDlg::kTestMode);
    tk::Control* write = dialog->GetControl(VXWriteDlg::kWrite);
    ASSERT_NE(write, nullptr);
    devtest::WriteAndClose(*dialog);
  });
  Start({"-N", "5", "-W", folder}, false);
  EXPECT_TRUE(dialogSeen);
  EXPECT_EQ(splashShown_, 0);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  // The closed dialog goes when the event loop is back at the top.
  app->FlushClosed();
  EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
  if (VXScsiWin* window = DeviceWindow()) {
    EXPECT_EQ(window->GetSuspendCount(), 0);
    EXPECT_NE(window->GetTimerId(), -1) << "the refresh runs again";
  } else {
    ADD_FAILURE() << "the write job opened the device window";
  }

  // Quit.
  const std::string discFolder = dir_ + "/disc";
  app->ShutDown();
  for (tk::Document* d : app->GetDocuments()) d->DoClose();
  app->FlushClosed();
  app.reset();
  vrec::test::ClearHost();

  // The disc as the tool exports it, one ISO file for the data track.
  const std::string exported = dir_ + "/export";
  ASSERT_EQ(RunToolToFile({vrecTool, "export", discFolder, exported, "disc"}, dir_ + "/export.txt"), 0)
      << kt_test::ReadFileBytes(dir_ + "/export.txt");
  const std::string iso = exported + "/disc-track01.iso";
  ASSERT_TRUE(std::filesystem::exists(iso)) << kt_test::ReadFileBytes(dir_ + "/export.txt");

  const std::string out = dir_ + "/extracted";
  ASSERT_EQ(RunToolToFile({"xorriso", "-osirrox", "on", "-indev", iso, "-extract", "/", out},
                          dir_ + "/xorriso.txt"),
            0)
      << kt_test::ReadFileBytes(dir_ + "/xorriso.txt");
  EXPECT_EQ(ReadTree(out), ReadTree(folder));
}

}  // namespace
}  // namespace progtest
