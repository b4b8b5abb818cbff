// WaveHeader, KT_WaveFile and KT_Queue. Outside oracles: python3's wave
// module and sox read the headers the program writes; python writes WAV
// files the reader takes apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "lib/kt_queue.h"
#include "lib/kt_wave.h"
#include "lib_test_util.h"

using kt_test::HaveTool;
using kt_test::ReadFileBytes;
using kt_test::RunTool;
using kt_test::TempDir;
using kt_test::WriteFileBytes;

namespace {

// Builds one RIFF chunk: a four-character id, a little-endian length and the body. The length
// leaves out the pad byte, so a reader has to round odd lengths up to find the next chunk: a body
// of 3 is stored as 3 but takes 4 bytes.
std::string Chunk(const char* id, const std::string& body, bool pad = true) {
    std::string c(id, 4);
    unsigned char len[4];
    PutLE32(len, static_cast<uint32_t>(body.size()));
    c.append(reinterpret_cast<char*>(len), 4);
    c += body;
    if (pad && body.size() % 2) c += '\0';
    return c;
}

// Takes the format body from the header the program writes itself. It starts at byte 20, after the
// 12-byte RIFF and WAVE part and the 8-byte head of the format chunk.
std::string Fmt() {
    WaveHeader h;
    h.Init(0);
    unsigned char b[44];
    h.ToBytes(b);
    return std::string(reinterpret_cast<char*>(b) + 20, 16);
}

// The form type is part of the RIFF body, so it counts towards the outer length. A 24-byte format
// chunk and a 12-byte data chunk give 4 + 36 = 40.
std::string Riff(const char* form, const std::string& chunks) {
    return Chunk("RIFF", std::string(form, 4) + chunks);
}

// Multiplying by 7 makes the pattern repeat only after 256 bytes. A sector of 2352 bytes is no
// multiple of that, so data shifted by one sector does not match. The seed keeps patterns of
// different tests apart.
std::string Samples(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

} // namespace

// ---------------------------------------------------------------- WaveHeader

TEST(WaveHeader, InitSizes) {
    WaveHeader h;
    h.Init(0);
    // The RIFF size leaves out its own 8-byte head, so an empty file has 44 - 8 = 36.
    EXPECT_EQ(h.riffSize, 36u);
    EXPECT_EQ(h.dataSize, 0u);
    EXPECT_TRUE(h.IsCdAudio());
    h.Init(1058400);
    EXPECT_EQ(h.riffSize, 1058400u + 36);
    EXPECT_EQ(h.dataSize, 1058400u);
    // Adding 36 in 32 bits would give 35 here. The size has to stop at the maximum instead.
    h.Init(0xFFFFFFFFu);
    EXPECT_EQ(h.riffSize, 0xFFFFFFFFu); // never wraps to a small number
}

TEST(WaveHeader, WrittenHeaderReadsWithPythonWaveAndSox) {
    TempDir dir;
    const uint32_t bytes = 1058400; // six seconds
    {
        // The inner block closes the file before the outside tools open it, so they see everything
        // that was written. The second argument is false for writing and true for reading.
        KT_File f(dir / "t.wav", false);
        WaveHeader h;
        h.Init(bytes);
        f << h;
        std::string data = Samples(bytes, 3);
        ASSERT_TRUE(f.Write(data.data(), static_cast<int32_t>(data.size())));
        EXPECT_FALSE(f.Failed());
    }
    auto r = RunTool({"python3", "-c",
                      "import wave,sys\n"
                      "w=wave.open(sys.argv[1],'rb')\n"
                      "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes(),w.getcomptype())\n",
                      dir / "t.wav"});
    ASSERT_EQ(r.exitCode, 0);
    // Two channels of two bytes make a frame of 4 bytes, so 1058400 bytes are 264600 frames.
    EXPECT_EQ(r.out, "2 2 44100 264600 NONE\n");
    // sox is an optional second opinion and is skipped where it is not installed, while python3 is
    // required.
    if (HaveTool("sox")) {
        auto s = RunTool({"sox", "--i", "-s", dir / "t.wav"});
        ASSERT_EQ(s.exitCode, 0);
        EXPECT_EQ(s.out, "264600\n");
        auto rate = RunTool({"sox", "--i", "-r", dir / "t.wav"});
        EXPECT_EQ(rate.out, "44100\n");
    }
}

TEST(WaveHeader, RereadHeaderIsByteForByteEqual) {
    TempDir dir;
    WaveHeader out;
    out.Init(23520);
    {
        KT_File f(dir / "h.wav", false);
        f << out;
    }
    std::string stored = ReadFileBytes(dir / "h.wav");
    ASSERT_EQ(stored.size(), 44u);
    KT_File f(dir / "h.wav", true);
    WaveHeader in;
    // Starting from zeros ensures that the fields compared later came from the file and not from
    // leftover memory.
    memset(&in, 0, sizeof in);
    f >> in;
    EXPECT_FALSE(f.Failed());
    unsigned char a[44], b[44];
    out.ToBytes(a);
    in.ToBytes(b);
    EXPECT_EQ(memcmp(a, b, 44), 0);
    // The first comparison shows that both objects serialise alike. This one ties them to the
    // bytes on disk, so an error shared by both ToBytes calls cannot hide.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 44), stored);
    WaveHeader cut;
    cut.Init(7);
    f >> cut; // nothing left: fails, header unchanged
    EXPECT_TRUE(f.Failed());
    EXPECT_EQ(cut.dataSize, 7u);
}

TEST(WaveHeader, ReadsAHeaderWrittenByPythonWave) {
    TempDir dir;
    auto r = RunTool({"python3", "-c",
                      "import wave,sys\n"
                      "w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                      "w.writeframes(bytes(range(256))*10); w.close()\n",
                      dir / "p.wav"});
    ASSERT_EQ(r.exitCode, 0);
    KT_File f(dir / "p.wav", true);
    WaveHeader h;
    f >> h;
    EXPECT_TRUE(h.IsCdAudio());
    // The script writes the 256 byte values ten times, which gives 2560 bytes of samples.
    EXPECT_EQ(h.dataSize, 2560u);
    EXPECT_EQ(h.riffSize, 2560u + 36);
}

// ---------------------------------------------------------------- KT_WaveFile

struct WaveCase {
    const char* what;
    std::string file;
    bool opens;
    // The number of sample bytes the file really holds, which can be less than its data chunk
    // declares. It is 0 when the file does not open.
    int64_t dataSize;
    std::string firstData; // the first bytes Read must deliver
};

class KtWaveFileOpen : public ::testing::TestWithParam<WaveCase> {};

TEST_P(KtWaveFileOpen, FindsTheDataChunk) {
    const WaveCase& c = GetParam();
    TempDir dir;
    WriteFileBytes(dir / "w.wav", c.file);
    KT_WaveFile w;
    EXPECT_EQ(w.Open((dir / "w.wav").c_str()), c.opens) << c.what;
    EXPECT_EQ(w.IsOpen(), c.opens);
    EXPECT_EQ(w.dataSize, c.dataSize) << c.what;
    if (c.opens) {
        // Eight bytes more than the samples are requested. Read still succeeds and must fill the
        // rest with zeros, and the 'x' filler shows whether it really wrote them.
        std::string got(c.firstData.size() + 8, 'x');
        EXPECT_TRUE(w.Read(got.data(), static_cast<int32_t>(got.size())));
        EXPECT_EQ(got.substr(0, c.firstData.size()), c.firstData) << c.what;
        EXPECT_EQ(got.substr(c.firstData.size()), std::string(8, '\0')) << c.what; // the data chunk ends here
    }
}

// In the cut case the samples start at byte 44, so keeping 47 bytes leaves 3 of the declared 5000.
// In the oversized case the LIST chunk starts at 12 and claims 0xFFFFFFF0 bytes: 12 + 8 + that
// size would wrap to 4 in 32 bits and send the walk backwards, so the file must be refused. The
// odd chunk checks that the walk steps over the pad byte.
INSTANTIATE_TEST_SUITE_P(
    Files, KtWaveFileOpen,
    ::testing::Values(
        WaveCase{"plain", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "ABCD")), true, 4, "ABCD"},
        WaveCase{"LIST between fmt and data",
                 Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("LIST", "INFOtext") + Chunk("data", "abcdefgh")), true,
                 8, "abcdefgh"},
        WaveCase{"odd chunk with its pad byte",
                 Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("junk", "odd") + Chunk("data", "1234")), true, 4, "1234"},
        WaveCase{"tags after the audio are no samples",
                 Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "SAMP") + Chunk("LIST", "INFOIART....")), true, 4,
                 "SAMP"},
        WaveCase{"data cut short",
                 Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "xyz" + std::string(4997, 'q'))).substr(0, 47),
                 true, 3, "xyz"},
        WaveCase{"not a WAVE form", Riff("AVI ", Chunk("fmt ", Fmt()) + Chunk("data", "ABCD")), false, 0, ""},
        WaveCase{"no data chunk", Riff("WAVE", Chunk("fmt ", Fmt())), false, 0, ""},
        WaveCase{"chunk size beyond the file",
                 Riff("WAVE", std::string("LIST\xf0\xff\xff\xff", 8) + Chunk("data", "ABCD")), false, 0, ""},
        WaveCase{"empty file", "", false, 0, ""},
        WaveCase{"RIFF header only", "RIFF", false, 0, ""},
        WaveCase{"another chunk before the RIFF form",
                 Chunk("JUNK", "xx") + Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "ABCD")), true, 4, "ABCD"}));

