// The project and directory windows: the size and playing time of the
// project, the directory window's rows, sorting and removing, the playlist
// import, and screenshots of the windows with real data.
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include "app/project/vx_playlist.h"
#include "app/vx_program.h"
#include "prjdoc_fixture.h"

namespace prjtest {
namespace {

TEST(PrjWinTexts, SizeAndPlayingTimeIn64Bits) {
  struct Case {
    int64_t sectors;
    const char* size;
    const char* time;
  };
  const Case cases[] = {
      {0, "0 MByte", "0 min 0 sec"},
      // MB as everywhere in the program: 2^20 bytes of 2048-byte blocks.
      {4500, "8 MByte", "1 min 0 sec"},
      {360000, "703 MByte", "80 min 0 sec"},
      // Beyond 2 GB: 1 500 000 sectors are 3 072 000 000 bytes.
      {1500000, "2929 MByte", "333 min 20 sec"},
      {4000000, "7812 MByte", "888 min 53 sec"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VXPrjWin::SizeText(c.sectors), c.size) << c.sectors;
    EXPECT_EQ(VXPrjWin::TimeText(c.sectors), c.time) << c.sectors;
  }
}

// The tree has the keyboard when its window is active: after "ISO-Track
// einfügen" the arrow keys walk it at once, Right opens a node. A click on
// a row selects it and hands the keyboard focus to the window (a drag may
// start there); the arrow keys the window then gets still walk the tree.
TEST_F(PrjDocTest, ArrowKeysWalkTheTreeOfTheActiveWindowAndAfterAClickOnARow) {
  VXPrjDoc* doc = NewProject();
  ISO_Track* track = AddIsoTrack(doc);
  VXPrjWin* win = ProjectWindow(doc);
  ASSERT_NE(win, nullptr);
  ASSERT_NE(track, nullptr);
  Node* project = doc->GetProject();

  app->BringToFront(win);
  tk::testing::ProcessEvents();
  EXPECT_TRUE(win->GetView()->GetContainer()->hasFocus() || win->GetView()->GetWidget()->hasFocus());
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  tk::testing::SendKey(focus, tk::key::kDown);
  EXPECT_EQ(win->GetSelection(), project);
  tk::testing::SendKey(focus, tk::key::kDown);
  ASSERT_EQ(win->GetSelection(), track);
  track->SetExpanded(false);
  tk::testing::SendKey(focus, tk::key::kRight);
  EXPECT_TRUE(track->IsExpanded());
  EXPECT_EQ(win->GetSelection(), track);

  CHierarchyView* view = win->GetView();
  const tk::Point row = view->FromWindow(RowPoint(win, project));
  tk::testing::SendMouse(*view, QEvent::MouseButtonPress, row);
  tk::testing::SendMouse(*view, QEvent::MouseButtonRelease, row, false);
  ASSERT_EQ(win->GetSelection(), project);
  tk::testing::SendKey(*win, tk::key::kDown);
  EXPECT_EQ(win->GetSelection(), track);
  tk::testing::SendKey(*win, tk::key::kDown);
  EXPECT_EQ(win->GetSelection(), track->GetRoot());
  tk::testing::SendKey(*win, tk::key::kUp);
  EXPECT_EQ(win->GetSelection(), track);
}

class DirWinTest : public PrjDocTest {
 protected:
  // A project whose root holds the music folder; its directory window.
  void OpenMusic() {
    doc = NewProject();
    track = AddIsoTrack(doc);
    FileNode music((dir / "music").string());
    doc->DropNode(track->GetRoot(), &music);
    ASSERT_EQ(track->GetRoot()->GetChildCount(), 1);
    musicDir = static_cast<FileNode*>(track->GetRoot()->GetChild(0));
    doc->OpenNodeEditor(musicDir);
    win = DirectoryWindow(doc);
    ASSERT_NE(win, nullptr);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < win->GetTable()->GetRowCount(); ++i) {
      std::string text;
      win->GetTable()->GetCellText(i, text);
      rows.push_back(text.substr(0, text.find('\t')));
    }
    return rows;
  }

