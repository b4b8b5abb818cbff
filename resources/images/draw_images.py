#!/usr/bin/env python3
"""Draws the program's pictures, icons and cursors as PNG files.

Every image is drawn here from simple shapes (nothing is copied from
elsewhere). Run it after changing a drawing; the PNG files beside it are
compiled into the program as Qt resources:

    python3 resources/images/draw_images.py

Needs Pillow (python3-pil). Shapes are drawn four times larger and scaled
down, which gives smooth edges.
"""
import os
import math

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 4  # supersampling factor

# Colours
BLACK = (20, 20, 20, 255)
GREY = (128, 128, 128, 255)
LIGHT = (200, 200, 200, 255)
WHITE = (255, 255, 255, 255)
BLUE = (40, 90, 190, 255)
LBLUE = (150, 190, 240, 255)
RED = (200, 40, 40, 255)
GREEN = (40, 150, 60, 255)
YELLOW = (240, 200, 60, 255)
ORANGE = (235, 140, 40, 255)
PAPER = (250, 250, 240, 255)
FOLDER = (235, 200, 90, 255)
SILVER = (215, 220, 228, 255)
PURPLE = (130, 70, 170, 255)


class Canvas:
    """A drawing surface in logical pixels, drawn at SS times the size."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.img = Image.new("RGBA", (w * SS, h * SS), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)

    def _b(self, box):
        return [v * SS for v in box]

    def rect(self, box, fill=None, outline=BLACK, width=1):
        self.d.rectangle(self._b(box), fill=fill, outline=outline, width=int(width * SS))

    def rrect(self, box, r, fill=None, outline=BLACK, width=1):
        self.d.rounded_rectangle(self._b(box), radius=r * SS, fill=fill, outline=outline, width=int(width * SS))

    def ellipse(self, box, fill=None, outline=BLACK, width=1):
        self.d.ellipse(self._b(box), fill=fill, outline=outline, width=int(width * SS))

    def poly(self, pts, fill=None, outline=BLACK, width=1):
        p = [(x * SS, y * SS) for x, y in pts]
        self.d.polygon(p, fill=fill)
        if outline is not None:
            self.d.line(p + [p[0]], fill=outline, width=int(width * SS), joint="curve")

    def line(self, pts, fill=BLACK, width=1):
        self.d.line([(x * SS, y * SS) for x, y in pts], fill=fill, width=int(width * SS), joint="curve")

    def text(self, xy, s, size, fill=BLACK, bold=False, anchor="la"):
        name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
        try:
            font = ImageFont.truetype(os.path.join("/usr/share/fonts/truetype/dejavu", name), size * SS)
        except OSError:
            font = ImageFont.load_default()
        self.d.text((xy[0] * SS, xy[1] * SS), s, font=font, fill=fill, anchor=anchor)

    def save(self, name):
        out = self.img.resize((self.w, self.h), Image.LANCZOS)
        out.save(os.path.join(HERE, name), optimize=True)


# ---- shared motifs (drawn into a box x, y, size s) ------------------------

def disc(c, x, y, s, colour=SILVER, label=None):
    c.ellipse((x, y, x + s, y + s), fill=colour, outline=GREY)
    c.ellipse((x + s * 0.12, y + s * 0.12, x + s * 0.88, y + s * 0.88), fill=None, outline=(255, 255, 255, 160),
              width=max(1, s / 24))
    if label:
        c.poly([(x + s * 0.5, y + s * 0.5), (x + s * 0.95, y + s * 0.35), (x + s * 0.9, y + s * 0.2)], fill=label,
               outline=None)
    c.ellipse((x + s * 0.36, y + s * 0.36, x + s * 0.64, y + s * 0.64), fill=WHITE, outline=GREY)
    c.ellipse((x + s * 0.45, y + s * 0.45, x + s * 0.55, y + s * 0.55), fill=(0, 0, 0, 0), outline=GREY)


def sheet(c, x, y, w, h, fill=PAPER, lines=True):
    f = min(w, h) * 0.3
    c.poly([(x, y), (x + w - f, y), (x + w, y + f), (x + w, y + h), (x, y + h)], fill=fill, outline=BLACK)
    c.line([(x + w - f, y), (x + w - f, y + f), (x + w, y + f)], fill=BLACK)
    if lines:
        for i in range(3):
            yy = y + h * (0.4 + 0.17 * i)
            c.line([(x + w * 0.2, yy), (x + w * 0.8, yy)], fill=GREY)


def folder(c, x, y, w, h, fill=FOLDER):
    c.poly([(x, y + h * 0.15), (x + w * 0.4, y + h * 0.15), (x + w * 0.5, y + h * 0.3), (x + w, y + h * 0.3),
            (x + w, y + h), (x, y + h)], fill=fill, outline=BLACK)
    c.line([(x, y + h * 0.35), (x + w, y + h * 0.35)], fill=(150, 110, 30, 255))


def note(c, x, y, s, fill=BLUE):
    """A musical note."""
    c.ellipse((x, y + s * 0.68, x + s * 0.38, y + s), fill=fill, outline=fill)
    c.line([(x + s * 0.36, y + s * 0.84), (x + s * 0.36, y + s * 0.05)], fill=fill, width=max(1, s / 10))
    c.poly([(x + s * 0.36, y + s * 0.05), (x + s * 0.85, y + s * 0.25), (x + s * 0.85, y + s * 0.42),
            (x + s * 0.36, y + s * 0.22)], fill=fill, outline=fill)


def arrow(c, x0, y0, x1, y1, fill=GREEN, width=2):
    c.line([(x0, y0), (x1, y1)], fill=fill, width=width)
    a = math.atan2(y1 - y0, x1 - x0)
    h = 3 + width * 1.5
    c.poly([(x1 + math.cos(a) * 1, y1 + math.sin(a) * 1),
            (x1 - h * math.cos(a - 0.5), y1 - h * math.sin(a - 0.5)),
            (x1 - h * math.cos(a + 0.5), y1 - h * math.sin(a + 0.5))], fill=fill, outline=fill)


def drive_box(c, x, y, w, h, fill=LIGHT):
    c.rrect((x, y, x + w, y + h), 2, fill=fill, outline=BLACK)
    c.rect((x + w * 0.12, y + h * 0.35, x + w * 0.88, y + h * 0.55), fill=GREY, outline=BLACK)
    c.ellipse((x + w * 0.78, y + h * 0.7, x + w * 0.88, y + h * 0.85), fill=GREEN, outline=None)


def printer(c, x, y, s):
    sheet(c, x + s * 0.25, y, s * 0.5, s * 0.4, lines=False)
    c.rrect((x, y + s * 0.35, x + s, y + s * 0.8), 2, fill=LIGHT, outline=BLACK)
    c.rect((x + s * 0.2, y + s * 0.65, x + s * 0.8, y + s), fill=PAPER, outline=BLACK)
    c.ellipse((x + s * 0.8, y + s * 0.45, x + s * 0.9, y + s * 0.55), fill=GREEN, outline=None)


def flame(c, x, y, s):
    c.poly([(x + s * 0.5, y), (x + s * 0.9, y + s * 0.6), (x + s * 0.7, y + s), (x + s * 0.3, y + s),
            (x + s * 0.1, y + s * 0.6)], fill=ORANGE, outline=RED)
    c.poly([(x + s * 0.5, y + s * 0.4), (x + s * 0.7, y + s * 0.75), (x + s * 0.5, y + s),
            (x + s * 0.3, y + s * 0.75)], fill=YELLOW, outline=None)


# ---- tool bar pictures, 24 x 24 ------------------------------------------

def tb(name, draw):
    c = Canvas(24, 24)
    draw(c)
    c.save(name)


def tb_new(c):          # 1410 new job
    sheet(c, 4, 2, 15, 20)
    c.line([(17, 1), (17, 7)], fill=YELLOW, width=2)
    c.line([(14, 4), (20, 4)], fill=YELLOW, width=2)


def tb_open(c):         # 1415 open project
    folder(c, 1, 5, 20, 16)
    c.poly([(5, 12), (23, 12), (19, 21), (1, 21)], fill=(250, 220, 120, 255), outline=BLACK)


def tb_save(c):         # 1420 save
    c.rrect((2, 2, 22, 22), 2, fill=BLUE, outline=BLACK)
    c.rect((6, 2, 18, 9), fill=WHITE, outline=BLACK)
    c.rect((14, 3, 16, 8), fill=BLUE, outline=None)
    c.rect((5, 13, 19, 22), fill=LIGHT, outline=BLACK)


def tb_drives(c):       # 1425 drives window
    drive_box(c, 1, 5, 14, 8)
    drive_box(c, 9, 13, 14, 8)


def tb_about(c):        # 1426 about
    c.ellipse((2, 2, 22, 22), fill=BLUE, outline=BLACK)
    c.text((12, 12), "?", 15, fill=WHITE, bold=True, anchor="mm")


def tb_append(c):       # 1430 read a session back (append)
    disc(c, 1, 5, 17)
    sheet(c, 14, 1, 9, 12, lines=False)
    arrow(c, 10, 14, 19, 21, fill=GREEN, width=2)


def tb_playlist(c):     # 1441 import an MP3 playlist
    sheet(c, 2, 2, 15, 20)
    note(c, 10, 9, 13, fill=PURPLE)


def tb_explorer(c):     # 204 open the file manager
    folder(c, 1, 4, 16, 13)
    c.ellipse((12, 11, 20, 19), fill=(220, 240, 255, 255), outline=BLACK, width=1.5)
    c.line([(19, 18), (23, 23)], fill=BLACK, width=2.5)


def tb_cdplayer(c):     # 206 CD player
    disc(c, 1, 1, 16)
    c.poly([(13, 12), (23, 18), (13, 23)], fill=GREEN, outline=BLACK)


def tb_print(c):        # 207 print
    printer(c, 1, 2, 22)


def tb_device(c):       # 1231 device status
    drive_box(c, 1, 3, 22, 12)
    c.rect((4, 17, 20, 22), fill=PAPER, outline=BLACK)
    c.line([(6, 19.5), (18, 19.5)], fill=GREEN, width=1.5)


def tb_write(c):        # 1232 write the disc
    disc(c, 1, 4, 19)
    flame(c, 13, 1, 10)


def tb_fixate(c):       # 1233 fixate the disc
    disc(c, 1, 1, 19)
    c.ellipse((12, 12, 23, 23), fill=YELLOW, outline=BLACK)
    c.line([(14.5, 17.5), (17, 20), (21, 14.5)], fill=BLACK, width=1.5)


# device window tool bar

def tb_speed_up(c):     # 120 raise the speed
    c.poly([(12, 2), (22, 14), (16, 14), (16, 22), (8, 22), (8, 14), (2, 14)], fill=GREEN, outline=BLACK)


def tb_speed_down(c):   # 140 lower the speed
    c.poly([(12, 22), (22, 10), (16, 10), (16, 2), (8, 2), (8, 10), (2, 10)], fill=RED, outline=BLACK)


def tb_testmode(c):     # 180 test mode on or off
    disc(c, 1, 1, 18)
    c.rect((11, 11, 23, 23), fill=YELLOW, outline=BLACK)
    c.text((17, 17.5), "T", 10, fill=BLACK, bold=True, anchor="mm")


def tb_eject(c):        # 182 eject
    c.poly([(12, 3), (21, 13), (3, 13)], fill=GREY, outline=BLACK)
    c.rect((3, 16, 21, 20), fill=GREY, outline=BLACK)


def tb_load(c):         # 183 load the tray
    c.poly([(12, 13), (21, 3), (3, 3)], fill=GREY, outline=BLACK)
    c.rect((3, 16, 21, 20), fill=GREY, outline=BLACK)


def tb_erase(c):        # 205 erase a rewritable disc
    disc(c, 1, 1, 19, colour=(200, 205, 230, 255))
    c.poly([(11, 20), (18, 11), (23, 15), (16, 23), (12, 23)], fill=(240, 150, 170, 255), outline=BLACK)


def tb_report(c):       # 1230 disc report
    disc(c, 1, 1, 14)
    sheet(c, 9, 6, 14, 17)


# ---- tree-row pictures, 26 x 16, and expanders, 16 x 16 ------------------

def row(name, draw):
    c = Canvas(26, 16)
    draw(c)
    c.save(name)


def row_project(c):     # 500 project (a disc)
    disc(c, 5, 0, 16, label=BLUE)


def row_track(c):       # 505 track
    c.rect((4, 2, 22, 14), fill=LBLUE, outline=BLACK)
    c.line([(7, 8), (19, 8)], fill=BLUE, width=2)


def row_audio(c):       # 510 audio track
    c.rect((3, 2, 23, 14), fill=(230, 225, 250, 255), outline=BLACK)
    note(c, 8, 3, 11, fill=PURPLE)


def row_iso(c):         # 520 ISO (data) track
    c.rect((3, 2, 23, 14), fill=(220, 240, 220, 255), outline=BLACK)
    c.text((13, 8.5), "ISO", 7, fill=GREEN, bold=True, anchor="mm")


def row_file(c):        # 540 file or directory entry
    sheet(c, 8, 1, 11, 14)


def row_imported(c):    # 545 entry imported from a disc
    sheet(c, 8, 1, 11, 14, fill=(225, 235, 250, 255))
    c.ellipse((15, 8, 23, 16), fill=SILVER, outline=GREY)
    c.ellipse((18, 11, 20, 13), fill=WHITE, outline=None)


def row_image(c):       # 580 image track
    c.rect((3, 2, 23, 14), fill=(250, 235, 210, 255), outline=BLACK)
    c.text((13, 8.5), "IMG", 7, fill=ORANGE, bold=True, anchor="mm")


def expander(name, sign):
    c = Canvas(16, 16)
    if sign is None:        # 550 leaf: the tree line only
        c.line([(8, 0), (8, 16)], fill=GREY)
        c.line([(8, 8), (16, 8)], fill=GREY)
    else:
        c.rect((3, 3, 13, 13), fill=WHITE, outline=GREY)
        c.line([(5.5, 8), (10.5, 8)], fill=BLACK, width=1.2)
        if sign == "+":
            c.line([(8, 5.5), (8, 10.5)], fill=BLACK, width=1.2)
    c.save(name)


# ---- icons, 32 x 32 ------------------------------------------------------

def icon(name, draw):
    c = Canvas(32, 32)
    draw(c)
    c.save(name)


def ic_program(c):      # 100 the program
    disc(c, 1, 4, 26, label=BLUE)
    c.line([(20, 29), (30, 6)], fill=(90, 60, 30, 255), width=3)   # a quill
    c.poly([(30, 2), (31, 10), (24, 20), (22, 18)], fill=WHITE, outline=BLACK)


def ic_project_win(c):  # 171 project window
    c.rect((2, 3, 30, 29), fill=WHITE, outline=BLACK)
    c.rect((2, 3, 30, 8), fill=BLUE, outline=BLACK)
    disc(c, 5, 11, 14, label=BLUE)
    c.line([(21, 14), (28, 14)], fill=GREY)
    c.line([(21, 19), (28, 19)], fill=GREY)
    c.line([(21, 24), (28, 24)], fill=GREY)


def ic_templates(c):    # 176 templates window
    folder(c, 2, 4, 14, 11)
    note(c, 18, 3, 12, fill=PURPLE)
    c.rect((3, 19, 14, 29), fill=(220, 240, 220, 255), outline=BLACK)
    c.rect((17, 19, 29, 29), fill=(250, 235, 210, 255), outline=BLACK)


def ic_dir_win(c):      # 177 directory window
    folder(c, 2, 4, 28, 24)
    for i in range(3):
        c.line([(7, 16 + 4 * i), (25, 16 + 4 * i)], fill=(150, 110, 30, 255))


def ic_drives_win(c):   # 178 drives window
    drive_box(c, 2, 4, 22, 11)
    drive_box(c, 8, 17, 22, 11)


def ic_report_win(c):   # 190 disc report window
    disc(c, 1, 1, 20)
    sheet(c, 13, 9, 17, 22)


def ic_fixed(c):        # 195 fixed drive, also the file-system window
    c.poly([(3, 12), (9, 6), (31, 6), (25, 12)], fill=SILVER, outline=BLACK)
    c.poly([(25, 12), (31, 6), (31, 18), (25, 24)], fill=GREY, outline=BLACK)
    c.rect((3, 12, 25, 24), fill=LIGHT, outline=BLACK)
    c.ellipse((19, 16, 22, 19), fill=GREEN, outline=None)


def ic_removable(c):    # 196 removable drive
    c.rrect((2, 8, 30, 26), 3, fill=LIGHT, outline=BLACK)
    c.rect((6, 14, 26, 17), fill=BLACK, outline=None)
    c.rect((8, 2, 24, 12), fill=BLUE, outline=BLACK)
    c.rect((11, 3, 21, 7), fill=SILVER, outline=None)


def ic_remote(c):       # 199 remote drive
    ic_fixed(c)
    c.line([(14, 24), (14, 29)], fill=BLACK, width=1.5)
    c.line([(4, 29), (26, 29)], fill=BLACK, width=1.5)


def ic_device_win(c):   # 202 device window
    drive_box(c, 1, 3, 30, 15)
    disc(c, 8, 14, 16)


# ---- the start-up and about pictures, 300 x 300 --------------------------

def splash(name, about):
    c = Canvas(300, 300)
    c.rect((0, 0, 299, 299), fill=(235, 238, 245, 255), outline=GREY)
    for i in range(12):     # soft rays behind the disc
        a = i * math.pi / 6
        c.line([(150, 125), (150 + 140 * math.cos(a), 125 + 140 * math.sin(a))], fill=(220, 225, 238, 255),
               width=14)
    disc(c, 75, 40, 150, label=BLUE)
    c.line([(210, 200), (268, 60)], fill=(90, 60, 30, 255), width=6)
    c.poly([(270, 40), (278, 80), (236, 150), (222, 142)], fill=WHITE, outline=BLACK, width=2)
    c.text((150, 222), "Quillory", 30, fill=BLUE, bold=True, anchor="mm")
    c.text((150, 248), "CD-R und CD-RW schreiben", 12, fill=BLACK, anchor="mm")
    if about:
        c.text((150, 266), "Version 2.0", 10, fill=GREY, anchor="mm")
    else:
        c.text((150, 272), "wird gestartet ...", 11, fill=GREY, anchor="mm")
    c.save(name)


# ---- cursors, 32 x 32, hot spot top left (1, 1) --------------------------

def pointer(c):
    c.poly([(1, 1), (1, 17), (5, 13), (8, 20), (10, 19), (7, 12), (12, 12)], fill=WHITE, outline=BLACK)


def cursor(name, badge):
    c = Canvas(32, 32)
    pointer(c)
    badge(c)
    c.save(name)


def cur_allowed(c):     # 200 drop allowed
    c.rect((14, 16, 30, 30), fill=WHITE, outline=BLACK)
    c.line([(22, 19), (22, 27)], fill=GREEN, width=2)
    c.line([(18, 23), (26, 23)], fill=GREEN, width=2)


def cur_denied(c):      # 210 drop refused
    c.ellipse((14, 14, 30, 30), fill=WHITE, outline=RED, width=2.5)
    c.line([(17, 27), (27, 17)], fill=RED, width=2.5)


def drag_badge(draw_small):
    def f(c):
        c.rect((13, 15, 31, 31), fill=WHITE, outline=GREY)
        draw_small(c)
    return f


CURSORS = {
    200: cur_allowed,
    210: cur_denied,
    230: drag_badge(lambda c: note(c, 17, 17, 12, fill=PURPLE)),                 # audio track
    240: drag_badge(lambda c: c.text((22, 23.5), "ISO", 6, fill=GREEN, bold=True, anchor="mm")),
    250: drag_badge(lambda c: folder(c, 15, 18, 14, 11)),                         # directory
    260: drag_badge(lambda c: c.text((22, 23.5), "IMG", 6, fill=ORANGE, bold=True, anchor="mm")),
    270: drag_badge(lambda c: disc(c, 15, 17, 13, label=BLUE)),                   # project
    280: drag_badge(lambda c: sheet(c, 17, 17, 10, 13)),                          # file
    290: drag_badge(lambda c: (sheet(c, 15, 17, 9, 11), sheet(c, 19, 19, 9, 11))),  # several rows
}


def main():
    toolbar = {
        1410: tb_new, 1415: tb_open, 1420: tb_save, 1425: tb_drives, 1426: tb_about, 1430: tb_append,
        1441: tb_playlist, 204: tb_explorer, 206: tb_cdplayer, 207: tb_print, 1231: tb_device,
        1232: tb_write, 1233: tb_fixate, 120: tb_speed_up, 140: tb_speed_down, 180: tb_testmode,
        182: tb_eject, 183: tb_load, 205: tb_erase, 1230: tb_report,
    }
    for n, f in toolbar.items():
        tb("pic_%d.png" % n, f)
    rows = {500: row_project, 505: row_track, 510: row_audio, 520: row_iso, 540: row_file,
            545: row_imported, 580: row_image}
    for n, f in rows.items():
        row("pic_%d.png" % n, f)
    expander("pic_550.png", None)
    expander("pic_560.png", "-")
    expander("pic_570.png", "+")
    splash("pic_256.png", False)
    splash("pic_257.png", True)
    icons = {100: ic_program, 171: ic_project_win, 176: ic_templates, 177: ic_dir_win, 178: ic_drives_win,
             190: ic_report_win, 195: ic_fixed, 196: ic_removable, 199: ic_remote, 202: ic_device_win}
    for n, f in icons.items():
        icon("icon_%d.png" % n, f)
    for n, f in CURSORS.items():
        cursor("cursor_%d.png" % n, f)


if __name__ == "__main__":
    main()
