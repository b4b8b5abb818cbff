// The project information, data-track options, volume descriptor and image
// dialogs, driven through their real controls.
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "app/project/vx_prjdoc.h"
#include "app/vx_program.h"
#include "dialog_fixture.h"
#include "lib/kt_global.h"
#include "platform/tk/tk_format.h"

namespace dlgtest {
namespace {

// Runs the project, data-track options, volume descriptor and image dialogs modally and checks
// what they leave in the tracks, the document and the temporary folder. The helpers build a
// project or track from real files, MakeDoc takes the project over, and RunWith opens the dialog
// with a script that types, presses and reads controls until it closes. A script that makes a
// second dialog open must queue that dialog's script before the press that opens it. Checks after
// RunWith show what was kept, and NeedsSaving shows whether the document noticed.
class ProjectDialogTest : public DialogTest {
 protected:
  // A project with image tracks of the given sector counts (2048-byte
  // blocks, files in the temporary folder).
  Node_CDProject* ProjectWithImages(const std::vector<int64_t>& sectors) {
    // The project belongs to nobody yet: the caller hands it to MakeDoc, which makes the document
    // its owner.
    auto* project = new Node_CDProject();
    project->SetName("MUSTER");
    int n = 0;
    for (int64_t s : sectors) {
      const std::string path = temp / ("track" + std::to_string(++n) + ".bin");
      // A count of 1000 gives a file of 2,048,000 bytes. The files are sparse, so large counts
      // cost no disk space.
      MakeSizedFile(path, s * 2048);
      EXPECT_TRUE(project->AddChild(new VX_ExternImageTrack(path)));
    }
    return project;
  }

  // A data track with a root directory holding a few real files.
  ISO_Track* DataTrackWithFiles() {
    // The track comes back without a project. The caller must add it to one before the dialogs can
    // derive a file name from the project.
    auto* track = new ISO_Track();
    auto* root = new FileNode();
    root->SetName("Root");
    EXPECT_TRUE(track->AddChild(root));
    std::filesystem::create_directories(temp / "src/Unterordner");
    WriteFile(temp / "src/readme.txt", "Hallo Welt\n");
    // At 70000 bytes the file spans 35 sectors, which gives an image build some data to report
    // progress on.
    WriteFile(temp / "src/Unterordner/daten.bin", std::string(70000, 'x'));
    EXPECT_TRUE(root->AddChildChecked(new FileNode(temp / "src/readme.txt"), true));
    auto* dir = new FileNode(temp / "src/Unterordner");
    EXPECT_TRUE(root->AddChildChecked(dir, true));
    // Reads the folder from disk, so daten.bin must have been written before.
    dir->ScanFiles();
    return track;
  }

