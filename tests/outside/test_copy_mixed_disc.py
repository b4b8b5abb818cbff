"""A mixed disc (a data track, then two audio tracks, written track-at-once by
wodim) copied through Projekt | Neu, "CD-Kopie": the copy dialog shows the
data track's own length, reads it without a read error and without blocks
filled with zeros, asks for a blank disc and writes the copy, whose track
holds the same blocks as the original's data track."""
import os

import outside as o
from test_read_track import mixed_disc


def body(d):
    mixed_disc(d)
    original = open(os.path.join(d.export_disc("original"), "original-track01.iso"), "rb").read()
    blocks = len(original) // 2048

    d.restart_swapping_discs()
    d.menu("Projekt", "Neu")
    d.button("CD-Kopie")
    # The disc holds more than one track: said once, then the first is copied.
    _, text, box = d.read_box(30)
    o.check("mehr als einen Track" in text, "the copy names the other tracks first: %r" % text)
    d.button("OK", root=box)
    dialog = d.window("Kopie einer CD anfertigen")
    length = "%02d : %05.2f" % (blocks // 4500, (blocks % 4500) / 75.0)
    o.poll("the data track's length %s" % length,
           lambda: any(a.name == length for a in d.find_all("label", root=dialog)))
    d.button("Start", root=dialog)
    text = d.answer_box("OK", timeout=60)
    o.check("leere CDR" in text, "the copy asks for a blank disc and nothing else: %r" % text)
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()

    shown = d.show_disc()
    o.check("complete" in shown and "track 1 mode1" in shown and "track 2" not in shown,
            "a closed disc of one data track expected:\n" + shown)
    copy = open(os.path.join(d.export_disc("kopie"), "kopie-track01.iso"), "rb").read()
    o.check(copy == original, "the copy's track (%d blocks) differs from the original's (%d blocks)"
            % (len(copy) // 2048, blocks))
    info = o.run(["cd-info", "--no-device-info", "--no-cddb", "--cue-file",
                  os.path.join(d.tmp, "export", "kopie.cue")])
    o.check("data" in info, "cd-info:\n" + info)


if __name__ == "__main__":
    o.case("copy_mixed_disc", body)
