/*
 * Implements a table that keeps its own selection byte per row, and a variant that holds its rows
 * as strings. The control reports selection changes through DoUser, which updates the bytes that
 * IsSelected, CountSelected and the tests before a command rely on. Typed characters select the
 * next row whose text begins with that letter, and that selection goes through the control's
 * selection model so that the bytes follow.
 */
#include "lib/ui/kt_table.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QString>
#include <QWidget>
#include <algorithm>

#include "lib/ui/kt_statusbar.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_qtcanvas.h"

namespace {
// A printable character other than the blank (the blank selects in the
// control). Key codes 301 to F35 are the named keys.
bool IsTypedCharacter(int key) {
    if (key <= tk::key::kSpace || key == tk::key::kDelete) return false;
    return key < tk::key::kUp || key > tk::key::F(35);
}
} // namespace

// ===========================================================================
// KT_Table

KT_Table::KT_Table(tk::View* parent, const tk::Rect& rect, const std::string& title, bool hScroll, bool vScroll,
                   int id)
    : tk::Table(parent, id, rect, title, hScroll, vScroll) {
    // DoUser sends no selection command while this is kNone.
    SetSelectCommand(tk::cmd::kNone);
    SetOpenCommand(tk::cmd::kNone);
    // SetFont hands the font on to DoSetFont.
    SetFont(parent ? parent->GetFont() : tk::Font{});
    // The pointer moving over the rows reaches DoMouseMove without a button
    // held, too.
    if (auto* view = qobject_cast<QAbstractItemView*>(GetWidget())) view->viewport()->setMouseTracking(true);
}

KT_Table::~KT_Table() = default;

void KT_Table::SetRowCount(int count) {
    count = std::max(0, count);
    // Setting the same count again keeps the selection; a different count clears it. A running
    // GetNextSelected loop ends in both cases.
    if (count != rowCount_ || selection_.size() != static_cast<size_t>(count)) {
        selection_.assign(static_cast<size_t>(count), 0);
        rowCount_ = count;
    }
    iter_.clear();
    iterPos_ = 0;
    tk::Table::SetRowCount(count);
}

void KT_Table::GetCellText(int, std::string& text) { text.clear(); }

std::string KT_Table::RowText(int row) {
    std::string text;
    GetCellText(row, text);
    return text;
}

int KT_Table::GetFirstSelected() {
    // The loop runs over this stored list, so deselecting rows on the way skips none. There is one
    // list per table: TypeAhead also calls GetFirstSelected and restarts it.
    iter_ = GetSelectedRows();
    iterPos_ = 0;
    return GetNextSelected();
}

int KT_Table::GetNextSelected() {
    while (iterPos_ < iter_.size()) {
        int row = iter_[iterPos_++];
        if (row >= 0 && row < rowCount_) return row;
    }
    return -1;
}

bool KT_Table::IsSelected(int row) const {
    return row >= 0 && static_cast<size_t>(row) < selection_.size() && selection_[static_cast<size_t>(row)] != 0;
}

void KT_Table::SetSelected(int row, bool flag) {
    if (row < 0 || static_cast<size_t>(row) >= selection_.size()) return;
    selection_[static_cast<size_t>(row)] = flag ? 1 : 0;
}

int KT_Table::CountSelected() const {
    int n = 0;
    for (int row = 0; row < rowCount_; ++row) n += IsSelected(row) ? 1 : 0;
    return n;
}

void KT_Table::SelectAll() {
    SelectAllRows();
    std::fill(selection_.begin(), selection_.end(), uint8_t{1});
}

void KT_Table::SelectNone() { std::fill(selection_.begin(), selection_.end(), uint8_t{0}); }

void KT_Table::DoUser(int code, void* data) {
    if (code == kUserRowSelected) {
        // The byte is set before the command goes out, so its handler already sees the new
        // selection. Null data changes no byte, but the command is still sent.
        if (auto* change = static_cast<RowSelection*>(data)) SetSelected(change->row, change->selected);
        if (GetSelectCommand() != tk::cmd::kNone) DoCommand(GetSelectCommand(), data);
        return;
    }
    if (code == kUserSelectNone) {
        SelectNone();
        return;
    }
    tk::Table::DoUser(code, data);
}

