// Dialog layouts and the window definition of the disc report, by resource
// id. Control ids, kinds and texts are the ones the dialogs' code looks up;
// the pixel layout is ours. Static labels carry id 0.
#include <initializer_list>
#include <utility>

#include "platform/tk/tk_resources.h"
#include "resources/res.h"

namespace res {
namespace {

using tk::ControlDef;
using tk::ControlKind;
using tk::DialogDef;
using tk::Rect;
namespace f = tk::ctl;

// Row heights of the layouts.
constexpr float kRow = 24;     // edits, labels, values
constexpr float kCheck = 22;   // check boxes and radio buttons
constexpr float kButton = 28;  // push buttons
constexpr float kCombo = 26;   // drop-down lists
// Space kept free to the right of the closing buttons and below them; the layouts also start most
// of their controls at this distance from the left edge.
constexpr float kMargin = 10;
// Width of the closing buttons only; buttons inside a layout give their own.
constexpr float kButtonWidth = 104;
// Path rows are laid out around this width: in a dialog 480 wide the button starts at 432 and ends
// at 470, which leaves the margin of 10.
constexpr float kBrowseWidth = 38;

// The layouts are written as position and size, while Rect holds edges: R(10, 10, 70, 24) gives
// the edges 10, 10, 80 and 34.
Rect R(float x, float y, float w, float h) { return Rect{x, y, x + w, y + h}; }

// The common end of the control helpers below. They fix the kind, the height and the standing
// flags, so a change to a row height reaches the layouts through them.
ControlDef Make(ControlKind kind, int id, Rect r, const char* text = "", unsigned flags = 0, int image = 0) {
  ControlDef c;
  c.kind = kind;
  c.id = id;
  c.rect = r;
  c.text = text;
  c.flags = flags;
  c.image = image;
  return c;
}

// A fixed label.
ControlDef Label(float x, float y, float w, const char* text) {
  return Make(ControlKind::Text, 0, R(x, y, w, kRow), text);
}
// A text the code fills in (framed so that an empty one still shows its place).
ControlDef Value(int id, float x, float y, float w, const char* text = "", unsigned flags = 0) {
  return Make(ControlKind::Text, id, R(x, y, w, kRow), text, flags | f::kBorder);
}
// A status or percentage text without frame.
ControlDef Status(int id, float x, float y, float w, const char* text = "", unsigned flags = 0) {
  return Make(ControlKind::Text, id, R(x, y, w, kRow), text, flags);
}
ControlDef Edit(int id, float x, float y, float w, const char* text = "", unsigned flags = 0) {
  return Make(ControlKind::Edit, id, R(x, y, w, kRow), text, flags);
}
ControlDef Button(int id, float x, float y, float w, const char* text, unsigned flags = 0) {
  return Make(ControlKind::PushButton, id, R(x, y, w, kButton), text, flags);
}
// The "..." button at the right of a path field at row y.
ControlDef Browse(int id, float x, float y) { return Button(id, x, y - 2, kBrowseWidth, "..."); }
ControlDef Check(int id, float x, float y, float w, const char* text, unsigned flags = 0) {
  return Make(ControlKind::CheckBox, id, R(x, y, w, kCheck), text, flags);
}
ControlDef Radio(int id, float x, float y, float w, const char* text, unsigned flags = 0) {
  return Make(ControlKind::RadioButton, id, R(x, y, w, kCheck), text, flags);
}
ControlDef Combo(int id, float x, float y, float w, unsigned flags = 0) {
  // Moved up by 1 because a combo is 26 high and a row 24: at y 72 it covers 71 to 97, centred on
  // a label that covers 72 to 96.
  return Make(ControlKind::ListButton, id, R(x, y - 1, w, kCombo), "", flags);
}
ControlDef Group(float x, float y, float w, float h, const char* text) {
  return Make(ControlKind::GroupBox, 0, R(x, y, w, h), text);
}
ControlDef List(int id, float x, float y, float w, float h, unsigned flags = 0) {
  return Make(ControlKind::ListBox, id, R(x, y, w, h), "", flags);
}

// One entry of the closing row. Position and size are missing on purpose, as Builder::Buttons
// works them out from the number of entries.
struct ButtonDef {
  int id;
  const char* text;
  unsigned flags = 0;
};

// A dialog of the given client size; `bottom` is the top of its button row.
class Builder {
 public:
  // Both sizes must be known at the start: the width places the closing buttons from the right,
  // and buttonRowTop gives both their top and, in Done, the dialog's height. Nothing checks that
  // the added controls end above that row.
  Builder(int id, const char* title, float width, float buttonRowTop)
      : width_(width), bottom_(buttonRowTop) {
    def_.id = id;
    def_.title = title;
  }

