"""The virtual recorder's settings file and disc folder as users damage
them. A vrec.ini with a bad medium and a word for a speed: one box at the
start names the file, the lines and what is used instead, and the program
writes a disc with the defaults. A disc folder that cannot be made
(folder=/proc/...): the start says so and where, and a write is refused
with the same words. A disc folder another program holds (its lock taken,
as a writer going through the virtual recorder takes it): the start says
the virtual disc is in use."""
import fcntl
import os

import outside as o


def start_box(d, *args):
    d.start(*args)
    title, text, box = d.read_box(40)
    d.button("OK", root=box)
    return text


def body(d):
    ini = os.path.join(d.config, "vrec.ini")

    # A damaged file: told once, then the defaults write.
    with open(ini, "w") as f:
        f.write(o.RECORDER + "medium=cdr99\nwrite_speed=schnell\n")
    files = {"notiz.txt": b"trotzdem geschrieben\n"}
    folder = os.path.join(d.tmp, "Notiz")
    o.write_files(folder, files)
    text = start_box(d, "-W", folder)
    o.check("Virtueller Recorder" in text, "the box is the recorder's: %r" % text)
    o.check(ini + ", Zeile 7: medium=cdr99" in text and "verwendet wird cdr80" in text, "the medium line: %r" % text)
    o.check(ini + ", Zeile 8: write_speed=schnell" in text and "verwendet wird 8" in text, "the speed line: %r" % text)
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()
    d.check_data_disc({name.upper(): data for name, data in files.items()})

    # A folder that cannot be made.
    with open(ini, "w") as f:
        f.write(o.RECORDER.replace("folder=vrec/target0", "folder=/proc/quillory/disc"))
    text = start_box(d, "-W", folder)
    place = "Der Ordner der virtuellen CD '/proc/quillory/disc' (eingestellt in vrec.ini) kann nicht angelegt werden"
    o.check(place in text, "the start names the folder: %r" % text)
    dialog = d.write_dialog(timeout=60)
    d.set_check(dialog, "Testmodus", False)
    d.button("Schreiben", root=dialog)
    text = d.answer_box("OK", timeout=60)
    o.check(place in text, "the write names the folder: %r" % text)
    o.check("Not Ready" not in text, "not the drive's words: %r" % text)
    d.no_window(d.WRITE_DIALOG, 20)
    d.quit()

    # A folder another program holds.
    with open(ini, "w") as f:
        f.write(o.RECORDER)
    os.makedirs(d.disc, exist_ok=True)
    with open(os.path.join(d.disc, "disc.lock"), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        text = start_box(d)
        o.check("Die virtuelle CD in '%s' wird gerade von einem anderen Programm benutzt." % d.disc in text,
                "the start says the disc is in use: %r" % text)
        d.started()
        d.quit()


if __name__ == "__main__":
    o.case("recorder_settings", body)
