"""A folder larger than the disc, written with quillory_de -W: the program
refuses before it builds an image or writes a block, its message names the
project's size and the room on the disc, and the disc stays blank. The
project window and the disc report speak of sizes in the refusal's measure:
the project's 838 MB and the blank disc's 702 MB, not a second figure in
other megabytes."""
import os

import outside as o


def body(d):
    folder = os.path.join(d.tmp, "Archiv")
    o.write_files(folder, {"liesmich.txt": b"Archiv\n"})
    # 838 MB that take no room on this machine: a file of one hole.
    with open(os.path.join(folder, "film.raw"), "wb") as f:
        f.truncate(838 * 1024 * 1024 - 4096)

    d.start("-W", folder)
    dialog = d.write_dialog()
    d.set_check(dialog, "Testmodus", False)
    d.button("Schreiben", root=dialog)
    text = d.answer_box("OK", timeout=30)
    o.check("passt nicht auf die CD" in text, "the message: %r" % text)
    o.check("838 MB" in text and "702 MB" in text, "both sizes named: %r" % text)
    d.no_window(d.WRITE_DIALOG, 20)

    # The same sizes where the program shows them.
    sizes = [t for f in d.projects() for _, t in d.texts(f) if t.endswith("MByte")]
    o.check("838 MByte" in sizes, "the project window shows the refusal's 838 MB: %r" % sizes)
    d.button("Disk-Info")
    report = d.find("frame", "CD Übersicht", what="the disc report")
    texts = [t for _, t in d.texts(report)]
    free = texts[texts.index("ca.") + 1] if "ca." in texts else None
    o.check(free == "702", "the disc report's free space is the refusal's 702 MB: %r" % texts)
    d.button("Schließen", root=report)
    o.poll("the disc report to close", lambda: not d.find_all("frame", "CD Übersicht", showing=True))
    # A project window in front again (its menus hold Ende); the start-up's
    # own project lies on top of the written one.
    d.raise_window(max(d.projects(), key=lambda f: f.name))
    d.quit()

    # The drive keeps no disc file until something is written to the disc.
    shown = d.show_disc() if os.path.exists(os.path.join(d.disc, "disc.state")) else "CD-R 80 min, blank, (no file)"
    o.check(", blank," in shown and "track " not in shown and "session " not in shown,
            "the disc is still blank:\n" + shown)
    images = [n for _, _, names in os.walk(d.tmp) for n in names if n.upper().endswith(".IMG")]
    o.check(not images, "no image was built: %s" % images)


if __name__ == "__main__":
    o.case("too_large", body)
