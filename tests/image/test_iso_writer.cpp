// The image writer: descriptors, path tables, directory records, file data
// in pieces under the asynchronous stream contract, padding, and the image
// file's life (failures delete it, the temporary AUTORUN.INF entry goes).
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>

#include "image_test_util.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/lib_test_util.h"
#include "project/autorun.h"
#include "project/iso_reader.h"
#include "project/iso_writer.h"
#include "project/prj_file.h"
#include "project/prj_text.h"
#include "iso_listing.h"

namespace {

using imgtest::ScriptedStream;
using imgtest::Sector;
using kt_test::TempDir;

// Records error boxes; answers no questions.
struct Boxes : kt_test::RecordingHooks {
  Boxes() { KT_SetUiHooks(this); }
  ~Boxes() override { KT_SetUiHooks(nullptr); }
};

std::string Field(const unsigned char* d, size_t off, size_t len) {
  return std::string(reinterpret_cast<const char*>(d + off), len);
}

std::string Padded(const std::string& text, size_t len) { return text + std::string(len - text.size(), ' '); }

std::string BuildImage(ISO_Track& track, const std::string& path, int32_t start = 0) {
  const char* err = isoimage::CreateImageFile(track, path, start, nullptr);
  EXPECT_EQ(err, nullptr) << (err ? err : "");
  return kt_test::ReadFileBytes(path);
}

TEST(ImageWriter, EmptyRootIsPaddedTo1024Sectors) {
  TempDir tmp;
  for (int16_t mode : {int16_t{1}, int16_t{5}}) {
    SCOPED_TRACE(mode);
    auto p = imgtest::FromFolder("", mode);
    std::string img = BuildImage(*p.track, tmp / "empty.img");
    ASSERT_EQ(img.size(), 1024u * 2048);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(Field(Sector(img, i), 0, 2048), std::string(2048, '\0'));
    const int32_t used = mode == 5 ? 27 : 23;  // the layout's sectors before the padding
    EXPECT_EQ(GetLE32(Sector(img, 16) + 80), static_cast<uint32_t>(used));
    for (size_t i = used; i < 1024; ++i) ASSERT_EQ(Field(Sector(img, i), 0, 2048), std::string(2048, 'F')) << i;
    // Three equal primary descriptors, then (Joliet) the supplementary one,
    // then the terminator.
    EXPECT_EQ(Field(Sector(img, 16), 0, 2048), Field(Sector(img, 17), 0, 2048));
    EXPECT_EQ(Field(Sector(img, 16), 0, 2048), Field(Sector(img, 18), 0, 2048));
    const size_t term = mode == 5 ? 20 : 19;
    EXPECT_EQ(Sector(img, term)[0], 255);
    EXPECT_EQ(Field(Sector(img, term), 1, 5), "CD001");
    EXPECT_EQ(Sector(img, 19)[0], mode == 5 ? 2 : 255);
  }
}

TEST(ImageWriter, PrimaryAndJolietDescriptorFields) {
  TempDir tmp;
  auto p = imgtest::FromFolder("", 5, "PROJEKT3");
  ISO_Track& t = *p.track;
  t.SetPublisher(std::string(150, 'P'));
  t.LoadText(ISO_Track::kSystem, "LINUX");
  t.LoadText(ISO_Track::kCopyrightFile, "COPY.TXT");
  std::string img = BuildImage(t, tmp / "d.img");
  const unsigned char* pvd = Sector(img, 16);
  const unsigned char* svd = Sector(img, 19);

  // An empty volume identifier becomes the project's name, and stays.
  EXPECT_EQ(Field(pvd, 40, 32), Padded("PROJEKT3", 32));
  EXPECT_EQ(t.GetText(ISO_Track::kVolume), "PROJEKT3");
  EXPECT_EQ(Field(pvd, 190, 128), Padded("PROJEKT3", 128));  // volume set falls back to it
  EXPECT_EQ(Field(pvd, 318, 128), Padded(std::string(99, 'P'), 128));  // 99 characters stored
  EXPECT_EQ(Field(pvd, 8, 32), Padded("LINUX", 32));
  EXPECT_EQ(GetBoth16(pvd + 128), 2048u);
  EXPECT_EQ(GetBE16(pvd + 130), 2048u);
  EXPECT_EQ(pvd[881], 1);
  const IsoLayoutInfo& l = t.GetLayout();
  EXPECT_EQ(GetLE32(pvd + 140), static_cast<uint32_t>(l.pathTableLocation));
  EXPECT_EQ(GetBE32(pvd + 148), static_cast<uint32_t>(l.pathTableMLocation));
  EXPECT_EQ(GetLE32(pvd + 156 + 2), static_cast<uint32_t>(t.GetRoot()->GetExtent()));

  // Joliet: UCS-2 level 1, its own tables L and M, 16-bit text fields.
  EXPECT_EQ(Field(svd, 88, 3), "\x25\x2F\x40");
  EXPECT_EQ(GetLE32(svd + 140), static_cast<uint32_t>(l.jolietPathTableLocation));
  EXPECT_EQ(GetBE32(svd + 148), static_cast<uint32_t>(l.jolietPathTableMLocation));
  EXPECT_EQ(l.jolietPathTableMLocation, l.jolietPathTableLocation + 1);
  EXPECT_EQ(GetLE32(svd + 156 + 2), static_cast<uint32_t>(t.GetRoot()->GetJolietExtent()));
  EXPECT_EQ(Field(svd, 8, 12), std::string("\0L\0I\0N\0U\0X\0 ", 12));
  EXPECT_EQ(Field(svd, 190, 4), std::string("\0 \0 ", 4));  // no fallback to the volume id
  EXPECT_EQ(Field(svd, 702, 18), std::string("\0C\0O\0P\0Y\0.\0T\0X\0T\0 ", 18));
  EXPECT_EQ(svd[738], 0);  // the 37-byte fields end in a 0 byte
  // The big-endian Joliet table equals the little-endian one but for the numbers.
  const unsigned char* jl = Sector(img, l.jolietPathTableLocation);
  const unsigned char* jm = Sector(img, l.jolietPathTableMLocation);
  EXPECT_EQ(GetLE32(jl + 2), GetBE32(jm + 2));
  EXPECT_EQ(GetLE16(jl + 6), 1u);
  EXPECT_EQ(GetBE16(jm + 6), 1u);
}

TEST(ImageWriter, CreationDateUpTo1980IsReplacedByTheWriteTime) {
  TempDir tmp;
  KT_ManualClock clock;
  clock.SetWallSeconds(1700000000);
  KT_ClockScope scope(&clock);
  struct Case {
    int year;
    bool replaced;
  } cases[] = {{1980, true}, {1981, false}};
  for (const Case& c : cases) {
    auto p = imgtest::FromFolder("", 1);
    KT_Time old(static_cast<int16_t>(c.year), 1, 1, 0, 0, 0);
    p.track->creationDate = old;
    BuildImage(*p.track, tmp / "c.img");
    EXPECT_EQ(p.track->creationDate == old, !c.replaced) << c.year;
    EXPECT_EQ(p.track->modificationDate.GetValue(), 1700000000);
    EXPECT_EQ(p.track->effectiveDate.GetValue(), 1700000000);
  }
}

TEST(ImageWriter, HiddenBitOnlyOnTheEntriesOwnRecords) {
  TempDir tmp;
  imgtest::WriteAll(tmp / "src/D/x.txt", "x");
  imgtest::WriteAll(tmp / "src/F.TXT", "f");
  auto p = imgtest::FromFolder(tmp / "src", 1);
  for (Node* n : p.root()->GetChildren()) static_cast<FileNode*>(n)->SetHidden(true);
  std::string img = BuildImage(*p.track, tmp / "h.img");
  const FileNode* dir = nullptr;
  for (Node* n : p.root()->GetChildren())
    if (static_cast<FileNode*>(n)->IsDirectory()) dir = static_cast<FileNode*>(n);
  ASSERT_NE(dir, nullptr);
  const unsigned char* rootSector = Sector(img, static_cast<size_t>(p.root()->GetExtent()));
  EXPECT_EQ(rootSector[25], 2);       // "."
  EXPECT_EQ(rootSector[34 + 25], 2);  // ".."
  // Records in ISO order: D, then F.TXT.
  const unsigned char* d = rootSector + 68;
  EXPECT_EQ(Field(d, 33, 1), "D");
  EXPECT_EQ(d[25], 3);
  const unsigned char* f = d + d[0];
  EXPECT_EQ(Field(f, 33, 5), "F.TXT");
  EXPECT_EQ(f[25], 1);
  const unsigned char* sub = Sector(img, static_cast<size_t>(dir->GetExtent()));
  EXPECT_EQ(sub[25], 2);
  EXPECT_EQ(sub[34 + 25], 2);
}

// File data moves in 61440-byte pieces; SetAsync before every piece but a
// file's last; the last piece is the rest rounded up to whole sectors with
// a zero tail.
TEST(ImageWriter, FileDataPieces) {
  TempDir tmp;
  struct Case {
    uint32_t size;
    std::vector<std::pair<int32_t, bool>> writes;
  } cases[] = {
      {0, {}},
      {1, {{2048, false}}},
      {2049, {{4096, false}}},
      {61440, {{61440, false}}},
      {61441, {{61440, true}, {2048, false}}},
      {122881, {{61440, true}, {61440, true}, {2048, false}}},
  };
  std::vector<unsigned char> buffer(isoimage::kFileBuffer, 0xAA);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string content = imgtest::Content(c.size, c.size);
    imgtest::WriteAll(tmp / "f.bin", content);
    FileNode entry(tmp / "f.bin", false, c.size);
    ScriptedStream s;
    s.polls = {1, 1, 0};  // busy twice before the first piece
    volatile bool cancel = false;
    ASSERT_TRUE(isoimage::WriteData(entry, s, &cancel, nullptr, buffer.data(), false, 0));
    EXPECT_EQ(s.Writes(), c.writes);
    EXPECT_EQ(s.unpolledWrites, 0);
    EXPECT_EQ(s.data.substr(0, c.size), content);
    EXPECT_EQ(s.data.substr(c.size), std::string(s.data.size() - c.size, '\0'));  // never old buffer bytes
  }
}

