// Listings: page layout on a recording canvas, and real PDF output read back
// with pdftotext.
#include "lib/ui/kt_print.h"
#include "platform/tk/canvas/tk_recording_canvas.h"
#include "tests/lib/lib_test_util.h"
#include "ui_fixture.h"

using namespace uitest;

namespace {

using Op = tk::RecordingCanvas::Op;
using Kind = tk::RecordingCanvas::OpKind;

// Every font measures 11 + 3 + 1 = 15 pixels on the recording canvas. At
// 254 dpi the margins are 150 pixels and 300 pixels go off the page height.
tk::PrinterInfo PageFor(int headerLines, int bodyLinesPerPage) {
    return tk::PrinterInfo{2100, 300 + headerLines * 15 + bodyLinesPerPage * 15, 254, 254};
}

void Fill(KT_Print& job, int bodyLines) {
    job.AddHeaderLine("CD-Information");
    job.AddHeaderLine(nullptr);
    job.AddHeaderLine("Datum:          01.02.2024 10:00", 1);
    job.AddHeaderLine(" ");
    for (int i = 1; i <= bodyLines; ++i) job.AddLine("Zeile " + std::to_string(i), i == 1 ? 1 : 0);
}

std::vector<std::string> TextsOfPage(KT_Print& job, int page, const tk::PrinterInfo& info, tk::RecordingCanvas& c) {
    c.Clear();
    job.DrawPage(page, c, info);
    return c.Texts();
}

TEST_F(UiTest, ListingBreaksIntoPagesWithTheHeaderOnEachOne) {
    KT_Print job("CD-Report");
    Fill(job, 120);
    tk::RecordingCanvas canvas;
    const tk::PrinterInfo info = PageFor(4, 50);
    EXPECT_EQ(job.Paginate(canvas, info), 3);
    EXPECT_EQ(job.GetLinesPerPage(), 50);
    EXPECT_EQ(job.GetPageCount(), 3);

    const std::vector<std::string> header{"CD-Information", "", "Datum:          01.02.2024 10:00", " "};
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        std::vector<std::string> texts = TextsOfPage(job, page, info, canvas);
        ASSERT_GE(texts.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 4), header);
        const size_t body = texts.size() - 4;
        EXPECT_EQ(body, page < 2 ? 50u : 20u);
        EXPECT_EQ(texts[4], "Zeile " + std::to_string(page * 50 + 1));
        EXPECT_EQ(texts.back(), "Zeile " + std::to_string(page * 50 + body));
    }

    // Geometry of page 0: header from the top margin at the left margin;
    // underlines run to the page width less the margin, 4 wide under a
    // header line and 2 under a body line; the body starts one line below
    // the header.
    canvas.Clear();
    job.DrawPage(0, canvas, info);
    const std::vector<Op> texts = canvas.OpsOf(Kind::Text);
    EXPECT_EQ(texts[0].from.x, 150);
    EXPECT_EQ(texts[0].from.y, 150 + 11);
    EXPECT_EQ(texts[4].from.y, 150 + 4 * 15 + 15 + 11);
    EXPECT_EQ(texts[5].from.y, texts[4].from.y + 15);
    const std::vector<Op> lines = canvas.OpsOf(Kind::Line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].width, 4);
    EXPECT_EQ(lines[0].from, (tk::Point{150, texts[2].from.y + 3}));
    EXPECT_EQ(lines[0].to, (tk::Point{2100 - 150, texts[2].from.y + 3}));
    EXPECT_EQ(lines[1].width, 2);
    EXPECT_EQ(lines[1].from.y, texts[4].from.y + 3);

    // Exactly full pages need no extra page; no body line, no page.
    KT_Print exact("x");
    Fill(exact, 100);
    EXPECT_EQ(exact.Paginate(canvas, info), 2);
    KT_Print empty("x");
    Fill(empty, 0);
    EXPECT_EQ(empty.Paginate(canvas, info), 0);
}

