// Builds every dialog and window layout with its German texts as a real Qt
// dialog, saves it as <build>/screenshots/res_dialog_<id>.png for a person to
// look at, and checks that no text is cut: every label, button, check box
// and radio button is at least as wide as its text needs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_resources.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"
#include "resources/res.h"

namespace {

class ResScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res::RegisterAll();
    app = std::make_unique<tk::Application>();
    app->Open(res::menubar::kMain, "Morvane Quillory 2.0");
  }
  void TearDown() override {
    app.reset();
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }

  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard{services};
  std::unique_ptr<tk::Application> app;
};

std::string TextOf(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
  return {};
}

// Texts whose widget is narrower than the text needs.
std::vector<std::string> CutTexts(const QWidget* dialog) {
  std::vector<std::string> cut;
  for (const QWidget* w : dialog->findChildren<QWidget*>()) {
    const bool textWidget = qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w) ||
                            qobject_cast<const QRadioButton*>(w) || qobject_cast<const QPushButton*>(w);
    if (!textWidget || TextOf(w).empty()) continue;
    int need = w->sizeHint().width();
    // A push button's hint has a generous minimum width; what matters is
    // the text itself plus the button's frame.
    if (auto* b = qobject_cast<const QPushButton*>(w)) need = b->fontMetrics().horizontalAdvance(b->text()) + 12;
    if (need > w->width()) cut.push_back(TextOf(w) + " (needs " + std::to_string(need) + ", has " +
                                         std::to_string(w->width()) + ")");
  }
  return cut;
}

constexpr int kLayouts[] = {res::dlg::kIso,          res::dlg::kProject,     res::dlg::kReadTrack,
                            res::dlg::kFileInfo,     res::dlg::kAudio,       res::dlg::kSetup,
                            res::dlg::kCreateImage,  res::dlg::kExternImage, res::dlg::kWrite,
                            res::dlg::kIsoInfo,      res::dlg::kFixate,      res::dlg::kReadSession,
                            res::dlg::kReadTracklist, res::dlg::kBlank,      res::dlg::kCopy,
                            res::dlg::kCopyAudio,    res::dlg::kCdrom,       res::dlg::kNew,
                            res::dlg::kReportWindow};

TEST_F(ResScreenshotTest, EveryDialogLayoutRendersWithItsGermanTextsUncut) {
  for (int id : kLayouts) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    ASSERT_NE(tk::FindDialogResource(id), nullptr);
    tk::Dialog dlg(nullptr, id);
    bool shot = false;
    std::vector<std::string> cut;
    std::string title;
    services.QueueModal([&](tk::Window& w) {
      tk::testing::ProcessEvents();
      title = w.GetWidget()->windowTitle().toStdString();
      cut = CutTexts(w.GetWidget());
      shot = tk::testing::SaveScreenshot(&w, "res_dialog_" + std::to_string(id));
      // Esc: presses the dialog's cancel button (or closes a dialog without one).
      static_cast<tk::Dialog&>(w).RequestCancel();
    });
    dlg.DoModal();
    EXPECT_TRUE(shot);
    EXPECT_EQ(title, tk::FindDialogResource(id)->title);
    EXPECT_TRUE(cut.empty()) << ::testing::PrintToString(cut);
  }
}

