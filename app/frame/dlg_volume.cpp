/*
 * Fills a modal dialog with a track's descriptor texts and dates and writes edited texts back. One
 * table pairs each text control with its track text, and both directions walk it: DoCreate copies
 * the track into the controls, Apply compares the controls with the track and stores the
 * differences. The dates are shown but not written back. OK reaches Apply through DoButton before
 * the base class handles the button.
 */
#include "app/frame/dlg_volume.h"

#include <string>

#include "project/isotrack.h"

namespace {
struct TextField {
  int id;
  ISO_Track::TextId text;
};
// An entry added here also needs a case in Apply's switch: the default branch stores nothing, yet
// the text would count as changed.
constexpr TextField kTextFields[] = {
    {VXIsoInfoDlg::kPublisher, ISO_Track::kPublisher},
    {VXIsoInfoDlg::kDataPreparer, ISO_Track::kDataPreparer},
    {VXIsoInfoDlg::kApplication, ISO_Track::kApplication},
    {VXIsoInfoDlg::kVolume, ISO_Track::kVolume},
    {VXIsoInfoDlg::kCopyright, ISO_Track::kCopyrightFile},
    {VXIsoInfoDlg::kBibliography, ISO_Track::kBibliographicFile},
    {VXIsoInfoDlg::kAbstract, ISO_Track::kAbstractFile},
};
}  // namespace

VXIsoInfoDlg::VXIsoInfoDlg(tk::Document* owner, ISO_Track* track, const std::string& title, bool editable)
    : DlgBase(owner, kResourceId, kHelpTopic), track_(track), editable_(editable) {
  (void)title;
}

void VXIsoInfoDlg::DoCreate() {
  DlgBase::DoCreate();
  if (track_) {
    for (const TextField& f : kTextFields) SetTextOf(*this, f.id, track_->GetText(f.text));
    SetTextOf(*this, kCreated, track_->creationDate.FormatString());
    SetTextOf(*this, kModified, track_->modificationDate.FormatString());
    SetTextOf(*this, kEffective, track_->effectiveDate.FormatString());
  }
  if (!editable_) {
    if (tk::Control* ok = GetControl(kOk)) ok->Hide();
  }
}

bool VXIsoInfoDlg::Apply() {
  if (!track_ || !editable_) return false;
  bool changed = false;
  for (const TextField& f : kTextFields) {
    const std::string text = TextOf(*this, f.id);
    // Only what the user changed: an untouched text keeps the image current.
    if (text == track_->GetText(f.text)) continue;
    switch (f.text) {
      case ISO_Track::kPublisher: track_->SetPublisher(text); break;
      case ISO_Track::kDataPreparer: track_->SetDataPreparer(text); break;
      case ISO_Track::kApplication: track_->SetApplicationId(text); break;
      case ISO_Track::kVolume: track_->SetVolumeId(text); break;
      case ISO_Track::kCopyrightFile: track_->SetCopyrightFile(text); break;
      case ISO_Track::kBibliographicFile: track_->SetBibliographicFile(text); break;
      case ISO_Track::kAbstractFile: track_->SetAbstractFile(text); break;
      default: break;
    }
    changed = true;
  }
  if (changed) MarkDocumentModified(GetOwner());
  return changed;
}

void VXIsoInfoDlg::DoButton(int id) {
  if (id == kOk || id == kFrameworkOk) {
    // The return comes before the base class sees the id, so in a read-only dialog neither OK id
    // has an effect; other buttons still pass through.
    if (!editable_) return;
    Apply();
  }
  DlgBase::DoButton(id);
}

void RunVolumeDescriptorDialog(tk::Document* doc, ISO_Track* track, const std::string& title, bool editable) {
  // Not deleted here, since the dialog deletes itself on closing; dlg must not be used after
  // DoModal.
  auto* dlg = new VXIsoInfoDlg(doc, track, title, editable);
  dlg->DoModal();
}
