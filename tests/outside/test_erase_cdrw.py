"""A CD-RW written from the command line, then erased from the device
window's tool bar ("CD-RW löschen", "ganze CD löschen", OK): the drive holds
a blank disc again, and the program goes on to write it anew."""
import os

import outside as o

# The writing drive of the other cases, with a rewritable disc in it.
CDRW = o.RECORDER + "medium=cdrw80\n"


def body(d):
    files = {"alt.txt": b"vorher\n", "daten.bin": o.pattern(90000, 3)}
    folder = os.path.join(d.tmp, "Alt")
    o.write_files(folder, files)

    d.start("-W", folder)
    d.write(d.write_dialog(), fixate=True, multisession=False)
    shown = d.show_disc()
    o.check("CD-RW" in shown and "track 1 mode1" in shown, "a written CD-RW expected:\n" + shown)

    # The device window's tool bar: erase the whole disc.
    d.button("CD-RW löschen")
    dialog = d.window("CD löschen")
    # The toolkit's option buttons show as check boxes on the accessibility bus.
    radio = d.find("check box", "ganze CD löschen", root=dialog)
    if not radio.getState().contains(d.atspi.STATE_CHECKED):
        d.act(radio)
    o.poll("'ganze CD löschen' to be chosen", lambda: radio.getState().contains(d.atspi.STATE_CHECKED), 10)
    d.button("OK", root=dialog)
    # The drive's erase wait keeps the program busy a while (it may leave the
    # accessibility bus meanwhile): first the disc, then the window.
    shown = o.poll("the disc to be blank", lambda: (lambda s: s if "blank" in s else None)(d.show_disc()), 120,
                   interval=1.0)
    o.check("track 1" not in shown, "no track left on the erased disc:\n" + shown)
    o.poll("the erase dialog to close", lambda: d.alive() is not None and d._window("CD löschen") is None, 120,
           interval=1.0)
    o.check(d._box() is None, "the erase ended without a message")
    d.quit()


if __name__ == "__main__":
    o.case("erase_cdrw", body, recorder=CDRW)
