// Tables with selection bytes and type-ahead, on real Qt widgets.
#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>

#include "lib/ui/kt_statusbar.h"
#include "lib/ui/kt_table.h"
#include "platform/tk/tk_keys.h"
#include "ui_fixture.h"

using namespace uitest;
using tk::Point;
using tk::Rect;

namespace {

class TableTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A window of its own: the frame of a window inside the task window
        // closes on Ctrl+F4 before the table sees the key.
        win = NewWin(Rect{0, 0, 400, 300}, "w", tk::WindowStyle::TopLevel);
        table = new KT_StringTable(win, Rect{0, 0, 380, 250}, "Liste", false, true, 831);
        table->SetColumns("Name\tGröße", {20, 10});
        for (const char* row : {"alpha\t1", "Beta\t2", "bravo\t3", "charlie\t4", "Äpfel\t5"}) table->AddRow(row);
        table->SetSelectCommand(831);
        table->SetOpenCommand(841);
        tk::testing::ProcessEvents();
        view = static_cast<QAbstractItemView*>(table->GetWidget());
    }
    void TearDown() override {
        delete win; // a window of its own is not the application's
        UiTest::TearDown();
    }
    Point RowPoint(int row) const {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        return Point{static_cast<float>(r.center().x()), static_cast<float>(r.center().y())};
    }
    void Click(int row, bool control = false) {
        tk::testing::SendMouse(view->viewport(), QEvent::MouseButtonPress, RowPoint(row), true, control);
        tk::testing::SendMouse(view->viewport(), QEvent::MouseButtonRelease, RowPoint(row), false, control);
    }
    std::vector<int> Bytes() const {
        std::vector<int> rows;
        for (int r = 0; r < table->GetRowCount(); ++r)
            if (table->IsSelected(r)) rows.push_back(r);
        return rows;
    }
    std::vector<int> ControlRows() {
        std::vector<int> rows;
        for (int r = table->GetFirstSelected(); r >= 0; r = table->GetNextSelected()) rows.push_back(r);
        return rows;
    }

    LogWin* win = nullptr;
    KT_StringTable* table = nullptr;
    QAbstractItemView* view = nullptr;
};

TEST_F(TableTest, UserSelectionSetsTheBytesAndSendsTheSelectionCommand) {
    Click(1);
    Click(3, true);
    EXPECT_EQ(Bytes(), (std::vector<int>{1, 3}));
    EXPECT_EQ(table->CountSelected(), 2);
    EXPECT_EQ(std::count(win->log.begin(), win->log.end(), "cmd 831 data"), 2);

    // A plain click elsewhere: both old rows go, the new one comes.
    Click(2);
    EXPECT_EQ(Bytes(), std::vector<int>{2});
    EXPECT_EQ(ControlRows(), std::vector<int>{2});
}

TEST_F(TableTest, BytesAndControlSelectionAreKeptApartWhereTheyShouldBe) {
    // What the program selects in the control itself does not touch the
    // bytes; GetFirstSelected/GetNextSelected read the control.
    table->SelectRow(1, true);
    table->SelectRow(3, true);
    EXPECT_EQ(ControlRows(), (std::vector<int>{1, 3}));
    EXPECT_EQ(table->CountSelected(), 0);

    table->SetSelected(4, true);
    table->SetSelected(99, true); // out of range: ignored
    table->SetSelected(-1, true);
    EXPECT_EQ(Bytes(), std::vector<int>{4});
    EXPECT_FALSE(table->IsSelected(99));
    EXPECT_FALSE(table->IsSelected(-1));

    table->SelectAll();
    EXPECT_EQ(table->CountSelected(), 5);
    EXPECT_EQ(ControlRows(), (std::vector<int>{0, 1, 2, 3, 4}));

    // SelectNone clears only the bytes; the control still shows the rows.
    table->SelectNone();
    EXPECT_EQ(table->CountSelected(), 0);
    EXPECT_EQ(ControlRows().size(), 5u);

    table->SelectAll();
    table->DoUser(KT_Table::kUserSelectNone, nullptr);
    EXPECT_EQ(table->CountSelected(), 0);
}

TEST_F(TableTest, TheSameRowCountKeepsTheSelectionAnotherClearsIt) {
    table->SetSelected(1, true);
    table->SetSelected(2, true);
    table->SetRowCount(5);
    EXPECT_EQ(Bytes(), (std::vector<int>{1, 2}));
    table->AddRow("delta\t6");
    EXPECT_EQ(table->GetRowCount(), 6);
    EXPECT_TRUE(Bytes().empty());
    table->SetRowCount(-3);
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(table->GetFirstSelected(), -1);
}

