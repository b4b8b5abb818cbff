/*
 * Runs the toolkit on real Qt widgets: commands and menus, closing, control groups, glue, timers,
 * dragging and tables. Tests send simulated mouse and key events or call methods directly, and
 * recording classes note what arrives at the window, the document and the application, so that the
 * order can be compared exactly. The log is shared, which is why a test empties it between its
 * steps. Resizing, closing and layout may finish only when events are handled, so such checks come
 * after ProcessEvents.
 */
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <fstream>

#include "tk_fixture.h"

using namespace tktest;
using tk::Point;
using tk::Rect;

namespace {

// Searches depth first and returns the first match. An entry with a submenu is searched but never
// returned itself. Only the start is compared, because menu texts go on with a tab and the
// shortcut, as in "&Neu\tStrg+N".
QAction* FindIn(const QList<QAction*>& actions, const QString& textStart) {
  for (QAction* a : actions) {
    if (a->menu()) {
      if (QAction* found = FindIn(a->menu()->actions(), textStart)) return found;
    } else if (a->text().startsWith(textStart)) {
      return a;
    }
  }
  return nullptr;
}

// An item of the menu bar the task window shows now.
QAction* ShownAction(tk::Application& app, const QString& textStart) {
  return FindIn(app.GetTaskWindow()->GetMainWindow()->menuBar()->actions(), textStart);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(TkTest, CommandsBubbleFromViewToWindowToDocumentToApplication) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* win = NewWin(doc, Rect{10, 10, 310, 210}, "win");
  auto* inner = new tk::View(win, Rect{0, 0, 100, 100});
  // Sits inside a plain view, not directly in the window, so the command has to climb past that
  // view before the first entry is logged.
  auto* button = new tk::Control(inner, tk::ControlKind::PushButton, 77, Rect{5, 5, 80, 30}, "Go");

  button->Click();
  EXPECT_EQ(Log(), (std::vector<std::string>{"cmd 77 @win", "cmd 77 @doc", "cmd 77 @app"}));

  Log().clear();
  win->handleCommand = true;
  button->Click();
  EXPECT_EQ(Log(), (std::vector<std::string>{"cmd 77 @win"}));

  // A window without a document passes straight to the application.
  Log().clear();
  RecordingWin* lone = NewWin(nullptr, Rect{20, 20, 200, 200}, "lone");
  // Called directly, with no control involved; the log shows the step from the window to the
  // application without a document between them.
  lone->DoCommand(5, nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"cmd 5 @lone", "cmd 5 @app"}));
}

TEST_F(TkTest, MenuCommandsGoToTheFrontWindowAndRespectTheItemState) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* a = NewWin(doc, Rect{0, 0, 300, 200}, "a");
  RecordingWin* b = NewWin(doc, Rect{50, 50, 350, 250}, "b");
  b->Raise();
  EXPECT_EQ(app->GetFrontWindow(), b);

  // All three recorders pass the command on, so it is logged three times, but only the application
  // acts on it and counts one new job.
  EXPECT_TRUE(app->SendMenuCommand(32001));
  EXPECT_EQ(Log(), (std::vector<std::string>{"menu 32001 @b", "menu 32001 @doc", "menu 32001 @app"}));
  EXPECT_EQ(app->newJobs, 1);

  // 124 is stored disabled: refused until the window enables it.
  Log().clear();
  // The refusal comes before any handler is called, as the empty log shows.
  EXPECT_FALSE(app->SendMenuCommand(124));
  EXPECT_TRUE(Log().empty());
  // Changes the bar of b only, which is enough because b is the front window whose state decides.
  b->GetMenuBar()->Enable(124);
  EXPECT_TRUE(app->SendMenuCommand(124));
  EXPECT_EQ(Log().front(), "menu 124 @b");

  // Without a focused view the front window starts the path; after a
  // raise that is the other window.
  a->Raise();
  Log().clear();
  EXPECT_TRUE(app->SendMenuCommand(32001));
  EXPECT_EQ(Log().front(), "menu 32001 @a");
}

