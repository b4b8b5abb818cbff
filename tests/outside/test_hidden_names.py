"""quillory_de -N 5 -W folder on a folder as users keep them: a hidden
folder (".versteckter Ordner") beside a dot-file, and a song whose name is
70 characters long. Written, the disc read back with xorriso holds all of
it, the long name cut before its extension; isoinfo shows the hidden folder
and the dot-file with the hidden bit (in the ISO 9660 and the Joliet
directories), the others without, and the long name's ISO name keeping .MP3."""
import os
import re

import outside as o

LONG = "Ein sehr langer Liedname, den niemand kürzen wollte, Teil 1 von 12.mp3"


def records(iso, joliet):
    """Every directory record isoinfo lists: {path: flags}."""
    out = o.run(["isoinfo", "-l", "-i", iso] + (["-J"] if joliet else []))
    found, folder = {}, None
    for line in out.splitlines():
        m = re.match(r"Directory listing of (.*)$", line)
        if m:
            folder = m.group(1)
            continue
        m = re.match(r"[-d][-rwx]{9}.*\[\s*\d+ ([0-9A-Fa-f]{2})\]\s\s(.*?)\s*$", line)
        if m and m.group(2) not in (".", ".."):
            found[folder + re.sub(r";1$", "", m.group(2))] = int(m.group(1), 16)
    return found


def body(d):
    o.need_tools("isoinfo")
    files = {".versteckter Ordner/datei.txt": b"niemand sieht mich\n", ".versteckt": b"auch ich nicht\n",
             "sichtbar.txt": b"hallo\n", LONG: o.pattern(5000, 4)}
    folder = os.path.join(d.tmp, "Ablage")
    o.write_files(folder, files)

    d.start("-N", "5", "-W", folder)
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    iso = os.path.join(d.export_disc(), "disc-track01.iso")
    disc = o.iso_files(iso)
    expected = dict(files)
    expected[LONG[:60] + ".mp3"] = expected.pop(LONG)
    o.check(disc == expected, "the disc holds %s, expected %s" % (sorted(disc), sorted(expected)))

    joliet = records(iso, True)
    o.check(joliet.get("/.versteckter Ordner") == 3 and joliet.get("/.versteckt") == 1
            and joliet.get("/sichtbar.txt") == 0 and joliet.get("/.versteckter Ordner/datei.txt") == 0,
            "Joliet records and their flags: %r" % joliet)
    plain = records(iso, False)
    o.check(plain.get("/VERSTECK") == 3 and plain.get("/.VER") == 1 and plain.get("/EINSEHRL.MP3") == 0,
            "ISO 9660 records and their flags: %r" % plain)


if __name__ == "__main__":
    o.case("hidden_names", body)
