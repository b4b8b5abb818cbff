#include <QEventLoop>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/tk/tk_qtcanvas.h"
#include "tk_fixture.h"

using namespace tktest;
using tk::Point;
using tk::Rect;

namespace {

// The splash pattern: a caption-less window run modally that closes itself
// from its timer.
class Splash : public tk::ModalWindow {
 public:
  explicit Splash(tk::Document* doc) : tk::ModalWindow(doc, Rect{250, 150, 555, 435}, "") {}
  long timer = -1;
  int ticks = 0;
  void DoTimer(long id) override {
    ++ticks;
    StopTimer(id);
    Close();
  }
  void DoKey(int key, bool, bool) override {
    if (key == tk::key::kEnter || key == tk::key::kEscape) Close();
  }
};

TEST_F(TkTest, ModalFramelessWindowClosesFromItsTimer) {
  Splash s(nullptr);
  EXPECT_TRUE(s.GetFrameWidget()->windowFlags() & Qt::FramelessWindowHint);
  services.QueueModal([&](tk::Window& w) {
    auto& sp = static_cast<Splash&>(w);
    sp.timer = sp.StartTimer(8000);
    tk::testing::SendKey(sp, 'x');  // other keys leave it open
    EXPECT_TRUE(sp.IsOpen());
    EXPECT_EQ(services.GetTimerPeriod(sp.timer), 8000);
    services.FireTimer(sp.timer);
  });
  s.DoModal();
  EXPECT_EQ(s.ticks, 1);
  EXPECT_FALSE(s.IsOpen());
  EXPECT_TRUE(services.GetTimers().empty());
}

TEST_F(TkTest, CursorsByNumberAndTheDeepestViewUnderAPoint) {
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 300, 300}, "w");
  w->SetCursor(tk::cursor::kDropAllowed);
  EXPECT_EQ(w->GetCursor(), 200);
  EXPECT_EQ(w->GetWidget()->cursor().shape(), Qt::DragCopyCursor);
  w->SetCursor(tk::cursor::kDropDenied);
  EXPECT_EQ(w->GetWidget()->cursor().shape(), Qt::ForbiddenCursor);
  w->SetCursor(tk::cursor::kWait);
  EXPECT_EQ(w->GetWidget()->cursor().shape(), Qt::WaitCursor);

  auto* icon = new tk::Control(w, tk::ControlKind::Icon, 0, Rect{50, 10, 82, 30}, "Verzeichnis", 0, 540);
  icon->SetCommand(240);
  auto* scroller = new tk::Scroller(w, Rect{0, 100, 300, 300});
  auto* drive = new tk::Control(scroller, tk::ControlKind::Icon, 0, Rect{50, 20, 82, 52}, "C:", 0, 195);
  drive->SetCommand(290);
  EXPECT_EQ(w->FindDeepestView(Point{60, 20}), icon);
  EXPECT_EQ(w->FindDeepestView(Point{60, 20})->GetCommand(), 240);
  EXPECT_EQ(w->FindDeepestView(Point{60, 140}), drive);
  EXPECT_EQ(w->FindDeepestView(Point{10, 60}), w);
  EXPECT_EQ(w->FindDeepestView(Point{10, 250}), scroller);

  // Icons let the mouse through to the window under them.
  struct Clicks : RecordingWin {
    using RecordingWin::RecordingWin;
    std::vector<Point> downs;
    void DoMouseDown(Point p, bool, bool) override { downs.push_back(p); }
  };
  auto* c = new Clicks(nullptr, Rect{0, 0, 200, 200}, "c");
  new tk::Control(c, tk::ControlKind::Icon, 0, Rect{50, 10, 82, 30}, "x", 0, 540);
  tk::testing::SendMouse(*c, QEvent::MouseButtonPress, Point{60, 20});
  ASSERT_EQ(c->downs.size(), 1u);
  EXPECT_FLOAT_EQ(c->downs[0].x, 60);
}

