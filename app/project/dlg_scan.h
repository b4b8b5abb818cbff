// The window of a long folder scan: the folder being read and how many
// entries so far, with Cancel. The scan runs on the window's thread and
// lets the windows answer about every 50 ms; the other windows take no
// input meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/dlg_base.h"

class FileNode;

class VXScanDlg : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 2400;
  static constexpr int kStatus = 220;  // the folder being read
  static constexpr int kCount = 375;   // entries read

  // Reads root's tree (see FileNode::ScanTree) with this window open while
  // it runs; what could not be taken over is shown in one box at the end.
  // When root lies in a data track, the track's names and sectors are made
  // before the window closes (a cancel then still makes the job cancelled).
  // False when the user cancelled.
  static bool ScanTree(tk::Document* owner, FileNode& root);

  int GetStatusId() override { return kStatus; }
  int GetPercentId() override { return kCount; }
  void CancelOperation() override;

 private:
  explicit VXScanDlg(tk::Document* owner);
  static void Tick(void* context, uint64_t entries, const std::string& folder);
  static void NamesTick(void* context);

  volatile bool cancel_ = false;
};