TEST(KtWaveFile, ShortReadLeavesZerosBehind) {
    TempDir dir;
    std::string data = Samples(1000, 1);
    WriteFileBytes(dir / "s.wav", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", data)));
    KT_WaveFile w;
    ASSERT_TRUE(w.Open((dir / "s.wav").c_str()));
    // 23520 bytes are ten sectors of 2352. Only 1000 come from the file, so 22520 must be cleared
    // by Read.
    std::vector<char> buf(23520, 'x');
    EXPECT_TRUE(w.Read(buf.data(), 23520));
    EXPECT_EQ(std::string(buf.data(), 1000), data);
    EXPECT_EQ(std::string(buf.data() + 1000, 22520), std::string(22520, '\0'));
    EXPECT_EQ(w.Remaining(), 0);
    EXPECT_TRUE(w.Read(buf.data(), 10)); // at the end: zeros, still no error
    EXPECT_EQ(std::string(buf.data(), 10), std::string(10, '\0'));
}

TEST(KtWaveFile, ReadsTheSamplesPythonWrote) {
    TempDir dir;
    auto r = RunTool({"python3", "-c",
                      "import wave,sys\n"
                      "w=wave.open(sys.argv[1],'wb'); w.setnchannels(2); w.setsampwidth(2); w.setframerate(44100)\n"
                      "w.writeframes(bytes((i*7+5)&255 for i in range(70560))); w.close()\n",
                      dir / "p.wav"});
    ASSERT_EQ(r.exitCode, 0);
    KT_WaveFile w;
    ASSERT_TRUE(w.Open((dir / "p.wav").c_str()));
    EXPECT_EQ(w.dataSize, 70560);
    std::string got(70560, '\0');
    // Each read continues where the last one stopped. Three blocks of 23520 take up the 70560
    // bytes exactly, with no zero filling to hide a wrong position.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.Read(got.data() + i * 23520, 23520));
    // Samples with seed 5 uses the same formula as the script, so the expected data needs no
    // second file.
    EXPECT_EQ(got, Samples(70560, 5));
}

TEST(KtWaveFile, OneObjectOpensFileAfterFile) {
    TempDir dir;
    WriteFileBytes(dir / "a.wav", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "AAAA")));
    WriteFileBytes(dir / "b.wav", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "BBBBBB")));
    KT_WaveFile w;
    ASSERT_TRUE(w.Open((dir / "a.wav").c_str()));
    EXPECT_EQ(w.dataSize, 4);
    // Close must also reset the size, or the object would keep reporting the 4 bytes of the first
    // file.
    w.Close();
    EXPECT_EQ(w.dataSize, 0);
    EXPECT_FALSE(w.IsOpen());
    ASSERT_TRUE(w.Open((dir / "b.wav").c_str()));
    EXPECT_EQ(w.dataSize, 6);
    // The object still has b.wav open here. A failed Open must not leave the previous file or its
    // size behind.
    EXPECT_FALSE(w.Open((dir / "missing.wav").c_str()));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_EQ(w.dataSize, 0);
    char c = 'x';
    // Without an open file Read fails. This differs from the end of the data, where it succeeds
    // and delivers zeros.
    EXPECT_FALSE(w.Read(&c, 1));
}