TEST(ImageWriter, ParallelPortAdapterHalvesThePieces) {
  TempDir tmp;
  imgtest::WriteAll(tmp / "f.bin", imgtest::Content(61441, 1));
  FileNode entry(tmp / "f.bin", false, 61441);
  std::vector<unsigned char> buffer(isoimage::kFileBuffer);
  ScriptedStream s;
  volatile bool cancel = false;
  KT_Global::SetParallelPortAdapter(true);
  bool ok = isoimage::WriteData(entry, s, &cancel, nullptr, buffer.data(), false, 0);
  KT_Global::SetParallelPortAdapter(false);
  ASSERT_TRUE(ok);
  std::vector<std::pair<int32_t, bool>> expect = {{30720, true}, {30720, true}, {2048, false}};
  EXPECT_EQ(s.Writes(), expect);
}

TEST(ImageWriter, FailedPollStopsBeforeThePiece) {
  TempDir tmp;
  imgtest::WriteAll(tmp / "f.bin", imgtest::Content(3 * 61440, 7));
  FileNode entry(tmp / "f.bin", false, 3 * 61440);
  std::vector<unsigned char> buffer(isoimage::kFileBuffer);
  ScriptedStream s;
  s.polls = {0, 1, 1, -1};  // the second piece's write failed in the background
  volatile bool cancel = false;
  EXPECT_FALSE(isoimage::WriteData(entry, s, &cancel, nullptr, buffer.data(), false, 0));
  EXPECT_EQ(s.Writes().size(), 1u);
}

