// The data track's own state: defaults, settings, image state, copies.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "lib/kt_clock.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/parallel_chunks.h"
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

namespace {

// --- names kept through edits ---------------------------------------------------------------

// A clock that holds "now" still, so that two images of one tree are equal.
class HeldCalendar : public KT_RealClock {
 public:
  int64_t WallSeconds() override { return 1600000000; }
};

// The file entry of dir whose source ends in leaf.
FileNode* EntryOf(FileNode* dir, const std::string& leaf) {
  for (Node* n : dir->GetChildren())
    if (FileNode* f = AsFile(n); f && f->Names().GetSourcePath().ends_with("/" + leaf)) return f;
  return nullptr;
}

void CollectNames(const FileNode* dir, std::vector<std::string>& out) {
  for (const Node* n : dir->GetChildren())
    if (const FileNode* f = n->AsFileNode()) {
      out.push_back(f->Names().GetSourcePath() + " -> " + std::string(f->Names().GetIsoName()));
      CollectNames(f, out);
    }
}

// A project with a data track in name mode mode and an empty root (the
// track's root is its GetRoot()).
std::unique_ptr<Node_CDProject> EmptyProject(int mode) {
  auto project = std::make_unique<Node_CDProject>();
  auto* track = new ISO_Track();
  project->AddChild(track);
  track->SetNameMode(static_cast<int16_t>(mode));
  track->AddChild(new FileNode());
  return project;
}

// A project whose data track (in name mode mode) holds folder, scanned.
std::unique_ptr<Node_CDProject> ScannedProject(const std::string& folder, int mode) {
  auto project = EmptyProject(mode);
  project->SetName("KEPT");
  FileNode* root = static_cast<ISO_Track*>(project->GetChild(0))->GetRoot();
  root->Names().SetSourcePath(folder);
  root->SetScanned(false, false);
  root->ScanTree();
  return project;
}

// While it lives, a large folder's work is shared among threads from
// `from` entries on (2: on every folder), as it is while an edit is
// answered.
struct SharedFrom {
  explicit SharedFrom(size_t from) { prj::parallelEntriesFrom = from; }
  ~SharedFrom() { prj::parallelEntriesFrom = before; }
  const size_t before = prj::parallelEntriesFrom;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Edits in a folder full of names that collide: after each one, the count
// of the edited tree (which keeps what applying the names made) equals the
// count of a copy made from scratch, the names its image gets are those of
// the copy, and both images are the same bytes, which isoinfo lists.
TEST(IsoTrack, NamesKeptThroughEditsAreThoseMadeFromScratch) {
  HeldCalendar calendar;
  KT_Clock::Set(&calendar);
  TempDir dir;
  const std::string src = dir.path() + "/quelle";
  dir.MakeDir("quelle/DATA");
  std::vector<std::string> leaves;
  for (int i = 0; i < 40; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "datei_%07d.txt", i * 3);
    leaves.push_back(name);
  }
  // (The two last ones: in mode 3 the name with a counter is too long for
  // the rule, which would cut it back.)
  for (const char* n : {"REPORT.TXT", "report.txt", "A.TXT", "a.txt", "A1.TXT", "data", "x", "Kurz.txt",
                        "b.abcdefghijklmnopqrstuvwxyzabcd", "B.ABCDEFGHIJKLMNOPQRSTUVWXYZABCD"})
    leaves.push_back(n);
  for (const std::string& n : leaves) dir.MakeFile("quelle/" + n, n.size() * 100, 'q');
  // (One large file, so that the count is above the least an image holds
  // and shows every record and sector.)
  dir.MakeFile("quelle/gross.bin", 0, 'q');
  std::filesystem::resize_file(src + "/gross.bin", 2200000);
  for (const char* n : {"Neu Datei.txt", "datei_0000999.txt", "datei_01.txt", "a.txt"}) dir.MakeFile(std::string("neu/") + n, 7);

