"""A data disc written from the command line, then copied with the one
recorder through the new-job chooser ("CD-Kopie"): the program reads the disc
into an image, asks for a blank disc, and writes the copy; the copy holds the
same files as the original."""
import os

import outside as o


def body(d):
    files = {"vorlage.txt": b"Original\n", "bild.raw": o.pattern(120000, 7)}
    folder = os.path.join(d.tmp, "Vorlage")
    o.write_files(folder, files)

    # The original.
    d.start("-W", folder)
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()
    original = o.iso_files(os.path.join(d.export_disc("original"), "original-track01.iso"))
    o.check(original == {n.upper(): b for n, b in files.items()}, "the original holds %s" % sorted(original))

    # A user swapping discs: after an eject the tray stays open until the
    # next disc is pushed in, and that one is blank.
    d.restart_swapping_discs()
    d.menu("Projekt", "Neu")
    d.button("CD-Kopie")
    dialog = d.window("Kopie einer CD anfertigen")
    d.button("Start", root=dialog)
    # The track-at-once original ends in two run-out blocks no drive reads:
    # the copy reads the track's own blocks and asks for a blank disc only.
    text = d.answer_box("OK", timeout=60)
    o.check("leere" in text, "the copy asks for a blank disc and nothing else: %r" % text)
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()

    shown = d.show_disc()
    o.check("complete" in shown and "track 1 mode1" in shown, "a closed data disc expected:\n" + shown)
    copy = o.iso_files(os.path.join(d.export_disc("kopie"), "kopie-track01.iso"))
    o.check(copy == original, "the copy holds %s, the original %s" % (sorted(copy), sorted(original)))
    o.check(os.path.isdir(os.path.join(d.disc, "ejected")), "the original left the drive for the blank disc")


if __name__ == "__main__":
    o.case("copy_disc", body)
