// Edits of a project with a folder of many entries, through the real
// documents, dialogs and windows: the work of each runs with the scan window
// open and lets the windows answer while it runs (a timer of the event loop
// fires meanwhile), and a cancel there leaves the project and its file as
// they were.
#include <QTimer>

#include <functional>

#include "app/frame/dlg_base.h"
#include "app/project/dlg_project.h"
#include "app/project/dlg_scan.h"
#include "app/project/dlg_tracks.h"
#include "lib/kt_messages.h"
#include "project/prj_file.h"
#include "project/work_tick.h"
#include "tests/app_project/prjdoc_fixture.h"

namespace prjtest {
namespace {

// What the event loop saw while an edit ran: the scan window's text at every
// turn the windows were let answer with its watcher installed, and whether
// the dialog that started the edit was still at work then. onTick may act
// on the window (press its Cancel).
class AnswerProbe {
 public:
  AnswerProbe() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start();
  }

  std::vector<std::string> texts;
  bool inDialogWork = false;   // set by a dialog script around its OK
  bool seenInDialogWork = false;
  std::function<void(VXScanDlg&)> onTick;

  bool Saw(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }

 private:
  void Tick() {
    auto* dlg = dynamic_cast<VXScanDlg*>(DlgGaugeBase::GetCurrent());
    if (!prj::workWatch || !dlg) return;
    texts.push_back(TextOf(*dlg, VXScanDlg::kStatus));
    if (inDialogWork) seenInDialogWork = true;
    if (onTick) onTick(*dlg);
  }

  QTimer timer_;
};

void PressCancel(VXScanDlg& dlg) { dlg.DoButton(DlgBase::kCancel); }

class LargeEditTest : public PrjDocTest {
 protected:
  static constexpr int kFiles = static_cast<int>(VXScanDlg::kManyEntries) + 1;

  void SetUp() override {
    PrjDocTest::SetUp();
    fs::create_directories(dir / "gross");
    for (int i = 0; i < kFiles; ++i) std::ofstream(dir / "gross" / ("datei_" + std::to_string(i) + ".txt"));
    doc = NewProject();
    track = AddIsoTrack(doc);
    FileNode source((dir / "gross").string());
    doc->DropNode(track->GetRoot(), &source);
    services.QueueText("leer");
    doc->NewDirectory(track->GetRoot());
    ASSERT_EQ(track->GetRoot()->GetChildCount(), 2);
    big = static_cast<FileNode*>(track->GetRoot()->GetChild(0));
    empty = static_cast<FileNode*>(track->GetRoot()->GetChild(1));
    ASSERT_EQ(big->GetChildCount(), kFiles);
    ASSERT_EQ(empty->GetName(), "leer");
    tk::testing::ProcessEvents();
  }