  // Reads the lines from the control at each call, so a test sees what the open dialog shows now
  // and not what it showed at the start.
  std::vector<std::string> ListLines(tk::Dialog& d) {
    std::vector<std::string> lines;
    tk::Control& list = Ctl(d, DlgProject::kTrackList);
    for (int i = 0; i < list.CountItems(); ++i) lines.push_back(list.GetItem(i));
    return lines;
  }
};

// ---------------------------------------------------------------------------
// DlgProject

TEST_F(ProjectDialogTest, ProjectShowsTracksAndTotalsAndRenames) {
  Node_CDProject* project = ProjectWithImages({1000, 2000, 3000});
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgProject>(new DlgProject(&doc, project), [&](DlgProject& d) {
    EXPECT_EQ(Text(d, DlgProject::kName), "MUSTER");
    const std::vector<std::string> lines = ListLines(d);
    ASSERT_EQ(lines.size(), 3u);
    // A whole path shows its end, so the sector column stays in view.
    const std::string path = project->GetChild(0)->GetName();
    // The name column is 23 wide: three dots and the last 20 characters. A blank and the count,
    // right-aligned in six places, follow.
    EXPECT_EQ(lines[0], "..." + path.substr(path.size() - 20) + "   1000");
    EXPECT_EQ(Text(d, DlgProject::kSum), "  6000");
    // 150 sectors for every track after the first: three tracks give 2 * 150 = 300, and 6000 + 300
    // = 6300 in total.
    EXPECT_EQ(Text(d, DlgProject::kPregap), "   300");
    EXPECT_EQ(Text(d, DlgProject::kTotal), "  6300");
    tk::testing::SaveScreenshot(&d, "dlg_project");
    Type(d, DlgProject::kName, "Urlaub 2026");
    Press(d, DlgBase::kOk);
  });
  // The name reaches the project through OK, which also marks the document as modified.
  EXPECT_EQ(project->GetName(), "Urlaub 2026");
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(ProjectDialogTest, TrackLinesKeepTheSectorColumn) {
  // Four sectors of samples: four sectors on the disc, whatever the header.
  MakeWave(temp / "a.wav", 2352 * 4);
  struct Case {
    std::string title;
    std::string line;
  };
  // Widths count characters, not bytes. "Größe über alles" has 16 characters in 19 UTF-8 bytes and
  // still gets seven blanks to fill the 23 columns; a cut by bytes could also split an umlaut in
  // two.
  const Case cases[] = {
      {"Lied", "Lied                         4"},
      {"Größe über alles", "Größe über alles             4"},
      {"Ein sehr langer Titel für das Lied", "...r Titel für das Lied      4"},
      {"Äöü langer Titel mit Ümläuten ää", "...itel mit Ümläuten ää      4"},
  };
  for (const Case& c : cases) {
    // TrackLine needs neither a dialog nor a project, so a track on the stack is enough.
    AudioTrack t(temp / "a.wav");
    t.SetName(c.title);
    EXPECT_EQ(DlgProject::TrackLine(t), c.line) << c.title;
  }
}

TEST_F(ProjectDialogTest, ProjectCancelKeepsNameAndEmptyProjectHasNoPregap) {
  auto* project = new Node_CDProject();
  project->SetName("LEER");
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgProject>(new DlgProject(&doc, project), [&](DlgProject& d) {
    EXPECT_EQ(Ctl(d, DlgProject::kTrackList).CountItems(), 0);
    // With no tracks the rule of 150 for each track after the first must stop at zero and not
    // yield -150.
    EXPECT_EQ(Text(d, DlgProject::kPregap), "     0");
    EXPECT_EQ(Text(d, DlgProject::kTotal), "     0");
    Type(d, DlgProject::kName, "ANDERS");
    Press(d, DlgBase::kCancel);
  });
  // The typed name lived only in the control, so Cancel leaves the project and the document's
  // saved state untouched.
  EXPECT_EQ(project->GetName(), "LEER");
  EXPECT_FALSE(doc.NeedsSaving());
}

TEST_F(ProjectDialogTest, TotalsAreSixtyFourBit) {
  // 5 GiB and 3 GiB images: sizes beyond 32 bits must not wrap.
  auto* project = new Node_CDProject();
  // The LL suffix matters: 5 << 30 does not fit into a 32-bit int.
  MakeSizedFile(temp / "big1.bin", 5LL << 30);
  MakeSizedFile(temp / "big2.bin", 3LL << 30);
  ASSERT_TRUE(project->AddChild(new VX_ExternImageTrack(temp / "big1.bin")));
  ASSERT_TRUE(project->AddChild(new VX_ExternImageTrack(temp / "big2.bin")));
  const DlgProject::Totals t = DlgProject::ComputeTotals(*project);
  // 2,621,440 and 1,572,864 sectors add up to 4,194,304. The sector counts are small enough for 32
  // bits; it is the byte sizes they come from that are not.
  EXPECT_EQ(t.sum, ((5LL << 30) + (3LL << 30)) / 2048);
  EXPECT_EQ(t.pregap, 150);
  EXPECT_EQ(t.total, t.sum + 150);
  // No document took this project over, so the test frees it.
  delete project;
}

TEST_F(ProjectDialogTest, MovingTracksReordersAtOnceAndMarksModified) {
  Node_CDProject* project = ProjectWithImages({10, 20, 30});
  // The nodes are remembered by address, so the checks below follow the tracks themselves and not
  // their names or positions.
  Node* first = project->GetChild(0);
  Node* second = project->GetChild(1);
  Node* third = project->GetChild(2);
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgProject>(new DlgProject(&doc, project), [&](DlgProject& d) {
    tk::Control& list = Ctl(d, DlgProject::kTrackList);
    // Up on the first line and down on the last do nothing.
    list.SelectItem(0);
    Press(d, DlgProject::kUp);
    list.SelectItem(2);
    Press(d, DlgProject::kDown);
    EXPECT_EQ(project->GetChild(0), first);
    EXPECT_EQ(project->GetChild(2), third);
    // A press that moves nothing must not mark the document as modified either. This has to be
    // checked before the first real move.
    EXPECT_FALSE(doc.NeedsSaving());

    // From first, second, third this gives first, third, second. Moving the top line down
    // afterwards gives third, first, second, the order checked at the end.
    list.SelectItem(2);
    Press(d, DlgProject::kUp);
    // The selection travels with the moved track, so pressing the button again would move the same
    // track on.
    EXPECT_EQ(list.GetSelectedItem(), 1);
    EXPECT_EQ(project->GetChild(1), third);
    list.SelectItem(0);
    Press(d, DlgProject::kDown);
    EXPECT_EQ(list.GetSelectedItem(), 1);
    // The list shows the new order while the dialog is still open.
    EXPECT_EQ(ListLines(d)[1], DlgProject::TrackLine(*static_cast<Node_CDTrack*>(first)));
    EXPECT_TRUE(doc.NeedsSaving());
    // Cancel does not undo the new order.
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(project->GetChild(0), third);
  EXPECT_EQ(project->GetChild(1), first);
  EXPECT_EQ(project->GetChild(2), second);
}

TEST_F(ProjectDialogTest, DataTrackStaysFirstWhateverItsNumber) {
  Node_CDProject* project = ProjectWithImages({10});
  ISO_Track* data = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(data));
  // The data track was added second and still lands at index 0: AddChild itself puts it in front
  // of the image track.
  ASSERT_EQ(project->GetChild(0), data);
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgProject>(new DlgProject(&doc, project), [&](DlgProject& d) {
    Ctl(d, DlgProject::kTrackList).SelectItem(1);
    Press(d, DlgProject::kUp);
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(project->GetChild(0), data);
}

TEST_F(ProjectDialogTest, DoubleClickOpensTheTrackEditor) {
  auto* project = new Node_CDProject();
  MakeWave(temp / "lied.wav", 2352 * 10);
  auto* audio = new AudioTrack(temp / "lied.wav");
  ASSERT_TRUE(project->AddChild(audio));
  TestDoc& doc = MakeDoc(project);
  // The audio dialog opens inside the project dialog and renames the track.
  RunWith<DlgProject>(new DlgProject(&doc, project), [&](DlgProject& d) {
    // Queued from within the running script, because this answer belongs to the next dialog that
    // opens. It has to stand before the double click, which returns only once the audio dialog has
    // closed.
    services.QueueModal([&](tk::Window& w) {
      auto& a = dynamic_cast<DlgAudio&>(w);
      Type(a, DlgAudio::kTitle, "Erstes Lied");
      Press(a, DlgBase::kOk);
    });
    tk::Control& list = Ctl(d, DlgProject::kTrackList);
    list.SelectItem(0);
    list.DoubleClick();
    // The project dialog has refreshed its line by now, although it has not been closed. The 10
    // comes from the 23520 bytes of samples.
    EXPECT_EQ(ListLines(d)[0], tk::Format("%-23s %6lu", "Erstes Lied", 10));
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(audio->GetName(), "Erstes Lied");
  EXPECT_TRUE(doc.NeedsSaving());
}

// ---------------------------------------------------------------------------
// DlgIso

TEST_F(ProjectDialogTest, IsoDialogShowsTheTrack) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  // The values differ from what a new track carries where that is known, such as a depth of 6
  // instead of 8, so a dialog that ignored the track would be caught.
  track->SetNameMode(kNameLevel3);
  track->SetSectorMode(2);
  track->SetNestingDepth(6);
  track->SetClearArchiveBits(true);
  track->LoadAutorun("readme.txt", "UNTERORD\\DATEN.BIN");
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
    EXPECT_TRUE(Checked(d, DlgIso::kLevel3));
    EXPECT_FALSE(Checked(d, DlgIso::kJoliet));
    EXPECT_TRUE(Checked(d, DlgIso::kMode2));
    EXPECT_FALSE(Checked(d, DlgIso::kMode1));
    EXPECT_TRUE(Checked(d, DlgIso::kClearArchive));
    EXPECT_FALSE(Checked(d, DlgIso::kArchiveOnly));
    EXPECT_EQ(Text(d, DlgIso::kNestingDepth), "6");
    EXPECT_EQ(Text(d, DlgIso::kAutorunProgram), "readme.txt");
    EXPECT_EQ(Text(d, DlgIso::kAutorunIcon), "UNTERORD\\DATEN.BIN");
    tk::testing::SaveScreenshot(&d, "dlg_iso");
    // Edits that Cancel throws away.
    Press(d, DlgIso::kJoliet);
    Press(d, DlgIso::kMode1);
    Press(d, DlgIso::kArchiveOnly);
    Type(d, DlgIso::kNestingDepth, "2");
    Press(d, DlgBase::kCancel);
  });
  EXPECT_FALSE(doc.NeedsSaving());
  // These are the values set before the dialog opened. The typed depth of 2 and the pressed
  // buttons never reached the track.
  EXPECT_EQ(track->GetNameMode(), kNameLevel3);
  EXPECT_EQ(track->GetMode(), 2);
  EXPECT_FALSE(track->GetArchiveOnly());
  EXPECT_EQ(track->GetNestingDepth(), 6);
}

TEST_F(ProjectDialogTest, IsoDialogRadiosSetTheNameMode) {
  struct Case {
    int radio;
    int16_t mode;
  };
  const Case cases[] = {{DlgIso::kLevel1, kNameLevel1},
                        {DlgIso::kLevel3, kNameLevel3},
                        {DlgIso::kUnchanged, kNameUnchanged},
                        {DlgIso::kJoliet, kNameJoliet}};
  // Every round uses a new project, track and document, so NeedsSaving and the track values cannot
  // be left over from the round before.
  for (const Case& c : cases) {
    auto* project = new Node_CDProject();
    ISO_Track* track = DataTrackWithFiles();
    ASSERT_TRUE(project->AddChild(track));
    // The track starts in a mode other than the wanted one. Otherwise a radio button without
    // effect would pass the test.
    track->SetNameMode(c.radio == DlgIso::kJoliet ? kNameLevel1 : kNameJoliet);
    TestDoc& doc = MakeDoc(project);
    RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
      Press(d, c.radio);
      // One radio of a group at a time.
      int checked = 0;
      for (int id : {DlgIso::kLevel1, DlgIso::kLevel3, DlgIso::kUnchanged, DlgIso::kJoliet})
        checked += Checked(d, id) ? 1 : 0;
      EXPECT_EQ(checked, 1);
      // The sector modes form a group of their own: pressing one clears the other and leaves the
      // name mode alone, as the checks after OK confirm.
      Press(d, DlgIso::kMode2);
      EXPECT_FALSE(Checked(d, DlgIso::kMode1));
      Press(d, DlgIso::kArchiveOnly);
      Type(d, DlgIso::kNestingDepth, "3");
      Press(d, DlgBase::kOk);
    });
    EXPECT_EQ(track->GetNameMode(), c.mode) << c.radio;
    EXPECT_EQ(track->GetMode(), 2);
    EXPECT_TRUE(track->GetArchiveOnly());
    EXPECT_EQ(track->GetNestingDepth(), 3);
    EXPECT_TRUE(doc.NeedsSaving());
  }
}

TEST_F(ProjectDialogTest, NameModeTwoSurvivesTheDialog) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  track->SetNameMode(kNameLevel1NoVowels);
  TestDoc& doc = MakeDoc(project);
  RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
    // The mode has no radio of its own: none is checked.
    for (int id : {DlgIso::kLevel1, DlgIso::kLevel3, DlgIso::kUnchanged, DlgIso::kJoliet})
      EXPECT_FALSE(Checked(d, id)) << id;
    // Another option is changed, so OK has something to store. With no radio checked, it must
    // leave the name mode as it is and not fall back to one that has a button.
    Press(d, DlgIso::kClearArchive);
    Press(d, DlgBase::kOk);
  });
  EXPECT_EQ(track->GetNameMode(), kNameLevel1NoVowels);
  EXPECT_TRUE(track->GetClearArchiveBits());
}

