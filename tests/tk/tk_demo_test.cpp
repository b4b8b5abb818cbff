// A small demonstration: a task window with menu, tool bar and status bar,
// two document windows (a table and a drawn tree with a log) and a dialog.
// Screenshots land under <build>/screenshots/ for a person to look at.
#include <QBuffer>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

#include "platform/tk/tk_format.h"
#include "tk_fixture.h"

using namespace tktest;
using tk::Point;
using tk::Rect;

namespace {

// Draws a coloured tile with a letter and registers it as PNG data under the given id, so the
// demonstration needs no picture files.
void RegisterDemoImage(int id, QColor colour, const QString& letter) {
  QImage img(20, 20, QImage::Format_ARGB32);
  // A new QImage has undefined pixels. Without the fill, the corners outside the rounded rectangle
  // could show garbage.
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colour);
  p.setPen(colour.darker());
  p.drawRoundedRect(QRectF(1, 1, 18, 18), 3, 3);
  p.setPen(Qt::white);
  QFont f = p.font();
  // A size in pixels keeps the letter fitting the 20 pixel tile whatever the screen resolution is.
  f.setPixelSize(12);
  f.setBold(true);
  p.setFont(f);
  p.drawText(QRect(0, 0, 20, 20), Qt::AlignCenter, letter);
  // Painting has to be finished before the image is saved.
  p.end();
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  img.save(&buf, "PNG");
  // png is a local variable, so the pointer handed over is valid only during this call.
  tk::RegisterImagePng(id, reinterpret_cast<const unsigned char*>(png.constData()), static_cast<std::size_t>(png.size()));
}

class DirTable : public tk::Table {
 public:
  using tk::Table::Table;
  // Builds a row on demand as four fields separated by tabs, matching the four columns set in the
  // test. An empty last field still gets its tab.
  std::string RowText(int row) override {
    static const char* names[] = {"AUTORUN.INF", "BILDER", "README.TXT", "MUSIK", "SETUP.EXE", "DATEN.DAT"};
    const bool dir = row == 1 || row == 3;
    if (dir) return tk::Format("%s\t<DIR>\t%02u.%02u.%04u %02u:%02u:%02u\t%s", names[row % 6], 3u, 11u, 2024u, 9u, 15u, 0u, "");
    // The size is padded to nine places so the digits line up: row 2 gives 1024 * 3 * 37 = 113664.
    // The L and u suffixes give the arguments the types that the format string names.
    return tk::Format("%s\t% 9li\t%02u.%02u.%04u %02u:%02u:%02u\t%s", names[row % 6], 1024L * (row + 1) * 37, 3u, 11u,
                      2024u, 9u, 15u, 0u, row == 4 ? "In letzter Session" : "");
  }
  // Blue marks the same row that carries the text in the last column.
  tk::Rgb RowColour(int row) override { return row == 4 ? tk::Rgb{0, 0, 255} : tk::colours::kBlack; }
};

class TreeWin : public tk::Window {
 public:
  TreeWin(tk::Document* doc, const Rect& frame) : tk::Window(doc, frame, "Projekt1", 100) {}
  // Paints the whole tree on each call and uses the update area only for clearing the background.
  void Draw(tk::Canvas& c, const Rect& update) override {
    c.FillRect(update, tk::colours::kWhite);
    struct Row {
      int depth;
      int icon;
      const char* text;
    };
    const Row rows[] = {{0, 500, "Projekt1"}, {1, 520, "ISO-Track"}, {2, 540, "BILDER"},
                        {2, 540, "README.TXT"}, {1, 510, "Audio-Track 1"}, {1, 580, "Image"}};
    c.SetFont(tk::Font{"helvetica", 9, false, false});
    const tk::FontMetrics m = c.GetFontMetrics();
    float y = 10;
    for (const Row& r : rows) {
      // Each level moves 20 to the right, so depth 2 starts at 50. The connecting line ends at the
      // icon's left edge, half way down its 16 pixels.
      const float x = 10 + static_cast<float>(r.depth) * 20;
      if (r.depth > 0) c.DrawLine(Point{x - 10, y + 8}, Point{x, y + 8}, tk::colours::kGrey);
      c.DrawIcon(r.icon, Rect{}, Rect{x, y, x + 16, y + 16});
      // The text position is a baseline, so half the ascent is added to the icon's middle: with an
      // ascent of 10 it lies at y + 12.
      c.DrawText(x + 20, y + 8 + static_cast<float>(m.ascent) / 2 - 1, r.text, tk::colours::kBlack);
      // Rows are 20 apart from y = 10, which puts ISO-Track at y = 30. The frame below uses fixed
      // numbers for that row and has to be changed along with this layout.
      y += 20;
    }
    // The selected row gets a raised frame.
    c.FrameRect(Rect{28, 29, 40 + static_cast<float>(c.TextWidth("ISO-Track")) + 22, 49}, tk::colours::kGrey);
  }
};