TEST_F(TkTest, EachWindowKeepsItsOwnMenuStateAndTheBarShowsTheActiveOne) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* a = NewWin(doc, Rect{0, 0, 300, 200}, "a");
  RecordingWin* b = NewWin(doc, Rect{40, 40, 340, 240}, "b");
  // The two windows get different states for 121 and 181, so a bar that did not change with the
  // active window would fail one of the checks below.
  a->GetMenuBar()->Enable(121);
  a->GetMenuBar()->Check(181);
  b->GetMenuBar()->Disable(121);

  a->Raise();
  EXPECT_EQ(app->GetShownMenuBar(), a->GetMenuBar());
  ASSERT_NE(ShownAction(*app, "Leeres"), nullptr);
  EXPECT_TRUE(ShownAction(*app, "Leeres")->isEnabled());
  // The mnemonic N is the first letter, so the text begins with "&Name". "Leeres" is found without
  // the mark because its mnemonic comes later in the text.
  EXPECT_TRUE(ShownAction(*app, "&Name")->isChecked());

  b->Raise();
  EXPECT_EQ(app->GetShownMenuBar(), b->GetMenuBar());
  EXPECT_FALSE(ShownAction(*app, "Leeres")->isEnabled());
  EXPECT_FALSE(ShownAction(*app, "&Name")->isChecked());

  // A change to the shown window's state shows at once; the other one's not.
  b->GetMenuBar()->Enable(121);
  EXPECT_TRUE(ShownAction(*app, "Leeres")->isEnabled());
  a->GetMenuBar()->Disable(175);
  EXPECT_FALSE(b->GetMenuBar()->IsEnabled(175));

  // Texts carry the mnemonic and the shortcut text.
  EXPECT_NE(ShownAction(*app, "&Neu\tStrg+N"), nullptr);

  // The window menu lists the open windows, front first.
  app->SetWindowMenu(302);
  QMenu* edit = nullptr;
  for (QAction* m : app->GetTaskWindow()->GetMainWindow()->menuBar()->actions()) {
    if (m->menu() && m->text() == "&Bearbeiten") edit = m->menu();
  }
  ASSERT_NE(edit, nullptr);
  // Stands in for opening the menu with the mouse; the window entries are looked up only after it.
  emit edit->aboutToShow();
  // b was raised last and so is number 1, which makes a number 2.
  QAction* listed = FindIn(edit->actions(), "&2 a");
  ASSERT_NE(listed, nullptr);
  EXPECT_NE(FindIn(edit->actions(), "&1 b"), nullptr);
  listed->trigger();
  EXPECT_EQ(app->GetFrontWindow(), a);

  // With no document window left the task window's own bar is shown.
  a->Close();
  b->Close();
  tk::testing::ProcessEvents();
  EXPECT_EQ(app->GetShownMenuBar(), app->GetTaskWindow()->GetMenuBar());
}

class MenuUpdatingWin : public RecordingWin {
 public:
  using RecordingWin::RecordingWin;
  int updates = 0;
  void UpdateMenus(tk::MenuBar* bar) override {
    ++updates;
    // Item 124 is stored disabled and gets enabled only here, so the Delete key can succeed only
    // if this update runs before the command is tested. The bar may be null.
    if (bar) bar->Enable(124, true);
    RecordingWin::UpdateMenus(bar);
  }
};

TEST_F(TkTest, AcceleratorsSendMenuCommandsAfterUpdatingTheMenus) {
  RecordingDoc* doc = NewDoc(1);
  auto* w = new MenuUpdatingWin(doc, Rect{0, 0, 300, 200}, "w");
  w->name = "w";
  w->Raise();
  w->SetFocus();
  // The last flag is Ctrl, so this is the accelerator registered for 32001.
  tk::testing::SendKey(*w, 'n', false, true);
  EXPECT_EQ(app->newJobs, 1);
  Log().clear();
  tk::testing::SendKey(*w, tk::key::kDelete);
  EXPECT_GT(w->updates, 0);
  ASSERT_FALSE(Log().empty());
  EXPECT_EQ(Log().front(), "menu 124 @w");
}

