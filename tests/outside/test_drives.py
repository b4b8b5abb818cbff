"""The drives window (Fenster | Laufwerke): one named icon per mounted file
system; the one that holds the case's HOME is chosen over the accessibility
bus and opened with Enter, and its folder comes up as a tree whose root,
opened in turn, lists the folders of that file system."""
import os

import outside as o


def mount_point(path):
    path = os.path.realpath(path)
    while not os.path.ismount(path):
        path = os.path.dirname(path)
    return path


def body(d):
    d.start()
    d.started()
    d.menu("Fenster", "Laufwerke")
    drives = d.find("frame", "Laufwerke")
    icons = {a.name: a for a in d.find_all(name=lambda n: n.startswith("/"), root=drives)}
    o.check("/" in icons, "the root file system among the drives: %r" % sorted(icons))
    # The file system of the case's HOME, unless it is one the window leaves
    # out (a RAM disk): then the root.
    target = mount_point(d.home)
    if target not in icons:
        target = "/"
    icon = icons[target]
    # A click picks the drive (and gives the program the keyboard).
    x, y, w, h = d.extents(icon)
    d.click(x + w // 2, y + 10)
    o.poll("the drive %r to have the keyboard" % target, lambda: icon.getState().contains(d.atspi.STATE_FOCUSED), 10)
    d.key("Return")

    # The folder's tree window, titled with the mount path; its root chosen
    # with the keyboard, Ansicht | Zoom lists the folder's entries.
    tree = d.find("frame", target)
    x, y, w, h = d.extents(d.tree_view(tree))
    d.click(x + w // 2, y + h - 20)
    before = {f.name for f in d.find_all("frame")}
    d.key("Down")
    d.key("alt+a")
    d.key("z")
    listing = o.poll("the list of the folder's entries",
                     lambda: next((f for f in d.find_all("frame") if f.name not in before), None))
    want = {n for n in os.listdir(target) if not n.startswith(".") and os.path.isdir(os.path.join(target, n))}
    o.check(want, "the file system %r has folders" % target)
    # Rows below the list's visible part are cells too, only not showing.
    o.poll("the folders of %r in the list" % target,
           lambda: want <= {c.name for c in d.find_all("table cell", root=listing)}, 20)
    o.check(d._box() is None, "no message while opening the drive")
    d.quit()


if __name__ == "__main__":
    o.case("drives", body, recorder=None)
