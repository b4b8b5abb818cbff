"""A settings file and a drive table beside the program that the user cannot
read (mode 0200), the program started as that ordinary user: one box for
each names the file and why it cannot be read, the program works on with
its defaults, and nothing it does (opening the recorder, the settings
dialog's OK, windows opened and closed, the end of the program) changes a
byte of either file."""
import os

import outside as o

SETTINGS = ("[SETUP]\r\nTEMPPATH=/nirgends\r\nCOMPANY=Eigene Firma \xe4\r\nDEVICEONSTARTUP=1\r\n"
            "; von Hand geschrieben\r\n\r\n[Window 210]\r\nPos=1,2,3,4").encode("latin-1")


def body(d):
    o.check(os.geteuid() != 0, "the case runs as root, who reads every file")
    ini = os.path.join(d.config, "quillory_de.INI")
    with open(ini, "wb") as f:
        f.write(SETTINGS)
    # The drive table beside the program this case starts.
    table = os.path.join(os.path.dirname(o.own_program(d)), "MSG", "SCSI.MSG")
    files = {ini: checksum(ini), table: checksum(table)}
    for path in files:
        os.chmod(path, 0o200)

    # Told once each: the settings at the start, the drive table when the
    # recorder is opened.
    d.start()
    for path in files:
        title, text, box = d.read_box(40)
        o.check("'%s'" % path in text and "kann nicht gelesen werden (keine Berechtigung)" in text
                and "nicht überschrieben" in text, "the message on %s: %r" % (path, text))
        d.button("OK", root=box)
        o.poll("the box on %s to close" % path, lambda: d._box() is None)
    d.started()

    # The window answers; the settings dialog keeps the defaults, and its OK
    # says that they cannot be kept.
    d.new_project()
    d.menu("Werkzeuge", "Einstellungen...")
    dialog = d.window(d.SETTINGS)
    texts = [t for _, t in d.texts(dialog)]
    o.check("Eigene Firma \xe4" not in texts, "the unreadable file's company was shown: %r" % texts)
    d.button("OK", root=dialog)
    text = d.answer_box("OK")
    o.check(ini in text and "nicht" in text, "the settings dialog's message: %r" % text)
    d.no_window(d.SETTINGS)
    d.menu("Projekt", "Schließen")
    d.quit()

    # The files as they were: their bytes, their mode, nothing beside them.
    for path, before in files.items():
        o.check(os.stat(path).st_mode & 0o777 == 0o200, "the mode of %s changed" % path)
        o.check(checksum(path) == before, "%s changed" % path)
        name = os.path.basename(path)
        left = [n for n in os.listdir(os.path.dirname(path)) if n.startswith(name) and n != name]
        o.check(not left, "files left beside %s: %r" % (path, left))
        os.chmod(path, 0o600)


def checksum(path):
    """sha256sum of a file of the user's own, whatever its mode."""
    mode = os.stat(path).st_mode & 0o7777
    os.chmod(path, mode | 0o400)
    try:
        return o.run(["sha256sum", path]).split()[0]
    finally:
        os.chmod(path, mode)


if __name__ == "__main__":
    o.case("unreadable_settings", body, ordinary_user=True)
