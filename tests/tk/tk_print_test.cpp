#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <QTimer>
#include <sstream>
#include <string>
#include <utility>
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

// The page's width and height in points from the first MediaBox of a PDF.
std::pair<double, double> MediaBox(const std::string& pdf) {
  const std::string bytes = kt_test::ReadFileBytes(pdf);
  const size_t at = bytes.find("/MediaBox [");
  if (at == std::string::npos) return {0, 0};
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::istringstream in(bytes.substr(at + 11, 80));
  in >> x0 >> y0 >> x1 >> y1;
  return {x1 - x0, y1 - y0};
}

// Druckereinrichtung: Qt's page setup dialog over the printer; the layout
// chosen there (landscape here) is the one the next print run uses.
TEST(TkPrint, PageSetupChoiceIsKeptForPrinting) {
  Listing job;
  job.body = {"eine Zeile"};
  const std::string pdf = ::testing::TempDir() + "tk_print_landscape.pdf";
  tk::QtServices qt;
  qt.SetPdfOutput(pdf);
  const tk::PrinterInfo before = qt.GetPrinterInfo();
  ASSERT_LT(before.pageWidth, before.pageHeight);

  // The user's part: landscape, OK. A dialog that never came (or lacks the
  // choice) is closed, so the run cannot hang.
  bool chosen = false;
  int looks = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QDialog* dialog = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) dialog = d;
    }
    if (!dialog) {
      if (++looks > 500) poll.stop();
      return;
    }
    poll.stop();
    for (QRadioButton* b : dialog->findChildren<QRadioButton*>()) {
      if (b->objectName() == "landscape") {
        b->click();
        chosen = true;
      }
    }
    if (chosen) dialog->accept(); else dialog->reject();
  });
  poll.start(10);
  const bool accepted = qt.PrinterSetup();
  poll.stop();
  ASSERT_TRUE(chosen) << "the page setup dialog with its landscape choice";
  EXPECT_TRUE(accepted);

  const tk::PrinterInfo after = qt.GetPrinterInfo();
  EXPECT_GT(after.pageWidth, after.pageHeight);
  ASSERT_TRUE(qt.Print("quer", job));
  const auto [width, height] = MediaBox(pdf);
  EXPECT_GT(width, height) << "the printed page is landscape";
  EXPECT_GT(height, 500);
}

TEST(TkPrint, AnEmptyJobPrintsNoPages) {
  Listing job;
  const std::string pdf = ::testing::TempDir() + "tk_print_empty.pdf";
  EXPECT_EQ(tk::PrintToPdf(job, "leer", pdf), 0);
  EXPECT_EQ(tk::PrintToPdf(job, "nirgends", "/nonexistent/dir/x.pdf"), -1);
}

}  // namespace
