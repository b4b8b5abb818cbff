"""The virtual recorder's disc folder on a file system that fills up (a
small tmpfs of its own; the case is skipped where mounting is not allowed).
A write that fills it ends with a message that names the folder, not the
disc; the disc keeps what reached it, and after a restart it is neither
blank nor written again from its start. A folder that is full before the
program starts gives the same message, and quillory-vrec show says why it
finds no disc."""
import os
import subprocess

import outside as o


def mount_small(path, size):
    os.makedirs(path, exist_ok=True)
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        o.skip("no small file system for the disc folder: " + r.stdout.decode(errors="replace").strip())


def unmount(path):
    subprocess.run(["umount", "-l", path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fill(path):
    with open(os.path.join(path, "filler"), "wb") as f:
        try:
            while True:
                f.write(b"x" * 65536)
                f.flush()
        except OSError:
            pass


FULL = "kein Platz mehr"


def track_blocks(shown):
    """Start and blocks of track 1 as quillory-vrec show lists them."""
    line = next((l for l in shown.splitlines() if l.strip().startswith("track 1 ")), "")
    words = line.split()
    return words[words.index("start") + 1], words[words.index("blocks") + 1]


def write_and_fail(d, folder):
    """quillory_de -W folder, and Schreiben in real mode; the caller answers what comes."""
    d.start("-W", folder)
    dialog = d.write_dialog()
    d.set_check(dialog, "Testmodus", False)
    d.button("Schreiben", root=dialog)


def body(d):
    files = {"liesmich.txt": b"Zu gross fuer den Ordner\n", "film.raw": o.pattern(6 * 1024 * 1024, 4)}
    folder = os.path.join(d.tmp, "Film")
    o.write_files(folder, files)
    mount_small(d.disc, "3m")
    try:
        # The folder fills during the write.
        write_and_fail(d, folder)
        text = d.answer_box("OK", timeout=60)
        o.check(FULL in text and "Ordner der virtuellen CD" in text, "the message names the folder: %r" % text)
        o.check("Medium Error" not in text, "the disc is not blamed: %r" % text)
        shown = d.show_disc()
        o.check("track 1 mode1" in shown and ", blank," not in shown, "the disc keeps what reached it:\n" + shown)
        d.no_window(d.WRITE_DIALOG, 20)
        d.quit()

        # The next start: the disc as it was; a write is refused with the
        # same message and the disc stays as it was.
        write_and_fail(d, folder)
        _, text, box = d.read_box(60)
        if "fehlerhaften Track" in text:
            d.button("Ja", root=box)
            text = d.answer_box("OK", timeout=60)
        else:
            d.button("OK", root=box)
        o.check(FULL in text, "the second write's message: %r" % text)
        again = d.show_disc()
        o.check(track_blocks(again) == track_blocks(shown) and "track 2" not in again,
                "the disc was written again:\n%s\nbefore:\n%s" % (again, shown))
        d.no_window(d.WRITE_DIALOG, 20)
        d.quit()
    finally:
        unmount(d.disc)

    # Full before the start: no disc can be made in the folder.
    mount_small(d.disc, "256k")
    try:
        fill(d.disc)
        write_and_fail(d, folder)
        text = d.answer_box("OK", timeout=60)
        o.check(FULL in text, "the message at a full folder: %r" % text)
        r = subprocess.run([o.tool("quillory-vrec"), "show", d.disc], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        said = r.stdout.decode(errors="replace")
        o.check(r.returncode != 0 and "full" in said, "quillory-vrec show says why: %r" % said)
        d.no_window(d.WRITE_DIALOG, 20)
        d.quit()
    finally:
        unmount(d.disc)


if __name__ == "__main__":
    o.case("full_folder", body)
