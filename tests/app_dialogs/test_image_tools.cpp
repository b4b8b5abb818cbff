// Images built through the image dialog, checked with outside tools
// (isoinfo, xorriso).
#include <filesystem>

#include "dialog_fixture.h"
#include "tests/lib/lib_test_util.h"

namespace dlgtest {
namespace {

// Builds ISO images by pressing OK in the image dialog and then lets isoinfo and xorriso, which
// share no code with the program, judge the result. MakeTrack writes source files into the
// temporary folder and hangs them on a data track; the test gives the project to a document,
// BuildThroughDialog runs the dialog and returns the path it stored in the track, and Run returns
// what a tool printed. Both tools must be installed, since a non-zero exit code fails the test.
class ImageToolsTest : public DialogTest {
 protected:
  // A project "FERIEN" whose data track holds a text file, a file larger
  // than one chunk in a subfolder and a file with a long name.
  ISO_Track* MakeTrack(Node_CDProject* project, int16_t nameMode) {
    // This name comes back twice: as the image file FERIEN.IMG and, when no volume text is typed,
    // as the volume id.
    project->SetName("FERIEN");
    FileNode* root = nullptr;
    ISO_Track* track = AddDataTrack(project, nameMode, root);
    std::filesystem::create_directories(temp / "src/Bilder vom Strand");
    WriteFile(temp / "src/liesmich.txt", "Hallo vom Strand\n");
    std::string big;
    // The letters repeat every 26 bytes and a 2048-byte sector starts 20 letters further on than
    // the one before, so a sector swapped with its neighbour would show in the byte comparison.
    for (int i = 0; i < 70000; ++i) big += static_cast<char>('A' + i % 26);
    WriteFile(temp / "src/Bilder vom Strand/sonnenuntergang.raw", big);
    WriteFile(temp / "src/Ein ziemlich langer Dateiname.txt", "lang\n");
    EXPECT_TRUE(root->AddChildChecked(new FileNode(temp / "src/liesmich.txt"), true));
    EXPECT_TRUE(root->AddChildChecked(new FileNode(temp / "src/Ein ziemlich langer Dateiname.txt"), true));
    auto* dir = new FileNode(temp / "src/Bilder vom Strand");
    EXPECT_TRUE(root->AddChildChecked(dir, true));
    // The picture is never added by hand; the scan finds it, so it has to be on disk before this
    // call.
    dir->ScanFiles();
    return track;
  }

  // Builds the image through the dialog; its path.
  std::string BuildThroughDialog(TestDoc& doc, ISO_Track* track) {
    RunWith<VXCreateImageDlg>(new VXCreateImageDlg(&doc, track, 0), [&](VXCreateImageDlg& d) {
      Press(d, DlgBase::kOk);
    });
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    return track->GetFileName();
  }

  std::string Run(const std::vector<std::string>& argv) {
    const kt_test::ToolResult r = kt_test::RunTool(argv);
    EXPECT_EQ(r.exitCode, 0) << argv[0];
    return r.out;
  }
};

TEST_F(ImageToolsTest, JolietImageReadsBackWithItsNamesAndData) {
  auto* project = new Node_CDProject();
  ISO_Track* track = MakeTrack(project, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  // The volume texts are edited in their dialog first.
  RunWith<VXIsoInfoDlg>(new VXIsoInfoDlg(&doc, track, "", true), [&](VXIsoInfoDlg& v) {
    Type(v, VXIsoInfoDlg::kVolume, "SOMMER_2026");
    Type(v, VXIsoInfoDlg::kPublisher, "Familie Muster");
    Press(v, DlgBase::kOk);
  });
  const std::string image = BuildThroughDialog(doc, track);
  ASSERT_EQ(image, temp / "FERIEN.IMG");

  const std::string pvd = Run({"isoinfo", "-d", "-i", image});
  EXPECT_NE(pvd.find("Volume id: SOMMER_2026"), std::string::npos) << pvd;
  EXPECT_NE(pvd.find("Publisher id: Familie Muster"), std::string::npos) << pvd;
  EXPECT_EQ(pvd.find("NO Joliet present"), std::string::npos) << pvd;

  // With -J isoinfo lists the Joliet tree, where long names and blanks survive.
  const std::string names = Run({"isoinfo", "-J", "-f", "-i", image});
  EXPECT_NE(names.find("/Ein ziemlich langer Dateiname.txt"), std::string::npos) << names;
  EXPECT_NE(names.find("/Bilder vom Strand/sonnenuntergang.raw"), std::string::npos) << names;

  // xorriso takes every file out again, byte for byte.
  const std::string out = temp / "heraus";
  // xorriso writes to the disk only with -osirrox on; -abort_on turns a failed extraction into an
  // exit code that Run notices.
  Run({"xorriso", "-abort_on", "FAILURE", "-osirrox", "on", "-indev", image, "-extract", "/", out});
  EXPECT_EQ(ReadFile(out + "/liesmich.txt"), ReadFile(temp / "src/liesmich.txt"));
  EXPECT_EQ(ReadFile(out + "/Bilder vom Strand/sonnenuntergang.raw"),
            ReadFile(temp / "src/Bilder vom Strand/sonnenuntergang.raw"));
}

TEST_F(ImageToolsTest, LevelOneImageHasShortNamesOnly) {
  auto* project = new Node_CDProject();
  // Starting from Joliet proves that the radio button pressed below changes the mode.
  ISO_Track* track = MakeTrack(project, kNameJoliet);
  TestDoc& doc = MakeDoc(project);
  // The name rule is chosen in the options dialog.
  RunWith<DlgIso>(new DlgIso(&doc, track), [&](DlgIso& d) {
    Press(d, DlgIso::kLevel1);
    Press(d, DlgBase::kOk);
  });
  ASSERT_EQ(track->GetNameMode(), kNameLevel1);
  const std::string image = BuildThroughDialog(doc, track);
  const std::string pvd = Run({"isoinfo", "-d", "-i", image});
  EXPECT_NE(pvd.find("NO Joliet present"), std::string::npos) << pvd;
  EXPECT_NE(pvd.find("Volume id: FERIEN"), std::string::npos) << pvd;
  const std::string names = Run({"isoinfo", "-f", "-i", image});
  EXPECT_NE(names.find("/LIESMICH.TXT"), std::string::npos) << names;
  // Every component is 8.3.
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find('\n', start);
    if (end == std::string::npos) end = names.size();
    std::string line = names.substr(start, end - start);
    start = end + 1;
    size_t slash = line.rfind('/');
    std::string last = slash == std::string::npos ? line : line.substr(slash + 1);
    // For "/LIESMICH.TXT;1" the version suffix goes first, then the dot is found at 8, the longest
    // base name allowed. A name without a dot is measured whole.
    size_t semi = last.find(';');
    if (semi != std::string::npos) last = last.substr(0, semi);
    size_t dot = last.find('.');
    EXPECT_LE(dot == std::string::npos ? last.size() : dot, 8u) << line;
  }
}

}  // namespace
}  // namespace dlgtest
