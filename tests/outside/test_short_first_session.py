"""A disc on the default recorder (CR-2801TE) whose first session holds a data
track cut short (wodim wrote only the first part of an ISO image, whose file
system counts all of its blocks) and whose second session follows, both
written by the peer wodim and left open. A project written to it with
"CD schreiben..." is stopped by the question that names the short track
with the blocks it holds and the blocks of its file system; answered "Nein",
nothing is written and the disc keeps its two sessions."""
import os

import outside as o

RECORDER = "[target 0]\nfolder=vrec/target0\nmodel=cr-2801te\neject=same\n"


def short_two_session_disc(d):
    """wodim writes the first part of an ISO image as session 1 and a whole
    small image as session 2, both left open; the blocks the first track
    holds and those its file system counts."""
    env = o.peer_env(d)
    full = os.path.join(d.tmp, "voll.iso")
    folder = os.path.join(d.tmp, "Voll")
    o.write_files(folder, {"liesmich.txt": b"Abgebrochen\n", "bild.raw": o.pattern(600000, 3)})
    o.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "ABGEBROCHEN", "-o", full, folder])
    with open(full, "rb") as f:
        image = f.read()
    counted = len(image) // 2048
    held = counted * 3 // 4
    cut = os.path.join(d.tmp, "kurz.iso")
    with open(cut, "wb") as f:
        f.write(image[:held * 2048])
    second = os.path.join(d.tmp, "zwei.iso")
    o.write_files(os.path.join(d.tmp, "Zwei"), {"zwei.txt": b"zweite Session\n"})
    o.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "ZWEI", "-o", second, os.path.join(d.tmp, "Zwei")])
    for iso in (cut, second):
        o.run(["wodim", "dev=/dev/sg0", "gracetime=0", "-tao", "-multi", "-data", iso], env=env, timeout=120)
    shown = d.show_disc()
    o.check("appendable" in shown and "track 1 mode1" in shown and "track 2 mode1" in shown,
            "an open disc of two data sessions expected:\n" + shown)
    return held, counted


def body(d):
    d.DRIVE = "CR-2801TE"
    held, counted = short_two_session_disc(d)
    before = d.show_disc()
    o.write_files(d.tmp, {"neu.txt": b"dahinter\n"})

    d.start()
    d.started()
    d.data_project([os.path.join(d.tmp, "neu.txt")])
    d.menu("Generieren", "CD schreiben...")
    write = d.write_dialog()
    d.set_check(write, "Testmodus", False)
    d.button("Schreiben", root=write)
    text = d.answer_box("Nein", timeout=60)
    o.check("fehlerhaften Track: Track 1 hat nur %d der %d Blöcke" % (held, counted) in text,
            "the question names track 1 with %d of %d blocks: %r" % (held, counted, text))
    d.no_window(d.WRITE_DIALOG, 30)
    o.check(d.show_disc() == before, "nothing may be written behind the short track:\n" + d.show_disc())
    d.quit()


if __name__ == "__main__":
    o.case("short_first_session", body, RECORDER)
