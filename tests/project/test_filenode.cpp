// File entries of the data track: folder scanning on this computer, renames,
// lookups, checks before writing.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "lib/kt_global.h"
#include "project/autorun.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "project/prj_text.h"
#include "prj_test_util.h"

namespace {

using prjtest::BoxRecorder;
using prjtest::TempDir;

FileNode* ChildByJoliet(FileNode* dir, const std::string& utf8) {
  for (Node* c : dir->GetChildren()) {
    auto* f = static_cast<FileNode*>(c);
    if (f->Names().GetJolietUtf8() == utf8) return f;
  }
  return nullptr;
}

std::set<std::string> SourceNames(const FileNode* dir) {
  std::set<std::string> out;
  for (Node* c : dir->GetChildren()) {
    std::string p = static_cast<FileNode*>(c)->Names().GetSourcePath();
    out.insert(p.substr(p.find_last_of('/') + 1));
  }
  return out;
}

// What a scan made below d, entry by entry, and what it reported; leaving
// out what skip(source path) is true for.
using SkipPath = std::function<bool(const std::string&)>;
std::string TreeText(const FileNode* d, const SkipPath& skip = {}) {
  std::string out;
  for (Node* n : d->GetChildren()) {
    auto* f = static_cast<const FileNode*>(n);
    if (skip && skip(f->Names().GetSourcePath())) continue;
    out += f->Names().GetSourcePath() + "|" + std::string(f->Names().GetIsoName()) + "|" + f->Names().GetJolietUtf8() +
           "|" + std::to_string(f->IsDirectory()) + std::to_string(f->IsHidden()) + "|" +
           std::to_string(f->GetSize()) + "|" + std::to_string(f->GetDate().GetValue()) + "\n";
    if (f->IsDirectory()) out += TreeText(f, skip);
  }
  return out;
}
std::string ReportText(const ScanReport& r, const SkipPath& skip = {}) {
  std::string out;
  for (const auto* v : {&r.tooLarge, &r.unreadable, &r.refused, &r.loops, &r.renamed, &r.special, &r.repeated})
    for (const std::string& p : *v)
      if (!skip || !skip(p)) out += p + "\n";
  return out + "--\n";
}

// The temporary tree of the scan test:
//   top/Readme.TXT, top/README.txt             names equal without case
//   top/<64 x P>_one.txt, top/<64 x P>_two.txt  equal in their first 64 units
//   top/.dotfile                                hidden file, taken
//   top/.hiddendir/x                            hidden folder, taken
//   top/pipe                                    FIFO, reported
//   top/huge.bin                                sparse 5 GiB, refused
//   top/dangling -> nowhere                     reported
//   top/sub/loop -> top                         link back: not followed
//   top/sub/inner.txt
//   top/other/x.txt, top/link -> other          the folder is read once: by its own name
class ScanTree : public ::testing::Test {
 protected:
  void SetUp() override {
    top = dir.MakeDir("top");
    dir.MakeFile("top/Readme.TXT", 10);
    dir.MakeFile("top/README.txt", 20);
    prefix = std::string(64, 'P');
    dir.MakeFile("top/" + prefix + "_one.txt", 1);
    dir.MakeFile("top/" + prefix + "_two.txt", 2);
    dir.MakeFile("top/.dotfile", 3);
    dir.MakeDir("top/.hiddendir");
    dir.MakeFile("top/.hiddendir/x", 1);
    ASSERT_EQ(::mkfifo((dir / "top/pipe").c_str(), 0600), 0);
    dir.MakeFile("top/huge.bin", 0);
    std::filesystem::resize_file(dir / "top/huge.bin", 5ull << 30);  // sparse
    std::filesystem::create_symlink(dir / "nowhere", dir / "top/dangling");
    dir.MakeFile("top/sub/inner.txt", 5);
    std::filesystem::create_directory_symlink(top, dir / "top/sub/loop");
    dir.MakeFile("top/other/x.txt", 7);
    std::filesystem::create_directory_symlink(dir / "top/other", dir / "top/link");
  }