// A recorder that stays busy is not spun on: busy answers are polled at once
// only for a short spell (on the clock, or by count), then each further one
// yields through the clock; the contract itself (wait for 0 before every
// piece, SetAsync before all but the last) is unchanged.
TEST(ImageWriter, LongBusySpellsYieldThroughTheClock) {
  TempDir tmp;
  imgtest::WriteAll(tmp / "f.bin", imgtest::Content(61441, 4));
  FileNode entry(tmp / "f.bin", false, 61441);
  std::vector<unsigned char> buffer(isoimage::kFileBuffer);
  // A stream whose busy answers take time: each poll moves the clock on.
  struct SlowStream : ScriptedStream {
    KT_ManualClock* clock = nullptr;
    int16_t PollCommand() override {
      if (clock) clock->Advance(1);
      return ScriptedStream::PollCommand();
    }
  };
  struct Case {
    const char* what;
    bool pollsTakeTime;
    int firstBurst, secondBurst;  // busy answers before each piece
    int sleeps;
  } cases[] = {
      {"short spells are polled at once", true, 1, static_cast<int>(isoimage::kBusySpinMs) - 1, 0},
      {"a long spell yields once its time is up", true, 0, 300,
       300 - static_cast<int>(isoimage::kBusySpinMs) + 1},
      {"a clock that stands still yields by count", false, 3, isoimage::kBusyPollsBeforeYield + 40, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KT_ManualClock clock;
    KT_ClockScope scope(&clock);
    SlowStream s;
    if (c.pollsTakeTime) s.clock = &clock;
    s.polls.insert(s.polls.end(), static_cast<size_t>(c.firstBurst), 1);
    s.polls.push_back(0);
    s.polls.insert(s.polls.end(), static_cast<size_t>(c.secondBurst), 1);
    s.polls.push_back(0);
    volatile bool cancel = false;
    ASSERT_TRUE(isoimage::WriteData(entry, s, &cancel, nullptr, buffer.data(), false, 0));
    std::vector<std::pair<int32_t, bool>> expect = {{61440, true}, {2048, false}};
    EXPECT_EQ(s.Writes(), expect);
    EXPECT_EQ(s.unpolledWrites, 0);
    EXPECT_EQ(clock.SleepCalls(), c.sleeps);
    EXPECT_EQ(clock.TotalSleptMs(), c.sleeps * isoimage::kBusyYieldMs);
  }
}

TEST(ImageWriter, ShortSourceFailsTheBuildNamingTheFile) {
  TempDir tmp;
  Boxes boxes;
  imgtest::WriteAll(tmp / "src/shrinks.bin", imgtest::Content(100000, 3));
  auto p = imgtest::FromFolder(tmp / "src", 5);
  // The file got shorter after it was scanned.
  imgtest::WriteAll(tmp / "src/shrinks.bin", imgtest::Content(5000, 3));
  const std::string image = tmp / "short.img";
  const char* err = isoimage::CreateImageFile(*p.track, image, 0, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(err), "Fehler beim Erzeugen des Images");
  ASSERT_EQ(boxes.errors.size(), 1u);
  EXPECT_NE(boxes.errors[0].find(tmp / "src/shrinks.bin"), std::string::npos) << boxes.errors[0];
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(p.track->GetFileName(), "");
  EXPECT_EQ(p.track->GetImageStartAddress(), -1);
}

// Small files are read ahead of the writer on other threads: one that went
// away or got shorter after the scan still fails the build when its turn
// comes, named in the only message, and no image is left.
TEST(ImageWriter, SmallSourceGoneOrShortAmongManyFailsTheBuildNamingIt) {
  struct Case {
    const char* what;
    bool remove;
  } cases[] = {{"gone", true}, {"short", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    Boxes boxes;
    for (int i = 0; i < 400; ++i)
      imgtest::WriteAll(tmp / ("src/d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".txt"),
                        imgtest::Content(static_cast<size_t>(100 + i * 7), static_cast<unsigned>(i)));
    auto p = imgtest::FromFolder(tmp / "src", 5);
    const std::string victim = tmp / "src/d2/f222.txt";
    if (c.remove) std::filesystem::remove(victim);
    else imgtest::WriteAll(victim, "abc");
    const std::string image = tmp / "many.img";
    const char* err = isoimage::CreateImageFile(*p.track, image, 0, nullptr);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(std::string(err), "Fehler beim Erzeugen des Images");
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find(victim), std::string::npos) << boxes.errors[0];
    EXPECT_FALSE(std::filesystem::exists(image));
  }
}

// A build that fails never touches the file that stood at the path: it is
// built beside it and renamed only when complete. The text names the path
// and the system's reason, and nothing is left behind.
ISO_Track* g_cancelAtHalf = nullptr;
void CancelHalfway(int percent) {
  if (percent >= 50 && g_cancelAtHalf) g_cancelAtHalf->Cancel();
}

TEST(ImageWriter, FailedBuildKeepsTheOldFileAndSaysWhy) {
  TempDir tmp;
  Boxes boxes;
  imgtest::WriteAll(tmp / "src/big.bin", imgtest::Content(400000, 9));
  const std::string old = "the image that was here before";
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> setUp, tearDown;
    std::string reason;  // in the text; empty: the cancel message
  };
  struct rlimit limit {};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  void (*oldHandler)(int) = nullptr;
  // A folder that stands where the image should go.
  const std::string dirTarget = tmp / "out/folder.img";
  imgtest::WriteAll(dirTarget + "/inside.txt", old);
  std::vector<Case> cases = {
      {"the data cannot be written", tmp / "out/full.img",
       [&] {
         oldHandler = std::signal(SIGXFSZ, SIG_IGN);
         struct rlimit small = limit;
         small.rlim_cur = 200000;
         ::setrlimit(RLIMIT_FSIZE, &small);
       },
       [&] {
         ::setrlimit(RLIMIT_FSIZE, &limit);
         std::signal(SIGXFSZ, oldHandler);
       },
       "Datei zu groß"},
      {"the finished image cannot take the path", dirTarget, [] {}, [] {}, "ist ein Ordner"},
      {"the folder is missing", tmp / "out/missing/x.img", [] {}, [] {}, "Datei oder Ordner nicht gefunden"},
      {"the user cancels", tmp / "out/cancel.img", [] {}, [] {}, ""},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = imgtest::FromFolder(tmp / "src", 5);
    // The track had an image of its own before.
    const std::string own = tmp / "out/own.img";
    imgtest::WriteAll(own, old);
    p.track->SetFileName(own);
    p.track->SetImageStartAddress(7);
    const bool isFolder = std::filesystem::is_directory(std::filesystem::path(c.path));
    if (!isFolder && std::filesystem::exists(std::filesystem::path(c.path).parent_path()))
      imgtest::WriteAll(c.path, old);
    chmod(c.path.c_str(), 0640);
    c.setUp();
    g_cancelAtHalf = c.reason.empty() ? p.track : nullptr;
    const char* err = isoimage::CreateImageFile(*p.track, c.path, 0, CancelHalfway);
    g_cancelAtHalf = nullptr;
    c.tearDown();
    ASSERT_NE(err, nullptr);
    if (c.reason.empty()) {
      EXPECT_STREQ(err, "Abbruch durch den Benutzer");
    } else {
      EXPECT_NE(std::string(err).find("'" + c.path + "'"), std::string::npos) << err;
      EXPECT_NE(std::string(err).find(c.reason), std::string::npos) << err;
    }
    if (std::filesystem::exists(std::filesystem::path(c.path).parent_path())) {
      const std::string kept = std::filesystem::is_directory(c.path) ? c.path + "/inside.txt" : c.path;
      EXPECT_EQ(kt_test::ReadFileBytes(kept), old);
    }
    // The track keeps the image it had; no temporary file is left.
    EXPECT_EQ(p.track->GetFileName(), own);
    EXPECT_EQ(p.track->GetImageStartAddress(), 7);
    for (auto& e : std::filesystem::recursive_directory_iterator(tmp / "out"))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  EXPECT_TRUE(boxes.errors.empty());

  // A build that succeeds replaces the old file and keeps its permissions.
  auto p = imgtest::FromFolder(tmp / "src", 5);
  const std::string path = tmp / "out/full.img";
  ASSERT_EQ(isoimage::CreateImageFile(*p.track, path, 0, nullptr), nullptr);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), p.track->GetSectorCount() * 2048);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_TRUE(p.track->IsImageCurrent());
}