TEST_F(TkTest, ScrollerGivesVirtualCoordinates) {
  struct Area : tk::Scroller {
    using tk::Scroller::Scroller;
    std::vector<Point> downs;
    void DoMouseDown(Point p, bool, bool) override { downs.push_back(p); }
  };
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 300, 300}, "w");
  auto* a = new Area(w, Rect{0, 0, 200, 200});
  a->SetVirtualSize(1024, 1500);
  a->SetScrollSteps(10, 50);
  tk::testing::ProcessEvents();
  a->ScrollTo(Point{0, 300});
  EXPECT_FLOAT_EQ(a->GetOrigin().y, 300);
  // A click at the view's top-left is at the virtual point shown there.
  QWidget* content = a->GetContainer();
  const QPoint inContent = content->mapFrom(a->GetWidget(), QPoint(5, 5));
  tk::testing::SendMouse(content, QEvent::MouseButtonPress, Point{static_cast<float>(inContent.x()), static_cast<float>(inContent.y())});
  ASSERT_EQ(a->downs.size(), 1u);
  EXPECT_FLOAT_EQ(a->downs[0].y, 305);

  // With the focus, keys reach the view's DoKey.
  struct Keys : tk::Scroller {
    using tk::Scroller::Scroller;
    std::vector<int> keys;
    void DoKey(int key, bool, bool) override { keys.push_back(key); }
  };
  auto* k = new Keys(w, Rect{200, 0, 300, 100});
  k->SetFocus();
  w->Raise();
  QWidget* focus = w->GetWidget()->window()->focusWidget();
  ASSERT_NE(focus, nullptr);
  tk::testing::SendKey(focus, tk::key::kDown);
  tk::testing::SendKey(focus, ' ');
  EXPECT_EQ(k->keys, (std::vector<int>{tk::key::kDown, tk::key::kSpace}));
}

TEST(TkQtCanvas, DrawsAndMeasuresOnAnImage) {
  QImage img(200, 100, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  tk::QtCanvas c(p);
  c.SetFont(tk::Font{"courier", 10, false, false});
  const tk::FontMetrics m = c.GetFontMetrics();
  EXPECT_GT(m.ascent, 0);
  EXPECT_GT(m.descent, 0);
  EXPECT_EQ(c.TextWidth("nn"), 2 * c.TextWidth("n"));  // fixed pitch
  EXPECT_EQ(c.GetFont().family, "courier");
  c.SetFont(tk::Font{"helvetica", 10, true, false});
  EXPECT_NE(c.TextWidth("iii"), c.TextWidth("WWW"));

  c.FillRect(Rect{10, 10, 20, 20}, tk::Rgb{255, 0, 0});
  c.FrameRect(Rect{30, 10, 50, 30}, tk::Rgb{0, 0, 255});
  c.DrawLine(Point{60, 50}, Point{100, 50}, tk::Rgb{0, 128, 0}, 2);
  c.SetClip(Rect{0, 0, 110, 100});
  c.FillRect(Rect{100, 60, 150, 90}, tk::Rgb{0, 0, 0});
  c.ClearClip();
  c.DrawIcon(999, Rect{}, Rect{150, 10, 182, 42});  // unknown: a grey box
  p.end();

  EXPECT_EQ(img.pixelColor(15, 15), QColor(255, 0, 0));
  EXPECT_EQ(img.pixelColor(20, 20), QColor(Qt::white));  // right/bottom are outside
  EXPECT_EQ(img.pixelColor(30, 20), QColor(0, 0, 255));
  EXPECT_EQ(img.pixelColor(40, 20), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(80, 50), QColor(0, 128, 0));
  EXPECT_EQ(img.pixelColor(105, 70), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(120, 70), QColor(Qt::white));  // clipped
  EXPECT_NE(img.pixelColor(151, 11), QColor(Qt::white));
}

}  // namespace

