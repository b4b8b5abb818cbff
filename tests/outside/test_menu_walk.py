"""Every tool-bar button and every menu entry of the task window, chosen
once as a user chooses it: nothing crashes or hangs, and no entry answers
that its function is not available. Each dialog, file dialog or message it
opens is closed again (Escape, else its cancel button). The file manager
("Explorer") opens the temporary folder through xdg-open."""
import os
import time

import outside as o

NOT_AVAILABLE = "nicht verfügbar"
# Chosen last: they close the front window and end the program.
LAST = {"Schließen", "Ende"}
# Buttons that bring another window to the front, pressed after the rest.
FRONT_CHANGING = ["Laufwerke", "Gerätestatus"]
CLOSE_BUTTONS = ("Abbrechen", "Abbruch", "Schließen", "Cancel", "OK", "Nein")


class Walk:
    def __init__(self, d):
        self.d = d
        self.baseline = set()
        self.said = []

    def settle(self, what, wait=0.6):
        """Closes what the choice opened; fails on a crash, a hang or a
        "not available" box."""
        d = self.d
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and not self.extra():
            time.sleep(0.1)
        for _ in range(6):
            extra = self.extra()
            if not extra:
                break
            name, win = extra[0]
            if d.role(win) == "alert":
                text = "\n".join(a.name for a in d.find_all("label", root=win) if a.name)
                self.said.append((what, text))
                o.check(NOT_AVAILABLE not in text, "%r says: %s" % (what, text))
            self.dismiss(name, win)
        o.check(not self.extra(), "%r left open: %r" % (what, [n for n, _ in self.extra()]))
        # Still there and answering.
        o.poll("the program to answer after %r" % what, lambda: d.alive() is not None and d.menu_bar(timeout=5), 30)

    def extra(self):
        return [(n, w) for n, w in self.d.windows().items() if n not in self.baseline]

    def dismiss(self, name, win):
        d = self.d
        d.key("Escape")
        try:
            d.no_window(name, timeout=4)
            return
        except o.Failure:
            pass
        for label in CLOSE_BUTTONS:
            found = [b for b in d.find_all("push button", label, root=win) if d.showing(b)]
            if found:
                d.act(found[0])
                d.no_window(name, timeout=10)
                return
        raise o.Failure("could not close %r:\n%s" % (name, d.dump(win)))

    def choose_button(self, bar, name):
        d = self.d
        buttons = [b for b in d.find_all("push button", name, root=bar) if d.showing(b)]
        o.check(buttons, "the tool-bar button %r" % name)
        if not buttons[0].getState().contains(d.atspi.STATE_ENABLED):
            return False
        d.act(buttons[0])
        self.settle(name)
        return True

    def choose_entry(self, path, item=None):
        d = self.d
        try:
            if item is None or d.label(item.name) != path[-1]:
                item = None
        except Exception:
            item = None
        item = item or d.menu_item(*path)
        if not item.getState().contains(d.atspi.STATE_ENABLED):
            return False
        d.act(item)
        self.settle(path[-1])
        return True


def entries(d):
    """Every entry of the task window's menus, submenus included, as paths
    to their accessibles (one walk over the menu bar)."""
    bar = d.menu_bar()
    found, parents = {}, {}
    for acc in d.walk(bar):
        if acc is bar or d.role(acc) != "menu item":
            continue
        p = d._parent_item(acc)
        path = (parents[p] if p is not None and p is not bar else ()) + (d.label(acc.name),)
        parents[acc] = path
        found[path] = acc
    leaves = {path: acc for path, acc in found.items()
              if not any(len(other) > len(path) and other[:len(path)] == path for other in found)}
    return leaves


def body(d):
    # The desktop's file manager stands in as a program that writes down
    # what it was asked to open.
    bindir = os.path.join(d.tmp, "bin")
    os.makedirs(bindir)
    opened = os.path.join(d.tmp, "xdg-open.log")
    with open(os.path.join(bindir, "xdg-open"), "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % opened)
    os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
    d.env["PATH"] = bindir + os.pathsep + d.env.get("PATH", "")

    d.start()
    d.started()
    walk = Walk(d)
    walk.baseline = set(d.windows())
    d.raise_window(d.find("frame", "PROJEKT1"))

    # The tool bar, the buttons that change the front window last.
    bar = d.child("tool bar", d.frame())
    names = [b.name for b in d.find_all("push button", root=bar) if d.showing(b) and b.name]
    pressed = []
    for name in [n for n in names if n not in FRONT_CHANGING] + [n for n in FRONT_CHANGING if n in names]:
        if walk.choose_button(bar, name):
            pressed.append(name)
    o.check("Explorer" in pressed and "Laufwerke" in pressed, "tool-bar buttons pressed: %r" % pressed)
    lines = o.poll("the file manager to be asked", lambda: open(opened).read().splitlines() if os.path.exists(opened) else None, 10)
    o.check(any(os.path.isdir(line) for line in lines), "the file manager was asked for %r, no folder" % lines)

    # Every menu entry, first with the project in front, then the entries
    # still left in the windows that enable them: the project with its
    # data track chosen, a folder's list of entries, the device window.
    # Those that close the window or end the program come last.
    items = entries(d)
    paths = [p for p in items if p[-1] not in LAST]
    o.check(len(paths) > 30, "the menus hold %d entries" % len(paths))
    chosen = []

    def walk_menus(late=()):
        for path in [p for p in paths if p[-1] not in late] + [p for p in paths if p[-1] in late]:
            if path not in chosen and walk.choose_entry(path, items[path]):
                chosen.append(path)

    d.raise_window(d.find("frame", "PROJEKT1"))
    walk_menus()
    d.raise_window(d.find("frame", "PROJEKT1"))
    d.click_row(d.find("frame", "PROJEKT1"), 1, 1)  # the data track
    walk_menus(late=("Entfernen",))
    d.menu("Fenster", "Laufwerke")
    x, y, w, h = d.extents(d.find(None, "/", root=d.find("frame", "Laufwerke")))
    d.click(x + w // 2, y + 10)
    d.key("Return")
    tree = d.find("frame", "/")
    x, y, w, h = d.extents(d.tree_view(tree))
    d.click(x + w // 2, y + h - 20)
    d.key("Down")
    d.key("alt+a")
    d.key("z")
    walk.settle("Zoom")
    walk_menus()
    d.menu("Fenster", "Gerätestatus")
    walk_menus()
    left = [p[-1] for p in paths if p not in chosen]
    names = [p[-1] for p in chosen]
    print("never enabled: %r" % left)
    walk.choose_entry(("Projekt", "Schließen"))
    print("buttons pressed: %r\nentries chosen: %r\nnever enabled: %r\nmessages seen: %r"
          % (pressed, names, left, walk.said))
    d.quit()


if __name__ == "__main__":
    # About fifty choices, each settled: more time than a journey needs.
    o.CASE_SECONDS = 270
    o.case("menu_walk", body, recorder=None)
