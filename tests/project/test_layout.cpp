// Image layout: addresses, directory sizes, the sector count announced
// before writing, and the AUTORUN.INF entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <random>

#include "project/autorun.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/prj_text.h"
#include "prj_test_util.h"

namespace {

using prjtest::BoxRecorder;
using prjtest::TempDir;

// Adds an empty folder to parent and hands it back. The default FileNode is a folder, and once
// AddChild has accepted it the tree owns it, so the callers never delete it.
FileNode* Dir(FileNode* parent, const std::string& name) {
  auto* d = new FileNode();
  d->SetName(name);
  EXPECT_TRUE(parent->AddChild(d));
  return d;
}

// Adds a file whose source path is made up: the layout needs only the size given here. Child() and
// NamesBySource() later find the entry by this "/src/" path, so the prefix must stay the same in
// all three.
FileNode* File(FileNode* parent, const std::string& name, uint32_t size) {
  auto* f = new FileNode("/src/" + name, false, size);
  EXPECT_TRUE(parent->AddChild(f));
  return f;
}

// Gives a track with an empty root. Without the root the track would count 0 sectors and nothing
// could be laid out.
std::unique_ptr<ISO_Track> Track(int16_t mode) {
  auto t = std::make_unique<ISO_Track>();
  t->AddChild(new FileNode());
  t->SetNameMode(mode);
  return t;
}

// The smallest image, worked by hand: 20 fixed sectors (0 to 19), the two path tables at 20 and
// 21, the root folder at 22, so the end is 23. The count still says 1024, the least number of
// sectors it announces for an image.
TEST(Layout, EmptyTrackInModeOne) {
  auto t = Track(1);
  EXPECT_EQ(t->GetSectorCount(), 1024);
  ASSERT_TRUE(t->LayoutImage(0));
  const IsoLayoutInfo& l = t->GetLayout();
  // The root's own record is the whole path table: 8 fixed bytes, a name of one byte and one byte
  // of padding.
  EXPECT_EQ(l.pathTableBytes, 10);
  EXPECT_EQ(l.pathTableLocation, 20);
  EXPECT_EQ(l.pathTableMLocation, 21);
  EXPECT_EQ(t->GetRoot()->GetExtent(), 22);
  EXPECT_EQ(l.end, 23);
  EXPECT_EQ(l.volumeSpaceSectors, 23);
  ASSERT_EQ(t->GetDirectoryList().size(), 1u);
  EXPECT_EQ(t->GetRoot()->GetDirectoryNumber(), 1);
}

// With a start address of 1000 each location moves by 1000, while volumeSpaceSectors stays
// relative to the start: 1027 - 1000 = 27. Joliet adds one fixed sector ahead of the tables, hence
// 1021 where the plain image has 20, then two more tables and a second root folder.
TEST(Layout, EmptyTrackInJolietModeHasBothJolietTables) {
  auto t = Track(5);
  ASSERT_TRUE(t->LayoutImage(1000));
  const IsoLayoutInfo& l = t->GetLayout();
  EXPECT_EQ(l.pathTableLocation, 1021);
  EXPECT_EQ(l.pathTableMLocation, 1022);
  EXPECT_EQ(l.jolietPathTableLocation, 1023);
  EXPECT_EQ(l.jolietPathTableMLocation, 1024);
  EXPECT_EQ(t->GetRoot()->GetExtent(), 1025);
  EXPECT_EQ(t->GetRoot()->GetJolietExtent(), 1026);
  EXPECT_EQ(l.volumeSpaceSectors, 27);
}

// The names are numbered by cutting the first digit off 1000 + i, so i = 7 gives FILE007.TXT.
// Sixty records overflow one sector, and a folder takes whole sectors, so its size is 2 * 2048 and
// not the sum of its records.
TEST(Layout, RecordsNeverCrossASector) {
  auto t = Track(1);
  for (int i = 0; i < 60; ++i) File(t->GetRoot(), "FILE" + std::to_string(1000 + i).substr(1) + ".TXT", 0);
  // 8.3 names of 12 characters: records of 46 bytes; 43 fit the first sector.
  EXPECT_EQ(t->GetRoot()->GetDirectorySize(), 4096);
  ASSERT_TRUE(t->LayoutImage(0));
  // Every file is empty: they all share the first free sector.
  std::set<int32_t> extents;
  for (Node* c : t->GetRoot()->GetChildren()) extents.insert(static_cast<FileNode*>(c)->GetExtent());
  EXPECT_EQ(extents, std::set<int32_t>{t->GetLayout().firstFileSector});
}

// An imported file's data already lies somewhere, so the layout must neither move its extent nor
// reserve sectors for it. If it did, the end would be 23 + 4 instead of 23 + 2.
TEST(Layout, ImportedFilesKeepTheirData) {
  auto t = Track(1);
  FileNode* imported = File(t->GetRoot(), "OLD.DAT", 4096);
  imported->SetImported(true);
  imported->SetExtent(777);
  File(t->GetRoot(), "NEW.DAT", 4096);
  int64_t count = t->GetSectorCount();
  ASSERT_TRUE(t->LayoutImage(0));
  EXPECT_EQ(imported->GetExtent(), 777);
  EXPECT_EQ(t->GetLayout().end, 23 + 2);  // only NEW.DAT's two sectors
  // The end of 25 lies below the least image size, so the count is 1024.
  EXPECT_EQ(count, 1024);
}

// The limit includes the root: 1999 folders made by the loop and the root are 2000, which still
// passes. The next one is accepted by the tree itself; it is the count (0) and the layout (false)
// that report the failure.
TEST(Layout, TwoThousandDirectoriesAndNoMore) {
  auto t = Track(1);
  FileNode* parent = t->GetRoot();
  for (int i = 1; i < 2000; ++i) Dir(parent, "D" + std::to_string(i));
  EXPECT_GT(t->GetSectorCount(), 0);
  EXPECT_TRUE(t->LayoutImage(0));
  Dir(parent, "ONEMORE");
  EXPECT_EQ(t->GetSectorCount(), 0);
  EXPECT_FALSE(t->LayoutImage(0));
}

// A Joliet directory of 24 names of 64 units and a subdirectory: the Joliet
// extent needs two sectors (12 records of 162 bytes fill one) while the ISO
// one needs one.
TEST(Layout, LongJolietNamesTakeTheirOwnSectors) {
  // Each Joliet record here takes 33 bytes and 64 units of 2 bytes, 161 in all, padded to 162.
  // Twelve of them fill the first sector beside the folder's two own entries; the other twelve
  // take 1944 bytes of the second, which leaves room for the record of "sub".
  auto t = Track(5);
  FileNode* d = Dir(t->GetRoot(), "long");
  for (int i = 0; i < 24; ++i) {
    // The first letter runs from a to x, so the 24 names differ and AddChild refuses none of them.
    std::string name = std::string(60, static_cast<char>('a' + i)) + ".txt";
    File(d, name, 3000);
  }
  Dir(d, "sub");
  int64_t count = t->GetSectorCount();
  ASSERT_TRUE(t->LayoutImage(0));
  EXPECT_EQ(d->GetDirectorySize(), 2048);
  EXPECT_EQ(d->GetJolietDirectorySize(), 2 * 2048);
  const IsoLayoutInfo& l = t->GetLayout();
  // Directories from sector 25: ISO root, long, sub (1 + 1 + 1), Joliet
  // (1 + 2 + 1); then 24 files of 2 sectors.
  EXPECT_EQ(l.firstDirectorySector, 25);
  // The folders start at 25 because 21 fixed sectors and four path tables of one sector each come
  // first. Files begin only after both sets of folders, at 32.
  EXPECT_EQ(l.firstFileSector, 25 + 3 + 4);
  EXPECT_EQ(l.end, 32 + 24 * 2);
  // The end is 32 + 48 = 80, below the least image size, so the expected count is 1024.
  EXPECT_EQ(count, std::max<int64_t>(l.end, 1024));
}

// --- the property: the count equals the sum the layout assigns -------------

// Independent check of a laid-out tree: the areas follow one another without
// gaps and the end is where the last one stops.
int64_t SumOfAssignedAreas(ISO_Track& t) {
  // Works from the finished layout, so LayoutImage must have succeeded before. Positions are
  // checked along the way and the total is returned. That total counts from sector 0, so it can be
  // compared with the layout's end only for an image that starts at address 0.
  const IsoLayoutInfo& l = t.GetLayout();
  const bool joliet = t.GetNameMode() == kNameJoliet;
  // The fixed sectors ahead of the path tables: 20, or 21 with Joliet. These are the same numbers
  // as the path table locations the two empty-track tests expect.
  int64_t sectors = 16 + 3 + (joliet ? 1 : 0) + 1;
  // Each path table is stored twice, once for each byte order, and each copy is rounded up to
  // whole sectors: 10 bytes make 1 sector, so 2 for the pair.
  sectors += 2 * ((l.pathTableBytes + 2047) / 2048);
  if (joliet) sectors += 2 * ((l.jolietPathTableBytes + 2047) / 2048);
  int64_t pt = 0, jpt = 0;
  std::vector<FileNode*> pre;
  // Lists the tree with each folder ahead of its contents and siblings in their present order,
  // which is the order the addresses are checked in. The cast needs a tree of file entries alone;
  // an audio track among them would break it.
  auto walk = [&](auto&& self, FileNode* n) -> void {
    pre.push_back(n);
    for (Node* c : n->GetChildren()) self(self, static_cast<FileNode*>(c));
  };
  walk(walk, t.GetRoot());
  // Each folder must start exactly where the one before it stops, so a gap or an overlap shows up
  // at the first folder that is off. Joliet folders add to the total, but their single positions
  // are not compared.
  int32_t expectedDir = l.firstDirectorySector;
  for (FileNode* n : pre) {
    if (!n->IsDirectory()) continue;
    EXPECT_EQ(n->GetExtent(), expectedDir);
    expectedDir += static_cast<int32_t>(n->GetDirectorySize() / 2048);
    sectors += n->GetDirectorySize() / 2048;
    if (joliet) sectors += n->GetJolietDirectorySize() / 2048;
    // The root's record has the fixed 10 bytes whatever the root is called; the other records
    // depend on the length of the name, which differs between the ISO and the Joliet table.
    pt += n == t.GetRoot() ? 10 : isosize::PathRecord(n->Names().GetIsoName().size());
    jpt += n == t.GetRoot() ? 10 : isosize::JolietPathRecord(static_cast<size_t>(n->Names().GetJolietLength()));
  }
  EXPECT_EQ(pt, l.pathTableBytes);
  if (joliet) {
    EXPECT_EQ(jpt, l.jolietPathTableBytes);
  }
  // The files follow in a second pass, since their area begins after all folders. Imported files
  // are passed over because they keep the extent they came with.
  int32_t expectedFile = l.firstFileSector;
  for (FileNode* n : pre) {
    if (n->IsDirectory() || n->IsImported()) continue;
    EXPECT_EQ(n->GetExtent(), expectedFile);
    // The size is widened to 64 bits before 2047 is added, so a size near 4 GiB cannot wrap round.
    // 2049 bytes give 2 sectors and 0 bytes give none, which is why an empty file shares its
    // sector with the next file.
    expectedFile += static_cast<int32_t>((int64_t{n->GetSize()} + 2047) / 2048);
    sectors += (int64_t{n->GetSize()} + 2047) / 2048;
  }
  EXPECT_EQ(expectedFile, l.end);
  return sectors;
}

// Fills dir with random files and, down to three levels below the root, random folders. rng and
// dirs are passed by reference so that the whole recursion draws from one sequence and shares one
// limit of 60 folders.
void Generate(std::mt19937& rng, FileNode* dir, int depth, int& dirs) {
  static const char* stems[] = {"readme", "README", "Daten-Übersicht", "a", "\xE6\x97\xA5\xE6\x9C\xAC",
                                "very long file name that goes on and on and on and on and on", "x.y.z",
                                "   ", "report", "Report", "\xF0\x9F\x98\x80"};
  static const char* exts[] = {"", ".txt", ".TXT", ".html", ".tar.gz", ".", ".verylongextension"};
  // Both ends of these ranges are included: 0 to 10 fits the 11 stems and 0 to 6 the 7 extensions.
  // Whoever adds a name to a table must raise its range too, or the name is never drawn.
  std::uniform_int_distribution<int> files(0, 14), stem(0, 10), ext(0, 6), size(0, 9000), sub(0, 3);
  int n = files(rng);
  for (int i = 0; i < n; ++i) {
    // Only every third name gets a number, so the rest repeat stems and produce the clashes the
    // naming rules have to solve.
    std::string name = std::string(stems[stem(rng)]) + (i % 3 == 0 ? std::to_string(i) : "") + exts[ext(rng)];
    // Every fourth file is at most 9000 bytes, the others up to 900000, so that many trees grow
    // beyond the least image size and the count is compared at its real value.
    auto* f = new FileNode("/src/" + name, false, static_cast<uint32_t>(size(rng) * (i % 4 == 0 ? 1 : 100)));
    if (i % 7 == 6) f->Names().SetJolietName(nullptr, 0);  // an entry without names
    if (!dir->AddChild(f)) delete f;  // equal names: refused, as the plain insert does
  }
  if (depth < 3) {
    int s = sub(rng);
    for (int i = 0; i < s && dirs < 60; ++i) {
      auto* d = new FileNode();
      d->SetName(std::string(stems[stem(rng)]) + std::to_string(depth) + std::to_string(i) + exts[ext(rng)]);
      // A refused folder is still the caller's to delete. It is neither counted nor filled.
      if (!dir->AddChild(d)) {
        delete d;
        continue;
      }
      // Counted before the recursion, so that the deeper calls see the new total when they test
      // the limit.
      ++dirs;
      Generate(rng, d, depth + 1, dirs);
    }
  }
}

// Runs twelve trees in each of the five modes and compares three results: the announced count, the
// end the layout reports, and the sum worked out independently from the tree.
TEST(LayoutProperty, CountEqualsTheLaidOutImageInEveryModeAndOrder) {
  for (int16_t mode = 1; mode <= 5; ++mode) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
      // Gives every pair of seed and mode a tree of its own, which the trace message below is
      // enough to make again: seed 3 in mode 2 starts from 3 * 7919 + 2 = 23759.
      std::mt19937 rng(seed * 7919 + static_cast<unsigned>(mode));
      ISO_Track track;
      auto* root = new FileNode();
      track.AddChild(root);
      int dirs = 0;
      Generate(rng, root, 0, dirs);
      // Seeds 3, 6, 9 and 12 also plan an AUTORUN.INF, an entry the count must include although it
      // is not yet in the tree.
      if (seed % 3 == 0) track.SetAutorunProgram("SETUP.EXE");
      track.SetNameMode(mode);

      // The count does not depend on the order the tree is in.
      root->SortTree(kSortSize);
      int64_t bySize = track.GetSectorCount();
      root->SortTree(kSortDate);
      int64_t byDate = track.GetSectorCount();
      root->SortTree(kSortName);
      int64_t count = track.GetSectorCount();
      EXPECT_EQ(bySize, count);
      EXPECT_EQ(byDate, count);

      ASSERT_TRUE(track.LayoutImage(0)) << "mode " << mode << " seed " << seed;
      EXPECT_EQ(count, std::max<int64_t>(track.GetLayout().end, 1024)) << "mode " << mode << " seed " << seed;
      EXPECT_EQ(SumOfAssignedAreas(track), track.GetLayout().end) << "mode " << mode << " seed " << seed;
      // Again, after the names were applied.
      track.RemoveTemporaryAutorun();
      // The temporary entry had to go first, because the count adds the planned AUTORUN.INF
      // itself. The tree now carries the names the layout applied, and these must not alter the
      // result.
      EXPECT_EQ(track.GetSectorCount(), count);
    }
  }
}

