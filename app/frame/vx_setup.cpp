/*
 * Moves settings between the INI, the one record behind TheSetup and the controls of the dialog.
 * Load fills the record and Save writes it back, and both then copy two texts into the ISO track
 * template, because templates keep their own values. The dialog reads the record once in its
 * constructor; edits stay in the controls until Apply has checked the path, stored them, saved and
 * run the recorder follower. FillRecorderList keeps list rows and two vectors in step, so a row
 * number finds its adapter and target.
 */
#include "app/frame/vx_setup.h"

#include <sys/stat.h>

#include <cstdlib>
#include <new>

#include "app/frame/vx_app.h"
#include "app/frame/vx_help.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_base_device.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"
#include "lib/kt_uihooks.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_keys.h"
#include "project/autorun.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace {

// VXSetupDlg::SetRecorderFollower's function; null until a device document
// was made (without one there is nothing to follow).
void (*&RecorderFollower())() {
  // A static inside the function is ready whenever the first caller comes, and returning it by
  // reference lets SetRecorderFollower assign the pointer that Apply later calls.
  static void (*follow)() = nullptr;
  return follow;
}

constexpr int kMsgDialogFailed = 2037;   // "Fehler beim Erzeugen des Dialoges"
constexpr int kMsgPathInvalid = 2042;    // "Der Pfad '%s' für die ISO-Daten ist ungültig!"
constexpr int kMsgNoPath = 2043;         // "Es wurde kein Pfad für die ISO-Daten eingegeben!"
constexpr int kMsgNoAspi = 2802;         // "ASPI-Treiber ist nicht installiert!"
constexpr int kMsgChooseFolder = 4102;   // "Projekt Verzeichnis wählen"

