// The pictures, icons and cursors, drawn by images/draw_images.py and
// compiled in as Qt resources under ":/quillory/images/".
#include "platform/tk/tk_resources.h"
#include "resources/res.h"

// res_qrc.cpp
void QuilloryResInitImages();

namespace res {
namespace {

// Icons and pictures share one range of numbers in the toolkit; the CD-ROM
// drive icon 500 is the project's tree-row picture (a disc). Cursor pictures
// are registered apart (CursorImageId).
constexpr ImageDef kImages[] = {
    {200, ImageKind::Cursor, "cursor_200.png", 32, 32},  // drop allowed
    {210, ImageKind::Cursor, "cursor_210.png", 32, 32},  // drop refused
    {230, ImageKind::Cursor, "cursor_230.png", 32, 32},  // dragging an audio track
    {240, ImageKind::Cursor, "cursor_240.png", 32, 32},  // dragging an ISO track
    {250, ImageKind::Cursor, "cursor_250.png", 32, 32},  // dragging a directory
    {260, ImageKind::Cursor, "cursor_260.png", 32, 32},  // dragging an image track
    {270, ImageKind::Cursor, "cursor_270.png", 32, 32},  // dragging a project
    {280, ImageKind::Cursor, "cursor_280.png", 32, 32},  // dragging a file
    {290, ImageKind::Cursor, "cursor_290.png", 32, 32},  // dragging several rows
    {100, ImageKind::Icon, "icon_100.png", 32, 32},  // icon: program
    {171, ImageKind::Icon, "icon_171.png", 32, 32},  // icon: project window
    {176, ImageKind::Icon, "icon_176.png", 32, 32},  // icon: templates window
    {177, ImageKind::Icon, "icon_177.png", 32, 32},  // icon: directory window
    {178, ImageKind::Icon, "icon_178.png", 32, 32},  // icon: drives window
    {190, ImageKind::Icon, "icon_190.png", 32, 32},  // icon: report window
    {195, ImageKind::Icon, "icon_195.png", 32, 32},  // icon: file-system window, fixed drive
    {196, ImageKind::Icon, "icon_196.png", 32, 32},  // icon: removable drive
    {199, ImageKind::Icon, "icon_199.png", 32, 32},  // icon: remote drive
    {202, ImageKind::Icon, "icon_202.png", 32, 32},  // icon: device window
    {120, ImageKind::Picture, "pic_120.png", 24, 24},  // device tool bar: speed up
    {140, ImageKind::Picture, "pic_140.png", 24, 24},  // device tool bar: speed down
    {180, ImageKind::Picture, "pic_180.png", 24, 24},  // device tool bar: test mode
    {182, ImageKind::Picture, "pic_182.png", 24, 24},  // device tool bar: eject
    {183, ImageKind::Picture, "pic_183.png", 24, 24},  // device tool bar: load tray
    {204, ImageKind::Picture, "pic_204.png", 24, 24},  // tool bar: file manager
    {205, ImageKind::Picture, "pic_205.png", 24, 24},  // device tool bar: erase
    {206, ImageKind::Picture, "pic_206.png", 24, 24},  // tool bar: CD player
    {207, ImageKind::Picture, "pic_207.png", 24, 24},  // tool bar: print
    {256, ImageKind::Picture, "pic_256.png", 300, 300},  // start-up picture
    {257, ImageKind::Picture, "pic_257.png", 300, 300},  // about picture
    {500, ImageKind::Picture, "pic_500.png", 26, 16},  // tree row: project; icon: CD-ROM drive
    {505, ImageKind::Picture, "pic_505.png", 26, 16},  // tree row: track
    {510, ImageKind::Picture, "pic_510.png", 26, 16},  // tree row: audio track
    {520, ImageKind::Picture, "pic_520.png", 26, 16},  // tree row: ISO track
    {540, ImageKind::Picture, "pic_540.png", 26, 16},  // tree row: file
    {545, ImageKind::Picture, "pic_545.png", 26, 16},  // tree row: imported file
    {550, ImageKind::Picture, "pic_550.png", 16, 16},  // expander: leaf
    {560, ImageKind::Picture, "pic_560.png", 16, 16},  // expander: open
    {570, ImageKind::Picture, "pic_570.png", 16, 16},  // expander: closed
    {580, ImageKind::Picture, "pic_580.png", 26, 16},  // tree row: image track
    {1230, ImageKind::Picture, "pic_1230.png", 24, 24},  // device tool bar: disc report
    {1231, ImageKind::Picture, "pic_1231.png", 24, 24},  // tool bar: device status
    {1232, ImageKind::Picture, "pic_1232.png", 24, 24},  // tool bar: write disc
    {1233, ImageKind::Picture, "pic_1233.png", 24, 24},  // tool bar: fixate disc
    {1410, ImageKind::Picture, "pic_1410.png", 24, 24},  // tool bar: new job
    {1415, ImageKind::Picture, "pic_1415.png", 24, 24},  // tool bar: open project
    {1420, ImageKind::Picture, "pic_1420.png", 24, 24},  // tool bar: save
    {1425, ImageKind::Picture, "pic_1425.png", 24, 24},  // tool bar: drives window
    {1426, ImageKind::Picture, "pic_1426.png", 24, 24},  // tool bar: about
    {1430, ImageKind::Picture, "pic_1430.png", 24, 24},  // tool bar: read session (append)
    {1441, ImageKind::Picture, "pic_1441.png", 24, 24},  // tool bar: import playlist
};

}  // namespace

std::span<const ImageDef> ImageTable() { return kImages; }

std::string ImagePath(const ImageDef& def) { return std::string(":/quillory/images/") + def.file; }

bool RegisterImages() {
  QuilloryResInitImages();
  bool ok = true;
  for (const auto& img : kImages) {
    const int imageId = img.kind == ImageKind::Cursor ? CursorImageId(img.id) : img.id;
    tk::RegisterImageFile(imageId, ImagePath(img));
    if (!tk::HasImage(imageId)) {
      ok = false;
      continue;
    }
    // The drop cursors point with their arrow tip, the drag cursors too.
    if (img.kind == ImageKind::Cursor) tk::RegisterCursor(img.id, imageId, 1, 1);
  }
  return ok;
}

void RegisterAll() {
  InstallStringTable();
  RegisterMenus();
  RegisterAcceleratorTable();
  RegisterDialogs();
  RegisterImages();
}

}  // namespace res
