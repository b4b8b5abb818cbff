// The data track's own state: defaults, settings, image state, copies.
#include <gtest/gtest.h>

#include <memory>

#include "project/filenode.h"
#include "project/isotrack.h"
#include "prj_test_util.h"

namespace {

using prjtest::TempDir;

TEST(IsoTrack, DefaultsAndRoot) {
  ISO_Track t;
  EXPECT_EQ(t.GetNameMode(), kNameJoliet);
  EXPECT_EQ(t.GetSectorMode(), 1);
  EXPECT_EQ(t.GetMode(), 1);
  EXPECT_EQ(t.GetNestingDepth(), 8);
  EXPECT_EQ(t.GetImageStartAddress(), -1);
  EXPECT_FALSE(t.IsModified());
  EXPECT_EQ(t.expirationDate.GetYear(), 2030);
  EXPECT_EQ(t.expirationDate.GetMonth(), 12);
  EXPECT_EQ(t.expirationDate.GetSecond(), 59);
  EXPECT_EQ(t.GetSectorCount(), 0);  // no root
  EXPECT_FALSE(t.Validate());
  EXPECT_EQ(t.GetName(), "ISO-Track");
  EXPECT_EQ(t.GetPath(), "");

  auto other = std::make_unique<ISO_Track>();
  EXPECT_FALSE(t.AddChild(other.get()));
  ASSERT_TRUE(t.AddChild(new FileNode()));
  auto second = std::make_unique<FileNode>();
  EXPECT_FALSE(t.AddChild(second.get()));
  EXPECT_EQ(t.GetSectorCount(), 1024);
}

TEST(IsoTrack, SettingsMarkTheTreeChanged) {
  ISO_Track t;
  t.AddChild(new FileNode());
  int32_t before = t.GetChangeTime().GetValue();
  t.SetVolumeId(std::string(150, 'V'));
  EXPECT_EQ(t.GetText(ISO_Track::kVolume).size(), 99u);
  EXPECT_GT(t.GetChangeTime().GetValue(), before);

  before = t.GetChangeTime().GetValue();
  t.SetNestingDepth(8);  // unchanged: nothing
  EXPECT_EQ(t.GetChangeTime().GetValue(), before);
  t.SetClearArchiveBits(true);
  EXPECT_GT(t.GetChangeTime().GetValue(), before);

  t.SetFileName("/some/image.iso");
  t.SetImageStartAddress(100);
  t.SetSectorMode(1);  // unchanged: the image stays
  EXPECT_EQ(t.GetImageStartAddress(), 100);
  t.SetSectorMode(2);
  EXPECT_EQ(t.GetMode(), 2);
  EXPECT_EQ(t.GetImageStartAddress(), -1);
  EXPECT_TRUE(t.GetFileName().empty());
  EXPECT_TRUE(t.IsModified());
}

TEST(IsoTrack, CurrentImageAndNames) {
  TempDir dir;
  ISO_Track t;
  auto* root = new FileNode();
  t.AddChild(root);
  auto* f = new FileNode("/src/Long Name.text", false, 1);
  root->AddChildChecked(f, true);
  EXPECT_EQ(f->GetName(), "Long Name.text");  // Joliet name in mode 5
  t.SetNameMode(1);
  EXPECT_EQ(f->GetName(), "LONGNAME.TEX");
  t.SetNameMode(5);
  EXPECT_EQ(f->GetName(), "Long Name.text");

  std::string img = dir.MakeFile("i.iso", 2048);
  t.SetFileName(img);
  t.SetChangeTime(prjfs::FileTime(img));
  // The name stays; only the tree row marks the current image.
  EXPECT_EQ(t.GetName(), "ISO-Track");
  EXPECT_EQ(t.GetRowText(), "ISO-Track.");
  EXPECT_TRUE(t.IsImageCurrent());
  t.MarkChanged();
  EXPECT_EQ(t.GetRowText(), "ISO-Track");
}

TEST(IsoTrack, CloneCopiesSettingsAndTree) {
  ISO_Track t("/img.iso");
  auto* root = new FileNode();
  t.AddChild(root);
  auto* d = new FileNode();
  d->SetName("D");
  root->AddChildChecked(d, false);
  t.SetPublisher("Pub");
  t.LoadAutorun("A.EXE", "");
  t.SetSectorMode(2);
  t.SetImageStartAddress(5);
  std::unique_ptr<ISO_Track> c(static_cast<ISO_Track*>(t.Clone()));
  EXPECT_EQ(c->GetText(ISO_Track::kPublisher), "Pub");
  EXPECT_EQ(c->GetAutorunProgram(), "A.EXE");
  EXPECT_EQ(c->GetSectorMode(), 2);
  EXPECT_EQ(c->GetImageStartAddress(), -1);
  ASSERT_NE(c->GetRoot(), nullptr);
  EXPECT_NE(c->GetRoot(), root);
  EXPECT_EQ(c->GetRoot()->GetChildCount(), 1);
  EXPECT_EQ(c->GetRoot()->GetIsoTrack(), c.get());
}

}  // namespace
