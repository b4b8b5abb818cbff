// The project file: exact bytes, round trips, saving through a temporary
// file, and loading that refuses damaged or hostile files with a message
// and no project.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "image_test_util.h"
#include "lib/kt_clock.h"
#include "lib/lib_test_util.h"
#include "project/iso_writer.h"
#include "project/prj_file.h"

namespace {

using kt_test::TempDir;

struct Boxes : kt_test::RecordingHooks {
  Boxes() { KT_SetUiHooks(this); }
  ~Boxes() override { KT_SetUiHooks(nullptr); }
};

std::string Saved(Node_CDProject& p, const TempDir& tmp, const std::string& name = "p.vxp") {
  std::string error;
  EXPECT_TRUE(prjfile::SaveProject(p, tmp / name, &error)) << error;
  return kt_test::ReadFileBytes(tmp / name);
}

std::unique_ptr<Node_CDProject> LoadBytes(const TempDir& tmp, const std::string& bytes, std::string* error) {
  imgtest::WriteAll(tmp / "in.vxp", bytes);
  return prjfile::LoadProject(tmp / "in.vxp", error);
}

// A project with every kind of track and a data track tree.
std::unique_ptr<Node_CDProject> FullProject(const TempDir& tmp) {
  imgtest::WriteAll(tmp / "src/Ärger-Datei.txt", "x");
  imgtest::WriteAll(tmp / "src/sub/inner.bin", std::string(3000, 'y'));
  auto p = imgtest::FromFolder(tmp / "src", 5, "MEINPROJEKT");
  auto* longName = new FileNode();
  longName->Names().SetName(std::string(64, 'J'));
  EXPECT_TRUE(p.root()->AddChild(longName));
  p.track->SetPublisher("Verlag");
  p.track->SetAutorunProgram("SETUP.EXE");
  p.track->creationDate = KT_Time(1999, 12, 31, 23, 59, 59);
  auto* audio = new AudioTrack();
  audio->SetName("Titel eins");
  EXPECT_TRUE(p.project->AddChild(audio));
  auto* image = new VX_ExternImageTrack(tmp / "track.bin");
  image->SetMode(2);
  image->SetForm(2);
  EXPECT_TRUE(p.project->AddChild(image));
  return std::move(p.project);
}

TEST(ProjectFile, EmptyCollapsedProjectIsTwentyBytes) {
  TempDir tmp;
  Node_CDProject p;
  p.SetName("PROJEKT1");
  const std::string bytes = Saved(p, tmp);
  EXPECT_EQ(bytes, std::string("\xEF\x03\x00\x00" "\x00" "\x00\x00\x00\x00" "\x08\x00" "PROJEKT1" "\x00", 20));
}

TEST(ProjectFile, RoundTripKeepsEveryRecord) {
  TempDir tmp;
  auto original = FullProject(tmp);
  const std::string first = Saved(*original, tmp, "a.vxp");
  std::string error;
  auto loaded = prjfile::LoadProject(tmp / "a.vxp", &error);
  ASSERT_TRUE(loaded) << error;
  // Saved again, the file is the same byte for byte.
  EXPECT_EQ(Saved(*loaded, tmp, "b.vxp"), first);
  ASSERT_EQ(loaded->GetChildCount(), 3);
  auto* track = dynamic_cast<ISO_Track*>(loaded->GetChild(0));
  ASSERT_NE(track, nullptr);
  EXPECT_EQ(track->GetText(ISO_Track::kPublisher), "Verlag");
  EXPECT_EQ(track->GetAutorunProgram(), "SETUP.EXE");
  EXPECT_FALSE(track->IsModified());
  EXPECT_EQ(loaded->GetChild(1)->GetName(), "Titel eins");
  auto* image = dynamic_cast<VX_ExternImageTrack*>(loaded->GetChild(2));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetBlockSize(), kBlockMode2Form2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(static_cast<Node_CDTrack*>(loaded->GetChild(i))->GetTrackNumber(), i);
  // The 64-unit Joliet name comes back whole.
  bool found = false;
  for (Node* n : track->GetRoot()->GetChildren())
    found |= static_cast<FileNode*>(n)->Names().GetJolietUtf8() == std::string(64, 'J');
  EXPECT_TRUE(found);
}

// A data track's name is the same before a save and after a load, whether
// its image is current or not; only the tree row marks a current image.
TEST(ProjectFile, DataTrackNameSurvivesTheRoundTrip) {
  TempDir tmp;
  imgtest::WriteAll(tmp / "src/a.txt", "x");
  struct {
    const char* name;
    bool build;   // an image is built first
    bool change;  // the tree changes after that
    const char* row;
  } cases[] = {
      {"no image", false, false, "ISO-Track"},
      {"current image", true, false, "ISO-Track."},
      {"image out of date", true, true, "ISO-Track"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = imgtest::FromFolder(tmp / "src", 5, "RUNDE");
    if (c.build) {
      ASSERT_EQ(isoimage::CreateImageFile(*p.track, tmp / "RUNDE.IMG", 0, nullptr), nullptr);
    }
    if (c.change) p.track->SetPublisher("neu");
    EXPECT_EQ(p.track->GetName(), "ISO-Track");
    EXPECT_EQ(p.track->GetRowText(), c.row);
    Saved(*p.project, tmp);
    auto loaded = prjfile::LoadProject(tmp / "p.vxp");
    ASSERT_TRUE(loaded);
    Node* track = loaded->GetChild(0);
    EXPECT_EQ(track->GetName(), "ISO-Track");
    EXPECT_EQ(track->GetRowText(), c.row);
  }
}

TEST(ProjectFile, StoredCreationDateZeroLoadsAsNow) {
  TempDir tmp;
  KT_ManualClock clock;
  clock.SetWallSeconds(1600000000);
  KT_ClockScope scope(&clock);
  Node_CDProject p;
  auto* t = new ISO_Track();
  ASSERT_TRUE(p.AddChild(t));
  t->creationDate = KT_Time::FromValue(0);
  Saved(p, tmp);
  auto loaded = prjfile::LoadProject(tmp / "p.vxp");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(static_cast<ISO_Track*>(loaded->GetChild(0))->creationDate.GetValue(), 1600000000);
}

// Saving writes a temporary file and renames it: a save that fails leaves
// the old file as it was and no temporary file behind.
TEST(ProjectFile, FailedSaveKeepsTheOldFile) {
  TempDir tmp;
  auto good = FullProject(tmp);
  const std::string before = Saved(*good, tmp, "keep.vxp");
  chmod((tmp / "keep.vxp").c_str(), 0640);
  auto bad = FullProject(tmp);
  // A source path longer than a stored text can be.
  static_cast<ISO_Track*>(bad->GetChild(0))->GetRoot()->Names().SetSourcePath(std::string(40000, 's'));
  std::string error;
  EXPECT_FALSE(prjfile::SaveProject(*bad, tmp / "keep.vxp", &error));
  EXPECT_NE(error.find("keep.vxp"), std::string::npos) << error;
  EXPECT_EQ(kt_test::ReadFileBytes(tmp / "keep.vxp"), before);
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(tmp.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // keep.vxp alone
  // A successful save over it keeps its permissions.
  EXPECT_TRUE(prjfile::SaveProject(*good, tmp / "keep.vxp"));
  struct stat st {};
  ASSERT_EQ(stat((tmp / "keep.vxp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ProjectFile, UnknownRecordTypesAreNamed) {
  TempDir tmp;
  for (int32_t type : {1001, 1002}) {
    Boxes boxes;
    // A project with one child record of that type.
    std::string bytes("\xEF\x03\x00\x00\x00\x01\x00\x00\x00", 9);
    unsigned char t[4];
    PutLE32(t, static_cast<uint32_t>(type));
    bytes.append(reinterpret_cast<char*>(t), 4);
    bytes.append(std::string("\x00\x00\x00\x00\x00", 5));
    std::string error;
    EXPECT_FALSE(LoadBytes(tmp, bytes, &error));
    EXPECT_NE(error.find("Fehler beim Laden der Datei"), std::string::npos);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0], "Unbekannte Referenz in Datei (" + std::to_string(type) + ")");
  }
}

// Every prefix of a good file is refused: no record may end early.
TEST(ProjectFile, EveryTruncationIsRefused) {
  TempDir tmp;
  auto p = FullProject(tmp);
  const std::string bytes = Saved(*p, tmp);
  for (size_t n = 0; n < bytes.size(); ++n) {
    std::string error;
    ASSERT_FALSE(LoadBytes(tmp, bytes.substr(0, n), &error)) << n;
    ASSERT_NE(error.find("in.vxp"), std::string::npos);
  }
  std::string error;
  EXPECT_FALSE(LoadBytes(tmp, bytes + "x", &error));  // nothing may follow the project
}

TEST(ProjectFile, HostileFilesAreRefused) {
  TempDir tmp;
  auto le32 = [](int32_t v) {
    unsigned char b[4];
    PutLE32(b, static_cast<uint32_t>(v));
    return std::string(reinterpret_cast<char*>(b), 4);
  };
  auto node = [&](int32_t type, int32_t count) { return le32(type) + std::string(1, '\0') + le32(count); };
  const std::string end = std::string("\x00\x00\x00", 3);  // empty name, flag
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += node(1006, 1);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"huge child count", node(1007, 0x7FFFFFFF) + end},
      {"negative child count", node(1007, -5) + end},
      {"not a project", node(1009, 0) + std::string(8, '\0')},
      {"project inside a project", node(1007, 1) + node(1007, 0) + end + end},
      {"entry directly in the project", node(1007, 1) + deep},
      {"deep nesting", node(1007, 1) + node(1004, 1) + deep},
      {"negative text length", node(1007, 0) + std::string("\xFF\xFF", 2) + "\x00"},
      {"text longer than the file", node(1007, 0) + std::string("\x00\x70", 2) + "abc"},
  };
  for (const Case& c : cases) {
    Boxes boxes;
    std::string error;
    EXPECT_FALSE(LoadBytes(tmp, c.bytes, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// A large file that is no project (a disc image opened by mistake) is
// refused from its first bytes, not read into memory first.
TEST(ProjectFile, LargeFileThatIsNoProjectIsRefusedFromItsHead) {
  TempDir tmp;
  const std::string path = tmp / "disc.vxp";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(2048, '\x01');
  }
  std::filesystem::resize_file(path, int64_t{64} << 30);  // sparse: 64 GiB of holes after the head
  Boxes boxes;
  std::string error;
  EXPECT_FALSE(prjfile::LoadProject(path, &error));
  EXPECT_NE(error.find("keine Projektdatei"), std::string::npos) << error;
}

// Values the format does not allow, written into an otherwise good file.
TEST(ProjectFile, ValuesOutOfRangeAreRefused) {
  TempDir tmp;
  struct Case {
    const char* what;
    std::function<void(Node_CDProject&)> damage;
  } cases[] = {
      {"two data tracks",
       [](Node_CDProject& p) {
         auto* second = new ISO_Track();
         second->AddChild(new FileNode());
         p.AppendChild(second);
       }},
      {"name mode", [](Node_CDProject& p) {
         auto* t = static_cast<ISO_Track*>(p.GetChild(0));
         t->SetNameMode(9);
       }},
      {"sort mode", [](Node_CDProject& p) { static_cast<ISO_Track*>(p.GetChild(0))->GetRoot()->SetSortMode(3); }},
      {"file holding entries",
       [](Node_CDProject& p) {
         FileNode* root = static_cast<ISO_Track*>(p.GetChild(0))->GetRoot();
         for (Node* n : root->GetChildren()) {
           auto* f = static_cast<FileNode*>(n);
           if (!f->IsDirectory()) {
             f->AppendChild(new FileNode());
             return;
           }
         }
       }},
      {"equal names",
       [](Node_CDProject& p) {
         FileNode* root = static_cast<ISO_Track*>(p.GetChild(0))->GetRoot();
         auto* copy = static_cast<FileNode*>(root->GetChild(0)->Clone());
         root->AppendChild(copy);
       }},
      {"image block size", [](Node_CDProject& p) { static_cast<VX_ExternImageTrack*>(p.GetChild(2))->SetBlockSize(1000); }},
  };
  for (const Case& c : cases) {
    Boxes boxes;
    auto p = FullProject(tmp);
    c.damage(*p);
    std::string error;
    ASSERT_TRUE(prjfile::SaveProject(*p, tmp / "bad.vxp", &error)) << c.what << error;
    EXPECT_FALSE(prjfile::LoadProject(tmp / "bad.vxp", &error)) << c.what;
    EXPECT_NE(error.find("beschädigt"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(ProjectFile, EntriesStoredOutOfOrderAreSorted) {
  TempDir tmp;
  auto p = FullProject(tmp);
  FileNode* root = static_cast<ISO_Track*>(p->GetChild(0))->GetRoot();
  root->SortBy(kSortIso);  // the order after writing on the fly, stored with mode 1
  root->SetSortMode(kSortName);
  Saved(*p, tmp);
  auto loaded = prjfile::LoadProject(tmp / "p.vxp");
  ASSERT_TRUE(loaded);
  FileNode* r = static_cast<ISO_Track*>(loaded->GetChild(0))->GetRoot();
  for (int i = 1; i < r->GetChildCount(); ++i)
    EXPECT_LT(FileNode::CompareEntries(*static_cast<FileNode*>(r->GetChild(i - 1)),
                                       *static_cast<FileNode*>(r->GetChild(i)), kSortName),
              0);
}

}  // namespace