// ---------------------------------------------------------------------------
// Windows, documents and closing

TEST_F(TkTest, ClosingAsksTheDocumentAndTheLastWindowClosesIt) {
  RecordingDoc* doc = NewDoc(7);
  // Makes the document close itself from RemoveWindow as soon as its last window has gone.
  doc->closeWhenEmpty = true;
  RecordingWin* a = NewWin(doc, Rect{0, 0, 200, 200}, "a");
  RecordingWin* b = NewWin(doc, Rect{30, 30, 230, 230}, "b");
  EXPECT_EQ(app->FindDocument(7), doc);
  EXPECT_EQ(doc->GetWindows().size(), 2u);

  doc->refuseClose = true;
  // A refusal by the document makes Close return false and leaves the window as it was.
  EXPECT_FALSE(a->Close());
  EXPECT_TRUE(a->IsOpen());

  doc->refuseClose = false;
  EXPECT_TRUE(a->Close());
  EXPECT_EQ(doc->GetWindows(), std::vector<tk::Window*>{b});
  EXPECT_EQ(app->GetWindows().size(), 2u);  // b and the task window

  // Takes the last window from the document, which then closes itself and is no longer found by
  // its id; doc is not used after this.
  EXPECT_TRUE(b->Close());
  EXPECT_EQ(app->FindDocument(7), nullptr);
  EXPECT_EQ(app->CountDocuments(), 0);
  tk::testing::ProcessEvents();
  EXPECT_EQ(app->GetWindows().size(), 1u);
}

TEST_F(TkTest, DesktopListsWindowsFrontFirstAndFindsThemByHandleAndPoint) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* a = NewWin(doc, Rect{0, 0, 200, 200}, "a");
  RecordingWin* b = NewWin(doc, Rect{100, 100, 300, 300}, "b");
  RecordingWin* c = NewWin(doc, Rect{400, 0, 600, 200}, "c");
  // Raising b and then a gives the order a, b, c, with the task window behind them all.
  b->Raise();
  a->Raise();
  std::vector<tk::Window*> order = app->GetWindows();
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0], a);
  EXPECT_EQ(order[1], b);
  EXPECT_EQ(order[2], c);
  EXPECT_EQ(order[3], app->GetTaskWindow());
  EXPECT_EQ(app->FindByNativeHandle(b->GetNativeHandle()), b);
  EXPECT_EQ(app->FindByNativeHandle(12345), nullptr);

  // Where a and b overlap, the front one is found.
  const Rect ra = a->GetOuterRect();
  const Rect rb = b->GetOuterRect();
  // b starts at 100,100 inside a, which reaches to 200,200, so a point 5 units in from b's corner
  // lies in both.
  const Point overlap{rb.left + 5, rb.top + 5};
  ASSERT_TRUE(ra.Contains(overlap));
  EXPECT_EQ(app->FindWindowAt(overlap, true), a);
  EXPECT_EQ(app->FindWindowAt(Point{rb.right - 2, rb.bottom - 2}, true), b);
  EXPECT_EQ(app->FindWindowAt(Point{ra.left + 1, ra.top + 1}, true), a);
  // With true the task window does not count and the empty spot gives null; the same point with
  // false finds the task window.
  EXPECT_EQ(app->FindWindowAt(Point{350, 500}, true), nullptr);
  EXPECT_EQ(app->FindWindowAt(Point{350, 500}, false), app->GetTaskWindow());
}

