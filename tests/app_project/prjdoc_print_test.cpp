// The printed project list, checked with pdftotext.
#include "lib/ui/kt_print.h"
#include "prjdoc_fixture.h"
#include "tests/lib/lib_test_util.h"

namespace prjtest {
namespace {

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
  // One second of samples: 75 sectors, as they are written (the header is
  // no sector of its own).
  ASSERT_EQ(job.GetLines().size(), 5u);
  EXPECT_EQ(job.GetLines()[2].text, "    1     ISO9660         1024          2048     ");
  EXPECT_EQ(job.GetLines()[3].text, "    2     Digital Audio     75          2352     " + (dir / "song.wav").string());
  EXPECT_EQ(job.GetLines()[4].text, "    3     Extern             3          2048     " + longImage.string());

  const std::string pdf = (dir / "list.pdf").string();
  services.SetPdfOutput(pdf);
  doc->DoMenuCommand(tk::cmd::kPrint);
  ASSERT_EQ(services.ShownTexts("print").size(), 1u);
  EXPECT_EQ(services.ShownTexts("print")[0], doc->GetProject()->GetName());
  const std::string text = Squeeze(kt_test::PdfText(pdf));
  EXPECT_NE(text.find("Projektinformation"), std::string::npos) << text;
  EXPECT_NE(text.find("Projektname: " + doc->GetProject()->GetName()), std::string::npos) << text;
  // The date and time of printing in the program's date form.
  const size_t date = text.find("Datum: ");
  ASSERT_NE(date, std::string::npos) << text;
  const std::string when = text.substr(date + 7, 16);
  EXPECT_EQ(when.size(), 16u);
  EXPECT_EQ(when[2], '.') << when;
  EXPECT_EQ(when[5], '.') << when;
  EXPECT_EQ(when[13], ':') << when;
  EXPECT_NE(text.find("Tracknr.: Typ: Größe(Sekt.): Blockl.: Dateiname:"), std::string::npos) << text;
  EXPECT_NE(text.find("1 ISO9660 1024 2048"), std::string::npos) << text;
  EXPECT_NE(text.find("2 Digital Audio 75 2352 " + (dir / "song.wav").string()), std::string::npos) << text;
  EXPECT_NE(text.find("3 Extern 3 2048"), std::string::npos) << text;
}

}  // namespace
}  // namespace prjtest