// Notes everything a count could disturb (image state, order of the children, names, temporary
// files), counts once and compares. An autorun program is planned on purpose, since it is what
// could leave an entry or a file behind.
TEST(LayoutProperty, CountingHasNoSideEffects) {
  TempDir dir;
  Node_Autorun::SetTempFolder(dir.MakeDir("tmp"));
  ISO_Track track;
  auto* root = new FileNode();
  track.AddChild(root);
  File(root, "b file.txt", 100);
  File(root, "A File.txt", 5000);
  track.SetAutorunProgram("SETUP.EXE");
  std::string img = dir.MakeFile("image.iso", 4096);
  track.SetFileName(img);
  // Giving the tree the image file's own time is what makes the image count as current. It comes
  // after the edits above, as a later change would make the image out of date again.
  track.SetChangeTime(prjfs::FileTime(img));
  track.SetImageStartAddress(0);
  track.SetModified(false);
  // The image has to be valid beforehand, or the same check after the count would say nothing
  // about the count.
  ASSERT_TRUE(track.IsFileValid());
  root->SortBy(kSortSize);
  std::vector<Node*> order = root->GetChildren();
  std::string firstName(static_cast<FileNode*>(order[0])->Names().GetIsoName());

  EXPECT_GT(track.GetSectorCount(), 0);
  EXPECT_TRUE(track.IsFileValid());
  EXPECT_EQ(track.GetImageStartAddress(), 0);
  EXPECT_FALSE(track.IsModified());
  // Compares the node pointers, so both a changed order and a replaced entry would be noticed.
  EXPECT_EQ(root->GetChildren(), order);
  EXPECT_EQ(static_cast<FileNode*>(order[0])->Names().GetIsoName(), firstName);
  EXPECT_EQ(root->GetChildCount(), 2);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  // The folder is set on the class and outlives this test, so it is put back for the tests that
  // follow.
  Node_Autorun::SetTempFolder("");
}