namespace {

// The Qt services where they need no person: programs start from an
// argument vector (a missing program is a failure), the clipboard
// round-trips, windows grab to PNG.
TEST_F(TkTest, QtServicesStartProgramsClipboardAndGrabs) {
  tk::QtServices qt;
  EXPECT_TRUE(qt.StartProgram({"/bin/true", "a b;c"}));
  EXPECT_FALSE(qt.StartProgram({}));
  EXPECT_FALSE(qt.StartProgram({"/nonexistent/program"}));
  EXPECT_FALSE(qt.OpenDocument(""));

  // Watched programs tell how they ended: an opener that found nothing
  // ends with a failure; one missing from the system fails at once.
  std::vector<std::pair<std::string, bool>> ended;
  QEventLoop loop;
  auto watch = [&](const std::string& name) {
    return [&, name](bool ok) {
      ended.emplace_back(name, ok);
      if (ended.size() == 2) loop.quit();
    };
  };
  ASSERT_TRUE(qt.StartProgram({"/bin/sh", "-c", "exit 3"}, watch("sh")));
  ASSERT_TRUE(qt.StartProgram({"/bin/true"}, watch("true")));
  EXPECT_FALSE(qt.StartProgram({"/nonexistent/program"}, watch("none")));
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard only
  loop.exec();
  std::sort(ended.begin(), ended.end());
  EXPECT_EQ(ended, (std::vector<std::pair<std::string, bool>>{{"sh", false}, {"true", true}}));

  qt.SetClipboardText("Datei0\t0\n");
  EXPECT_EQ(qt.GetClipboardText(), "Datei0\t0\n");

  RecordingWin* w = NewWin(nullptr, tk::Rect{0, 0, 200, 120}, "w");
  const std::string png = tk::testing::ScreenshotPath("tk_views_grab");
  ASSERT_TRUE(qt.SaveScreenshot(w, png));
  QImage img(QString::fromStdString(png));
  EXPECT_FALSE(img.isNull());
  EXPECT_GT(img.width(), 100);
}

}  // namespace

namespace {

TEST_F(TkTest, ToolBarButtonsSendTheirCommands) {
  auto* main = new tk::ToolBar(app->GetTaskWindow());
  main->AddButton(32001, 1410, "Neu");
  main->AddGap();
  main->AddButton(175, 1420, "Speichern");
  EXPECT_TRUE(main->HasButton(175));
  EXPECT_FALSE(main->HasButton(176));
  main->PressButton(32001);  // on the task window: a menu command
  EXPECT_EQ(app->newJobs, 1);
  main->EnableButton(32001, false);
  EXPECT_FALSE(main->IsButtonEnabled(32001));
  main->PressButton(32001);
  EXPECT_EQ(app->newJobs, 1);

  RecordingWin* w = NewWin(nullptr, tk::Rect{0, 0, 300, 200}, "w");
  auto* bar = new tk::ToolBar(w);
  bar->AddButton(480, 180, "Testmodus");
  EXPECT_GT(bar->GetHeight(), 0);
  Log().clear();
  bar->PressButton(480);  // in a document window: the window's DoCommand
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "cmd 480 @w");
}

}  // namespace