  VXPrjDoc* doc = nullptr;
  ISO_Track* track = nullptr;
  FileNode* musicDir = nullptr;
  VXDirWin* win = nullptr;
};

// As the user reaches them: the menu of the front directory window offers
// the sort entries with the directory's order checked, a chosen entry
// sorts, and the table takes all of a grown window.
TEST_F(DirWinTest, SortEntriesOfTheFrontWindowAndTheTableFollowsTheWindow) {
  OpenMusic();
  win->DoActivateWindow();
  app->RefreshMenus();
  tk::MenuBar* shown = app->GetShownMenuBar();
  ASSERT_EQ(shown, win->GetMenuBar());
  for (int command : {181, 182, 183, 185}) EXPECT_TRUE(shown->IsEnabled(command)) << command;
  EXPECT_TRUE(shown->IsChecked(181));
  ASSERT_TRUE(app->SendMenuCommand(182));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"sub", "bb.mp3", "a.mp3"}));
  EXPECT_TRUE(shown->IsChecked(182));
  EXPECT_FALSE(shown->IsChecked(181));

  win->SetOuterFrame(tk::Rect{0, 0, 1000, 800});
  QCoreApplication::processEvents();
  EXPECT_EQ(win->GetTable()->GetFrame(), win->GetClientRect());
}

TEST_F(DirWinTest, RowsShowNameSizeDateAndSortKeepsItsMark) {
  OpenMusic();
  EXPECT_EQ(win->GetWindowId(), kWinFolder);
  EXPECT_EQ(win->GetTitle(), doc->GetProject()->GetName() + "/" + musicDir->GetName());
  ASSERT_EQ(win->GetTable()->GetRowCount(), 3);
  std::string row;
  win->GetTable()->GetCellText(0, row);
  EXPECT_EQ(row.substr(0, row.find('\t')), "sub");
  EXPECT_NE(row.find("\t<DIR>\t"), std::string::npos) << row;
  win->GetTable()->GetCellText(1, row);
  EXPECT_NE(row.find("\t     3000\t"), std::string::npos) << row;
  win->GetTable()->GetCellText(99, row);
  EXPECT_EQ(row, "");

  tk::MenuBar* bar = win->GetMenuBar();
  doc->SetSave(false);
  win->DoMenuCommand(182);
  EXPECT_TRUE(doc->NeedsSaving());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"sub", "bb.mp3", "a.mp3"}));
  win->DoMenuCommand(182);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"sub", "bb.mp3", "a.mp3"}));
  EXPECT_TRUE(bar->IsChecked(182));
  EXPECT_FALSE(bar->IsChecked(181));
  win->DoMenuCommand(181);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"sub", "a.mp3", "bb.mp3"}));
  EXPECT_TRUE(bar->IsChecked(181));

  // Event 1000 without a node leaves the rows; with a node they follow.
  FileNode extra((dir / "disc.img").string());
  ASSERT_TRUE(musicDir->AddChildChecked(static_cast<FileNode*>(extra.Clone()), true));
  win->DoUser(kUserRefresh, nullptr);
  EXPECT_EQ(win->GetTable()->GetRowCount(), 3);
  win->DoUser(kUserRefresh, musicDir);
  EXPECT_EQ(win->GetTable()->GetRowCount(), 4);
}