// Cancel from the progress callback during the file data: the image file
// and the temporary AUTORUN.INF (entry and file) are gone.
ISO_Track* g_cancelTrack = nullptr;
void CancelAtHalf(int percent) {
  if (percent >= 50 && g_cancelTrack) g_cancelTrack->Cancel();
}

TEST(ImageWriter, CancelDeletesTheImageAndTheTemporaryAutorun) {
  TempDir tmp;
  Node_Autorun::SetTempFolder(tmp / "temp");
  std::filesystem::create_directories(tmp / "temp");
  imgtest::WriteAll(tmp / "src/SETUP.EXE", imgtest::Content(3000000, 5));
  auto p = imgtest::FromFolder(tmp / "src", 5);
  p.track->SetAutorunProgram("SETUP.EXE");
  g_cancelTrack = p.track;
  const std::string image = tmp / "cancel.img";
  const char* err = isoimage::CreateImageFile(*p.track, image, 0, CancelAtHalf);
  g_cancelTrack = nullptr;
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(std::string(err), "Abbruch durch den Benutzer");
  EXPECT_FALSE(std::filesystem::exists(image));
  EXPECT_EQ(p.track->GetTemporaryAutorun(), nullptr);
  EXPECT_EQ(p.root()->GetChildCount(), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "temp"));
  Node_Autorun::SetTempFolder("");
}

