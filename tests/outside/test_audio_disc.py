"""An audio project of two WAV files, written and fixated: the exported
BIN/CUE holds exactly their samples, in the WAV files' byte order
(little-endian, as the cue sheet's BINARY says), each track at the start the
cue sheet gives it. The second file is one as other programs write them: a
LIST chunk before its samples, and 4.01 s long, so its last sector is only
three quarters full: on the disc the rest of that sector is silence."""
import math
import os
import re
import struct
import wave

import outside as o

SECTOR = 2352


def make_wave(path, seconds, tone):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(44100)
        frames = [struct.pack("<hh", int(9000 * math.sin(i * tone * 2 * math.pi / 44100)), (i * 37) % 65536 - 32768)
                  for i in range(int(44100 * seconds))]
        w.writeframes(b"".join(frames))
    with wave.open(path, "rb") as w:
        return w.readframes(w.getnframes())


def make_wave_with_list(path, seconds, tone):
    """A WAV file with an 18-byte format chunk and a LIST chunk before its samples."""
    frames = int(44100 * seconds)
    samples = b"".join(struct.pack("<hh", int(7000 * math.sin(i * tone * 2 * math.pi / 44100)), (i * 11) % 65536 - 32768)
                       for i in range(frames))
    fmt = struct.pack("<HHIIHHH", 1, 2, 44100, 176400, 4, 16, 0)
    info = b"INFOISFT" + struct.pack("<I", 14) + b"other program\0"
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"LIST" + struct.pack("<I", len(info)) + info +
            b"data" + struct.pack("<I", len(samples)) + samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)
    return samples


def index01(cue):
    """The start of each track's index 1 in sectors, from the cue sheet."""
    starts = []
    for line in cue.splitlines():
        m = re.match(r"\s*INDEX 01 (\d+):(\d+):(\d+)", line)
        if m:
            mm, ss, ff = map(int, m.groups())
            starts.append((mm * 60 + ss) * 75 + ff)
    return starts


def body(d):
    # At least four seconds each: an audio project is written disc-at-once,
    # and a shorter track is refused there.
    pcm = [make_wave(os.path.join(d.tmp, "eins.wav"), 5.0, 440),
           make_wave_with_list(os.path.join(d.tmp, "zwei.wav"), 4.01, 660)]
    o.check(len(pcm[1]) == 707364, "4.01 s are 300.75 sectors")

    d.start()
    d.started()
    d.audio_project([os.path.join(d.tmp, name) for name in ("eins.wav", "zwei.wav")])
    d.menu("Generieren", "CD schreiben...")
    d.write(d.write_dialog(), fixate=True, multisession=False)
    d.quit()

    shown = d.show_disc()
    o.check("complete" in shown and shown.count(" audio ") == 2, "two audio tracks on a closed disc expected:\n" + shown)
    out = d.export_disc()
    cue = open(os.path.join(out, "disc.cue")).read()
    o.check('FILE "disc.bin" BINARY' in cue and cue.count("AUDIO") == 2, "cue sheet:\n" + cue)
    bin_ = open(os.path.join(out, "disc.bin"), "rb").read()
    starts = index01(cue)
    o.check(len(starts) == 2, "two tracks in the cue sheet:\n" + cue)
    for n, (samples, start) in enumerate(zip(pcm, starts), 1):
        at = start * SECTOR
        got = bin_[at:at + len(samples)]
        o.check(got == samples, "track %d: the BIN does not hold the WAV file's samples at sector %d" % (n, start))
    # The last track ends with its part sector filled up with silence.
    end = starts[1] * SECTOR + len(pcm[1])
    tail = bin_[end:starts[1] * SECTOR + 301 * SECTOR]
    o.check(len(tail) == 301 * SECTOR - len(pcm[1]) and tail == bytes(len(tail)),
            "the 301st sector of track 2 is not samples and silence (%d bytes after the samples)" % len(tail))
    if o.shutil.which("cd-info"):
        info = o.run(["cd-info", "--no-device-info", "--no-cddb", "--cue-file", os.path.join(out, "disc.cue")])
        o.check(len(re.findall(r"^\s+\d+: \S+ +\d+ audio", info, re.M)) == 2, "cd-info:\n" + info)


if __name__ == "__main__":
    o.case("audio_disc", body)
