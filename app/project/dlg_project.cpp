/*
 * Connects three modal dialogs to the project and its data track: DoCreate fills the controls from
 * the node, and the button handlers write them back. In the project dialog a track move changes
 * the project at once, while a new name waits for OK. The data-track dialog applies its options
 * before it opens the image builder, so the image is built with what the user sees. The builder
 * works inside its button handler, with a busy state that blocks a second start.
 */
#include "app/project/dlg_project.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frame/vx_app.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_hierarchydoc.h"
#include "app/frame/vx_setup.h"
#include "app/project/dlg_scan.h"
#include "app/project/vx_prjdoc.h"
#include "lib/kt_filename.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"
#include "project/cdproject.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

// A hierarchy document passes the event to its views; another document gets it directly, and a
// null one is ignored.
void RefreshDocumentViews(tk::Document* doc, Node* node) {
  if (auto* h = dynamic_cast<VXHierarchyDoc*>(doc)) {
    h->UpdateAllViews(kUserRefresh, node);
  } else if (doc) {
    doc->DoUser(kUserRefresh, node);
  }
}

namespace {

// The tracks of a project in list order.
std::vector<Node_CDTrack*> TracksOf(const Node_CDProject& project) {
  // Children that are not tracks are skipped, so an index here equals a row of the track list. The
  // list handlers rely on that match.
  std::vector<Node_CDTrack*> tracks;
  for (Node* n : project.GetChildren())
    if (auto* t = dynamic_cast<Node_CDTrack*>(n)) tracks.push_back(t);
  return tracks;
}

// A decimal number from 0 that fits 16 bits; false for anything else.
bool ParseInt16(const std::string& text, int16_t& out) {
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  // Without this test an empty text would pass as 0, because strtol stops at the terminator.
  if (!*s) return false;
  // strtol sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  while (end && *end == ' ') ++end;
  // " 12 " passes, while "12a", "-1" and "32768" fail. On failure out keeps its value, which Apply
  // relies on.
  if (errno != 0 || !end || *end != '\0' || v < 0 || v > INT16_MAX) return false;
  out = static_cast<int16_t>(v);
  return true;
}

}  // namespace

// ===========================================================================
// DlgProject

DlgProject::DlgProject(tk::Document* owner, Node_CDProject* project)
    : DlgBase(owner, kResourceId, kHelpTopic), project_(project) {}

