// The start-up window, the templates window and the device window, on the
// real toolkit with scripted services and the virtual recorder.
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QToolButton>
#include <functional>

#include "app/project/vx_prjdoc.h"
#include "platform/tk/tk_keys.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "tests/lib/write_dialog_stand_in.h"

namespace progtest {
namespace {

using WindowsTest = ProgramTest;

// ---------------------------------------------------------------------------
// Start-up window

TEST_F(WindowsTest, SplashAndAboutBoxCloseThemselvesAfterEightSeconds) {
  // Without the start-up no splash runs as a modal window, so the loop can build both forms of the
  // window itself.
  Open();
  for (bool about : {false, true}) {
    SCOPED_TRACE(about ? "about" : "splash");
    VXStartupWindow window(about);
    EXPECT_EQ(window.GetTitle(), "");
    EXPECT_EQ(window.GetStyle(), tk::WindowStyle::Frameless);
    ASSERT_NE(window.GetTimerId(), -1);
    // An id of -1 stands for no running timer; the period check below needs a real one.
    EXPECT_EQ(services.GetTimerPeriod(window.GetTimerId()), 8000);
    // The picture, and the OK button only in the about box.
    bool picture = false;
    for (tk::View* v : window.GetSubviews()) {
      if (auto* c = dynamic_cast<tk::Control*>(v); c && c->GetKind() == tk::ControlKind::Picture) {
        picture = true;
        EXPECT_EQ(c->GetImage(), about ? 257 : 256);
      }
    }
    EXPECT_TRUE(picture);
    tk::Control* ok = window.GetControl(VXStartupWindow::kOkButton);
    EXPECT_EQ(ok != nullptr, about);
    if (ok) {
      EXPECT_EQ(ok->GetCommand(), 510);
    }

    // The id is read before the timer fires, because firing closes the window and takes the timer
    // with it.
    const long timer = window.GetTimerId();
    EXPECT_TRUE(services.FireTimer(timer));
    EXPECT_FALSE(window.IsOpen());
    EXPECT_TRUE(services.GetTimersOf(&window).empty()) << "the timer goes before the window";
  }
}

// Each row gives a fresh window one input and then checks the window and its timer together, so a
// window that closes but leaves its timer behind fails too.
TEST_F(WindowsTest, StartupWindowClosesOnClickEnterEscapeOrOkOnly) {
  Open();
  struct Case {
    const char* name;
    bool about;
    std::function<void(VXStartupWindow&)> act;
    // Expected result: true means the input must close the window and end its timer, false that
    // both must survive it.
    bool closes;
  };
  const Case cases[] = {
      {"letter key", false, [](VXStartupWindow& w) { w.DoKey('a', false, false); }, false},
      {"F1", false, [](VXStartupWindow& w) { w.DoKey(tk::key::kF1, false, false); }, false},
      {"other command", true, [](VXStartupWindow& w) { w.DoCommand(4711, nullptr); }, false},
      {"Enter", false, [](VXStartupWindow& w) { w.DoKey(13, false, false); }, true},
      {"line feed", false, [](VXStartupWindow& w) { w.DoKey(10, false, false); }, true},
      {"Escape", true, [](VXStartupWindow& w) { w.DoKey(27, false, false); }, true},
      {"click", false, [](VXStartupWindow& w) { w.DoMouseUp(tk::Point{5, 5}, false, false); }, true},
      {"OK button", true, [](VXStartupWindow& w) { w.GetControl(VXStartupWindow::kOkButton)->Click(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VXStartupWindow window(c.about);
    c.act(window);
    // For "Enter" closes is true, so IsOpen must be false and the timer list empty; for "F1" it is
    // the other way round.
    EXPECT_EQ(window.IsOpen(), !c.closes);
    EXPECT_EQ(services.GetTimersOf(&window).empty(), c.closes);
  }
}

// Checks the placement as plain arithmetic on a given screen rectangle, with no window and no
// application open.
TEST_F(WindowsTest, StartupWindowIsCentredOnTheScreen) {
  // Halves are whole numbers: 1025 / 2 gives 512 and 769 / 2 gives 384. The window reaches 150 to
  // the left but 155 to the right of the centre, so it is 305 wide and 300 high.
  const tk::Rect r = VXStartupWindow::PlaceOnScreen(tk::Rect{0, 0, 1025, 769}, false);
  EXPECT_EQ(r.left, 512 - 150);
  EXPECT_EQ(r.top, 384 - 150);
  EXPECT_EQ(r.right, 512 + 155);
  EXPECT_EQ(r.bottom, 384 + 150);
  // A screen that starts at x 100 shows that the left edge counts: the width is 801, half of it
  // 400, so the centre is at 500 and the window's left edge at 350.
  const tk::Rect about = VXStartupWindow::PlaceOnScreen(tk::Rect{100, 0, 901, 600}, true);
  EXPECT_EQ(about.left, 100 + 400 - 150);
  EXPECT_EQ(about.top, 300 - 150);
  EXPECT_EQ(about.Height(), VXStartupWindow::kAboutHeight);
}

// ---------------------------------------------------------------------------
// Templates window

TEST_F(WindowsTest, TemplatesWindowCarriesTheFourTemplatesAndExistsOnce) {
  Open();
  // Opening without the start-up makes no templates window, so the one found below comes from
  // ShowTemplatesWindow.
  ASSERT_EQ(GetTemplatesWindow(), nullptr);
  app->ShowTemplatesWindow();
  VXTempWin* window = GetTemplatesWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->GetTitle(), "Vorlagen");
  EXPECT_EQ(window->GetWindowId(), 230);
  EXPECT_EQ(window->GetHelpTopic(), 10101);

  struct Row {
    Node* node;
    const char* caption;
    int icon;
    float y;
  };
  // The row's place is the index passed to GetIcon, so the order matters; the icons stand 50
  // apart, from y 10 to y 160.
  const Row rows[4] = {
      {TheSetup.GetDirectoryTemplate(), "Verzeichnis", 540, 10},
      {TheSetup.GetAudioTrackTemplate(), "Audio-Track", 510, 60},
      {TheSetup.GetIsoTrackTemplate(), "ISO-Track", 520, 110},
      {TheSetup.GetImageTrackTemplate(), "Image", 580, 160},
  };
  for (int i = 0; i < 4; ++i) {
    VXTempIcon* icon = window->GetIcon(i);
    ASSERT_NE(icon, nullptr);
    // Compares pointers: the icon must hold the very node that TheSetup keeps, not an equal copy.
    EXPECT_EQ(icon->GetNode(), rows[i].node);
    EXPECT_EQ(icon->GetText(), rows[i].caption);
    EXPECT_EQ(icon->GetImage(), rows[i].icon);
    EXPECT_EQ(icon->GetCommand(), 240);
    // The middle of the frame is checked, not its left edge, so the expected 66 holds whatever the
    // frame's width.
    EXPECT_EQ((icon->GetFrame().left + icon->GetFrame().right) / 2, 50 + 16) << "the icon's column at x 50";
    EXPECT_EQ(icon->GetFrame().top, rows[i].y);
  }

  // All four show.
  EXPECT_GE(window->GetClientRect().bottom, window->GetIcon(3)->GetFrame().bottom);

  // Asked for again: the same window comes to the front.
  app->ShowTemplatesWindow();
  EXPECT_EQ(GetTemplatesWindow(), window);
  int count = 0;
  // The comparison counts as 0 or 1, so the sum is the number of windows with id 230; a second
  // window would make it 2.
  for (tk::Window* w : app->GetWindows()) count += w->GetWindowId() == 230;
  EXPECT_EQ(count, 1);

  tk::MenuBar* bar = window->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  // The two entries are read after UpdateMenus has run for this window, as it is the call that
  // sets them for the window in front.
  window->UpdateMenus(bar);
  EXPECT_FALSE(bar->IsEnabled(175));
  EXPECT_FALSE(bar->IsEnabled(tk::cmd::kSaveAs));

  window->Close();
  app->FlushClosed();
  EXPECT_EQ(GetTemplatesWindow(), nullptr);
}

TEST_F(WindowsTest, TemplateDraggedOntoTheTemplatesWindowShowsTheDragCursorAndDropsNothing) {
  Open();
  app->ShowTemplatesWindow();
  VXTempWin* window = GetTemplatesWindow();
  ASSERT_NE(window, nullptr);
  // Index 2 is the ISO track, as in the table of the test above.
  VXTempIcon* iso = window->GetIcon(2);
  const tk::Rect f = iso->GetFrame();
  const tk::Point onIcon{f.left + 10, f.top + 8};

  tk::testing::SendMouse(*window, QEvent::MouseButtonPress, onIcon);
  // The press alone already sets the global DragObject, and to the template itself; whoever takes
  // the drop has to make a copy.
  EXPECT_EQ(DragObject, TheSetup.GetIsoTrackTemplate());
  tk::DropTest test{tk::Point{100, 190}};
  // The question goes straight to the window, which answers through the accept field of the
  // structure passed in. It says yes although a drop here inserts nothing.
  window->DoUser(kUserDragOver, &test);
  EXPECT_TRUE(test.accept);
  tk::testing::SendMouse(*window, QEvent::MouseMove, tk::Point{100, 190});
  tk::testing::SendMouse(*window, QEvent::MouseButtonRelease, tk::Point{100, 190}, false);
  tk::testing::ProcessEvents();
  // Nothing was inserted anywhere, the template is unchanged.
  EXPECT_TRUE(Projects().empty());
  // A parent would mean that the template itself had been hung into a tree, and later drags would
  // then start from a node in use.
  EXPECT_EQ(TheSetup.GetIsoTrackTemplate()->GetParent(), nullptr);
  EXPECT_TRUE(Errors().empty());
}

// ---------------------------------------------------------------------------
// Device window

class DeviceWindowTest : public ProgramTest {
 protected:
  // Opens the application with one recorder, to whose settings extra is added, one per line with a
  // line feed at its end. Gives null when no device window came up, so callers assert on the
  // result.
  VXScsiWin* OpenDevice(const std::string& extra = "") {
    Recorders(OneRecorder(extra));
    // Must be set before Open, which would otherwise put the default recorder in place of this one
    // and lose extra.
    recordersSet_ = true;
    Open();
    app->OpenDeviceDocument();
    // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and cannot stand
    // in a function that returns one.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    return DeviceWindow();
  }
};

TEST_F(DeviceWindowTest, ShowsTheRecorderWithItsToolBarStatusAndRunningRefresh) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  VXScsiDoc* doc = VXScsiDoc::Find();
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(window->GetWindowId(), 250);
  EXPECT_EQ(window->GetTitle(), "HOST0 ID0 " + doc->GetDeviceName());
  EXPECT_NE(window->GetTitle(), "device window");
  EXPECT_EQ(window->GetHelpTopic(), 10105);

  // The refresh runs every 15 seconds.
  EXPECT_EQ(window->GetSuspendCount(), 0);
  ASSERT_NE(window->GetTimerId(), -1);
  EXPECT_EQ(services.GetTimerPeriod(window->GetTimerId()), 15000);

  // The first size, as no stored placement moved it.
  EXPECT_EQ(window->GetOuterFrame().left, 100);
  EXPECT_EQ(window->GetOuterFrame().top, 101);
  EXPECT_EQ(window->GetOuterFrame().Width(), 350);
  EXPECT_EQ(window->GetOuterFrame().Height(), 250);

  tk::ToolBar* bar = window->GetToolBar();
  for (int command : {480, 465, 470, 140, 120}) EXPECT_TRUE(bar->HasButton(command)) << command;
  // Every button is in the keyboard's tab order (the window has no menu
  // entries of its own for them).
  int focusable = 0;
  // The search also finds buttons that are not commands of the tool bar, so those without a
  // tkCommand property are passed over and do not upset the count.
  for (QToolButton* b : bar->GetWidget()->findChildren<QToolButton*>()) {
    if (b->defaultAction() && b->defaultAction()->property("tkCommand").isValid())
      focusable += (b->focusPolicy() & Qt::TabFocus) ? 1 : 0;
  }
  // Five buttons are there for any drive; 455 and 476 depend on what the drive can do, so the sum
  // lies between 5 and 7.
  EXPECT_EQ(focusable, 5 + (bar->HasButton(455) ? 1 : 0) + (bar->HasButton(476) ? 1 : 0));
  ScsiDevice* device = doc->GetDevice();
  EXPECT_EQ(bar->HasButton(455), device->CanLoadTray());
  EXPECT_EQ(bar->HasButton(476), device->CanBlank());

  tk::StatusBar* status = window->GetStatusBar();
  // The fields are numbered from 1, so 4 is the last one and not one past the end.
  EXPECT_EQ(status->CountFields(), 4);
  ASSERT_TRUE(doc->IsMediumPresent());
  EXPECT_EQ(status->GetFieldText(1), std::to_string(doc->GetSpeedFactor()) + " x Geschw.");
  EXPECT_EQ(status->GetFieldText(2), "12 cm");
  EXPECT_EQ(status->GetFieldText(3), "Medium");
  EXPECT_EQ(status->GetFieldText(4), "Schreibmodus");
  EXPECT_TRUE(bar->IsButtonEnabled(465));

  // Test mode shows in field 4.
  bar->PressButton(480);
  EXPECT_EQ(status->GetFieldText(4), "Testmodus");

  // A second request finds the open document.
  app->OpenDeviceDocument();
  int devices = 0;
  // Closed documents are left out, because one may stay in the list until FlushClosed removes it.
  for (tk::Document* d : app->GetDocuments()) devices += d->GetId() == kDeviceDocumentId && !d->IsClosed();
  EXPECT_EQ(devices, 1);
  EXPECT_EQ(DeviceWindow(), window);

  // Closed by the user, the device window comes back on the next request,
  // even before the closed one is gone.
  window->Close();
  // Find must stop giving the document as soon as its window closes, before any flush; otherwise
  // the next request would pick up a dying document.
  EXPECT_EQ(VXScsiDoc::Find(), nullptr);
  app->OpenDeviceDocument();
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  ASSERT_NE(DeviceWindow(), nullptr);
  EXPECT_TRUE(DeviceWindow()->IsOpen());
  // The flush removes the closed document while the new one is already open, and must not take the
  // new one along.
  app->FlushClosed();
  EXPECT_NE(DeviceWindow(), nullptr);
}

// "Gerätestatus" brings a device window that another window hides to the
// front, where the keyboard reaches its tool bar.
TEST_F(DeviceWindowTest, DeviceStatusBringsTheHiddenDeviceWindowToTheFront) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  app->ShowTemplatesWindow();
  // The test's precondition: with the device window already in front, the command below would
  // prove nothing.
  ASSERT_NE(app->GetFrontWindow(), window);
  ASSERT_TRUE(app->SendMenuCommand(143));
  EXPECT_EQ(app->GetFrontWindow(), window);
  // The keyboard is on its tool bar, where Tab walks the buttons.
  QWidget* focus = window->GetToolBar()->GetWidget()->window()->focusWidget();
  // focusWidget gives the widget that holds the focus within its top-level window, even when the
  // desktop has not made that window active.
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(window->GetToolBar()->GetWidget()->isAncestorOf(focus));
  EXPECT_EQ(DeviceWindow(), window) << "the same window, not a new one";
}

// The log takes the window's room between tool bar and status bar at any
// size; in a small window its scroll bars reach every line.
TEST_F(DeviceWindowTest, LogFollowsTheWindowsSizeAndScrolls) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  tk::Scroller* log = window->GetLogView();
  ASSERT_NE(log, nullptr);
  // The small size comes last on purpose: the scroll checks after the loop work on the window as
  // this loop leaves it.
  for (const tk::Rect outer : {tk::Rect{0, 0, 900, 800}, tk::Rect{100, 100, 420, 300}}) {
    window->SetOuterFrame(outer);
    QCoreApplication::processEvents();
    const tk::Rect client = window->GetClientRect();
    const tk::Rect frame = log->GetFrame();
    // The log keeps a margin of 2 to the right edge and, in the next check, of 2 to the top of the
    // status bar.
    EXPECT_EQ(frame.right, client.right - 2) << outer.Height();
    EXPECT_EQ(frame.bottom, client.bottom - window->GetStatusBar()->GetHeight() - 2) << outer.Height();
    EXPECT_GT(frame.Height(), 0) << outer.Height();
  }
  // The small window shows a part of the thirty lines: scrolled to the top
  // and back to the newest line.
  ASSERT_LT(log->GetViewportRect().Height(), log->GetVirtualHeight());
  log->ScrollTo(tk::Point{0, 0});
  EXPECT_EQ(log->GetOrigin().y, 0);
  // The target lies past the end and must be held at the last full view: with a height of 400 and
  // a viewport of 150, y 400 would become 250.
  log->ScrollTo(tk::Point{0, log->GetVirtualHeight()});
  EXPECT_EQ(log->GetOrigin().y, log->GetVirtualHeight() - log->GetViewportRect().Height());
}

TEST_F(DeviceWindowTest, LogKeepsTheThirtyNewestLinesOnOneLineEach) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  for (int i = 1; i <= 31; ++i) {
    const std::string text = "Zeile " + std::to_string(i);
    // The text dies at the end of this round, so the log has to keep its own copy.
    window->DoUser(kUserActionText, const_cast<char*>(text.c_str()));
  }
  EXPECT_EQ(window->GetLogLine(1), "AKTION:  Zeile 2");
  EXPECT_EQ(window->GetLogLine(30), "AKTION:  Zeile 31");

