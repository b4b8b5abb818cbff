"""An M3U playlist becomes a data disc through the new-job chooser: Projekt |
Neu (Strg+N), "MP3-Playliste importieren", the playlist picked and its cleaned copy
named in the two file dialogs, the new project written to the virtual
recorder. Read back with xorriso, the disc holds every file in a numbered
folder of its own, the hidden folder with the silent file, and the cleaned
copy, whose every line names a file on the disc."""
import os

import outside as o


def body(d):
    music = os.path.join(d.tmp, "Musik")
    o.write_files(music, {"Erstes Lied.mp3": o.pattern(6000, 1), "alben/zweites.mp3": o.pattern(9000, 2)})
    playlist = os.path.join(music, "Liste.m3u")
    with open(playlist, "wb") as f:
        f.write(b"#EXTM3U\r\n#EXTINF:3,Erstes\r\nErstes Lied.mp3\r\nalben\\zweites.mp3\r\n")
    copy = os.path.join(d.tmp, "Kopie.m3u")

    d.start()
    d.started()
    before = {f.name for f in d.projects()}
    # Strg+N and the chooser's mnemonic from the keyboard: an action called
    # over the accessibility bus waits for the whole job behind it (both
    # file dialogs), and a call that waits that long is sent once more,
    # which would open the chooser a second time.
    d.key("ctrl+n")
    d.window("Neues Projekt erstellen")
    d.key("alt+m")
    d.file_dialog("Importieren Playlist-Datei", playlist)
    d.file_dialog("Speichern temporären Playlist-Datei", copy, button="Speichern")
    project = o.poll("the playlist's project window",
                     lambda: next((f for f in d.projects() if f.name not in before), None))
    d.raise_window(project)
    with open(copy, "rb") as f:
        lines = f.read().decode().splitlines()
    o.check(lines == ["0001/ERSTESLI.MP3", "0002/ZWEITES.MP3"], "the cleaned copy lists %r" % lines)

    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    disc = o.iso_files(os.path.join(d.export_disc(), "disc-track01.iso"))
    o.check(disc.get("0001/ERSTESLI.MP3") == o.pattern(6000, 1) and disc.get("0002/ZWEITES.MP3") == o.pattern(9000, 2),
            "the music files in their numbered folders: %s" % sorted(disc))
    o.check("ZZZ/ZZZ.MP3" in disc, "the hidden folder with its silent file: %s" % sorted(disc))
    on_disc = disc.get("KOPIE.M3U", b"").decode().splitlines()
    o.check(on_disc == lines and all(line in disc for line in on_disc),
            "the copy on the disc names its files: %r" % on_disc)


if __name__ == "__main__":
    o.case("playlist", body)