// --- names kept between layouts -------------------------------------------------

// Every entry's ISO and Joliet name by its source path.
std::map<std::string, std::string> NamesBySource(const FileNode* root) {
  // Keyed by source path, so two trees compare equal whatever order their entries are in. Sources
  // must differ within a tree, as a second entry with the same one would overwrite the first. The
  // root itself is not listed.
  std::map<std::string, std::string> out;
  auto walk = [&](auto&& self, const FileNode* n) -> void {
    for (const Node* c : n->GetChildren()) {
      const FileNode* f = AsFile(c);
      if (!f) continue;
      out[f->Names().GetSourcePath()] = std::string(f->Names().GetIsoName()) + " | " + f->Names().GetJolietUtf8();
      self(self, f);
    }
  };
  walk(walk, root);
  return out;
}

// Looks among the direct children only and compares the whole source path, which stays the same
// when an entry is renamed. An entry deeper down takes one call for each level; nullptr means
// there is none.
FileNode* Child(FileNode* dir, const std::string& source) {
  for (Node* c : dir->GetChildren())
    if (FileNode* f = AsFile(c); f && f->Names().GetSourcePath() == source) return f;
  return nullptr;
}

// A change made after a build, in any of the ways a tree changes, gives the
// next count and layout the names a fresh track (a copy of the changed tree,
// with nothing kept) gets, never the names kept from before it.
TEST(LayoutNames, ChangeAfterABuildGivesNewNames) {
  // One way to change a tree: the name mode it starts in, and the change made between two builds.
  // Each case gets a new track, so none depends on another.
  struct Case {
    const char* what;
    int16_t mode;
    std::function<void(ISO_Track&, FileNode* root)> change;
  } cases[] = {
      {"a clashing file added", 5,
       [](ISO_Track&, FileNode* root) {
         FileNode* sub = Child(root, "/src/Unterordner");
         ASSERT_NE(sub, nullptr);
         auto* f = new FileNode("/src/Bericht 2024 ganz neu.txt", false, 10);
         ASSERT_TRUE(sub->AddChild(f));
       }},
      {"the first of two clashing files removed", 5,
       [](ISO_Track&, FileNode* root) {
         FileNode* f = Child(root, "/src/Bericht 2024 Entwurf.txt");
         ASSERT_NE(f, nullptr);
         // RemoveChild only detaches the entry; from then on it belongs to the caller, who deletes
         // it.
         ASSERT_TRUE(root->RemoveChild(f));
         delete f;
       }},
      {"renamed through the entry", 5,
       [](ISO_Track&, FileNode* root) { Child(root, "/src/notes.txt")->SetJolietName("Bericht 2024 auch.txt"); }},
      {"names set on the entry's names directly", 1,
       [](ISO_Track&, FileNode* root) { Child(root, "/src/notes.txt")->Names().SetName("BERICHT_.TXT"); }},
      {"a file that became a folder", 1,
       [](ISO_Track&, FileNode* root) { Child(root, "/src/notes.txt")->SetDirectory(true); }},
      {"another name mode", 4, [](ISO_Track& t, FileNode*) { t.SetNameMode(kNameLevel1); }},
      {"another character table", 5,
       [](ISO_Track& t, FileNode*) { t.GetTable().Set(static_cast<unsigned char>('B'), static_cast<unsigned char>('X')); }},
      {"a whole names record assigned", 5,
       [](ISO_Track&, FileNode* root) {
         // The record holds the source path too, so this entry appears under a new key in the
         // lists compared afterwards.
         Child(root, "/src/notes.txt")->Names() = ISO_Filename("/src/Bericht 2024 Kopie.txt");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ISO_Track track;
    auto* root = new FileNode();
    track.AddChild(root);
    track.SetNameMode(c.mode);
    for (const char* name : {"Bericht 2024 Entwurf.txt", "Bericht 2024 Fassung.txt", "notes.txt", "Bild.png"})
      File(root, name, 3000);
    auto* sub = new FileNode("/src/Unterordner", true, 0);
    ASSERT_TRUE(root->AddChild(sub));
    File(sub, "Bericht 2024 alt.txt", 10);

    // A build: the count, then the layout.
    ASSERT_GT(track.GetSectorCount(), 0);
    ASSERT_TRUE(track.LayoutImage(0));
    const auto before = NamesBySource(root);

    c.change(track, root);
    // Copied after the change but before the next count, so the copy starts from the changed tree
    // and has to make its names without anything kept.
    std::unique_ptr<ISO_Track> fresh(static_cast<ISO_Track*>(track.Clone()));
    const int64_t count = track.GetSectorCount();
    ASSERT_TRUE(track.LayoutImage(0));
    const auto after = NamesBySource(root);

    const int64_t freshCount = fresh->GetSectorCount();
    ASSERT_TRUE(fresh->LayoutImage(0));
    EXPECT_EQ(after, NamesBySource(fresh->GetRoot()));
    EXPECT_EQ(count, freshCount);
    EXPECT_EQ(count, std::max<int64_t>(track.GetLayout().end, 1024));
    // Makes sure that the change really alters some name. Otherwise names wrongly kept from the
    // first build would pass the comparison above.
    EXPECT_NE(after, before);
  }
}

// A build without a change keeps the names of the last one, even under a
// character table whose rule would change them again (each capital folded
// to the next letter): they are made once, not again for every build.
TEST(LayoutNames, BuildsWithoutAChangeKeepTheirNames) {
  ISO_Track track;
  auto* root = new FileNode();
  track.AddChild(root);
  track.SetNameMode(kNameLevel1);
  // Stops before Z, so A becomes B and so on up to Y, which becomes Z. Applying such a table a
  // second time gives different names, which makes an unwanted second pass visible.
  for (unsigned char c = 'A'; c < 'Z'; ++c) track.GetTable().Set(c, static_cast<unsigned char>(c + 1));
  File(root, "abc.txt", 10);
  File(root, "Daten.bin", 10);
  ASSERT_GT(track.GetSectorCount(), 0);
  ASSERT_TRUE(track.LayoutImage(0));
  track.RemoveTemporaryAutorun();
  const auto first = NamesBySource(root);
  // Only the capitals were remapped, so the lower-case name comes out as plain ABC.TXT the first
  // time.
  EXPECT_EQ(first.at("/src/abc.txt"), "ABC.TXT | abc.txt");
  for (int build = 0; build < 3; ++build) {
    EXPECT_GT(track.GetSectorCount(), 0);
    ASSERT_TRUE(track.LayoutImage(0));
    track.RemoveTemporaryAutorun();
    EXPECT_EQ(NamesBySource(root), first) << "build " << build;
  }
  // A change makes them anew, from the names the entries carry.
  File(root, "neu.txt", 10);
  // Adding a file makes the folder's names anew, starting from ABC.TXT: A, B, C become B, C, D,
  // and TXT becomes UYU.
  ASSERT_TRUE(track.LayoutImage(0));
  EXPECT_EQ(NamesBySource(root).at("/src/abc.txt"), "BCD.UYU | abc.txt");
}

// --- what the count keeps between edits ----------------------------------

// A tree of several folders counted once, then changed in one of the ways a
// user changes a project: the next count (which makes again only what the
// change touched) equals the count of a copy of the changed tree with
// nothing kept, and the layout after it gives the copy's names and that
// many sectors. In every name mode.
TEST(CountKept, EditsAfterACountGiveWhatAFreshCountGives) {
  TempDir dir;
  Node_Autorun::SetTempFolder(dir.MakeDir("tmp"));
  // One edit made after the first count. It gets the track as well, because some edits change
  // settings and not the tree.
  struct Edit {
    const char* what;
    std::function<void(ISO_Track&, FileNode* root)> change;
  } edits[] = {
      {"nothing", [](ISO_Track&, FileNode*) {}},
      {"a clashing file added to one folder",
       [](ISO_Track&, FileNode* root) {
         auto* f = new FileNode("/src/Bericht 2024 ganz neu.txt", false, 5000);
         ASSERT_TRUE(Child(root, "/src/Unterordner")->AddChildChecked(f, true));
       }},
      {"a file taken out",
       [](ISO_Track&, FileNode* root) {
         FileNode* f = Child(root, "/src/Bericht 2024 Entwurf.txt");
         ASSERT_TRUE(root->RemoveChild(f));
         delete f;
       }},
      {"a file renamed to clash",
       [](ISO_Track& t, FileNode* root) {
         FileNode* f = Child(Child(root, "/src/Unterordner"), "/src/Bericht 2024 alt.txt");
         // The edit has to hit the name that counts in the current mode: the Joliet name in Joliet
         // mode, the ISO name in the others.
         if (t.GetNameMode() == kNameJoliet)
           f->SetJolietName("bericht 2024 fassung.txt");
         else
           f->SetName("BERICHT_2.TXT");
       }},
      {"a folder moved into another",
       [](ISO_Track&, FileNode* root) {
         FileNode* moved = Child(root, "/src/Zweiter Ordner");
         // The folder is detached before it is added elsewhere, and is not deleted: the same node
         // moves with everything below it, so both parents change and so does the depth of its
         // contents.
         ASSERT_TRUE(root->RemoveChild(moved));
         ASSERT_TRUE(Child(root, "/src/Unterordner")->AddChildChecked(moved, true));
       }},
      {"another name mode",
       [](ISO_Track& t, FileNode*) { t.SetNameMode(t.GetNameMode() == kNameLevel3 ? kNameJoliet : kNameLevel3); }},
      {"a file grown on the disk", [](ISO_Track&, FileNode* root) { Child(root, "/src/notes.txt")->SetSize(900000); }},
      {"a folder sorted by size", [](ISO_Track&, FileNode* root) { Child(root, "/src/Unterordner")->SortBy(kSortSize); }},
      {"an AUTORUN.INF program", [](ISO_Track& t, FileNode*) { t.SetAutorunProgram("\\NOTES.TXT"); }},
  };
  // Steps through the modes by number, which relies on their constants being consecutive from
  // kNameLevel1 to kNameJoliet.
  for (int16_t mode = kNameLevel1; mode <= kNameJoliet; ++mode)
    for (const Edit& e : edits) {
      SCOPED_TRACE(std::string(e.what) + ", mode " + std::to_string(mode));
      ISO_Track track;
      auto* root = new FileNode();
      track.AddChild(root);
      track.SetNameMode(mode);
      for (const char* name : {"Bericht 2024 Entwurf.txt", "Bericht 2024 Fassung.txt", "notes.txt", "Bild.png"})
        File(root, name, 3000);
      auto* sub = new FileNode("/src/Unterordner", true, 0);
      ASSERT_TRUE(root->AddChild(sub));
      // These 80 names share their first 18 characters, so shortened ISO names collide in a large
      // group and need counters to tell them apart.
      for (int i = 0; i < 80; ++i) File(sub, "Bericht 2024 Teil " + std::to_string(i) + ".txt", 10 + i);
      File(sub, "Bericht 2024 alt.txt", 10);
      auto* second = new FileNode("/src/Zweiter Ordner", true, 0);
      ASSERT_TRUE(root->AddChild(second));
      // 4000000 bytes take 1954 sectors, well above 1024, so a difference of a single sector shows
      // in the count.
      File(second, "Bild.png", 4000000);  // (beyond the least image, so that every sector counts)
      track.ApplyNames(root);

      // This count fills what the next one may reuse. Without it every edit would be followed by a
      // first count and nothing kept would be tested.
      ASSERT_GT(track.GetSectorCount(), 0);
      e.change(track, root);
      const int64_t count = track.GetSectorCount();
      // Counting again without a change must give the same number, now that the edited parts have
      // been worked out once.
      EXPECT_EQ(count, track.GetSectorCount());
      // (Copying the tree counts as a change of trees: the copy comes after.)
      std::unique_ptr<ISO_Track> fresh(static_cast<ISO_Track*>(track.Clone()));
      EXPECT_EQ(count, fresh->GetSectorCount());
      ASSERT_TRUE(track.LayoutImage(0));
      ASSERT_TRUE(fresh->LayoutImage(0));
      EXPECT_EQ(count, std::max<int64_t>(track.GetLayout().end, 1024));
      // (The temporary AUTORUN.INF entries have sources of their own.)
      track.RemoveTemporaryAutorun();
      fresh->RemoveTemporaryAutorun();
      EXPECT_EQ(NamesBySource(root), NamesBySource(fresh->GetRoot()));
    }
  Node_Autorun::SetTempFolder("");
}

// --- AUTORUN.INF --------------------------------------------------------------

TEST(Autorun, TemporaryEntryDuringTheLayout) {
  // Follows the temporary entry through its life: the layout creates it together with its file on
  // the disk, and RemoveTemporaryAutorun takes both away again.
  TempDir dir;
  Node_Autorun::SetTempFolder(dir.MakeDir("tmp"));
  auto t = Track(1);
  t->SetAutorunProgram("SETUP.EXE");
  EXPECT_EQ(t->GetText(ISO_Track::kApplication), "SETUP.EXE");
  int64_t count = t->GetSectorCount();
  ASSERT_TRUE(t->LayoutImage(0));
  Node_Autorun* a = t->GetTemporaryAutorun();
  ASSERT_NE(a, nullptr);
  // 27 bytes: 11 for "[AUTORUN]" with its line end, and 16 for "open=SETUP.EXE" with its own. No
  // icon is set, so there is no icon line.
  EXPECT_EQ(a->GetSize(), 27u);
  EXPECT_EQ(a->Names().GetIsoName(), "AUTORUN.INF");
  // Copied now, because the path is still needed after the entry itself has been removed.
  std::string path = a->GetTempPath();
  // rfind with position 0 can match only at the very start, so this checks that the path begins
  // with the temporary folder.
  EXPECT_EQ(path.rfind(dir / "tmp/", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 27);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "[AUTORUN]\r\nopen=SETUP.EXE\r\n");
  EXPECT_EQ(count, std::max<int64_t>(t->GetLayout().end, 1024));
  // An empty track ends at 23, and the 27 bytes take one sector more.
  EXPECT_EQ(t->GetLayout().end, 23 + 1);

  t->RemoveTemporaryAutorun();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(t->GetRoot()->GetChildCount(), 0);
  Node_Autorun::SetTempFolder("");
}

// A file the user placed in the root under this name is kept, and no temporary entry is made
// beside it. In modes 1 and 5 the match must succeed although the file's name is in small letters.
TEST(Autorun, UserFileOfTheSameNameWins) {
  for (int16_t mode : {1, 4, 5}) {
    auto t = Track(mode);
    File(t->GetRoot(), mode == 4 ? "AUTORUN.INF" : "autorun.inf", 5000);
    // LoadAutorun takes the program over without a question, whereas the setters would offer to
    // replace the user's file, as the next test shows.
    t->LoadAutorun("SETUP.EXE", "");
    BoxRecorder boxes;
    int64_t count = t->GetSectorCount();
    ASSERT_TRUE(t->LayoutImage(0));
    EXPECT_EQ(t->GetTemporaryAutorun(), nullptr) << mode;
    EXPECT_EQ(t->GetRoot()->GetChildCount(), 1);
    EXPECT_EQ(count, std::max<int64_t>(t->GetLayout().end, 1024));
    if (mode == 5) {
      EXPECT_TRUE(boxes.AnyErrorContains("AUTORUN.INF"));
    }
  }
}

// Plays both answers in turn. Declining leaves the setting empty and the file in place; agreeing
// stores the setting and takes the file out of the tree.
TEST(Autorun, SettersOfferToReplaceTheUsersFile) {
  auto t = Track(1);
  File(t->GetRoot(), "AUTORUN.INF", 10);
  prj::SetQuestionHandler([](const std::string&) { return false; });
  t->SetAutorunProgram("A.EXE");
  EXPECT_EQ(t->GetAutorunProgram(), "");
  EXPECT_EQ(t->GetRoot()->GetChildCount(), 1);
  t->SetAutorunIcon("");  // clearing never asks
  // Agrees only if the question names AUTORUN.INF, so some other question would be declined and
  // the checks below would fail.
  prj::SetQuestionHandler([](const std::string& text) { return text.find("AUTORUN.INF") != std::string::npos; });
  t->SetAutorunIcon("A.ICO");
  EXPECT_EQ(t->GetAutorunIcon(), "A.ICO");
  EXPECT_EQ(t->GetRoot()->GetChildCount(), 0);
  // The handler is shared by the whole program, so it is reset for the tests that follow.
  prj::SetQuestionHandler(nullptr);
}

TEST(Autorun, TextOfTheEntries) {
  ISO_Track t;
  // Without a track only the section heading is written. With one, the program's line comes before
  // the icon's.
  EXPECT_EQ(Node_Autorun::ComposeText(nullptr), "[AUTORUN]\r\n");
  t.LoadAutorun("BIN\\SETUP.EXE", "ICON.ICO");
  EXPECT_EQ(Node_Autorun::ComposeText(&t), "[AUTORUN]\r\nopen=BIN\\SETUP.EXE\r\nicon=ICON.ICO\r\n");
}

}  // namespace
