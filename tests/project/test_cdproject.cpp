// Project and track nodes and the image side file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstring>
#include <memory>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "lib/kt_messages.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "prj_test_util.h"

namespace {

using prjtest::TempDir;

// A WAV file: RIFF form, a "fmt " chunk of fmtSize bytes (16, 18 or 40 for
// the extensible form), chunks before the data, and the data chunk whose
// header announces `declared` bytes while the file holds `present`.
std::string Wave(int channels, int rate, int align, int bits, int64_t declared, int64_t present,
                 const std::string& before = "", int fmtSize = 16, int tag = 1) {
  // Filled with zeros first, so what is not set below stays 0, such as the extension size of the
  // 18-byte form.
  std::string fmt(static_cast<size_t>(fmtSize), '\0');
  auto* f = reinterpret_cast<unsigned char*>(fmt.data());
  // The 40-byte form carries 0xFFFE here and its real tag at offset 24, so a reader has to look
  // there to tell PCM (1) from the "not PCM" case (3).
  PutLE16(f, static_cast<uint32_t>(fmtSize == 40 ? 0xFFFE : tag));
  PutLE16(f + 2, static_cast<uint32_t>(channels));
  PutLE32(f + 4, static_cast<uint32_t>(rate));
  PutLE32(f + 8, static_cast<uint32_t>(rate * align));
  PutLE16(f + 12, static_cast<uint32_t>(align));
  PutLE16(f + 14, static_cast<uint32_t>(bits));
  if (fmtSize == 40) {
    // The extension size: 22 bytes follow the first 18, which makes 40.
    PutLE16(f + 16, 22);
    PutLE16(f + 24, static_cast<uint32_t>(tag));  // the sub-format GUID starts with the tag
  }
  // Builds only the 8-byte header, a four-character id and a little-endian size; the caller
  // appends the content. The string is made with an explicit length because the size usually holds
  // zero bytes.
  auto chunk = [](const char* id, uint32_t size) {
    unsigned char h[8];
    std::memcpy(h, id, 4);
    PutLE32(h + 4, size);
    return std::string(reinterpret_cast<char*>(h), 8);
  };
  std::string body = "WAVE" + chunk("fmt ", static_cast<uint32_t>(fmtSize)) + fmt + before +
                     chunk("data", static_cast<uint32_t>(declared)) + std::string(static_cast<size_t>(present), '\x11');
  // The RIFF size is the one the whole file would have, so a cut file contradicts itself only by
  // its length. With 705600 bytes declared and 98784 present, the body is 98820 bytes and the
  // header says 98820 + 606816 = 705636.
  return chunk("RIFF", static_cast<uint32_t>(4 + body.size() - 4 + declared - present)) + body;
}

std::string CdWave(int64_t bytes, const std::string& before = "") {
  return Wave(2, 44100, 4, 16, bytes, bytes, before);
}

TEST(CDProject, NamesCountUpDuringTheRun) {
  // The counter runs on across the tests of one process, so the expected names start from its
  // present value, not from a fixed number.
  int next = Node_CDProject::PeekProjectCounter();
  Node_CDProject a, b;
  EXPECT_EQ(a.GetName(), "PROJEKT" + std::to_string(next));
  EXPECT_EQ(b.GetName(), "PROJEKT" + std::to_string(next + 1));
  EXPECT_EQ(a.GetPath(), a.GetName() + ": ");
  // A name is cut to 255 characters rather than refused.
  a.SetName(std::string(300, 'n'));
  EXPECT_EQ(a.GetName().size(), 255u);
}

TEST(CDProject, AdmissionLengthAndReadiness) {
  TempDir dir;
  std::string wav = dir.MakeFileBytes("a.wav", CdWave(2352 * 20));
  std::string img1 = dir.MakeFile("one.bin", 2048 * 30);
  std::string img2 = dir.MakeFile("two.bin", 2048 * 10);

  Node_CDProject p;
  EXPECT_FALSE(p.IsReady());
  EXPECT_EQ(p.GetLength(), 0);
  // A project owns the nodes it admits, so they are passed as plain new objects and never deleted
  // here.
  ASSERT_TRUE(p.AddChild(new AudioTrack(wav)));
  ASSERT_TRUE(p.AddChild(new VX_ExternImageTrack(img1)));
  ASSERT_TRUE(p.AddChild(new VX_ExternImageTrack(img2)));
  // 47040 bytes of audio are 20 sectors of 2352, and the images hold 30 and 10 blocks of 2048;
  // with two times 150 on top the length is 360.
  EXPECT_EQ(p.GetLength(), 20 + 30 + 10 + 2 * 150);
  EXPECT_TRUE(p.IsReady());

  // A data track is admitted once and sorts first.
  ASSERT_TRUE(p.AddChild(new ISO_Track()));
  // Added last, yet found at index 0: children are not kept purely in the order of insertion.
  EXPECT_EQ(p.GetChild(0)->GetType(), kNodeIsoTrack);
  // A refused node stays with the caller, so the unique_ptr keeps it and AddChild gets only the
  // bare pointer.
  auto second = std::make_unique<ISO_Track>();
  EXPECT_FALSE(p.AddChild(second.get()));
  EXPECT_FALSE(p.CanAdd(second.get()));
  EXPECT_FALSE(p.IsReady());  // the data track has no image yet

  // Other nodes are refused; a file entry may be dropped, a directory not.
  auto file = std::make_unique<FileNode>("/x/y", false, 1);
  auto folder = std::make_unique<FileNode>();
  // CanAdd and AddChild answer differently for the same file entry: true here, false below.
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
  // Numbers start at 0, so the third track has 2.
  EXPECT_EQ(c->GetTrackNumber(), 2);
  // Removing a track hands it back to the caller, who must delete it. The others keep their
  // numbers, which leaves 0 unused.
  ASSERT_TRUE(p.RemoveChild(a));
  delete a;
  // Two tracks are left, numbered 1 and 2: a new one must not take 2.
  auto* d = new VX_ExternImageTrack("/d.bin");
  ASSERT_TRUE(p.AddChild(d));
  EXPECT_EQ(d->GetTrackNumber(), 3);
  // Renumbering closes the gap: numbers follow the position again, so the child at index 2 has
  // number 2.
  p.RenumberTracks();
  EXPECT_EQ(static_cast<Node_CDTrack*>(p.GetChild(2))->GetTrackNumber(), 2);
}

TEST(AudioTrackTest, WaveFileDecidesAdmission) {
  TempDir dir;
  // The length is given because the size field holds zero bytes, at which a plain literal would
  // end: 8 bytes of header and 4 of content.
  const std::string list = std::string("LIST\x04\0\0\0INFO", 12);
  // The seconds in the expected texts are bytes divided by 44100 * 4 = 176400 per second: 705600
  // gives 4,00 and 98784 gives 0,56.
  struct {
    const char* what;
    std::string file;
    bool valid;
    const char* problem;  // part of the text for the user
  } cases[] = {
      {"CD audio", Wave(2, 44100, 4, 16, 2352, 2352), true, ""},
      {"block align 2", Wave(2, 44100, 2, 16, 2352, 2352), true, ""},
      {"18-byte format chunk", Wave(2, 44100, 4, 16, 2352, 2352, "", 18), true, ""},
      {"extensible PCM", Wave(2, 44100, 4, 16, 2352, 2352, "", 40), true, ""},
      {"LIST before the data", CdWave(2352, list), true, ""},
      {"mono", Wave(1, 44100, 2, 16, 2352, 2352), false, "falsches Audioformat"},
      {"48 kHz", Wave(2, 48000, 4, 16, 2352, 2352), false, "falsches Audioformat"},
      {"8 bits", Wave(2, 44100, 2, 8, 2352, 2352), false, "falsches Audioformat"},
      {"block align 8", Wave(2, 44100, 8, 16, 2352, 2352), false, "falsches Audioformat"},
      {"not PCM", Wave(2, 44100, 4, 16, 2352, 2352, "", 16, 3), false, "falsches Audioformat"},
      {"extensible, not PCM", Wave(2, 44100, 4, 16, 2352, 2352, "", 40, 3), false, "falsches Audioformat"},
      {"no WAV at all", std::string(100, 'x'), false, "falsches Audioformat"},
      {"4 s promised, 0.56 s there", Wave(2, 44100, 4, 16, 705600, 98784), false,
       "unvollständig: ihr Kopf verspricht 4,00 s Audio, sie enthält aber nur 0,56 s"},
      {"header alone", Wave(2, 44100, 4, 16, 705600, 0), false, "verspricht 4,00 s Audio, sie enthält aber nur 0,00 s"},
      {"no samples", Wave(2, 44100, 4, 16, 0, 0), false, "enthält keine Audiodaten"},
  };
  // Supplies the one text whose wording the table looks for; every other id gets null.
  KT_SetMessageSource([](int id) -> const char* {
    return id == 1100 ? "Die Datei %s hat ein falsches Audioformat" : nullptr;
  });
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir.MakeFileBytes("w" + std::to_string(i++) + ".wav", c.file);
    // On the heap because the project takes the track over if it admits it; each case has a fresh
    // project.
    auto* t = new AudioTrack(path);
    Node_CDProject p;
    bool added = p.AddChild(t);
    EXPECT_EQ(t->IsValidWave(), c.valid);
    EXPECT_EQ(added, c.valid);
    EXPECT_NE(t->WaveProblem().find(c.problem), std::string::npos) << t->WaveProblem();
    // Only a refused track is still ours; an admitted one is deleted along with the project. The
    // checks above read the track, so this has to come last.
    if (!added) delete t;
  }
  // The message source outlives this test unless it is reset. The loop uses only EXPECT, which
  // does not leave the test, so a failed case still gets here.
  KT_SetMessageSource(nullptr);
}