TEST_F(TkTest, ControlsAreFoundByIdAndCheckBoxesWaitForTheirHandler) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* w = NewWin(doc, Rect{0, 0, 300, 200}, "w");
  auto* box = new tk::Control(w, tk::ControlKind::CheckBox, 12, Rect{5, 5, 150, 25}, "Test");
  auto* radio = new tk::Control(w, tk::ControlKind::RadioButton, 13, Rect{5, 30, 150, 50}, "Eins");
  EXPECT_EQ(w->GetControl(12), box);
  EXPECT_EQ(w->GetControl(99), nullptr);
  // No handler sets the marks here, so both clicks are reported but change nothing. A later click
  // on the checked box leaves it checked for the same reason.
  box->Click();
  radio->Click();
  EXPECT_FALSE(box->IsChecked());
  EXPECT_FALSE(radio->IsChecked());
  box->SetChecked(true);
  EXPECT_TRUE(box->IsChecked());
  box->Click();
  EXPECT_TRUE(box->IsChecked());
  EXPECT_EQ(Log(), (std::vector<std::string>{"cmd 12 @w", "cmd 12 @doc", "cmd 12 @app", "cmd 13 @w", "cmd 13 @doc",
                                             "cmd 13 @app", "cmd 12 @w", "cmd 12 @doc", "cmd 12 @app"}));
}

// Radio buttons that follow one another are one group, whichever way one is
// chosen: by the program, by a click (through the handler) or by the
// accessibility action a screen reader sends, which is taken as the click.
TEST_F(TkTest, RadioGroupsAreExclusiveAndAnnouncedAsRadios) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* w = NewWin(doc, Rect{0, 0, 300, 200}, "w");
  // The order of creation forms the groups, so these calls and the group box between them must not
  // be rearranged.
  auto radio = [&](int id, float y) {
    return new tk::Control(w, tk::ControlKind::RadioButton, id, Rect{5, y, 150, y + 20}, "R");
  };
  tk::Control* a = radio(21, 5);
  tk::Control* b = radio(22, 25);
  // Breaks the run of radio buttons: 21 and 22 are one group, 31 and 32 another.
  new tk::Control(w, tk::ControlKind::GroupBox, 0, Rect{0, 50, 300, 52}, "");
  tk::Control* c = radio(31, 55);
  tk::Control* d = radio(32, 75);
  auto* box = new tk::Control(w, tk::ControlKind::CheckBox, 40, Rect{5, 100, 150, 120}, "Box");

  a->SetChecked(true);
  c->SetChecked(true);
  b->SetChecked(true);
  EXPECT_FALSE(a->IsChecked());
  EXPECT_TRUE(b->IsChecked());
  EXPECT_TRUE(c->IsChecked()) << "another group";
  // Choosing d takes the mark from c; clearing d then leaves the group with no choice at all,
  // which a program may do but a click may not bring about by itself.
  d->SetChecked(true);
  d->SetChecked(false);
  EXPECT_FALSE(c->IsChecked() || d->IsChecked()) << "the program may clear a group";

  for (tk::Control* r : {a, c}) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(r->GetWidget());
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->role(), QAccessible::RadioButton);
  }
  // The accessibility action: undone and reported as the click it stands for.
  Log().clear();
  // A failed ASSERT leaves only this lambda, not the test, and needs it to return nothing.
  auto toggle = [](tk::Control* control) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(control->GetWidget());
    ASSERT_NE(i->actionInterface(), nullptr);
    ASSERT_TRUE(i->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    i->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
  };
  // The marks stay as they were, b being chosen and a and the box not, while each action is logged
  // as one click. Even b, which is already chosen, reports it.
  toggle(a);
  toggle(b);
  toggle(box);
  EXPECT_FALSE(a->IsChecked());
  EXPECT_TRUE(b->IsChecked());
  EXPECT_FALSE(box->IsChecked());
  EXPECT_EQ(Log(), (std::vector<std::string>{"cmd 21 @w", "cmd 21 @doc", "cmd 21 @app", "cmd 22 @w", "cmd 22 @doc",
                                             "cmd 22 @app", "cmd 40 @w", "cmd 40 @doc", "cmd 40 @app"}));
}

