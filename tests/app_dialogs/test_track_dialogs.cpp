// The audio-track, file-information and image-track dialogs, driven through
// their real controls.
#include <filesystem>

#include "dialog_fixture.h"
#include "lib/kt_messages.h"
#include "platform/tk/tk_format.h"

namespace dlgtest {
namespace {

// Drives each dialog by pressing and typing into its controls, then checks the track or file node
// behind it, the document's modified flag and the messages shown. A test builds a project tree in
// the temporary folder, wraps it in a TestDoc and runs the dialog with a lambda that acts while it
// is open. Answers for file choosers are queued in the shared services object before the dialog
// needs them, and shown errors are read back afterwards. Checks on the model after the lambda
// therefore see what OK applied or Cancel dropped.
class TrackDialogTest : public DialogTest {
 protected:
  // A project whose data track holds the named files (made in src/).
  ISO_Track* DataTrack(Node_CDProject* project, const std::vector<std::string>& files, int16_t nameMode) {
    // Starts out null and is used right after the call, so AddDataTrack has to fill it in by
    // reference.
    FileNode* root = nullptr;
    ISO_Track* track = AddDataTrack(project, nameMode, root);
    // Must come before the first WriteFile. AutorunEntriesFollowARename also relies on this folder
    // when it adds its own icon file to it.
    std::filesystem::create_directories(temp / "src");
    for (const std::string& f : files) {
      // The text fixes each file's size, which FileInfoShowsAndAppliesEdits checks: 11 characters
      // of prefix plus the 9 of "SETUP.EXE" give 20 bytes. Changing the wording changes that
      // number.
      WriteFile(temp / ("src/" + f), "Inhalt von " + f);
      // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
      // function that returns a pointer.
      EXPECT_TRUE(root->AddChildChecked(new FileNode(temp / ("src/" + f)), true)) << f;
    }
    return track;
  }
  // The cast is unchecked and the index is not tested, so callers must pass an existing position.
  // Tests with several files either search by name or confirm the name of the entry they got.
  FileNode* Entry(ISO_Track* track, int index) { return static_cast<FileNode*>(track->GetRoot()->GetChild(index)); }
};

// ---------------------------------------------------------------------------
// DlgAudio

TEST_F(TrackDialogTest, AudioSizeLine) {
  struct Case {
    int64_t size;
    std::string line;
  };
  // A sector is 2352 bytes and 75 of them make a second, so 4500 sectors are 60 seconds and 75 *
  // 90 sectors are 1 minute 30. A size of 20, below the 56 bytes left out, must give zeros and not
  // negative values, while -1 gives an empty line. The LL suffixes keep the products out of int:
  // 2352 * 4500 * 500 is 5,292,000,000.
  const Case cases[] = {
      // 4500 sectors after the 56 bytes the line leaves out: one minute.
      {56 + 4500 * 2352, tk::FormatNumbered(3400, (4500LL * 2352) / 1024, 1LL, 0.0)},
      {56 + 75 * 2352 * 90, tk::FormatNumbered(3400, (75LL * 2352 * 90) / 1024, 1LL, 30.0)},
      {20, tk::FormatNumbered(3400, 0LL, 0LL, 0.0)},
      // Beyond 4 GiB the values do not wrap.
      {56 + 2352LL * 4500 * 500, tk::FormatNumbered(3400, (2352LL * 4500 * 500) / 1024, 500LL, 0.0)},
      {-1, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DlgAudio::SizeLine(c.size), c.line) << c.size;
  // The table builds its expectations with the same message template, so this literal pins the
  // finished text once. 4500 * 2352 is 10,584,000 bytes, and dividing by 1024 truncates to 10335.
  EXPECT_EQ(DlgAudio::SizeLine(56 + 4500 * 2352), "Größe:   10335 KBytes =  1 min : 0.00 sec");
}

TEST_F(TrackDialogTest, AudioEditsTitleAndFile) {
  auto* project = new Node_CDProject();
  MakeWave(temp / "alt.wav", 2352 * 75);
  // The 12 extra bytes and the 44 of the wave header add up to the 56 that SizeLine leaves out, so
  // the new file shows exactly one minute. The blank in the name checks that the title is taken
  // from the whole file name without its extension.
  MakeWave(temp / "Neues Lied.wav", 4500 * 2352 + 12);
  auto* track = new AudioTrack(temp / "alt.wav");
  ASSERT_TRUE(project->AddChild(track));
  // Differs from the file name "alt", so the first title check proves that the dialog shows the
  // track's own name.
  track->SetName("Altes Lied");
  TestDoc& doc = MakeDoc(project);
  // Queued before the dialog runs, because pressing Browse takes its answer from here.
  services.QueueText(temp / "Neues Lied.wav");
  RunWith<DlgAudio>(new DlgAudio(&doc, track), [&](DlgAudio& d) {
    EXPECT_EQ(Text(d, DlgAudio::kTitle), "Altes Lied");
    EXPECT_EQ(Text(d, DlgAudio::kPath), temp / "alt.wav");
    EXPECT_TRUE(Ctl(d, DlgAudio::kPlay).IsEnabled());
    EXPECT_EQ(Text(d, DlgAudio::kSize), DlgAudio::SizeLine(44 + 2352 * 75));
    Press(d, DlgAudio::kBrowse);
    EXPECT_EQ(Text(d, DlgAudio::kPath), temp / "Neues Lied.wav");
    EXPECT_EQ(Text(d, DlgAudio::kTitle), "Neues Lied");
    EXPECT_EQ(Text(d, DlgAudio::kSize), DlgAudio::SizeLine(44 + 4500 * 2352 + 12));
    tk::testing::SaveScreenshot(&d, "dlg_audio");
    // Typed after Browse, since choosing a file replaces the title; in the other order "Mein
    // Titel" would be lost.
    Type(d, DlgAudio::kTitle, "Mein Titel");
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetFileName(), temp / "Neues Lied.wav");
  EXPECT_EQ(track->GetName(), "Mein Titel");
  EXPECT_TRUE(doc.NeedsSaving());
  // A lower bound, so the test does not depend on how many times the views are refreshed.
  EXPECT_GE(doc.refreshes, 1);
}

// A wrong format is refused on both ways in: when Browse returns the file, and on OK when the path
// was typed.
TEST_F(TrackDialogTest, AudioRefusesWrongFormatsAndCancelChangesNothing) {
  auto* project = new Node_CDProject();
  MakeWave(temp / "gut.wav", 2352 * 10);
  MakeWave(temp / "mono.wav", 2352 * 10, 1);
  // The trailing arguments are channels, sample rate and bits per sample. This file differs from a
  // good one only in its 8 bits, the one above only in its single channel.
  MakeWave(temp / "acht.wav", 2352 * 10, 2, 44100, 8);
  auto* track = new AudioTrack(temp / "gut.wav");
  ASSERT_TRUE(project->AddChild(track));
  const std::string title = track->GetName();
  TestDoc& doc = MakeDoc(project);
  services.QueueText(temp / "mono.wav");
  RunWith<DlgAudio>(new DlgAudio(&doc, track), [&](DlgAudio& d) {
    Press(d, DlgAudio::kBrowse);
    EXPECT_EQ(Text(d, DlgAudio::kPath), temp / "gut.wav");
    // A typed file of the wrong format keeps the dialog open.
    Type(d, DlgAudio::kPath, temp / "acht.wav");
    // OK has to check the path again, because typing into the field does not go through Browse.
    Press(d, DlgBase::kOk);
    EXPECT_TRUE(d.IsOpen());
    Type(d, DlgAudio::kTitle, "Anders");
    Press(d, DlgBase::kCancel);
  });
  const std::vector<std::string> errors = Errors();
  // ASSERT, because the lines below index the list. The order matters too: the refusal from Browse
  // comes first, the one from OK second.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Die Datei " + (temp / "mono.wav") + " hat ein falsches Audioformat");
  EXPECT_EQ(errors[1], "Die Datei " + (temp / "acht.wav") + " hat ein falsches Audioformat");
  EXPECT_EQ(track->GetFileName(), temp / "gut.wav");
  EXPECT_EQ(track->GetName(), title);
  EXPECT_FALSE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, AudioWithoutFilePlaysNothingAndPlayOpensTheFile) {
  auto* project = new Node_CDProject();
  // A track without a file: the size line stays empty and Play is disabled, and OK with no edits
  // must not mark the document as modified.
  auto* silent = new AudioTrack();
  ASSERT_TRUE(project->AddChild(silent));
  MakeWave(temp / "spiel.wav", 2352);
  auto* track = new AudioTrack(temp / "spiel.wav");
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgAudio>(new DlgAudio(&doc, silent), [&](DlgAudio& d) {
    EXPECT_FALSE(Ctl(d, DlgAudio::kPlay).IsEnabled());
    EXPECT_EQ(Text(d, DlgAudio::kSize), "");
    Press(d, DlgBase::kOk);
  });
  EXPECT_FALSE(doc.NeedsSaving());
  RunWith<DlgAudio>(new DlgAudio(&doc, track), [&](DlgAudio& d) {
    Press(d, DlgAudio::kPlay);
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(services.ShownTexts("document"), std::vector<std::string>{temp / "spiel.wav"});

  // A desktop without a program for WAV files: the opener fails after it
  // started, and the message names the file.
  services.SetStartedProgramsFail(true);
  RunWith<DlgAudio>(new DlgAudio(&doc, track), [&](DlgAudio& d) {
    Press(d, DlgAudio::kPlay);
    Press(d, DlgBase::kCancel);
  });
  // No error yet, although Play was pressed: the failure only becomes known once the started
  // program ends. By then the dialog has been closed with Cancel, so the message must not depend
  // on it still being open.
  EXPECT_TRUE(services.ShownTexts("error").empty());
  services.EndStartedPrograms();
  EXPECT_EQ(services.ShownTexts("error"), std::vector<std::string>{KT_FormatMessage(2642, temp / "spiel.wav")});
}

// ---------------------------------------------------------------------------
// VXFileInfoDlg

TEST_F(TrackDialogTest, FileInfoOffersAutorunBoxesByExtension) {
  auto* project = new Node_CDProject();
  // The Joliet name mode keeps the lower-case names as they are, which the search by name below
  // needs. Mixing upper and lower case also checks that the extension is compared without regard
  // to case.
  ISO_Track* track = DataTrack(project, {"SETUP.EXE", "README.TXT", "LOGO.ICO", "start.bat", "bild.bmp"}, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  struct Case {
    std::string name;
    bool program;
    bool icon;
  };
  // An EXE file can serve both as the program and as the icon source, so both boxes are enabled
  // for it; a batch file can only be started, and ICO and BMP files only supply a picture.
  const Case cases[] = {{"SETUP.EXE", true, true},
                        {"README.TXT", false, false},
                        {"LOGO.ICO", false, true},
                        {"start.bat", true, false},
                        {"bild.bmp", false, true}};
  for (const Case& c : cases) {
    FileNode* file = nullptr;
    for (Node* n : track->GetRoot()->GetChildren())
      if (n->GetName() == c.name) file = static_cast<FileNode*>(n);
    // Stops the test if no child carries the name, before the dialog is given a null node.
    ASSERT_NE(file, nullptr) << c.name;
    RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, file), [&](VXFileInfoDlg& d) {
      EXPECT_EQ(Ctl(d, VXFileInfoDlg::kAutorunProgram).IsEnabled(), c.program) << c.name;
      EXPECT_EQ(Ctl(d, VXFileInfoDlg::kAutorunIcon).IsEnabled(), c.icon) << c.name;
      Press(d, DlgBase::kCancel);
    });
  }
}

TEST_F(TrackDialogTest, FileInfoShowsAndAppliesEdits) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"SETUP.EXE", "README.TXT"}, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  FileNode* setup = nullptr;
  for (Node* n : track->GetRoot()->GetChildren())
    if (n->GetName() == "SETUP.EXE") setup = static_cast<FileNode*>(n);
  ASSERT_NE(setup, nullptr);
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, setup), [&](VXFileInfoDlg& d) {
    EXPECT_EQ(Text(d, VXFileInfoDlg::kName), "SETUP.EXE");
    EXPECT_EQ(Text(d, VXFileInfoDlg::kSource), temp / "src/SETUP.EXE");
    EXPECT_EQ(Text(d, VXFileInfoDlg::kSize), "20");
    EXPECT_EQ(Text(d, VXFileInfoDlg::kDate), setup->GetDate().FormatString());
    EXPECT_FALSE(Checked(d, VXFileInfoDlg::kHidden));
    Press(d, VXFileInfoDlg::kHidden);
    Press(d, VXFileInfoDlg::kAutorunProgram);
    Press(d, VXFileInfoDlg::kAutorunIcon);
    // The name is changed in the same run in which the autorun boxes are ticked. The entries on
    // the track must come out with the new name, so storing the name the file had when the box was
    // pressed would fail below.
    Type(d, VXFileInfoDlg::kName, "Installieren.exe");
    tk::testing::SaveScreenshot(&d, "dlg_fileinfo");
    Press(d, DlgBase::kOk);
  });
  EXPECT_TRUE(setup->IsHidden());
  EXPECT_EQ(setup->GetName(), "Installieren.exe");
  EXPECT_TRUE(setup->IsAutorunProgram());
  EXPECT_TRUE(setup->IsAutorunIcon());
  EXPECT_EQ(track->GetAutorunProgram(), "Installieren.exe");
  EXPECT_EQ(track->GetAutorunIcon(), "Installieren.exe");
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, AutorunEntriesFollowARename) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"SETUP.EXE"}, kNameJoliet);
  // Built without a source path, this node is a folder that exists only in the project and gets
  // its name from SetName.
  auto* dir = new FileNode();
  dir->SetName("TOOLS");
  ASSERT_TRUE(track->GetRoot()->AddChildChecked(dir, true));
  WriteFile(temp / "src/ICON.ICO", "i");
  auto* icon = new FileNode(temp / "src/ICON.ICO");
  ASSERT_TRUE(dir->AddChildChecked(icon, true));
  // Marked only after both the folder and the icon hang in the tree, because the autorun entry is
  // kept by the track and the node is tied to the track only through its parents.
  icon->UseAsAutorunIcon(true);
  FileNode* setup = nullptr;
  for (Node* n : track->GetRoot()->GetChildren())
    if (n->GetName() == "SETUP.EXE") setup = static_cast<FileNode*>(n);
  ASSERT_NE(setup, nullptr);
  setup->UseAsAutorunProgram(true);
  TestDoc& doc = MakeDoc(project);
  // The program keeps its box and follows its new name.
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, setup), [&](VXFileInfoDlg& d) {
    EXPECT_TRUE(Checked(d, VXFileInfoDlg::kAutorunProgram));
    Type(d, VXFileInfoDlg::kName, "START.EXE");
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetAutorunProgram(), "START.EXE");
  // The application text of the track carries the program name as well and has to follow the
  // rename together with the autorun entry.
  EXPECT_EQ(track->GetText(ISO_Track::kApplication), "START.EXE");
  // Renaming the folder carries the icon below it along.
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, dir), [&](VXFileInfoDlg& d) {
    Type(d, VXFileInfoDlg::kName, "WERKZEUG");
    Press(d, DlgBase::kOk);
  });
  // The entry is a path from the root of the track with backslashes, so a renamed parent folder
  // changes it even though the icon's own name stays the same.
  EXPECT_EQ(track->GetAutorunIcon(), "WERKZEUG\\ICON.ICO");
  EXPECT_TRUE(icon->IsAutorunIcon());
  // Unticking the box clears the entry.
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, setup), [&](VXFileInfoDlg& d) {
    // Press toggles the box. It is still ticked from the earlier runs, so one press clears it.
    Press(d, VXFileInfoDlg::kAutorunProgram);
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetAutorunProgram(), "");
}