TEST(AudioTrackTest, SectorCountsAreTheSamplesWhateverTheChunks) {
  TempDir dir;
  const std::string list = std::string("LIST\x0a\0\0\0INFOISFTab", 18);
  // Sectors are the data bytes divided by 2352, rounded up: 707364 / 2352 = 300.75 gives 301, and
  // one byte beyond 100 sectors gives 101. For a cut file the bytes present count, not those
  // declared.
  struct {
    const char* what;
    std::string file;
    int64_t bytes, sectors;
  } cases[] = {
      {"100 sectors", CdWave(2352 * 100), 2352 * 100, 100},
      {"a byte more", CdWave(2352 * 100 + 1), 2352 * 100 + 1, 101},
      {"4.01 s: 300.75 sectors", CdWave(707364), 707364, 301},
      {"a LIST chunk is no audio", CdWave(2352 * 100, list), 2352 * 100, 100},
      {"tags behind the data", CdWave(2352 * 100) + list, 2352 * 100, 100},
      {"cut file: what it holds", Wave(2, 44100, 4, 16, 2352 * 100, 2352 * 2), 2352 * 2, 2},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AudioTrack t(dir.MakeFileBytes("s" + std::to_string(i++) + ".wav", c.file));
    EXPECT_EQ(t.GetDataBytes(), c.bytes);
    EXPECT_EQ(t.GetSectorCount(), c.sectors);
  }
  EXPECT_EQ(AudioTrack("/nope.wav").GetSectorCount(), 0);
}