TEST(ImageWriter, AutorunEntryIsWrittenThenRemoved) {
  TempDir tmp;
  Node_Autorun::SetTempFolder(tmp.path());
  imgtest::WriteAll(tmp / "src/SETUP.EXE", "MZ");
  auto p = imgtest::FromFolder(tmp / "src", 1);
  p.track->SetAutorunProgram("SETUP.EXE");
  std::string img = BuildImage(*p.track, tmp / "a.img");
  isoread::MemorySource source(reinterpret_cast<const unsigned char*>(img.data()), img.size());
  isoread::ImportResult r = isoread::ImportTrack(source, 0);
  ASSERT_TRUE(r.project) << r.error;
  imgtest::Listing got = imgtest::ListTree(*static_cast<ISO_Track*>(r.project->GetChild(0))->GetRoot(), false);
  ASSERT_TRUE(got.count("/AUTORUN.INF"));
  EXPECT_EQ(got["/AUTORUN.INF"].size, 27u);
  const size_t at = static_cast<size_t>(got["/AUTORUN.INF"].extent) * 2048;
  EXPECT_EQ(img.substr(at, 27), "[AUTORUN]\r\nopen=SETUP.EXE\r\n");
  EXPECT_EQ(p.root()->GetChildCount(), 1);
  EXPECT_EQ(p.track->GetTemporaryAutorun(), nullptr);
  Node_Autorun::SetTempFolder("");
}