TEST_F(ProjectDialogTest, IsoDialogKeepsTheDepthWhenNotANumber) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  // The cases are a word, an empty field, a number beyond 32 bits, digits followed by a letter and
  // a negative number. "7x" must not be read as 7.
  for (const char* bad : {"viele", "", "99999999999", "7x", "-2"}) {
    RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
      Type(d, DlgIso::kNestingDepth, bad);
      Press(d, DlgBase::kOk);
    });
    // 8 is the depth a new track has; the test never sets it. All rounds share one track, so a
    // wrongly stored value would also show in the rounds after it.
    EXPECT_EQ(track->GetNestingDepth(), 8) << bad;
  }
}

// ---------------------------------------------------------------------------
// VXIsoInfoDlg

TEST_F(ProjectDialogTest, VolumeDescriptorEditsAreStoredAndCut) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  track->SetPublisher("Alter Verlag");
  TestDoc& doc = MakeDoc(project);
  // Longer than the dialog keeps: of these 140 characters 99 are stored, as checked below.
  const std::string longText(140, 'L');
  RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
    // The options dialog opens the descriptor dialog.
    services.QueueModal([&](tk::Window& w) {
      auto& v = dynamic_cast<VXIsoInfoDlg&>(w);
      EXPECT_EQ(Text(v, VXIsoInfoDlg::kPublisher), "Alter Verlag");
      EXPECT_EQ(Text(v, VXIsoInfoDlg::kCreated), track->creationDate.FormatString());
      EXPECT_TRUE(Ctl(v, DlgBase::kOk).IsVisible());
      Type(v, VXIsoInfoDlg::kPublisher, "Neuer Verlag");
      Type(v, VXIsoInfoDlg::kVolume, "FERIEN");
      Type(v, VXIsoInfoDlg::kAbstract, longText);
      Type(v, VXIsoInfoDlg::kDataPreparer, "Quillmark");
      Type(v, VXIsoInfoDlg::kApplication, "App");
      Type(v, VXIsoInfoDlg::kCopyright, "COPY.TXT");
      Type(v, VXIsoInfoDlg::kBibliography, "BIB.TXT");
      tk::testing::SaveScreenshot(&v, "dlg_isoinfo");
      Press(v, DlgBase::kOk);
    });
    Press(d, DlgIso::kVolumeDescriptor);
    // Cancel concerns the options only. The descriptor dialog stored its texts with its own OK,
    // and they must survive this.
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(track->GetText(ISO_Track::kPublisher), "Neuer Verlag");
  EXPECT_EQ(track->GetText(ISO_Track::kVolume), "FERIEN");
  EXPECT_EQ(track->GetText(ISO_Track::kAbstractFile), std::string(99, 'L'));
  EXPECT_EQ(track->GetText(ISO_Track::kDataPreparer), "Quillmark");
  EXPECT_EQ(track->GetText(ISO_Track::kApplication), "App");
  EXPECT_EQ(track->GetText(ISO_Track::kCopyrightFile), "COPY.TXT");
  EXPECT_EQ(track->GetText(ISO_Track::kBibliographicFile), "BIB.TXT");
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(ProjectDialogTest, VolumeDescriptorCancelAndReadOnly) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  track->SetVolumeId("DISC");
  TestDoc& doc = MakeDoc(project);
  // The last argument decides whether the texts may be stored. It is true here, so only Cancel
  // keeps the typed volume id away from the track.
  RunWith<VXIsoInfoDlg>(new VXIsoInfoDlg(&doc, track, "egal", true), [&](VXIsoInfoDlg& v) {
    Type(v, VXIsoInfoDlg::kVolume, "NEU");
    Press(v, DlgBase::kCancel);
  });
  EXPECT_EQ(track->GetText(ISO_Track::kVolume), "DISC");
  // A disc's descriptor: no OK, the texts can be edited but not stored.
  RunWith<VXIsoInfoDlg>(new VXIsoInfoDlg(&doc, track, "ISO-9660 Volume Descriptor", false),
                        [&](VXIsoInfoDlg& v) {
                          EXPECT_FALSE(Ctl(v, DlgBase::kOk).IsVisible());
                          // The window shows a blank where the text passed in has a hyphen.
                          EXPECT_EQ(v.GetTitle(), "ISO 9660 Volume Descriptor");
                          Type(v, VXIsoInfoDlg::kVolume, "NEU");
                          // Called directly because the hidden button offers no way to it: Apply
                          // itself has to refuse and report false.
                          EXPECT_FALSE(v.Apply());
                          Press(v, DlgBase::kCancel);
                        });
  EXPECT_EQ(track->GetText(ISO_Track::kVolume), "DISC");
  EXPECT_FALSE(doc.NeedsSaving());
}

