"""A playlist into files side by side: numbered folders switched off in
Werkzeuge | Einstellungen, then Projekt | MP3-Playliste importieren with a
playlist a player on Windows saved (Windows-1252, CR LF). It names two songs
called Lied.mp3 from two albums, the first of them twice, a song with an
umlaut and one with a 70-character name. Read back with xorriso, the disc
holds each song once under a name of its own (Lied.mp3 and Lied1.mp3, the
long name cut before its extension), and the cleaned copy, in the
playlist's encoding and line ends, whose every line names a file on the disc
holding the song the playlist meant."""
import os

import outside as o

NUMBERED = "MP3-Playlisten in nummerierte Verzeichnisse aufteilen"


def body(d):
    music = os.path.join(d.tmp, "Musik")
    long_name = "Ein sehr langer Liedname, den niemand kürzen wollte, Teil 1 von 12.mp3"
    cut = long_name[:60] + ".mp3"  # 64 Joliet units
    songs = {"Rock/Lied.mp3": o.pattern(6000, 1), "Jazz/Lied.mp3": o.pattern(9000, 2),
             "Märchen.mp3": o.pattern(7000, 3), long_name: o.pattern(5000, 4)}
    o.write_files(music, songs)
    playlist = os.path.join(music, "Liste.m3u")
    with open(playlist, "wb") as f:
        f.write("#EXTM3U\r\nRock\\Lied.mp3\r\nJazz\\Lied.mp3\r\n#EXTINF:2,Märchen\r\nMärchen.mp3\r\n"
                "Rock\\Lied.mp3\r\n{}\r\n".format(long_name).encode("cp1252"))
    copy = os.path.join(d.tmp, "Kopie.m3u")

    d.start()
    d.started()
    d.menu("Werkzeuge", "Einstellungen...")
    settings = d.window(d.SETTINGS)
    d.set_check(settings, NUMBERED, False)
    d.button("OK", root=settings)
    d.no_window(d.SETTINGS)

    d.raise_window(d.find("frame", "PROJEKT1"))
    _, written = d.import_playlist(playlist, copy)
    lines = ["Lied.mp3", "Lied1.mp3", "Märchen.mp3", "Lied.mp3", cut]
    o.check(written == "".join(line + "\r\n" for line in lines).encode("cp1252"),
            "the cleaned copy, in Windows-1252 with CR LF: %r" % written)

    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    expected = {"Lied.mp3": songs["Rock/Lied.mp3"], "Lied1.mp3": songs["Jazz/Lied.mp3"],
                "Märchen.mp3": songs["Märchen.mp3"], cut: songs[long_name], "Kopie.m3u": written}
    o.check(disc == expected, "the disc holds %s, expected %s" % (sorted(disc), sorted(expected)))


if __name__ == "__main__":
    o.case("playlist_flat", body)