  Builder& Add(ControlDef c) {
    def_.controls.push_back(std::move(c));
    return *this;
  }
  // The elements of an initializer list are const, so they are copied here, not moved. Controls
  // keep the order in which they are listed.
  Builder& Add(std::initializer_list<ControlDef> cs) {
    for (const auto& c : cs) def_.controls.push_back(c);
    return *this;
  }

  // The row of closing buttons, right-aligned at the bottom.
  Builder& Buttons(std::initializer_list<ButtonDef> buttons) {
    // Each button takes its width plus a gap of 8, and the last gap is given back. For 3 buttons
    // in a width of 500 this is 500 - 10 - 336 + 8 = 162; they start at 162, 274 and 386, and the
    // last ends at 490, the margin away from the edge.
    float x = width_ - kMargin - static_cast<float>(buttons.size()) * (kButtonWidth + 8) + 8;
    for (const auto& b : buttons) {
      Add(Button(b.id, x, bottom_, kButtonWidth, b.text, b.flags));
      x += kButtonWidth + 8;
    }
    return *this;
  }

  // Moves the definition out, so a builder is good for one call, made last. The height follows
  // from the button row: a top of 372 gives 372 + 28 + 10 = 410.
  DialogDef Done() {
    def_.rect = Rect{0, 0, width_, bottom_ + kButton + kMargin};
    return std::move(def_);
  }

