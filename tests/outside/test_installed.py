"""The program as `cmake --install` lays it out, started through its link
in <prefix>/bin: its menus, tool bar and windows are the same as in the
build, and it writes to the virtual recorder."""
import os

import outside as o
import test_names as names


def body(d):
    prefix = os.path.join(d.tmp, "prefix")
    o.run([os.environ.get("QUILLORY_CMAKE", "cmake"), "--install", o.build_dir(), "--prefix", prefix], timeout=120)
    program = os.path.join(prefix, "bin", o.PROGRAM)
    o.check(os.path.islink(program), "no link %s" % program)

    folder = os.path.join(d.tmp, "daten")
    files = {"lies.txt": b"Installiert\n", "b.bin": o.pattern(5000, 1)}
    o.write_files(folder, files)
    d.start("-D", folder, program=program, cwd=d.tmp)
    d.started()
    o.check(d.menu_entries() == list(names.MENUS), "menu bar: %r" % d.menu_entries())
    for menu, entries in names.MENUS.items():
        o.check(d.menu_entries(menu) == entries, "menu %s: %r" % (menu, d.menu_entries(menu)))
    names.check_buttons("task window", names.buttons(d, d.frame()), names.TASK_BUTTONS)
    bad = names.bad_texts(d, d.app)
    o.check(not bad, "texts that are numbers or format errors: %r" % bad)

    # The project made from the folder, written; the empty project the
    # start-up puts on top of it is closed first.
    d.raise_window(d.find("frame", "PROJEKT2"))
    d.menu("Projekt", "Schließen")
    o.poll("the empty project to close", lambda: [f.name for f in d.projects()] == ["PROJEKT1"])
    project = d.find("frame", "PROJEKT1")
    d.raise_window(project)
    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()
    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    o.check(disc == {k.upper(): v for k, v in files.items()}, "the disc holds %s" % sorted(disc))


if __name__ == "__main__":
    o.case("installed", body)
