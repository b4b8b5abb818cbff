"""What a user reads after start-up, over the accessibility tree: the task
window's German menus and their entries, every tool-bar button named in
German (task window and device window, shown or not), the window titles, the controls of
the dialogs; no text that is a bare resource number or a format error.
Also the screenshot of the task window with the templates, a project and
the device window, as the X server shows it."""
import os
import re
import shutil

import outside as o

MENUS = {
    "Projekt": ["Neu", "Öffnen...", "Anhängen...", "MP3-Playliste importieren...", "Speichern",
                "Speichern unter...", "Schließen", "Druckereinrichtung...", "Drucken...", "Ende"],
    "Bearbeiten": ["ISO-Track einfügen", "Audio-Track einfügen ...", "Externes Image einfügen...",
                   "Leeres Unterverzeichnis einfügen ...", "Datei einfügen ...", "MP3-Playliste einfügen...",
                   "Umbenennen ...", "Alles markieren", "Entfernen"],
    "Generieren": ["CD schreiben...", "CD fixieren...", "Image erzeugen..."],
    "Werkzeuge": ["Einstellungen...", "CD-Spieler", "Disk-Info"],
    "Ansicht": ["Werkzeugleiste", "Statuszeile", "Sortieren", "Zoom"],
    "Fenster": ["Vorlagenfenster", "Laufwerke", "Gerätestatus"],
    "Hilfe": ["Inhalt", "Aktives Fenster", "Über dieses Programm..."],
}
TASK_BUTTONS = {"Neu", "Öffnen", "Speichern", "Drucken", "CD schreiben", "Laufwerke", "Über dieses Programm"}
DEVICE_BUTTONS = {"Auswerfen", "Einziehen"}

# The captions of the dialogs' option buttons: announced as radio buttons.
RADIOS = {"On the Fly", "Image", "ganze CD löschen", "letzte Session löschen", "letzten Track löschen", "Joliet",
          "ISO9660 - Level 1", "ISO9660 - Level 3", "Ohne Anpassung"}

NUMBER = re.compile(r"\s*\d{3,}\s*")  # resource numbers are 100 and up


def bad_texts(d, root):
    """Shown texts that are bare numbers or format errors."""
    return [(role, text) for role, text in d.texts(root)
            if NUMBER.fullmatch(text) or "format error" in text.lower() or "<" in text and "error" in text.lower()]


def buttons(d, root):
    """The names of every button of the window's tool bar, those hidden for
    want of room and the bar's own button that shows them included."""
    bar = d.child("tool bar", root) if root.name == d.TASK_WINDOW else d.find("tool bar", lambda n: True, root=root)
    return [b.name for b in d.find_all("push button", root=bar)]


def check_buttons(where, names, expected):
    o.check(names, "%s: no tool-bar buttons" % where)
    unnamed = [n for n in names if not n.strip() or n.strip().isdigit()]
    o.check(not unnamed, "%s: tool-bar buttons without a German name: %r" % (where, names))
    o.check(expected <= set(names), "%s: tool-bar buttons %r lack %r" % (where, names, expected - set(names)))


def check_announced(d, where, dialog):
    """Every control of the dialog a user reaches with the keyboard has a
    name, and every option button is announced as a radio button."""
    unnamed = d.unnamed_controls(dialog)
    o.check(not unnamed, "%s: controls without a name %r\n%s" % (where, unnamed, d.dump(dialog)))
    boxes = [a.name for a in d.find_all("check box", root=dialog, showing=True) if a.name in RADIOS]
    o.check(not boxes, "%s: option buttons announced as check boxes: %r" % (where, boxes))


