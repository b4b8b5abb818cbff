"""A changed project and every way of asking the program to end, under a
window manager: the main window's close request (Alt+F4 through openbox)
answered with Esc and with Alt+A, Projekt | Ende answered with Abbrechen,
and the project window's own close request (Ctrl+F4) answered with
Abbrechen. Each time the question "Das Projekt ... wurde verändert!
Speichern vor dem Beenden?" comes once, and Abbrechen cancels the whole thing: the program runs on with
the project and the device window open. At the end a close request answered
with Verwerfen (Alt+V) ends the program, asking nothing twice."""
import os
import time

import outside as o
from test_audio_disc import make_wave

QUESTION = "wurde verändert! Speichern vor dem Beenden?"


def question(d):
    """The save question's text; it must be the only box on screen."""
    _, text, _ = d.read_box(15)
    o.check(QUESTION in text, "the save question expected: %r" % text)
    return text


def still_open(d, project, how):
    """After a cancelled close: no box comes back, and nothing closed."""
    o.poll("the question to go (%s)" % how, lambda: d._box() is None, 10)
    time.sleep(1.5)  # a second question would come now
    o.check(d._box() is None, "%s: the question came again: %r" % (how, d.read_box(1)[1] if d._box() else ""))
    o.check(d.program.poll() is None, "%s: the program ended" % how)
    frames = [f.name for f in d.find_all("frame", showing=True)]
    o.check(project in frames and any(d.DRIVE in n for n in frames),
            "%s: the project and the device window stay open: %r" % (how, frames))
    o.check(d.TASK_WINDOW in d.windows(), "%s: the main window stays" % how)


def body(d):
    make_wave(os.path.join(d.tmp, "lied.wav"), 1.0, 440)
    d.window_manager()
    d.start()
    d.started()
    frame = d.new_project()
    project = frame.name
    d.menu("Bearbeiten", "Audio-Track einfügen ...")
    d.file_dialog("Audiotrack hinzufügen", os.path.join(d.tmp, "lied.wav"))

    # The project window's own close request: Ctrl+F4, which closes the
    # window in front inside the main window as its close box does.
    frame = next(f for f in d.find_all("frame", showing=True) if f.name == project)
    d.raise_window(frame)
    d.key("ctrl+F4")
    question(d)
    d.answer_box("Abbrechen")
    still_open(d, project, "the project window's Ctrl+F4 + Abbrechen")

    # The main window's close request, answered with Esc, then with Alt+A.
    for answer, how in (("Escape", "close request + Esc"), ("alt+a", "close request + Alt+A")):
        d.close_request(d.TASK_WINDOW)
        o.check(project in question(d), "the question names the project")
        d.key(answer)
        still_open(d, project, how)

    # Projekt | Ende, answered with Abbrechen.
    d.menu("Projekt", "Ende")
    question(d)
    d.answer_box("Abbrechen")
    still_open(d, project, "Projekt | Ende + Abbrechen")

    # Ending for real: Verwerfen (Alt+V), asked once.
    d.quitting = True
    d.close_request(d.TASK_WINDOW)
    question(d)
    d.key("alt+v")
    o.check(d.wait_exit(20) == 0, "the program ends with 0")


if __name__ == "__main__":
    o.case("close_unsaved", body, recorder=None)