TEST_F(DirWinTest, ThreeSelectedRowsGoAtOnceWithoutAQuestion) {
  OpenMusic();
  doc->SetSave(false);
  FileNode* sub = static_cast<FileNode*>(musicDir->GetChild(0));
  // The subfolder's own window closes when its node goes.
  doc->OpenNodeEditor(sub);
  int dirWindows = 0;
  for (tk::Window* w : doc->GetWindows()) dirWindows += dynamic_cast<VXDirWin*>(w) ? 1 : 0;
  ASSERT_EQ(dirWindows, 2);
  VXTable* table = win->GetTable();
  table->SelectAll();
  win->DoMenuCommand(124);
  EXPECT_EQ(musicDir->GetChildCount(), 0);
  EXPECT_EQ(table->GetRowCount(), 0);
  EXPECT_TRUE(services.ShownTexts("ask").empty());
  EXPECT_TRUE(doc->NeedsSaving());
  tk::testing::ProcessEvents();
  dirWindows = 0;
  for (tk::Window* w : doc->GetWindows()) dirWindows += dynamic_cast<VXDirWin*>(w) ? 1 : 0;
  EXPECT_EQ(dirWindows, 1);
}

TEST_F(DirWinTest, ProjectSizeFollowsTheTree) {
  doc = NewProject();
  VXPrjWin* prjWin = ProjectWindow(doc);
  EXPECT_EQ(prjWin->GetStatusBar()->GetFieldText(VXPrjWin::kFieldSize), "0 MByte");
  EXPECT_EQ(prjWin->GetStatusBar()->GetFieldText(VXPrjWin::kFieldTime), "0 min 0 sec");
  FileNode song((dir / "song.wav").string());
  doc->DropNode(nullptr, &song);
  EXPECT_EQ(prjWin->GetStatusBar()->GetFieldText(VXPrjWin::kFieldTime), "0 min 1 sec");
}

// ---------------------------------------------------------------------------
// Playlist import

class PlaylistTest : public PrjDocTest {
 protected:
  void SetUp() override {
    PrjDocTest::SetUp();
    doc = NewProject();
    track = AddIsoTrack(doc);
    root = track->GetRoot();
    prjWin = ProjectWindow(doc);
    prjWin->GetView()->SetSelection(root);
    WriteFile(dir / "list" / "one.mp3", std::string(1000, '1'));
    WriteFile(dir / "list" / "sub" / "two.mp3", std::string(2000, '2'));
    WriteFile(dir / "list" / "empty.mp3", "");
    WriteFile(dir / "abs" / "three.mp3", std::string(3000, '3'));
    // A path well beyond 256 characters.
    longDir = dir / "list" / std::string(120, 'x') / std::string(120, 'y') / std::string(40, 'z');
    WriteFile(longDir / "four.mp3", std::string(4000, '4'));
    const std::string longLine = longDir.lexically_relative(dir / "list").string() + "/four.mp3";
    ASSERT_GT(longLine.size(), 270u);
    WriteFile(dir / "list" / "in.m3u",
              "#EXTM3U\r\n"
              "#EXTINF:123,One\r\n"
              "one.mp3\r\n"
              "\r\n"
              "sub\\two.mp3\r\n"
              "track01.cda\r\n"
              "missing.mp3\r\n"
              "empty.mp3\r\n" +
                  (dir / "abs" / "three.mp3").string() + "\r\n" + longLine + "\r\n" +
                  "nowhere/else.mp3\n"
                  "   \r\n");
    playlist = (dir / "list" / "in.m3u").string();
    cleaned = (dir / "out" / "clean.m3u").string();
    fs::create_directories(dir / "out");
  }

  std::vector<std::string> Names(const FileNode* d) {
    std::vector<std::string> names;
    for (const Node* c : d->GetChildren()) names.push_back(c->GetName());
    return names;
  }

  VXPrjDoc* doc = nullptr;
  ISO_Track* track = nullptr;
  FileNode* root = nullptr;
  VXPrjWin* prjWin = nullptr;
  fs::path longDir;
  std::string playlist;
  std::string cleaned;
};

