"""The README's second recorder, taken from the README as it stands: chosen
under Werkzeuge | Einstellungen, its device window (titled with its place,
"HOST0 ID1") offers "CD-RW löschen", whose dialog opens on its rewritable
disc. (Erasing itself is the erase_cdrw journey.)"""
import os
import re

import outside as o

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_example():
    """The vrec.ini example of the README: the indented block that names [target 1]."""
    text = open(README, encoding="utf-8").read()
    for block in re.findall(r"((?:\n    .*|\n)+)", text):
        lines = [line[4:] for line in block.split("\n") if line.startswith("    ")]
        if "[target 1]" in lines:
            return "\n".join(lines) + "\n"
    raise o.Failure("the README has no example with [target 1]")


def body(d):
    example = readme_example()
    o.check("medium=cdrw80" in example, "the README's second recorder holds a CD-RW:\n" + example)
    folder = re.search(r"^folder=(\S+)", example.split("[target 1]")[1], re.M)
    disc = os.path.join(d.config, folder.group(1) if folder else "vrec/target1")
    with open(os.path.join(d.config, "vrec.ini"), "w") as f:
        f.write(example)

    d.DRIVE = "HOST0 ID"
    d.start()
    d.started()
    d.choose_recorder("HOST0 ID1")
    frame = o.poll("the device window of HOST0 ID1",
                   lambda: next((f for f in d.find_all("frame") if (f.name or "").startswith("HOST0 ID1 ")), None), 20)
    erase = d.find("push button", "CD-RW löschen", root=frame, what="the erase button of the README's CD-RW drive")
    o.poll("the erase button to be enabled", lambda: erase.getState().contains(d.atspi.STATE_ENABLED), 20)
    d.act(erase)
    dialog = d.window("CD löschen")
    d.find("radio button", "ganze CD löschen", root=dialog)
    d.button("Abbrechen", root=dialog)
    d.no_window("CD löschen")
    d.quit()
    shown = o.run([o.tool("quillory-vrec"), "show", disc])
    o.check(shown.startswith("CD-RW"), "the README's second recorder holds a CD-RW:\n" + shown)


if __name__ == "__main__":
    o.case("readme_cdrw", body, recorder=None)
