// The whole way a user reads a disc back: the program writes a folder from
// the command line, then, through its menus and windows, imports the disc's
// session into a new project, reads the data track from the disc report
// into a file and prints the report (a PDF, turned into a picture with
// pdftoppm for a look).
#include "tests/lib/cannot_run.h"
#include <map>

#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_writedlg.h"
#include "app/project/vx_prjdoc.h"
#include "app_device/write_finish.h"
#include "lib/ui/kt_table.h"
#include "platform/vrec/vrec_disc.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace progtest {
namespace {

// Names (Joliet, narrowed to 8 bits) and sizes of every entry below dir.
void Names(const FileNode& dir, const std::string& path, std::map<std::string, uint64_t>& out) {
  for (Node* child : dir.GetChildren()) {
    auto* f = dynamic_cast<FileNode*>(child);
    if (!f) continue;
    const std::string p = path + f->Names().GetSourcePath();
    out[p] = f->IsDirectory() ? 0 : f->GetSize();
    if (f->IsDirectory()) Names(*f, p + "/", out);
  }
}

// Text with every run of blanks as one (the PDF's text keeps no columns).
std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  return out;
}

using ReadBack = ProgramTest;

TEST_F(ReadBack, ImportReadAndPrintThroughTheProgram) {
  const std::string folder = dir_ + "/Urlaub 2026";
  WriteAll(folder + "/liesmich.txt", "Fotos vom Urlaub\n");
  WriteAll(folder + "/bilder/strand.jpg", Content(150000, 2));
  WriteAll(folder + "/bilder/berge/gipfel.raw", Content(70001, 3));
  Recorders(OneRecorder("eject=same\n"));
  recordersSet_ = true;
  WriteSettings(false, false);

  services.QueueModal([&](tk::Window& w) {
    auto* dialog = dynamic_cast<VXWriteDlg*>(&w);
    ASSERT_NE(dialog, nullptr) << w.GetTitle();
    if (tk::Control* test = dialog->GetControl(VXWriteDlg::kTestMode); test && test->IsChecked())
      dialog->DoCheckBox(VXWriteDlg::kTestMode);
    devtest::WriteAndClose(*dialog);
  });
  Start({"-N", "5", "-W", folder}, false);
  app->FlushClosed();
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  const size_t projectsBefore = Projects().size();

  // Datei | Anhängen...: the session dialog lists the data track.
  services.QueueModal([&](tk::Window& w) {
    auto* dialog = dynamic_cast<VXReadSessionDlg*>(&w);
    ASSERT_NE(dialog, nullptr) << w.GetTitle();
    EXPECT_EQ(dialog->GetControl(VXReadSessionDlg::kList)->GetItem(0), "Track 1");
    dialog->GetControl(VXReadSessionDlg::kRead)->Click();
  });
  app->DoMenuCommand(171);
  app->FlushClosed();
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  const std::vector<tk::Document*> projects = Projects();
  ASSERT_EQ(projects.size(), projectsBefore + 1);
  auto* imported = dynamic_cast<VXPrjDoc*>(projects.back());
  ASSERT_NE(imported, nullptr);
  auto* track = dynamic_cast<ISO_Track*>(imported->GetProject()->GetChild(0));
  ASSERT_NE(track, nullptr);
  std::map<std::string, uint64_t> names;
  Names(*track->GetRoot(), "/", names);
  const std::map<std::string, uint64_t> expected = {{"/bilder", 0},
                                                    {"/bilder/berge", 0},
                                                    {"/bilder/berge/gipfel.raw", 70001},
                                                    {"/bilder/strand.jpg", 150000},
                                                    {"/liesmich.txt", 17}};
  EXPECT_EQ(names, expected);

  // The disc report from the device window's tool bar.
  VXScsiWin* device = DeviceWindow();
  ASSERT_NE(device, nullptr);
  VXScsiDoc::Find()->NotifyViews(kUserRefresh, nullptr);
  device->DoCommand(VXScsiDoc::kCmdDiscReport, nullptr);
  VXReportWin* report = nullptr;
  for (tk::Window* w : VXScsiDoc::Find()->GetWindows())
    if (auto* r = dynamic_cast<VXReportWin*>(w)) report = r;
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(device->GetSuspendCount(), -1) << "the refresh rests while the report is open";

  // Track lesen... for the one row: into the proposed file.
  report->GetTrackList()->SelectRow(0, true);
  report->DoCommand(VXReportWin::kTrackList, nullptr);
  std::string read;
  services.QueueModal([&](tk::Window& w) {
    auto* dialog = dynamic_cast<VXReadTrackDlg*>(&w);
    ASSERT_NE(dialog, nullptr) << w.GetTitle();
    read = dialog->GetControl(VXReadTrackDlg::kPath)->GetText();
    dialog->GetControl(VXReadTrackDlg::kRead)->Click();
    dialog->GetControl(DlgBase::kCancel)->Click();
  });
  report->GetControl(VXReportWin::kRead)->Click();
  app->FlushClosed();
  ASSERT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(read, dir_ + "/tmp/track1.IMG");
  vrec::ExportResult exported;
  std::string error;
  ASSERT_TRUE(vrec::ExportDisc(dir_ + "/disc", dir_ + "/export", "disc", exported, error)) << error;
  ASSERT_EQ(exported.isoPaths.size(), 1u);
  const std::string iso = kt_test::ReadFileBytes(exported.isoPaths[0]);
  const std::string back = kt_test::ReadFileBytes(read);
  ASSERT_GE(back.size(), iso.size());
  EXPECT_TRUE(back.compare(0, iso.size(), iso) == 0) << "the file differs from the track";

  // Drucken: the report as a PDF, and a picture of its page.
  const std::string pdf = dir_ + "/report.pdf";
  services.SetPdfOutput(pdf);
  report->GetControl(VXReportWin::kPrint)->Click();
  if (!kt_test::HaveTool("pdftotext") || !kt_test::HaveTool("pdftoppm")) QUILLORY_CANNOT_RUN() << "poppler-utils missing";
  const std::string text = Squeezed(kt_test::PdfText(pdf));
  for (const char* s : {"CD-Information", "Anzahl der finished Sessions: 1", "1 CD-ROM 00:13"})
    EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
  std::string png = tk::testing::ScreenshotPath("program_disc_report_print");
  png.resize(png.size() - 4);
  const kt_test::ToolResult page = kt_test::RunTool({"pdftoppm", "-png", "-r", "60", "-singlefile", pdf, png});
  EXPECT_EQ(page.exitCode, 0) << page.out;
  EXPECT_TRUE(std::filesystem::exists(png + ".png"));

  report->GetControl(VXReportWin::kClose)->Click();
  app->FlushClosed();
  EXPECT_EQ(device->GetSuspendCount(), 0);
}

}  // namespace
}  // namespace progtest
