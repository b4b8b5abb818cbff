// Menu bars 100 (task window and program windows) and 200 (drives window),
// and accelerator table 9001.
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_resources.h"
#include "resources/res.h"

namespace res {
namespace {

using tk::MenuBarDef;
using tk::MenuDef;
using tk::MenuItemDef;

// The item lines below pass these either through st(), where they count for the main bar only, or
// bare, where the same state goes into both bars.
constexpr bool kOn = true;
constexpr bool kOff = false;
constexpr bool kCheck = true;

// The shortcut is given here as text only. The key that fires the command is bound in
// RegisterAcceleratorTable, so a changed text such as "Strg+N" needs a matching change there. A
// mnemonic of 0 is passed where an item names no letter, as with "Öffnen...".
MenuItemDef Item(int id, const char* text, const char* shortcut, char mnemonic, bool enabled,
                 bool checkable = false) {
  return MenuItemDef::Item(id, text, shortcut, mnemonic, enabled, checkable);
}

MenuItemDef Sep() { return MenuItemDef::Separator(); }

// The two bars hold the same menus and items. The drives window's bar (200)
// stores its items enabled, except those that need a project or a disc;
// the update-menus handlers set the live states either way.
MenuBarDef BuildBar(bool drives) {
  // Menu numbers are built from this base so that the two bars share none: the main bar gets 301
  // to 308, the drives bar 201 to 208. Command numbers in the items are the same in both, so one
  // handler number covers either bar.
  const int base = drives ? 200 : 300;
  // Stored state: in bar 100 as given per item; in bar 200 enabled.
  auto st = [drives](bool inMain) { return drives ? true : inMain; };

  MenuBarDef bar;
  bar.id = drives ? menubar::kDrives : menubar::kMain;

  MenuDef project{base + 1, "Projekt", 'P', {}};
  // st() only ever raises a state. For 32002, st(kOff) gives false in the main bar and true in the
  // drives bar, while st(kOn) for 32001 gives true in both.
  project.items = {
      Item(32001, "Neu", "Strg+N", 'N', st(kOn)),
      Item(32002, "Öffnen...", "Strg+O", 0, st(kOff)),
      Item(171, "Anhängen...", "", 'A', st(kOff)),
      Sep(),
      Item(178, "MP3-Playliste importieren...", "", 'M', st(kOn)),
      Sep(),
      Item(175, "Speichern", "Strg+S", 'S', st(kOff)),
      Item(32005, "Speichern unter...", "", 'u', st(kOff)),
      Item(32003, "Schließen", "", 'l', st(kOff)),
      Sep(),
      Item(32007, "Druckereinrichtung...", "", 'r', st(kOff)),
      Item(32008, "Drucken...", "Strg+D", 'D', st(kOff)),
      Sep(),
      Item(32009, "Ende", "Alt+X", 'E', st(kOff)),
  };

  MenuDef edit{base + 2, "Bearbeiten", 'B', {}};
  edit.items = {
      Item(123, "ISO-Track einfügen", "", 'I', st(kOff)),
      Item(122, "Audio-Track einfügen ...", "", 'A', st(kOff)),
      Item(125, "Externes Image einfügen...", "", 'E', st(kOff)),
      Item(121, "Leeres Unterverzeichnis einfügen ...", "", 'U', st(kOff)),
      Item(126, "Datei einfügen ...", "EINFG", 'D', st(kOff)),
      Item(130, "MP3-Playliste einfügen...", "", 'M', st(kOff)),
      Sep(),
      Item(127, "Umbenennen ...", "Strg+U", 'U', st(kOff)),
      Sep(),
      Item(129, "Alles markieren", "Strg+A", 'A', st(kOff)),
      Sep(),
      Item(124, "Entfernen", "ENTF", 'f', st(kOff)),
  };

  MenuDef generate{base + 3, "Generieren", 'G', {}};
  // 152 and 151 take a bare kOff and so are stored disabled in the drives bar too, whereas 153
  // goes through st() and is enabled there.
  generate.items = {
      Item(152, "CD schreiben...", "", 'C', kOff),
      Item(153, "CD fixieren...", "", 'f', st(kOff)),
      Sep(),
      Item(151, "Image erzeugen...", "", 'I', kOff),
  };

  MenuDef tools{base + 4, "Werkzeuge", 'W', {}};
  tools.items = {
      Item(161, "Einstellungen...", "", 'E', st(kOff)),
      Item(166, "CD-Spieler", "", 'C', st(kOn)),
      Sep(),
      Item(162, "Disk-Info", "", 'D', kOff),
  };

  MenuDef view{base + 6, "Ansicht", 'A', {}};
  // Item() has no parameter for a submenu, so this entry is filled in by hand. It gets no command
  // number here, only a submenu number, base + 7, which is 207 or 307.
  MenuItemDef sort;
  sort.text = "Sortieren";
  sort.mnemonic = 'S';
  sort.submenuId = base + 7;
  sort.submenu = {
      Item(181, "Name", "", 'N', kOff, kCheck),
      Item(182, "Größe", "", 'G', kOff, kCheck),
      Item(183, "Datum", "", 'D', kOff, kCheck),
      Item(185, "Extension", "", 'E', kOff, kCheck),
  };
  // The list copies sort, so its submenu has to be complete before this point; entries added to
  // sort afterwards would not reach the bar.
  view.items = {
      Item(145, "Werkzeugleiste", "", 'W', st(kOn), kCheck),
      Item(146, "Statuszeile", "", 'S', st(kOn), kCheck),
      Sep(),
      sort,
      Item(186, "Zoom", "", 'Z', st(kOff)),
  };

  MenuDef window{base + 5, "Fenster", 'F', {}};
  window.items = {
      Item(142, "Vorlagenfenster", "", 'V', st(kOff)),
      Item(144, "Laufwerke", "", 'L', st(kOff), kCheck),
      Sep(),
      Item(143, "Gerätestatus", "", 'G', st(kOff)),
  };

  MenuDef help{base + 8, "Hilfe", 'H', {}};
  help.items = {
      Item(tk::cmd::kHelpContents, "Inhalt", "", 'I', kOn),
      Item(32453, "Aktives Fenster", "", 'A', kOn),
      Sep(),
      Item(172, "Über dieses Programm...", "", 'P', kOn),
  };

  // The order in this list is the order in the bar and does not follow the numbers: view (base +
  // 6) stands before window (base + 5).
  bar.menus = {project, edit, generate, tools, view, window, help};
  return bar;
}

}  // namespace

void RegisterMenus() {
  tk::RegisterMenuBar(BuildBar(false));
  tk::RegisterMenuBar(BuildBar(true));
}

// Each command here must equal the number of its menu item, for example 'S' with control and
// "Speichern" are both 175. 165 and kCopy have a key but no item in the bars built above.
void RegisterAcceleratorTable() {
  using tk::AccelDef;
  // key, control, alt, shift, command
  tk::RegisterAccelerators(kAccelerators, {
                                              AccelDef{'N', true, false, false, 32001},
                                              AccelDef{'O', true, false, false, 32002},
                                              AccelDef{'S', true, false, false, 175},
                                              AccelDef{'D', true, false, false, 32008},
                                              AccelDef{'X', false, true, false, 32009},
                                              AccelDef{tk::key::kInsert, false, false, false, 126},
                                              AccelDef{'U', true, false, false, 127},
                                              AccelDef{'A', true, false, false, 129},
                                              AccelDef{tk::key::kDelete, false, false, false, 124},
                                              AccelDef{'F', true, false, false, 165},
                                              AccelDef{'C', true, false, false, tk::cmd::kCopy},
                                          });
  // This selects the table by the number it was registered under just above, so the registration
  // has to come first.
  tk::UseAccelerators(kAccelerators);
}

}  // namespace res