  window->DoUser(kUserErrorText, const_cast<char*>("Lesefehler\nSektor 17"));
  // The line feed becomes a blank, so one message stays one line. The prefixes are all padded to
  // nine characters, which lines up the texts.
  EXPECT_EQ(window->GetLogLine(30), "FEHLER:  Lesefehler Sektor 17");
  EXPECT_EQ(window->GetLogLine(29), "AKTION:  Zeile 31");
  window->DoUser(kUserWarningText, const_cast<char*>("Puffer leer"));
  EXPECT_EQ(window->GetLogLine(30), "WARNUNG: Puffer leer");

  // A null text is ignored; an over-long one is cut, never inside a
  // character.
  window->DoUser(kUserErrorText, nullptr);
  EXPECT_EQ(window->GetLogLine(30), "WARNUNG: Puffer leer");
  std::string longText;
  // Each "ä" takes two bytes in UTF-8, so the text is 400 bytes long, well over the limit.
  for (int i = 0; i < 200; ++i) longText += "ä";
  window->DoUser(kUserErrorText, longText.data());
  const std::string cut = window->GetLogLine(30);
  // After the nine bytes of the prefix come whole characters of two bytes, so the size is odd: 139
  // of them make 287, 138 make 285. A size of 286 would mean half a character at the end.
  EXPECT_LE(cut.size(), 287u);
  EXPECT_GE(cut.size(), 285u);
  EXPECT_EQ(cut.substr(cut.size() - 2), "ä");
}

