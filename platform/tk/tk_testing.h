// Test harness helpers for the toolkit: real Qt events aimed at views,
// shell drops, screenshots under the build folder, and a guard that installs
// scripted services for one test.
#pragma once

#include <QEvent>
#include <string>
#include <vector>

#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"

class QWidget;

namespace tk::testing {

// Installs services for the life of the guard.
class ServicesGuard {
 public:
  explicit ServicesGuard(Services& s) { SetServices(&s); }
  ~ServicesGuard() { SetServices(nullptr); }
  ServicesGuard(const ServicesGuard&) = delete;
  ServicesGuard& operator=(const ServicesGuard&) = delete;
};

// A mouse event at a point of a widget (Press, Release, Move, DblClick),
// delivered through the application like a real one (event filters, the
// pointer trap).
void SendMouse(QWidget* widget, QEvent::Type type, Point local, bool leftDown = true, bool control = false);
void SendMouse(View& view, QEvent::Type type, Point local, bool leftDown = true, bool control = false);
// A key press (tk key code) at the widget with the focus inside a view.
void SendKey(QWidget* widget, int key, bool shift = false, bool control = false);
void SendKey(View& view, int key, bool shift = false, bool control = false);
// Files dropped from the desktop onto a window at a client point.
void DropFiles(Window& window, const std::vector<std::string>& paths, Point p);
// Lets posted events run and deletes closed windows.
void ProcessEvents();
// <build folder>/screenshots/<name>.png.
std::string ScreenshotPath(const std::string& name);
// Grabs a window (null: the task window) into ScreenshotPath(name).
bool SaveScreenshot(const Window* window, const std::string& name);

}  // namespace tk::testing
