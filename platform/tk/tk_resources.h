// Numbered resources the toolkit builds from: menu bars, accelerator tables,
// dialog and window layouts, images and cursors. resources/ fills these
// registries at start-up; the toolkit only reads them. No Qt types here.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/tk/tk_canvas.h"

namespace tk {

// ---- menus --------------------------------------------------------------

struct MenuItemDef {
  int id = 0;                 // command; 0 with separator = true
  std::string text;           // "&" is not used: the mnemonic is given apart
  std::string shortcut;       // text shown at the right ("Strg+N"); no key binding
  char mnemonic = 0;
  bool enabled = true;        // stored state
  bool checkable = false;
  bool separator = false;
  int submenuId = 0;          // a submenu: its id and items
  std::vector<MenuItemDef> submenu;

  static MenuItemDef Item(int id, std::string text, std::string shortcut, char mnemonic, bool enabled = true,
                          bool checkable = false) {
    MenuItemDef d;
    d.id = id;
    d.text = std::move(text);
    d.shortcut = std::move(shortcut);
    d.mnemonic = mnemonic;
    d.enabled = enabled;
    d.checkable = checkable;
    return d;
  }
  static MenuItemDef Separator() {
    MenuItemDef d;
    d.separator = true;
    return d;
  }
};

struct MenuDef {
  int id = 0;
  std::string text;
  char mnemonic = 0;
  std::vector<MenuItemDef> items;
};

struct MenuBarDef {
  int id = 0;
  std::vector<MenuDef> menus;
};

void RegisterMenuBar(const MenuBarDef& def);
const MenuBarDef* FindMenuBar(int id);

// ---- accelerators -------------------------------------------------------

// key: a key code of tk_keys.h or an upper-case letter ('N').
struct AccelDef {
  int key = 0;
  bool control = false;
  bool alt = false;
  bool shift = false;
  int command = 0;
};

void RegisterAccelerators(int tableId, const std::vector<AccelDef>& table);
// The table the task window uses (default 9001).
void UseAccelerators(int tableId);
// The command of a key, 0 when the active table has none.
int FindAccelerator(int key, bool control, bool alt, bool shift);

// ---- dialog and window layouts -----------------------------------------

enum class ControlKind {
  Text,         // static text
  PushButton,
  CheckBox,     // does not toggle itself; the handler sets it
  RadioButton,  // does not toggle itself
  Edit,         // one line; flag kMultiline for more
  ListBox,
  ListButton,   // drop-down list
  ListEdit,     // drop-down list with an editable text
  GroupBox,
  Icon,         // image with a caption beneath
  Picture,      // image
  Table,        // the row table (tk::Table)
  Scroller,     // a plain scrolling view
};

namespace ctl {
inline constexpr unsigned kDisabled = 0x01;
inline constexpr unsigned kDefault = 0x02;    // the default push button (Enter)
inline constexpr unsigned kMultiline = 0x04;
inline constexpr unsigned kReadOnly = 0x08;
inline constexpr unsigned kHidden = 0x10;
inline constexpr unsigned kPassword = 0x20;
inline constexpr unsigned kMultiSelect = 0x40;  // list box (tables always allow it)
inline constexpr unsigned kBorder = 0x80;
// An icon that takes the keyboard focus (Tab, a click on it) and shows it,
// named on the accessibility bus by its caption.
inline constexpr unsigned kFocusable = 0x100;
}  // namespace ctl

struct ControlDef {
  ControlKind kind = ControlKind::Text;
  int id = 0;
  Rect rect;            // pixels, in the dialog's client area
  std::string text;     // title or initial text
  unsigned flags = 0;
  int image = 0;        // Icon and Picture: image number
};

struct DialogDef {
  int id = 0;
  Rect rect;            // client area; left/top is the default position
  std::string title;
  std::vector<ControlDef> controls;
};

void RegisterDialogResource(const DialogDef& def);
const DialogDef* FindDialogResource(int id);
// One item of a layout, null when either is missing.
const ControlDef* FindControlDef(int resourceId, int controlId);

// ---- images and cursors -------------------------------------------------

// An image by number from PNG bytes (copied) or from a file.
void RegisterImagePng(int id, const unsigned char* data, std::size_t size);
void RegisterImageFile(int id, const std::string& path);
bool HasImage(int id);

// A cursor by number from a registered image with its hot spot. The numbers
// 0 (arrow), 4 (wait), 200 (drop allowed) and 210 (drop refused) have
// built-in forms when no image is registered.
void RegisterCursor(int id, int imageId, int hotX, int hotY);

namespace cursor {
inline constexpr int kArrow = 0;
inline constexpr int kWait = 4;
inline constexpr int kDropAllowed = 200;
inline constexpr int kDropDenied = 210;
}  // namespace cursor

}  // namespace tk