TEST_F(TrackDialogTest, FileInfoRefusedRenameKeepsOtherChanges) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"A.TXT", "B.TXT"}, kNameLevel1);
  TestDoc& doc = MakeDoc(project);
  FileNode* a = Entry(track, 0);
  // Confirms that position 0 really is A.TXT, since the rest of the test renames it onto the other
  // file.
  ASSERT_EQ(a->GetName(), "A.TXT");
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, a), [&](VXFileInfoDlg& d) {
    // Typed in lower case on purpose: the level 1 name mode turns it into B.TXT before the
    // comparison with its neighbours, and the message quotes the converted name.
    Type(d, VXFileInfoDlg::kName, "b.txt");
    Press(d, VXFileInfoDlg::kHidden);
    Press(d, DlgBase::kOk);
  });
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Eine Datei mit Namen 'B.TXT' existiert bereits!");
  EXPECT_EQ(a->GetName(), "A.TXT");
  // A refused name does not undo the rest: the hidden flag is still applied, and that alone marks
  // the document as modified.
  EXPECT_TRUE(a->IsHidden());
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, FileInfoRenameConvertsByTheNameMode) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"A.TXT"}, kNameLevel1);
  TestDoc& doc = MakeDoc(project);
  FileNode* a = Entry(track, 0);
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, a), [&](VXFileInfoDlg& d) {
    // Breaks the 8.3 form in three ways: a stem of 11 characters, a blank and an extension of four
    // letters.
    Type(d, VXFileInfoDlg::kName, "langer name.text");
    Press(d, DlgBase::kOk);
  });
  // The streamed front() is evaluated only when the check fails, and then the list has at least
  // one entry.
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  // Compares with the node's own ISO name instead of a literal, so the test does not fix which
  // short name the conversion picks, only that it is used and valid.
  EXPECT_EQ(a->GetName(), a->Names().GetIsoNameUtf8());
  EXPECT_TRUE(a->Names().IsValid83()) << a->GetName();
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, FileInfoCancelAndUnchangedOkChangeNothing) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"A.TXT"}, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  FileNode* a = Entry(track, 0);
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, a), [&](VXFileInfoDlg& d) {
    Type(d, VXFileInfoDlg::kName, "NEU.TXT");
    Press(d, VXFileInfoDlg::kHidden);
    Press(d, DlgBase::kCancel);
  });
  // A second run on the same node, now confirmed without edits. The modified flag is checked once
  // after both runs, so a write of unchanged values here would show up as well.
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, a), [&](VXFileInfoDlg& d) { Press(d, DlgBase::kOk); });
  EXPECT_EQ(a->GetName(), "A.TXT");
  EXPECT_FALSE(a->IsHidden());
  EXPECT_FALSE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, FileInfoInAFolderDocumentOnlyShows) {
  std::filesystem::create_directories(temp / "ordner");
  WriteFile(temp / "ordner/SETUP.EXE", "x");
  auto* root = new FileNode(temp / "ordner");
  // Reads the folder's contents from disk into child nodes; without it there would be no entry to
  // open.
  root->ScanFiles();
  ASSERT_EQ(root->GetChildCount(), 1);
  auto* file = static_cast<FileNode*>(root->GetChild(0));
  // The document's root here is a plain folder node, not a project, so the dialog has no track to
  // write autorun entries to.
  TestDoc& doc = MakeDoc(root, false);
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, file), [&](VXFileInfoDlg& d) {
    EXPECT_FALSE(Ctl(d, DlgBase::kOk).IsVisible());
    EXPECT_FALSE(Ctl(d, VXFileInfoDlg::kAutorunProgram).IsVisible());
    EXPECT_FALSE(Ctl(d, VXFileInfoDlg::kAutorunIcon).IsVisible());
    EXPECT_FALSE(Ctl(d, VXFileInfoDlg::kName).IsEnabled());
    EXPECT_FALSE(Ctl(d, VXFileInfoDlg::kHidden).IsEnabled());
    EXPECT_EQ(Text(d, DlgBase::kCancel), "Schließen");
    tk::testing::SaveScreenshot(&d, "dlg_fileinfo_folder");
    // Called directly because the OK button is hidden and cannot be pressed; even so, nothing may
    // be applied.
    EXPECT_FALSE(d.Apply());
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(file->GetName(), "SETUP.EXE");
}