TEST_F(TkTest, GluedViewsFollowTheWindowSize) {
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 300, 200}, "w");
  // The client area is measured instead of computed, since the frame takes a share of the 300 by
  // 200.
  const Rect c = w->GetClientRect();
  // Leaves 20 units free at the bottom, a distance the glue has to keep when the window grows.
  auto* fill = new tk::View(w, Rect{0, 0, c.right, c.bottom - 20});
  fill->SetGlue(tk::glue::kAll);
  auto* status = new tk::StatusBar(w);
  status->AddField(1, "Wg");
  status->AddField(2, "Wg");
  status->SetFieldText(2, "9 MByte");
  EXPECT_EQ(status->GetFieldText(2), "9 MByte");
  EXPECT_EQ(status->CountFields(), 2);

  // Both sides grow by 100, and the client area has to grow by the same amount because the frame
  // stays equally thick.
  w->SetOuterFrame(Rect{0, 0, 400, 300});
  tk::testing::ProcessEvents();
  const Rect c2 = w->GetClientRect();
  EXPECT_FLOAT_EQ(c2.Width() - c.Width(), 100);
  EXPECT_FLOAT_EQ(fill->GetFrame().right, c2.right);
  EXPECT_FLOAT_EQ(fill->GetFrame().bottom, c2.bottom - 20);
  EXPECT_FLOAT_EQ(status->GetFrame().bottom, c2.bottom);
  EXPECT_FLOAT_EQ(status->GetFrame().right, c2.right);
}

// ---------------------------------------------------------------------------
// Timers

TEST_F(TkTest, TimersAreDeliveredToDoTimerAndStopWithTheirWindow) {
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 200, 200}, "w");
  // The scripted services hold the timer, so the 15 seconds never have to pass; FireTimer delivers
  // it at once.
  const long id = w->StartTimer(15000);
  ASSERT_GT(id, 0);
  EXPECT_EQ(services.GetTimerPeriod(id), 15000);
  EXPECT_EQ(services.GetTimersOf(w), std::vector<long>{id});
  EXPECT_TRUE(services.FireTimer(id));
  // A second firing with the same id shows that the timer repeats until it is stopped.
  EXPECT_TRUE(services.FireTimer(id));
  EXPECT_EQ(w->timers, (std::vector<long>{id, id}));

  w->StopTimer(id);
  EXPECT_FALSE(services.FireTimer(id));

  const long again = w->StartTimer(8000);
  // Closing has to stop the timer by itself; otherwise a tick could reach a window that is gone.
  w->Close();
  EXPECT_FALSE(services.FireTimer(again));
  EXPECT_TRUE(services.GetTimers().empty());
  // -1 reports that no timer was started; real ids are greater than zero.
  EXPECT_EQ(w->StartTimer(0), -1);
}

// ---------------------------------------------------------------------------
// Drag and drop