// ---------------------------------------------------------------------------
// VXCreateImageDlg

TEST_F(ProjectDialogTest, ImageDialogProposesTempFolderAndProjectName) {
  // No document is involved, so the unique pointer frees the project at the end of the test.
  auto owner = std::make_unique<Node_CDProject>();
  Node_CDProject* project = owner.get();
  project->SetName("PROJEKT2");
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  // The proposal is folder, project name and ".IMG", with a slash put in where the folder has
  // none. The next case shows that an existing slash is not doubled and that an extension in the
  // project name is replaced.
  EXPECT_EQ(VXCreateImageDlg::ProposedPath(*track, "/tmp/bilder"), "/tmp/bilder/PROJEKT2.IMG");
  project->SetName("Sicherung.VXP");
  EXPECT_EQ(VXCreateImageDlg::ProposedPath(*track, "/tmp/"), "/tmp/Sicherung.IMG");
  track->SetFileName("/daten/alt.img");
  // A file name the track already carries wins over both the folder and the project name.
  EXPECT_EQ(VXCreateImageDlg::ProposedPath(*track, "/tmp"), "/daten/alt.img");
  // Without a project there is no name to build a path from, so the proposal is empty.
  ISO_Track loose;
  EXPECT_EQ(VXCreateImageDlg::ProposedPath(loose, "/tmp"), "");
}

