#include "app/project/dlg_scan.h"

#include "lib/kt_global.h"
#include "project/filenode.h"

VXScanDlg::VXScanDlg(tk::Document* owner) : DlgGaugeBase(owner, kResourceId, 0) {}

void VXScanDlg::CancelOperation() {
  cancel_ = true;
  DlgGaugeBase::CancelOperation();
}

void VXScanDlg::Tick(void* context, uint64_t entries, const std::string& folder) {
  auto* dlg = static_cast<VXScanDlg*>(context);
  SetTextOf(*dlg, kCount, std::to_string(entries) + " Einträge");
  SetTextOf(*dlg, kStatus, folder);
  KT_Global::PumpMessages();
}

bool VXScanDlg::ScanTree(tk::Document* owner, FileNode& root) {
  // (Closed, the window deletes itself.)
  auto* dlg = new VXScanDlg(owner);
  if (!dlg->ShowOverJob()) {
    dlg->CloseNow();
    return root.ScanTree(ScanWatch{}, nullptr);
  }
  dlg->BeginBusy();
  const ScanWatch watch{&dlg->cancel_, &Tick, dlg};
  const bool done = root.ScanTree(watch, nullptr);
  dlg->EndBusy();
  dlg->Close();
  return done;
}