TEST_F(DeviceWindowTest, RemovedMediumBlanksTheFieldsAndDisablesReportAndErase) {
  // An erasable disc, so that the erase button has something to act on, and a drive that is empty
  // after the eject.
  VXScsiWin* window = OpenDevice("eject=empty\nautoload=0\nmedium=cdrw80\n");
  ASSERT_NE(window, nullptr);
  VXScsiDoc* doc = VXScsiDoc::Find();
  tk::ToolBar* bar = window->GetToolBar();
  ASSERT_TRUE(doc->IsMediumPresent());
  EXPECT_EQ(window->HasEraseButton(), doc->GetDevice()->CanBlank());
  // Whether there is an erase button depends on the drive, so its state is checked just when it
  // exists.
  if (window->HasEraseButton()) {
    EXPECT_TRUE(bar->IsButtonEnabled(476));
  }
  EXPECT_TRUE(bar->IsButtonEnabled(465));

  bar->PressButton(470);  // eject: the tray stays open and empty
  // The tick makes the document ask the drive again, instead of waiting 15 seconds for it; the
  // fields below are read after that.
  services.FireTimer(window->GetTimerId());
  ASSERT_FALSE(doc->IsMediumPresent());
  tk::StatusBar* status = window->GetStatusBar();
  // Fields 1 and 2 hold a single blank, while field 4 is truly empty; the comparisons tell the two
  // apart.
  EXPECT_EQ(status->GetFieldText(1), " ");
  EXPECT_EQ(status->GetFieldText(2), " ");
  EXPECT_EQ(status->GetFieldText(3), "Kein Medium");
  EXPECT_EQ(status->GetFieldText(4), "");
  EXPECT_FALSE(bar->IsButtonEnabled(465));
  if (window->HasEraseButton()) {
    EXPECT_FALSE(bar->IsButtonEnabled(476));
  }
  EXPECT_FALSE(window->GetLogLine(30).empty());
}

