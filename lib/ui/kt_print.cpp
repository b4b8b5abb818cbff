/*
 * Collects header and body lines, breaks the body into pages and draws them through a tk canvas.
 * Print lays the job out once on a scratch surface, then hands itself to the print service, which
 * works through Paginate and DrawPage. Paginate must come before DrawPage, because it sets the
 * linesPerPage_ that DrawPage uses to pick its lines.
 */
#include "lib/ui/kt_print.h"

#include <QImage>
#include <QPainter>

#include "platform/tk/tk_core.h"
#include "platform/tk/tk_qtcanvas.h"

namespace {

const char kPrintSetupFailed[] = "Error initializing printing";
const char kPageTooSmall[] = "Die Seite ist zu klein: unter den Kopfzeilen hat keine Druckzeile Platz";

// Print turns away an info that fails this before any layout arithmetic uses it.
bool Usable(const tk::PrinterInfo& info) {
    return info.pageWidth > 0 && info.pageHeight > 0 && info.dpiX > 0 && info.dpiY > 0;
}

int LineHeight(tk::Canvas& canvas, const tk::Font& font) {
    canvas.SetFont(font);
    return canvas.GetFontMetrics().Height();
}

} // namespace

KT_Print::KT_Print(const std::string& title) : title_(title) {
    UseInfo(tk::GetServices().GetPrinterInfo());
}

KT_Print::~KT_Print() = default;

bool KT_Print::AddLine(const char* text, int underline) {
    body_.push_back(KT_DrawObject{text ? text : "", static_cast<int16_t>(underline)});
    return true;
}

bool KT_Print::AddHeaderLine(const char* text, int underline) {
    header_.push_back(KT_DrawObject{text ? text : "", static_cast<int16_t>(underline)});
    return true;
}

// Paginate and DrawPage call this again with their own info, so the margins, which derive from the
// resolution, follow the device being drawn on.
void KT_Print::UseInfo(const tk::PrinterInfo& info) {
    verticalRes_ = info.dpiY;
    horizontalRes_ = info.dpiX;
    pageWidth_ = info.pageWidth;
    pageHeight_ = info.pageHeight;
}

int KT_Print::Paginate(tk::Canvas& canvas, const tk::PrinterInfo& info) {
    UseInfo(info);
    const int headerHeight = LineHeight(canvas, HeaderFont());
    const int bodyHeight = LineHeight(canvas, BodyFont());
    // dpi * 300 / 254 is 30 mm in dots, twice the top margin. With 300 dpi, a height of 3508, two
    // header lines of 60 and body lines of 40: 3508 - 354 - 120 = 3034, which gives 75 lines.
    const long long room = static_cast<long long>(pageHeight_) - verticalRes_ * 300LL / 254 -
                           static_cast<long long>(header_.size()) * headerHeight;
    linesPerPage_ = bodyHeight > 0 && room > 0 ? static_cast<int>(room / bodyHeight) : 0;
    if (linesPerPage_ <= 0) {
        // Not one line fits below the header: nothing can be printed.
        linesPerPage_ = 0;
        pageCount_ = 0;
        return 0;
    }
    const size_t lines = body_.size();
    const size_t perPage = static_cast<size_t>(linesPerPage_);
    // Rounds up: at 75 lines per page, 150 lines make 2 pages, 151 make 3 and none makes 0.
    pageCount_ = static_cast<int>(lines / perPage + (lines % perPage ? 1 : 0));
    return pageCount_;
}

float KT_Print::DrawHeader(tk::Canvas& canvas) {
    canvas.SetFont(HeaderFont());
    const tk::FontMetrics m = canvas.GetFontMetrics();
    const float left = static_cast<float>(LeftMargin());
    const float right = static_cast<float>(pageWidth_ - LeftMargin());
    float y = static_cast<float>(TopMargin());
    for (const KT_DrawObject& line : header_) {
        // y is the top of the line, while the text is placed by its baseline, one ascent lower.
        const float baseline = y + static_cast<float>(m.ascent);
        canvas.DrawText(left, baseline, line.text, tk::colours::kBlack);
        if (line.underline == 1) {
            const float under = baseline + static_cast<float>(m.descent);
            canvas.DrawLine(tk::Point{left, under}, tk::Point{right, under}, tk::colours::kBlack, 4);
        }
        y += static_cast<float>(m.Height());
    }
    tk::Font plain = HeaderFont();
    plain.bold = false;
    canvas.SetFont(plain);
    return y;
}

void KT_Print::DrawPage(int page, tk::Canvas& canvas, const tk::PrinterInfo& info) {
    UseInfo(info);
    const float headerEnd = DrawHeader(canvas);
    if (linesPerPage_ <= 0 || page < 0) return;
    canvas.SetFont(BodyFont());
    const tk::FontMetrics m = canvas.GetFontMetrics();
    const float left = static_cast<float>(LeftMargin());
    const float right = static_cast<float>(pageWidth_ - LeftMargin());
    // Leaves one empty body line below the header. Paginate does not count it, so it takes its
    // room from the space kept free at the foot.
    float y = headerEnd + static_cast<float>(m.Height());
    const size_t first = static_cast<size_t>(page) * static_cast<size_t>(linesPerPage_);
    for (size_t i = first; i < body_.size() && i < first + static_cast<size_t>(linesPerPage_); ++i) {
        const float baseline = y + static_cast<float>(m.ascent);
        canvas.DrawText(left, baseline, body_[i].text, tk::colours::kBlack);
        if (body_[i].underline == 1) {
            const float under = baseline + static_cast<float>(m.descent);
            canvas.DrawLine(tk::Point{left, under}, tk::Point{right, under}, tk::colours::kBlack, 2);
        }
        y += static_cast<float>(m.Height());
    }
}

bool KT_Print::Print() {
    tk::Services& services = tk::GetServices();
    const tk::PrinterInfo info = services.GetPrinterInfo();
    if (!Usable(info)) {
        services.MessageBox(tk::BoxKind::Error, kPrintSetupFailed);
        return false;
    }
    // Lay the pages out once on a surface of the printer's resolution, so a
    // page too small for one line is refused before anything is printed.
    {
        QImage surface(16, 16, QImage::Format_RGB32);
        // Dots per inch to dots per metre: 600 dpi gives 23622. The font heights measured here
        // then match the printer's resolution.
        surface.setDotsPerMeterX(static_cast<int>(info.dpiX * 10000LL / 254));
        surface.setDotsPerMeterY(static_cast<int>(info.dpiY * 10000LL / 254));
        QPainter painter(&surface);
        tk::QtCanvas canvas(painter);
        Paginate(canvas, info);
    }
    // A page that is too small and an empty body both give pageCount_ 0. linesPerPage_ tells them
    // apart, so it is tested first and only the small page brings up a box.
    if (linesPerPage_ <= 0) {
        services.MessageBox(tk::BoxKind::Error, kPageTooSmall);
        return false;
    }
    if (pageCount_ == 0) return false; // no body line: no page to print
    return services.Print(title_, *this);
}
