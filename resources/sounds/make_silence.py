#!/usr/bin/env python3
"""Writes ZZZ.MP3, the short silent MP3 file the program ships.

The numbered playlist layout puts it into a hidden folder "ZZZ" on the disc
(portable MP3 players want it there). The file is made here from nothing
but the MPEG-1 Layer III frame layout: every frame is a header followed by
all-zero side information and data, which decodes to silence.

    python3 resources/sounds/make_silence.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

SAMPLE_RATE = 44100
BITRATE = 32000          # bit rate index 1 of MPEG-1 Layer III
SAMPLES_PER_FRAME = 1152
FRAMES = 39              # a little over one second


def frame_header():
    # sync (11 bits), MPEG-1, Layer III, no CRC | bit rate 32 kbit/s,
    # 44100 Hz, no padding | mono, not copyrighted, original, no emphasis
    return bytes([0xFF, 0xFB, 0x10, 0xC4])


def frame_length():
    return 144 * BITRATE // SAMPLE_RATE  # no padding


def silence():
    frame = frame_header() + bytes(frame_length() - 4)
    return frame * FRAMES


def main():
    with open(os.path.join(HERE, "ZZZ.MP3"), "wb") as out:
        out.write(silence())


if __name__ == "__main__":
    main()
