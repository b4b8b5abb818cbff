"""Windows as a user sizes and sorts them, on a desktop without a CD player:
the directory window's sort commands (enabled, the check mark on the
directory's order, the rows in that order), "CD-Spieler" telling that there
is none, "Druckereinrichtung" opening the page setup, and a maximised
project window whose tree fills the whole window."""
import os

import outside as o

# The files of the folder: every sort order differs from the others.
FILES = {  # name: (size, modification time)
    "a.dat": (5000, 1200000000),
    "b.txt": (10, 1100000000),
    "c.bin": (300, 1000000000),
}
ORDERS = {
    "Name": ["a.dat", "b.txt", "c.bin"],
    "Größe": ["b.txt", "c.bin", "a.dat"],
    "Datum": ["c.bin", "b.txt", "a.dat"],
    "Extension": ["c.bin", "a.dat", "b.txt"],
}
TREE_BACKGROUND = (192, 192, 192)


def sort_states(d):
    """Each sort entry: (enabled, checked)."""
    out = {}
    for name in ORDERS:
        states = d.menu_item("Ansicht", "Sortieren", name).getState()
        out[name] = (states.contains(d.atspi.STATE_ENABLED), states.contains(d.atspi.STATE_CHECKED))
    return out


def listed_names(d, listing):
    cells = [c.name for c in d.find_all("table cell", root=listing)]
    return [n for n in cells if n in FILES]


def check_sorting(d, project):
    # The track's folder: the track's row opened with the space key, then a
    # double click on the folder's row.
    d.click_row(project, 1, 1)
    d.key("space")
    d.click_row(project, 2, 2, times=2)
    listing = d.find("table", "Verzeichnisinhalt")
    o.poll("the folder window to list the files", lambda: listed_names(d, listing) == ORDERS["Name"])
    states = sort_states(d)
    o.check(states == {"Name": (True, True), "Größe": (True, False), "Datum": (True, False),
                       "Extension": (True, False)}, "sort entries of a new folder window: %r" % states)
    for order in ("Größe", "Datum", "Extension", "Name"):
        d.menu("Ansicht", "Sortieren", order)
        o.poll("the rows sorted by %s" % order, lambda: listed_names(d, listing) == ORDERS[order])
        states = sort_states(d)
        o.check(all(enabled for enabled, _ in states.values()) and
                [n for n, (_, checked) in states.items() if checked] == [order],
                "after sorting by %s: %r" % (order, states))


def check_cd_player_and_page_setup(d):
    d.menu("Werkzeuge", "CD-Spieler")
    text = d.answer_box("OK", timeout=30)
    o.check("kein CD-Spieler" in text, "the message without a CD player: %r" % text)

    before = set(d.windows())
    d.menu("Projekt", "Druckereinrichtung...")
    dialog = o.poll("the page setup dialog", lambda: next((w for n, w in d.windows().items() if n not in before), None))
    o.check(d.find_all("combo box", root=dialog), "the page setup offers paper sizes:\n" + d.dump(dialog))
    d.key("Escape")
    d.no_window(dialog.name)


def children(d, acc):
    """The fillers right below an accessible."""
    kids = (acc.getChildAtIndex(i) for i in range(acc.childCount))
    return [k for k in kids if k is not None and d.role(k) == "filler" and d.showing(k)]


def pixel(image, x, y):
    out = o.run(["convert", image, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"])
    line = out.strip().splitlines()[-1]
    values = line.split("(")[1].split(")")[0].split(",")
    return tuple(int(float(v)) for v in values[:3])


def check_maximised_tree(d, project):
    d.raise_window(project)
    task = d.extents(d.frame())
    x, y, w, h = d.extents(project)
    d.click(x + w // 2, y + 10, times=2)  # a double click on the title maximises
    o.poll("the project window to be maximised", lambda: d.extents(project)[2] >= task[2] - 4)
    # The task window's title names the maximised window from now on.
    d.TASK_WINDOW = "%s - [%s]" % (d.TASK_WINDOW, project.name)
    px, py, pw, ph = d.extents(project)
    bar = d.extents(d.find("status bar", lambda n: True, root=project))
    area = max(children(d, children(d, project)[0]), key=lambda a: d.extents(a)[2] * d.extents(a)[3])
    ax, ay, aw, ah = d.extents(area)
    # The view: the window's whole width, from its top to the status bar.
    o.check((ax, ay, aw) == (px, py, pw) and abs(ay + ah + 2 - bar[1]) <= 1,
            "the tree view %r in the window %r above the status bar %r" % ((ax, ay, aw, ah), (px, py, pw, ph), bar))
    # What it shows is the tree's drawing down to the bottom corners.
    port = max(children(d, area), key=lambda a: d.extents(a)[2] * d.extents(a)[3])
    vx, vy, vw, vh = d.extents(port)
    o.check(vw >= aw - 20 and vh >= ah - 20, "the tree's viewport %r in the view %r" % ((vx, vy, vw, vh), (ax, ay, aw, ah)))
    shot = d.screenshot(os.path.join(d.tmp, "maximised.png"))
    for cx, cy in ((vx + 4, vy + vh - 4), (vx + vw - 4, vy + vh - 4)):
        colour = pixel(shot, cx, cy)
        o.check(colour == TREE_BACKGROUND, "the tree's background at (%d, %d): %r" % (cx, cy, colour))


def body(d):
    folder = os.path.join(d.tmp, "Ordner")
    o.write_files(folder, {name: o.pattern(size, 1) for name, (size, _) in FILES.items()})
    for name, (_, when) in FILES.items():
        os.utime(os.path.join(folder, name), (when, when))
    # Only the project of the command line: no empty one on top of it.
    with open(os.path.join(d.config, "quillory_de.INI"), "w") as f:
        f.write("[SETUP]\nPROJECTONSTARTUP=0\n")
    # A desktop that has no program for audio CDs.
    empty = os.path.join(d.tmp, "no-handlers")
    os.makedirs(empty)
    for k in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
        d.env.pop(k, None)
    d.env.update(XDG_DATA_DIRS=empty, BROWSER="false")

    d.start("-D", folder)
    d.started()
    project = d.find("frame", "PROJEKT1")
    d.raise_window(project)
    check_sorting(d, project)
    check_cd_player_and_page_setup(d)
    check_maximised_tree(d, project)
    d.quit()


if __name__ == "__main__":
    o.case("views", body, recorder=None)
