"""The audio jobs of the new-job chooser. "Audio-CD" opens an audio project
with one empty track; given a WAV file (the track's dialog) and a second one
(Bearbeiten), it is written. "Audio-CD Kopie" then reads that disc into WAV
files, asks for a blank disc and writes the copy with the one recorder: each
track of the copy holds the samples of the original's."""
import os
import re

import outside as o
from test_audio_disc import index01, make_wave


def tracks_pcm(d, name):
    """The BIN of the disc in the drive and the start of each track in it."""
    out = d.export_disc(name)
    cue = open(os.path.join(out, name + ".cue")).read()
    return open(os.path.join(out, name + ".bin"), "rb").read(), index01(cue), os.path.join(out, name + ".cue")


def body(d):
    pcm = [make_wave(os.path.join(d.tmp, "eins.wav"), 4.0, 440),
           make_wave(os.path.join(d.tmp, "zwei.wav"), 4.0, 880)]

    # The original, from "Audio-CD".
    d.start()
    d.started()
    before = {f.name for f in d.projects()}
    d.menu("Projekt", "Neu")
    d.button("Audio-CD")
    project = o.poll("the audio project's window",
                     lambda: next((f for f in d.projects() if f.name not in before), None))
    d.raise_window(project)
    d.click_row(project, 1, 1, times=2)  # the empty track
    track = d.window("Audio Image")
    d.set_text(d.find("text", "Pfad:", root=track), os.path.join(d.tmp, "eins.wav"))
    d.button("OK", root=track)
    d.no_window("Audio Image")
    d.menu("Bearbeiten", "Audio-Track einfügen ...")
    d.file_dialog("Audiotrack hinzufügen", os.path.join(d.tmp, "zwei.wav"))
    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()
    shown = d.show_disc()
    o.check("complete" in shown and shown.count(" audio ") == 2, "two audio tracks expected:\n" + shown)

    # The copy: after the eject the tray stays open until the blank disc is
    # pushed in.
    d.restart_swapping_discs()
    d.menu("Projekt", "Neu")
    d.button("Audio-CD Kopie")
    dialog = d.window("Audio-CD Kopie erstellen")
    o.poll("the track list", lambda: any(a.name == "1,2" for a in d.find_all("label", root=dialog)))
    d.button("Start", root=dialog)
    text = d.answer_box("OK", timeout=60)
    o.check("leere CDR" in text, "the job asks for a blank disc: %r" % text)
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()

    shown = d.show_disc()
    o.check("complete" in shown and shown.count(" audio ") == 2, "a copy of two audio tracks expected:\n" + shown)
    o.check(os.path.isdir(os.path.join(d.disc, "ejected")), "the original left the drive for the blank disc")
    bin_, starts, cue = tracks_pcm(d, "kopie")
    o.check(len(starts) == 2, "two tracks in the copy's cue sheet")
    for n, (samples, start) in enumerate(zip(pcm, starts), 1):
        # A disc-at-once track has no run-out: the copy holds every sample.
        got = bin_[start * 2352:start * 2352 + len(samples)]
        o.check(got == samples, "track %d of the copy does not hold the original's samples" % n)
    info = o.run(["cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue])
    o.check(len(re.findall(r"^\s+\d+: \S+ +\d+ audio", info, re.M)) == 2, "cd-info:\n" + info)


if __name__ == "__main__":
    o.case("copy_audio_disc", body)
