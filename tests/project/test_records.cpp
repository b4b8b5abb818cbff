// Save and restore hooks of the nodes: records round-trip, and damaged input
// fails cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "lib/kt_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "prj_test_util.h"

namespace {

using prjtest::BoxRecorder;
using prjtest::TempDir;

// Binary mode keeps zero bytes and line ends unchanged. A file that cannot be opened gives an
// empty string, which then fails the comparison.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Records, EmptyProjectIsTwentyBytes) {
  TempDir dir;
  Node_CDProject p;
  p.SetName("PROJEKT1");
  {
    // The inner block ends the file object's life before the bytes are read back.
    KT_File f(dir / "p.vxp", false);
    ASSERT_TRUE(p.Save(f));
  }
  // The explicit length is needed because the text holds zero bytes. Without it the string would
  // stop after two bytes.
  const std::string expect("\xEF\x03\x00\x00\x00\x00\x00\x00\x00\x08\x00PROJEKT1\x00", 20);
  EXPECT_EQ(ReadAll(dir / "p.vxp"), expect);
}

TEST(Records, TreeRoundTrip) {
  TempDir dir;
  Node_CDProject p;
  auto* iso = new ISO_Track();
  p.AddChild(new VX_ExternImageTrack(dir / "x.img"));
  // Neither this file nor the image above is created in the directory, so saving and loading must
  // work without them.
  p.AddChild(new AudioTrack(dir / "missing.wav"));
  p.AddChild(iso);
  auto* root = new FileNode();
  iso->AddChild(root);
  auto* sub = new FileNode();
  sub->SetName("Sub");
  root->AddChildChecked(sub, false);
  // The 70-character name is longer than the Joliet limit, so the loaded node must report 64.
  auto* f = new FileNode("/src/" + std::string(70, 'j'), false, 12345);
  f->SetHidden(true);
  sub->AddChildChecked(f, false);
  iso->SetVolumeId("MYDISC");
  iso->LoadAutorun("SETUP.EXE", "A.ICO");
  iso->SetSectorMode(2);
  {
    KT_File out(dir / "p.vxp", false);
    ASSERT_TRUE(p.Save(out));
  }
  Node_CDProject q;
  KT_File in(dir / "p.vxp", true);
  ASSERT_TRUE(q.Load(in));
  ASSERT_EQ(q.GetChildCount(), 3);
  // The ISO track was added third but is expected first. The checked cast catches a different
  // order before the pointer is used.
  auto* iso2 = dynamic_cast<ISO_Track*>(q.GetChild(0));
  ASSERT_NE(iso2, nullptr);
  EXPECT_EQ(iso2->GetText(ISO_Track::kVolume), "MYDISC");
  EXPECT_EQ(iso2->GetAutorunIcon(), "A.ICO");
  EXPECT_EQ(iso2->GetSectorMode(), 2);
  // Loading fills in the fields but must not leave the track marked as changed.
  EXPECT_FALSE(iso2->IsModified());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<Node_CDTrack*>(q.GetChild(i))->GetTrackNumber(), i);
  FileNode* sub2 = static_cast<FileNode*>(iso2->GetRoot()->GetChild(0));
  FileNode* f2 = static_cast<FileNode*>(sub2->GetChild(0));
  EXPECT_EQ(f2->Names(), f->Names());
  EXPECT_EQ(f2->Names().GetJolietLength(), 64);
  EXPECT_EQ(f2->GetSize(), 12345u);
  EXPECT_TRUE(f2->IsHidden());
  EXPECT_EQ(q.GetName(), p.GetName());
}

TEST(Records, DamagedFilesFailWithoutCrashing) {
  TempDir dir;
  BoxRecorder boxes;
  // The flag is compared in both directions: the unknown-type message must appear for the first
  // case and must be absent for the others, which still have to fail.
  struct {
    std::string bytes;
    bool messageUnknown;
  } cases[] = {
      // A child of type 1001 (a collection is never stored).
      {std::string("\xEF\x03\x00\x00\x00\x01\x00\x00\x00\xE9\x03\x00\x00", 13) + std::string(20, '\0'), true},
      // A child count far beyond the file.
      {std::string("\xEF\x03\x00\x00\x00\xFF\xFF\xFF\x7F", 9), false},
      // A negative child count.
      {std::string("\xEF\x03\x00\x00\x00\xFF\xFF\xFF\xFF", 9), false},
      // A project inside a project.
      {std::string("\xEF\x03\x00\x00\x00\x01\x00\x00\x00", 9) + std::string("\xEF\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12), false},
      // A record cut short.
      {std::string("\xEF\x03\x00", 3), false},
  };
  for (auto& c : cases) {
    // Messages collect in one recorder, so without this the first case's message would also be
    // found in later ones.
    boxes.errors.clear();
    dir.MakeFileBytes("bad.vxp", c.bytes);
    // A new project for each case keeps anything a failed load left behind out of the next.
    Node_CDProject p;
    KT_File in(dir / "bad.vxp", true);
    EXPECT_FALSE(p.Load(in));
    EXPECT_EQ(boxes.AnyErrorContains("Unbekannte Referenz in Datei (1001)"), c.messageUnknown);
  }
}

}  // namespace
