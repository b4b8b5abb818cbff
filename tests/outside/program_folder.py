"""A program folder of the case's own.

The program finds its files beside itself (the folder of /proc/self/exe)
and writes one of them: a drive it meets for the first time gets its
section in MSG/SCSI.MSG. Started from the build's bin folder, a case would
write those sections into the files the build ships. So each case starts
the program from a folder in its own temporary folder: the program itself
linked there (copied across file systems), its MSG/ copied, everything
else of the bin folder linked.
"""
import os
import shutil


def private(tmp, bin_dir, program):
    """The path of program in tmp/program (made on the first call)."""
    folder = os.path.join(tmp, "program")
    exe = os.path.join(folder, program)
    if os.path.exists(exe):
        return exe
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(bin_dir):
        src, dst = os.path.join(bin_dir, name), os.path.join(folder, name)
        if name == "MSG":
            shutil.copytree(src, dst)
        elif name == program:
            try:
                os.link(src, dst)
            except OSError:
                shutil.copy2(src, dst)
        else:
            os.symlink(src, dst)
    return exe
