"""A write to the default virtual recorder (the drive a user without a
recorder gets): while the drive fixates the disc the program keeps painting
and answering (the dialog says "CD Fixieren" and counts the time of the
wait), and afterwards the dialog says the write is done and offers its close
button. A second run writes two copies to a drive that stays empty after
the first: while the job waits for the next disc the dialog counts the wait,
Abbrechen ends the wait at once with the job's cancel message, and the first
disc is whole. (A cancel inside a track is judged in-process, where the
moment of the press is the test's.)"""
import os
import re
import sys

import outside as o

# The default drive; the disc stays in it after the dialog ejects it.
DEFAULT = "[target 0]\nfolder=vrec/target0\neject=same\n"
# The default drive whose tray stays empty after an eject (the disc written
# stays readable in its folder).
EMPTY_AFTER_EJECT = "[target 0]\nfolder=vrec/target0\neject=empty\n"
FIXATING = "CD Fixieren (dauert einige Minuten)"
CANCELLED = "Der Vorgang wurde durch den Anwender abgebrochen!"
TIME = re.compile(r"^\d+:\d\d$")


def press(d, name, dialog):
    """A mouse click on the button, as a user presses it (the job then runs
    inside the click, and the accessibility bus sees only what the program
    answers meanwhile)."""
    b = d.find("push button", name, root=dialog)
    o.poll("the button %r to be enabled" % name, lambda: b.getState().contains(d.atspi.STATE_ENABLED), 15)
    x, y, w, h = d.extents(b)
    d.click(x + w // 2, y + h // 2)


def labels(d, dialog):
    return [a.name for a in d.find_all("label", root=dialog, showing=True)]


def start_writing(d, files, drive, copies=1):
    """-W with a folder, a real write with fixation. Returns the dialog and
    its status and percentage labels, found while the program is idle: during
    the job each question over the accessibility bus is answered only between
    the program's steps, so the case asks just these two."""
    folder = os.path.join(d.tmp, "Daten")
    o.write_files(folder, files)
    d.start("-W", folder)
    dialog = d.write_dialog()
    o.check(any(drive in n for n in labels(d, dialog)), "the recorder %s is the one written to" % drive)
    d.set_check(dialog, "Testmodus", False)
    d.set_check(dialog, "Fixieren", True)
    d.set_check(dialog, "Multisession", False)
    if copies != 1:
        d.set_text(d.find("text", "Kopien:", root=dialog), str(copies))
    status, percent = d.find_all("label", root=dialog)[-2:]
    press(d, "Schreiben", dialog)
    return dialog, status, percent


def quit_and_check_disc(d, files):
    """The write dialog gone, the program quit: the disc is closed and holds the files."""
    d.no_window(d.WRITE_DIALOG)
    d.quit()
    shown = d.show_disc()
    o.check("complete" in shown and "track 1 mode1" in shown, "one closed data track expected:\n" + shown)
    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    expected = {name.upper(): data for name, data in files.items()}
    o.check(disc == expected, "the disc holds %s, expected %s" % (sorted(disc), sorted(expected)))


def fixation_answers(d):
    files = {"liesmich.txt": b"Herbst\n", "daten.bin": o.pattern(300000, 3)}
    dialog, status, percent = start_writing(d, files, o.DEFAULT_DRIVE)

    # During the fixation the wait's time goes on in the dialog: two
    # different readings while it still says it fixates.
    def reading():
        if status.name != FIXATING:
            return None
        return percent.name if TIME.match(percent.name or "") else None

    first = o.poll("the dialog to count the fixation's time", reading, 60, interval=0.1)
    o.poll("the count to move on while the drive fixates",
           lambda: (lambda now: now is not None and now != first)(reading()), 30, interval=0.1)
    d.write_finished(dialog)
    d.button("Schließen", root=dialog)
    quit_and_check_disc(d, files)


def cancel_while_waiting(d):
    files = {"liesmich.txt": b"Winter\n", "daten.bin": o.pattern(200000, 4)}
    dialog, status, percent = start_writing(d, files, o.DEFAULT_DRIVE, copies=2)

    # The first disc is written and ejected; the tray stays empty.
    text = d.answer_box("OK", timeout=60)
    o.check("naechste CD" in text, "the job asks for the next disc, not %r" % text)
    o.poll("the job to wait for the next disc", lambda: status.name == "Waiting for recorder", 30, interval=0.1)
    o.poll("the wait's time in the dialog", lambda: TIME.match(percent.name or ""), 15, interval=0.1)
    press(d, "Abbrechen", dialog)
    text = d.answer_box("OK", timeout=15)
    o.check(text.startswith(CANCELLED), "the job says it was cancelled, not %r" % text)
    quit_and_check_disc(d, files)


if __name__ == "__main__":
    if sys.argv[1:] == ["cancel"]:
        o.case("cancel_wait", cancel_while_waiting, recorder=EMPTY_AFTER_EJECT)
    else:
        o.case("responsive_write", fixation_answers, recorder=DEFAULT)
        # The second run on a bus of its own, as every case has.
        env = {k: v for k, v in os.environ.items() if k != o.BUS_MARK}
        os.execvpe(sys.executable, [sys.executable, os.path.abspath(__file__), "cancel"], env)