TEST_F(ProjectDialogTest, ImageDialogBuildsTheImageWithProgress) {
  auto* project = new Node_CDProject();
  project->SetName("PROJEKT2");
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  const std::string expected = temp / "PROJEKT2.IMG";
  std::vector<std::string> percents;
  bool shot = false;
  // The hook is called while the build pumps events, the only chance to look at the dialog in the
  // middle of its work. It collects each percentage once as the text changes.
  services.SetPumpHook([&] {
    if (auto* g = DlgGaugeBase::GetCurrent())
      if (tk::Control* c = g->GetControl(VXCreateImageDlg::kPercent)) {
        if (percents.empty() || percents.back() != c->GetText()) percents.push_back(c->GetText());
        // While busy: the status text, the percentage, the inputs disabled.
        if (!shot && g->IsBusy() && c->GetText() != "0 %") {
          shot = true;
          EXPECT_EQ(g->GetControl(VXCreateImageDlg::kStatus)->GetText(), "Schreibe Image...");
          EXPECT_FALSE(g->GetControl(VXCreateImageDlg::kPath)->IsEnabled());
          tk::testing::SaveScreenshot(g, "dlg_createimage_busy");
        }
      }
  });
  RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
    EXPECT_EQ(Text(d, VXCreateImageDlg::kPath), expected);
    tk::testing::SaveScreenshot(&d, "dlg_createimage");
    Press(d, DlgBase::kOk);
  });
  // The hook refers to local variables of this test and must be gone before they are.
  services.SetPumpHook(nullptr);
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  EXPECT_EQ(track->GetFileName(), expected);
  EXPECT_TRUE(track->IsFileValid());
  // The image holds whole 2048-byte sectors, and the track must report exactly as many as the file
  // contains.
  EXPECT_EQ(std::filesystem::file_size(expected), static_cast<uintmax_t>(track->GetSectorCount()) * 2048);
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), "100 %");
  // At least three different texts in a row mean that the display moved in steps and did not jump
  // straight from start to end.
  EXPECT_GE(percents.size(), 3u);
  EXPECT_TRUE(shot);
  EXPECT_TRUE(doc.NeedsSaving());
}

