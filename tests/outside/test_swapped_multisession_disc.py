"""A session continued on another disc: a data disc written with Multisession,
its session read back with Projekt | Anhängen..., then the disc taken out and a
blank one put in (Auswerfen, Einziehen) before a file is added and the project
written with Verifizieren. The imported files lie on the first disc only, so
the program refuses with a German message that says why and writes nothing;
the blank disc stays blank."""
import os
import time

import outside as o

# A tray closed again within the swap time brings the same disc back; one
# left open longer holds a fresh blank disc when it closes.
SWAP_SECONDS = 20
RECORDER = ("[target 0]\nfolder=vrec/target0\nmodel=cr-4804te\neject=blank\nautoload=0\nswap_ms=%d\n"
            % (SWAP_SECONDS * 1000))


def device_button(d, name):
    d.button(name, root=d.find("frame", lambda n: d.DRIVE in n))


def body(d):
    d.DRIVE = "CR-4804TE"
    src = os.path.join(d.tmp, "Bilder")
    o.write_files(src, {"BILD_A.RAW": o.pattern(120000, 1), "BILD_D.RAW": o.pattern(60000, 2)})
    neu = os.path.join(d.tmp, "neu.txt")
    o.write_files(d.tmp, {"neu.txt": b"nachgereicht\n"})

    d.start()
    d.started()
    d.data_project([os.path.join(src, name) for name in ("BILD_A.RAW", "BILD_D.RAW")])
    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=True)
    # The dialog ejected the disc; pushed back in at once, it is the same.
    device_button(d, "Einziehen")
    o.poll("the written disc back in the drive", lambda: "appendable" in d.show_disc(), 30)

    # Its session read back into a new project.
    before = {f.name for f in d.projects()}
    d.menu("Projekt", "Anhängen...")
    dialog = d.window("Session zurücklesen ")
    d.button("Lesen", root=dialog)
    imported = o.poll("the imported project", lambda: next((f for f in d.projects() if f.name not in before), None),
                      30)

    # The disc taken out, and a blank one in after a while.
    device_button(d, "Auswerfen")
    time.sleep(SWAP_SECONDS + 2)
    device_button(d, "Einziehen")
    o.poll("a blank disc in the drive", lambda: "blank" in d.show_disc(), 30)

    d.raise_window(imported)
    # The imported track opened (space) and its root folder chosen.
    d.click_row(imported, 1, 1)
    d.key("space")
    d.key("Down")
    d.menu("Bearbeiten", "Datei einfügen ...")
    d.file_dialog("Datei aufnehmen", neu)
    d.menu("Generieren", "CD schreiben...")
    write = d.write_dialog()
    d.set_check(write, "Testmodus", False)
    d.set_check(write, "Verifizieren", True)
    d.button("Schreiben", root=write)
    text = d.answer_box("OK", timeout=60)
    o.check("nicht diese CD" in text and "sie ist leer" in text, "the refusal says why: %r" % text)
    d.no_window(d.WRITE_DIALOG, 30)
    shown = d.show_disc()
    o.check("blank" in shown and "track 1" not in shown, "nothing was written to the blank disc:\n" + shown)
    d.quit()


if __name__ == "__main__":
    o.case("swapped_multisession_disc", body, RECORDER)