TEST_F(TkTest, DragBetweenTwoWindowsTrapsThePointerAndAsksTheWindowUnderIt) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* source = NewWin(doc, Rect{0, 0, 250, 250}, "source");
  RecordingWin* target = NewWin(doc, Rect{300, 0, 550, 250}, "target");
  target->acceptDrag = true;

  // The source arms the drag in its mouse-down and follows the pointer.
  struct DragWin : RecordingWin {
    using RecordingWin::RecordingWin;
    std::vector<tk::drag::MoveResult> moves;
    tk::Window* droppedOn = nullptr;
    bool ended = false;
    // Arming the drag also traps the pointer, which is why the later events come to this window
    // although they are sent to another.
    void DoMouseDown(Point, bool, bool) override { tk::drag::Start(*this); }
    void DoMouseMove(Point p, bool, bool) override {
      if (tk::drag::IsRunning()) moves.push_back(tk::drag::Move(*this, p));
    }
    void DoMouseUp(Point p, bool, bool) override {
      // Ends the drag and gives the window that took the drop, or null when none did.
      droppedOn = tk::drag::Drop(*this, p);
      ended = true;
    }
  };
  auto* drag = new DragWin(doc, Rect{0, 260, 250, 500}, "drag");
  drag->name = "drag";
  (void)source;

  tk::testing::SendMouse(*drag, QEvent::MouseButtonPress, Point{10, 10});
  EXPECT_TRUE(tk::drag::IsRunning());
  EXPECT_TRUE(drag->IsPointerTrapped());
  EXPECT_FALSE(tk::drag::Start(*drag));  // a second start does nothing

  // The pointer moves over the target: the event lands on the target's
  // widget, the trap hands it to the source.
  tk::testing::SendMouse(*target, QEvent::MouseMove, Point{20, 30});
  ASSERT_EQ(drag->moves.size(), 1u);
  EXPECT_EQ(drag->moves[0].target, target);
  EXPECT_TRUE(drag->moves[0].accept);
  ASSERT_EQ(target->user.size(), 1u);
  EXPECT_EQ(target->user[0].first, tk::user::kDragOver);
  // The point arrives in the target's own coordinates, although the source handed it over in its
  // own.
  EXPECT_FLOAT_EQ(target->user[0].second.x, 20);
  EXPECT_FLOAT_EQ(target->user[0].second.y, 30);

  // Over empty task-window space nothing is reached by the drop.
  tk::testing::SendMouse(*target, QEvent::MouseButtonRelease, Point{20, 30}, false);
  EXPECT_TRUE(drag->ended);
  EXPECT_EQ(drag->droppedOn, target);
  // One question while moving and one drop: the release adds a single entry.
  ASSERT_EQ(target->user.size(), 2u);
  EXPECT_EQ(target->user[1].first, tk::user::kDrop);
  EXPECT_FLOAT_EQ(target->user[1].second.x, 20);
  EXPECT_FALSE(tk::drag::IsRunning());
  EXPECT_FALSE(drag->IsPointerTrapped());
  EXPECT_TRUE(source->user.empty());

  // Releasing over the task window's empty area reaches no window.
  tk::testing::SendMouse(*drag, QEvent::MouseButtonPress, Point{10, 10});
  const Rect dr = drag->GetOuterRect();
  // Turns the spot 600,400 into the coordinates of the drag window by subtracting its corner; with
  // a corner at 0,260 that is 600,140. No window reaches as far right as 600.
  const Point empty{600 - dr.left, 400 - dr.top};
  auto before = target->user.size();
  tk::testing::SendMouse(*drag, QEvent::MouseMove, empty);
  // While moving, the task window is named as the target but does not accept, and the release then
  // gives null.
  EXPECT_EQ(drag->moves.back().target, app->GetTaskWindow());
  EXPECT_FALSE(drag->moves.back().accept);
  tk::testing::SendMouse(*drag, QEvent::MouseButtonRelease, empty, false);
  EXPECT_EQ(drag->droppedOn, nullptr);
  EXPECT_EQ(target->user.size(), before);
}

TEST_F(TkTest, FilesDroppedFromTheDesktopReachDropFileOnlyWhenAccepted) {
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 300, 300}, "w");
  const std::string file = ::testing::TempDir() + "tk_shell_drop.txt";
  std::ofstream(file) << "x";
  tk::testing::DropFiles(*w, {file}, Point{40, 50});
  EXPECT_TRUE(w->dropped.empty());

  w->AcceptShellDrops();
  // Each file gives its own call with the same point. The second path does not exist on disk, as
  // only the name is passed on.
  tk::testing::DropFiles(*w, {file, file + "2"}, Point{40, 50});
  EXPECT_EQ(w->dropped, (std::vector<std::string>{file + " @40,50", file + "2 @40,50"}));
}