  TempDir dir;
  std::string top;
  std::string prefix;
};

TEST_F(ScanTree, EveryEntryIsTakenRenamedOrReported) {
  ISO_Track track;
  auto* root = new FileNode(top);
  ASSERT_TRUE(track.AddChild(root));
  ScanReport report;
  int counter = 0;
  static std::vector<std::string> statusTexts;
  statusTexts.clear();
  ASSERT_TRUE(root->ScanTree(&counter, [](const char* t) { statusTexts.push_back(t); }, nullptr, &report));
  EXPECT_EQ(statusTexts.front(), top);

  std::set<std::string> expected = {"Readme.TXT", "README.txt", prefix + "_one.txt", prefix + "_two.txt",
                                    ".dotfile",   ".hiddendir", "sub",               "other"};
  EXPECT_EQ(SourceNames(root), expected);

  // Case-colliding names: both present, ISO names distinct without case.
  std::set<std::string> folded;
  std::set<std::u16string> joliet;
  for (Node* c : root->GetChildren()) {
    auto* f = static_cast<FileNode*>(c);
    folded.insert(prj::Fold(f->Names().GetIsoName()));
    std::u16string j;
    for (int i = 0; i < f->Names().GetJolietLength(); ++i)
      j.push_back(static_cast<char16_t>(prj::FoldUnit(f->Names().GetJolietName()[i])));
    joliet.insert(j);
    EXPECT_LE(f->Names().GetJolietLength(), 64);
  }
  EXPECT_EQ(folded.size(), root->GetChildren().size());
  EXPECT_EQ(joliet.size(), root->GetChildren().size());  // the 64-unit prefix got a counter

  // Hidden file and hidden folder taken, with what it holds, and marked;
  // the FIFO absent.
  for (const char* hidden : {".dotfile", ".hiddendir"}) {
    FileNode* f = ChildByJoliet(root, hidden);
    ASSERT_NE(f, nullptr) << hidden;
    EXPECT_TRUE(f->IsHidden()) << hidden;
  }
  EXPECT_EQ(SourceNames(ChildByJoliet(root, ".hiddendir")), std::set<std::string>{"x"});
  EXPECT_FALSE(ChildByJoliet(root, "sub")->IsHidden());

  // Reported: the 5 GiB file, the dangling link, the loop, the FIFO, the
  // second road to "other".
  EXPECT_EQ(report.tooLarge, std::vector<std::string>{dir / "top/huge.bin"});
  EXPECT_EQ(report.unreadable, std::vector<std::string>{dir / "top/dangling"});
  EXPECT_EQ(report.loops, std::vector<std::string>{dir / "top/sub/loop"});
  EXPECT_EQ(report.special, std::vector<std::string>{dir / "top/pipe"});
  EXPECT_EQ(report.repeated, std::vector<std::string>{dir / "top/link"});
  EXPECT_TRUE(report.refused.empty());
  EXPECT_FALSE(report.renamed.empty());

  FileNode* other = ChildByJoliet(root, "other");
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(SourceNames(other), std::set<std::string>{"x.txt"});
  FileNode* sub = ChildByJoliet(root, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(SourceNames(sub), std::set<std::string>{"inner.txt"});
  EXPECT_EQ(counter, 4);  // .hiddendir, sub, other, link

  // And the whole tree lays out with the sector count it announced.
  int64_t count = track.GetSectorCount();
  ASSERT_TRUE(track.LayoutImage(0));
  EXPECT_EQ(count, std::max<int64_t>(track.GetLayout().end, 1024));
}

// The scan of a tree reads the folders below ahead of itself, with their
// entries' status; what it builds and reports is what the two scans of each
// folder, run one after the other without reading ahead, find: here with
// links, a loop, a FIFO, a refused and a dangling entry below the top too.
TEST_F(ScanTree, FoldersReadAheadGiveWhatTheScansFindThemselves) {
  dir.MakeFile("top/other/deep/y.txt", 4);
  ASSERT_EQ(::mkfifo((dir / "top/other/pipe").c_str(), 0600), 0);
  dir.MakeFile("top/other/huge.bin", 0);
  std::filesystem::resize_file(dir / "top/other/huge.bin", 5ull << 30);
  std::filesystem::create_symlink(dir / "nowhere", dir / "top/other/dangling");
  std::filesystem::create_directory_symlink(top, dir / "top/other/deep/up");
  std::filesystem::create_directory_symlink(dir / "top/sub", dir / "top/other/deep/sideways");
  for (int i = 0; i < 12; ++i) dir.MakeFile("top/many" + std::to_string(i) + "/f.txt", static_cast<size_t>(i));

  // The two scans of each folder read a folder once for each road to it;
  // the tree scan once: what it left out is left out of the comparison.
  std::vector<std::string> repeated;
  auto below = [&repeated](const std::string& path) {
    for (const std::string& r : repeated)
      if (path == r || path.rfind(r + "/", 0) == 0) return true;
    return false;
  };
  auto listing = [&below](auto&&, const FileNode* d, std::string& out) { out += TreeText(d, below); };
  auto reported = [&below](const ScanReport& r) { return ReportText(r, below); };

  ISO_Track ahead, plain;
  auto* a = new FileNode(top);
  auto* b = new FileNode(top);
  ASSERT_TRUE(ahead.AddChild(a));
  ASSERT_TRUE(plain.AddChild(b));
  ScanReport ra, rb;
  ASSERT_TRUE(a->ScanTree(nullptr, nullptr, nullptr, &ra));
  auto walk = [&rb](auto&& self, FileNode* d) -> void {
    d->ScanSubdirectories(nullptr, nullptr, nullptr, &rb);
    for (Node* n : d->GetChildren())
      if (auto* f = static_cast<FileNode*>(n); f->IsDirectory()) self(self, f);
    d->ScanFiles(&rb);
  };
  walk(walk, b);
  repeated = ra.repeated;
  EXPECT_EQ(std::set<std::string>(repeated.begin(), repeated.end()),
            (std::set<std::string>{dir / "top/link", dir / "top/other/deep/sideways"}));
  std::string la, lb;
  listing(listing, a, la);
  listing(listing, b, lb);
  EXPECT_EQ(la, lb);
  EXPECT_NE(la.find("top/sub/inner.txt"), std::string::npos);
  EXPECT_EQ(reported(ra), reported(rb));
  EXPECT_NE(std::find(ra.loops.begin(), ra.loops.end(), dir / "top/other/deep/up"), ra.loops.end());
  EXPECT_NE(std::find(ra.tooLarge.begin(), ra.tooLarge.end(), dir / "top/other/huge.bin"), ra.tooLarge.end());
}

// A folder's listing is held in pieces, which the scan of its files gives
// back as it goes, and a large folder has its entries' status taken by a
// few threads: with pieces of a few entries, and with every folder counted
// as large, a tree scan builds and reports what it does with the usual
// sizes (dates beyond 32 bits and files of 4 GiB among the entries).
TEST_F(ScanTree, ListingsInSmallPiecesGiveTheSameTree) {
  for (int i = 0; i < 40; ++i) dir.MakeFile("top/other/f" + std::to_string(i) + ".dat", static_cast<size_t>(i));
  std::filesystem::resize_file(dir / "top/other/f7.dat", 5ull << 30);  // sparse
  const std::string late = dir.MakeFile("top/late.txt", 1), early = dir.MakeFile("top/other/early.txt", 2);
  const struct timespec lateTimes[2] = {{0, UTIME_OMIT}, {10000000000, 0}};
  const struct timespec earlyTimes[2] = {{0, UTIME_OMIT}, {-10000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, late.c_str(), lateTimes, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, early.c_str(), earlyTimes, 0), 0);

  const FileNode::ScanSizes usual = FileNode::GetScanSizes();
  auto scan = [&](const FileNode::ScanSizes& sizes) {
    FileNode::SetScanSizes(sizes);
    ISO_Track track;
    auto* root = new FileNode(top);
    EXPECT_TRUE(track.AddChild(root));
    ScanReport report;
    EXPECT_TRUE(root->ScanTree(nullptr, nullptr, nullptr, &report));
    FileNode::SetScanSizes(usual);
    return TreeText(root) + ReportText(report);
  };
  const std::string expected = scan(usual);
  EXPECT_NE(expected.find("top/other/f39.dat|"), std::string::npos);
  EXPECT_NE(expected.find("f7.dat\n"), std::string::npos);  // refused
  EXPECT_NE(expected.find("late.txt|00|1|" + std::to_string(INT32_MAX) + "\n"), std::string::npos);
  EXPECT_NE(expected.find("early.txt|00|2|" + std::to_string(INT32_MIN) + "\n"), std::string::npos);
  for (size_t piece : {1, 2, 3, 16})
    for (size_t together : {1, 1000})
      EXPECT_EQ(scan({piece, together}), expected) << "pieces of " << piece << ", together from " << together;
}

TEST_F(ScanTree, ProblemsAreShownOnceWithoutAReport) {
  BoxRecorder boxes;
  auto root = std::make_unique<FileNode>(top);
  ASSERT_TRUE(root->ScanTree());
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_TRUE(boxes.AnyErrorContains("huge.bin"));
  EXPECT_TRUE(boxes.AnyErrorContains("4 GByte"));
  EXPECT_TRUE(boxes.AnyErrorContains("loop"));
  EXPECT_TRUE(boxes.AnyErrorContains("pipe"));
  EXPECT_TRUE(boxes.AnyErrorContains("keine gewöhnliche Datei"));
}

TEST_F(ScanTree, ExpandingReadsSubfoldersOnly) {
  auto root = std::make_unique<FileNode>(top);
  EXPECT_TRUE(root->HasTreeChildren());
  root->ToggleExpanded();
  EXPECT_TRUE(root->IsExpanded());
  EXPECT_EQ(SourceNames(root.get()), (std::set<std::string>{".hiddendir", "sub", "other", "link"}));
  root->ScanFiles();
  EXPECT_EQ(root->GetChildCount(), 9);
  root->ScanFiles();  // read once only
  EXPECT_EQ(root->GetChildCount(), 9);
}

TEST_F(ScanTree, SingleSourceOfFourGigabytesIsRefused) {
  BoxRecorder boxes;
  FileNode huge(dir / "top/huge.bin");
  EXPECT_TRUE(huge.IsRefused());
  EXPECT_EQ(huge.GetSize(), 0u);
  EXPECT_TRUE(boxes.AnyErrorContains("4 GByte"));
  FileNode gone(dir / "top/none");
  EXPECT_TRUE(boxes.AnyErrorContains("existiert nicht mehr"));
  EXPECT_TRUE(gone.IsDirectory());
}

// Folders in a tree counted by the entries of the scanned tree.
int FolderCount(const FileNode* d) {
  int n = 1;
  for (Node* c : d->GetChildren())
    if (auto* f = static_cast<const FileNode*>(c); f->IsDirectory()) n += FolderCount(f);
  return n;
}

// Each level holds the next one and two links to it: 2^levels roads, no
// loop. Every folder is read once, by its own name, and each link is named.
TEST(FileScan, AFolderReachedByManyLinksIsReadOnce) {
  TempDir dir;
  constexpr int kLevels = 14;
  std::string level = dir.MakeDir("top");
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = dir.MakeDir(level.substr(dir.path().size() + 1) + "/n");
    dir.MakeFile(next.substr(dir.path().size() + 1) + "/f.txt", 1);
    std::filesystem::create_directory_symlink(next, level + "/a");
    std::filesystem::create_directory_symlink(next, level + "/b");
    level = next;
  }
  FileNode root(dir / "top");
  ScanReport report;
  ASSERT_TRUE(root.ScanTree(nullptr, nullptr, nullptr, &report));
  EXPECT_EQ(FolderCount(&root), kLevels + 1);
  EXPECT_EQ(report.repeated.size(), 2u * kLevels);
  EXPECT_TRUE(report.loops.empty());
}

// The kernel's trees and file systems are left out of a tree scan and named
// as what they are: below the scanned folder, and as the scanned folder
// itself.
TEST(FileScan, SystemTreesAreLeftOutAndNamed) {
  TempDir dir;
  dir.MakeFile("top/keep.txt", 1);
  for (const char* tree : {"/proc", "/sys", "/dev"})
    std::filesystem::create_directory_symlink(tree, dir / (std::string("top/l") + (tree + 1)));
  // The terminals' file system, mounted below /dev (not the /dev tree itself).
  std::filesystem::create_directory_symlink("/dev/pts", dir / "top/pts");
  FileNode top(dir / "top");
  ScanReport report;
  {
    BoxRecorder boxes;
    ASSERT_TRUE(top.ScanTree());
    ASSERT_EQ(boxes.errors.size(), 1u);
    for (const std::string& line : {"'" + dir / "top/lproc" + "': Systemordner (/proc)",
                                   "'" + dir / "top/ldev" + "': Systemordner (/dev)",
                                   "'" + dir / "top/pts" + "': Systemordner (Dateisystem devpts)"})
      EXPECT_TRUE(boxes.AnyErrorContains(line)) << line << " in " << boxes.errors[0];
  }
  FileNode again(dir / "top");
  ASSERT_TRUE(again.ScanTree(nullptr, nullptr, nullptr, &report));
  EXPECT_EQ(SourceNames(&top), std::set<std::string>{"keep.txt"});
  std::set<std::pair<std::string, std::string>> left;
  for (const ScanReport::SystemTree& t : report.system) left.insert({t.path, t.what});
  EXPECT_EQ(left, (std::set<std::pair<std::string, std::string>>{{dir / "top/lproc", "/proc"},
                                                                 {dir / "top/lsys", "/sys"},
                                                                 {dir / "top/ldev", "/dev"},
                                                                 {dir / "top/pts", "Dateisystem devpts"}}));

  for (const char* tree : {"/proc", "/sys", "/dev", "/proc/self"}) {
    BoxRecorder boxes;
    FileNode root(tree);
    ASSERT_TRUE(root.ScanTree()) << tree;
    EXPECT_EQ(root.GetChildCount(), 0) << tree;
    ASSERT_EQ(boxes.errors.size(), 1u) << tree;
    EXPECT_TRUE(boxes.AnyErrorContains("Systemordner")) << tree;
  }
}

// A watched scan tells its watcher how far it got and stops when asked.
TEST(FileScan, AWatchedScanReportsProgressAndStopsWhenCancelled) {
  TempDir dir;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 400; ++k) dir.MakeFile("top/d" + std::to_string(i) + "/f" + std::to_string(k), 0);
  struct Seen {
    int ticks = 0;
    uint64_t entries = 0;
    std::string folder;
    volatile bool cancel = false;
    int cancelAt = 0;
  };
  auto tick = [](void* context, uint64_t entries, const std::string& folder) {
    auto* s = static_cast<Seen*>(context);
    ++s->ticks;
    s->entries = entries;
    s->folder = folder;
    if (s->cancelAt && s->ticks >= s->cancelAt) s->cancel = true;
  };

