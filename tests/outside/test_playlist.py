"""An M3U playlist becomes a data disc through the new-job chooser: Projekt |
Neu (Strg+N), "MP3-Playliste importieren", the playlist picked and its cleaned copy
named in the two file dialogs, the new project written to the virtual
recorder. The playlist is one a player on Windows saved (Windows-1252, CR LF)
and names a song with an umlaut and one with a 70-character name. Read back
with xorriso, the disc holds every file in a numbered folder of its own (the
long name keeps its extension), the hidden folder with the silent file, and
the cleaned copy, whose every line names a file on the disc."""
import os

import outside as o


def body(d):
    music = os.path.join(d.tmp, "Musik")
    long_name = "Ein sehr langer Liedname, den niemand kürzen wollte, Teil 1 von 12.mp3"
    assert len(long_name) == 70
    o.write_files(music, {"Erstes Lied.mp3": o.pattern(6000, 1), "alben/zweites.mp3": o.pattern(9000, 2),
                          "Märchen.mp3": o.pattern(7000, 3), long_name: o.pattern(5000, 4)})
    playlist = os.path.join(music, "Liste.m3u")
    with open(playlist, "wb") as f:
        f.write(b"#EXTM3U\r\n#EXTINF:3,Erstes\r\nErstes Lied.mp3\r\nalben\\zweites.mp3\r\n"
                + "M\u00e4rchen.mp3\r\n".encode("cp1252") + long_name.encode("cp1252") + b"\r\n")
    copy = os.path.join(d.tmp, "Kopie.m3u")

    d.start()
    d.started()
    _, written = d.import_playlist(playlist, copy)
    lines = written.decode("cp1252").split("\r\n")
    o.check(lines == ["0001/ERSTESLI.MP3", "0002/ZWEITES.MP3", "0003/MARCHEN.MP3", "0004/EINSEHRL.MP3", ""],
            "the cleaned copy lists %r" % written)
    lines.pop()

    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    songs = {"0001/ERSTESLI.MP3": o.pattern(6000, 1), "0002/ZWEITES.MP3": o.pattern(9000, 2),
             "0003/MARCHEN.MP3": o.pattern(7000, 3), "0004/EINSEHRL.MP3": o.pattern(5000, 4)}
    o.check(all(disc.get(name) == data for name, data in songs.items()),
            "the music files in their numbered folders: %s" % sorted(disc))
    o.check("ZZZ/ZZZ.MP3" in disc, "the hidden folder with its silent file: %s" % sorted(disc))
    on_disc = disc.get("KOPIE.M3U", b"")
    o.check(on_disc == written and all(line in disc for line in lines),
            "the copy on the disc names its files: %r" % on_disc)


if __name__ == "__main__":
    o.case("playlist", body)
