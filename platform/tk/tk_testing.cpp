/*
 * Builds Qt input events from toolkit points and key codes and hands them to a widget with
 * QApplication::sendEvent. Delivery is synchronous, so a test can check the result as soon as the
 * call returns. The View overloads choose the receiving widget and pass on to the QWidget
 * overloads, which ignore a null widget.
 */
#include "platform/tk/tk_testing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdlib>

#include "platform/tk/tk_internal.h"

namespace tk::testing {

void SendMouse(QWidget* widget, QEvent::Type type, Point local, bool leftDown, bool control) {
  if (!widget) return;
  const QPointF pos(local.x, local.y);
  const QPointF global = widget->mapToGlobal(pos);
  // A move has no button of its own. The held buttons go separately: left for a press, a double
  // click or a drag, none for a release.
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  Qt::MouseButtons buttons = Qt::NoButton;
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || (type == QEvent::MouseMove && leftDown)) {
    buttons = Qt::LeftButton;
  }
  QMouseEvent e(type, pos, pos, global, button, buttons, control ? Qt::ControlModifier : Qt::NoModifier);
  QApplication::sendEvent(widget, &e);
}

void SendMouse(View& view, QEvent::Type type, Point local, bool leftDown, bool control) {
  QWidget* w = view.GetContainer();
  // A scroll area takes mouse input on its viewport, so that is the target unless the view has a
  // separate container around it.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(view.GetWidget())) {
    if (!view.GetContainer() || view.GetContainer() == view.GetWidget()) w = area->viewport();
  }
  SendMouse(w, type, local, leftDown, control);
}

void SendKey(QWidget* widget, int key, bool shift, bool control) {
  if (!widget) return;
  Qt::KeyboardModifiers mods;
  if (shift) mods |= Qt::ShiftModifier;
  if (control) mods |= Qt::ControlModifier;
  // Only printable ASCII without Control carries text. Shift does not change it: key 97 gives "a"
  // even with shift set.
  const QString text = (key >= 32 && key < 127 && !control) ? QString(QChar(key)) : QString();
  QKeyEvent e(QEvent::KeyPress, detail::QtKeyFor(key), mods, text);
  QApplication::sendEvent(widget, &e);
}

void SendKey(View& view, int key, bool shift, bool control) { SendKey(view.GetWidget(), key, shift, control); }

void DropFiles(Window& window, const std::vector<std::string>& paths, Point p) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const std::string& s : paths) urls << QUrl::fromLocalFile(QString::fromStdString(s));
  mime.setUrls(urls);
  QWidget* w = window.GetWidget();
  const QPoint pos(static_cast<int>(p.x), static_cast<int>(p.y));
  QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  // As in a real drag, a window that refuses the enter event gets no drop.
  if (!enter.isAccepted()) return;
  QDropEvent drop(QPointF(pos), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
}

void ProcessEvents() {
  QCoreApplication::processEvents();
  if (Application* app = Application::Get()) app->FlushClosed();
}

std::string ScreenshotPath(const std::string& name) {
  // The environment wins over the built-in folder; an empty value counts as unset.
  const char* bin = std::getenv("QUILLORY_BINARY_DIR");
#ifdef QUILLORY_BINARY_DIR
  if (!bin || !*bin) bin = QUILLORY_BINARY_DIR;
#endif
  QDir dir(bin && *bin ? QString::fromLocal8Bit(bin) : QDir::currentPath());
  dir.mkpath(QStringLiteral("screenshots"));
  return dir.filePath(QStringLiteral("screenshots/%1.png").arg(QString::fromStdString(name))).toStdString();
}

bool SaveScreenshot(const Window* window, const std::string& name) {
  return GetServices().SaveScreenshot(window, ScreenshotPath(name));
}

}  // namespace tk::testing