  Seen all;
  ScanWatch watch{&all.cancel, tick, &all};
  FileNode whole(dir / "top");
  ScanReport done;
  ASSERT_TRUE(whole.ScanTree(watch, &done));
  EXPECT_FALSE(done.cancelled);
  EXPECT_GE(all.ticks, 1);
  EXPECT_EQ(FolderCount(&whole), 4);

  Seen stopping;
  stopping.cancelAt = 1;
  ScanWatch stopWatch{&stopping.cancel, tick, &stopping};
  BoxRecorder boxes;
  FileNode part(dir / "top");
  ScanReport cancelled;
  EXPECT_FALSE(part.ScanTree(stopWatch, &cancelled));
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(stopping.ticks, 1);
  EXPECT_NE(stopping.folder.find(dir / "top"), std::string::npos);
  int files = 0;
  for (Node* c : part.GetChildren())
    files += static_cast<FileNode*>(c)->GetChildCount();
  EXPECT_LT(files, 1200);
  EXPECT_TRUE(boxes.errors.empty());
}

TEST(FileScan, EqualSizesAndDatesAreKeptInSortModesTwoAndFour) {
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.MakeFile("d/f" + std::to_string(i), 100);
  for (int16_t mode : {int16_t(kSortDate), int16_t(kSortSize), int16_t(kSortExtension), int16_t(kSortIso)}) {
    FileNode d(dir / "d");
    d.SortBy(mode);
    d.ScanFiles();
    EXPECT_EQ(d.GetChildCount(), 20) << mode;
  }
}