// A stream that answers busy now and then: the bytes equal the image file
// built for the same start, every write waited for a 0, and SetAsync came
// before every write but the last of each file and the image's last.
TEST(ImageWriter, StreamedImageEqualsTheImageFile) {
  TempDir tmp;
  KT_ManualClock clock;
  clock.SetWallSeconds(1700000000);
  KT_ClockScope scope(&clock);
  imgtest::MakeToolTree(tmp / "src");
  imgtest::WriteAll(tmp / "src/big.bin", imgtest::Content(3 * 1024 * 1024 + 5, 9));  // beyond 1024 sectors
  auto p = imgtest::FromFolder(tmp / "src", 5);
  const int32_t start = 11702;
  std::string file = BuildImage(*p.track, tmp / "f.img", start);
  EXPECT_EQ(p.track->GetImageStartAddress(), start);
  EXPECT_TRUE(p.track->IsFileValid());

  ScriptedStream s;
  for (int i = 0; i < 400; ++i) {
    s.polls.push_back(static_cast<int16_t>(i % 3 == 0 ? 1 : 0));
    s.polls.push_back(static_cast<int16_t>(i % 5 == 0 ? 7 : 0));  // any other answer is busy too
  }
  std::vector<unsigned char> buffer(isoimage::kMinBuffer);
  ASSERT_TRUE(isoimage::CreateImage(*p.track, s, start, buffer.data(), false, isoimage::kDefaultByteLimit));
  EXPECT_EQ(s.data.size(), file.size());
  EXPECT_TRUE(s.data == file);
  EXPECT_EQ(s.unpolledWrites, 0);
  auto writes = s.Writes();
  ASSERT_FALSE(writes.empty());
  EXPECT_FALSE(writes.back().second);
  int syncWrites = 0;
  for (auto& w : writes) syncWrites += w.second ? 0 : 1;
  // A file larger than a piece ends with a synchronous piece of its own;
  // smaller files are gathered into pieces that complete in the background,
  // but the last write of the stream (there is no padding) is synchronous.
  int large = 0;
  bool lastIsLarge = false;
  auto walk = [&](auto&& self, FileNode& dir) -> void {
    for (Node* n : dir.GetChildren()) {
      auto* f = static_cast<FileNode*>(n);
      if (f->IsDirectory()) {
        self(self, *f);
      } else if (f->GetSize() > 0) {
        lastIsLarge = f->GetSize() > isoimage::kChunkBytes;
        large += lastIsLarge;
      }
    }
  };
  walk(walk, *p.root());
  EXPECT_GT(large, 0);
  EXPECT_EQ(syncWrites, large + (lastIsLarge ? 0 : 1));
  // On the fly the tree stays in the order of the records.
  EXPECT_EQ(p.root()->GetSortMode(), kSortIso);
}

TEST(ImageWriter, FailedWriteStopsTheStream) {
  TempDir tmp;
  imgtest::MakeToolTree(tmp / "src");
  auto p = imgtest::FromFolder(tmp / "src", 5);
  std::vector<unsigned char> buffer(isoimage::kMinBuffer);
  for (int failAt : {0, 3, 9, 20}) {
    ScriptedStream s;
    s.failWriteAt = failAt;
    EXPECT_FALSE(isoimage::CreateImage(*p.track, s, 0, buffer.data(), false, isoimage::kDefaultByteLimit));
    EXPECT_EQ(s.Writes().size(), static_cast<size_t>(failAt + 1));
  }
  ScriptedStream s;
  s.polls = {0, 0, 0, -1};
  EXPECT_FALSE(isoimage::CreateImage(*p.track, s, 0, buffer.data(), false, isoimage::kDefaultByteLimit));
  EXPECT_EQ(s.Writes().size(), 3u);
}

// Path tables far larger than the buffer are written in pieces; the image
// reads back with every directory.
TEST(ImageWriter, PathTablesLargerThanTheBuffer) {
  TempDir tmp;
  auto p = imgtest::FromFolder("", 5);
  // 1200 directories with 64-unit names: a Joliet table of about 160 KB.
  for (int i = 0; i < 40; ++i) {
    auto* d = new FileNode();
    d->Names().SetName("Verzeichnis " + std::to_string(100 + i) + std::string(49, 'x'));
    ASSERT_TRUE(p.root()->AddChild(d));
    for (int k = 0; k < 29; ++k) {
      auto* e = new FileNode();
      e->Names().SetName("Unterverzeichnis " + std::to_string(100 + k) + std::string(44, 'y'));
      ASSERT_TRUE(d->AddChild(e));
    }
  }
  std::string img = BuildImage(*p.track, tmp / "pt.img");
  const IsoLayoutInfo& l = p.track->GetLayout();
  EXPECT_GT(l.jolietPathTableBytes, 2 * isoimage::kMinBuffer);
  isoread::MemorySource source(reinterpret_cast<const unsigned char*>(img.data()), img.size());
  isoread::ImportResult r = isoread::ImportTrack(source, 0);
  ASSERT_TRUE(r.project) << r.error;
  auto* track = static_cast<ISO_Track*>(r.project->GetChild(0));
  EXPECT_EQ(imgtest::ListTree(*track->GetRoot(), true), imgtest::ListTree(*p.root(), true));
  // Each big-endian table holds the same records as its little-endian one.
  struct Pair {
    int64_t bytes;
    int32_t l, m;
  } pairs[] = {{l.pathTableBytes, l.pathTableLocation, l.pathTableMLocation},
               {l.jolietPathTableBytes, l.jolietPathTableLocation, l.jolietPathTableMLocation}};
  for (const Pair& t : pairs) {
    const size_t bytes = static_cast<size_t>(t.bytes);
    std::string lt = img.substr(static_cast<size_t>(t.l) * 2048, bytes);
    std::string mt = img.substr(static_cast<size_t>(t.m) * 2048, bytes);
    ASSERT_EQ(lt.size(), bytes);
    for (size_t pos = 0; pos < bytes;) {
      auto* a = reinterpret_cast<const unsigned char*>(lt.data() + pos);
      auto* b = reinterpret_cast<const unsigned char*>(mt.data() + pos);
      ASSERT_EQ(GetLE32(a + 2), GetBE32(b + 2));
      ASSERT_EQ(GetLE16(a + 6), GetBE16(b + 6));
      ASSERT_EQ(Field(a, 8, a[0]), Field(b, 8, b[0]));
      pos += 8 + a[0] + (a[0] & 1);
    }
  }
}