// ---------------------------------------------------------------------------
// Table

class RowTable : public tk::Table {
 public:
  using tk::Table::Table;
  std::vector<std::pair<int, bool>> changes;
  // The tab separates the columns, so row 2 shows "Datei2" and "200". Copying uses the same text.
  std::string RowText(int row) override { return "Datei" + std::to_string(row) + "\t" + std::to_string(row * 100); }
  tk::Rgb RowColour(int row) override { return row == 2 ? tk::Rgb{0, 0, 255} : tk::colours::kBlack; }
  void DoUser(int code, void* data) override {
    if (code == kRowSelected) {
      auto* s = static_cast<RowSelection*>(data);
      changes.push_back({s->row, s->selected});
    }
    // Has to be called for every code, so that the base class can still do its own part after the
    // change is recorded.
    tk::Table::DoUser(code, data);
  }
};

TEST_F(TkTest, TableReportsUserSelectionRowByRowAndOpensOnDoubleClickAndEnter) {
  RecordingDoc* doc = NewDoc(1);
  RecordingWin* w = NewWin(doc, Rect{0, 0, 400, 300}, "w");
  auto* t = new RowTable(w, 831, Rect{0, 0, 380, 250}, "Liste");
  t->SetColumns("Name\tGröße", {20, 10});
  t->SetRowCount(5);
  t->SetOpenCommand(841);
  t->SetSelectCommand(831);
  // The rows need a finished layout, because the click positions below are read from their
  // rectangles.
  tk::testing::ProcessEvents();

  auto* view = static_cast<QAbstractItemView*>(t->GetWidget());
  // Gives the middle of a row in viewport coordinates, which is why the mouse events go to the
  // viewport and not to the view.
  auto rowPoint = [&](int row) {
    const QRect r = view->visualRect(view->model()->index(row, 0));
    return Point{static_cast<float>(r.center().x()), static_cast<float>(r.center().y())};
  };
  QWidget* vp = view->viewport();
  tk::testing::SendMouse(vp, QEvent::MouseButtonPress, rowPoint(1));
  tk::testing::SendMouse(vp, QEvent::MouseButtonRelease, rowPoint(1), false);
  // The last flag is Ctrl, so row 3 is added to row 1 instead of replacing it.
  tk::testing::SendMouse(vp, QEvent::MouseButtonPress, rowPoint(3), true, true);
  tk::testing::SendMouse(vp, QEvent::MouseButtonRelease, rowPoint(3), false, true);
  EXPECT_EQ(t->changes, (std::vector<std::pair<int, bool>>{{1, true}, {3, true}}));
  EXPECT_EQ(t->GetSelectedRows(), (std::vector<int>{1, 3}));
  // A plain click on row 2: rows 1 and 3 go, row 2 comes, in row order.
  t->changes.clear();
  tk::testing::SendMouse(vp, QEvent::MouseButtonPress, rowPoint(2));
  tk::testing::SendMouse(vp, QEvent::MouseButtonRelease, rowPoint(2), false);
  EXPECT_EQ(t->changes, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}, {3, false}}));

  // Changes the program makes itself are not reported.
  t->changes.clear();
  t->SelectAllRows();
  t->SelectRow(0, false);
  EXPECT_TRUE(t->changes.empty());
  // All five rows were selected and row 0 was taken out again, which leaves 1 to 4.
  EXPECT_EQ(t->GetSelectedRows(), (std::vector<int>{1, 2, 3, 4}));

  // Per-row colour and tab-separated columns.
  EXPECT_EQ(view->model()->index(2, 1).data().toString(), "200");
  EXPECT_EQ(view->model()->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(0, 0, 255));

  Log().clear();
  tk::testing::SendMouse(vp, QEvent::MouseButtonDblClick, rowPoint(4));
  // Searched for instead of expected in front, because the double click may log selection commands
  // as well.
  EXPECT_NE(std::find(Log().begin(), Log().end(), "cmd 841 @w"), Log().end());
  Log().clear();
  tk::testing::SendKey(view, tk::key::kEnter);
  EXPECT_EQ(Log().front(), "cmd 841 @w");

  // Selection commands carry the row and flag to the window.
  EXPECT_NE(std::find(Log().begin(), Log().end(), "cmd 841 @doc"), Log().end());
}

