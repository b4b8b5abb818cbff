// The program's resources: the German string table, the menu bars, the
// accelerator table, the dialog and window layouts and the pictures, icons
// and cursors, all by number. RegisterAll() hands them to the toolkit;
// InstallStringTable() makes the string table the source of every numbered
// message (the library's, the project model's and the toolkit's formats).
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace res {

// ---- numbers shared by several windows and dialogs ------------------------

namespace menubar {
inline constexpr int kMain = 100;    // task window and every program window
inline constexpr int kDrives = 200;  // the drives window
}  // namespace menubar

inline constexpr int kAccelerators = 9001;

namespace dlg {
inline constexpr int kIso = 102;             // DlgIso
inline constexpr int kProject = 201;         // DlgProject
inline constexpr int kReadTrack = 301;       // VXReadTrackDlg
inline constexpr int kFileInfo = 501;        // VXFileInfoDlg
inline constexpr int kAudio = 602;           // DlgAudio
inline constexpr int kSetup = 701;           // VXSetupDlg
inline constexpr int kCreateImage = 950;     // VXCreateImageDlg
inline constexpr int kExternImage = 1001;    // DlgExternImage
inline constexpr int kWrite = 1102;          // VXWriteDlg
inline constexpr int kIsoInfo = 1206;        // VXIsoInfoDlg
inline constexpr int kFixate = 1601;         // VXFixDlg
inline constexpr int kReadSession = 1750;    // VXReadSessionDlg
inline constexpr int kReadTracklist = 1800;  // DlgReadTracklist
inline constexpr int kBlank = 2000;          // DlgBlank
inline constexpr int kCopy = 2100;           // DlgCopy
inline constexpr int kCopyAudio = 2105;      // DlgCopyAudio
inline constexpr int kCdrom = 2200;          // DlgCdrom
inline constexpr int kNew = 2300;            // DlgNew
inline constexpr int kScanFolder = 2400;     // VXScanDlg
inline constexpr int kReportWindow = 801;    // window definition of VXReportWin
}  // namespace dlg

// Controls that many dialogs share by id.
namespace ctl {
inline constexpr int kOk = 510;        // OK or start
inline constexpr int kCancel = 310;    // cancel or close
inline constexpr int kHelp = 561;
inline constexpr int kPercent = 375;   // percentage gauge
inline constexpr int kStatus = 220;    // status text
inline constexpr int kPath = 340;      // path field
inline constexpr int kBrowse = 360;    // browse button
}  // namespace ctl

// Cursors by number (tk::RegisterCursor ids).
namespace cursor {
inline constexpr int kDropAllowed = 200;
inline constexpr int kDropDenied = 210;
inline constexpr int kDragAudio = 230;
inline constexpr int kDragIso = 240;
inline constexpr int kDragDirectory = 250;
inline constexpr int kDragImage = 260;
inline constexpr int kDragProject = 270;
inline constexpr int kDragFile = 280;
inline constexpr int kDragCollection = 290;
}  // namespace cursor

// The dialogs' font (font resource 5100).
inline constexpr int kDialogFont = 5100;
inline constexpr const char* kDialogFontFamily = "MS Sans Serif";
inline constexpr int kDialogFontPoints = 8;

// ---- the string table -----------------------------------------------------

struct StringDef {
  int id;
  const char* text;
};

// Every numbered text, sorted by number.
std::span<const StringDef> StringTable();
// The text of a number, null when the table has none.
const char* FindString(int id);
// Makes the table the source of KT_Message (and so of the project model's
// messages) and of tk::LoadString / tk::FormatNumbered.
void InstallStringTable();

// ---- images ---------------------------------------------------------------

enum class ImageKind { Picture, Icon, Cursor };

struct ImageDef {
  int id;            // the number the program uses (for a cursor: the cursor id)
  ImageKind kind;
  const char* file;  // name inside the compiled-in resources
  int width;
  int height;
};

// Every picture, icon and cursor drawn for the program.
std::span<const ImageDef> ImageTable();
// The Qt resource path of an image file (":/quillory/images/<file>").
std::string ImagePath(const ImageDef& def);
// The image number a cursor's picture is registered under (cursor numbers
// share their range with pictures, so cursor pictures live apart).
inline constexpr int CursorImageId(int cursorId) { return 60000 + cursorId; }

// ---- registration ---------------------------------------------------------

// Registers menu bars 100 and 200, accelerator table 9001 (made the active
// one), every dialog and window layout, every picture, icon and cursor, and
// installs the string table.
void RegisterAll();

void RegisterMenus();
void RegisterAcceleratorTable();
void RegisterDialogs();
// False when an image could not be loaded from the compiled-in resources.
bool RegisterImages();

}  // namespace res