// One trailing separator goes; a root stays a root.
std::string WithoutTrailingSeparator(std::string path) {
  // Just one separator is taken: "/data/" becomes "/data", while "/data//" becomes "/data/".
  if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool IsDirectory(const std::string& path) {
  // stat follows symbolic links, so a link to a folder counts as a folder; any stat error reads as
  // no folder.
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A number of the INI as a 16-bit field: a value that does not fit reads
// as missing.
int16_t ReadInt16(KT_Profile& ini, const char* key) {
  const int32_t v = ini.ReadInt(VXSetup::kSection, key);
  // 32767 passes unchanged, but 40000 gives -1 instead of wrapping to -25536 and passing for a
  // real adapter or target number.
  return v < INT16_MIN || v > INT16_MAX ? int16_t{-1} : static_cast<int16_t>(v);
}

// Vendor and product of INQUIRY data (bytes 8 to 31) as list text.
std::string VendorAndProduct(const uint8_t* inquiry) {
  std::string text;
  // The result is 24 characters long: 8 of vendor and 16 of product, with their padding. Control
  // bytes become blanks, so a zero byte cannot cut the row text short.
  for (int i = 8; i < 32; ++i) {
    const uint8_t c = inquiry[i];
    text += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------

VXSetup::VXSetup() : tempPath_(SystemTempFolder()) {}

// Defined here and not in the header, where the template classes are only declared: unique_ptr
// needs the complete types to delete them.
VXSetup::~VXSetup() = default;

void VXSetup::MakeTemplates() {
  // This one pointer stands for all four templates, as they are made together in a single call.
  if (directoryTemplate_) return;
  directoryTemplate_.reset(new FileNode());
  directoryTemplate_->Names().SetName("Verzeichnis");

  isoTrackTemplate_.reset(new ISO_Track());
  auto* root = new FileNode();
  root->Names().SetName("Root");
  // Once added, the root belongs to the track; if the track refuses it, it is still ours to
  // delete.
  if (!isoTrackTemplate_->AddChild(root)) delete root;
  isoTrackTemplate_->SetDataPreparer(kDataPreparer);

  audioTrackTemplate_.reset(new AudioTrack());
  audioTrackTemplate_->SetName("Audio-Track");

  imageTrackTemplate_.reset(new VX_ExternImageTrack("Image"));
  // The texts the settings give every new ISO track.
  isoTrackTemplate_->SetCopyrightFile(systemName_);
  isoTrackTemplate_->SetPublisher(company_);
}

FileNode* VXSetup::GetDirectoryTemplate() {
  MakeTemplates();
  return directoryTemplate_.get();
}

ISO_Track* VXSetup::GetIsoTrackTemplate() {
  MakeTemplates();
  return isoTrackTemplate_.get();
}

AudioTrack* VXSetup::GetAudioTrackTemplate() {
  MakeTemplates();
  return audioTrackTemplate_.get();
}

VX_ExternImageTrack* VXSetup::GetImageTrackTemplate() {
  MakeTemplates();
  return imageTrackTemplate_.get();
}

VXSetup& VXSetup::Instance() {
  // Never deleted: it outlives every window, document and static user.
  static VXSetup* setup = new VXSetup();
  return *setup;
}

// Binding the reference creates the record during static initialisation. Static objects of other
// source files may run earlier, so they must call VXSetup::Instance() instead of using this name.
VXSetup& TheSetup = VXSetup::Instance();

std::string VXSetup::SystemTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp && IsDirectory(tmp)) return WithoutTrailingSeparator(tmp);
  return "/tmp";
}

// The constructor sets tempPath_ directly, so Node_Autorun first learns of a folder when Load or
// another caller comes through here. Assigning tempPath_ alone would leave the two apart.
void VXSetup::SetTempPath(const std::string& path) {
  tempPath_ = path;
  Node_Autorun::SetTempFolder(path);
}

void VXSetup::Load() {
  KT_Profile ini;
  std::string temp = ini.ReadString(kSection, "TEMPPATH");
  SetTempPath(temp.empty() ? SystemTempFolder() : temp);
  company_ = ini.ReadString(kSection, "COMPANY");
  systemName_ = ini.ReadString(kSection, "SYSTEMNAME");
  // A missing or empty key reads as -1: the switch is on.
  projectOnStartup_ = ini.ReadInt(kSection, "PROJECTONSTARTUP") != 0;
  deviceOnStartup_ = ini.ReadInt(kSection, "DEVICEONSTARTUP") != 0;
  tipsOnStartup_ = ini.ReadInt(kSection, "TIPSONSTARTUP") != 0;
  playlistNumbering_ = ini.ReadInt(kSection, "RA3REDERUDURIDEVU") != 0;
  hostAdapter_ = ReadInt16(ini, "HOST");
  target_ = ReadInt16(ini, "TID");
  diskSize_ = ini.ReadInt(kSection, "DISKSIZE");
  lastTip_ = ReadInt16(ini, "LASTTIP");
  // The setters and reads above change only the record's own fields; without this call new ISO
  // tracks would still get the former texts.
  ApplyTemplateTexts();
}

bool VXSetup::Save() {
  KT_Profile ini;
  bool ok = ini.WriteString(kSection, "TEMPPATH", tempPath_.c_str());
  // The write stands left of && so that it runs even after an earlier one failed. With ok in
  // front, the first failure would skip all remaining keys.
  ok = ini.WriteString(kSection, "COMPANY", company_.c_str()) && ok;
  ok = ini.WriteString(kSection, "SYSTEMNAME", systemName_.c_str()) && ok;
  ok = ini.WriteInt(kSection, "PROJECTONSTARTUP", projectOnStartup_ ? 1 : 0) && ok;
  ok = ini.WriteInt(kSection, "DEVICEONSTARTUP", deviceOnStartup_ ? 1 : 0) && ok;
  ok = ini.WriteInt(kSection, "HOST", hostAdapter_) && ok;
  ok = ini.WriteInt(kSection, "TID", target_) && ok;
  ok = ini.WriteInt(kSection, "DISKSIZE", diskSize_) && ok;
  ok = ini.WriteInt(kSection, "TIPSONSTARTUP", tipsOnStartup_ ? 1 : 0) && ok;
  ok = ini.WriteInt(kSection, "LASTTIP", lastTip_) && ok;
  ok = ini.WriteInt(kSection, "RA3REDERUDURIDEVU", playlistNumbering_ ? 1 : 0) && ok;
  // Done whatever ok says, since the settings stay in force for this run even if the INI could not
  // be written.
  ApplyTemplateTexts();
  return ok;
}

void VXSetup::ApplyTemplateTexts() {
  // A first call already copies both texts. Later calls return at once, and then the two lines
  // below do the work.
  MakeTemplates();
  isoTrackTemplate_->SetCopyrightFile(systemName_);
  isoTrackTemplate_->SetPublisher(company_);
}

// ---------------------------------------------------------------------------

VXSetupDlg* SetupDialog = nullptr;

VXSetupDlg::VXSetupDlg() : tk::Dialog(nullptr, kResourceId) {
  SetDeleteOnClose(true);
  KT_Global::SetWaitCursor();
  // Create builds the layout and calls DoCreate (nothing of our own there).
  if (!Create()) {
    // Without its layout there is nothing to show: gone again at once, so
    // the settings command stays available.
    KT_Global::SetArrowCursor();
    KT_Global::ErrorBox(kMsgDialogFailed);
    CloseNow();
    return;
  }
  // The GetControl results below are used without a null test, so this check has to come first. If
  // a control is missing, the dialog still opens after the error box, and Apply then merely closes
  // it.
  if (HasAllControls()) {
    GetControl(kTempPath)->SetText(TheSetup.GetTempPath());
    GetControl(kCompany)->SetText(TheSetup.GetCompany());
    GetControl(kSystemName)->SetText(TheSetup.GetSystemName());
    GetControl(kProjectOnStartup)->SetChecked(TheSetup.GetProjectOnStartup());
    GetControl(kDeviceOnStartup)->SetChecked(TheSetup.GetDeviceOnStartup());
    GetControl(kPlaylistNumbering)->SetChecked(TheSetup.GetPlaylistNumbering());
  } else {
    KT_Global::ErrorBox(kMsgDialogFailed);
  }
  FillRecorderList();
  VXApp::AssociateHelpTopic(this, kHelpTopic);
  // Set only after Create succeeded, so a dialog that failed to build is never published as the
  // open one.
  SetupDialog = this;
  ShowModeless();
  KT_Global::SetArrowCursor();
}

VXSetupDlg::~VXSetupDlg() {
  VXApp::DissociateHelpTopic(this);
  // The comparison matters for a dialog whose Create failed: it never became SetupDialog and must
  // not clear the pointer of another.
  if (SetupDialog == this) SetupDialog = nullptr;
}

bool VXSetupDlg::HasAllControls() const {
  // The recorder list is left out on purpose of this set: FillRecorderList and Apply test for it
  // themselves and manage without it.
  for (int id : {kTempPath, kCompany, kSystemName, kProjectOnStartup, kDeviceOnStartup, kPlaylistNumbering}) {
    if (!GetControl(id)) return false;
  }
  return true;
}

void VXSetupDlg::DoButton(int id) {
  switch (id) {
    case kClose:
      SetEndButton(id);
      Close();
      break;
    case kOk:
      Apply();
      // No Close here: Apply closes the dialog itself, and keeps it open when the path is
      // rejected.
      break;
    case kHelp:
      VXApp::ShowHelpTopic(kHelpTopic);
      break;
    case kBrowse:
      BrowseTempPath();
      break;
    default:
      tk::Dialog::DoButton(id);
      break;
  }
}

void VXSetupDlg::DoCheckBox(int id) {
  // The handler flips the mark itself; TheSetup learns of it when Apply reads IsChecked.
  if (tk::Control* c = GetControl(id)) c->SetChecked(!c->IsChecked());
}

void VXSetupDlg::DoKey(int key, bool shift, bool control) {
  if (key == tk::key::kF1) {
    VXApp::ShowHelpTopic(VXApp::GetHelpTopic(this));
    return;
  }
  tk::Dialog::DoKey(key, shift, control);
}

void VXSetupDlg::FillRecorderList() {
  VXApp* app = VXApp::Get();
  ScsiManager* manager = app ? app->GetScsiManager() : nullptr;
  if (!manager) return;
  // Both vectors are emptied together and later grow together, since one index serves both.
  hostAdapters_.clear();
  targets_.clear();
  int selection = -1;
  tk::Control* list = GetControl(kRecorderList);
  if (!list) return;
  if (manager->InitAspi()) {
    list->ClearItems();
    ScsiBaseDevice probe(manager);
    for (int16_t adapter = 0; adapter < manager->GetHostAdapterCount(); ++adapter) {
      int16_t maxTargets = 0;
      AspiCmd cmd(adapter, 0, 0);
      // The inquiry also delivers maxTargets, the bound of the inner loop; an adapter that does
      // not answer is skipped and the scan goes on.
      if (!cmd.HostAdapterInquiry(maxTargets)) continue;
      for (int16_t target = 0; target < maxTargets; ++target) {
        if (!probe.OpenDevice(4, adapter, target)) continue;
        const uint8_t* inquiry = probe.GetInquiry();
        // In SCSI INQUIRY data, byte 0 holds the device type: 4 is a write-once device, 5 a CD/DVD
        // device. The whole byte is compared, so a nonzero qualifier in its upper bits also rules
        // the target out.
        if (inquiry[0] != 4 && inquiry[0] != 5) continue;
        list->AddItem(tk::Format("HOST%d ID%d %s", adapter, target, VendorAndProduct(inquiry)));
        if (adapter == TheSetup.GetHostAdapter() && target == TheSetup.GetTarget()) {
          // Taken before the push_back below, the size is the row just added: with two recorders
          // already listed it is 2.
          selection = static_cast<int>(hostAdapters_.size());
        }
        hostAdapters_.push_back(adapter);
        targets_.push_back(target);
      }
    }
    probe.CloseDevice();
  } else {
    KT_Global::ErrorBox(kMsgNoAspi);
  }
  // If the stored recorder was not found, the first row is preselected, and OK then stores the
  // recorder of the selected row.
  if (selection < 0) selection = 0;
  if (!hostAdapters_.empty()) list->SelectItem(selection);
}

void VXSetupDlg::Apply() {
  if (!HasAllControls()) {
    Close();
    return;
  }
  std::string path = GetControl(kTempPath)->GetText();
  // All checks come before the first setter, so a rejected path leaves TheSetup untouched and the
  // dialog open for correction.
  if (path.empty()) {
    KT_Global::ErrorBox(kMsgNoPath);
    return;
  }
  path = WithoutTrailingSeparator(path);
  bool isDirectory = false;
  if (!KT_Global::GetFileInfo(path.c_str(), &isDirectory, nullptr, nullptr, nullptr, nullptr) || !isDirectory) {
    KT_Global::ErrorBox(kMsgPathInvalid, path);
    return;
  }
  tk::Control* list = GetControl(kRecorderList);
  const int selected = list ? list->GetSelectedItem() : -1;
  // With no list or no valid row the previous recorder is kept; the range check also keeps the
  // at() calls of the getters from throwing.
  if (selected >= 0 && selected < GetRecorderCount()) {
    TheSetup.SetHostAdapter(GetListedHostAdapter(selected));
    TheSetup.SetTarget(GetListedTarget(selected));
  }
  TheSetup.SetTempPath(path);
  TheSetup.SetCompany(GetControl(kCompany)->GetText());
  TheSetup.SetSystemName(GetControl(kSystemName)->GetText());
  TheSetup.SetProjectOnStartup(GetControl(kProjectOnStartup)->IsChecked());
  TheSetup.SetDeviceOnStartup(GetControl(kDeviceOnStartup)->IsChecked());
  TheSetup.SetPlaylistNumbering(GetControl(kPlaylistNumbering)->IsChecked());
  if (!TheSetup.Save()) {
    // Kept for this run all the same; saved again when the program ends.
    KT_GetUiHooks().ErrorBox("Die Einstellungen konnten nicht in '" + KT_Profile().GetPath() +
                             "' gespeichert werden.");
  }
  // Every job from now on uses the chosen recorder.
  if (RecorderFollower()) RecorderFollower()();
  SetEndButton(kOk);
  Close();
}

// A new function replaces the former one, and null turns following off, because Apply tests the
// pointer before the call.
void VXSetupDlg::SetRecorderFollower(void (*follow)()) { RecorderFollower() = follow; }

void VXSetupDlg::BrowseTempPath() {
  // A save dialog serves as folder chooser: the message text is merely a proposed file name, and
  // only the folder part of the answer is used.
  std::string path = TheSetup.GetTempPath() + "/" + KT_Message(kMsgChooseFolder);
  if (!KT_Global::SaveFileDialog(KT_Message(kMsgChooseFolder), path, "VXP")) return;
  if (path.empty()) return;
  const size_t sep = path.find_last_of('/');
  // "/data/iso/x" gives "/data/iso"; for "/x" the separator is at 0, so one character is kept and
  // the result is "/", not an empty text.
  std::string folder = sep == std::string::npos ? path : path.substr(0, sep == 0 ? 1 : sep);
  if (tk::Control* edit = GetControl(kTempPath)) edit->SetText(folder);
}
