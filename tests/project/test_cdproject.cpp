// Project and track nodes and the image side file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <memory>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "prj_test_util.h"

namespace {

using prjtest::TempDir;

std::string WaveHeader(int channels, int rate, int align, int bits) {
  unsigned char h[44] = {};
  std::memcpy(h, "RIFF", 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  PutLE16(h + 20, 1);
  PutLE16(h + 22, static_cast<uint32_t>(channels));
  PutLE32(h + 24, static_cast<uint32_t>(rate));
  PutLE16(h + 32, static_cast<uint32_t>(align));
  PutLE16(h + 34, static_cast<uint32_t>(bits));
  std::memcpy(h + 36, "data", 4);
  return std::string(reinterpret_cast<char*>(h), 44);
}

TEST(CDProject, NamesCountUpDuringTheRun) {
  int next = Node_CDProject::PeekProjectCounter();
  Node_CDProject a, b;
  EXPECT_EQ(a.GetName(), "PROJEKT" + std::to_string(next));
  EXPECT_EQ(b.GetName(), "PROJEKT" + std::to_string(next + 1));
  EXPECT_EQ(a.GetPath(), a.GetName() + ": ");
  a.SetName(std::string(300, 'n'));
  EXPECT_EQ(a.GetName().size(), 255u);
}

TEST(CDProject, AdmissionLengthAndReadiness) {
  TempDir dir;
  std::string wav = dir.MakeFileBytes("a.wav", WaveHeader(2, 44100, 4, 16) + std::string(2352 * 20 - 44, '\0'));
  std::string img1 = dir.MakeFile("one.bin", 2048 * 30);
  std::string img2 = dir.MakeFile("two.bin", 2048 * 10);

  Node_CDProject p;
  EXPECT_FALSE(p.IsReady());
  EXPECT_EQ(p.GetLength(), 0);
  ASSERT_TRUE(p.AddChild(new AudioTrack(wav)));
  ASSERT_TRUE(p.AddChild(new VX_ExternImageTrack(img1)));
  ASSERT_TRUE(p.AddChild(new VX_ExternImageTrack(img2)));
  EXPECT_EQ(p.GetLength(), 20 + 30 + 10 + 2 * 150);
  EXPECT_TRUE(p.IsReady());

  // A data track is admitted once and sorts first.
  ASSERT_TRUE(p.AddChild(new ISO_Track()));
  EXPECT_EQ(p.GetChild(0)->GetType(), kNodeIsoTrack);
  auto second = std::make_unique<ISO_Track>();
  EXPECT_FALSE(p.AddChild(second.get()));
  EXPECT_FALSE(p.CanAdd(second.get()));
  EXPECT_FALSE(p.IsReady());  // the data track has no image yet

  // Other nodes are refused; a file entry may be dropped, a directory not.
  auto file = std::make_unique<FileNode>("/x/y", false, 1);
  auto folder = std::make_unique<FileNode>();
  EXPECT_TRUE(p.CanAdd(file.get()));
  EXPECT_FALSE(p.CanAdd(folder.get()));
  EXPECT_FALSE(p.AddChild(file.get()));
}

TEST(CDProject, TrackNumbersStayUniqueAfterRemoval) {
  Node_CDProject p;
  auto* a = new VX_ExternImageTrack("/a.bin");
  auto* b = new VX_ExternImageTrack("/b.bin");
  auto* c = new AudioTrack("/missing.wav");  // missing file: admitted
  ASSERT_TRUE(p.AddChild(a));
  ASSERT_TRUE(p.AddChild(b));
  ASSERT_TRUE(p.AddChild(c));
  EXPECT_EQ(c->GetTrackNumber(), 2);
  ASSERT_TRUE(p.RemoveChild(a));
  delete a;
  // Two tracks are left, numbered 1 and 2: a new one must not take 2.
  auto* d = new VX_ExternImageTrack("/d.bin");
  ASSERT_TRUE(p.AddChild(d));
  EXPECT_EQ(d->GetTrackNumber(), 3);
  p.RenumberTracks();
  EXPECT_EQ(static_cast<Node_CDTrack*>(p.GetChild(2))->GetTrackNumber(), 2);
}

TEST(AudioTrackTest, WaveHeaderDecidesAdmission) {
  TempDir dir;
  struct {
    int channels, rate, align, bits;
    bool valid;
  } cases[] = {{2, 44100, 4, 16, true},  {2, 44100, 2, 16, true},  {1, 44100, 2, 16, false},
               {2, 48000, 4, 16, false}, {2, 44100, 2, 8, false},  {2, 44100, 8, 16, false}};
  int i = 0;
  for (auto c : cases) {
    std::string path = dir.MakeFileBytes("w" + std::to_string(i++) + ".wav",
                                         WaveHeader(c.channels, c.rate, c.align, c.bits));
    auto* t = new AudioTrack(path);
    Node_CDProject p;
    bool added = p.AddChild(t);
    EXPECT_EQ(t->IsValidWave(), c.valid);
    EXPECT_EQ(added, c.valid);
    if (!added) delete t;
  }
  AudioTrack shortFile(dir.MakeFile("short.wav", 10));
  EXPECT_FALSE(shortFile.IsValidWave());
}

TEST(AudioTrackTest, SectorCountsAndFileChange) {
  TempDir dir;
  std::string exact = dir.MakeFileBytes("exact.wav", WaveHeader(2, 44100, 4, 16) + std::string(2352 * 100 - 44, 0));
  std::string more = dir.MakeFileBytes("more.wav", WaveHeader(2, 44100, 4, 16) + std::string(2352 * 100, 0));
  EXPECT_EQ(AudioTrack(exact).GetSectorCount(), 100);
  EXPECT_EQ(AudioTrack(more).GetSectorCount(), 101);
  EXPECT_EQ(AudioTrack("/nope.wav").GetSectorCount(), 0);

  AudioTrack t;
  EXPECT_EQ(t.GetName(), "<Noname>");
  t.SetFile(dir.MakeFile("bad.wav", 100));
  EXPECT_TRUE(t.GetFileName().empty());
  t.SetFile(exact);
  EXPECT_EQ(t.GetFileName(), exact);
  EXPECT_EQ(t.GetName(), "exact");
}

struct SideCase {
  const char* name;
  bool writeSide;
  int32_t block;
  uint8_t mode;
  bool stale;
  int type, expectMode, expectForm, expectBlock;
};

TEST(ImageTrack, SettingsFromTheSideFile) {
  SideCase cases[] = {
      {"TRACK.BIN", false, 0, 0, false, kTrackData, 1, 1, 2048},
      {"TRACK.wav", false, 0, 0, false, kTrackAudio, 1, 1, 2352},
      {"a.img", true, 2324, 2, false, kTrackData, 2, 2, 2324},
      {"b.img", true, 2336, 2, false, kTrackData, 2, 1, 2336},  // 2336 is kept
      {"c.img", true, 2048, 2, false, kTrackData, 2, 1, 2048},
      {"d.img", true, 2352, 1, false, kTrackAudio, 1, 1, 2352},
      {"e.img", true, 2352, 1, true, kTrackData, 1, 1, 2048},   // stale: unchanged
  };
  TempDir dir;
  for (const SideCase& c : cases) {
    std::string img = dir.MakeFile(c.name, 4096);
    if (c.writeSide) {
      ImageInfo written(img, 0, c.block, c.mode);
      EXPECT_TRUE(written.written);
    }
    if (c.stale) {
      struct utimbuf t {1000000, 1000000};
      ::utime(img.c_str(), &t);
    }
    VX_ExternImageTrack track;
    track.SetName(img);
    EXPECT_EQ(track.GetFileName(), img);
    EXPECT_EQ(track.GetTrackType(), c.type) << c.name;
    EXPECT_EQ(track.GetMode(), c.expectMode) << c.name;
    EXPECT_EQ(track.GetForm(), c.expectForm) << c.name;
    EXPECT_EQ(track.GetBlockSize(), c.expectBlock) << c.name;
  }
}

TEST(ImageTrack, SettersAndName) {
  VX_ExternImageTrack t;
  EXPECT_EQ(t.GetName(), "<Unbenannt>");
  t.SetForm(2);
  t.SetMode(2);
  EXPECT_EQ(t.GetBlockSize(), 2324);
  t.SetForm(1);
  EXPECT_EQ(t.GetBlockSize(), 2048);
  t.SetTrackType(kTrackAudio);
  EXPECT_EQ(t.GetBlockSize(), 2352);
  t.SetTrackType(kTrackData);
  EXPECT_EQ(t.GetBlockSize(), 2048);
  t.SetBlockSize(2336);
  EXPECT_EQ(t.GetBlockSize(), 2336);
}

TEST(ImageInfoTest, RoundTripAndDamagedSideFiles) {
  TempDir dir;
  std::string img = dir.MakeFile("disc.iso", 2048 * 3);
  EXPECT_EQ(ImageInfo::SideFilePath(img), dir / "disc.VXI");
  EXPECT_EQ(ImageInfo::SideFilePath("/a.b/noext"), "/a.b/noext.VXI");
  {
    ImageInfo w(img, 12345, 2336, 2);
  }
  ImageInfo r(img);
  EXPECT_TRUE(r.fromSideFile);
  EXPECT_EQ(r.path, img);
  EXPECT_EQ(r.start, 12345);
  EXPECT_EQ(r.blockSize, 2336);
  EXPECT_EQ(r.mode, 2);
  EXPECT_TRUE(r.IsCurrent());

  // Damaged side files: a cut record, a negative and a huge path length.
  std::string side = ImageInfo::SideFilePath(img);
  for (std::string bytes : {std::string("\x05\x00/ab", 5), std::string("\xFF\xFF", 2) + std::string(20, 'x'),
                            std::string("\xFF\x7F", 2) + std::string(20, 'x'), std::string()}) {
    dir.MakeFileBytes("disc.VXI", bytes);
    ImageInfo d(img);
    EXPECT_FALSE(d.fromSideFile);
    EXPECT_EQ(d.blockSize, 2048);
    EXPECT_EQ(d.start, 0);
    EXPECT_TRUE(d.IsCurrent());
  }
  ImageInfo missing(dir / "gone.img");
  EXPECT_FALSE(missing.IsCurrent());
  (void)side;
}

}  // namespace