// What the walk reads of the format: wherever the format chunk stands and
// whatever its size, and how much of the data the file holds.
TEST(KtWaveFile, LayoutReadsTheFormatChunkAndTheDataItHolds) {
    // The format chunk may be longer than the 16 bytes of plain PCM: here 18 with an empty
    // extension, and below 40 in the extensible form.
    std::string fmt18 = Fmt() + std::string(2, '\0');
    std::string extensible = Fmt() + std::string(24, '\0');
    // The extensible tag replaces the PCM tag at the start, so the real format has to be read from
    // the sub-format at byte 24. Looking at the tag alone would reject this file as CD audio.
    PutLE16(reinterpret_cast<unsigned char*>(extensible.data()), 0xFFFE);
    PutLE16(reinterpret_cast<unsigned char*>(extensible.data()) + 24, 1); // sub-format PCM
    struct Case {
        const char* what;
        std::string file;
        bool found, cdAudio;
        int64_t declared, present;
    };
    // The format and the data are reported separately. A file without a format chunk still counts
    // as found but not as CD audio, and one without data is not found although its format is
    // recognised. The cut file keeps 144 bytes, of which 44 are headers, so 100 of 5000 are
    // present.
    const Case cases[] = {
        {"plain", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", "ABCD")), true, true, 4, 4},
        {"18-byte format", Riff("WAVE", Chunk("fmt ", fmt18) + Chunk("data", "ABCD")), true, true, 4, 4},
        {"extensible PCM", Riff("WAVE", Chunk("fmt ", extensible) + Chunk("data", "ABCD")), true, true, 4, 4},
        {"format behind the data", Riff("WAVE", Chunk("data", "ABCD") + Chunk("fmt ", Fmt())), true, true, 4, 4},
        {"no format", Riff("WAVE", Chunk("data", "ABCD")), true, false, 4, 4},
        {"cut", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("data", std::string(5000, 'q'))).substr(0, 144), true,
         true, 5000, 100},
        {"no data", Riff("WAVE", Chunk("fmt ", Fmt())), false, true, 0, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(dir / "l.wav", c.file);
        // A new layout for each case keeps the results of one file from passing as those of the
        // next.
        WaveLayout layout;
        EXPECT_EQ(KT_WaveFile::ReadLayout((dir / "l.wav").c_str(), &layout), c.found);
        EXPECT_EQ(layout.IsCdAudio(), c.cdAudio);
        EXPECT_EQ(layout.dataDeclared, c.declared);
        EXPECT_EQ(layout.dataPresent, c.present);
        EXPECT_EQ(layout.IsCut(), c.declared != c.present);
    }
}

// The track writer's view of a WAV file: its samples only, up to a whole
// number of sectors with silence, read in any pieces.
TEST(KtWaveTrackFile, SamplesThenSilenceToTheSectorsEnd) {
    TempDir dir;
    // Two sectors and 1000 bytes come to 5704, so 1352 bytes of silence must follow to reach 7056,
    // which is three sectors. The odd LIST chunk before the data and the one after it must not
    // turn up in the stream.
    const std::string samples = Samples(2352 * 2 + 1000, 3);
    WriteFileBytes(dir / "t.wav", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("LIST", "INFOISFTx") +
                                                   Chunk("data", samples) + Chunk("LIST", "INFOIARTtail")));
    KT_WaveTrackFile f((dir / "t.wav").c_str(), nullptr);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 3 * 2352);
    EXPECT_EQ(f.Tell(), 0);
    std::string got;
    // The pieces ignore the sector limits and ask for 8352 bytes in all. The third starts at 3352,
    // runs from samples into silence and gets only the 3704 bytes that are left.
    for (int32_t piece : {1000, 2352, 5000}) {
        std::string buf(static_cast<size_t>(piece), 'x');
        ASSERT_TRUE(f.Read(buf.data(), piece));
        // Read returns true even when it delivers less than requested, so only LastReadCount tells
        // how much of the buffer belongs to the stream.
        got += buf.substr(0, static_cast<size_t>(f.LastReadCount()));
    }
    EXPECT_EQ(got.size(), 3u * 2352) << "the stream ends with its last sector";
    EXPECT_EQ(got.substr(0, samples.size()), samples);
    EXPECT_EQ(got.substr(samples.size()), std::string(3 * 2352 - samples.size(), '\0'));
    EXPECT_EQ(f.Tell(), f.GetSize());
    // The stream stands at its end, so going back must reset both the file position and the count
    // of silence already delivered.
    ASSERT_TRUE(f.SeekBegin());
    std::string again(2352, 'x');
    ASSERT_TRUE(f.Read(again.data(), 2352));
    EXPECT_EQ(again, samples.substr(0, 2352));

    // The file loses its end after it was opened: the read says so.
    WriteFileBytes(dir / "t.wav", Riff("WAVE", Chunk("fmt ", Fmt()) + Chunk("LIST", "INFOISFTx")) + "data");
    std::string cut(2352, 'x');
    // The stream is at 2352, and the samples at that point are gone from the shortened file. The
    // call still succeeds, so a caller that ignores the count would take the missing audio for
    // good data.
    ASSERT_TRUE(f.Read(cut.data(), 2352));
    EXPECT_LT(f.LastReadCount(), 2352);

    KT_WaveTrackFile none((dir / "missing.wav").c_str(), nullptr);
    EXPECT_FALSE(none.IsOpen());
    WriteFileBytes(dir / "x.wav", std::string(100, 'x'));
    KT_WaveTrackFile noWave((dir / "x.wav").c_str(), nullptr);
    EXPECT_FALSE(noWave.IsOpen());
}