TEST(AudioTrackTest, FileChangeTakesOnlyUsableWaveFiles) {
  TempDir dir;
  std::string exact = dir.MakeFileBytes("exact.wav", CdWave(2352 * 100));
  AudioTrack t;
  EXPECT_EQ(t.GetName(), "<Noname>");
  // The unusable files come before the good one, while the file name is still empty, so an empty
  // name afterwards shows that nothing was taken.
  t.SetFile(dir.MakeFile("bad.wav", 100));
  EXPECT_TRUE(t.GetFileName().empty());
  t.SetFile(dir.MakeFileBytes("cut.wav", Wave(2, 44100, 4, 16, 2352 * 100, 2352)));
  EXPECT_TRUE(t.GetFileName().empty()) << "a cut file is not taken";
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
      // Constructing an ImageInfo with all four values writes the side file next to the image.
      ImageInfo written(img, 0, c.block, c.mode);
      EXPECT_TRUE(written.written);
    }
    if (c.stale) {
      // Moves the image's time after the side file was written, so the two no longer match. The
      // e.img row has the same block and mode as d.img but stays a data track of 2048.
      struct utimbuf t {1000000, 1000000};
      ::utime(img.c_str(), &t);
    }
    VX_ExternImageTrack track;
    // Setting the name also takes the file and reads its settings, so the side file and the time
    // must be in place before.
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
  // Each of these setters works out the block size anew from type, mode and form: form 2 set first
  // still counts once mode 2 is set, giving 2324. SetBlockSize at the end puts in 2336 directly.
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
  // A dot in a folder name is no extension: with none on the file itself, the suffix is appended.
  EXPECT_EQ(ImageInfo::SideFilePath("/a.b/noext"), "/a.b/noext.VXI");
  {
    // Writes the side file that the path-only constructor below reads back.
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
  // The record opens with a little-endian 16-bit path length: 5 with only three bytes behind it,
  // then -1, then 32767 with 20 bytes behind it, and last a file without even a length.
  for (std::string bytes : {std::string("\x05\x00/ab", 5), std::string("\xFF\xFF", 2) + std::string(20, 'x'),
                            std::string("\xFF\x7F", 2) + std::string(20, 'x'), std::string()}) {
    dir.MakeFileBytes("disc.VXI", bytes);
    ImageInfo d(img);
    // A damaged side file counts as none: the defaults of 2048 and 0 apply, and the info is
    // current because the image itself exists.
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
