"""Every option of the write and erase dialogs chosen as a screen reader
chooses it, through the accessibility action ("Toggle"), on a CD-RW in a
drive that erases sessions and tracks. Each option is announced as a radio
button, is the only one of its group that is checked once chosen, and the
job does what it says: a session written on the fly and one written through
an image read back with their files; erasing the last track, the last
session and the whole disc each starts from a disc that it changes (an open
session to take the track from, two sessions, one written session) and
leaves what it says, as quillory-vrec show and xorriso read the disc."""
import os
import shutil

import outside as o

DRIVE = "[target 0]\nfolder=vrec/target0\nmodel=mp6200s\nmedium=cdrw80\neject=same\n"
WRITE = ["On the Fly", "Image"]
ERASE = ["ganze CD löschen", "letzte Session löschen", "letzten Track löschen"]


def write_session(d, folder, how, fixate):
    d.start("-W", folder)
    dialog = d.write_dialog()
    d.choose_radio(dialog, how, [w for w in WRITE if w != how])
    d.write(dialog, fixate=fixate, multisession=True)
    d.quit()


def files_on_disc(d, track):
    """The files of the session a data track of the disc begins, as xorriso
    reads them from its start, by their names in lower case."""
    start = next(line.split(" start ")[1].split()[0] for line in tracks(d.show_disc())
                 if line.split()[1] == str(track))
    iso = os.path.join(d.export_disc(), "disc-track%02d.iso" % track)
    out = iso + ".files"
    shutil.rmtree(out, ignore_errors=True)
    o.run(["xorriso", "-osirrox", "on", "-load", "sbsector", start, "-indev", iso, "-extract", "/", out])
    return {name.lower(): data for name, data in o.read_tree(out).items()}


def tracks(shown):
    return [line for line in shown.splitlines() if line.strip().startswith("track ")]


def sessions(shown):
    return [line for line in shown.splitlines() if line.startswith("session ")]


def blank(shown):
    return ", blank," in shown.splitlines()[0]


def erase(d, how):
    device = d.find("frame", lambda n: d.DRIVE in (n or ""))
    button = d.find("push button", "CD-RW löschen", root=device)
    o.poll("the erase button to be enabled", lambda: button.getState().contains(d.atspi.STATE_ENABLED), 30)
    d.act(button)
    dialog = d.window("CD löschen")
    d.choose_radio(dialog, how, [e for e in ERASE if e != how])
    d.button("OK", root=dialog)
    o.poll("the erase dialog to close", lambda: d.alive() is not None and d._window("CD löschen") is None, 60,
           interval=0.5)
    o.check(d._box() is None, "%r ended with a message: %s" % (how, d._box() and d.read_box(1)[1]))
    return d.show_disc()


def body(d):
    d.DRIVE = "MP6200S"
    first = {"erste.txt": b"Sitzung eins\n", "daten.bin": o.pattern(70000, 5)}
    second = {"zweite.txt": b"Sitzung zwei\n"}
    third = {"dritte.txt": b"Sitzung drei\n"}
    for folder, files in (("Eins", first), ("Zwei", second), ("Drei", third)):
        o.write_files(os.path.join(d.tmp, folder), files)

    write_session(d, os.path.join(d.tmp, "Eins"), "On the Fly", True)
    o.check(files_on_disc(d, 1) == first, "session 1 on the fly: %r" % sorted(files_on_disc(d, 1)))
    # The second session stays open: a track is erased only from an open one.
    write_session(d, os.path.join(d.tmp, "Zwei"), "Image", False)
    shown = d.show_disc()
    o.check(len(tracks(shown)) == 2, "two sessions expected:\n" + shown)
    o.check(files_on_disc(d, 2) == second,
            "session 2 through an image: %r" % sorted(files_on_disc(d, 2)))

    d.start()
    d.started()
    shown = erase(d, "letzten Track löschen")
    o.check(len(tracks(shown)) == 1 and "track 1" in shown, "the last track erased:\n" + shown)
    d.quit()

    # The last session is erased from a disc of two: the first stays readable.
    write_session(d, os.path.join(d.tmp, "Drei"), "Image", True)
    shown = d.show_disc()
    o.check(len(sessions(shown)) == 2 and len(tracks(shown)) == 2, "two sessions before the erase:\n" + shown)
    d.start()
    d.started()
    shown = erase(d, "letzte Session löschen")
    o.check(len(sessions(shown)) == 1 and len(tracks(shown)) == 1 and not blank(shown),
            "the last session erased, the first kept:\n" + shown)
    o.check(files_on_disc(d, 1) == first, "session 1 after the erase: %r" % sorted(files_on_disc(d, 1)))

    # The whole disc is erased from one written session.
    shown = erase(d, "ganze CD löschen")
    o.check(blank(shown) and not tracks(shown) and not sessions(shown), "the whole disc erased:\n" + shown)
    d.quit()


if __name__ == "__main__":
    o.case("radio_choices", body, recorder=DRIVE)