// What a screen reader announces: every control a user can reach with Tab
// has a name (its own caption or the label beside it), and every radio
// button is announced as one.
TEST_F(ResScreenshotTest, EveryFocusableControlOfEveryLayoutIsNamed) {
  for (int id : kLayouts) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    tk::Dialog dlg(nullptr, id);
    ASSERT_TRUE(dlg.Create());
    int radios = 0;
    for (QWidget* w : dlg.GetWidget()->findChildren<QWidget*>()) {
      if (!(w->focusPolicy() & Qt::TabFocus) || w->isWindow()) continue;
      // The parts of a compound control (a list's viewport) are the control.
      if (w->parentWidget() != dlg.GetWidget() && !qobject_cast<QAbstractButton*>(w)) continue;
      QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
      ASSERT_NE(i, nullptr);
      EXPECT_FALSE(i->text(QAccessible::Name).trimmed().isEmpty()) << w->metaObject()->className();
      if (qobject_cast<QRadioButton*>(w)) {
        ++radios;
        EXPECT_EQ(i->role(), QAccessible::RadioButton) << TextOf(w);
      }
    }
    const tk::DialogDef* def = tk::FindDialogResource(id);
    EXPECT_EQ(radios, std::count_if(def->controls.begin(), def->controls.end(),
                                    [](const tk::ControlDef& c) { return c.kind == tk::ControlKind::RadioButton; }));
    dlg.CloseNow();
  }
}

TEST_F(ResScreenshotTest, MenuBarOfTheTaskWindow) {
  tk::testing::ProcessEvents();
  QMainWindow* main = app->GetTaskWindow()->GetMainWindow();
  ASSERT_NE(main, nullptr);
  std::vector<std::string> titles;
  for (QAction* a : main->menuBar()->actions()) {
    if (!a->menu()) continue;
    titles.push_back(a->text().toStdString());
    if (titles.size() == 1) {
      a->menu()->adjustSize();
      EXPECT_TRUE(a->menu()->grab().save(QString::fromStdString(tk::testing::ScreenshotPath("res_menu_projekt"))));
    }
  }
  ASSERT_GE(titles.size(), 7u);
  // The main tool bar with its pictures, in its order and groups.
  auto* bar = new tk::ToolBar(app->GetTaskWindow());
  const int buttons[][2] = {{32001, 1410}, {32002, 1415}, {171, 1430}, {178, 1441}, {0, 0},   {175, 1420},
                            {0, 0},        {32008, 207},  {0, 0},      {144, 1425}, {143, 1231}, {0, 0},
                            {152, 1232},   {153, 1233},   {0, 0},      {165, 204},  {166, 206},  {0, 0},
                            {32010, 1426}};
  for (const auto& b : buttons) {
    if (b[0] == 0) {
      bar->AddGap();
    } else {
      bar->AddButton(b[0], b[1], "");
    }
  }
  tk::testing::ProcessEvents();
  EXPECT_TRUE(tk::testing::SaveScreenshot(nullptr, "res_task_window"));
}

// Every picture, icon and cursor picture through the toolkit's image
// controls, on one sheet.
TEST_F(ResScreenshotTest, PictureSheet) {
  tk::DialogDef sheet;
  sheet.id = 49999;
  sheet.title = "Bilder";
  float x = 10, y = 10, rowHeight = 0;
  for (const auto& img : res::ImageTable()) {
    const int id = img.kind == res::ImageKind::Cursor ? res::CursorImageId(img.id) : img.id;
    const float w = static_cast<float>(img.width < 48 ? 64 : img.width);
    const float h = static_cast<float>(img.height) + 18;
    if (x + w > 700) {
      x = 10;
      y += rowHeight + 10;
      rowHeight = 0;
    }
    tk::ControlDef c;
    c.kind = tk::ControlKind::Icon;
    c.rect = tk::Rect{x, y, x + w, y + h};
    c.text = std::to_string(img.id);
    c.image = id;
    sheet.controls.push_back(c);
    x += w + 10;
    rowHeight = std::max(rowHeight, h);
  }
  sheet.rect = tk::Rect{0, 0, 720, y + rowHeight + 10};
  tk::RegisterDialogResource(sheet);
  tk::Dialog dlg(nullptr, sheet.id);
  bool shot = false;
  services.QueueModal([&](tk::Window& w) {
    tk::testing::ProcessEvents();
    shot = tk::testing::SaveScreenshot(&w, "res_pictures");
    w.Close();
  });
  dlg.DoModal();
  EXPECT_TRUE(shot);
}

}  // namespace
