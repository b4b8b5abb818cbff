// Toolkit internals shared by the implementation files.
#pragma once

#include <QCursor>
#include <QEvent>
#include <QSize>
#include <QWidget>

#include "platform/tk/tk_core.h"

class QKeyEvent;
class QMouseEvent;

namespace tk::detail {

// The widget of a view that draws and takes mouse and key events itself.
class ViewWidget : public QWidget {
 public:
  ViewWidget(View* view, QWidget* parent);
  View* view = nullptr;
  QSize lastSize;
  bool acceptsShellDrops = false;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
};

// The view a widget belongs to (null when none).
View* ViewOf(const QWidget* w);
void SetViewOf(QWidget* w, View* v);
// The key code for a key event, 0 for modifier keys.
int KeyFromQt(const QKeyEvent* e);
// The Qt key for a key code (for handing keys to Qt controls).
int QtKeyFor(int key);
QCursor CursorFor(int id);
Point ToPoint(const QPointF& p);
// Sends a mouse event to a view's handlers.
void DispatchMouse(View* v, QEvent::Type type, Point p, Qt::KeyboardModifiers mods);

}  // namespace tk::detail
