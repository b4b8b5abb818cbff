// Row tables with their own selection bookkeeping and keyboard type-ahead.
//
// KT_Table keeps one selection byte per row beside the control's own
// highlighting: the bytes follow what the user selects (the control reports
// every changed row), SetSelected and SelectNone change only the bytes.
// Rows are virtual: the control asks GetCellText for the rows it shows, a
// row's columns separated by tab characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tk/tk_controls.h"

class KT_Table : public tk::Table {
public:
    // Reported by the control: a row's selection changed (RowSelection*).
    static constexpr int kUserRowSelected = tk::Table::kRowSelected; // 101
    // Clears the selection bytes.
    static constexpr int kUserSelectNone = 102;

    // A table inside parent at rect. Selection and open commands start as
    // "no command" (20003); the font is the parent's.
    KT_Table(tk::View* parent, const tk::Rect& rect, const std::string& title, bool hScroll, bool vScroll,
             int id = 0);
    ~KT_Table() override;

    // A count that differs from the present one replaces the selection by
    // an unselected one; the control is told the count in every case.
    void SetRowCount(int count);
    int GetRowCount() const { return rowCount_; }

    // The text of a row (tab-separated columns). The base gives the empty
    // text; derived tables supply their rows.
    virtual void GetCellText(int row, std::string& text);

    // The rows the control shows selected, first to last; -1 when there is
    // none (left).
    virtual int GetFirstSelected();
    virtual int GetNextSelected();

    // The selection bytes.
    bool IsSelected(int row) const;
    void SetSelected(int row, bool flag);
    virtual int CountSelected() const;
    // Every row selected in the control and in the bytes.
    void SelectAll();
    // Every byte cleared; the control keeps what it shows.
    void SelectNone();

    // 101: the row's byte follows, then the selection command goes out
    // through DoCommand with the RowSelection as data. 102: SelectNone.
    void DoUser(int code, void* data) override;
    // The normal font, the bold one for the headings.
    void DoSetFont(const tk::Font& font) override;

    // Keys: Enter and line feed open; Ctrl+F4 goes to the enclosure, F4
    // alone is dropped; a typed character selects the next row beginning
    // with it (either case), wrapping to the top; other keys move in the
    // control.
    void DoKey(int key, bool shift, bool control) override;
    // Mouse: the control, then the enclosure; releasing the button also
    // updates the enclosure's menus; moving the pointer restores the default
    // status text.
    void DoMouseUp(tk::Point p, bool shift, bool control) override;
    void DoMouseMove(tk::Point p, bool shift, bool control) override;

    // The control asks for a row's text here.
    std::string RowText(int row) override;

private:
    void TypeAhead(int key);
    void SelectOnly(int row);

    std::vector<uint8_t> selection_;
    int rowCount_ = 0;
    std::vector<int> iter_; // the control's selected rows for GetNextSelected
    size_t iterPos_ = 0;
};

// A table whose rows are texts it holds itself.
class KT_StringTable : public KT_Table {
public:
    KT_StringTable(tk::View* parent, const tk::Rect& rect, const std::string& title, bool hScroll, bool vScroll,
                   int id = 0);
    ~KT_StringTable() override;

    // Appends a copy of the text as the last row.
    void AddRow(const std::string& text);
    // A copy of the row's text; the empty text out of range.
    void GetCellText(int row, std::string& text) override;
    // No rows any more.
    void Clear();

private:
    std::vector<std::string> rows_;
};