  for (const int mode : {kNameLevel1, kNameLevel3, kNameUnchanged, kNameJoliet}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::unique_ptr<Node_CDProject> project = ScannedProject(src, mode);
    auto* track = static_cast<ISO_Track*>(project->GetChild(0));
    FileNode* root = track->GetRoot();
    (void)track->GetSectorCount();

    auto add = [&](const std::string& leaf) {
      auto* f = new FileNode(dir.path() + "/neu/" + leaf);
      if (!root->AddChildChecked(f, true)) delete f;
    };
    auto rename = [&](const std::string& leaf, const std::string& to) {
      FileNode* f = EntryOf(root, leaf);
      ASSERT_NE(f, nullptr) << leaf;
      if (mode == kNameJoliet) {
        f->SetJolietName(to);
      } else {
        f->SetName(to);
        track->ApplyNames(root);
      }
    };
    const struct {
      const char* what;
      std::function<void()> edit;
    } edits[] = {
        {"a name of its own added", [&] { add("Neu Datei.txt"); }},
        {"a name of the large group added", [&] { add("datei_0000999.txt"); }},
        {"a name another entry got as its counter name added", [&] { add("datei_01.txt"); }},
        {"a name clashing with a case twin added", [&] { add("a.txt"); }},
        {"an entry of the group renamed out of it", [&] { rename("datei_0000030.txt", "Umbenannt.txt"); }},
        {"an entry renamed into the group", [&] { rename("x", "datei_0000777.txt"); }},
        {"an entry renamed to a counter name", [&] { rename("Kurz.txt", "DATEI_02.TXT"); }},
        {"an entry of the group taken out",
         [&] {
           FileNode* f = EntryOf(root, "datei_0000060.txt");
           root->RemoveChild(f);
           delete f;
         }},
        {"a folder's names applied again", [&] { track->ApplyNames(root); }},
        {"an AUTORUN.INF planned once the names were applied",
         [&] {
           track->ApplyNames(root);
           track->SetAutorunProgram("START.EXE");
         }},
        {"a file added to a folder with an AUTORUN.INF", [&] { add("a.txt"); }},
    };
    int step = 0;
    for (const auto& e : edits) {
      SCOPED_TRACE(e.what);
      e.edit();
      const int64_t count = track->GetSectorCount();
      std::unique_ptr<Node_CDProject> copy(static_cast<Node_CDProject*>(project->Clone()));
      auto* copyTrack = static_cast<ISO_Track*>(copy->GetChild(0));
      ASSERT_NE(copyTrack->GetRoot(), nullptr);
      EXPECT_EQ(count, copyTrack->GetSectorCount());

      const std::string image = dir.path() + "/kept" + std::to_string(step) + ".iso";
      const std::string fresh = dir.path() + "/fresh" + std::to_string(step) + ".iso";
      ++step;
      ASSERT_EQ(isoimage::CreateImageFile(*track, image, 0, nullptr), nullptr);
      ASSERT_EQ(isoimage::CreateImageFile(*copyTrack, fresh, 0, nullptr), nullptr);
      std::vector<std::string> kept, made;
      CollectNames(root, kept);
      CollectNames(copyTrack->GetRoot(), made);
      EXPECT_EQ(kept, made);
      EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(image)), count * 2048);
      EXPECT_TRUE(ReadBytes(image) == ReadBytes(fresh)) << "the images differ";
      if (mode == kNameLevel1 && step == 1) {
        const kt_test::ToolResult listed = kt_test::RunTool({"isoinfo", "-l", "-i", image});
        ASSERT_EQ(listed.exitCode, 0) << "isoinfo could not read the image";
        for (Node* n : root->GetChildren()) {
          const FileNode* f = AsFile(n);
          const std::string record = "]  " + std::string(f->Names().GetIsoName()) + " \n";
          EXPECT_NE(listed.out.find(record), std::string::npos) << record << "\n" << listed.out;
        }
      }
    }
  }
  KT_Clock::Set(nullptr);
}

// A folder sorted by size after a count (as its window sorts it): the image
// gives every file its own name, which isoinfo lists beside the file's size.
TEST(IsoTrack, AFolderSortedAfterACountKeepsEachEntrysName) {
  TempDir dir;
  const struct {
    const char* leaf;
    size_t size;
  } files[] = {{"zzz.txt", 100}, {"aaa.txt", 200}, {"mmm.txt", 300}};
  for (const auto& f : files) dir.MakeFile(std::string("quelle/") + f.leaf, f.size);
  for (const int mode : {kNameLevel1, kNameJoliet}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::unique_ptr<Node_CDProject> project = ScannedProject(dir.path() + "/quelle", mode);
    auto* track = static_cast<ISO_Track*>(project->GetChild(0));
    FileNode* root = track->GetRoot();
    (void)track->GetSectorCount();
    root->SortBy(kSortSize);
    const std::string image = dir.path() + "/sortiert" + std::to_string(mode) + ".iso";
    ASSERT_EQ(isoimage::CreateImageFile(*track, image, 0, nullptr), nullptr);
    const kt_test::ToolResult listed = kt_test::RunTool({"isoinfo", "-l", "-i", image});
    ASSERT_EQ(listed.exitCode, 0) << "isoinfo could not read the image";
    for (const auto& f : files) {
      std::string name = f.leaf;
      for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      const size_t at = listed.out.find("]  " + name + " \n");
      ASSERT_NE(at, std::string::npos) << name << "\n" << listed.out;
      const std::string line = listed.out.substr(listed.out.rfind('\n', at) + 1, at - listed.out.rfind('\n', at));
      EXPECT_NE(line.find(" " + std::to_string(f.size) + " "), std::string::npos) << line;
    }
  }
}