TEST_F(ProjectDialogTest, ImageDialogBuildsForTheGivenStartAddress) {
  struct Case {
    int32_t start;
    int32_t built;
  };
  // -1: the device could not say; the image is made for a disc's start.
  for (const Case c : {Case{11400, 11400}, Case{-1, 0}}) {
    auto* project = new Node_CDProject();
    ISO_Track* track = DataTrackWithFiles();
    ASSERT_TRUE(project->AddChild(track));
    TestDoc& doc = MakeDoc(project);
    // Each start address gets its own file, start11400.img and start-1.img, so the second round
    // cannot read the image of the first.
    const std::string path = temp / ("start" + std::to_string(c.start) + ".img");
    RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, c.start), [&](VXCreateImageDlg& d) {
      Type(d, VXCreateImageDlg::kPath, path);
      Press(d, DlgBase::kOk);
    });
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_TRUE(track->IsFileValid()) << c.start;
    // The address is read back from the finished file: 11400 stays as given, -1 has become 0.
    EXPECT_EQ(ImageInfo(path).start, c.built);
  }
}

TEST_F(ProjectDialogTest, ImageDialogCancelDuringBuildDeletesTheFile) {
  // The Cancel button, and Esc or the close box, during the build.
  for (const bool byButton : {true, false}) {
    // Shown errors add up over both rounds, while the check below expects exactly one for each.
    services.ClearShown();
    auto* project = new Node_CDProject();
    project->SetName("ABBRUCH");
    ISO_Track* track = DataTrackWithFiles();
    ASSERT_TRUE(project->AddChild(track));
    TestDoc& doc = MakeDoc(project);
    const std::string path = temp / "abbruch.img";
    bool pressed = false;
    services.SetPumpHook([&] {
      DlgGaugeBase* g = DlgGaugeBase::GetCurrent();
      // The hook runs many times in a build. The flag lets it cancel once, and the busy test keeps
      // it from acting before the build has started or after it has ended.
      if (!g || !g->IsBusy() || pressed) return;
      // Only once the file data is being written.
      if (tk::Control* c = g->GetControl(VXCreateImageDlg::kPercent); c && c->GetText() != "0 %") {
        pressed = true;
        if (byButton) {
          g->GetControl(DlgBase::kCancel)->Click();
        } else {
          g->RequestCancel();
        }
      }
    });
    RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
      Type(d, VXCreateImageDlg::kPath, path);
      // The whole build, with the hook and the cancellation in it, happens inside this press, so
      // the lines after it already see the outcome.
      Press(d, DlgBase::kOk);
      // The failed build leaves the dialog open, idle, with the path as it was.
      EXPECT_TRUE(d.IsOpen());
      EXPECT_FALSE(d.IsBusy());
      EXPECT_EQ(Text(d, VXCreateImageDlg::kPath), path);
      EXPECT_TRUE(Ctl(d, DlgBase::kOk).IsEnabled());
      Press(d, DlgBase::kCancel);
    });
    // The hook uses variables that belong to this round of the loop, so it is removed before they
    // go out of scope.
    services.SetPumpHook(nullptr);
    EXPECT_TRUE(pressed);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Fehler beim Erzeugen des Images:\nAbbruch durch den Benutzer");
    // The cancel came after data had been written, so the partly written file must have been
    // removed again. The track must not name it either.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(track->GetFileName().empty());
  }
}