// ---------------------------------------------------------------- KT_Queue

TEST(KtQueue, NewRingIsEmptyAndZeroFilled) {
    KT_Queue q(4, 100);
    ASSERT_TRUE(q.IsValid());
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.IsFull());
    // The odd start value shows that an empty ring sets the size to 0 and does not just leave it
    // alone.
    int32_t used = 77;
    EXPECT_EQ(q.GetReadBlock(&used), nullptr);
    EXPECT_EQ(used, 0);
    EXPECT_FALSE(q.ReleaseRead());
    unsigned char* b = q.GetWriteBlock();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 100), std::string(100, '\0'));
}

// One block stays unused so that a full ring can be told from an empty one: if all 30 were filled,
// the read and write positions would be equal in both states.
TEST(KtQueue, ThirtyBlocksHoldTwentyNine) {
    KT_Queue q(30, 65535);
    for (int i = 0; i < 29; ++i) {
        unsigned char* b = q.GetWriteBlock();
        ASSERT_NE(b, nullptr) << i;
        b[0] = static_cast<unsigned char>(i);
        // A block becomes readable with the commit, which also stores its used size. The sizes
        // differ from block to block, so a mixed-up pair would be noticed.
        ASSERT_TRUE(q.CommitWrite(i + 1));
    }
    EXPECT_TRUE(q.IsFull());
    EXPECT_EQ(q.GetWriteBlock(), nullptr);
    EXPECT_FALSE(q.CommitWrite(1));
    int32_t used = 0;
    unsigned char* first = q.GetReadBlock(used);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(used, 1);
    // GetReadBlock only lends the block, and releasing it is what makes room for the writer. One
    // release allows exactly one more commit before the ring is full again.
    EXPECT_TRUE(q.ReleaseRead());
    EXPECT_FALSE(q.IsFull());
    EXPECT_NE(q.GetWriteBlock(), nullptr);
    EXPECT_TRUE(q.CommitWrite(5));
    EXPECT_TRUE(q.IsFull());
}