namespace {

// Code points of a UTF-8 text (continuation bytes not counted).
size_t CountChars(const std::string& s) {
  // A byte whose top two bits are 10 continues a character, so "Größe" counts 5 characters in 7
  // bytes.
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The last count characters of a UTF-8 text.
std::string LastChars(const std::string& s, size_t count) {
  // Collects the byte offset of each character, so the cut never splits one: "aöb" has starts 0, 1
  // and 3, and its last two characters begin at 1. The count must be above zero for the index to
  // stay in range; TrackLine passes 20.
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (starts.size() <= count) return s;
  return s.substr(starts[starts.size() - count]);
}

constexpr size_t kNameColumn = 23;

}  // namespace

std::string DlgProject::TrackLine(const Node_CDTrack& track) {
  // The name column is 23 characters wide; a longer name (a whole path)
  // shows its end, so the sector column stays in view.
  std::string name = track.GetName();
  // Width is counted in characters, not bytes, or names with umlauts would get too little padding.
  // A name of 30 characters becomes three dots and its last 20, again 23.
  size_t chars = CountChars(name);
  if (chars > kNameColumn) {
    name = "..." + LastChars(name, kNameColumn - 3);
    chars = kNameColumn;
  }
  // chars is at most 23 by now, so the unsigned subtraction cannot wrap.
  name.append(kNameColumn - chars, ' ');
  return tk::Format("%s %6lu", name, static_cast<unsigned long long>(track.GetSectorCount()));
}

DlgProject::Totals DlgProject::ComputeTotals(const Node_CDProject& project) {
  Totals t;
  const std::vector<Node_CDTrack*> tracks = TracksOf(project);
  for (const Node_CDTrack* track : tracks) t.sum += track->GetSectorCount();
  // Gaps lie between tracks only: three tracks of 1000, 2000 and 3000 sectors give 6000 + 2 * 150
  // = 6300. The test keeps an empty project at 0, where size() - 1 would wrap.
  if (!tracks.empty()) t.pregap = kPregapSectors * static_cast<int64_t>(tracks.size() - 1);
  t.total = t.sum + t.pregap;
  return t;
}

void DlgProject::DoCreate() {
  DlgBase::DoCreate();
  if (!project_) return;
  SetTextOf(*this, kName, project_->GetName());
  // The columns are made with spaces, so they line up only in a fixed-width font.
  if (tk::Control* list = GetControl(kTrackList)) list->SetFont(tk::Font{"Monospace", 9});
  FillList();
}

void DlgProject::FillList() {
  if (!project_) return;
  if (tk::Control* list = GetControl(kTrackList)) {
    list->ClearItems();
    for (const Node_CDTrack* track : TracksOf(*project_)) list->AddItem(TrackLine(*track));
  }
  const Totals t = ComputeTotals(*project_);
  SetTextOf(*this, kSum, tk::Format("%6lu", static_cast<unsigned long long>(t.sum)));
  SetTextOf(*this, kPregap, tk::Format("%6lu", static_cast<unsigned long long>(t.pregap)));
  SetTextOf(*this, kTotal, tk::Format("%6lu", static_cast<unsigned long long>(t.total)));
}

void DlgProject::MarkModified() { MarkDocumentModified(GetOwner()); }

// Swaps the track numbers and lets SortChildren put the nodes in their new order. The selection
// comes last because FillList clears the rows. Callers must have checked project_; indexes outside
// the track list are ignored.
void DlgProject::ExchangeTracks(int a, int b, int select) {
  const std::vector<Node_CDTrack*> tracks = TracksOf(*project_);
  if (a < 0 || b < 0 || a >= static_cast<int>(tracks.size()) || b >= static_cast<int>(tracks.size())) return;
  Node_CDTrack* ta = tracks[static_cast<size_t>(a)];
  Node_CDTrack* tb = tracks[static_cast<size_t>(b)];
  const int16_t na = ta->GetTrackNumber();
  ta->SetTrackNumber(tb->GetTrackNumber());
  tb->SetTrackNumber(na);
  project_->SortChildren();
  MarkModified();
  RefreshDocumentViews(GetOwner(), project_);
  FillList();
  if (tk::Control* list = GetControl(kTrackList)) list->SelectItem(select);
}

void DlgProject::MoveTrackUp() {
  tk::Control* list = GetControl(kTrackList);
  if (!list || !project_) return;
  const int sel = list->GetSelectedItem();
  // Covers both no selection (-1) and the top row, which cannot go higher.
  if (sel <= 0) return;
  ExchangeTracks(sel, sel - 1, sel - 1);
}

void DlgProject::MoveTrackDown() {
  tk::Control* list = GetControl(kTrackList);
  if (!list || !project_) return;
  const int sel = list->GetSelectedItem();
  if (sel < 0 || sel + 1 >= list->CountItems()) return;
  ExchangeTracks(sel, sel + 1, sel + 1);
}

void DlgProject::DoButton(int id) {
  switch (id) {
    case kUp:
      MoveTrackUp();
      return;
    case kDown:
      MoveTrackDown();
      return;
    // The name is stored only if it differs, so OK on an untouched dialog does not mark the
    // document modified. Track moves are already in the project by then, and nothing here takes
    // them back.
    case kOk:
    case kFrameworkOk:
      if (project_) {
        const std::string name = TextOf(*this, kName);
        if (name != project_->GetName()) {
          project_->SetName(name);
          MarkModified();
        }
      }
      break;
    default:
      break;
  }
  DlgBase::DoButton(id);
}

void DlgProject::DoListDouble(int id) {
  if (id != kTrackList || !project_) return;
  tk::Control* list = GetControl(kTrackList);
  const int sel = list ? list->GetSelectedItem() : -1;
  const std::vector<Node_CDTrack*> tracks = TracksOf(*project_);
  if (sel < 0 || sel >= static_cast<int>(tracks.size())) return;
  auto* doc = dynamic_cast<VXHierarchyDoc*>(GetOwner());
  if (!doc) return;
  doc->OpenNodeEditor(tracks[static_cast<size_t>(sel)]);
  // The track may have a new name or file.
  FillList();
  // list cannot be null here: without it sel would be -1 and the method would have returned.
  // Refilling dropped the selection, so it is set again.
  list->SelectItem(sel);
}

// ===========================================================================
// DlgIso

namespace {
// The group sizes 5 and 2 are written out at the calls of CheckOnly and must change along with
// these arrays.
constexpr int kNameRadios[] = {DlgIso::kLevel1, DlgIso::kNoVowels, DlgIso::kLevel3, DlgIso::kUnchanged,
                               DlgIso::kJoliet};
constexpr int kModeRadios[] = {DlgIso::kMode1, DlgIso::kMode2};
}  // namespace

DlgIso::DlgIso(tk::Document* owner, ISO_Track* track) : DlgBase(owner, kResourceId, kHelpTopic), track_(track) {}

// A control missing from the layout counts as unchecked.
bool DlgIso::IsChecked(int id) const {
  const tk::Control* c = GetControl(id);
  return c && c->IsChecked();
}

// Sets every radio of the group, so an id outside the group leaves all of them unchecked.
void DlgIso::CheckOnly(int id, const int* group, int count) {
  for (int i = 0; i < count; ++i) SetCheckedOf(*this, group[i], group[i] == id);
}

void DlgIso::DoCreate() {
  DlgBase::DoCreate();
  if (!track_) return;
  SetCheckedOf(*this, kClearArchive, track_->GetClearArchiveBits());
  SetCheckedOf(*this, kArchiveOnly, track_->GetArchiveOnly());
  // Joliet is shown for its own mode and for any value the switch does not know.
  int nameRadio = kJoliet;
  switch (track_->GetNameMode()) {
    case kNameLevel1: nameRadio = kLevel1; break;
    case kNameLevel3: nameRadio = kLevel3; break;
    case kNameUnchanged: nameRadio = kUnchanged; break;
    // Level 1 without vowels has no radio of its own here: none is checked
    // and the mode stays until the user picks another.
    case kNameLevel1NoVowels: nameRadio = kNoVowels; break;
    default: break;
  }
  CheckOnly(nameRadio, kNameRadios, 5);
  SetTextOf(*this, kNestingDepth, tk::Format("%d", track_->GetNestingDepth()));
  CheckOnly(track_->GetMode() == 2 ? kMode2 : kMode1, kModeRadios, 2);
  SetTextOf(*this, kAutorunProgram, track_->GetAutorunProgram());
  SetTextOf(*this, kAutorunIcon, track_->GetAutorunIcon());
}

void DlgIso::DoRadioButton(int id) {
  for (int r : kNameRadios) {
    if (r == id) {
      CheckOnly(id, kNameRadios, 5);
      // Set for name radios only: choosing a sector mode must not end the special case in
      // ChosenNameMode.
      nameChosen_ = true;
      return;
    }
  }
  for (int r : kModeRadios) {
    if (r == id) {
      CheckOnly(id, kModeRadios, 2);
      return;
    }
  }
  DlgBase::DoRadioButton(id);
}

int16_t DlgIso::ChosenNameMode() const {
  // Level 1 without vowels has no radio: it stays until the user picks one.
  if (!nameChosen_ && track_ && track_->GetNameMode() == kNameLevel1NoVowels) return kNameLevel1NoVowels;
  if (IsChecked(kUnchanged)) return kNameUnchanged;
  if (IsChecked(kNoVowels)) return kNameLevel1NoVowels;
  if (IsChecked(kLevel3)) return kNameLevel3;
  if (IsChecked(kJoliet)) return kNameJoliet;
  // Level 1 is also the answer when no name radio is checked.
  return kNameLevel1;
}

void DlgIso::Apply() {
  if (!track_) return;
  WaitCursor();
  // Another mode makes the names of the whole tree again: in a large tree
  // with the scan window open, so that the windows keep answering.
  const int16_t mode = ChosenNameMode();
  if (mode != track_->GetNameMode() && VXScanDlg::HoldsMany(track_->GetRoot()))
    VXScanDlg::MakeNames(GetOwner(), *track_, [&] { track_->SetNameMode(mode); });
  else
    track_->SetNameMode(mode);
  track_->SetSectorMode(IsChecked(kMode2) ? 2 : 1);
  // Preset with the stored depth, which ParseInt16 leaves alone when the text is not a valid
  // number.
  int16_t depth = track_->GetNestingDepth();
  if (ParseInt16(TextOf(*this, kNestingDepth), depth)) {
    track_->SetNestingDepth(depth);
  } else {
    // Not a number: the stored depth stays and is shown again.
    SetTextOf(*this, kNestingDepth, tk::Format("%d", track_->GetNestingDepth()));
  }
  track_->SetClearArchiveBits(IsChecked(kClearArchive));
  track_->SetArchiveOnly(IsChecked(kArchiveOnly));
  // The name choice is now the track's own.
  nameChosen_ = false;
  // Marks the document on each call, without comparing old and new values.
  MarkDocumentModified(GetOwner());
  ArrowCursor();
}

void DlgIso::DoButton(int id) {
  switch (id) {
    case kOk:
    case kFrameworkOk:
      Apply();
      break;
    case kCreateImage:
      if (!track_) return;
      // The options go into the track first, since the image is built from the track and not from
      // the controls. Returning without the base class leaves this dialog open behind the image
      // dialog.
      Apply();
      if (auto* doc = dynamic_cast<VXPrjDoc*>(GetOwner())) {
        doc->CreateImage(track_);
      } else {
        RunCreateImageDialog(GetOwner(), track_, 0);
      }
      return;
    // Opens the descriptor without Apply, so choices made in this dialog stay pending until OK or
    // the image button.
    case kVolumeDescriptor:
      if (!track_) return;
      if (auto* doc = dynamic_cast<VXPrjDoc*>(GetOwner())) {
        doc->EditVolumeDescriptor(track_);
      } else {
        RunVolumeDescriptorDialog(GetOwner(), track_, "ISO-9660 Volume Descriptor", true);
      }
      return;
    default:
      break;
  }
  DlgBase::DoButton(id);
}

// ===========================================================================
// VXCreateImageDlg

VXCreateImageDlg::VXCreateImageDlg(tk::Document* owner, ISO_Track* track, int32_t startAddress)
    : DlgGaugeBase(owner, kResourceId, kHelpTopic),
      track_(track),
      // An unknown address (-1: no disc to ask) builds the image for the
      // start of a disc; writing builds it again for any other address.
      start_(startAddress < 0 ? 0 : startAddress) {}

std::string VXCreateImageDlg::ProposedPath(const ISO_Track& track, const std::string& tempPath) {
  // An image file the track already names wins over a made-up path.
  if (!track.GetFileName().empty()) return track.GetFileName();
  const auto* project = dynamic_cast<const Node_CDProject*>(track.GetParent());
  if (!project) return std::string();
  KT_Filename name(project->GetName());
  std::string folder = tempPath;
  // Project "Backup" with folder "/tmp" gives "/tmp/Backup.IMG". An empty folder gets no slash, as
  // that would point to the root directory.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name.name + ".IMG";
}

void VXCreateImageDlg::DoCreate() {
  DlgGaugeBase::DoCreate();
  if (track_ && track_->GetTrackType() == kTrackData)
    SetTextOf(*this, kPath, ProposedPath(*track_, TheSetup.GetTempPath()));
}

// Asking for the id also handles waiting messages, so other handlers can run inside this call.
// During a build that is how a press on cancel can get through, and why BeginBusy disables the
// other controls.
int VXCreateImageDlg::GetStatusId() {
  KT_Global::PumpMessages();
  return kPercent;
}

void VXCreateImageDlg::SetStatus(const std::string& text) { SetTextOf(*this, kStatus, text); }

void VXCreateImageDlg::BeginBusy() {
  DlgGaugeBase::BeginBusy();
  for (int id : {kPath, kBrowse, kExtendDisc, kOk})
    if (tk::Control* c = GetControl(id)) c->Disable();
}

// Undoes BeginBusy in reverse order; each exit of CreateImage after BeginBusy must call it, or the
// dialog stays locked.
void VXCreateImageDlg::EndBusy() {
  for (int id : {kPath, kBrowse, kExtendDisc, kOk})
    if (tk::Control* c = GetControl(id)) c->Enable();
  DlgGaugeBase::EndBusy();
}

void VXCreateImageDlg::DoButton(int id) {
  if (id == kBrowse) {
    if (!IsBusy()) BrowseImage();
    return;
  }
  DlgGaugeBase::DoButton(id);
}

void VXCreateImageDlg::BrowseImage() {
  // The image is a file to be written: a save dialog, so a new name can be
  // given, starting in the temporary folder.
  std::string path = TheSetup.GetTempPath();
  if (!path.empty() && path.back() != '/') path += '/';
  // Only the name and extension of the current entry are kept; its folder gives way to the
  // temporary one. With no name the pattern is offered, and the field changes only if the save
  // dialog returns true.
  KT_Filename current(TextOf(*this, kPath));
  path += current.name.empty() ? std::string("*.IMG") : current.name + current.ext;
  if (KT_Global::SaveFileDialog("Imagefile...", path, "IMG")) SetTextOf(*this, kPath, path);
}

void VXCreateImageDlg::StartOperation() { CreateImage(); }

void VXCreateImageDlg::CreateImage() {
  // Stops a second build from starting while messages are handled during the first.
  if (IsBusy() || !track_) return;
  const std::string path = TextOf(*this, kPath);
  BeginBusy();
  SetStatus(KT_Message(kMsgValidating));
  WaitCursor();
  // Checked before anything is written, so a track with bad references does not reach the image
  // writer. The dialog stays open for another try.
  if (!track_->Validate()) {
    KT_Global::ErrorBox(kMsgBadReferences);
    EndBusy();
    SetStatus(std::string());
    return;
  }
  SetStatus(KT_Message(kMsgWriting));
  // Null means success; otherwise the result is the text for the error box.
  const char* failure = isoimage::CreateImageFile(*track_, path, start_, GaugeProgress);
  if (!failure) {
    // The result and the end button are set before Close, and no member is touched after it,
    // because the dialog deletes itself on closing.
    succeeded_ = true;
    MarkDocumentModified(GetOwner());
    SetStatus(std::string());
    EndBusy();
    ArrowCursor();
    SetEndButton(kOk);
    Close();
    return;
  }
  const std::string text = failure;
  KT_Global::ErrorBox(kMsgBuildFailed, text);
  EndBusy();
  SetStatus(std::string());
}

void VXCreateImageDlg::CancelOperation() {
  // Only passes the request to the track. CreateImage still regains control when the build returns
  // and does its own clean-up.
  if (track_) track_->Cancel();
}

// ===========================================================================
// Openers

void RunProjectDialog(tk::Document* doc, Node_CDProject* project) {
  // No delete follows, as the dialog frees itself; the pointer must not be used once DoModal has
  // returned.
  auto* dlg = new DlgProject(doc, project);
  dlg->DoModal();
}

void RunIsoTrackDialog(tk::Document* doc, ISO_Track* track) {
  auto* dlg = new DlgIso(doc, track);
  dlg->DoModal();
}

bool RunCreateImageDialog(tk::Document* doc, ISO_Track* track, int32_t startAddress) {
  auto* dlg = new VXCreateImageDlg(doc, track, startAddress);
  // The dialog deletes itself once it has closed; the track tells the result.
  dlg->DoModal();
  // A null track gives false.
  return track && track->IsFileValid();
}