TEST_F(UiTest, APageWithoutRoomForOneLineIsRefused) {
    KT_Print job("CD-Report");
    Fill(job, 10);
    tk::RecordingCanvas canvas;
    // Room for the header but not for one body line, and less than that.
    for (int height : {300 + 4 * 15 + 14, 300 + 4 * 15, 200, 0}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(job.Paginate(canvas, tk::PrinterInfo{2100, height, 254, 254}), 0);
        EXPECT_EQ(job.GetLinesPerPage(), 0);
        canvas.Clear();
        job.DrawPage(0, canvas, tk::PrinterInfo{2100, height, 254, 254});
        EXPECT_EQ(canvas.Texts().size(), 4u); // the header alone
    }
    // A canvas that measures nothing.
    canvas.metrics = tk::FontMetrics{0, 0, 0};
    EXPECT_EQ(job.Paginate(canvas, PageFor(4, 50)), 0);

    // On a real printer page: so many header lines that no body line fits.
    KT_Print tall("CD-Report");
    for (int i = 0; i < 200; ++i) tall.AddHeaderLine("Kopfzeile " + std::to_string(i));
    tall.AddLine("Inhalt");
    EXPECT_FALSE(tall.Print());
    ASSERT_EQ(services.ShownTexts("error").size(), 1u);
    EXPECT_TRUE(services.ShownTexts("print").empty());
}

// Runs of blanks as one (pdftotext spaces columns out in its own way).
std::string Squeeze(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == ' ' && !out.empty() && out.back() == ' ') continue;
        out += ch;
    }
    return out;
}

TEST_F(UiTest, ListingPrintsToPdfWithTheHeaderRepeatedOnEveryPage) {
    const std::string pdf = std::string(QUILLORY_BINARY_DIR) + "/ui_print_listing.pdf";
    std::remove(pdf.c_str());
    services.SetPdfOutput(pdf);
    const int lines = 150;
    int perPage = 0;
    {
        KT_Print job("CD-Report");
        job.AddHeaderLine("CD-Information");
        job.AddHeaderLine(" ");
        job.AddHeaderLine("Datum:          01.02.2024 10:00", 1);
        job.AddLine("Track: Modus:           Länge:   Emphasis:     Kanal:", 1);
        for (int i = 2; i <= lines; ++i) job.AddLine("Zeile " + std::to_string(i) + " Ende");
        ASSERT_TRUE(job.Print());
        EXPECT_EQ(services.ShownTexts("print"), std::vector<std::string>{"CD-Report"});
        perPage = job.GetLinesPerPage();
        ASSERT_GT(perPage, 0);
        EXPECT_GE(job.GetPageCount(), 3);
        EXPECT_EQ(services.GetPrintedPages(), job.GetPageCount());
    } // the job is gone once Print returned

    const std::vector<std::string> pages = kt_test::SplitPages(Squeeze(kt_test::PdfText(pdf)));
    ASSERT_GE(pages.size(), 3u);
    int next = 2;
    for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        EXPECT_NE(pages[p].find("CD-Information"), std::string::npos);
        EXPECT_NE(pages[p].find("Datum: 01.02.2024 10:00"), std::string::npos);
        // The body lines run on in order from page to page.
        const int first = next;
        size_t at = 0;
        while (next <= lines) {
            const size_t found = pages[p].find("Zeile " + std::to_string(next) + " Ende", at);
            if (found == std::string::npos) break;
            at = found;
            ++next;
        }
        // Full pages but the last; the first also holds the column header.
        if (next <= lines) {
            EXPECT_EQ(next - first, p == 0 ? perPage - 1 : perPage);
        }
    }
    EXPECT_NE(pages[0].find("Länge:"), std::string::npos);
    EXPECT_EQ(next, lines + 1) << "body lines missing from the PDF";
}

} // namespace
