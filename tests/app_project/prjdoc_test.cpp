// The project document: a project built by shell drops, saved, closed and
// reopened; the questions before changes are lost; the drop rules; the tree
// commands; the checks before writing.
#include <dirent.h>

#include <type_traits>

#include "prjdoc_fixture.h"
#include "lib/kt_profile.h"
#include "project/prj_file.h"
#include "tests/lib/write_dialog_stand_in.h"

namespace prjtest {
namespace {

using tk::Answer;

TEST_F(PrjDocTest, ProjectFromShellDropsSavesClosesAndReopensEqual) {
  VXPrjDoc* doc = NewProject();
  VXPrjWin* win = ProjectWindow(doc);
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->GetTitle(), doc->GetProject()->GetName());
  EXPECT_FALSE(doc->NeedsSaving());

  ISO_Track* track = AddIsoTrack(doc);
  ASSERT_NE(track, nullptr);
  FileNode* root = track->GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(doc->NeedsSaving());

  // A folder dropped from the desktop onto the data track's root.
  tk::testing::DropFiles(*win, {(dir / "music").string()}, RowPoint(win, root));
  ASSERT_EQ(root->GetChildCount(), 1);
  auto* music = dynamic_cast<FileNode*>(root->GetChild(0));
  ASSERT_NE(music, nullptr);
  EXPECT_TRUE(music->IsDirectory());
  // The folder was read in full: two files and the subfolder with its file.
  ASSERT_EQ(music->GetChildCount(), 3);
  std::string tree = Dump(music);
  EXPECT_NE(tree.find("c.txt"), std::string::npos) << tree;

  // A WAV file dropped on the empty part of the window becomes an audio track.
  tk::testing::DropFiles(*win, {(dir / "song.wav").string()}, EmptyPoint(win));
  Node_CDProject* project = doc->GetProject();
  ASSERT_EQ(project->GetChildCount(), 2);
  EXPECT_EQ(project->GetChild(1)->GetType(), kNodeAudioTrack);
  EXPECT_EQ(win->GetStatusBar()->GetFieldText(VXPrjWin::kFieldTime),
            VXPrjWin::TimeText(project->GetLength()));

  // Saving a project that never was saved asks for a name: the project's
  // name plus ".VXP" in the temporary folder.
  const std::string path = (dir / "disc.VXP").string();
  const std::string offered = project->GetName() + ".VXP";
  services.QueueText(path);
  EXPECT_TRUE(doc->DoSave());
  EXPECT_EQ(services.lastSave.initialName, offered);
  EXPECT_EQ(services.lastSave.initialDir, dir.string());
  EXPECT_FALSE(doc->NeedsSaving());
  EXPECT_EQ(project->GetName(), "disc.VXP");
  EXPECT_EQ(doc->GetFilePath(), path);
  // Nothing but the project file was left beside it.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find("disc.VXP."), std::string::npos) << e.path();
  const std::string saved = Dump(project);

  // Closing an unchanged project asks nothing.
  EXPECT_TRUE(doc->DoClose());
  EXPECT_TRUE(services.ShownTexts("ask").empty());
  app->FlushClosed();