TEST_F(ProjectDialogTest, ImageDialogRefusesTracksWithMissingSources) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  // The file vanishes only after its node was made, which leaves the track with a reference to
  // nothing.
  std::filesystem::remove(temp / "src/readme.txt");
  RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
    Type(d, VXCreateImageDlg::kPath, temp / "x.img");
    Press(d, DlgBase::kOk);
    EXPECT_TRUE(d.IsOpen());
    // The status line is still empty because the refusal comes before any building starts.
    EXPECT_EQ(Text(d, VXCreateImageDlg::kStatus), "");
    Press(d, DlgBase::kCancel);
  });
  const std::vector<std::string> errors = Errors();
  ASSERT_FALSE(errors.empty());
  // Other errors may be shown before this one, so only the last is compared.
  EXPECT_EQ(errors.back(), "Das Image kann nicht erzeugt werden, da Fehler in den Dateireferenzen vorliegen!");
  EXPECT_FALSE(std::filesystem::exists(temp / "x.img"));
}

TEST_F(ProjectDialogTest, ImageDialogFailureKeepsDialogOpenWithMessage) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  // Neither folder exists and the dialog does not create them, so opening the file for writing
  // fails.
  const std::string bad = temp / "fehlt/ordner/bild.img";
  RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
    Type(d, VXCreateImageDlg::kPath, bad);
    Press(d, DlgBase::kOk);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(Text(d, VXCreateImageDlg::kPath), bad);
    Press(d, DlgBase::kCancel);
  });
  ASSERT_EQ(Errors().size(), 1u);
  // rfind with position 0 can match only at the very beginning, which makes this a test for the
  // prefix.
  EXPECT_EQ(Errors()[0].rfind("Fehler beim Erzeugen des Images:\n", 0), 0u) << Errors()[0];
  // The file and the system's reason.
  EXPECT_NE(Errors()[0].find("'" + bad + "' kann nicht geschrieben werden: Datei oder Ordner nicht gefunden"),
            std::string::npos)
      << Errors()[0];
  EXPECT_FALSE(doc.NeedsSaving());
}

