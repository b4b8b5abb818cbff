"""A second session written with Verifizieren, on one recorder of every
driver family that closes a session for another (the verification of a later
session differs from family to family): the first session from a data
project with Multisession, the second from another project with
Verifizieren. The verification reads the track just written, the dialog
reports the write done, and the disc is closed over both sessions, each
holding its files.

Usage: test_second_session_verify.py [FAMILY] (the first family when none);
CTest runs one test per family, side by side."""
import os
import re
import sys

import outside as o

# Driver family: the recorder model of the virtual recorder and the product
# name its device window shows. (The JVC recorders close sessions by
# themselves and offer no verification; the TEAC CD-R56S of their family does.)
FAMILIES = {
    "yamaha": ("crw4260", "CRW4260"),
    "ricoh": ("ro-1420c", "RO-1420C"),
    "sony": ("cdu926s", "CDU926S"),
    "philips": ("cdd522", "CDD522"),
    "jvc": ("cd-r56s", "CD-R56S"),
    "atapi": ("cdu928e", "CDU928E"),
    "atapi_dao": ("wt3284", "WT3284"),
    "atapi_raw_dao": ("waitec-shuttle", "SHUTTLE"),
    "scsi_mmc": ("px-w1210s", "PX-W1210S"),
}
FAMILY = sys.argv[1] if len(sys.argv) > 1 else next(iter(FAMILIES))
MODELS = (FAMILIES[FAMILY],)


def recorder(model):
    return "[target 0]\nfolder=vrec/%s\nmodel=%s\nmedium=cdr80\neject=same\n" % (model, model)


def data_project(d, folder):
    d.data_project([os.path.join(folder, name) for name in sorted(os.listdir(folder))])


def body(d):
    sessions = [{"eins.txt": b"erste Session\n"}, {"zwei.bin": o.pattern(400000, 7)}]
    for i, files in enumerate(sessions):
        o.write_files(os.path.join(d.tmp, "s%d" % i), files)
    for model, product in MODELS:
        d.start_with_recorder(recorder(model), product, model)
        data_project(d, os.path.join(d.tmp, "s0"))
        d.menu("Generieren", "CD schreiben...")
        d.write(d.write_dialog(), fixate=True, multisession=True)

        data_project(d, os.path.join(d.tmp, "s1"))
        d.menu("Generieren", "CD schreiben...")
        dialog = d.write_dialog()
        d.set_check(dialog, "Verifizieren", True)
        d.write(dialog, fixate=True, multisession=False, timeout=120)
        d.quit()

        shown = d.show_disc()
        o.check("complete" in shown and "track 2" in shown, "%s: two closed sessions expected:\n%s" % (model, shown))
        exported = d.export_disc(model)
        isos = sorted(f for f in os.listdir(exported) if f.endswith(".iso"))
        o.check(len(isos) == 2, "%s: two data tracks exported: %r" % (model, isos))
        # The later session's descriptors copied where a reader looks first.
        start = int(re.search(r"track 2 \S+ start (\d+)", shown).group(1))
        with open(os.path.join(exported, isos[1]), "rb") as f:
            image = bytearray(f.read())
        image[16 * 2048:32 * 2048] = image[(start + 16) * 2048:(start + 32) * 2048]
        session = os.path.join(exported, "session2.iso")
        with open(session, "wb") as f:
            f.write(image)
        got = o.iso_files(session)
        o.check({k.lower(): v for k, v in got.items()} == sessions[1],
                "%s: the second session holds %r" % (model, sorted(got)))


if __name__ == "__main__":
    o.case("second_session_verify_" + FAMILY, body, recorder(MODELS[0][0]))