TEST_F(DeviceWindowTest, NestedSuspendsNeedAsManyResumesAlsoWhileTheWindowIsHidden) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  VXScsiDoc* doc = VXScsiDoc::Find();

  // Two holders at once, such as a job and an open report: the refresh may start again when the
  // last of them lets go.
  doc->SuspendDeviceTimer();
  doc->SuspendDeviceTimer();
  EXPECT_EQ(window->GetTimerId(), -1);
  EXPECT_TRUE(services.GetTimersOf(window).empty());
  doc->ResumeDeviceTimer();
  EXPECT_EQ(window->GetTimerId(), -1) << "one resume of two suspends leaves the refresh stopped";
  doc->ResumeDeviceTimer();
  ASSERT_NE(window->GetTimerId(), -1);
  // Exactly one timer: a resume that started a second one would leave a timer that the window no
  // longer knows.
  EXPECT_EQ(services.GetTimersOf(window).size(), 1u);

  // A job ends while the window is hidden: the count still comes back, and
  // the refresh starts when the window shows again.
  doc->SuspendDeviceTimer();
  // Hidden between suspend and resume, so the resume brings the count to 0 but must not start a
  // timer; that is left to Show.
  window->Hide();
  doc->ResumeDeviceTimer();
  EXPECT_EQ(window->GetSuspendCount(), 0);
  EXPECT_EQ(window->GetTimerId(), -1);
  window->Show();
  EXPECT_NE(window->GetTimerId(), -1);
  EXPECT_EQ(services.GetTimersOf(window).size(), 1u);

  // Hiding stops the refresh without touching the count.
  window->Hide();
  EXPECT_EQ(window->GetTimerId(), -1);
  EXPECT_EQ(window->GetSuspendCount(), 0);
  // Shown again because the tick below needs a running timer.
  window->Show();

  // The tick reaches the document, which asks the drive.
  vrec::RecorderControl* recorder = vrec::test::GetRecorder(0);
  ASSERT_NE(recorder, nullptr);
  // Emptied first, so that whatever the log holds afterwards was sent by this one tick.
  recorder->ClearLog();
  EXPECT_TRUE(services.FireTimer(window->GetTimerId()));
  EXPECT_FALSE(recorder->CommandLog().empty());

  // Closing destroys the timer.
  const long timer = window->GetTimerId();
  window->Close();
  app->FlushClosed();
  // The id was saved before closing; false says that no timer answers to it any more.
  EXPECT_FALSE(services.FireTimer(timer));
}

