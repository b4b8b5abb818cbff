"""quillory_de -W folder, typed on the command line: the write dialog is
there at once, without the start-up picture; written, the disc holds the
folder. Without -N the names are plain ISO 9660 ones (upper case, 8.3)."""
import os

import outside as o


def body(d):
    files = {"liesmich.txt": b"Sommer\n", "bilder/strand.jpg": o.pattern(150000, 5),
             "bilder/berge/gipfel.raw": o.pattern(70001, 6), "leer.dat": b""}
    folder = os.path.join(d.tmp, "Sommer 2026")
    o.write_files(folder, files)

    d.start("-W", folder)
    dialog = d.write_dialog()
    o.check(set(d.windows()) == {d.TASK_WINDOW, d.WRITE_DIALOG},
            "only the write dialog over the task window, not %s" % sorted(d.windows()))
    o.check(any(d.DRIVE in n for n in (a.name for a in d.find_all("label", root=dialog))),
            "the write dialog names the virtual recorder")
    d.write(dialog, fixate=True, multisession=False)
    d.quit()

    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    expected = {name.upper(): data for name, data in files.items()}
    o.check(disc == expected, "the disc holds %s, expected %s" % (sorted(disc), sorted(expected)))


if __name__ == "__main__":
    o.case("write_folder", body)
