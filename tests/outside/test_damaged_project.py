"""Damaged project files opened from the menu: each gets its message, and
the program goes on working (a new project opens, the good file opens)."""
import os

import outside as o


def body(d):
    d.start()
    d.started()
    # A good project file, saved by the program itself.
    good = os.path.join(d.tmp, "gut.vxp")
    o.write_files(d.tmp, {"inhalt.txt": b"Inhalt\n"})
    d.data_project([os.path.join(d.tmp, "inhalt.txt")])
    d.menu("Projekt", "Speichern unter...")
    d.file_dialog("Speicher", good, button="Speichern")
    o.poll("the saved project file", lambda: os.path.exists(good) and os.path.getsize(good) > 0)
    data = open(good, "rb").read()

    damaged = {
        "halb.vxp": (data[:len(data) // 2], "beschädigt oder unvollständig"),
        "fremd.vxp": (b"kein Projekt, nur Text\n" * 4, "keine Projektdatei"),
        "leer.vxp": (b"", ""),
    }
    for name, (content, words) in damaged.items():
        path = os.path.join(d.tmp, name)
        o.write_files(d.tmp, {name: content})
        d.menu("Projekt", "Öffnen...")
        d.file_dialog("Wählen Sie ein Projekt", path)
        text = d.answer_box("OK")
        o.check(path in text and words in text, "%s: message %r" % (name, text))
        o.check(not any(f.name == name for f in d.find_all("frame")), "%s opened a window" % name)

    # Still working: a new project, and the good file.
    d.new_project()
    d.menu("Projekt", "Öffnen...")
    d.file_dialog("Wählen Sie ein Projekt", good)
    d.find("frame", "gut.vxp")
    d.quit()


if __name__ == "__main__":
    o.case("damaged_project", body)
