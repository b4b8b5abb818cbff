"""A folder larger than the disc, written with quillory_de -W: the program
refuses before it builds an image or writes a block, its message names the
project's size and the room on the disc, and the disc stays blank."""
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
    d.quit()

    # The drive keeps no disc file until something is written to the disc.
    shown = d.show_disc() if os.path.exists(os.path.join(d.disc, "disc.state")) else "CD-R 80 min, blank, (no file)"
    o.check(", blank," in shown and "track " not in shown and "session " not in shown,
            "the disc is still blank:\n" + shown)
    images = [n for _, _, names in os.walk(d.tmp) for n in names if n.upper().endswith(".IMG")]
    o.check(not images, "no image was built: %s" % images)


if __name__ == "__main__":
    o.case("too_large", body)