// Written and read back: the import gives the tree that was written, in
// every name mode.
TEST(ImageWriter, ImageReadsBackIntoTheSameTree) {
  TempDir tmp;
  imgtest::MakeToolTree(tmp / "src");
  for (int16_t mode = 1; mode <= 5; ++mode) {
    SCOPED_TRACE(mode);
    auto p = imgtest::FromFolder(tmp / "src", mode);
    std::string img = BuildImage(*p.track, tmp / "rt.img", 300);
    isoread::MemorySource source(reinterpret_cast<const unsigned char*>(img.data()), img.size(), 300);
    isoread::ImportResult r = isoread::ImportTrack(source, 300);
    ASSERT_TRUE(r.project) << r.error;
    auto* track = static_cast<ISO_Track*>(r.project->GetChild(0));
    const bool joliet = mode == 5;
    EXPECT_EQ(imgtest::ListTree(*track->GetRoot(), joliet), imgtest::ListTree(*p.root(), joliet));
    EXPECT_EQ(track->GetText(ISO_Track::kVolume), "PROJEKT");
  }
}

// A fixed tree (names, sizes, contents and times) on a fixed clock in a
// fixed zone gives the same image bytes on any machine: small files gathered
// across pieces, files larger than a piece, empty files, names that collide
// in 8.3, umlauts, a hidden file, 64-character names (the ISO name of a
// file keeps its extension) and nested folders.
void MakeFixedTree(const std::string& dir) {
  unsigned seed = 100;
  int64_t when = 1262304000;  // 2010-01-01
  auto stamp = [&when](const std::string& path) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    when += 86399;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
  };
  std::vector<std::string> files;
  auto file = [&](const std::string& rel, size_t size) {
    imgtest::WriteAll(dir + "/" + rel, imgtest::Content(size, seed++));
    files.push_back(dir + "/" + rel);
  };
  for (int i = 0; i < 150; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "viele/file_%06d.txt", i);
    file(name, static_cast<size_t>(i * 797 % 9001));
  }
  const size_t sizes[] = {0, 1, 2047, 2048, 2049, 61439, 61440, 61441, 200001};
  for (size_t s : sizes) file("groessen/size" + std::to_string(s) + ".bin", s);
  file("Ärger-Datei.txt", 300);
  file(".versteckt", 77);
  file(std::string(60, 'L') + ".txt", 10);
  file("a/b/c/tief.txt", 4096);
  file("a/" + std::string(64, 'D') + "/inner.txt", 70000);
  file("a/B/gross.bin", 130000);
  std::filesystem::create_directories(dir + "/a/empty");
  // Folders after what they hold, inner ones first.
  const std::string folders[] = {"viele", "groessen", "a/b/c", "a/b", "a/B", "a/" + std::string(64, 'D'),
                                 "a/empty", "a"};
  for (const std::string& f : files) stamp(f);
  for (const std::string& d : folders) stamp(dir + "/" + d);
}

