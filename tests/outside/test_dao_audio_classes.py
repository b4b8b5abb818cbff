"""An audio CD written disc-at-once from "Audio-CD" projects on recorders of
three families that write it each their own way (the Yamaha pattern with the
drive's own first pregap, the Plextor form with the host's, raw with a
host-built lead-in). Every track is as long as its WAV file rounded up to whole
blocks (411 and 301 blocks), as cd-info lists the exported disc, and holds
its samples."""
import os
import re

import outside as o
from test_audio_disc import index01, make_wave

SECTOR = 2352
MODELS = (("crw4260", "CRW4260"), ("px-w8220t", "PX-W8220T"), ("cr-4804te", "CR-4804TE"))


def recorder(model):
    return "[target 0]\nfolder=vrec/%s\nmodel=%s\neject=same\n" % (model, model)


def cd_info_tracks(cue):
    """cd-info's track list of a cue sheet: (number, first block, kind), the lead-out last."""
    info = o.run(["cd-info", "--no-device-info", "--no-cddb", "--no-analyze", "--cue-file", cue])
    return [(int(n), int(lba), kind) for n, lba, kind in
            re.findall(r"^\s*(\d+): \d\d:\d\d:\d\d\s+(\d+)\s+(\w+)", info, re.M)], info


def body(d):
    o.need_tools("cd-info")
    pcm = [make_wave(os.path.join(d.tmp, "eins.wav"), 411 / 75, 440),
           make_wave(os.path.join(d.tmp, "zwei.wav"), 4.01, 660)]
    blocks = [-(-len(p) // SECTOR) for p in pcm]
    o.check(blocks == [411, 301], "the WAV files are 411 and 301 blocks long: %r" % blocks)
    for model, product in MODELS:
        d.start_with_recorder(recorder(model), product, model)
        d.audio_project([os.path.join(d.tmp, name) for name in ("eins.wav", "zwei.wav")])
        d.menu("Generieren", "CD schreiben...")
        dialog = d.write_dialog()
        box = d.find("check box", "Disk at once", root=dialog)
        o.check(box.getState().contains(d.atspi.STATE_CHECKED), "%s: an audio project is written at once" % model)
        d.set_check(dialog, "Testmodus", False)
        d.button("Schreiben", root=dialog)
        d.write_finished(dialog)
        d.button("Schließen", root=dialog)
        d.no_window(d.WRITE_DIALOG)
        d.quit()

        out = d.export_disc(model)
        cue = os.path.join(out, model + ".cue")
        tracks, info = cd_info_tracks(cue)
        o.check([t[2] for t in tracks] == ["audio", "audio", "leadout"], "%s: cd-info:\n%s" % (model, info))
        lengths = [tracks[i + 1][1] - tracks[i][1] for i in range(2)]
        o.check(lengths == blocks, "%s: track lengths %r, the WAV files' %r\n%s" % (model, lengths, blocks, info))
        bin_ = open(os.path.join(out, model + ".bin"), "rb").read()
        for n, (samples, start) in enumerate(zip(pcm, index01(open(cue).read())), 1):
            o.check(bin_[start * SECTOR:start * SECTOR + len(samples)] == samples,
                    "%s: track %d does not hold its WAV file's samples" % (model, n))


if __name__ == "__main__":
    o.case("dao_audio_classes", body, recorder(MODELS[0][0]))
