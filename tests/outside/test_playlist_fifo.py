"""A playlist that is really a pipe: a project with unsaved work open, then
Strg+N, "MP3-Playliste importieren", a FIFO chosen as the playlist in the
file dialog and a name for its cleaned copy. The program refuses the FIFO
at once with a message that names it and says what it is, makes no copy
and no project, and the window answers afterwards: the unsaved project is
still there and is saved from the menu. Run as an ordinary user."""
import os

import outside as o


def body(d):
    d.start()
    d.started()
    # Unsaved work: an ISO track in the start-up project.
    project = next(f for f in d.projects() if f.name == "PROJEKT1")
    d.raise_window(project)
    d.menu("Bearbeiten", "ISO-Track einfügen")

    pipe = os.path.join(d.tmp, "Liste.m3u")
    os.mkfifo(pipe, 0o600)
    copy = os.path.join(d.tmp, "Kopie.m3u")
    before = {f.name for f in d.projects()}
    d.choose_playlist(pipe, copy)
    # At once: a program that waited in the pipe's open would show nothing.
    text = d.answer_box("OK", timeout=10)
    o.check(pipe in text and "keine gewöhnliche Datei" in text, "the message: %r" % text)
    o.check(not os.path.exists(copy), "a cleaned copy was written")
    o.check({f.name for f in d.projects()} == before, "a project was made: %r" % [f.name for f in d.projects()])

    # The window answers: the unsaved project is saved from the menu.
    saved = os.path.join(d.tmp, "gerettet.vxp")
    d.raise_window(d.find("frame", "PROJEKT1"))
    d.menu("Projekt", "Speichern unter...")
    d.file_dialog("Speicher", saved, button="Speichern")
    o.poll("the saved project file", lambda: os.path.exists(saved) and os.path.getsize(saved) > 0)
    d.find("frame", "gerettet.vxp")
    d.quit()


if __name__ == "__main__":
    o.case("playlist_fifo", body, ordinary_user=True)
