/*
 * Shows the properties of one project node in a modal dialog and writes the accepted values back
 * to that node. The Edit functions at the end hand a node to an opener, some after checking its
 * type, and the opener creates and runs the dialog. DoCreate fills the controls from the node, and
 * DoButton sends OK through Apply before the base class handles the button. The audio and file
 * dialogs compare their controls with the node itself, while the image dialog gathers choices in a
 * clone that Apply copies over. A real change marks the owner document as modified.
 */
#include "app/project/dlg_tracks.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_setup.h"
#include "app/project/dlg_project.h"
#include "app/project/dlg_scan.h"
#include "app/project/vx_prjdoc.h"
#include "lib/kt_filename.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "platform/tk/tk_format.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/prj_text.h"

namespace {

// The start of a file dialog: the temporary folder and a pattern.
std::string TempPattern(const char* pattern) {
  std::string path = TheSetup.GetTempPath();
  if (!path.empty() && path.back() != '/') path += '/';
  return path + pattern;
}

// The extension of a path in capitals (".EXE"), empty without one.
std::string UpperExtension(const std::string& path) {
  std::string ext = KT_Filename(path).ext;
  // Only the letters a to z are raised, independent of the locale; that is enough for the ASCII
  // extensions compared below.
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

}  // namespace

// ===========================================================================
// DlgAudio

DlgAudio::DlgAudio(tk::Document* owner, AudioTrack* track)
    : DlgBase(owner, kResourceId, kHelpTopic), track_(track) {}

void DlgAudio::DoCreate() {
  DlgBase::DoCreate();
  // Without a track or one of these controls the dialog reports the failure and stays unfilled.
  // The other methods therefore still have to cope with a null track_.
  if (!track_ || !GetControl(kTitle) || !GetControl(kPath) || !GetControl(kPlay) || !GetControl(kSize)) {
    KT_Global::ErrorBox(kMsgDialogFailed);
    return;
  }
  SetTextOf(*this, kTitle, track_->GetName());
  SetTextOf(*this, kPath, track_->GetFileName());
  SetEnabledOf(*this, kPlay, track_->IsFileValid());
  // Comes after the path field is set, because ShowSize takes the path from the control and not
  // from the track.
  ShowSize();
}

// Works in whole sectors of 2352 bytes, 75 a second and 4500 a minute. A file of 15876056 bytes
// leaves 15876000 after the header: 15503 KBytes, 1 minute, and 6750 - 4500 = 2250 sectors, which
// is 30.0 seconds. A file no longer than the header counts as zero length, not as a negative one.
std::string DlgAudio::SizeLine(int64_t fileSize) {
  if (fileSize < 0) return std::string();
  const int64_t a = fileSize > kHeaderBytes ? fileSize - kHeaderBytes : 0;
  const int64_t kbytes = a / 1024;
  const int64_t minutes = a / kBytesPerMinute;
  const double seconds = static_cast<double>(a / 2352 - minutes * 4500) / 75.0;
  return tk::FormatNumbered(kMsgSizeLine, static_cast<long long>(kbytes), static_cast<long long>(minutes),
                            seconds);
}

void DlgAudio::ShowSize() {
  const std::string path = TextOf(*this, kPath);
  const bool present = !path.empty() && prjfs::IsRegularFile(path);
  // The -1 stands for "no file" and makes SizeLine return an empty text, so a missing file clears
  // the line instead of showing zero.
  SetTextOf(*this, kSize, SizeLine(present ? prjfs::FileSize(path) : -1));
}

void DlgAudio::Play() {
  // Plays what the path field names, so a newly chosen file can be heard before OK stores it in
  // the track.
  const std::string path = TextOf(*this, kPath);
  if (!path.empty()) KT_Global::OpenDocument(path.c_str());
}

void DlgAudio::BrowseWave() {
  // The variable serves both ways: it goes in as the start pattern and holds the chosen file
  // afterwards.
  std::string path = TempPattern("*.WAV");
  if (!KT_Global::OpenFileDialog("Dateiname...", path, "WAV")) return;
  // A temporary track tests the file, so a bad choice leaves both the fields and the real track as
  // they were. A good choice changes only the fields; the track waits for Apply.
  AudioTrack probe(path);
  if (const std::string problem = probe.WaveProblem(); !problem.empty()) {
    KT_GetUiHooks().ErrorBox(problem);
    return;
  }
  SetTextOf(*this, kPath, path);
  SetTextOf(*this, kTitle, KT_Filename(path).name);
  SetEnabledOf(*this, kPlay, true);
  ShowSize();
}

// The file is checked before anything is stored, so a refusal leaves the title unchanged too. A
// null track counts as success, which lets OK close the dialog.
bool DlgAudio::Apply() {
  if (!track_) return true;
  const std::string path = TextOf(*this, kPath);
  const std::string title = TextOf(*this, kTitle);
  bool changed = false;
  if (path != track_->GetFileName()) {
    // A typed file is taken only when it is a usable WAV file; say so
    // rather than keep the old one silently.
    AudioTrack probe(path);
    if (const std::string problem = probe.WaveProblem(); !problem.empty()) {
      KT_GetUiHooks().ErrorBox(problem);
      return false;
    }
    track_->SetFile(path);
    changed = true;
  }
  // The title was read from its field before SetFile ran and is compared with the name the track
  // has now, so the text in the field wins in the end.
  if (title != track_->GetName()) {
    track_->SetName(title);
    changed = true;
  }
  if (changed) MarkDocumentModified(GetOwner());
  RefreshDocumentViews(GetOwner(), track_);
  return true;
}

void DlgAudio::DoButton(int id) {
  switch (id) {
    case kPlay:
      Play();
      return;
    case kBrowse:
      BrowseWave();
      return;
    case kOk:
    case kFrameworkOk:
      // Returning here keeps the button from the base class, and the dialog stays open for the
      // user to correct the path.
      if (!Apply()) return;
      break;
    default:
      break;
  }
  DlgBase::DoButton(id);
}

// ===========================================================================
// VXFileInfoDlg

VXFileInfoDlg::VXFileInfoDlg(tk::Document* owner, FileNode* file)
    : DlgBase(owner, kResourceId, kHelpTopic), file_(file) {}

bool VXFileInfoDlg::IsEditable() const {
  // An owner that is null or not a hierarchy document fails the cast and counts as read-only.
  auto* doc = dynamic_cast<VXHierarchyDoc*>(GetOwner());
  return doc && doc->IsEditable();
}

bool VXFileInfoDlg::CanBeAutorunProgram(const std::string& sourcePath) {
  const std::string ext = UpperExtension(sourcePath);
  return ext == ".EXE" || ext == ".BAT" || ext == ".COM";
}

bool VXFileInfoDlg::CanBeAutorunIcon(const std::string& sourcePath) {
  const std::string ext = UpperExtension(sourcePath);
  return ext == ".BMP" || ext == ".ICO" || ext == ".DLL" || ext == ".EXE";
}

void VXFileInfoDlg::DoCreate() {
  DlgBase::DoCreate();
  if (!file_) return;
  // Runs before the values are read, so the fields show the entry as it stands after validation.
  file_->Validate();
  const std::string& source = file_->Names().GetSourcePath();
  SetTextOf(*this, kName, file_->GetName());
  SetTextOf(*this, kSource, source);
  if (!file_->IsDirectory()) SetTextOf(*this, kSize, tk::Format("%lu", file_->GetSize()));
  SetTextOf(*this, kDate, file_->GetDate().FormatString());
  SetCheckedOf(*this, kHidden, file_->IsHidden());
  if (IsEditable()) {
    // The source file's extension decides, not the name on the disc, which the user may change in
    // this dialog. A box whose extension does not qualify is disabled and shown unchecked.
    const bool program = CanBeAutorunProgram(source);
    const bool icon = CanBeAutorunIcon(source);
    SetCheckedOf(*this, kAutorunProgram, program && file_->IsAutorunProgram());
    SetCheckedOf(*this, kAutorunIcon, icon && file_->IsAutorunIcon());
    SetEnabledOf(*this, kAutorunProgram, program);
    SetEnabledOf(*this, kAutorunIcon, icon);
  } else {
    // The read-only form locks the fields and hides the autorun boxes and OK; the remaining Cancel
    // button is labelled as a close button.
    SetEnabledOf(*this, kHidden, false);
    SetEnabledOf(*this, kName, false);
    for (int id : {kAutorunProgram, kAutorunIcon, static_cast<int>(kOk)})
      if (tk::Control* c = GetControl(id)) c->Hide();
    SetTextOf(*this, kCancel, KT_Message(kMsgClose));
  }
}

namespace {

// An AUTORUN.INF entry after the entry at oldPath was renamed to newPath:
// the entry itself or anything below it follows the new name.
std::string FollowRename(const std::string& entry, const std::string& oldPath, const std::string& newPath) {
  // Comparison ignores case and uses the 8-bit forms, while the result is built from the UTF-8
  // strings.
  const std::string e8 = prj::Utf8To8Bit(entry);
  const std::string o8 = prj::Utf8To8Bit(oldPath);
  if (prj::CompareNoCase(e8, o8) == 0) return newPath;
  // The backslash must directly follow the old path, so that only whole path parts match. Renaming
  // "SETUP" to "INSTALL" turns "SETUP\RUN.EXE" into "INSTALL\RUN.EXE" but leaves "SETUP2\RUN.EXE"
  // alone. The length test comes first and keeps the index inside the string.
  if (entry.size() > oldPath.size() && entry[oldPath.size()] == '\\' &&
      prj::CompareNoCase(prj::Utf8To8Bit(entry.substr(0, oldPath.size())), o8) == 0)
    return newPath + entry.substr(oldPath.size());
  return entry;
}

}  // namespace

// Works in a fixed order: hidden flag, rename, autorun choices. The result tells DoButton whether
// the views need a refresh; a read-only document changes nothing and gives false.
bool VXFileInfoDlg::Apply() {
  if (!file_ || !IsEditable()) return false;
  bool changed = false;
  ISO_Track* track = file_->GetIsoTrack();
  // Both states are taken before the rename, which can alter the track's autorun entries. The
  // boxes are later compared with these values, so only a choice that differs from the starting
  // state is acted on.
  const bool wasProgram = file_->IsAutorunProgram();
  const bool wasIcon = file_->IsAutorunIcon();

  const bool hidden = IsCheckedOf(*this, kHidden);
  if (hidden != file_->IsHidden()) {
    file_->SetHidden(hidden);
    if (track) track->MarkChanged();
    changed = true;
  }

  // The rename; a refused one (message 3769) leaves the other changes.
  const std::string text = TextOf(*this, kName);
  // Name and path are kept as copies, since the rename replaces them and both are needed
  // afterwards to detect the change and to update the autorun entries.
  const std::string before = file_->GetName();
  const std::string oldPath = file_->GetPath();
  if (!text.empty() && text != before) {
    auto rename = [&] {
      // In Joliet mode the text is passed on as typed. Otherwise a copy of the names is converted
      // by the track's rules first, and the entry receives the converted name, which may differ
      // from the text.
      if (track && track->GetNameMode() == kNameJoliet) {
        file_->SetJolietName(text);
      } else {
        ISO_Filename names = file_->Names();
        names.SetName(text);
        if (track) track->ConvertName(names, file_->IsDirectory());
        file_->SetName(names.GetIsoNameUtf8());
      }
    };
    // The names of the entry's whole folder are made again: in a large
    // folder with the scan window open, so that the windows keep answering.
    const Node* folder = file_->GetParent();
    // Counts the direct children only, as it is the folder's own names that are made again: 19999
    // entries are renamed directly, 20000 with the window.
    if (track && folder && folder->GetChildren().size() >= VXScanDlg::kManyEntries)
      VXScanDlg::MakeNames(GetOwner(), *track, rename);
    else
      rename();
    // The resulting name decides, not the typed one: a refused rename, or a text that converts
    // back to the old name, counts as no change.
    if (file_->GetName() != before) {
      changed = true;
      // AUTORUN.INF entries that named the entry (or lay below it) follow
      // the new name, so they never point at a name the disc lacks.
      if (track && !oldPath.empty()) {
        // An empty old path is excluded above, because it would equal an unset autorun entry and
        // FollowRename would then fill that entry in.
        const std::string newPath = file_->GetPath();
        const std::string program = FollowRename(track->GetAutorunProgram(), oldPath, newPath);
        const std::string icon = FollowRename(track->GetAutorunIcon(), oldPath, newPath);
        // The application identifier follows only if it was the same as the autorun program; a
        // text of the user's own stays. This must precede LoadAutorun, after which the track no
        // longer holds the old program to compare with.
        if (program != track->GetAutorunProgram() &&
            track->GetText(ISO_Track::kApplication) == track->GetAutorunProgram())
          track->SetApplicationId(program);
        track->LoadAutorun(program, icon);
      }
    }
  }

  // The autorun choices, for the entry under its (new) name.
  const bool program = IsCheckedOf(*this, kAutorunProgram);
  if (program != wasProgram) {
    file_->UseAsAutorunProgram(program);
    // The entry is asked again whether the choice took effect, so a request that was not carried
    // out does not mark the document as modified.
    changed = changed || program == file_->IsAutorunProgram();
  }
  const bool icon = IsCheckedOf(*this, kAutorunIcon);
  if (icon != wasIcon) {
    file_->UseAsAutorunIcon(icon);
    changed = changed || icon == file_->IsAutorunIcon();
  }
  if (changed) MarkDocumentModified(GetOwner());
  return changed;
}

// Unlike the audio dialog, this one passes OK to the base class whatever Apply returns, so a
// refused rename does not hold the dialog open.
void VXFileInfoDlg::DoButton(int id) {
  if ((id == kOk || id == kFrameworkOk) && IsEditable()) {
    if (Apply()) RefreshDocumentViews(GetOwner(), file_);
  }
  DlgBase::DoButton(id);
}

// ===========================================================================
// DlgExternImage

DlgExternImage::DlgExternImage(tk::Document* owner, VX_ExternImageTrack* track)
    : DlgBase(owner, kResourceId, kHelpTopic), track_(track) {
  // The clone has the type of the track, which makes the downcast valid, and copy_ owns it. It
  // stays null without a track, so the handlers test it before use.
  if (track_) copy_.reset(static_cast<VX_ExternImageTrack*>(track_->Clone()));
}

// Defined here and not in the header, where the track class is only declared: unique_ptr needs the
// complete type to delete the copy.
DlgExternImage::~DlgExternImage() = default;

void DlgExternImage::DoCreate() {
  DlgBase::DoCreate();
  if (tk::Control* combo = GetControl(kBlockSize)) {
    // The flag makes DoListChanged ignore changes reported while the list is being built. The
    // items must exist before ShowTrack runs, since it looks for the block size among them.
    showing_ = true;
    combo->ClearItems();
    for (int i = 0; i < kBlockSizeStrings; ++i) combo->AddItem(KT_Message(kFirstBlockSizeString + i));
    showing_ = false;
  }
  if (copy_) ShowTrack(*copy_);
}

void DlgExternImage::ShowTrack(const VX_ExternImageTrack& t) {
  showing_ = true;
  if (tk::Control* combo = GetControl(kBlockSize)) {
    int found = -1;
    // The number at the start of the item's text is what counts: an item beginning with "2352"
    // matches block size 2352. Without a match, -1 is selected and the list shows no choice.
    for (int i = 0; i < combo->CountItems(); ++i)
      if (std::atoi(combo->GetItem(i).c_str()) == t.GetBlockSize()) found = i;
    combo->SelectItem(found);
  }
  SetTextOf(*this, kPath, t.GetFileName());
  const bool audio = t.GetTrackType() == kTrackAudio;
  SetCheckedOf(*this, kAudio, audio);
  SetCheckedOf(*this, kData, t.GetTrackType() == kTrackData);
  SetCheckedOf(*this, kMode1, t.GetMode() == 1);
  SetCheckedOf(*this, kMode2, t.GetMode() == 2);
  SetCheckedOf(*this, kForm1, t.GetForm() == 1);
  SetCheckedOf(*this, kForm2, t.GetForm() == 2);
  const bool mode1 = !audio && t.GetMode() == 1;
  // Everything is enabled first and then locked by format, so controls locked for an earlier
  // format come back. Audio locks block size, mode and form; mode 1 locks block size and form but
  // leaves the mode buttons usable, so that the user can switch away again.
  for (int id : {kBlockSize, kMode1, kMode2, kForm1, kForm2, kData, kAudio, kPath, kBrowse})
    SetEnabledOf(*this, id, true);
  if (audio) {
    for (int id : {kBlockSize, kMode1, kMode2, kForm1, kForm2}) SetEnabledOf(*this, id, false);
  } else if (mode1) {
    for (int id : {kBlockSize, kForm1, kForm2}) SetEnabledOf(*this, id, false);
  }
  showing_ = false;
}

// Changes the working copy only, then shows it again in full, because one setting can alter the
// block size and decides which controls are usable.
void DlgExternImage::DoRadioButton(int id) {
  if (!copy_) return;
  switch (id) {
    case kMode1: copy_->SetMode(1); break;
    case kMode2: copy_->SetMode(2); break;
    case kData: copy_->SetTrackType(kTrackData); break;
    case kAudio: copy_->SetTrackType(kTrackAudio); break;
    case kForm1: copy_->SetForm(1); break;
    case kForm2: copy_->SetForm(2); break;
    default:
      DlgBase::DoRadioButton(id);
      return;
  }
  ShowTrack(*copy_);
}

void DlgExternImage::DoListChanged(int id) {
  if (id != kBlockSize || showing_ || !copy_) return;
  tk::Control* combo = GetControl(kBlockSize);
  const int sel = combo ? combo->GetSelectedItem() : -1;
  if (sel < 0) return;
  // Reads the leading number of the item; text without one gives 0 and is ignored. The upper limit
  // keeps the cast to 16 bits from changing the value.
  const long size = std::strtol(combo->GetItem(sel).c_str(), nullptr, 10);
  if (size > 0 && size <= INT16_MAX) copy_->SetBlockSize(static_cast<int16_t>(size));
}

void DlgExternImage::BrowseImage() {
  if (!copy_) return;
  std::string path = TempPattern("*.IMG");
  if (!KT_Global::OpenFileDialog("Imagefile...", path, "IMG")) return;
  // Only the copy takes the new file, so leaving the dialog without OK keeps the track's own file.
  copy_->SetName(path);
  ShowTrack(*copy_);
}

bool DlgExternImage::Apply() {
  if (!track_ || !copy_) return false;
  // A path typed into the field counts as chosen.
  const std::string typed = TextOf(*this, kPath);
  if (typed != copy_->GetFileName()) copy_->SetName(typed);

  // Copy and track are compared by value, so a setting changed and then changed back counts as
  // unchanged, and the document is not marked.
  const bool fileChanged = copy_->GetFileName() != track_->GetFileName();
  const bool formatChanged = copy_->GetBlockSize() != track_->GetBlockSize() ||
                             copy_->GetMode() != track_->GetMode() || copy_->GetForm() != track_->GetForm() ||
                             copy_->GetTrackType() != track_->GetTrackType();
  if (!fileChanged && !formatChanged) return false;
  track_->SetFileName(copy_->GetFileName());
  // The setters derive block sizes from each other: the copy's own block
  // size goes last.
  track_->SetTrackType(static_cast<uint8_t>(copy_->GetTrackType()));
  track_->SetForm(static_cast<uint8_t>(copy_->GetForm()));
  track_->SetMode(static_cast<uint8_t>(copy_->GetMode()));
  track_->SetBlockSize(static_cast<int16_t>(copy_->GetBlockSize()));
  MarkDocumentModified(GetOwner());
  RefreshDocumentViews(GetOwner(), track_);
  return true;
}

void DlgExternImage::DoButton(int id) {
  switch (id) {
    case kBrowse:
      BrowseImage();
      return;
    case kOk:
    case kFrameworkOk:
      // The result is not needed here: false means that there was nothing to store, and the dialog
      // closes either way.
      Apply();
      break;
    default:
      break;
  }
  DlgBase::DoButton(id);
}

// ===========================================================================
// Openers

void RunAudioDialog(tk::Document* doc, AudioTrack* track) {
  auto* dlg = new DlgAudio(doc, track);
  // The dialog deletes itself on closing, so dlg must not be used after this call; the same holds
  // for the two openers below.
  dlg->DoModal();
}

void RunFileInfoDialog(tk::Document* doc, FileNode* file) {
  auto* dlg = new VXFileInfoDlg(doc, file);
  dlg->DoModal();
}

void RunExternImageDialog(tk::Document* doc, VX_ExternImageTrack* track) {
  auto* dlg = new DlgExternImage(doc, track);
  dlg->DoModal();
}

void EditFileInfo(VXHierarchyDoc& doc, FileNode& file) { RunFileInfoDialog(&doc, &file); }

void EditProject(VXHierarchyDoc& doc, Node& node) {
  // A node of another type fails the cast, and the call does nothing; the audio and image editors
  // below work the same way.
  if (auto* project = dynamic_cast<Node_CDProject*>(&node)) RunProjectDialog(&doc, project);
}

void EditAudioTrack(VXHierarchyDoc& doc, Node& node) {
  if (auto* track = dynamic_cast<AudioTrack*>(&node)) RunAudioDialog(&doc, track);
}

void EditImageTrack(VXHierarchyDoc& doc, Node& node) {
  if (auto* track = dynamic_cast<VX_ExternImageTrack*>(&node)) RunExternImageDialog(&doc, track);
}

// Each of the project document's dialogs marks the document modified itself
// when it changed something, so none reports back.
bool EditIsoTrack(VXPrjDoc& doc, ISO_Track& track) {
  RunIsoTrackDialog(&doc, &track);
  return false;
}

bool EditImageOfTrack(VXPrjDoc& doc, ISO_Track& track, int32_t start) {
  // Passes the dialog's own result to the caller, unlike the two functions around it, which return
  // a fixed false.
  return RunCreateImageDialog(&doc, &track, start);
}

bool EditVolumeDescriptor(VXPrjDoc& doc, ISO_Track& track, const std::string& title) {
  RunVolumeDescriptorDialog(&doc, &track, title, true);
  return false;
}