TEST_F(TableTest, StringRowsAreShownAsTabSeparatedColumns) {
    EXPECT_EQ(view->model()->index(3, 0).data().toString(), "charlie");
    EXPECT_EQ(view->model()->index(3, 1).data().toString(), "4");
    std::string text = "stale";
    table->GetCellText(5, text);
    EXPECT_EQ(text, "");
    table->GetCellText(4, text);
    EXPECT_EQ(text, "Äpfel\t5");
    table->SetSelected(0, true);
    table->Clear();
    EXPECT_EQ(table->GetRowCount(), 0);
    EXPECT_EQ(view->model()->rowCount(), 0);
    table->GetCellText(0, text);
    EXPECT_EQ(text, "");
    table->AddRow("neu");
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), "neu");

    // The font: rows in it, headings in its bold form.
    table->SetFont(tk::Font{"courier", 8, false, false});
    EXPECT_EQ(view->font().pointSize(), 8);
    EXPECT_FALSE(view->font().bold());
    auto* tv = static_cast<QTableView*>(view);
    EXPECT_TRUE(tv->horizontalHeader()->font().bold());
    EXPECT_EQ(tv->horizontalHeader()->font().pointSize(), 8);

    // Rows longer than any fixed buffer arrive whole.
    const std::string longName(3000, 'x');
    table->AddRow(longName + "\tEnde");
    EXPECT_EQ(view->model()->index(1, 0).data().toString().size(), 3000);
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), "Ende");
}

// Type-ahead: each case starts from a selection and types one key.
TEST_F(TableTest, TypeAheadFindsTheNextRowBeginningWithTheLetterInEitherCase) {
    struct Case {
        int selected; // -1: nothing selected
        int key;
        int expected; // the one selected row afterwards
    };
    const Case cases[] = {
        {-1, 'b', 1},  // first match from the top
        {1, 'b', 2},   // the next one after the selection, other case
        {2, 'B', 1},   // wraps to the top
        {4, 'a', 0},   // the last row selected: from the top
        {0, 'a', 0},   // the only match is the selected row itself
        {3, 0xE4, 4},  // "ä" finds "Äpfel"
        {2, 'z', 2},   // no row begins with it: nothing changes
        {-1, '9', -1}, // nothing selected and no match: still nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("key ") + std::to_string(c.key) + " from row " + std::to_string(c.selected));
        view->clearSelection();
        table->SelectNone();
        if (c.selected >= 0) Click(c.selected);
        win->log.clear();
        if (c.key < 127) {
            tk::testing::SendKey(view, c.key);
        } else {
            table->DoKey(c.key, false, false);
        }
        const std::vector<int> want = c.expected < 0 ? std::vector<int>{} : std::vector<int>{c.expected};
        EXPECT_EQ(ControlRows(), want);
        EXPECT_EQ(Bytes(), want);
        const bool moved = c.expected != c.selected;
        EXPECT_EQ(std::count(win->log.begin(), win->log.end(), "cmd 831 data") > 0, moved);
        if (c.expected >= 0) {
            EXPECT_EQ(table->GetCurrentRow(), c.expected);
        }
    }
}

TEST_F(TableTest, EnterOpensCtrlF4GoesToTheEnclosureAndF4AloneIsDropped) {
    Click(2);
    win->log.clear();
    tk::testing::SendKey(view, tk::key::kEnter);
    table->DoKey(tk::key::kLineFeed, false, false);
    EXPECT_EQ(win->log, (std::vector<std::string>{"cmd 841", "cmd 841"}));

    win->log.clear();
    tk::testing::SendKey(view, tk::key::kF4, false, true);
    tk::testing::SendKey(view, tk::key::kF4);
    tk::testing::SendKey(view, tk::key::kF4, true, false);
    EXPECT_EQ(win->log, std::vector<std::string>{"key 334 ctrl"});
    EXPECT_EQ(ControlRows(), std::vector<int>{2});

    // Other keys move in the control as before.
    tk::testing::SendKey(view, tk::key::kDown);
    EXPECT_EQ(table->GetCurrentRow(), 3);
    EXPECT_EQ(Bytes(), std::vector<int>{3});
}

TEST_F(TableTest, MouseUpUpdatesTheMenusAndMovingRestoresTheStatusText) {
    KT_StatusBar bar;
    KT_StatusBar::ShowText("Kopieren des selektierten Objektes");
    const int before = win->updateMenus;
    Click(1);
    EXPECT_GT(win->updateMenus, before);
    EXPECT_NE(std::find(win->log.begin(), win->log.end(), "up"), win->log.end());
    EXPECT_EQ(bar.GetText(), "Kopieren des selektierten Objektes");

    win->log.clear();
    tk::testing::SendMouse(view->viewport(), QEvent::MouseMove, RowPoint(3), false);
    EXPECT_EQ(win->log, std::vector<std::string>{"move"});
    EXPECT_EQ(bar.GetText(), " ");
}

} // namespace
