#include "app/project/dlg_scan.h"

#include "lib/kt_global.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/node.h"
#include "project/work_tick.h"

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

void VXScanDlg::NamesTick(void*) { KT_Global::PumpMessages(); }

bool VXScanDlg::ScanTree(tk::Document* owner, FileNode& root) {
  // A data track's tree read in full gets its names and its size at once,
  // with this window still open: a large folder takes a while for that too.
  ISO_Track* track = root.GetIsoTrack();
  // (Closed, the window deletes itself.)
  auto* dlg = new VXScanDlg(owner);
  if (!dlg->ShowOverJob()) {
    dlg->CloseNow();
    const bool done = root.ScanTree(ScanWatch{}, nullptr);
    if (done && track) (void)track->GetSectorCount();
    return done;
  }
  dlg->BeginBusy();
  const ScanWatch watch{&dlg->cancel_, &Tick, dlg};
  bool done = root.ScanTree(watch, nullptr);
  if (done && track) {
    dlg->Name(*track, nullptr);
    done = !dlg->cancel_;
  }
  dlg->EndBusy();
  dlg->Close();
  return done;
}

void VXScanDlg::Name(ISO_Track& track, const std::function<void()>& work) {
  SetTextOf(*this, kStatus, "Die Namen der Einträge werden gebildet");
  KT_Global::PumpMessages();
  prj::WorkWatchScope names(&NamesTick, this);
  if (work) work();
  (void)track.GetSectorCount();
}

bool VXScanDlg::HoldsMany(const Node* node) {
  // (Stops counting at the limit: a large tree is not walked whole.)
  struct Counter {
    size_t left = kManyEntries;
    bool Reached(const Node* n) {
      for (const Node* child : n->GetChildren())
        if (--left == 0 || Reached(child)) return true;
      return false;
    }
  } counter;
  return node && counter.Reached(node);
}

bool VXScanDlg::Run(tk::Document* owner, const std::string& text, const std::function<void()>& work) {
  auto* dlg = new VXScanDlg(owner);
  if (!dlg->ShowOverJob()) {
    dlg->CloseNow();
    work();
    return true;
  }
  dlg->BeginBusy();
  SetTextOf(*dlg, kStatus, text);
  KT_Global::PumpMessages();
  {
    prj::WorkWatchScope watch(&NamesTick, dlg, &dlg->cancel_);
    work();
  }
  const bool done = !dlg->cancel_;
  dlg->EndBusy();
  dlg->Close();
  return done;
}

Node* VXScanDlg::Copy(tk::Document* owner, const Node& node, bool& cancelled) {
  cancelled = false;
  if (!HoldsMany(&node)) return node.Clone();
  Node* copy = nullptr;
  // (A copy is not handed over until it is whole: a cancel loses nothing.)
  cancelled = !Run(owner, kCreatingCopyText, [&] { copy = node.Clone(); });
  if (cancelled) {
    delete copy;
    copy = nullptr;
  }
  return copy;
}

void VXScanDlg::MakeNames(tk::Document* owner, ISO_Track& track, const std::function<void()>& work) {
  auto* dlg = new VXScanDlg(owner);
  if (!dlg->ShowOverJob()) {
    dlg->CloseNow();
    if (work) work();
    (void)track.GetSectorCount();
    return;
  }
  dlg->BeginBusy();
  dlg->Name(track, work);
  dlg->EndBusy();
  dlg->Close();
}
