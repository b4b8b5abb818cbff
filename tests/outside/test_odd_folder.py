"""quillory_de -W on a folder that is not plain: two links lead to one
sub-folder, a chain of folders is reached by two links at every level, a
link leads into /proc, and a FIFO lies among the files. The scan reads
each folder once, leaves /proc and the FIFO out, and names everything it
left out in one box; written, the disc holds each file once, read back
with xorriso and isoinfo."""
import os
import subprocess

import outside as o

LEVELS = 6


def body(d):
    files = {"liesmich.txt": b"Ordner mit Umwegen\n", "lieder/lied.txt": o.pattern(5000, 1)}
    chain = "tief"
    for i in range(LEVELS):
        chain += "/n"
        files[chain + "/f%d.txt" % i] = o.pattern(700 + i, i + 2)
    folder = os.path.join(d.tmp, "Sammlung")
    o.write_files(folder, files)
    os.symlink(os.path.join(folder, "lieder"), os.path.join(folder, "weg1"))
    os.symlink(os.path.join(folder, "lieder"), os.path.join(folder, "weg2"))
    level = os.path.join(folder, "tief")
    for i in range(LEVELS):
        os.symlink(os.path.join(level, "n"), os.path.join(level, "a"))
        os.symlink(os.path.join(level, "n"), os.path.join(level, "b"))
        level = os.path.join(level, "n")
    os.symlink("/proc", os.path.join(folder, "kern"))
    os.mkfifo(os.path.join(folder, "rohr"))

    d.start("-W", folder)
    text = d.answer_box("OK", timeout=40)
    for named in ("/weg1'", "/weg2'", "/kern'", "/rohr'", "Systemordner", "keine gewöhnliche Datei",
                  "schon auf anderem Weg"):
        o.check(named in text, "the box names %r: %r" % (named, text))
    o.check(text.count("schon auf anderem Weg") == 2 + 2 * LEVELS, "each second road is named once: %r" % text)
    o.check(d._box() is None, "one box, not one per entry")
    d.write(d.write_dialog(timeout=60), fixate=True, multisession=False)
    d.quit()

    iso = os.path.join(d.export_disc(), "disc-track01.iso")
    disc = o.iso_files(iso)
    expected = {name.upper(): data for name, data in files.items()}
    o.check(disc == expected, "the disc holds %s, expected %s" % (sorted(disc), sorted(expected)))
    o.need_tools("isoinfo")
    listed = subprocess.run(["isoinfo", "-f", "-i", iso], stdout=subprocess.PIPE, check=True).stdout.decode()
    o.check("WEG1" not in listed and "KERN" not in listed and "ROHR" not in listed,
            "isoinfo lists what was left out:\n" + listed)


if __name__ == "__main__":
    o.case("odd_folder", body)