def body(d):
    d.start()
    frames = d.started()

    # Titles.
    o.check("Quillory" in d.TASK_WINDOW, "task window title")
    o.check({"Vorlagen", "PROJEKT1"} <= set(frames), "windows after start-up: %r" % frames)
    device = d.find("frame", lambda n: d.DRIVE in n)

    # Menus, in order, with their entries.
    o.check(d.menu_entries() == list(MENUS), "menu bar: %r" % d.menu_entries())
    for menu, entries in MENUS.items():
        got = d.menu_entries(menu)
        o.check(got == entries, "menu %s: %r" % (menu, got))
    sort = d.menu_entries("Ansicht", "Sortieren")
    o.check(sort == ["Name", "Größe", "Datum", "Extension"], "Ansicht | Sortieren: %r" % sort)

    # Tool bars.
    check_buttons("task window", buttons(d, d.frame()), TASK_BUTTONS)
    check_buttons("device window", buttons(d, device), DEVICE_BUTTONS)

    # Status lines of the project and device windows say something.
    status = [t for _, t in d.texts(d.find("status bar", lambda n: True, root=device))]
    o.check(any("Geschw" in t for t in status), "device status line: %r" % status)

    bad = bad_texts(d, d.app)
    o.check(not bad, "texts that are numbers or format errors: %r" % bad)

    # The screenshot: the task window as the X server draws it, the project
    # with a data track (which the write dialog below needs).
    d.raise_window(d.find("frame", "PROJEKT1"))
    d.menu("Bearbeiten", "ISO-Track einfügen")
    o.poll("the project to hold a track", lambda: "0 MByte" not in [t for _, t in d.texts(d.find("frame", "PROJEKT1"))])
    # The device window, half hidden behind the project, is moved beside it
    # by the part of its title bar that shows.
    px, py, pw, ph = d.extents(d.find("frame", "PROJEKT1"))
    dx, dy, dw, dh = d.extents(device)
    if dx < px + pw:
        d.drag(px + pw + 6, dy + 10, px + pw + 6 + (px + pw + 4 - dx), dy + 10 + (py - dy))
    x, y, w, h = d.extents(d.frame())
    shot = os.path.join(o.out_dir(), "screenshot.png")
    full = d.screenshot(os.path.join(d.tmp, "full.png"))
    o.run(["convert", full, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", shot])
    o.check(os.path.getsize(shot) > 20000, "the screenshot is nearly empty")

    d.raise_window(d.find("frame", "PROJEKT1"))
    # Dialogs: their controls are named; each is closed again. The about
    # box is a picture with its button.
    for path, labelled, close in ((("Werkzeuge", "Einstellungen..."), True, "Schließen"),
                                  (("Hilfe", "Über dieses Programm..."), False, "OK"),
                                  (("Generieren", "CD schreiben..."), True, "Abbrechen"),
                                  (("Projekt", "Neu"), True, "Abbrechen")):
        before = set(d.windows())
        d.menu(*path)
        dialog = o.poll("the dialog of %r" % (path,),
                        lambda: next((w for n, w in d.windows().items() if n not in before), None))
        names = [b.name for b in d.find_all("push button", root=dialog)]
        o.check(names and all(n.strip() and not n.strip().isdigit() for n in names),
                "%r: buttons %r" % (path, names))
        bad = bad_texts(d, dialog)
        o.check(not bad, "%r: texts that are numbers or format errors: %r" % (path, bad))
        labels = [t for r, t in d.texts(dialog) if r == "label" and t.strip()]
        o.check(labels or not labelled, "%r: no labels\n%s" % (path, d.dump(dialog)))
        check_announced(d, path, dialog)
        if path == ("Generieren", "CD schreiben..."):
            radios = {a.name for a in d.find_all("radio button", root=dialog, showing=True)}
            o.check({"On the Fly", "Image"} <= radios, "the write dialog's radio buttons: %r" % radios)
        d.button(close, root=dialog)
        d.no_window(dialog.name)

    # The data-disc dialog of the new-job chooser, its option buttons too.
    d.menu("Projekt", "Neu")
    chooser = d.window("Neues Projekt erstellen")
    d.button("Daten-CD", root=chooser)
    dialog = d.window("CD-ROM Projekt erstellen")
    check_announced(d, "Daten-CD", dialog)
    radios = {a.name for a in d.find_all("radio button", root=dialog, showing=True)}
    o.check({"Joliet", "ISO9660 - Level 1"} <= radios, "the data-disc dialog's radio buttons: %r" % radios)
    d.button("Abbrechen", root=dialog)
    d.no_window(dialog.name)

    # The new-folder prompt: titled, its field named by its question.
    project = d.find("frame", "PROJEKT1")
    d.raise_window(project)
    # The data track's root folder, by the keyboard the tree now has: Right
    # opens the track, Down reaches its folder.
    d.click_row(project, 1, 1)
    d.key("Right")
    d.key("Down")
    before = set(d.windows())
    d.menu("Bearbeiten", "Leeres Unterverzeichnis einfügen ...")
    prompt = o.poll("the new-folder prompt", lambda: next((w for n, w in d.windows().items() if n not in before), None))
    o.check(prompt.name == "Leeres Unterverzeichnis einfügen", "the new-folder prompt's title: %r" % prompt.name)
    check_announced(d, "new folder", prompt)
    field = d.find("text", None, root=prompt)
    o.check("Verzeichnisnamen" in (field.name or ""), "the new-folder field's name: %r" % field.name)
    d.key("Escape")
    d.no_window(prompt.name)

    d.quit()


if __name__ == "__main__":
    # The recorder a fresh installation has: the screenshot shows the program
    # as a new user sees it.
    o.case("names", body, recorder=None)