  auto* again = static_cast<VXPrjDoc*>(
      app->AddDocument(std::make_unique<VXPrjDoc>(app.get(), 7, ProgramNodeEditors(), ProgramProjectDialogs())));
  services.QueueText(path);
  ASSERT_TRUE(again->DoOpen());
  EXPECT_EQ(Dump(again->GetProject()), saved);
  EXPECT_FALSE(again->NeedsSaving());
  ASSERT_NE(ProjectWindow(again), nullptr);
  EXPECT_EQ(ProjectWindow(again)->GetTitle(), "disc.VXP");
  EXPECT_TRUE(Errors().empty()) << Errors().front();
}

TEST_F(PrjDocTest, ClosingAModifiedProjectAlwaysAsks) {
  VXPrjDoc* doc = NewProject();
  AddIsoTrack(doc);
  ASSERT_TRUE(doc->NeedsSaving());

  // Cancel: the project stays.
  services.QueueAnswer(Answer::Cancel);
  EXPECT_FALSE(doc->DoClose());
  EXPECT_FALSE(doc->IsClosed());
  ASSERT_EQ(services.ShownTexts("ask").size(), 1u);
  EXPECT_NE(services.ShownTexts("ask")[0].find("wurde verändert"), std::string::npos);

  // "Speichern" where the file cannot be written: still open and modified.
  services.QueueAnswer(Answer::Yes);
  services.QueueText((dir / "gone" / "x.VXP").string());
  EXPECT_FALSE(doc->DoClose());
  EXPECT_FALSE(doc->IsClosed());
  EXPECT_TRUE(doc->NeedsSaving());
  EXPECT_FALSE(Errors().empty());

  // The close box of the project window asks too; cancel keeps it open.
  VXPrjWin* win = ProjectWindow(doc);
  services.QueueAnswer(Answer::Cancel);
  EXPECT_FALSE(win->Close());
  EXPECT_TRUE(win->IsOpen());
  // A save that fails from the close box asks once more.
  size_t asked = services.ShownTexts("ask").size();
  services.QueueAnswer(Answer::Yes);
  services.QueueAnswer(Answer::Cancel);
  EXPECT_FALSE(win->Close());
  EXPECT_EQ(services.ShownTexts("ask").size(), asked + 2);
  EXPECT_TRUE(win->IsOpen());
  EXPECT_TRUE(doc->NeedsSaving());

  // Closing a directory window never asks.
  doc->OpenNodeEditor(doc->GetProject()->GetChild(0)->GetChild(0));
  VXDirWin* dirWin = DirectoryWindow(doc);
  ASSERT_NE(dirWin, nullptr);
  asked = services.ShownTexts("ask").size();
  EXPECT_TRUE(dirWin->Close());
  EXPECT_EQ(services.ShownTexts("ask").size(), asked);
  EXPECT_FALSE(doc->IsClosed());

  // "Verwerfen" closes without saving.
  const int id = doc->GetId();
  services.QueueAnswer(Answer::No);
  EXPECT_TRUE(win->Close());
  EXPECT_TRUE(doc->IsClosed());
  tk::testing::ProcessEvents();
  EXPECT_EQ(app->FindDocument(id), nullptr);
}

TEST_F(PrjDocTest, CancelledSaveAsForgetsTheFileAndASavedFileIsReplacedWhole) {
  VXPrjDoc* doc = NewProject();
  services.QueueCancel();
  EXPECT_FALSE(doc->DoSave());
  EXPECT_FALSE(doc->HasFileRecord());
  // The next save asks again.
  const std::string path = (dir / "p.VXP").string();
  services.QueueText(path);
  EXPECT_TRUE(doc->DoSave());
  EXPECT_EQ(services.ShownTexts("save").size(), 2u);
  const std::string first = ReadFile(path);

  // A later save goes to the same file without asking and replaces it.
  AddIsoTrack(doc);
  EXPECT_TRUE(doc->DoSave());
  EXPECT_EQ(services.ShownTexts("save").size(), 2u);
  EXPECT_GT(ReadFile(path).size(), first.size());
  std::string error;
  auto loaded = prjfile::LoadProject(path, &error);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(loaded->GetChildCount(), 1);
}

TEST_F(PrjDocTest, DamagedProjectFileGivesAMessageAndKeepsTheDocument) {
  WriteFile(dir / "bad.VXP", std::string("\xEF\x03\x00\x00\x00\xFF\xFF\xFF\x7F", 9));
  VXPrjDoc* doc = NewProject();
  const std::string before = Dump(doc->GetProject());
  EXPECT_FALSE(doc->LoadProject((dir / "bad.VXP").string()));
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("bad.VXP"), std::string::npos);
  EXPECT_EQ(Dump(doc->GetProject()), before);
  EXPECT_FALSE(doc->LoadProject((dir / "none.VXP").string()));
  EXPECT_NE(Errors().back().find("kann nicht geöffnet werden"), std::string::npos);

  // A good file replaces the tree of a document that shows one already.
  VXPrjDoc* other = NewProject();
  AddIsoTrack(other);
  services.QueueText((dir / "good.VXP").string());
  ASSERT_TRUE(other->DoSave());
  EXPECT_TRUE(doc->LoadProject((dir / "good.VXP").string()));
  EXPECT_FALSE(doc->IsClosed());
  EXPECT_EQ(doc->GetWindows().size(), 1u);
  EXPECT_EQ(doc->GetProject()->GetName(), "good.VXP");
  EXPECT_EQ(doc->GetProject()->GetChildCount(), 1);
  EXPECT_EQ(ProjectWindow(doc)->GetNode(), doc->GetProject());
}

