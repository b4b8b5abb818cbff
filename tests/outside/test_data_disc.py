"""A new data project from the menu, files added through the program's own
file dialog, written to the virtual recorder in real mode and fixated, the
program quit from the menu: the disc holds exactly those files."""
import os

import outside as o


def body(d):
    files = {"liesmich.txt": b"Fotos vom Urlaub\n", "strand.jpg": o.pattern(150000, 2), "leer.dat": b""}
    src = os.path.join(d.tmp, "Urlaub")
    o.write_files(src, files)

    d.start()
    d.started()
    project = d.new_project()
    d.menu("Bearbeiten", "ISO-Track einfügen")
    # A click on the project's row, then the arrow keys down to the track's
    # root folder (the third row), and Insert: the first file goes there.
    d.click_row(project, 0, 0)
    d.key("Down", "Down")
    d.key("Insert")
    names = list(files)
    d.file_dialog("Datei aufnehmen", os.path.join(src, names[0]))
    # The others through the menu.
    for name in names[1:]:
        d.menu("Bearbeiten", "Datei einfügen ...")
        d.file_dialog("Datei aufnehmen", os.path.join(src, name))

    # The folder's window (a double click on the row) lists what was added.
    d.click_row(project, 2, 2, times=2)
    listing = d.find("table", "Verzeichnisinhalt")
    o.poll("the folder window to list the files",
           lambda: {c.name for c in d.find_all("table cell", root=listing)} >= set(files))

    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    d.check_data_disc(files)


if __name__ == "__main__":
    o.case("data_disc", body)