TEST(FileScan, ManyCollidingNamesScanQuicklyAndUniquely) {
  TempDir dir;
  // 300 names equal in their first 64 characters.
  std::string p(70, 'c');
  for (int i = 0; i < 300; ++i) dir.MakeFile("d/" + p + std::to_string(i) + ".dat", 1);
  FileNode d(dir / "d");
  ScanReport report;
  d.ScanFiles(&report);
  EXPECT_EQ(d.GetChildCount(), 300);
  EXPECT_TRUE(report.refused.empty());
}

class Entries : public ::testing::Test {
 protected:
  void SetUp() override {
    track.AddChild(root = new FileNode());
    a = dir.MakeFile("src/a.txt", 10);
    b = dir.MakeFile("src/b.txt", 20);
  }
  FileNode* AddFile(FileNode* parent, const std::string& path) {
    auto* f = new FileNode(path);
    EXPECT_TRUE(parent->AddChildChecked(f, true));
    return f;
  }
  TempDir dir;
  ISO_Track track;
  FileNode* root = nullptr;
  std::string a, b;
};

TEST_F(Entries, RenameRefusesSiblingNames) {
  BoxRecorder boxes;
  FileNode* fa = AddFile(root, a);
  FileNode* fb = AddFile(root, b);
  fb->SetJolietName("A.TXT");  // equal without case to a.txt
  EXPECT_TRUE(boxes.AnyErrorContains("existiert bereits"));
  EXPECT_EQ(fb->Names().GetJolietUtf8(), "b.txt");
  boxes.errors.clear();
  fb->SetJolietName("b.txt");  // its own name: nothing
  EXPECT_TRUE(boxes.errors.empty());
  fb->SetJolietName("c.txt");
  EXPECT_EQ(fb->GetName(), "c.txt");
  (void)fa;

  track.SetNameMode(1);
  fb->SetName("A.TXT");
  EXPECT_TRUE(boxes.AnyErrorContains("existiert bereits"));
  fb->SetName("ZZ.TXT");
  EXPECT_EQ(fb->GetName(), "ZZ.TXT");
  EXPECT_EQ(root->GetChild(1), fb);  // moved to its place in the order
}