TEST_F(DeviceWindowTest, RefusesTracksAndWritesADroppedProject) {
  VXScsiWin* window = OpenDevice();
  ASSERT_NE(window, nullptr);
  // Takes the place of the write dialog and notes the projects and the multisession value handed
  // to it, so no modal window opens.
  kt_test::WriteDialogStandIn writing;

  AudioTrack audio("x.wav");
  // Set by hand in place of a mouse drag; the window looks at this global to decide what is being
  // dragged.
  DragObject = &audio;
  tk::DropTest test{tk::Point{20, 80}};
  window->DoUser(kUserDragOver, &test);
  EXPECT_FALSE(test.accept);
  tk::Point p{20, 80};
  // The drop is sent although the drag was refused: the drop has to check the object for itself
  // and must not rely on the answer before.
  window->DoUser(kUserDrop, &p);
  EXPECT_TRUE(writing.written.empty());

  app->NewDataProject();
  auto* prj = dynamic_cast<VXPrjDoc*>(Projects().at(0));
  ASSERT_NE(prj, nullptr);
  prj->GetProject()->AddChild(new ISO_Track());
  DragObject = prj->GetProject();
  window->DoUser(kUserDragOver, &test);
  // The structure is used again and still held false from the audio track, so true must come from
  // this second question.
  EXPECT_TRUE(test.accept);
  window->DoUser(kUserDrop, &p);
  EXPECT_EQ(writing.written, std::vector<VXPrjDoc*>{prj});
  EXPECT_EQ(writing.multisession, 1);

  // The device window is never a drag source.
  DragObject = prj->GetProject();
  window->DoMouseDown(tk::Point{20, 80}, false, false);
  // DragObject was filled just before, so null shows that the press itself cleared it.
  EXPECT_EQ(DragObject, nullptr);
}

}  // namespace
}  // namespace progtest
