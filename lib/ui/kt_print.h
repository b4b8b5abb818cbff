// Plain text listings for the printer: header lines repeated at the top of
// every page, body lines below them, broken into pages.
//
// Print runs the whole job before it returns, so the caller may discard the
// object right after it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tk/tk_services.h"

// One line of a listing.
struct KT_DrawObject {
    std::string text;
    int16_t underline = 0; // 1: a line under the text
};

class KT_Print : public tk::PrintJob {
public:
    // A job for the printer the program uses now.
    explicit KT_Print(const std::string& title);
    ~KT_Print() override;
    KT_Print(const KT_Print&) = delete;
    KT_Print& operator=(const KT_Print&) = delete;

    // Appends a body or header line (null: an empty line); true when added.
    bool AddLine(const char* text, int underline = 0);
    bool AddLine(const std::string& text, int underline = 0) { return AddLine(text.c_str(), underline); }
    bool AddHeaderLine(const char* text, int underline = 0);
    bool AddHeaderLine(const std::string& text, int underline = 0) { return AddHeaderLine(text.c_str(), underline); }

    // Prints the job. False, after an error box, when no printer can be set
    // up or a page holds no body line below the header; false also when the
    // print run failed or was cancelled.
    bool Print();

    // The page layout (the print run calls these; pages count from 0).
    int Paginate(tk::Canvas& canvas, const tk::PrinterInfo& info) override;
    void DrawPage(int page, tk::Canvas& canvas, const tk::PrinterInfo& info) override;
    // Draws the header lines; the y below the last one.
    float DrawHeader(tk::Canvas& canvas);

    const std::string& GetTitle() const { return title_; }
    const std::vector<KT_DrawObject>& GetLines() const { return body_; }
    const std::vector<KT_DrawObject>& GetHeaderLines() const { return header_; }
    int GetPageCount() const { return pageCount_; }
    int GetLinesPerPage() const { return linesPerPage_; }

    // Fonts of the listing.
    static tk::Font HeaderFont() { return tk::Font{"courier", 14, true, false}; }
    static tk::Font BodyFont() { return tk::Font{"courier", 10, false, false}; }

private:
    void UseInfo(const tk::PrinterInfo& info);
    int LeftMargin() const { return horizontalRes_ * 150 / 254; }
    int TopMargin() const { return verticalRes_ * 150 / 254; }

    std::vector<KT_DrawObject> body_;
    std::vector<KT_DrawObject> header_;
    std::string title_;
    int verticalRes_ = 0;
    int horizontalRes_ = 0;
    int pageWidth_ = 0;
    int pageHeight_ = 0;
    int pageCount_ = 1;
    int linesPerPage_ = 0;
};
