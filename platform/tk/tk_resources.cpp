/*
 * Keeps the numbered resources in one process-wide set of maps, filled by the Register functions
 * and read by the Find functions, LoadImage and CursorFor. Registering an id again replaces its
 * entry. Lookups report a missing id by a null pointer, a 0 or a null image, and a cursor falls
 * back to a built-in shape.
 */
#include "platform/tk/tk_resources.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <map>

#include "platform/tk/tk_internal.h"
#include "platform/tk/tk_qtcanvas.h"

namespace tk {

namespace {

struct Registry {
  std::map<int, MenuBarDef> menuBars;
  std::map<int, std::vector<AccelDef>> accels;
  int accelTable = 9001;
  std::map<int, DialogDef> dialogs;
  std::map<int, QImage> images;
  struct CursorDef {
    int image, hotX, hotY;
  };
  std::map<int, CursorDef> cursors;
};

// Built on the first call, so registration also works from static initialisers in other files.
Registry& Reg() {
  static Registry r;
  return r;
}

}  // namespace

void RegisterMenuBar(const MenuBarDef& def) { Reg().menuBars[def.id] = def; }

// Map entries do not move, so the pointer stays good while other ids are added; registering the
// same id again changes what it points to.
const MenuBarDef* FindMenuBar(int id) {
  auto it = Reg().menuBars.find(id);
  return it == Reg().menuBars.end() ? nullptr : &it->second;
}

void RegisterAccelerators(int tableId, const std::vector<AccelDef>& table) { Reg().accels[tableId] = table; }

void UseAccelerators(int tableId) { Reg().accelTable = tableId; }

int FindAccelerator(int key, bool control, bool alt, bool shift) {
  auto it = Reg().accels.find(Reg().accelTable);
  if (it == Reg().accels.end()) return 0;
  // Tables hold upper-case letters, so 'n' (110) is looked up as 'N' (78).
  if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
  for (const AccelDef& a : it->second) {
    // All three modifiers must match exactly: an entry for Ctrl+N does not answer Ctrl+Shift+N.
    if (a.key == key && a.control == control && a.alt == alt && a.shift == shift) return a.command;
  }
  return 0;
}

void RegisterDialogResource(const DialogDef& def) { Reg().dialogs[def.id] = def; }

const DialogDef* FindDialogResource(int id) {
  auto it = Reg().dialogs.find(id);
  return it == Reg().dialogs.end() ? nullptr : &it->second;
}

const ControlDef* FindControlDef(int resourceId, int controlId) {
  const DialogDef* d = FindDialogResource(resourceId);
  if (!d) return nullptr;
  for (const ControlDef& c : d->controls) {
    if (c.id == controlId) return &c;
  }
  return nullptr;
}

void RegisterImagePng(int id, const unsigned char* data, std::size_t size) {
  QImage img;
  // The size limit keeps the cast to int in range. Bytes that do not decode leave an earlier image
  // under this id in place.
  if (data && size > 0 && size < (1u << 30) && img.loadFromData(data, static_cast<int>(size), "PNG")) {
    Reg().images[id] = img;
  }
}

void RegisterImageFile(int id, const std::string& path) {
  QImage img;
  if (img.load(QString::fromStdString(path))) Reg().images[id] = img;
}

bool HasImage(int id) { return Reg().images.count(id) != 0; }

QImage LoadImage(int id) {
  auto it = Reg().images.find(id);
  return it == Reg().images.end() ? QImage() : it->second;
}

// The image is looked up only when CursorFor runs, so it may be registered after the cursor.
void RegisterCursor(int id, int imageId, int hotX, int hotY) { Reg().cursors[id] = {imageId, hotX, hotY}; }

QCursor detail::CursorFor(int id) {
  auto it = Reg().cursors.find(id);
  if (it != Reg().cursors.end()) {
    QImage img = LoadImage(it->second.image);
    if (!img.isNull()) return QCursor(QPixmap::fromImage(img), it->second.hotX, it->second.hotY);
  }
  switch (id) {
    case cursor::kWait: return QCursor(Qt::WaitCursor);
    case cursor::kDropAllowed: return QCursor(Qt::DragCopyCursor);
    case cursor::kDropDenied: return QCursor(Qt::ForbiddenCursor);
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace tk