 private:
  DialogDef def_;
  float width_;
  float bottom_;
};

// ---- project and data-track dialogs ---------------------------------------

DialogDef IsoOptions() {  // 102, DlgIso
  Builder b(dlg::kIso, "Optionen zum ISO-Track ", 500, 372);
  // The group boxes are plain controls with id 0 and do not contain the radio buttons; they only
  // surround them by position. Moving a group therefore means moving its rows as well. The edits
  // 160 and 165 are read-only, so their text comes from code and not from typing.
  b.Add({Group(10, 8, 235, 124, "Dateinamen"),
         Radio(175, 22, 30, 215, "ISO Level &1"),
         Radio(185, 22, 54, 215, "ISO Level &3"),
         Radio(195, 22, 78, 215, "&Joliet"),
         Radio(190, 22, 102, 215, "&Keine Anpassung"),
         Group(255, 8, 235, 76, "Sektormodus"),
         Radio(1003, 267, 30, 215, "&CD-ROM (Mode 1)"),
         Radio(1004, 267, 54, 215, "&XA-Track (Mode 2)"),
         Label(255, 98, 150, "Schachtelungstiefe:"),
         Edit(115, 410, 98, 80),
         Check(125, 10, 144, 480, "&Archiv-Bit löschen beim Beschreiben der CD"),
         Check(135, 10, 170, 480, "Nur Dateien mit gesetztem Archiv-Bit übernehmen"),
         Group(10, 202, 480, 90, "AUTORUN.INF"),
         Label(22, 226, 170, "Auto&start-Anwendung:"),
         Edit(160, 196, 226, 282, "", f::kReadOnly),
         Label(22, 258, 170, "&CD-Symbol:"),
         Edit(165, 196, 258, 282, "", f::kReadOnly),
         Button(155, 10, 314, 180, "&Image erzeugen..."),
         Button(170, 200, 314, 180, "&Volume Descriptor")});
  // 510, 310 and 561 are the shared ids kOk, kCancel and kHelp of res::ctl, which most closing
  // rows use. The button texts differ between dialogs, so code should go by the id.
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Id 220 is the editable name here, not the status text it is in the dialogs that show progress.
// The three sums at the bottom are framed texts without an initial value, to be filled by code.
DialogDef ProjectInfo() {  // 201, DlgProject
  Builder b(dlg::kProject, "Information zum Projekt", 440, 336);
  b.Add({Label(10, 10, 70, "Name:"),
         Edit(220, 80, 10, 350),
         Label(10, 44, 100, "Tracks:"),
         Label(250, 44, 70, "Frames"),
         List(230, 10, 68, 310, 150),
         Button(405, 330, 68, 100, "&Höher"),
         Button(415, 330, 102, 100, "&Tiefer"),
         Label(10, 230, 120, "Summe:"),
         Value(240, 140, 230, 100),
         Label(10, 260, 120, "Pregap:"),
         Value(250, 140, 260, 100),
         Label(10, 290, 120, "Gesamtbedarf:"),
         Value(260, 140, 290, 100)});
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The rows differ only in id, label and flags, so they come from a table. Ids 857 to 859, the
// three dates, are read-only; the seven before them can be edited.
DialogDef IsoVolumeDescriptor() {  // 1206, VXIsoInfoDlg
  Builder b(dlg::kIsoInfo, "ISO 9660 Volume Descriptor", 500, 322);
  struct Row {
    int id;
    const char* label;
    unsigned flags;
  };
  const Row rows[] = {
      {850, "&Herausgeber:", 0},      {851, "P&rogramm:", 0},           {852, "App&lication:", 0},
      {853, "&Label:", 0},            {854, "&Copyright:", 0},          {855, "&Bibliography:", 0},
      {856, "&Zusammenfassung:", 0},  {857, "&Erstellt:", f::kReadOnly}, {858, "&Geändert am:", f::kReadOnly},
      {859, "&Letzter Zugriff:", f::kReadOnly},
  };
  float y = 10;
  for (const auto& r : rows) {
    b.Add({Label(10, y, 150, r.label), Edit(r.id, 170, y, 320, "", r.flags)});
    // A row of 24 and a gap of 6. The ten rows start at 10 to 280 and the last ends at 304, above
    // the button row at 322. An eleventh would cover 310 to 334, so the builder's last argument
    // would have to grow with it.
    y += 30;
  }
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Path field and browse button carry the shared ids 340 and 360. Status and percentage share the
// line at 76: the first ends at 370, the second runs from 380 to 470, so a long status text has no
// room to spread.
DialogDef CreateImage() {  // 950, VXCreateImageDlg
  Builder b(dlg::kCreateImage, "Image für ISO-Track erzeugen ", 480, 116);
  b.Add({Label(10, 10, 60, "&Datei:"),
         Edit(340, 80, 10, 344),
         Browse(360, 432, 10),
         Check(210, 10, 44, 300, "Aktuelle CD &erweitern"),
         Status(220, 10, 76, 360),
         Status(375, 380, 76, 90, "0 %")});
  b.Buttons({{510, "&Schreiben", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Id 375 holds a count of entries here and not a percentage, so it takes a line of its own. The
// only closing button is the cancel button, and as the default it also answers Enter.
DialogDef ScanFolder() {  // 2400, VXScanDlg
  Builder b(dlg::kScanFolder, "Ordner wird gelesen", 480, 72);
  b.Add({Status(220, 10, 10, 460), Status(375, 10, 38, 460, "0 Einträge")});
  b.Buttons({{310, "&Abbrechen", f::kDefault}});
  return b.Done();
}

// ---- track and file property dialogs --------------------------------------

DialogDef FileInfo() {  // 501, VXFileInfoDlg
  Builder b(dlg::kFileInfo, "Datei-Information", 480, 256);
  b.Add({Label(10, 10, 140, "&Name:"),
         Edit(220, 150, 10, 320),
         Label(10, 40, 140, "Original&pfad:"),
         Edit(520, 150, 40, 320, "", f::kReadOnly),
         Label(10, 70, 140, "&letzte Änderung:"),
         Edit(540, 150, 70, 320, "", f::kReadOnly),
         Label(10, 100, 140, "&Größe:"),
         Edit(530, 150, 100, 320, "", f::kReadOnly),
         Check(560, 10, 136, 300, "&Versteckte Datei"),
         Group(10, 164, 460, 78, "AUTORUN.INF"),
         Check(160, 22, 186, 420, "&Autostart-Anwendung"),
         Check(165, 22, 212, 420, "&CD-Symboldatei")});
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The path (520) can be edited here, while FileInfo shows the same id read-only. 610 is a framed
// text that starts empty, and 305 is the playback button, which ReadTrack also has but starts
// disabled.
DialogDef AudioTrack() {  // 602, DlgAudio
  Builder b(dlg::kAudio, "Audio Image", 480, 150);
  b.Add({Label(10, 10, 70, "&Name:"),
         Edit(220, 80, 10, 390),
         Label(10, 42, 70, "&Pfad:"),
         Edit(520, 80, 42, 344),
         Browse(360, 432, 42),
         Value(610, 10, 76, 460),
         Button(305, 10, 110, 130, "&Wiedergabe")});
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Three groups of 148 with gaps of 8 fill the width: 10 to 158, 166 to 314 and 322 to 470. Each
// frames one pair of radio buttons: 1005 and 1006, 1003 and 1004, 1007 and 1008. The middle pair
// has the ids that IsoOptions uses for the sector mode.
DialogDef ExternImage() {  // 1001, DlgExternImage
  Builder b(dlg::kExternImage, "Externes Image", 480, 184);
  b.Add({Label(10, 10, 70, "&Pfad:"),
         Edit(520, 80, 10, 344),
         Browse(360, 432, 10),
         Group(10, 44, 148, 82, "Datenformat:"),
         Radio(1005, 22, 68, 128, "&CD-ROM"),
         Radio(1006, 22, 94, 128, "A&udio"),
         Group(166, 44, 148, 82, "Trackmode:"),
         Radio(1003, 178, 68, 128, "Mode &1"),
         Radio(1004, 178, 94, 128, "Mode &2"),
         Group(322, 44, 148, 82, "Trackform:"),
         Radio(1007, 334, 68, 128, "&Form 1"),
         Radio(1008, 334, 94, 128, "Fo&rm 2"),
         Label(10, 142, 110, "&Blockgröße:"),
         Combo(350, 120, 142, 120)});
  b.Buttons({{510, "OK", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// ---- settings ---------------------------------------------------------------

DialogDef Setup() {  // 701, VXSetupDlg
  Builder b(dlg::kSetup, "Systemeinstellungen", 520, 300);
  b.Add({Label(10, 10, 500, "Verzeichnis für Images und temporäre Dateien:"),
         Edit(520, 10, 36, 454),
         Browse(742, 472, 36),
         Label(10, 72, 130, "Firma:"),
         Edit(120, 150, 72, 360),
         Label(10, 102, 130, "Systemname:"),
         Edit(710, 150, 102, 360),
         Group(10, 136, 500, 78, "Beim Programmstart"),
         Check(720, 22, 158, 470, "Neues Projekt anlegen"),
         Check(725, 22, 184, 470, "Gerätefenster öffnen"),
         Check(741, 10, 224, 500, "MP3-Playlisten in nummerierte Verzeichnisse aufteilen"),
         Label(10, 258, 130, "CD-Schreiber:"),
         Combo(730, 150, 258, 360)});
  b.Buttons({{510, "OK", f::kDefault}, {310, "Schließen"}, {561, "&Hilfe"}});
  return b.Done();
}

// ---- writing ------------------------------------------------------------------

DialogDef Write() {  // 1102, VXWriteDlg
  Builder b(dlg::kWrite, "CD schreiben ", 520, 344);
  b.Add({Label(10, 10, 120, "CD-Schreiber:"),
         Value(730, 130, 10, 380),
         Group(10, 44, 245, 150, "Schreiber"),
         Label(22, 68, 130, "Geschwindigkeit:"),
         Combo(410, 160, 68, 84),
         Label(22, 100, 130, "&Kopien:"),
         Edit(1130, 160, 100, 84, "1"),
         Check(480, 22, 134, 220, "&Testmodus"),
         Check(1147, 22, 162, 220, "&Disk at once"),
         Group(265, 44, 245, 150, "Optionen"),
         Check(1115, 277, 68, 220, "&Fixieren"),
         Check(210, 277, 96, 220, "&Multisession"),
         Check(1125, 277, 124, 220, "&Verifizieren"),
         Group(10, 204, 500, 92, "ISO-Track"),
         Radio(1135, 22, 228, 200, "&On the Fly"),
         Radio(1140, 232, 228, 200, "&Image"),
         Edit(340, 22, 258, 434),
         Browse(360, 462, 258),
         Status(220, 10, 308, 400),
         Status(375, 420, 308, 90, "0 %", f::kHidden)});
  b.Buttons({{510, "&Schreiben", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Both closing button 510 and the window title speak of fixing the disc; the check box 210 is the
// multisession choice that Write also has under this id. The result line is 1620, not the shared
// status id 220.
DialogDef Fixate() {  // 1601, VXFixDlg
  Builder b(dlg::kFixate, "CD fixieren", 420, 116);
  b.Add({Label(10, 10, 100, "&TOC-Typ:"),
         Combo(1610, 120, 10, 290),
         Check(210, 10, 46, 300, "&Multisession"),
         Status(1620, 10, 78, 400)});
  b.Buttons({{510, "&Fixieren", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The ids here are the dialog's own: the status text is 2004, and the closing buttons are 1 and 2
// in place of 510 and 310. Code that looks for the shared ids finds none of them, and there is no
// help button.
DialogDef Blank() {  // 2000, DlgBlank
  Builder b(dlg::kBlank, "CD löschen", 380, 160);
  b.Add({Group(10, 8, 360, 104, "Option:"),
         Radio(2001, 22, 30, 330, "ganze CD löschen"),
         Radio(2002, 22, 56, 330, "letzte Session löschen"),
         Radio(2003, 22, 82, 330, "letzten Track löschen"),
         Status(2004, 10, 124, 360)});
  // Two buttons in a width of 380 start at 154 and 266, the last ending at 370.
  b.Buttons({{1, "&OK", f::kDefault}, {2, "&Abbrechen"}});
  return b.Done();
}

// ---- reading ------------------------------------------------------------------

DialogDef ReadTrack() {  // 301, VXReadTrackDlg
  Builder b(dlg::kReadTrack, "Track lesen", 480, 206);
  b.Add({Label(10, 10, 110, "Track:"),
         Value(370, 130, 10, 80),
         Label(10, 40, 110, "Typ:"),
         Value(330, 130, 40, 340),
         Label(10, 72, 110, "Blockgröße:"),
         Combo(350, 130, 72, 200),
         Label(10, 104, 110, "Datei:"),
         Edit(340, 130, 104, 294),
         Browse(360, 432, 104),
         Button(305, 130, 136, 130, "&Wiedergabe", f::kDisabled),
         Status(380, 10, 172, 120, "bereits gelesen:", f::kHidden),
         Status(375, 130, 172, 80, "0 %", f::kHidden)});
  b.Buttons({{510, "&Lesen", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The folder (520) is a plain edit without a browse button. Ids 370 and 340 are framed texts that
// show "..." until code fills them; 340 is the path edit in ReadTrack, so here it displays a file
// and takes no input.
DialogDef ReadTracklist() {  // 1800, DlgReadTracklist
  Builder b(dlg::kReadTracklist, "Trackliste lesen", 480, 172);
  b.Add({Label(10, 10, 130, "Tracks:"),
         Value(1805, 140, 10, 330),
         Label(10, 42, 130, "Verzeichnis:"),
         Edit(520, 140, 42, 330),
         Label(10, 76, 130, "Aktueller Track:"),
         Value(370, 140, 76, 80, "..."),
         Label(10, 106, 130, "Datei:"),
         Value(340, 140, 106, 330, "..."),
         Status(375, 140, 138, 80, "0 %", f::kHidden)});
  b.Buttons({{510, "&Lesen", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The start button has id 1, while cancel and help keep the shared 310 and 561. The status text is
// 1751 and the list above it 1752.
DialogDef ReadSession() {  // 1750, VXReadSessionDlg
  Builder b(dlg::kReadSession, "Session zurücklesen ", 400, 208);
  b.Add({Label(10, 10, 380, "Datentracks auf der CD:"),
         List(1752, 10, 34, 380, 130),
         Status(1751, 10, 172, 380)});
  b.Buttons({{1, "&Lesen", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// ---- guided jobs --------------------------------------------------------------

DialogDef Copy() {  // 2100, DlgCopy
  Builder b(dlg::kCopy, "Kopie einer CD anfertigen", 480, 148);
  b.Add({Label(10, 10, 110, "CD Label:"),
         Value(2101, 120, 10, 350),
         Label(10, 42, 110, "Länge:"),
         Value(2102, 120, 42, 150),
         Label(10, 76, 110, "Image-Datei:"),
         Edit(2103, 120, 76, 304),
         Browse(9, 432, 76),
         Status(2104, 10, 110, 460)});
  b.Buttons({{510, "&Start", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// Browse button 9 belongs to the folder field 2108 here and to the image file 2103 in Copy, so the
// id alone does not tell what is being chosen. The current track (2110) and the status (2109) are
// separate texts.
DialogDef CopyAudio() {  // 2105, DlgCopyAudio
  Builder b(dlg::kCopyAudio, "Audio-CD Kopie erstellen", 480, 180);
  b.Add({Label(10, 10, 120, "Trackliste:"),
         Value(2106, 130, 10, 340),
         Label(10, 42, 120, "Länge:"),
         Value(2107, 130, 42, 180),
         Label(10, 76, 120, "Verzeichnis:"),
         Edit(2108, 130, 76, 294),
         Browse(9, 432, 76),
         Label(10, 110, 120, "Aktueller Track:"),
         Value(2110, 130, 110, 340),
         Status(2109, 10, 142, 460)});
  b.Buttons({{510, "&Start", f::kDefault}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The ids of a path row are not neighbours in order: button 2207 belongs to the folder 2202, and
// button 2211 to the image file 2212. The four name choices stand two by two, with ids counted
// along the rows: 2203 and 2204 above, 2205 and 2206 below.
DialogDef Cdrom() {  // 2200, DlgCdrom
  Builder b(dlg::kCdrom, "CD-ROM Projekt erstellen", 500, 238);
  b.Add({Label(10, 10, 130, "CD Name/Label:"),
         Edit(2201, 140, 10, 350),
         Label(10, 42, 130, "Verzeichnis:"),
         Edit(2202, 140, 42, 304),
         Browse(2207, 452, 42),
         Label(10, 74, 130, "Image-Datei:"),
         Edit(2212, 140, 74, 304),
         Browse(2211, 452, 74),
         Group(10, 108, 480, 82, "Dateinamen"),
         Radio(2203, 22, 130, 220, "Joliet"),
         Radio(2204, 252, 130, 220, "ISO9660 - Level 1"),
         Radio(2205, 22, 158, 220, "ISO9660 - Level 3"),
         Radio(2206, 252, 158, 220, "Ohne Anpassung"),
         Status(2208, 10, 200, 370),
         Status(2209, 390, 200, 100)});
  // The start button is the default but begins disabled, so code has to enable it before the job
  // can be started.
  b.Buttons({{510, "&Erstellen", f::kDefault | f::kDisabled}, {310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// The choices are listed in the order shown, which is not the order of their ids; code must go by
// the id and not by the position.
DialogDef NewJob() {  // 2300, DlgNew
  Builder b(dlg::kNew, "Neues Projekt erstellen", 560, 248);
  struct Choice {
    int id;
    const char* button;
    const char* explanation;
  };
  const Choice choices[] = {
      {2301, "&Leeres Projekt", "Ein neues, leeres Projekt anlegen"},
      {2307, "&Audio-CD", "Ein Projekt für eine Audio-CD anlegen"},
      {2302, "&Daten-CD", "Ein Verzeichnis der Festplatte auf CD schreiben"},
      {2303, "&CD-Kopie", "Den Daten-Track einer CD kopieren"},
      {2308, "Audio-CD &Kopie", "Alle Tracks einer Audio-CD kopieren"},
      {2306, "&MP3-Playliste importieren", "Eine MP3-CD aus einer Playliste (M3U) erstellen"},
  };
  float y = 10;
  for (const auto& c : choices) {
    // Enter starts the first choice, the empty project.
    b.Add({Button(c.id, 10, y, 210, c.button, c.id == 2301 ? f::kDefault : 0u),
           Label(234, y + 2, 316, c.explanation)});
    // A button of 28 and a gap of 10. The six rows start at 10 to 200 and the last button ends at
    // 228, above the button row at 248; a seventh would cover 238 to 266 and need a taller dialog.
    // Labels sit 2 lower than the buttons to centre 24 on 28.
    y += 38;
  }
  // No default flag in this row, since the first choice already has it.
  b.Buttons({{310, "&Abbrechen"}, {561, "&Hilfe"}});
  return b.Done();
}

// ---- the disc report window -----------------------------------------------------

DialogDef ReportWindow() {  // 801, VXReportWin
  // Filled in directly, without Builder: the buttons stand in a column at the right edge, 524 to
  // 640, so there is no closing row and the size is given by hand. The last row ends at 364, which
  // leaves 12 of the height of 376. Moving or adding rows means adjusting that height too.
  DialogDef d;
  d.id = dlg::kReportWindow;
  d.title = "CD Übersicht";
  d.rect = Rect{0, 0, 650, 376};
  // The table has no helper of its own and is made with Make. The notice 833 and the two track
  // buttons 841 and 425 start hidden and disabled, for code to show or enable. Closing is id 160
  // here, not 310.
  d.controls = {
      Label(10, 10, 140, "Anzahl Sessions:"),
      Value(834, 150, 10, 60),
      Status(833, 230, 10, 340, "Letzte Session ist unfinished!", f::kHidden),
      Label(10, 40, 140, "Anzahl Tracks:"),
      Value(832, 150, 40, 60),
      Label(10, 72, 200, "Trackübersicht:"),
      Make(ControlKind::Table, 831, R(10, 96, 500, 200), ""),
      Button(841, 524, 96, 116, "Track-Info", f::kDisabled),
      Button(425, 524, 132, 116, "Track lesen...", f::kDisabled),
      Button(840, 524, 168, 116, "Drucken"),
      Button(160, 524, 268, 116, "Schließen", f::kDefault),
      Label(10, 310, 130, "belegter Platz:"),
      Value(842, 140, 310, 80),
      Label(228, 310, 70, "min:sec"),
      Label(10, 340, 130, "freier Platz:"),
      Value(843, 140, 340, 80),
      Label(228, 340, 70, "min:sec"),
      Label(310, 340, 30, "ca."),
      Value(844, 340, 340, 90),
      Label(438, 340, 60, "MByte"),
  };
  return d;
}

}  // namespace

// Every layout above is built and handed to the toolkit here. A new one must be added to this list
// as well, or it is never registered under its number. The order carries no meaning for the
// layouts themselves, as each brings its own id.
void RegisterDialogs() {
  const DialogDef all[] = {
      IsoOptions(), ProjectInfo(), ReadTrack(), FileInfo(), AudioTrack(), Setup(),
      CreateImage(), ExternImage(), Write(), IsoVolumeDescriptor(), Fixate(), ReadSession(),
      ReadTracklist(), Blank(), Copy(), CopyAudio(), Cdrom(), NewJob(), ReportWindow(), ScanFolder(),
  };
  for (const auto& d : all) tk::RegisterDialogResource(d);
}

}  // namespace res