TEST_F(PrjDocTest, DropRules) {
  VXPrjDoc* doc = NewProject();
  Node_CDProject* project = doc->GetProject();
  ISO_Track* track = AddIsoTrack(doc);
  FileNode* root = track->GetRoot();
  doc->SetSave(false);

  // A WAV file of the wrong format: message 1100, nothing added.
  FileNode mono((dir / "mono.WAV").string());
  doc->DropNode(nullptr, &mono);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("falsches Audioformat"), std::string::npos);
  EXPECT_EQ(project->GetChildCount(), 1);
  EXPECT_FALSE(doc->NeedsSaving());

  // Any other file on the project: an image track of mode 1, 2048-byte blocks.
  FileNode image((dir / "disc.img").string());
  doc->DropNode(project, &image);
  ASSERT_EQ(project->GetChildCount(), 2);
  auto* imageTrack = dynamic_cast<VX_ExternImageTrack*>(project->GetChild(1));
  ASSERT_NE(imageTrack, nullptr);
  EXPECT_EQ(imageTrack->GetMode(), 1);
  EXPECT_EQ(imageTrack->GetBlockSize(), 2048);
  EXPECT_EQ(imageTrack->GetFileName(), (dir / "disc.img").string());
  EXPECT_TRUE(doc->NeedsSaving());

  // A file into the root, then the same entry dropped on its own parent:
  // nothing happens.
  doc->DropNode(root, &image);
  ASSERT_EQ(root->GetChildCount(), 1);
  Node* entry = root->GetChild(0);
  EXPECT_FALSE(doc->CanDrop(root, entry));
  doc->DropNode(root, entry);
  EXPECT_EQ(root->GetChildCount(), 1);
  // The same name again is refused with a message, not silently.
  const size_t errors = Errors().size();
  doc->DropNode(root, &image);
  EXPECT_EQ(root->GetChildCount(), 1);
  EXPECT_EQ(Errors().size(), errors + 1);

  // An audio track dropped on a directory becomes a file entry of its WAV.
  FileNode song((dir / "song.wav").string());
  doc->DropNode(project, &song);
  Node* audio = project->GetChild(2);
  ASSERT_EQ(audio->GetType(), kNodeAudioTrack);
  EXPECT_TRUE(doc->CanDrop(root, audio));
  doc->DropNode(root, audio);
  EXPECT_EQ(root->GetChildCount(), 2);
  // A folder gives no track on the project.
  FileNode music((dir / "music").string());
  EXPECT_FALSE(doc->CanDrop(project, &music));
}

