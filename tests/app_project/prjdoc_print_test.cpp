// The printed project list, checked with pdftotext (run by argument
// vector).
#include <sys/wait.h>
#include <unistd.h>

#include "lib/ui/kt_print.h"
#include "prjdoc_fixture.h"

namespace prjtest {
namespace {

std::string PdfText(const std::string& pdf) {
  const std::string txt = pdf + ".txt";
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("pdftotext", "pdftotext", "-layout", pdf.c_str(), txt.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "<pdftotext failed>";
  return ReadFile(txt);
}

std::string Squeeze(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
    out += ch;
  }
  return out;
}

TEST_F(PrjDocTest, ProjectListPrintedToPdf) {
  VXPrjDoc* doc = NewProject();
  AddIsoTrack(doc);
  FileNode song((dir / "song.wav").string());
  doc->DropNode(nullptr, &song);
  // An image path far beyond 256 characters is printed whole.
  const fs::path longImage = dir / std::string(100, 'l') / std::string(100, 'm') / std::string(80, 'n') / "x.img";
  WriteFile(longImage, std::string(2048 * 3, 'i'));
  FileNode image(longImage.string());
  doc->DropNode(nullptr, &image);
  ASSERT_EQ(doc->GetProject()->GetChildCount(), 3);

  KT_Print job("t");
  doc->FillPrintJob(job);
  ASSERT_EQ(job.GetLines().size(), 5u);
  EXPECT_EQ(job.GetLines()[2].text, "    1     ISO9660         1024          2048     ");
  EXPECT_EQ(job.GetLines()[3].text, "    2     Digital Audio     76          2352     " + (dir / "song.wav").string());
  EXPECT_EQ(job.GetLines()[4].text, "    3     Extern             3          2048     " + longImage.string());

  const std::string pdf = (dir / "list.pdf").string();
  services.SetPdfOutput(pdf);
  doc->DoMenuCommand(tk::cmd::kPrint);
  ASSERT_EQ(services.ShownTexts("print").size(), 1u);
  EXPECT_EQ(services.ShownTexts("print")[0], doc->GetProject()->GetName());
  const std::string text = Squeeze(PdfText(pdf));
  EXPECT_NE(text.find("Projektinformation"), std::string::npos) << text;
  EXPECT_NE(text.find("Projektname: " + doc->GetProject()->GetName()), std::string::npos) << text;
  EXPECT_NE(text.find("Tracknr.: Typ: Größe(Sekt.): Blockl.: Dateiname:"), std::string::npos) << text;
  EXPECT_NE(text.find("1 ISO9660 1024 2048"), std::string::npos) << text;
  EXPECT_NE(text.find("2 Digital Audio 76 2352 " + (dir / "song.wav").string()), std::string::npos) << text;
  EXPECT_NE(text.find("3 Extern 3 2048"), std::string::npos) << text;
}

}  // namespace
}  // namespace prjtest
