"""A CD-RW written from the command line, then erased by the keyboard
alone: the menu opens the device window, Tab walks its tool bar to
"CD-RW löschen", Space presses it, Tab and Space choose "ganze CD löschen"
and press OK. The drive holds a blank disc again."""
import os

import outside as o

# The writing drive of the other cases, with a rewritable disc in it.
CDRW = o.RECORDER + "medium=cdrw80\n"


def body(d):
    files = {"alt.txt": b"vorher\n", "daten.bin": o.pattern(90000, 3)}
    folder = os.path.join(d.tmp, "Alt")
    o.write_files(folder, files)

    # A keyboard user's desktop has a window manager that gives the keyboard
    # to the active window.
    d.window_manager()
    d.start("-W", folder)
    d.write(d.write_dialog(), fixate=True, multisession=False)
    shown = d.show_disc()
    o.check("CD-RW" in shown and "track 1 mode1" in shown, "a written CD-RW expected:\n" + shown)

    # From here on only the keyboard: Fenster | Gerätestatus.
    ids = o.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % d.TASK_WINDOW], env=d.env).split()
    o.check(ids, "the task window is not on the screen")
    o.run(["xdotool", "windowactivate", "--sync", ids[0]], env=d.env)
    d.key("alt+f")
    d.key("g")
    device = d.find("frame", lambda n: d.DRIVE in (n or ""))
    o.poll("the keyboard focus in the device window", lambda: d.focused(device), 10)
    erase = d.find("push button", "CD-RW löschen", root=device)
    o.poll("the erase button to be enabled", lambda: erase.getState().contains(d.atspi.STATE_ENABLED), 20)
    d.key_to("CD-RW löschen", root=device)
    d.key("space")
    dialog = d.window("CD löschen")
    d.key_to("ganze CD löschen", root=dialog)
    d.key("space")
    radio = d.find("radio button", "ganze CD löschen", root=dialog)
    o.poll("'ganze CD löschen' to be chosen", lambda: radio.getState().contains(d.atspi.STATE_CHECKED), 10)
    d.key_to("OK", root=dialog)
    d.key("space")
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
