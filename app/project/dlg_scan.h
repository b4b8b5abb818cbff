// The window of a long folder scan: the folder being read and how many
// entries so far, with Cancel. The scan runs on the window's thread and
// lets the windows answer about every 50 ms; the other windows take no
// input meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/frame/dlg_base.h"

// The status line's and this window's text while a copy of entries is made.
inline constexpr char kCreatingCopyText[] = "Creating copy...";

class FileNode;
class ISO_Track;
class Node;

class VXScanDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 2400;
  static constexpr int kStatus = 220;  // the folder being read
  static constexpr int kCount = 375;   // entries read
  // From this many entries in a folder or a subtree, an edit runs with this
  // window open.
  static constexpr size_t kManyEntries = 20000;

  // Whether the subtree below node holds at least kManyEntries entries.
  static bool HoldsMany(const Node* node);

  // Reads root's tree (see FileNode::ScanTree) with this window open while
  // it runs; what could not be taken over is shown in one box at the end.
  // When root lies in a data track, the track's names and sectors are made
  // before the window closes (a cancel then still makes the job cancelled).
  // False when the user cancelled.
  static bool ScanTree(tk::Document* owner, FileNode& root);

  // Runs work, which changes a data track's tree, then makes the track's
  // names and sectors, with this window open and the windows answering: for
  // a change of many entries (a large folder added). work is not cancelled.
  static void MakeNames(tk::Document* owner, ISO_Track& track, const std::function<void()>& work);

  // Runs work with this window open, text shown and the windows answering
  // (work calls prj::WorkTick in its loops). Cancel is passed on to work
  // through prj::WorkCancelled; work that cannot stop halfway ignores it.
  // False when the user cancelled.
  static bool Run(tk::Document* owner, const std::string& text, const std::function<void()>& work);

  // A copy of node (Node::Clone) made with this window open when its
  // subtree holds many entries. Null when the user cancelled (cancelled is
  // then set) or memory ran out; the copy made so far is gone.
  static Node* Copy(tk::Document* owner, const Node& node, bool& cancelled);

  int GetStatusId() override { return kStatus; }
  int GetPercentId() override { return kCount; }
  void CancelOperation() override;

 private:
  explicit VXScanDlg(tk::Document* owner);
  static void Tick(void* context, uint64_t entries, const std::string& folder);
  static void NamesTick(void* context);
  // work (when given), then the track's names and sectors, the window open.
  void Name(ISO_Track& track, const std::function<void()>& work);

  volatile bool cancel_ = false;
};