TEST_F(TrackDialogTest, FileInfoReportsAMissingSource) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrack(project, {"WEG.TXT"}, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  // Removed only after the node was created from it and added, so the node still refers to a path
  // that no longer exists when the dialog opens.
  std::filesystem::remove(temp / "src/WEG.TXT");
  RunWith<VXFileInfoDlg>(new VXFileInfoDlg(&doc, Entry(track, 0)), [&](VXFileInfoDlg& d) {
    EXPECT_EQ(Text(d, VXFileInfoDlg::kSize), "0");
    Press(d, DlgBase::kCancel);
  });
  // Exactly one message: opening and cancelling the dialog must not report the missing file twice.
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Die Referenz zu '" + (temp / "src/WEG.TXT") + "' existiert nicht mehr!");
}

// ---------------------------------------------------------------------------
// DlgExternImage

TEST_F(TrackDialogTest, ImageFormatControlsFollowTheWorkingCopy) {
  auto* project = new Node_CDProject();
  // The image starts as mode 1 data with 2048-byte blocks, the state in which the list and the
  // form buttons are locked.
  MakeSizedFile(temp / "spur.bin", 2048 * 100);
  auto* track = new VX_ExternImageTrack(temp / "spur.bin");
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgExternImage>(new DlgExternImage(&doc, track), [&](DlgExternImage& d) {
    tk::Control& combo = Ctl(d, DlgExternImage::kBlockSize);
    ASSERT_EQ(combo.CountItems(), 3);
    EXPECT_EQ(combo.GetItem(2), "2352");
    EXPECT_EQ(combo.GetSelectedItem(), 0);
    EXPECT_TRUE(Checked(d, DlgExternImage::kData));
    EXPECT_TRUE(Checked(d, DlgExternImage::kMode1));
    EXPECT_FALSE(combo.IsEnabled());
    EXPECT_FALSE(Ctl(d, DlgExternImage::kForm1).IsEnabled());
    EXPECT_TRUE(Ctl(d, DlgExternImage::kMode2).IsEnabled());

    // Audio allows a single block size, so the working copy moves to 2352 and every data setting
    // below is disabled.
    Press(d, DlgExternImage::kAudio);
    EXPECT_EQ(d.GetWorkingCopy()->GetBlockSize(), 2352);
    EXPECT_EQ(combo.GetSelectedItem(), 2);
    EXPECT_TRUE(Checked(d, DlgExternImage::kAudio));
    EXPECT_FALSE(Checked(d, DlgExternImage::kData));
    for (int id : {DlgExternImage::kBlockSize, DlgExternImage::kMode1, DlgExternImage::kMode2,
                   DlgExternImage::kForm1, DlgExternImage::kForm2})
      EXPECT_FALSE(Ctl(d, id).IsEnabled()) << id;

    Press(d, DlgExternImage::kData);
    // Going back to data resets the size to 2048 and does not keep the 2352 left over from audio.
    EXPECT_EQ(d.GetWorkingCopy()->GetBlockSize(), 2048);

    // Mode 2 has to come before the form, because the form choice belongs to mode 2 only. Form 2
    // sectors carry 2324 bytes of user data, which becomes the new block size.
    Press(d, DlgExternImage::kMode2);
    Press(d, DlgExternImage::kForm2);
    EXPECT_EQ(d.GetWorkingCopy()->GetBlockSize(), 2324);
    EXPECT_EQ(combo.GetSelectedItem(), 1);
    EXPECT_TRUE(combo.IsEnabled());
    // The track itself is untouched until OK.
    EXPECT_EQ(track->GetBlockSize(), 2048);
    tk::testing::SaveScreenshot(&d, "dlg_externimage");
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(track->GetBlockSize(), 2048);
  EXPECT_EQ(track->GetMode(), 1);
  EXPECT_EQ(track->GetTrackType(), kTrackData);
  EXPECT_FALSE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, ImageNewFormatIsAppliedAndMarksModified) {
  auto* project = new Node_CDProject();
  MakeSizedFile(temp / "spur.bin", 2336 * 10);
  auto* track = new VX_ExternImageTrack(temp / "spur.bin");
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgExternImage>(new DlgExternImage(&doc, track), [&](DlgExternImage& d) {
    Press(d, DlgExternImage::kMode2);
    Press(d, DlgExternImage::kForm2);
    // The block size chosen in the list goes last.
    tk::Control& combo = Ctl(d, DlgExternImage::kBlockSize);
    // Selecting the entry is followed by an explicit Changed event, so that the dialog's handler
    // runs as it would for a user's choice. Pressing a mode or form button sets a block size of
    // its own and would overwrite 2352 if it came later.
    combo.SelectItem(2);
    d.DoControl(combo, tk::Window::ControlEvent::Changed);
    EXPECT_EQ(d.GetWorkingCopy()->GetBlockSize(), 2352);
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetMode(), 2);
  EXPECT_EQ(track->GetForm(), 2);
  EXPECT_EQ(track->GetBlockSize(), 2352);
  EXPECT_EQ(track->GetFileName(), temp / "spur.bin");
  EXPECT_TRUE(doc.NeedsSaving());
  EXPECT_GE(doc.refreshes, 1);
}

TEST_F(TrackDialogTest, ImageBrowseTakesTheSideFile) {
  auto* project = new Node_CDProject();
  MakeSizedFile(temp / "alt.bin", 2048 * 4);
  MakeSizedFile(temp / "form2.img", 2324 * 4);
  // Creating this object with a format writes the side file for form2.img. The ASSERT stops the
  // test if that failed, because Browse would then have no stored format to find.
  ImageInfo written(temp / "form2.img", 0, 2324, 2);
  ASSERT_TRUE(written.written);
  auto* track = new VX_ExternImageTrack(temp / "alt.bin");
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  services.QueueText(temp / "form2.img");
  RunWith<DlgExternImage>(new DlgExternImage(&doc, track), [&](DlgExternImage& d) {
    Press(d, DlgExternImage::kBrowse);
    EXPECT_EQ(Text(d, DlgExternImage::kPath), temp / "form2.img");
    EXPECT_TRUE(Checked(d, DlgExternImage::kMode2));
    EXPECT_TRUE(Checked(d, DlgExternImage::kForm2));
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetFileName(), temp / "form2.img");
  EXPECT_EQ(track->GetBlockSize(), 2324);
  // 4 * 2324 is 9296 bytes, thus four sectors. Dividing by 2048 would also truncate to 4, so the
  // block size checked above is what proves the format was taken over.
  EXPECT_EQ(track->GetSectorCount(), 4);
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(TrackDialogTest, ImageTypedPathCountsAsChosen) {
  auto* project = new Node_CDProject();
  MakeSizedFile(temp / "alt.bin", 2048);
  MakeSizedFile(temp / "neu.wav", 2352 * 3);
  auto* track = new VX_ExternImageTrack(temp / "alt.bin");
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgExternImage>(new DlgExternImage(&doc, track), [&](DlgExternImage& d) {
    // No Browse here: OK has to notice the changed path and determine type and block size anew.
    // The 7056 bytes are three blocks of 2352, while the old file was one data block of 2048.
    Type(d, DlgExternImage::kPath, temp / "neu.wav");
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetFileName(), temp / "neu.wav");
  EXPECT_EQ(track->GetTrackType(), kTrackAudio);
  EXPECT_EQ(track->GetBlockSize(), 2352);
}

// ---------------------------------------------------------------------------
// The hierarchy document opens these dialogs as node editors.

TEST_F(TrackDialogTest, DocumentOpensTheFittingEditor) {
  auto* project = new Node_CDProject();
  MakeSizedFile(temp / "spur.bin", 2048);
  auto* image = new VX_ExternImageTrack(temp / "spur.bin");
  ASSERT_TRUE(project->AddChild(image));
  ISO_Track* track = DataTrack(project, {"A.TXT"}, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  std::vector<int> opened;
  for (Node* node : std::vector<Node*>{project, image, Entry(track, 0)}) {
    // Queued before the editor is opened, because the handler has to be waiting when the dialog
    // appears; it records which dialog came up and closes it again.
    services.QueueModal([&](tk::Window& w) {
      // A cast to a reference throws std::bad_cast if the window is not a dialog, so a wrong kind
      // of window cannot pass unnoticed.
      auto& d = dynamic_cast<tk::Dialog&>(w);
      opened.push_back(d.GetResourceId());
      Press(d, DlgBase::kCancel);
    });
    doc.OpenNodeEditor(node);
    // Works off pending events before the next handler is queued, so that each round deals with
    // its own dialog.
    tk::testing::ProcessEvents();
  }
  // Comparing the whole list checks the order and the number as well: a node that opened no editor
  // would leave it too short.
  EXPECT_EQ(opened, (std::vector<int>{DlgProject::kResourceId, DlgExternImage::kResourceId,
                                      VXFileInfoDlg::kResourceId}));
}

}  // namespace
}  // namespace dlgtest