TEST_F(PlaylistTest, FlatImportFromTheWindow) {
  TheSetup.SetPlaylistNumbering(false);
  doc->SetSave(false);
  services.QueueText(playlist);
  services.QueueText((dir / "out" / "clean").string());  // the default extension follows
  prjWin->DoMenuCommand(130);

  EXPECT_EQ(TheSetup.lastPlaylist, playlist);
  EXPECT_EQ(TheSetup.lastPlaylistSaveFolder, (dir / "out").string() + "/");
  cleaned = (dir / "out" / "clean.M3U").string();
  EXPECT_EQ(ReadFile(cleaned), "one.mp3\r\ntwo.mp3\r\nthree.mp3\r\nfour.mp3\r\n");  // the playlist's line ends
  // Four music files and the cleaned copy.
  EXPECT_EQ(root->GetChildCount(), 5);
  std::string tree = Dump(root);
  EXPECT_NE(tree.find("src=" + (longDir / "four.mp3").string()), std::string::npos) << tree;
  EXPECT_NE(tree.find("src=" + cleaned), std::string::npos) << tree;
  EXPECT_TRUE(doc->NeedsSaving());
  // One message for the CDA line, one for the two lines that point nowhere.
  const auto errors = Errors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("CDA"), std::string::npos);
  EXPECT_NE(errors[1].find("Warning: 2 Dateien"), std::string::npos) << errors[1];
  // The playlist read is untouched.
  EXPECT_NE(ReadFile(playlist).find("missing.mp3"), std::string::npos);
}

TEST_F(PlaylistTest, NumberedImportPutsEveryFileIntoAFolderOfItsOwn) {
  WriteFile(dir / "program" / "ZZZ.MP3", std::string(500, 'z'));
  KT_Global::SetProgramPath((dir / "program" / "quillory_de").string());
  prjWin->ReadPlaylistNumbered(root, playlist, cleaned);
  KT_Global::SetProgramPath("");
  EXPECT_EQ(ReadFile(cleaned), "0001/one.mp3\r\n0002/two.mp3\r\n0003/three.mp3\r\n0004/four.mp3\r\n");
  // 0001 to 0004, the hidden ZZZ folder with its file, and the cleaned copy.
  ASSERT_EQ(root->GetChildCount(), 6);
  auto* first = static_cast<FileNode*>(root->GetChild(0));
  EXPECT_EQ(first->GetName(), "0001");
  ASSERT_EQ(first->GetChildCount(), 1);
  std::string tree = Dump(root);
  EXPECT_NE(tree.find("ZZZ src= size=0 dir hidden"), std::string::npos) << tree;
  EXPECT_NE(tree.find("ZZZ.MP3 src=" + (dir / "program" / "ZZZ.MP3").string() + " size=500 hidden"),
            std::string::npos)
      << tree;
}

TEST_F(PlaylistTest, NeverWritesOverThePlaylistItReads) {
  const std::string before = ReadFile(playlist);
  prjWin->ReadPlaylist(root, playlist, playlist);
  EXPECT_EQ(ReadFile(playlist), before);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("kann nicht die gelesene Playliste"), std::string::npos);
  EXPECT_EQ(root->GetChildCount(), 0);
  // Also not through a second name of the same file.
  fs::create_symlink(playlist, dir / "out" / "link.m3u");
  prjWin->ReadPlaylist(root, playlist, (dir / "out" / "link.m3u").string());
  EXPECT_EQ(ReadFile(playlist), before);
  EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(PlaylistTest, WrongExtensionsAndOtherTargets) {
  WriteFile(dir / "list" / "in.M3u", "one.mp3\n");
  services.QueueText((dir / "list" / "in.M3u").string());
  prjWin->DoMenuCommand(130);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_NE(Errors()[0].find("Dateierweiterung"), std::string::npos);
  EXPECT_EQ(TheSetup.lastPlaylist, "");

  // With the data track selected the playlist goes into its root; with a
  // file selected into that file's folder.
  prjWin->GetView()->SetSelection(track);
  TheSetup.SetPlaylistNumbering(false);
  services.QueueText(playlist);
  services.QueueText(cleaned);
  prjWin->DoMenuCommand(130);
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 5);
  EXPECT_EQ(ReadFile(cleaned), "one.mp3\r\ntwo.mp3\r\nthree.mp3\r\nfour.mp3\r\n");  // the playlist's line ends
  EXPECT_NE(Errors().back().find("Warning: 2 Dateien"), std::string::npos);

  auto* sub = new FileNode();
  sub->Names().SetName("sub");
  ASSERT_TRUE(root->AddChildChecked(sub, true));
  WriteFile(dir / "list" / "five.m3u", "one.mp3\n");
  ASSERT_TRUE(sub->AddChildChecked(new FileNode((dir / "list" / "one.mp3").string()), true));
  prjWin->GetView()->SetSelection(sub->GetChild(0));
  services.QueueText((dir / "list" / "five.m3u").string());
  services.QueueText((dir / "out" / "five.m3u").string());
  prjWin->DoMenuCommand(130);
  EXPECT_EQ(sub->GetChildCount(), 2) << "the file already there and the copy";
  EXPECT_EQ(ReadFile(dir / "out" / "five.m3u"), "one.mp3\n");
}