TEST_F(ProjectDialogTest, ImageButtonOfTheOptionsDialogAppliesFirst) {
  auto* project = new Node_CDProject();
  project->SetName("OPTIONEN");
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  int16_t modeDuringBuild = 0;
  RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
    // The choice is only in the control so far; the options dialog's OK is never pressed in this
    // test.
    Press(d, DlgIso::kLevel3);
    services.QueueModal([&](tk::Window& w) {
      // Runs when the image dialog is open but before its OK, so it records the mode the build is
      // about to use. Level 3 here proves that the image button stored the options first.
      modeDuringBuild = track->GetNameMode();
      Press(dynamic_cast<tk::Dialog&>(w), DlgBase::kOk);
    });
    Press(d, DlgIso::kCreateImage);
    // The options dialog stays open.
    EXPECT_TRUE(d.IsOpen());
    Press(d, DlgBase::kCancel);
  });
  EXPECT_EQ(modeDuringBuild, kNameLevel3);
  EXPECT_TRUE(track->IsFileValid());
  EXPECT_EQ(track->GetFileName(), temp / "OPTIONEN.IMG");
}

TEST_F(ProjectDialogTest, ProjectDocumentRunsTheDataTrackDialogs) {
  auto* project = new Node_CDProject();
  project->SetName("DOKUMENT");
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  auto* doc = static_cast<VXPrjDoc*>(app->AddDocument(
      std::make_unique<VXPrjDoc>(app.get(), 7, project, ProgramNodeEditors(), ProgramProjectDialogs())));
  ASSERT_FALSE(doc->NeedsSaving());
  std::vector<int> opened;
  // Records the resource id of each dialog in the order of opening. The written return type is
  // needed: without it the lambda would try to return a copy of the dialog.
  auto note = [&](tk::Window& w) -> tk::Dialog& {
    auto& d = dynamic_cast<tk::Dialog&>(w);
    opened.push_back(d.GetResourceId());
    return d;
  };
  // Options -> volume descriptor -> image, through the document's commands.
  services.QueueModal([&](tk::Window& w) {
    tk::Dialog& iso = note(w);
    services.QueueModal([&](tk::Window& v) {
      tk::Dialog& info = note(v);
      Type(info, VXIsoInfoDlg::kVolume, "DOKU");
      Press(info, DlgBase::kOk);
    });
    Press(iso, DlgIso::kVolumeDescriptor);
    // Queued only after the descriptor dialog has closed, so the two answers cannot be mixed up.
    services.QueueModal([&](tk::Window& c) { Press(note(c), DlgBase::kOk); });
    Press(iso, DlgIso::kCreateImage);
    Press(iso, DlgBase::kOk);
  });
  // Returns after the options dialog and the two dialogs opened from it have closed, since they
  // all run modally inside this call.
  doc->OpenNodeEditor(track);
  tk::testing::ProcessEvents();
  // Comparing the whole list checks the order and also that no further dialog was opened through
  // this script.
  EXPECT_EQ(opened, (std::vector<int>{DlgIso::kResourceId, VXIsoInfoDlg::kResourceId, VXCreateImageDlg::kResourceId}));
  EXPECT_EQ(track->GetText(ISO_Track::kVolume), "DOKU");
  EXPECT_EQ(track->GetFileName(), temp / "DOKUMENT.IMG");
  EXPECT_TRUE(track->IsFileValid());
  EXPECT_TRUE(doc->NeedsSaving());
  doc->SetSave(false);
}

TEST_F(ProjectDialogTest, BrowseChoosesTheImagePath) {
  auto* project = new Node_CDProject();
  ISO_Track* track = DataTrackWithFiles();
  ASSERT_TRUE(project->AddChild(track));
  TestDoc& doc = MakeDoc(project);
  // A path longer than 256 characters is kept whole.
  const std::string longName = std::string(200, 'n') + "/" + std::string(120, 'm') + ".IMG";
  // The dialog does not create missing folders, so this one must exist before the build.
  std::filesystem::create_directories(temp / std::string(200, 'n'));
  const std::string chosen = temp / longName;
  // Answers the file chooser that the browse button opens, and so has to be queued before the
  // press.
  services.QueueText(chosen);
  RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
    Press(d, VXCreateImageDlg::kBrowse);
    EXPECT_EQ(Text(d, VXCreateImageDlg::kPath), chosen);
    Press(d, DlgBase::kOk);
  });
  EXPECT_TRUE(Errors().empty()) << Errors().front();
  // The path survives the trip through chooser, input field and build without being cut.
  EXPECT_EQ(track->GetFileName(), chosen);
  EXPECT_TRUE(std::filesystem::exists(chosen));
}

}  // namespace
}  // namespace dlgtest
