"""Two recorders of one model (the default drive as target 0 and target 1),
each with a blank CD-R. The device window names the drive with its place
("HOST0 ID0 ..."); the second one, chosen under Werkzeuge | Einstellungen,
takes over at once: the device window now names "HOST0 ID1", the write
dialog does too, and an audio project written with the dialog's defaults
(this drive has no disc-at-once, so track-at-once with "Fixieren" checked)
lands on target 1's disc, closed with its lead-out, as a CD player needs
it. Target 0's disc stays blank. After "Schreibvorgang abgeschlossen" Enter
closes the dialog."""
import os
import re

import outside as o
from test_audio_disc import make_wave

RECORDERS = ("[target 0]\nfolder=vrec/target0\neject=same\n"
             "[target 1]\nfolder=vrec/target1\neject=same\n")


def device_title(d):
    return [f.name for f in d.find_all("frame") if o.DEFAULT_DRIVE in (f.name or "")]


def body(d):
    d.DRIVE = o.DEFAULT_DRIVE
    target1 = os.path.join(d.config, "vrec", "target1")
    make_wave(os.path.join(d.tmp, "lied.wav"), 5.0, 440)

    d.start()
    d.started()
    titles = device_title(d)
    o.check(len(titles) == 1 and titles[0].startswith("HOST0 ID0 "), "the device window names its place: %r" % titles)

    entries = d.choose_recorder("HOST0 ID1")
    o.check(len(entries) == 2 and entries[0].startswith("HOST0 ID0 ") and all(o.DEFAULT_DRIVE in e for e in entries),
            "both drives listed with their places: %r" % entries)
    o.poll("the device window to name the chosen drive",
           lambda: [t for t in device_title(d) if t.startswith("HOST0 ID1 ")], 20)
    o.check(not [t for t in device_title(d) if t.startswith("HOST0 ID0 ")], "one device window: %r" % device_title(d))

    d.new_project()
    d.menu("Bearbeiten", "Audio-Track einfügen ...")
    d.file_dialog("Audiotrack hinzufügen", os.path.join(d.tmp, "lied.wav"))
    d.menu("Generieren", "CD schreiben...")
    dialog = d.write_dialog()
    names = [n for _, n in d.texts(dialog)]
    o.check(any(n.startswith("HOST0 ID1 ") and o.DEFAULT_DRIVE in n for n in names),
            "the write dialog names the chosen drive with its place: %r" % names)
    fixate = d.find("check box", "Fixieren", root=dialog)
    o.check(fixate.getState().contains(d.atspi.STATE_CHECKED), "an audio disc written track-at-once is fixated")
    disc_at_once = d.find("check box", "Disk at once", root=dialog)
    o.check(not disc_at_once.getState().contains(d.atspi.STATE_ENABLED), "this drive has no disc-at-once")
    d.set_check(dialog, "Testmodus", False)
    d.button("Schreiben", root=dialog)
    d.write_finished(dialog, timeout=110)
    # Enter: the finished dialog's default button is Schließen.
    d.key("Return")
    d.no_window(d.WRITE_DIALOG)
    d.quit()

    shown = o.run([o.tool("quillory-vrec"), "show", target1])
    o.check(re.search(r"\bcomplete\b", shown) and "(open)" not in shown and shown.count(" audio ") == 1,
            "target 1 holds one audio track on a closed disc:\n" + shown)
    o.check(re.search(r"session 1, lead-out \d+", shown), "its session has a lead-out:\n" + shown)
    state0 = os.path.join(d.disc, "disc.state")
    shown0 = o.run([o.tool("quillory-vrec"), "show", d.disc]) if os.path.exists(state0) else "blank (no file)"
    o.check("blank" in shown0 and "track " not in shown0, "target 0's disc is untouched:\n" + shown0)
    if o.shutil.which("cd-info"):
        out = os.path.join(d.tmp, "export")
        o.run([o.tool("quillory-vrec"), "export", target1, out, "disc"])
        info = o.run(["cd-info", "--no-device-info", "--no-cddb", "--cue-file", os.path.join(out, "disc.cue")])
        o.check(re.search(r"^\s*170: ", info, re.M) and len(re.findall(r"^\s+\d+: \S+ +\d+ audio", info, re.M)) == 1,
                "cd-info sees one audio track and the lead-out:\n" + info)


if __name__ == "__main__":
    o.case("two_recorders", body, recorder=RECORDERS)