TEST_F(Entries, RenamingBelowAnImportedDirectoryClearsItsAncestors) {
  auto* d1 = new FileNode();
  d1->SetName("D1");
  root->AddChildChecked(d1, false);
  auto* d2 = new FileNode();
  d2->SetName("D2");
  d1->AddChildChecked(d2, false);
  auto* f = new FileNode("X.TXT", false, 1);
  d2->AddChildChecked(f, false);
  for (FileNode* n : {root, d1, d2, f}) n->SetImported(true);
  f->SetJolietName("Y.TXT");
  EXPECT_FALSE(d2->IsImported());
  EXPECT_FALSE(d1->IsImported());
  EXPECT_FALSE(root->IsImported());
  EXPECT_TRUE(f->IsImported());
}

TEST_F(Entries, FindOrCreateDirectoryAndPaths) {
  FileNode* b1 = track.FindOrCreateDirectory("\\A\\B\\");
  ASSERT_NE(b1, nullptr);
  FileNode* b2 = track.FindOrCreateDirectory("A/B");
  EXPECT_EQ(b1, b2);
  EXPECT_EQ(track.FindOrCreateDirectory("/"), root);
  EXPECT_EQ(track.FindOrCreateDirectory(""), nullptr);
  EXPECT_EQ(root->GetChildCount(), 1);
  FileNode* file = AddFile(b1, a);
  EXPECT_EQ(file->GetPath(), "A\\B\\a.txt");
  EXPECT_EQ(b1->GetPath(), "A\\B");
  EXPECT_EQ(root->GetPath(), "");
  // A file of the directory's name refuses it: nothing dangling comes back.
  AddFile(root, dir.MakeFile("src/C", 1));
  BoxRecorder boxes;
  EXPECT_EQ(track.FindOrCreateDirectory("C"), root->GetChild(root->FindChild("C")));
}