// A folder whose subfolders hold entries of their own, edited and counted
// with its work shared among threads and on one thread: the same names and
// the same count, in every mode, with the names a copy makes from scratch.
TEST(IsoTrack, FoldersWithSubfoldersGetTheSameNamesWhenTheirWorkIsShared) {
  for (const int mode : {kNameLevel1, kNameLevel3, kNameJoliet}) {
    std::vector<std::string> namesOf[2];
    int64_t countOf[2] = {};
    for (const bool shared : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (shared ? ", shared among threads" : ""));
      const SharedFrom sharing(shared ? 2 : prj::parallelEntriesFrom);
      auto project = EmptyProject(mode);
      auto* track = static_cast<ISO_Track*>(project->GetChild(0));
      FileNode* root = track->GetRoot();
      for (int i = 0; i < 40; ++i) {
        const bool folder = i % 8 == 0;
        auto* f = new FileNode("/q/" + std::to_string(i), folder, folder ? 0 : 100 * i);
        f->Names().SetName((i % 3 ? "Datei_0" : "datei_00") + std::to_string(i % 5) + (folder ? "" : ".txt"));
        if (!root->AddChildChecked(f, false)) {
          delete f;
          continue;
        }
        for (int k = 0; folder && k < 12; ++k) {
          auto* inner = new FileNode("/q/" + std::to_string(i) + "/" + std::to_string(k), false, 10 * k);
          inner->Names().SetName("Innen_" + std::to_string(k % 4) + ".dat");
          if (!f->AddChildChecked(inner, false)) delete inner;
        }
      }
      track->ApplyNames(root);
      (void)track->GetSectorCount();
      auto* renamed = AsFile(root->GetChild(root->GetChildCount() / 2));
      if (mode == kNameJoliet) {
        renamed->SetJolietName("Datei_0" + std::to_string(7) + ".txt");
      } else {
        renamed->SetName("DATEI_07.TXT");
        track->ApplyNames(root);
      }
      countOf[shared] = track->GetSectorCount();
      CollectNames(root, namesOf[shared]);
      std::unique_ptr<Node_CDProject> copy(static_cast<Node_CDProject*>(project->Clone()));
      auto* copyTrack = static_cast<ISO_Track*>(copy->GetChild(0));
      ASSERT_EQ(countOf[shared], copyTrack->GetSectorCount());
      ASSERT_TRUE(copyTrack->LayoutImage(0));
      std::vector<std::string> made;
      CollectNames(copyTrack->GetRoot(), made);
      ASSERT_TRUE(track->LayoutImage(0));
      std::vector<std::string> kept;
      CollectNames(root, kept);
      EXPECT_EQ(kept, made);
    }
    EXPECT_EQ(namesOf[0], namesOf[1]) << "mode " << mode;
    EXPECT_EQ(countOf[0], countOf[1]) << "mode " << mode;
  }
}

// A folder may hold audio tracks beside its entries: the entries get the
// same names with the folder's work shared among threads as on one, and
// the tracks stay where they are.
TEST(IsoTrack, FolderWithTracksAmongItsEntriesGetsTheSameNamesWhenItsWorkIsShared) {
  std::vector<std::string> namesOf[2];
  for (const bool shared : {false, true}) {
    const SharedFrom sharing(shared ? 2 : prj::parallelEntriesFrom);
    auto project = EmptyProject(kNameLevel1);
    auto* track = static_cast<ISO_Track*>(project->GetChild(0));
    FileNode* root = track->GetRoot();
    // (Placed as a project file's reader places them: in the stored order.)
    for (int i = 0; i < 60; ++i) {
      auto* f = new FileNode("/q/" + std::to_string(i), i % 9 == 0, 100);
      f->Names().SetName((i % 2 ? "Datei nummer " : "DATEI_") + std::to_string(i % 13) + ".txt");
      root->AppendChild(f);
      if (i % 7 == 3) root->AppendChild(new AudioTrack("/lied" + std::to_string(i) + ".wav"));
    }
    const int children = root->GetChildCount();
    {
      // (As an edit does.)
      std::optional<prj::ShareWork> share;
      if (shared) share.emplace();
      FileNode::MakeNamesUnique(root, kNameLevel1, track->GetTable());
    }
    ASSERT_EQ(root->GetChildCount(), children);
    int tracks = 0;
    for (Node* child : root->GetChildren()) {
      if (const FileNode* f = AsFile(child))
        namesOf[shared ? 1 : 0].emplace_back(f->Names().GetIsoName());
      else
        ++tracks;
    }
    EXPECT_EQ(tracks, 9);
  }
  ASSERT_EQ(namesOf[0].size(), 60u);
  EXPECT_EQ(namesOf[0], namesOf[1]);
  std::vector<std::string> unique = namesOf[1];
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
}