  VXPrjDoc* doc = nullptr;
  ISO_Track* track = nullptr;
  FileNode* big = nullptr;
  FileNode* empty = nullptr;
};

TEST_F(LargeEditTest, RenameAndNameModeInALargeFolderLetTheWindowsAnswerWhileTheNamesAreMade) {
  // A file renamed through its dialog (Joliet names: the whole folder's
  // names are made again).
  auto* file = static_cast<FileNode*>(big->GetChild(7));
  AnswerProbe rename;
  services.QueueModal([&](tk::Window& w) {
    auto& dlg = dynamic_cast<VXFileInfoDlg&>(w);
    dlg.GetControl(VXFileInfoDlg::kName)->SetText("umbenannt.txt");
    rename.inDialogWork = true;
    dlg.DoButton(DlgBase::kOk);
    rename.inDialogWork = false;
  });
  doc->RenameNode(file);
  EXPECT_EQ(file->GetName(), "umbenannt.txt");
  EXPECT_EQ(file->GetParent(), big);
  EXPECT_TRUE(rename.seenInDialogWork);
  EXPECT_TRUE(rename.Saw("Die Namen der Einträge werden gebildet"));
  // The count was made with the names: the status line needs no other.
  EXPECT_TRUE(track->IsCountKept());

  // The data track's name mode: every name of the tree is made again.
  AnswerProbe mode;
  services.QueueModal([&](tk::Window& w) {
    auto& dlg = dynamic_cast<DlgIso&>(w);
    dlg.GetControl(DlgIso::kLevel1)->Click();
    mode.inDialogWork = true;
    dlg.DoButton(DlgBase::kOk);
    mode.inDialogWork = false;
  });
  doc->OpenNodeEditor(track);
  EXPECT_EQ(track->GetNameMode(), kNameLevel1);
  EXPECT_EQ(file->Names().GetIsoName(), "UMBENANN.TXT");
  EXPECT_TRUE(mode.seenInDialogWork);
  EXPECT_TRUE(track->IsCountKept());
}

TEST_F(LargeEditTest, ALargeFolderDraggedInsideTheProjectIsCopiedWithTheWindowsAnswering) {
  const std::string before = Dump(doc->GetProject());
  {
    // Cancelled while the copy is made: nothing is added.
    AnswerProbe cancelled;
    cancelled.onTick = [&](VXScanDlg& dlg) {
      if (TextOf(dlg, VXScanDlg::kStatus) == kCreatingCopyText) PressCancel(dlg);
    };
    doc->DropNode(empty, big);
    EXPECT_TRUE(cancelled.Saw(kCreatingCopyText));
    EXPECT_EQ(empty->GetChildCount(), 0);
    EXPECT_TRUE(Dump(doc->GetProject()) == before);
    EXPECT_TRUE(Errors().empty());
  }

  AnswerProbe copied;
  doc->DropNode(empty, big);
  EXPECT_TRUE(copied.Saw(kCreatingCopyText));
  ASSERT_EQ(empty->GetChildCount(), 1);
  EXPECT_EQ(empty->GetChild(0)->GetChildCount(), kFiles);
  EXPECT_EQ(big->GetChildCount(), kFiles);
}

TEST_F(LargeEditTest, ALargeProjectIsSavedAndLoadedWithTheWindowsAnsweringAndACancelLosesNothing) {
  const std::string path = (dir / "gross.vxp").string();
  ASSERT_TRUE(prjfile::SaveProject(*doc->GetProject(), path));
  const std::string saved = ReadFile(path);
  services.QueueText("neu");
  doc->NewDirectory(track->GetRoot());
  ASSERT_TRUE(doc->NeedsSaving());
  // (Save As names the project after its file.)
  doc->GetProject()->SetName("gross.vxp");
  const std::string changed = Dump(doc->GetProject());

  {
    // A save given up: the old file stays, nothing beside it, still unsaved.
    services.QueueText(path);
    AnswerProbe cancelledSave;
    cancelledSave.onTick = PressCancel;
    EXPECT_FALSE(doc->DoSaveAs());
    EXPECT_TRUE(cancelledSave.Saw(KT_Message(3136)));
    EXPECT_EQ(ReadFile(path), saved);
    for (const auto& e : fs::directory_iterator(dir))
      EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
    EXPECT_TRUE(doc->NeedsSaving());
    EXPECT_TRUE(Errors().empty());
  }
  {
    // A load given up: the document keeps its tree.
    services.QueueText(path);
    AnswerProbe cancelledLoad;
    cancelledLoad.onTick = PressCancel;
    EXPECT_FALSE(doc->DoOpen());
    EXPECT_TRUE(cancelledLoad.Saw(KT_Message(3135)));
    EXPECT_TRUE(Dump(doc->GetProject()) == changed);
    EXPECT_NE(ProjectWindow(doc), nullptr);
    EXPECT_TRUE(Errors().empty());
  }

  // Saved whole, then loaded whole, each with the windows answering.
  AnswerProbe save;
  EXPECT_TRUE(doc->DoSave());
  EXPECT_TRUE(save.Saw(KT_Message(3136)));
  EXPECT_FALSE(doc->NeedsSaving());
  services.QueueText("noch");
  doc->NewDirectory(track->GetRoot());
  doc->SetSave(false);
  services.QueueText(path);
  AnswerProbe load;
  EXPECT_TRUE(doc->DoOpen());
  EXPECT_TRUE(load.Saw(KT_Message(3135)));
  EXPECT_TRUE(Dump(doc->GetProject()) == changed);
  auto* loaded = dynamic_cast<ISO_Track*>(doc->GetProject()->GetChild(0));
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(loaded->IsCountKept());
  EXPECT_TRUE(Errors().empty());
}

}  // namespace
}  // namespace prjtest