TEST_F(PrjDocTest, TreeCommands) {
  VXPrjDoc* doc = NewProject();
  Node_CDProject* project = doc->GetProject();
  ISO_Track* track = AddIsoTrack(doc);
  FileNode* root = track->GetRoot();

  // A new directory only inside a directory.
  services.QueueText("Neu");
  doc->NewDirectory(root);
  ASSERT_EQ(root->GetChildCount(), 1);
  EXPECT_TRUE(static_cast<FileNode*>(root->GetChild(0))->IsDirectory());
  doc->NewDirectory(project);
  EXPECT_NE(Errors().back().find("Verzeichnisse können nur"), std::string::npos);
  // Cancelling the name changes nothing.
  services.QueueCancel();
  doc->NewDirectory(root);
  EXPECT_EQ(root->GetChildCount(), 1);

  // A file from the open dialog.
  services.QueueText((dir / "music" / "a.mp3").string());
  doc->InsertFile(root);
  EXPECT_EQ(root->GetChildCount(), 2);

  // An audio track and an image track from their dialogs; a wrong WAV is
  // refused with a message.
  services.QueueText((dir / "song.wav").string());
  doc->DoMenuCommand(VXHierarchyDoc::kCmdInsertAudioTrack);
  services.QueueText((dir / "mono.WAV").string());
  doc->DoMenuCommand(VXHierarchyDoc::kCmdInsertAudioTrack);
  services.QueueText((dir / "disc.img").string());
  doc->DoMenuCommand(VXHierarchyDoc::kCmdInsertExternImage);
  EXPECT_EQ(project->GetChildCount(), 3);
  EXPECT_NE(Errors().back().find("falsches Audioformat"), std::string::npos);
  EXPECT_EQ(services.lastOpen.initialDir, dir.string());

  // Renaming the project: cancelled, unchanged and new names.
  doc->SetSave(false);
  const std::string old = project->GetName();
  services.QueueText(old);
  doc->RenameNode(project);
  EXPECT_FALSE(doc->NeedsSaving());
  services.QueueText("Urlaub");
  doc->RenameNode(project);
  EXPECT_EQ(project->GetName(), "Urlaub");
  EXPECT_EQ(ProjectWindow(doc)->GetTitle(), "Urlaub");
  EXPECT_TRUE(doc->NeedsSaving());

  // Cutting the root: message 3005, the tree stays.
  const std::string before = Dump(project);
  doc->CutNode(project);
  EXPECT_NE(Errors().back().find("Wurzelknoten"), std::string::npos);
  EXPECT_EQ(Dump(project), before);
  // Cutting a track puts it on the clipboard; pasting it back copies it.
  Node* image = project->GetChild(2);
  doc->CutNode(image);
  EXPECT_EQ(project->GetChildCount(), 2);
  EXPECT_EQ(GetClipboardNode(), image);
  doc->PasteNode(nullptr);
  EXPECT_EQ(project->GetChildCount(), 3);
  SetClipboardNode(nullptr);

  // Remove through the window: the selected node goes.
  VXPrjWin* win = ProjectWindow(doc);
  win->GetView()->SetSelection(project->GetChild(1));
  win->DoMenuCommand(124);
  EXPECT_EQ(project->GetChildCount(), 2);
  EXPECT_EQ(win->GetSelection(), nullptr);
}

TEST_F(PrjDocTest, MenuStatesOfTheProjectWindow) {
  VXPrjDoc* doc = NewProject();
  VXPrjWin* win = ProjectWindow(doc);
  tk::MenuBar* bar = win->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  win->UpdateMenus(bar);
  EXPECT_TRUE(bar->IsEnabled(175));
  EXPECT_TRUE(bar->IsEnabled(152));
  EXPECT_FALSE(bar->IsEnabled(151));
  EXPECT_FALSE(bar->IsEnabled(121));
  EXPECT_FALSE(bar->IsEnabled(124));
  ISO_Track* track = AddIsoTrack(doc);
  win->GetView()->SetSelection(track->GetRoot());
  win->UpdateMenus(bar);
  EXPECT_TRUE(bar->IsEnabled(151));
  for (int c : {121, 124, 126, 127, 130, 186}) EXPECT_TRUE(bar->IsEnabled(c)) << c;
  win->GetView()->SetSelection(track);
  win->UpdateMenus(bar);
  EXPECT_TRUE(bar->IsEnabled(121));
  EXPECT_FALSE(bar->IsEnabled(127));
}

// A project document cannot be made without its dialogs: a set cannot be
// written down with one left out, and the document takes its set (and its
// node editors) when it is made.
static_assert(!std::is_default_constructible_v<VXPrjDocDialogs>);
static_assert(!std::is_constructible_v<VXPrjDoc, tk::Application*, int>);
static_assert(!std::is_constructible_v<VXPrjDoc, tk::Application*, int, const VXNodeEditors&>);