// Random edits among names drawn from a few letters (so that groups, case
// twins and counter names meet all the time), in every mode: after each,
// the names the count kept are those a copy makes from scratch.
// The edits run twice: with each folder's work on the calling thread, and
// shared among threads as a large folder's is; both give the same names.
TEST(IsoTrack, NamesKeptThroughRandomEditsAreThoseMadeFromScratch) {
  for (const int mode : {kNameLevel1, kNameLevel1NoVowels, kNameLevel3, kNameUnchanged, kNameJoliet}) {
    std::vector<std::vector<std::string>> namesAt[2];
    for (const bool shared : {false, true}) {
      const SharedFrom sharing(shared ? 2 : prj::parallelEntriesFrom);
      std::vector<std::vector<std::string>>& steps = namesAt[shared ? 1 : 0];
      SCOPED_TRACE("mode " + std::to_string(mode) + (shared ? ", shared among threads" : ""));
      uint32_t seed = 1234u + static_cast<uint32_t>(mode);
      auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
      };
      auto randomName = [&] {
        static const char* kStems[] = {"a", "A", "a1", "datei_00", "DATEI_0", "Datei_01", "x", "b-c", "long name here"};
        static const char* kExt[] = {"", ".txt", ".TXT", ".t", "."};
        std::string n = kStems[next(9)];
        if (next(3) == 0) n += std::to_string(next(12));
        return n + kExt[next(5)];
      };
      auto project = EmptyProject(mode);
      auto* track = static_cast<ISO_Track*>(project->GetChild(0));
      FileNode* root = track->GetRoot();
      for (int i = 0; i < 60; ++i) {
        auto* f = new FileNode("/q/" + std::to_string(i), next(6) == 0, 100 * next(40));
        f->Names().SetName(randomName());
        if (!root->AddChildChecked(f, false)) delete f;
      }
      (void)track->GetSectorCount();
      for (int step = 0; step < 150; ++step) {
        const uint32_t what = next(4);
        if (what == 0 || root->GetChildCount() < 5) {
          auto* f = new FileNode("/q/n" + std::to_string(step), next(6) == 0, 100 * next(40));
          f->Names().SetName(randomName());
          if (!root->AddChildChecked(f, true)) delete f;
        } else if (what == 1) {
          auto* f = AsFile(root->GetChild(static_cast<int>(next(static_cast<uint32_t>(root->GetChildCount())))));
          if (mode == kNameJoliet) {
            f->SetJolietName(randomName());
          } else {
            f->SetName(randomName());
            track->ApplyNames(root);
          }
        } else if (what == 2) {
          Node* gone = root->GetChild(static_cast<int>(next(static_cast<uint32_t>(root->GetChildCount()))));
          root->RemoveChild(gone);
          delete gone;
        } else {
          track->ApplyNames(root);
        }
        const int64_t count = track->GetSectorCount();
        std::unique_ptr<Node_CDProject> copy(static_cast<Node_CDProject*>(project->Clone()));
        auto* copyTrack = static_cast<ISO_Track*>(copy->GetChild(0));
        ASSERT_EQ(count, copyTrack->GetSectorCount()) << "step " << step;
        ASSERT_TRUE(track->LayoutImage(0));
        ASSERT_TRUE(copyTrack->LayoutImage(0));
        std::vector<std::string> kept, made;
        CollectNames(root, kept);
        CollectNames(copyTrack->GetRoot(), made);
        ASSERT_EQ(kept, made) << "step " << step;
        steps.push_back(kept);
        // (The next edits find the tree in its own order again, as after an image.)
        root->SortTree(kSortName);
      }
    }
    EXPECT_EQ(namesAt[0], namesAt[1]) << "mode " << mode;
  }
}

}  // namespace
