#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "tests/lib/lib_test_util.h"

namespace {

// A text listing: header lines on every page, body lines below, a fixed
// number of body lines per page.
class Listing : public tk::PrintJob {
 public:
  std::vector<std::string> header{"CD-Information", "Datum:          01.02.2024 10:00"};
  std::vector<std::string> body;
  int perPage = 50;
  int measuredLineHeight = 0;

  int Paginate(tk::Canvas& c, const tk::PrinterInfo&) override {
    c.SetFont(tk::Font{"courier", 10, false, false});
    measuredLineHeight = c.GetFontMetrics().Height();
    return static_cast<int>((body.size() + perPage - 1) / perPage);
  }
  void DrawPage(int page, tk::Canvas& c, const tk::PrinterInfo& info) override {
    const float left = static_cast<float>(info.dpiX * 150 / 254);
    float y = static_cast<float>(info.dpiY * 150 / 254);
    c.SetFont(tk::Font{"courier", 14, true, false});
    for (const std::string& h : header) {
      y += static_cast<float>(c.GetFontMetrics().Height());
      c.DrawText(left, y, h, tk::colours::kBlack);
    }
    c.DrawLine(tk::Point{left, y + 8}, tk::Point{static_cast<float>(info.pageWidth) - left, y + 8}, tk::colours::kBlack, 4);
    c.SetFont(tk::Font{"courier", 10, false, false});
    const int lh = c.GetFontMetrics().Height();
    y += static_cast<float>(lh);
    for (std::size_t i = static_cast<std::size_t>(page) * perPage; i < body.size() && i < static_cast<std::size_t>(page + 1) * perPage; ++i) {
      y += static_cast<float>(lh);
      c.DrawText(left, y, body[i], tk::colours::kBlack);
    }
  }
};

TEST(TkPrint, ScriptedPrintRunWritesAPdfWithOnePagePerFiftyLines) {
  Listing job;
  for (int i = 1; i <= 120; ++i) job.body.push_back(tk::Format("%2i     Mode 1 CD-ROM    Zeile %03i", i, i));
  const std::string pdf = tk::testing::ScreenshotPath("tk_print_listing").replace(
      tk::testing::ScreenshotPath("tk_print_listing").size() - 4, 4, ".pdf");

  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard(services);
  services.SetPdfOutput(pdf);
  const tk::PrinterInfo info = tk::GetServices().GetPrinterInfo();
  EXPECT_GT(info.pageWidth, 2000);   // A4 at 300 dpi
  EXPECT_GT(info.pageHeight, 3000);
  ASSERT_TRUE(tk::GetServices().Print("CD-Report", job));
  EXPECT_EQ(services.GetPrintedPages(), 3);
  EXPECT_EQ(services.ShownTexts("print"), std::vector<std::string>{"CD-Report"});
  EXPECT_GT(job.measuredLineHeight, 20);  // printer pixels, not screen pixels

  const std::vector<std::string> pages = kt_test::SplitPages(kt_test::PdfText(pdf));
  ASSERT_EQ(pages.size(), 3u);
  for (const std::string& p : pages) EXPECT_NE(p.find("CD-Information"), std::string::npos);
  EXPECT_NE(pages[0].find("Zeile 001"), std::string::npos);
  EXPECT_NE(pages[0].find("Zeile 050"), std::string::npos);
  EXPECT_EQ(pages[0].find("Zeile 051"), std::string::npos);
  EXPECT_NE(pages[1].find("Zeile 051"), std::string::npos);
  EXPECT_NE(pages[2].find("Zeile 120"), std::string::npos);
  EXPECT_EQ(pages[2].find("Zeile 100"), std::string::npos);
}

TEST(TkPrint, AnEmptyJobPrintsNoPages) {
  Listing job;
  const std::string pdf = ::testing::TempDir() + "tk_print_empty.pdf";
  EXPECT_EQ(tk::PrintToPdf(job, "leer", pdf), 0);
  EXPECT_EQ(tk::PrintToPdf(job, "nirgends", "/nonexistent/dir/x.pdf"), -1);
}

}  // namespace