TEST_F(PrjDocTest, ChecksBeforeWriting) {
  // The device document's own checks and the write dialog are tested with
  // the device; here they stand aside so the project's checks show.
  kt_test::WriteDialogStandIn writing(true);

  VXPrjDoc* doc = NewProject();
  doc->WriteProject(1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("ohne Tracks"), std::string::npos);
  EXPECT_EQ(writing.opened, 0);

  // An audio track whose WAV file is gone names the track.
  ISO_Track* track = AddIsoTrack(doc);
  (void)track;
  fs::copy_file(dir / "song.wav", dir / "gone.wav");
  FileNode gone((dir / "gone.wav").string());
  doc->DropNode(nullptr, &gone);
  ASSERT_EQ(doc->GetProject()->GetChildCount(), 2);
  fs::remove(dir / "gone.wav");
  doc->WriteProject(1);
  ASSERT_EQ(Errors().size(), 2u);
  EXPECT_NE(Errors()[1].find("gone.wav>"), std::string::npos) << Errors()[1];
  EXPECT_TRUE(writing.written.empty());

  // Only the data track without image: the checks pass and the write
  // dialog opens (it builds or streams the image).
  Node* audio = doc->GetProject()->GetChild(1);
  ASSERT_TRUE(doc->GetProject()->RemoveChild(audio));
  delete audio;
  doc->WriteProject(1);
  EXPECT_EQ(Errors().size(), 2u);
  EXPECT_EQ(writing.written.size(), 1u);

  // With the auto-insert warning switched on, "Nein" ends the command.
  KT_Profile().WriteInt("SETUP", "AUTOINSERTWARNING", 1);
  services.ClearShown();
  services.QueueAnswer(Answer::No);
  const int opened = writing.opened;
  doc->WriteProject(1);
  ASSERT_EQ(services.ShownTexts("ask").size(), 1u);
  EXPECT_NE(services.ShownTexts("ask")[0].find("Benachrichtigen beim Wechsel"), std::string::npos);
  EXPECT_EQ(writing.opened, opened);
  EXPECT_EQ(writing.written.size(), 1u);
}

}  // namespace
}  // namespace prjtest

namespace prjtest {
namespace {

// A node dragged with the mouse inside the tree lands as a copy in the
// directory under the pointer; a multiple selection copies every member.
TEST_F(PrjDocTest, DragsInsideTheTreeAndMultipleSelections) {
  VXPrjDoc* doc = NewProject();
  ISO_Track* track = AddIsoTrack(doc);
  FileNode* root = track->GetRoot();
  FileNode music((dir / "music").string());
  doc->DropNode(root, &music);
  services.QueueText("Neu");
  doc->NewDirectory(root);
  ASSERT_EQ(root->GetChildCount(), 2);
  auto* musicDir = static_cast<FileNode*>(root->GetChild(0));
  auto* neu = static_cast<FileNode*>(root->GetChild(1));
  ASSERT_EQ(neu->GetName(), "Neu");
  if (!musicDir->IsExpanded()) musicDir->ToggleExpanded();
  FileNode* sub = nullptr;
  for (Node* c : musicDir->GetChildren())
    if (static_cast<FileNode*>(c)->IsDirectory()) sub = static_cast<FileNode*>(c);
  ASSERT_NE(sub, nullptr);

  VXPrjWin* win = ProjectWindow(doc);
  CHierarchyView* view = win->GetView();
  const tk::Point from = view->FromWindow(RowPoint(win, sub));
  const tk::Point to = view->FromWindow(RowPoint(win, neu));
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, from);
  EXPECT_EQ(view->GetSelection(), sub);
  tk::testing::SendMouse(*view, QEvent::MouseMove, tk::Point{from.x, from.y + 10});
  tk::testing::SendMouse(*view, QEvent::MouseMove, to);
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, to, false);
  tk::testing::ProcessEvents();
  ASSERT_EQ(neu->GetChildCount(), 1);
  EXPECT_EQ(neu->GetChild(0)->GetName(), "sub");
  EXPECT_EQ(static_cast<FileNode*>(neu->GetChild(0))->GetChildCount(), 1);
  EXPECT_EQ(DragObject, nullptr);
  // The source stays where it was.
  EXPECT_EQ(sub->GetParent(), musicDir);

  // Two entries of the music folder at once into the new folder.
  VX_CollectionNode group;
  group.SetParent(musicDir);
  for (Node* c : musicDir->GetChildren())
    if (!static_cast<FileNode*>(c)->IsDirectory()) group.AddChild(c);
  ASSERT_EQ(group.GetChildCount(), 2);
  EXPECT_TRUE(doc->CanDrop(neu, &group));
  doc->DropNode(neu, &group);
  EXPECT_EQ(neu->GetChildCount(), 3);
  EXPECT_EQ(musicDir->GetChildCount(), 3);
}

}  // namespace
}  // namespace prjtest
