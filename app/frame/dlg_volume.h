// The volume-descriptor dialog of a data track: the ISO 9660 texts
// (publisher, data preparer, application, volume, copyright, bibliography
// and abstract files) and the creation, modification and effective dates.
// The project's data-track dialog opens it editable; the disc report opens
// it read-only for the descriptors a disc holds.
//
// The dialog is made with new by the opener, runs modally and deletes itself
// when it closes; it borrows its document and track. A change it stores
// marks its document modified.
#pragma once

#include <string>

#include "app/frame/dlg_base.h"

class ISO_Track;

class VXIsoInfoDlg : public DlgBase {
 public:
  static constexpr int kResourceId = 1206;
  static constexpr int kHelpTopic = 10215;
  static constexpr int kPublisher = 850;
  static constexpr int kDataPreparer = 851;
  static constexpr int kApplication = 852;
  static constexpr int kVolume = 853;
  static constexpr int kCopyright = 854;
  static constexpr int kBibliography = 855;
  static constexpr int kAbstract = 856;
  static constexpr int kCreated = 857;
  static constexpr int kModified = 858;
  static constexpr int kEffective = 859;

  // title is not shown (the layout's title is). Not editable: no OK button,
  // nothing is stored.
  VXIsoInfoDlg(tk::Document* owner, ISO_Track* track, const std::string& title, bool editable);

  void DoCreate() override;
  void DoButton(int id) override;
  // Stores the changed texts; true when something changed.
  bool Apply();

 private:
  ISO_Track* track_;
  bool editable_;
};

// Makes the dialog and runs it modally.
void RunVolumeDescriptorDialog(tk::Document* doc, ISO_Track* track, const std::string& title, bool editable);