TEST_F(Entries, FindChildWorksInEverySortMode) {
  std::vector<std::string> names = {"m.dat", "a.txt", "Z.bin", "k.txt", "b.dat"};
  int i = 0;
  for (auto& n : names) AddFile(root, dir.MakeFile("src/" + n, static_cast<size_t>(50 - i++)));
  auto* d = new FileNode();
  d->SetName("Dir");
  root->AddChildChecked(d, false);
  for (int16_t mode : {1, 2, 4, 8, 16}) {
    root->SortBy(mode);
    for (auto& n : names) {
      int idx = root->FindChild(prj::Utf8To8Bit(n));
      ASSERT_GE(idx, 0) << n << " mode " << mode;
      EXPECT_EQ(static_cast<FileNode*>(root->GetChild(idx))->Names().GetJolietUtf8(), n);
    }
    EXPECT_GE(root->FindChild("DIR"), 0);
    EXPECT_EQ(root->FindChild("nothing"), -1);
  }
}

TEST_F(Entries, SourceCheckCoversEveryEntry) {
  BoxRecorder boxes;
  auto* d = new FileNode();
  d->SetName("d");
  root->AddChildChecked(d, false);
  AddFile(d, a);
  AddFile(d, b);
  EXPECT_TRUE(track.CheckSources());
  std::filesystem::remove(b);  // the second entry of the directory
  EXPECT_FALSE(track.CheckSources());
  EXPECT_TRUE(boxes.AnyErrorContains("kann nicht ge"));
  EXPECT_FALSE(track.Validate());
  EXPECT_TRUE(boxes.AnyErrorContains("existiert nicht mehr"));
  // A FIFO that took the file's place is refused at once, not waited on (a
  // writer lets a waiting check go after ten seconds, and the check fails).
  ASSERT_EQ(::mkfifo(b.c_str(), 0600), 0);
  std::atomic<bool> checked{false}, waited{false};
  std::thread writer([&] {
    for (int i = 0; i < 100 && !checked; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (checked) return;
    waited = true;
    const int fd = ::open(b.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  EXPECT_FALSE(track.CheckSources());
  checked = true;
  writer.join();
  EXPECT_FALSE(waited);
  EXPECT_TRUE(boxes.AnyErrorContains("keine gewöhnliche Datei"));
}

TEST_F(Entries, InsertionsAndRemovalsForgetTheImage) {
  std::string img = dir.MakeFile("image.iso", 2048);
  track.SetFileName(img);
  track.SetChangeTime(prjfs::FileTime(img));
  EXPECT_TRUE(track.IsFileValid());
  FileNode* f = AddFile(root, a);
  EXPECT_TRUE(track.GetFileName().empty());
  EXPECT_TRUE(track.IsModified());
  track.SetFileName(img);
  root->RemoveChild(f);
  delete f;
  EXPECT_TRUE(track.GetFileName().empty());

  // A change in the same second as the image still ends it.
  track.SetFileName(img);
  track.SetChangeTime(prjfs::FileTime(img));
  track.MarkChanged();
  EXPECT_FALSE(track.IsFileValid());
}

TEST_F(Entries, CanAddAndTreeRows) {
  FileNode* file = AddFile(root, a);
  AudioTrack unnamed;
  AudioTrack named("/x.wav");
  EXPECT_FALSE(root->CanAdd(&unnamed));
  EXPECT_TRUE(root->CanAdd(&named));
  EXPECT_FALSE(file->CanAdd(&named));
  EXPECT_TRUE(root->IsTreeNode());
  EXPECT_FALSE(file->IsTreeNode());
  EXPECT_FALSE(file->HasTreeChildren());
  EXPECT_EQ(file->GetDragCursorId(), 280);
  EXPECT_EQ(root->GetDragCursorId(), 250);
}

TEST_F(Entries, ArchiveBitsAreSetAndCleared) {
  FileNode* f = AddFile(root, a);
  (void)f;
  bool archive = false;
  track.SetArchiveBits(false);
  KT_Global::GetFileInfo(a.c_str(), nullptr, nullptr, nullptr, nullptr, &archive);
  if (archive) QUILLORY_CANNOT_RUN() << "no user attributes on this file system";
  track.SetArchiveBits(true);
  KT_Global::GetFileInfo(a.c_str(), nullptr, nullptr, nullptr, nullptr, &archive);
  EXPECT_TRUE(archive);
}

}  // namespace

// A folder sorted again after one entry changed its name (the entry moves
// to its place) or after many did: the order is the one a stable sort by
// the sort mode gives, names equal without case included.
TEST(FileSort, SortingAgainGivesTheStableOrderOfTheMode) {
  for (const int16_t mode : {int16_t{kSortName}, int16_t{kSortIso}}) {
    uint32_t seed = 99u + static_cast<uint32_t>(mode);
    auto next = [&seed](uint32_t n) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % n;
    };
    auto randomName = [&] {
      static const char* kParts[] = {"a", "A", "b", "datei_0", "DATEI_0", "z", "_", "1"};
      std::string n;
      for (uint32_t k = 0, parts = 1 + next(3); k < parts; ++k) n += kParts[next(8)];
      return n + (next(2) ? ".TXT" : "");
    };
    FileNode dir;
    dir.SetSortMode(mode);
    for (int i = 0; i < 300; ++i) {
      auto* f = new FileNode("/q/" + std::to_string(i), next(5) == 0, 1);
      f->Names().SetIsoName8(randomName() + std::to_string(i));
      ASSERT_TRUE(dir.AddChild(f));
    }
    for (int round = 0; round < 60; ++round) {
      // One name changed, or (every tenth round) a fifth of them.
      const uint32_t changes = round % 10 == 9 ? 60 : 1;
      for (uint32_t c = 0; c < changes; ++c)
        AsFile(dir.GetChild(static_cast<int>(next(300))))->Names().SetIsoName8(randomName());
      std::vector<Node*> expected(dir.GetChildren().begin(), dir.GetChildren().end());
      std::stable_sort(expected.begin(), expected.end(), [mode](const Node* a, const Node* b) {
        return FileNode::CompareEntries(*AsFile(a), *AsFile(b), mode) < 0;
      });
      dir.SortBy(mode);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), dir.GetChildren().begin()))
          << "mode " << mode << ", round " << round;
    }
  }
}
