// Reading back: descriptors into the data track, path-table and directory
// records into entries, and an import that refuses every malformed file
// system with a message instead of crashing or looping.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "image_test_util.h"
#include "lib/lib_test_util.h"
#include "project/iso_reader.h"
#include "project/iso_writer.h"

namespace {

using kt_test::TempDir;

// Fills in only what the tests share: the type byte, the standard identifier, version 1 and a
// logical block size of 2048 in both byte orders at offset 128. The rest stays zero until a test
// sets it.
std::vector<unsigned char> Descriptor(unsigned char type) {
  std::vector<unsigned char> d(2048, 0);
  d[0] = type;
  memcpy(d.data() + 1, "CD001", 5);
  d[6] = 1;
  PutBoth16(d.data() + 128, 2048);
  return d;
}

// The field is blanked first, so a short text ends in padding as on a real disc. The copy uses the
// text's own length, so text must not be longer than len.
void PutText(std::vector<unsigned char>& d, size_t off, size_t len, const std::string& text) {
  memset(d.data() + off, ' ', len);
  memcpy(d.data() + off, text.data(), text.size());
}

// The field size counts 16-bit units, so 16 units cover 32 bytes. One input byte becomes one
// big-endian unit, which suits ASCII and Latin-1 but not multi-byte UTF-8.
void PutUnits(std::vector<unsigned char>& d, size_t off, size_t units, const std::string& text) {
  FillJolietBlanks(d.data() + off, units * 2);
  for (size_t i = 0; i < text.size(); ++i) PutBE16(d.data() + off + 2 * i, static_cast<unsigned char>(text[i]));
}

TEST(ReadBack, PrimaryDescriptor) {
  auto d = Descriptor(1);
  PutText(d, 40, 32, "MYDISC");
  // The line break sits before the blank padding, so the expected "LINUX" needs both stripped from
  // the end.
  PutText(d, 8, 32, "LINUX\r\n");
  // Fills the field to its last byte, leaving no blank to mark the end. The track is expected to
  // keep 99 of the 128 characters.
  PutText(d, 318, 128, std::string(128, 'P'));
  memcpy(d.data() + 813, "1999123123595900", 16);
  // The time expected below is the recorded 23:59:59, so the zone byte must not shift it.
  d[813 + 16] = 0x30;  // any zone
  PutBoth32(d.data() + 80, 5000);
  PutBoth32(d.data() + 132, 10);
  // The path table location is stored in little-endian order only, unlike the volume size and path
  // table size above.
  PutLE32(d.data() + 140, 20);
  ISO_Track t;
  isoread::VolumeInfo v;
  std::string error;
  ASSERT_TRUE(isoread::ReadPrimaryDescriptor(t, d.data(), v, &error)) << error;
  EXPECT_EQ(t.GetText(ISO_Track::kVolume), "MYDISC");
  EXPECT_EQ(t.GetText(ISO_Track::kSystem), "LINUX");
  EXPECT_EQ(t.GetText(ISO_Track::kPublisher), std::string(99, 'P'));
  EXPECT_EQ(t.creationDate, KT_Time(1999, 12, 31, 23, 59, 59));
  EXPECT_EQ(v.volumeSpaceSectors, 5000);
  EXPECT_EQ(v.pathTableBytes, 10);
  EXPECT_EQ(v.pathTableLocation, 20);
}

TEST(ReadBack, JolietDescriptorReadsEachFieldsOwnUnits) {
  auto d = Descriptor(2);
  // These three bytes are the escape sequence that marks the descriptor as Joliet.
  d[88] = 0x25, d[89] = 0x2F, d[90] = 0x45;
  PutUnits(d, 8, 16, "SYSTEM");
  PutUnits(d, 40, 16, "VOLUME");
  PutUnits(d, 702, 18, "COPY");
  ISO_Track t;
  isoread::VolumeInfo v;
  ASSERT_TRUE(isoread::ReadJolietDescriptor(t, d.data(), v));
  EXPECT_TRUE(v.joliet);
  EXPECT_EQ(t.GetText(ISO_Track::kSystem), "SYSTEM");
  EXPECT_EQ(t.GetText(ISO_Track::kVolume), "VOLUME");
  EXPECT_EQ(t.GetText(ISO_Track::kCopyrightFile), "COPY");
  // A supplementary descriptor without a UCS-2 escape is no Joliet one.
  d[90] = 0x41;
  EXPECT_FALSE(isoread::ReadJolietDescriptor(t, d.data(), v));
}

TEST(ReadBack, OtherLogicalBlockSizesAreRefused) {
  for (uint32_t size : {512u, 1024u, 4096u}) {
    auto d = Descriptor(1);
    PutBoth16(d.data() + 128, size);
    ISO_Track t;
    isoread::VolumeInfo v;
    std::string error;
    EXPECT_FALSE(isoread::ReadPrimaryDescriptor(t, d.data(), v, &error));
    // The message must name the refused block size, so that the user learns why the disc was not
    // read.
    EXPECT_NE(error.find(std::to_string(size)), std::string::npos) << error;
  }
}

TEST(ReadBack, Records) {
  // The root's path-table record gives empty names.
  unsigned char root[10] = {1, 0, 22, 0, 0, 0, 1, 0, 0, 0};
  FileNode r;
  size_t len = 0;
  // The record takes 8 header bytes, a one-byte name and one pad byte, 10 in all. The length
  // handed back is what a caller adds to reach the next record.
  ASSERT_TRUE(isoread::FromPathTableRecord(r, root, sizeof root, &len));
  EXPECT_EQ(len, 10u);
  EXPECT_EQ(r.Names().GetIsoName(), "");
  EXPECT_EQ(r.GetExtent(), 22);
  EXPECT_TRUE(r.IsImported());
  EXPECT_TRUE(r.IsDirectory());
  // A record must fit what holds it.
  EXPECT_FALSE(isoread::FromPathTableRecord(r, root, 9));

  // README.TXT;1, hidden: names as recorded, not hidden.
  unsigned char rec[46] = {};
  // 33 header bytes and 12 name bytes make 45, padded to the even length 46.
  rec[0] = 46;
  PutBoth32(rec + 2, 30);
  PutBoth32(rec + 10, 1234);
  // The year counts from 1900, so 99 means 1999.
  rec[18] = 99, rec[19] = 12, rec[20] = 31, rec[21] = 23, rec[22] = 59, rec[23] = 58;
  // Bit 0 of the flags marks a hidden file; the entry is still expected to come out visible.
  rec[25] = 1;
  rec[32] = 12;
  memcpy(rec + 33, "README.TXT;1", 12);
  FileNode f;
  ASSERT_TRUE(isoread::FromDirectoryRecord(f, rec, sizeof rec));
  EXPECT_EQ(f.Names().GetIsoName(), "README.TXT;1");
  EXPECT_EQ(f.Names().GetJolietUtf8(), "README.TXT;1");
  EXPECT_EQ(f.GetSize(), 1234u);
  EXPECT_EQ(f.GetExtent(), 30);
  EXPECT_EQ(f.GetDate(), KT_Time(1999, 12, 31, 23, 59, 58));
  EXPECT_FALSE(f.IsHidden());
  EXPECT_FALSE(f.IsDirectory());
  // Name length beyond the record, record beyond what holds it.
  rec[32] = 14;
  EXPECT_FALSE(isoread::FromDirectoryRecord(f, rec, sizeof rec));
  // The valid name length is put back so that the next refusal can only come from the 40 bytes
  // offered for a 46-byte record.
  rec[32] = 12;
  EXPECT_FALSE(isoread::FromDirectoryRecord(f, rec, 40));

  // Joliet: the units become the name.
  unsigned char jrec[34 + 8] = {};
  jrec[0] = sizeof jrec;
  jrec[25] = 2;
  // The name length counts bytes, not characters: 8 bytes are four units.
  jrec[32] = 8;
  const unsigned char units[] = {0, 'G', 0, 0xFC, 0, 'n', 0, 'e'};
  memcpy(jrec + 33, units, 8);
  FileNode j;
  ASSERT_TRUE(isoread::FromJolietDirectoryRecord(j, jrec, sizeof jrec));
  EXPECT_EQ(j.Names().GetJolietUtf8(), "Gü" "ne");
  EXPECT_TRUE(j.IsDirectory());
}

// A malformed file system: each damage to a good image gives a message and
// no project.
class DamagedImage : public ::testing::Test {
 protected:
  // Writes a small good image to damage later. CreateImageFile returns null on success. The layout
  // and root extent are read after writing, so they describe the image kept in good_.
  void SetUp() override {
    imgtest::WriteAll(tmp_ / "src/a/b/c.txt", imgtest::Content(5000, 1));
    imgtest::WriteAll(tmp_ / "src/d.txt", imgtest::Content(100, 2));
    auto p = imgtest::FromFolder(tmp_ / "src", 1);
    ASSERT_EQ(isoimage::CreateImageFile(*p.track, tmp_ / "good.img", 0, nullptr), nullptr);
    good_ = kt_test::ReadFileBytes(tmp_ / "good.img");
    layout_ = p.track->GetLayout();
    rootExtent_ = p.root()->GetExtent();
  }
  // The pointer goes straight into the string, so it holds only while the string is not resized.
  unsigned char* At(std::string& img, size_t sector, size_t offset) {
    return reinterpret_cast<unsigned char*>(img.data()) + sector * 2048 + offset;
  }
  isoread::ImportResult Import(const std::string& img) {
    isoread::MemorySource source(reinterpret_cast<const unsigned char*>(img.data()), img.size());
    return isoread::ImportTrack(source, 0);
  }
  TempDir tmp_;
  std::string good_;
  IsoLayoutInfo layout_;
  int32_t rootExtent_ = 0;
};

TEST_F(DamagedImage, EachDamageIsRefused) {
  // Without this check, an import that refused everything would pass the loop below.
  ASSERT_TRUE(Import(good_).project);
  const size_t pt = static_cast<size_t>(layout_.pathTableLocation);
  const size_t root = static_cast<size_t>(rootExtent_);
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  // Path table offsets start at 10 because the root's record takes the first 10 bytes, so 10 + 2
  // is the next directory's extent and 10 + 6 its parent number. In the root directory, "." and
  // ".." take 34 bytes each, so the first real entry starts at 68.
  const std::vector<Damage> damages = {
      {"no descriptor", [&](std::string& i) { At(i, 16, 1)[0] = 'X'; }},
      // The import takes the last of the three primary descriptors.
      {"path table size", [&](std::string& i) { PutBoth32(At(i, 18, 132), 0x7FFFFFFF); }},
      {"path table beyond the volume", [&](std::string& i) { PutLE32(At(i, 18, 140), 0x7FFFFFF0); }},
      {"volume size", [&](std::string& i) { PutBoth32(At(i, 18, 80), 3); }},
      {"block size", [&](std::string& i) { PutBoth16(At(i, 18, 128), 512); }},
      {"parent number 0", [&](std::string& i) { PutLE16(At(i, pt, 10 + 6), 0); }},
      {"parent number ahead", [&](std::string& i) { PutLE16(At(i, pt, 10 + 6), 9); }},
      {"path record name length 0", [&](std::string& i) { At(i, pt, 10)[0] = 0; }},
      {"path record beyond the table", [&](std::string& i) { At(i, pt, 10)[0] = 200; }},
      {"directory extent beyond the volume", [&](std::string& i) { PutLE32(At(i, pt, 10 + 2), 0x7FFFFFF0); }},
      {"directory without \".\"", [&](std::string& i) { At(i, root, 0)[0] = 0; }},
      {"huge directory", [&](std::string& i) { PutBoth32(At(i, root, 10), 0x7FFFFFFF); }},
      {"record shorter than its header", [&](std::string& i) { At(i, root, 68)[0] = 20; }},
      {"record without a name", [&](std::string& i) { At(i, root, 140)[0] = 40; }},
      {"name beyond the record", [&](std::string& i) { At(i, root, 68 + 32)[0] = 100; }},
      {"file beyond the volume", [&](std::string& i) {
         // The first file record of the root (after the directory A).
         unsigned char* a = At(i, root, 68);
         // The first byte of a record is its length, so adding it leads to the next record.
         unsigned char* f = a + a[0];
         PutBoth32(f + 2, 0x7FFFFF00);
       }},
      {"two directories on one extent",
       [&](std::string& i) { PutLE32(At(i, pt, 10 + 2), static_cast<uint32_t>(rootExtent_)); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // A fresh copy keeps the damages from adding up, so a refusal belongs to the one named in the
    // trace.
    std::string img = good_;
    d.apply(img);
    isoread::ImportResult r = Import(img);
    EXPECT_FALSE(r.project);
    EXPECT_FALSE(r.error.empty());
  }
}

TEST_F(DamagedImage, TruncatedImagesAndFiles) {
  // The cuts run from an empty image, through one ending before the descriptors at sector 16, to
  // cuts among the descriptors and the sectors after them.
  for (size_t sectors : {0, 10, 17, 20, 21, 22, 23}) {
    std::string img = good_.substr(0, sectors * 2048);
    isoread::ImportResult r = Import(img);
    EXPECT_FALSE(r.project) << sectors;
    EXPECT_FALSE(r.error.empty());
  }
  // Ends 100 bytes into sector 21, so the file source also meets a partial sector.
  imgtest::WriteAll(tmp_ / "cut.img", good_.substr(0, 21 * 2048 + 100));
  isoread::ImageFileSource file(tmp_ / "cut.img", 0);
  EXPECT_FALSE(isoread::ImportTrack(file, 0).project);
}

TEST_F(DamagedImage, EveryByteOfTheMetadataCanBeGarbage) {
  // Every metadata byte set to garbage in turn: never a crash or a hang.
  const size_t end = static_cast<size_t>(layout_.firstFileSector) * 2048;
  std::string img = good_;
  for (size_t pos = 16 * 2048; pos < end; ++pos) {
    const char old = img[pos];
    // Even positions become 0xFF and odd ones zero, so neighbouring bytes of a field are tried
    // with both extremes.
    img[pos] = (pos & 1) ? '\0' : '\xFF';
    isoread::ImportResult r = Import(img);
    // An import may still succeed, since a changed byte can lie in text or padding; only a refusal
    // has to carry a message.
    if (!r.project) {
      ASSERT_FALSE(r.error.empty()) << pos;
    }
    // Restoring the byte keeps the damage to one position at a time without copying the whole
    // image in each round.
    img[pos] = old;
  }
}

}  // namespace