TEST(KtQueue, BlocksKeepTheirAddressAndOrderAcrossWraps) {
    KT_Queue q(3, 16);
    // Remembers the first block's address without committing it, so that later rounds can be
    // checked for its return.
    unsigned char* at0 = q.GetWriteBlock();
    std::vector<unsigned char*> seen;
    int next = 0, expect = 0;
    for (int round = 0; round < 20; ++round) {
        // Fills the ring until no block is free: two blocks in the first round and one in each
        // later round, since a round releases one. That makes 21 writes over three blocks, so each
        // block is used seven times.
        while (unsigned char* b = q.GetWriteBlock()) {
            seen.push_back(b);
            b[0] = static_cast<unsigned char>(next++);
            ASSERT_TRUE(q.CommitWrite(16));
        }
        int32_t used = 0;
        unsigned char* r = q.GetReadBlock(&used);
        ASSERT_NE(r, nullptr);
        // The blocks must come out in the order they went in, even where the write position has
        // already wrapped round to the start.
        EXPECT_EQ(r[0], static_cast<unsigned char>(expect++));
        EXPECT_EQ(used, 16);
        ASSERT_TRUE(q.ReleaseRead());
    }
    int zeroHits = 0;
    for (unsigned char* b : seen) zeroHits += b == at0;
    EXPECT_GT(zeroHits, 3); // index 0 handed out again, same memory
    for (unsigned char* b : seen) EXPECT_TRUE(b == at0 || b == seen[1] || b == seen[2]);
}

TEST(KtQueue, RefusesBadSizesAndDegenerateRings) {
    KT_Queue q(3, 16);
    // 17 is one more than a block holds. A refused commit must not move the write position, so the
    // ring is still empty afterwards.
    EXPECT_FALSE(q.CommitWrite(17));
    EXPECT_FALSE(q.CommitWrite(-1));
    EXPECT_TRUE(q.IsEmpty());
    // A ring without blocks reports itself as invalid, and its calls must return null or false
    // instead of computing a position modulo zero.
    KT_Queue none(0, 16);
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.GetWriteBlock(), nullptr);
    EXPECT_FALSE(none.CommitWrite(0));
    // The size pointer is optional, so null must be accepted here as well.
    EXPECT_EQ(none.GetReadBlock(nullptr), nullptr);
    // The block kept free is the only one there is, so the position after the write position is
    // already the read position.
    KT_Queue one(1, 16); // always full: no usable block
    EXPECT_TRUE(one.IsFull());
    EXPECT_EQ(one.GetWriteBlock(), nullptr);
}