TEST_F(TkTest, TableCopiesTheSelectedRowsAndKeysMoveTheSelection) {
  RecordingWin* w = NewWin(nullptr, Rect{0, 0, 400, 300}, "w");
  auto* t = new RowTable(w, 1, Rect{0, 0, 380, 250}, "Liste");
  t->SetColumns("Name\tGröße", {20, 10});
  t->SetRowCount(4);
  t->SelectRow(0, true);
  t->SelectRow(2, true);
  w->Raise();
  // The key has to start from the focused table for its copy command to reach the table's rows.
  t->SetFocus();
  tk::testing::SendKey(t->GetWidget(), 'c', false, true);  // Ctrl+C: the copy accelerator
  // Only the selected rows 0 and 2 are copied, each with its tab and a line end.
  EXPECT_EQ(services.GetClipboardText(), "Datei0\t0\nDatei2\t200\n");

  t->changes.clear();
  t->SelectRow(0, false);
  t->SelectRow(2, false);
  // Removes the current row, so the first Down lands on row 0 and the second on row 1.
  static_cast<QAbstractItemView*>(t->GetWidget())->setCurrentIndex(QModelIndex());
  t->HandleControlKey(tk::key::kDown, false, false);
  t->HandleControlKey(tk::key::kDown, false, false);
  EXPECT_EQ(t->GetCurrentRow(), 1);
  EXPECT_FALSE(t->changes.empty());
  EXPECT_EQ(t->changes.back(), (std::pair<int, bool>{1, true}));

  // The same row count keeps the selection, another one clears it.
  t->SetRowCount(4);
  EXPECT_EQ(t->GetSelectedRows(), std::vector<int>{1});
  t->SetRowCount(2);
  EXPECT_TRUE(t->GetSelectedRows().empty());
}

}  // namespace

namespace {

TEST_F(TkTest, AWindowDeletedByItsOwnerLeavesTheDesktopAndItsDocument) {
  RecordingDoc* doc = NewDoc(3);
  RecordingWin* a = NewWin(doc, Rect{0, 0, 200, 200}, "a");
  RecordingWin* b = NewWin(doc, Rect{20, 20, 220, 220}, "b");
  // Deletes without Close, so the destructor itself has to take the window off the lists of the
  // document and the application; a stale entry would be deleted again at the end.
  delete a;
  EXPECT_EQ(doc->GetWindows(), std::vector<tk::Window*>{b});
  EXPECT_EQ(app->GetWindows().size(), 2u);
  EXPECT_EQ(app->GetFrontWindow(), b);
  // The application's end deletes b and the document once each.
}

TEST_F(TkTest, APlacementReadBackPutsTheWindowWhereItWas) {
  RecordingWin* w = NewWin(nullptr, Rect{30, 40, 330, 290}, "w");
  const Rect stored = w->GetOuterRect();
  // Moves the window away first, so that putting back the stored rectangle has something to undo.
  w->SetOuterFrame(Rect{0, 0, 100, 100});
  w->SetOuterRect(stored);
  tk::testing::ProcessEvents();
  EXPECT_EQ(w->GetOuterRect(), stored);
  // The outer rectangle was stored and restored, yet the frame given at creation must also come
  // back, which ties the two kinds of coordinates together.
  EXPECT_EQ(w->GetOuterFrame(), (Rect{30, 40, 330, 290}));
  ASSERT_NE(w->GetSystemMenu(), nullptr);
  EXPECT_GT(tk::Application::GetScreenRect().Width(), 0);
}

}  // namespace
