"""A drive busy writing out its buffer (its write speed simulated) holds a
write until it has room, or answers "long write in progress", each model as
its driver expects. quillory_de -W writes a folder of 4 MB track-at-once: to
a drive that answers so and whose driver sends the write again until the
drive takes it, and to a drive that holds the write of a driver that makes
one attempt, the disc holds the folder; when such a drive answers "long
write in progress" after all (set so in vrec.ini), the write fails and the
disc keeps a short track, which the next write names before anything is
appended to it."""
import os

import outside as o

WAITS = "[target 0]\nfolder=vrec/target0\nmodel=wt3284\neject=same\nsimulate_speed=1\n"
HOLDS = "[target 0]\nfolder=vrec/target2\nmodel=cd-w512sb\neject=same\nsimulate_speed=1\n"
GIVES_UP = HOLDS.replace("target2", "target1") + "full_buffer=long_write\n"


def write_dialog(d, folder):
    d.start("-W", folder)
    dialog = d.write_dialog()
    d.set_check(dialog, "Testmodus", False)
    d.set_check(dialog, "Fixieren", True)
    return dialog


def body(d):
    files = {"liesmich.txt": b"Viel auf einmal\n", "film.raw": o.pattern(4 * 1024 * 1024, 3)}
    folder = os.path.join(d.tmp, "Film")
    o.write_files(folder, files)
    expected = {name.upper(): data for name, data in files.items()}

    def use(recorder, folder):
        with open(os.path.join(d.config, "vrec.ini"), "w") as f:
            f.write(recorder)
        d.disc = os.path.join(d.config, "vrec", folder)
        d.quitting = False

    # The driver that waits, and the drive that holds the write of the
    # driver that does not: the whole folder on the disc.
    for recorder, disc_folder in ((None, None), (HOLDS, "target2")):
        if recorder:
            use(recorder, disc_folder)
        dialog = write_dialog(d, folder)
        d.write(dialog, fixate=True)
        d.quit()
        disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
        o.check(disc == expected, "the disc holds %s" % sorted(disc))

    # The driver that gives up: the drive's first busy answer ends the write.
    use(GIVES_UP, "target1")
    dialog = write_dialog(d, folder)
    d.button("Schreiben", root=dialog)
    text = d.answer_box("OK", timeout=60)
    o.check("Fehler beim Schreiben" in text and "Not Ready" in text, "the failure: %r" % text)
    shown = d.show_disc()
    o.check("track 1 mode1" in shown and "track 2" not in shown, "one short track:\n" + shown)

    # Written again: the short track is named, and declined nothing is
    # added.
    d.no_window(d.WRITE_DIALOG, 20)
    d.quit()
    dialog = write_dialog(d, folder)
    d.button("Schreiben", root=dialog)
    text = d.answer_box("Nein", timeout=30)
    o.check("fehlerhaften Track: Track 1" in text, "the question names the failed track: %r" % text)
    o.check(d.show_disc() == shown, "nothing was appended:\n" + d.show_disc())


if __name__ == "__main__":
    o.case("busy_drive", body, recorder=WAITS)
