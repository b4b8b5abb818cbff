"""A mixed disc (a data track, then two audio tracks, written track-at-once by
the peer wodim on the virtual recorder) in the disc report (Werkzeuge |
Disk-Info): its three tracks are listed, and "Track lesen..." on the middle
one reads that track's samples to the block, with no silence added and
nothing cut off; the data track before it reads back as the disc's ISO file,
without the run-out and the next track's pause."""
import os

import outside as o
from test_audio_disc import make_wave


def mixed_disc(d):
    """wodim writes an ISO track and two audio tracks (6 s and 4 s) track-at-once
    and closes the disc; the samples of the audio tracks."""
    env = o.peer_env(d)
    folder = os.path.join(d.tmp, "Daten")
    o.write_files(folder, {"liesmich.txt": b"Gemischte CD\n", "bild.raw": o.pattern(300000, 5)})
    iso = os.path.join(d.tmp, "daten.iso")
    o.run(["xorriso", "-as", "mkisofs", "-quiet", "-V", "GEMISCHT", "-o", iso, folder])
    pcm = [make_wave(os.path.join(d.tmp, "eins.wav"), 6.0, 440),
           make_wave(os.path.join(d.tmp, "zwei.wav"), 4.0, 660)]
    o.run(["wodim", "dev=/dev/sg0", "gracetime=0", "-tao", "-data", iso, "-audio",
           os.path.join(d.tmp, "eins.wav"), os.path.join(d.tmp, "zwei.wav")], env=env, timeout=120)
    shown = d.show_disc()
    o.check("complete" in shown and shown.count(" audio ") == 2 and "track 1 mode1" in shown,
            "a closed mixed disc expected:\n" + shown)
    return pcm


def read_from_report(d, row, path):
    """A click on the row's track number in the report, "Track lesen...", the file named, Lesen."""
    cell = o.poll("row %d of the track list" % row,
                  lambda: next((c for c in d.find_all("table cell", showing=True) if c.name.strip() == str(row)), None))
    x, y, w, h = d.extents(cell)
    d.click(x + w // 2, y + h // 2)
    d.button("Track lesen...")
    dialog = d.window("Track lesen")
    d.set_text(d.find("text", root=dialog, what="the file field"), path)
    d.button("Lesen", root=dialog)
    # The read ends with the file saved and only the close button left.
    d.button("Schließen", root=dialog, timeout=60)
    d.no_window("Track lesen")


def body(d):
    pcm = mixed_disc(d)
    iso = open(os.path.join(d.export_disc("gemischt"), "gemischt-track01.iso"), "rb").read()

    d.start()
    d.started()
    d.menu("Werkzeuge", "Disk-Info")
    o.poll("the disc report to list three tracks",
           lambda: sum(1 for c in d.find_all("table cell", showing=True) if c.name.strip() in ("1", "2", "3")) == 3)

    wav = os.path.join(d.tmp, "mitte.wav")
    read_from_report(d, 2, wav)
    data = open(wav, "rb").read()
    o.check(len(data) == 44 + len(pcm[0]),
            "track 2 read as %d sample bytes, the track holds %d" % (len(data) - 44, len(pcm[0])))
    o.check(data[44:] == pcm[0], "track 2 read back with other samples than were written")

    img = os.path.join(d.tmp, "daten.img")
    read_from_report(d, 1, img)
    o.check(open(img, "rb").read() == iso, "track 1 read back differs from the disc's ISO file")


if __name__ == "__main__":
    o.case("read_track", body)