TEST_F(TkTest, DemoWindowsMenuAndDialogScreenshots) {
  // The ids tie the pictures to their users: the first four belong to the tool bar buttons, the
  // others to the tree rows.
  RegisterDemoImage(1410, QColor(40, 120, 200), "N");
  RegisterDemoImage(1415, QColor(40, 160, 80), "O");
  RegisterDemoImage(1420, QColor(200, 120, 30), "S");
  RegisterDemoImage(1232, QColor(200, 40, 40), "W");
  RegisterDemoImage(500, QColor(90, 90, 160), "P");
  RegisterDemoImage(510, QColor(40, 150, 150), "A");
  RegisterDemoImage(520, QColor(150, 90, 40), "I");
  RegisterDemoImage(540, QColor(220, 180, 40), "D");
  // 580 stays unregistered: a missing picture shows as a box with its number.

  tk::TaskWindow* task = app->GetTaskWindow();
  task->GetMainWindow()->resize(900, 620);
  auto* tools = new tk::ToolBar(task);
  tools->AddButton(32001, 1410, "Neu");
  tools->AddButton(32002, 1415, "Öffnen");
  tools->AddGap();
  tools->AddButton(175, 1420, "Speichern");
  tools->AddGap();
  tools->AddButton(152, 1232, "CD schreiben");
  auto* status = new tk::StatusBar(task);
  status->AddField(100, " ", -1);
  status->SetFieldText(100, "Bereit");

  RecordingDoc* doc = NewDoc(1);
  RegisterDemoImage(171, QColor(90, 90, 160), "P");
  RegisterDemoImage(177, QColor(220, 180, 40), "D");
  task->SetIcon(1410);
  auto* tree = new TreeWin(doc, Rect{10, 10, 330, 330});
  tree->SetIcon(171);
  auto* dir = NewWin(doc, Rect{250, 60, 860, 380}, "dir");
  dir->SetTitle("Projekt1\\ISO-Track\\BILDER");
  dir->SetIcon(177);
  auto* dirStatus = new tk::StatusBar(dir);
  dirStatus->AddField(1, "Wg");
  dirStatus->AddField(2, "Wg");
  dirStatus->SetFieldText(1, tk::Format("%li MByte", 9L));
  dirStatus->SetFieldText(2, tk::Format("%i min %i sec", 1, 0));
  // The table takes the client area less the height of the status bar, so the bar has to exist
  // before the table is placed.
  const Rect c = dir->GetClientRect();
  auto* table = new DirTable(dir, 7, Rect{0, 0, c.right, c.bottom - dirStatus->GetHeight()}, "Verzeichnis");
  table->SetGlue(tk::glue::kAll);
  table->SetFont(tk::Font{"courier", 9, false, false});
  table->SetColumns("Name\tGröße\tDatum\tLetzte Session", {18, 10, 20, 17});
  table->SetRowCount(6);
  table->SelectRow(2, true);
  // Row 4 is the blue one, so the picture also shows how a selection looks on a coloured row.
  table->SelectRow(4, true);
  dir->GetMenuBar()->Enable(124);
  dir->Raise();

  // A log in a scrolling view under the tree.
  auto* log = new tk::Scroller(tree, Rect{0, 140, tree->GetClientRect().right, tree->GetClientRect().bottom});
  log->SetGlue(tk::glue::kAll);
  // Thirty lines, 18 apart, need far more height than the view has. The last one runs from 524 to
  // 540, and the virtual height of 544 covers it.
  for (int i = 0; i < 30; ++i) {
    new tk::Control(log, tk::ControlKind::Text, 0, Rect{2, 2.0f + i * 18.0f, 600, 18.0f + i * 18.0f},
                    i == 29 ? "AKTION:  Disk wird geschrieben" : tk::Format("WARNUNG: Zeile %i", i + 1));
  }
  log->SetVirtualSize(600, 30 * 18 + 4);
  // Scrolls to the last line, which lies outside the view at first. The virtual size is set before
  // this so that the area to scroll to exists.
  log->MakeVisible(Rect{0, 29 * 18, 10, 30 * 18});
  // Lets pending layout and paint events run before the pictures are taken.
  tk::testing::ProcessEvents();

  ASSERT_TRUE(tk::testing::SaveScreenshot(nullptr, "tk_demo_task_window"));
  ASSERT_TRUE(tk::testing::SaveScreenshot(dir, "tk_demo_table_window"));

  // The edit menu as the front window (the table window) sets it.
  QMenu* editMenu = nullptr;
  for (QAction* a : task->GetMainWindow()->menuBar()->actions()) {
    // The ampersand marks the shortcut letter and is part of the text Qt returns, so it belongs in
    // the comparison.
    if (a->menu() && a->text() == "&Bearbeiten") editMenu = a->menu();
  }
  ASSERT_NE(editMenu, nullptr);
  // popup returns at once, whereas exec would block until the menu is closed and the picture could
  // not be taken.
  editMenu->popup(task->GetMainWindow()->mapToGlobal(QPoint(60, 20)));
  tk::testing::ProcessEvents();
  EXPECT_TRUE(editMenu->grab().save(QString::fromStdString(tk::testing::ScreenshotPath("tk_demo_menu"))));
  editMenu->hide();

  tk::DialogDef d;
  d.id = 4100;
  d.rect = Rect{0, 0, 380, 220};
  d.title = "CD schreiben ";
  d.controls = {
      {tk::ControlKind::GroupBox, 0, Rect{8, 6, 372, 110}, "Optionen", 0, 0},
      {tk::ControlKind::Text, 0, Rect{20, 28, 140, 50}, "Geschwindigkeit:", 0, 0},
      {tk::ControlKind::ListButton, 360, Rect{150, 26, 270, 50}, "", 0, 0},
      {tk::ControlKind::CheckBox, 350, Rect{20, 56, 200, 78}, "Testmodus", 0, 0},
      {tk::ControlKind::RadioButton, 351, Rect{20, 80, 200, 102}, "Session offen lassen", 0, 0},
      {tk::ControlKind::Edit, 340, Rect{8, 120, 300, 144}, "/home/user/image.img", 0, 0},
      {tk::ControlKind::Text, 375, Rect{310, 120, 372, 144}, "42 %", 0, 0},
      {tk::ControlKind::PushButton, 510, Rect{8, 180, 118, 210}, "OK", tk::ctl::kDefault, 0},
      {tk::ControlKind::PushButton, 310, Rect{134, 180, 244, 210}, "Abbruch", 0, 0},
      {tk::ControlKind::PushButton, 561, Rect{262, 180, 372, 210}, "Hilfe", 0, 0},
  };
  // The dialog below refers to this definition by its id, so it is registered first.
  tk::RegisterDialogResource(d);
  tk::Dialog dlg(doc, 4100);
  bool shot = false;
  // DoModal does not return until the dialog ends, so the work on the open dialog is queued
  // beforehand. The cast holds because dlg is the only window run modally here.
  services.QueueModal([&](tk::Window& w) {
    auto& dl = static_cast<tk::Dialog&>(w);
    dl.GetControl(360)->AddItem("4 x Geschw.");
    dl.GetControl(360)->SelectItem(0);
    dl.GetControl(350)->SetChecked(true);
    tk::testing::ProcessEvents();
    shot = tk::testing::SaveScreenshot(&dl, "tk_demo_dialog");
    // Comes last because the click on OK ends the dialog, and DoModal then returns the id of that
    // button.
    dl.GetControl(510)->Click();
  });
  EXPECT_EQ(dlg.DoModal(), 510);
  // Shows that the queued function ran and that its screenshot was saved.
  EXPECT_TRUE(shot);
}

}  // namespace