TEST(PlaylistLines, ResolveAndBareNames) {
  EXPECT_EQ(vxplaylist::ResolveLine("/m/", "a.mp3"), "/m/a.mp3");
  EXPECT_EQ(vxplaylist::ResolveLine("/m/", "/x/a.mp3"), "/x/a.mp3");
  EXPECT_EQ(vxplaylist::ResolveLine("/m/", "E:\\a.mp3"), "");
  EXPECT_EQ(vxplaylist::ResolveLine("/m/", "\\x\\a.mp3"), "/x/a.mp3");
  EXPECT_EQ(vxplaylist::ResolveLine("/m/", "sub\\a.mp3"), "/m/sub/a.mp3");
  EXPECT_EQ(vxplaylist::BareName("sub\\dir/a.mp3"), "a.mp3");
  EXPECT_TRUE(vxplaylist::HasPlaylistExtension("/a/b.m3u"));
  EXPECT_FALSE(vxplaylist::HasPlaylistExtension("/a/b.M3u"));
  EXPECT_FALSE(vxplaylist::HasPlaylistExtension("/a.m3u/b"));
}

// ---------------------------------------------------------------------------
// Screenshots of the windows with real data (build folder, screenshots/).

TEST_F(DirWinTest, Screenshots) {
  OpenMusic();
  FileNode song((dir / "song.wav").string());
  doc->DropNode(nullptr, &song);
  FileNode image((dir / "disc.img").string());
  doc->DropNode(nullptr, &image);
  VXPrjWin* prjWin = ProjectWindow(doc);
  prjWin->GetView()->SetSelection(musicDir);
  static_cast<FileNode*>(musicDir->GetChild(1))->SetImported(true);
  win->DoUser(kUserRefresh, musicDir);
  win->GetTable()->SelectRow(2, true);
  // Wide enough for all four columns.
  const tk::Rect r = win->GetOuterRect();
  win->SetOuterRect(tk::Rect{r.left, r.top, r.left + 700, r.bottom});
  tk::testing::ProcessEvents();
  EXPECT_TRUE(tk::testing::SaveScreenshot(prjWin, "app_project_window"));
  EXPECT_TRUE(tk::testing::SaveScreenshot(win, "app_directory_window"));
  EXPECT_TRUE(tk::testing::SaveScreenshot(nullptr, "app_project_task_window"));

  // A read-only folder tree of a folder document.
  auto* folder = app->AddDocument(
      std::make_unique<VXFileSystemDoc>(app.get(), 20, (dir / "music").string(), ProgramNodeEditors()));
  ASSERT_FALSE(folder->GetWindows().empty());
  auto* tree = dynamic_cast<VXPrjWin*>(folder->GetWindows().front());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetStatusBar(), nullptr);
  EXPECT_EQ(tree->GetHelpTopic(), VXPrjWin::kHelpReadOnly);
  tk::testing::ProcessEvents();
  EXPECT_TRUE(tk::testing::SaveScreenshot(tree, "app_folder_tree_window"));
}

}  // namespace
}  // namespace prjtest
