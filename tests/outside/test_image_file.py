"""Generieren | Image erzeugen... over an image file that is there already.
The first build fails because the disc takes no more (the program's file
size limit, set from outside while it runs): the old file is left as it was
and the message names the file and the system's reason. The second build
replaces it, and the image's Joliet tree holds the names with "?" and ":"
mapped to "_"."""
import os
import resource
import shlex

import outside as o


def body(d):
    files = {"frage?.txt": b"Warum?\n", "zeit:plan.txt": b"Montag\n", "gross.bin": o.pattern(3000000, 7)}
    src = os.path.join(d.tmp, "Quelle")
    o.write_files(src, files)
    image = os.path.join(d.tmp, "PROJEKT.IMG")
    old = b"das Image von gestern\n"
    o.write_files(d.tmp, {"PROJEKT.IMG": old})
    # The program ignores the signal a process gets at its file size limit,
    # so that a write beyond it fails as on a full disc.
    wrapper = os.path.join(d.tmp, "quillory_de")
    with open(wrapper, "w") as f:
        f.write("#!/bin/sh\ntrap '' XFSZ\nexec %s \"$@\"\n" % shlex.quote(o.own_program(d)))
    os.chmod(wrapper, 0o755)

    d.start("-N", "5", "-D", src, program=wrapper)
    d.started()
    # The empty project of the start lies over the folder's project: closed.
    empty = o.poll("the empty project", lambda: next(
        (f for f in d.projects() if "0 MByte" in [t for _, t in d.texts(f)]), None))
    d.raise_window(empty)
    d.menu("Projekt", "Schließen")
    folder = o.poll("the folder's project alone", lambda: len(d.projects()) == 1 and d.projects()[0])
    d.raise_window(folder)

    def build():
        d.menu("Generieren", "Image erzeugen...")
        dialog = d.window(lambda n: n.startswith("Image für ISO-Track erzeugen"))
        path = d.find("text", "Datei:", root=dialog)
        d.set_text(path, image)
        o.poll("the image path in the dialog", lambda: path.queryText().getText(0, -1) == image)
        d.button("Schreiben", root=dialog)
        return dialog

    limit = resource.prlimit(d.program.pid, resource.RLIMIT_FSIZE)
    resource.prlimit(d.program.pid, resource.RLIMIT_FSIZE, (1000000, limit[1]))
    dialog = build()
    text = d.answer_box("OK", timeout=30)
    resource.prlimit(d.program.pid, resource.RLIMIT_FSIZE, limit)
    reason = "Die Datei '%s' kann nicht geschrieben werden: Datei zu groß" % image
    o.check(text.startswith("Fehler beim Erzeugen des Images:") and reason in text, "the message: %r" % text)
    o.check(open(image, "rb").read() == old, "the old image was changed")
    o.check(sorted(os.listdir(d.tmp)).count("PROJEKT.IMG") == 1 and
            not any(".tmp-" in n for n in os.listdir(d.tmp)), "files left: %r" % os.listdir(d.tmp))
    d.button("Abbrechen", root=dialog)
    d.no_window(dialog.name)

    build()
    o.poll("the image to be replaced", lambda: os.path.getsize(image) > 3000000, timeout=30)
    d.no_window(dialog.name, timeout=30)
    d.quit()

    o.run(["xorriso", "-joliet", "on", "-osirrox", "on", "-indev", image, "-extract", "/", image + ".files"])
    got = o.read_tree(image + ".files")
    want = {"frage_.txt": files["frage?.txt"], "zeit_plan.txt": files["zeit:plan.txt"], "gross.bin": files["gross.bin"]}
    o.check(got == want, "the Joliet tree holds %r, expected %r" % (sorted(got), sorted(want)))


if __name__ == "__main__":
    o.need_tools("xorriso")
    o.case("image_file", body, recorder=None)