void KT_Table::DoSetFont(const tk::Font& font) {
    if (QWidget* w = GetWidget()) w->setFont(tk::ToQFont(font));
    // The headings use the bold form of whatever font the rows get.
    tk::Font bold = font;
    bold.bold = true;
    tk::Table::DoSetFont(font);
    SetHeadingFont(bold);
}

void KT_Table::DoKey(int key, bool shift, bool control) {
    if (key == tk::key::kEnter || key == tk::key::kLineFeed) {
        DoOpen();
        return;
    }
    if (key == tk::key::kF4) {
        // Only Ctrl+F4 goes on to the enclosure; a plain F4 is dropped here.
        if (control && GetEnclosure()) GetEnclosure()->DoKey(key, shift, control);
        return;
    }
    // A typed character (no control key): type-ahead. The control's own
    // keyboard search is left out, or a letter would move twice.
    if (IsTypedCharacter(key) && !control) {
        TypeAhead(key);
        return;
    }
    tk::Table::DoKey(key, shift, control);
}

namespace {
bool SameLetter(const QString& text, int key) {
    // A key above 0xFFFF does not fit the single QChar compared below.
    if (text.isEmpty() || key <= 0 || key > 0xFFFF) return false;
    const QChar typed(static_cast<char16_t>(key));
    const QChar first = text.at(0);
    // Both cases are compared because some letters meet in only one: the two small forms of the
    // Greek sigma differ but share one capital.
    return first.toLower() == typed.toLower() || first.toUpper() == typed.toUpper();
}
} // namespace

void KT_Table::TypeAhead(int key) {
    if (rowCount_ <= 0) return;
    const int first = GetFirstSelected();
    // Starting behind the first selected row makes a repeated letter step through the matches.
    // With 5 rows and row 2 selected the order is 3, 4, then 0, 1, 2, so the selected row is tried
    // last.
    const int start = first < 0 ? 0 : first + 1;
    auto matches = [&](int row) {
        std::string text;
        GetCellText(row, text);
        return SameLetter(QString::fromStdString(text), key);
    };
    int found = -1;
    for (int row = start; row < rowCount_ && found < 0; ++row)
        if (matches(row)) found = row;
    for (int row = 0; row < rowCount_ && found < 0; ++row)
        if (matches(row)) found = row;
    if (found < 0) return;
    SelectOnly(found);
    ScrollToRow(found);
}

// Moves the selection to one row the way a click does, so the selection
// bytes and the selection command follow.
void KT_Table::SelectOnly(int row) {
    auto* view = qobject_cast<QAbstractItemView*>(GetWidget());
    if (!view || !view->model() || !view->selectionModel()) return;
    const QModelIndex index = view->model()->index(row, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void KT_Table::DoMouseUp(tk::Point p, bool shift, bool control) {
    // The base class handles the click first, so the menus are updated after it.
    tk::Table::DoMouseUp(p, shift, control);
    if (tk::View* enclosure = GetEnclosure()) {
        tk::Window* window = enclosure->GetWindow();
        enclosure->UpdateMenus(window ? window->GetMenuBar() : nullptr);
    }
}

void KT_Table::DoMouseMove(tk::Point p, bool shift, bool control) {
    tk::Table::DoMouseMove(p, shift, control);
    KT_StatusBar::ShowText(nullptr);
}

// ===========================================================================
// KT_StringTable

KT_StringTable::KT_StringTable(tk::View* parent, const tk::Rect& rect, const std::string& title, bool hScroll,
                               bool vScroll, int id)
    : KT_Table(parent, rect, title, hScroll, vScroll, id) {}

KT_StringTable::~KT_StringTable() = default;

void KT_StringTable::AddRow(const std::string& text) {
    // The text is stored before the count grows, so a GetCellText call for the new row finds it.
    // The changed count also clears the selection.
    rows_.push_back(text);
    SetRowCount(static_cast<int>(rows_.size()));
}

void KT_StringTable::GetCellText(int row, std::string& text) {
    if (row >= 0 && static_cast<size_t>(row) < rows_.size()) text = rows_[static_cast<size_t>(row)];
    else text.clear();
}

void KT_StringTable::Clear() {
    // The count drops before the texts go, the reverse of AddRow, so the table never counts rows
    // that have no text.
    SetRowCount(0);
    rows_.clear();
}