TEST(ImageWriter, ImageOfAFixedTreeKeepsItsBytes) {
  if (!kt_test::HaveTool("sha256sum")) QUILLORY_CANNOT_RUN() << "sha256sum is not installed";
  TempDir tmp;
  kt_test::TzScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
  KT_ManualClock clock;
  clock.SetWallSeconds(1700000000);
  KT_ClockScope scope(&clock);
  MakeFixedTree(tmp / "src");
  // Names made before the build (and made again by its layout), or planned
  // by a sector count first and put on the entries by the layout. In mode 5
  // the second pass visits the entries in the order the first one gave
  // them, so the counters of names alike in 8.3 differ between the two.
  struct Case {
    int16_t mode;
    bool countedFirst;
    const char* sha256;
  } cases[] = {
      {5, false, "25fa8ba00c5d83cbad5ffb043bcc4314436b242321eb171f716567eeae1a7d2d"},
      {5, true, "b8d6c54c7ebb8d3d4669bb32890f12d7de78da0b062e791dced28161d6980b6e"},
      {1, false, "ceb4a0697e99a84dd7335fc9a27e3ee4a25ee0a3b05357200d7e7c5f2eadefb9"},
      {1, true, "ceb4a0697e99a84dd7335fc9a27e3ee4a25ee0a3b05357200d7e7c5f2eadefb9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.countedFirst ? " counted first" : ""));
    imgtest::Project p;
    if (c.countedFirst) {
      p.project = std::make_unique<Node_CDProject>();
      p.project->SetName("PROJEKT");
      p.track = new ISO_Track();
      ASSERT_TRUE(p.project->AddChild(p.track));
      p.track->SetNameMode(c.mode);
      auto* root = new FileNode();
      root->Names().SetSourcePath(tmp / "src");
      root->SetScanned(false, false);
      ASSERT_TRUE(p.track->AddChild(root));
      root->ScanTree();
      EXPECT_GT(p.track->GetSectorCount(), 0);
    } else {
      p = imgtest::FromFolder(tmp / "src", c.mode);
    }
    BuildImage(*p.track, tmp / "fixed.img");
    kt_test::ToolResult r = kt_test::RunTool({"sha256sum", tmp / "fixed.img"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.substr(0, 64), c.sha256);
  }
}

// The folder is named in a sentence that reads right on Linux, without the
// separator at its end; a name holding a conversion is shown as it is.
TEST(ImageWriter, NoSpaceMessageNamesTheFolder) {
  const struct {
    const char* folder;
    const char* shown;
  } cases[] = {{"/tmp/x/", "/tmp/x"}, {"/tmp/x", "/tmp/x"}, {"/", "/"}, {"/tmp/%lu/", "/tmp/%lu"}};
  for (const auto& c : cases) {
    EXPECT_EQ(isoimage::NoSpaceText(c.folder, 700000000, 12345),
              std::string("Im Ordner ") + c.shown +
                  " ist nicht genügend Speicherplatz vorhanden.\nBenötigt werden 700000 KByte, vorhanden sind 12 KByte");
  }
  EXPECT_NE(isoimage::NoSpaceText("/tmp/x/", 1000, -1).find("vorhanden sind 0 KByte"), std::string::npos);
}

TEST(ImageWriter, NoSpaceAndBadArguments) {
  TempDir tmp;
  auto p = imgtest::FromFolder("", 1);
  EXPECT_STREQ(isoimage::CreateImageFile(*p.track, "", 0, nullptr), "internal Error");
  p.track->SetBuilding(true);
  EXPECT_STREQ(isoimage::CreateImageFile(*p.track, tmp / "x.img", 0, nullptr), "internal Error");
  p.track->SetBuilding(false);
  const char* err = isoimage::CreateImageFile(*p.track, tmp / "no/such/folder/x.img", 0, nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_FALSE(std::filesystem::exists(tmp / "no"));
}

}  // namespace

// An image and a project written to a name that is a symbolic link go to
// the link's target: the link stays a link, and isoinfo reads the image
// behind it.
TEST(ImageWriter, ImageAndProjectWrittenThroughASymbolicLinkKeepTheLink) {
  if (!kt_test::HaveTool("isoinfo")) QUILLORY_CANNOT_RUN() << "isoinfo is not installed";
  TempDir tmp;
  Boxes boxes;
  imgtest::WriteAll(tmp / "src/inhalt.txt", "hallo");
  auto p = imgtest::FromFolder(tmp / "src", 5);
  std::filesystem::create_directories(tmp / "kept");
  for (const char* name : {"disc.img", "disc.vxp"}) {
    imgtest::WriteAll(tmp / "kept/" + name, "old");
    std::filesystem::create_symlink(tmp / "kept/" + name, tmp / name);
  }

  ASSERT_EQ(isoimage::CreateImageFile(*p.track, tmp / "disc.img", 0, nullptr), nullptr);
  std::string error;
  ASSERT_TRUE(prjfile::SaveProject(*p.project, tmp / "disc.vxp", &error)) << error;

  for (const char* name : {"disc.img", "disc.vxp"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(tmp / name)) << name;
    EXPECT_NE(kt_test::ReadFileBytes(tmp / "kept/" + name), "old") << name;
  }
  EXPECT_TRUE(prjfile::LoadProject(tmp / "kept/disc.vxp", &error)) << error;
  std::string listing;
  if (FILE* f = ::popen(("isoinfo -l -i '" + std::string(tmp / "kept/disc.img") + "' 2>&1").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) listing.append(buf, n);
    ::pclose(f);
  }
  EXPECT_NE(listing.find("  INHALT.TXT"), std::string::npos) << listing;
}
