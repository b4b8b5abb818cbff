"""Projekt | Neu, "Daten-CD": a folder of the hard disk chosen in the folder
browser becomes a project with one ISO track (Joliet names by default); the
blank disc is already in, so the job goes straight on to the write dialog.
Written, the disc holds the folder."""
import os

import outside as o


def body(d):
    files = {"Reisebericht.txt": b"Tag 1: Regen\n", "Fotos/Hafen am Abend.raw": o.pattern(90000, 3)}
    folder = os.path.join(d.tmp, "Urlaub")
    o.write_files(folder, files)

    d.start()
    d.started()
    d.menu("Projekt", "Neu")
    d.button("Daten-CD")
    dialog = d.window("CD-ROM Projekt erstellen")
    # The first of the two "..." buttons is the folder's.
    browse = min(d.find_all("push button", "...", root=dialog), key=lambda b: d.extents(b)[1])
    d.act(browse)
    chooser = d.window(lambda n: n.startswith("Wählen Sie ein Verzeichnis"), what="the folder browser")
    d.set_text(d.find("text", "Verzeichnis:", root=chooser), folder)
    d.button("Auswählen", root=chooser)
    d.no_window(chooser.name)
    d.button("Erstellen", root=dialog)
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()

    d.check_data_disc(files)


if __name__ == "__main__":
    o.case("disc_from_folder", body)