namespace {

TEST_F(TkTest, DocumentWindowBuiltFromAWindowLayout) {
  tk::DialogDef def;
  def.id = 801;
  def.rect = Rect{20, 30, 420, 330};
  def.title = "CD Übersicht";
  def.controls = {
      {tk::ControlKind::PushButton, 160, Rect{300, 260, 390, 290}, "Schließen", 0, 0},
      {tk::ControlKind::Table, 831, Rect{10, 40, 390, 240}, "Trackübersicht:", tk::ctl::kMultiSelect, 0},
      {tk::ControlKind::PushButton, 841, Rect{10, 260, 100, 290}, "Track-Info", tk::ctl::kDisabled, 0},
      {tk::ControlKind::Text, 833, Rect{10, 10, 250, 30}, "Letzte Session ist unfinished!", tk::ctl::kHidden, 0},
      {tk::ControlKind::Scroller, 471, Rect{260, 10, 390, 30}, "", 0, 0},
  };
  tk::RegisterDialogResource(def);
  EXPECT_EQ(tk::FindControlDef(801, 841)->text, "Track-Info");
  EXPECT_EQ(tk::FindControlDef(801, 999), nullptr);
  EXPECT_EQ(tk::FindControlDef(802, 841), nullptr);

  RecordingDoc* doc = NewDoc(9999);
  RecordingWin* w = NewWin(doc, Rect{10, 10, 50, 50}, "report");
  ASSERT_TRUE(w->BuildFromResource(801));
  EXPECT_FALSE(w->BuildFromResource(802));
  EXPECT_EQ(w->GetTitle(), "CD Übersicht");
  EXPECT_FLOAT_EQ(w->GetClientRect().Width(), 400);
  EXPECT_FLOAT_EQ(w->GetClientRect().Height(), 300);
  EXPECT_FLOAT_EQ(w->GetOuterFrame().left, 20);
  ASSERT_NE(dynamic_cast<tk::Table*>(w->GetControl(831)), nullptr);
  EXPECT_FALSE(w->GetControl(841)->IsEnabled());
  EXPECT_FALSE(w->GetControl(833)->IsVisible());
  EXPECT_NE(dynamic_cast<tk::Scroller*>(w->FindSubview(471)), nullptr);
  EXPECT_EQ(w->GetControl(471), nullptr);  // a view, not a control

  w->GetControl(160)->Click();
  EXPECT_EQ(Log().front(), "cmd 160 @report");
}

// Message boxes: every button has its access key, and the key answers the
// box as the button does (A: Abbrechen, the whole question; a message box
// takes the letter alone too, so no shortcut map is needed here).
TEST_F(TkTest, MessageBoxButtonsHaveAccessKeys) {
  EXPECT_EQ(tk::WithAccessKeys({"Ja", "Nein", "Abbrechen"}), (std::vector<std::string>{"&Ja", "&Nein", "&Abbrechen"}));
  EXPECT_EQ(tk::WithAccessKeys({"Speichern", "Verwerfen", "Abbrechen"}),
            (std::vector<std::string>{"&Speichern", "&Verwerfen", "&Abbrechen"}));
  // A letter already taken moves on; "&" in a label stays a plain "&".
  EXPECT_EQ(tk::WithAccessKeys({"Ja", "Alle", "Abbruch"}), (std::vector<std::string>{"&Ja", "&Alle", "A&bbruch"}));
  EXPECT_EQ(tk::WithAccessKeys({"OK", "Ja & Nein", ""}), (std::vector<std::string>{"&OK", "&Ja && Nein", ""}));

  tk::QtServices qt;
  std::vector<QString> seen;
  auto answerWith = [&](int key) {
    QTimer::singleShot(0, [&, key] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen.clear();
      for (QAbstractButton* b : box->buttons()) seen.push_back(b->text());
      std::sort(seen.begin(), seen.end());  // the style decides their order
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
      QApplication::sendEvent(box, &press);
      QApplication::sendEvent(box, &release);
    });
  };
  answerWith(Qt::Key_A);
  EXPECT_EQ(qt.Ask("Das Projekt P wurde verändert! Speichern vor dem Beenden?", "Speichern", "Verwerfen", "Abbrechen"),
            tk::Answer::Cancel);
  EXPECT_EQ(seen, (std::vector<QString>{"&Abbrechen", "&Speichern", "&Verwerfen"}));
  answerWith(Qt::Key_N);
  EXPECT_EQ(qt.Ask("Überschreiben?", "Ja", "Nein", ""), tk::Answer::No);
  EXPECT_EQ(seen, (std::vector<QString>{"&Ja", "&Nein"}));
  answerWith(Qt::Key_O);
  qt.MessageBox(tk::BoxKind::Error, "Fehler");
  EXPECT_EQ(seen, (std::vector<QString>{"&OK"}));
}

}  // namespace
