// KT_File, KT_MessageFile and the record stream operators.
// Outside oracle: python3 struct reads what the operators write and writes
// records the operators read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "lib/kt_clock.h"
#include "lib/kt_file.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib_test_util.h"

using kt_test::HooksScope;
using kt_test::ReadFileBytes;
using kt_test::RecordingHooks;
using kt_test::RunTool;
using kt_test::TempDir;
using kt_test::WriteFileBytes;

namespace {

// A stream in memory, derived the way the device classes derive: the
// operators must reach it through the virtual Read and Write.
class MemStream : public KT_File {
public:
    std::string data;
    // Read position only. Write leaves it alone and appends at the end of data, so a test can
    // write and then read from the start without seeking.
    size_t pos = 0;
    int writes = 0, reads = 0;

    bool Write(const void* src, int32_t n) override {
        ++writes;
        data.append(static_cast<const char*>(src), static_cast<size_t>(n));
        return true;
    }
    bool Read(void* dst, int32_t n) override {
        ++reads;
        // The subtraction is unsigned, so pos must not pass data.size(). Read keeps to this
        // because it advances by take, which is cut to what is left: one stored byte and n = 2
        // give take = 1.
        size_t take = std::min(static_cast<size_t>(n), data.size() - pos);
        memcpy(dst, data.data() + pos, take);
        pos += take;
        // Read returns true even when it delivers fewer bytes than asked, so this count is the one
        // sign of a short read that a caller gets.
        SetLastReadCount(static_cast<int32_t>(take));
        return true;
    }
};

// The progress callback is a plain function without a context argument, so its calls are collected
// in a global. It outlives a test, hence each test that uses it clears it first.
std::vector<int> g_progress;
void Progress(int percent) { g_progress.push_back(percent); }

} // namespace

// ---------------------------------------------------------------- states

TEST(KtFile, NeverOpenedObjectTouchesNoDescriptor) {
    KT_File f;
    EXPECT_EQ(f.GetState(), KT_File::kNeverOpened);
    // IsOpen is true here although no file is behind the object, unlike after a failed open, where
    // it is false and the state is kClosed. Code that has to know the difference must ask
    // GetState.
    EXPECT_TRUE(f.IsOpen());
    EXPECT_FALSE(f.SeekEnd());
    EXPECT_FALSE(f.Seek(0, 0));
    EXPECT_FALSE(f.SeekBegin());
    EXPECT_EQ(f.Tell(), -1);
    char c = 'x';
    EXPECT_FALSE(f.Read(&c, 1)); // never standard input
    EXPECT_EQ(c, 'x');
    EXPECT_FALSE(f.Write("a", 1));
    f.Close();
    // Close does not move a never opened object on to kClosed.
    EXPECT_EQ(f.GetState(), KT_File::kNeverOpened);
    EXPECT_EQ(f.GetDescriptor(), -1);
    EXPECT_EQ(f.PollCommand(), 0);
    EXPECT_TRUE(f.GetName().IsEmpty());
}

TEST(KtFile, FileOnDescriptorZeroIsOpen) {
    TempDir dir;
    WriteFileBytes(dir / "in.txt", "hello");
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    // POSIX open returns the lowest free descriptor, so with 0 closed the file opened next gets 0.
    // This catches code that takes descriptor 0 for "no file". The copy in saved brings standard
    // input back afterwards.
    close(0);
    {
        KT_File f(dir / "in.txt", true);
        EXPECT_EQ(f.GetDescriptor(), 0);
        EXPECT_TRUE(f.IsOpen());
        char buf[6] = {};
        EXPECT_TRUE(f.Read(buf, 5));
        EXPECT_STREQ(buf, "hello");
        EXPECT_EQ(f.Tell(), 5);
    }
    // f has ended with the inner block, so nothing it does to descriptor 0 on its way out can hit
    // the restored standard input.
    dup2(saved, 0);
    close(saved);
}

TEST(KtFile, OpenMissingForReadingFails) {
    TempDir dir;
    KT_File f(dir / "missing.bin", true);
    EXPECT_STREQ(f.GetErrorText(), "Datei oder Ordner nicht gefunden");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.GetState(), KT_File::kClosed);
    char c;
    EXPECT_FALSE(f.Read(&c, 1));
    EXPECT_FALSE(f.Write("a", 1));
    EXPECT_FALSE(f.SeekBegin());
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_FALSE(f.Delete());
}

// Read, a FIFO or a device is refused at once with a text that says so.
TEST(KtFile, OpenForReadingRefusesWhatIsNoRegularFile) {
    TempDir dir;
    // A plain blocking open of a FIFO for reading waits until a writer comes. There is none here,
    // so a KT_File that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const std::string& path : {dir / "pipe", std::string("/dev/zero"), dir.path()}) {
        KT_File f(path, true);
        EXPECT_FALSE(f.IsOpen()) << path;
        EXPECT_STREQ(f.GetErrorText(), KT_File::kNotRegularText) << path;
    }
}

TEST(KtFile, OpenForWritingTruncatesAndDeleteRemoves) {
    TempDir dir;
    WriteFileBytes(dir / "a.bin", "0123456789");
    KT_File f(dir / "a.bin", false);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_TRUE(f.Write("abc", 3));
    EXPECT_EQ(f.GetSize(), 3); // from the directory entry, while open
    EXPECT_TRUE(f.SeekBegin());
    // Zeroed and larger than the content: the read fills three bytes and the rest serve as the
    // terminator that EXPECT_STREQ needs.
    char buf[8] = {};
    EXPECT_TRUE(f.Read(buf, 8)); // short read at the end is a success
    EXPECT_EQ(f.LastReadCount(), 3);
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(f.Delete());
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(access((dir / "a.bin").c_str(), F_OK), -1);
}

TEST(KtFile, SeekAndTellAre64Bit) {
    TempDir dir;
    KT_File f(dir / "sparse.bin", false);
    // Above 2^32 (4294967296), so an offset cut to 32 bits anywhere on the way would show up as a
    // different position.
    const int64_t far = 5'000'000'000LL;
    ASSERT_TRUE(f.Seek(far, 0));
    EXPECT_EQ(f.Tell(), far);
    EXPECT_TRUE(f.Seek(-10, 1));
    EXPECT_EQ(f.Tell(), far - 10);
    // Seeking past the end does not make the file longer, writing does. The byte lands at far -
    // 10, so the end is far - 9, and the file takes hardly any disk space where the file system
    // supports holes.
    ASSERT_TRUE(f.Write("z", 1));
    EXPECT_TRUE(f.SeekEnd());
    EXPECT_EQ(f.Tell(), far - 9);
    EXPECT_EQ(f.GetSize(), far - 9);
    // 7 is no valid origin, and the next call would land before the start of the file; both must
    // be reported as failures.
    EXPECT_FALSE(f.Seek(0, 7));
    EXPECT_FALSE(f.Seek(-1, 0));
}

TEST(KtFile, EveryTenthCountedWritePumpsMessages) {
    TempDir dir;
    RecordingHooks hooks;
    // Declared after hooks, so it is destroyed first and the global pointer is reset before the
    // object it points to is gone.
    HooksScope scope(&hooks);
    KT_File f(dir / "w.bin", false);
    KT_File closed(dir / "missing/x", true);
    // The count is shared by all KT_File objects and carries over from earlier tests, so the pumps
    // are worked out from its value at the start. With start = 7 they fall on i = 2, 12 and 22;
    // with start = 0 on 9 and 19.
    int32_t start = KT_File::GetWriteCount();
    int expected = 0;
    for (int i = 0; i < 25; ++i) {
        EXPECT_FALSE(closed.Write("x", 1)); // neither counts nor pumps
        ASSERT_TRUE(f.Write("x", 1));
        if ((start + i + 1) % 10 == 0) ++expected;
        EXPECT_EQ(hooks.pumps, expected) << i;
    }
    EXPECT_EQ(KT_File::GetWriteCount(), start + 25);
}

TEST(KtFile, ReadBufferReusesOneBuffer) {
    TempDir dir;
    std::string content(70000, 'q');
    content[0] = 'A';
    // The first ReadBuffer call takes bytes 0 to 65534, so this is the byte the second call must
    // begin with.
    content[65535] = 'B';
    WriteFileBytes(dir / "r.bin", content);
    KT_File f(dir / "r.bin", true);
    unsigned char* a = f.ReadBuffer(65535);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a[0], 'A');
    unsigned char* b = f.ReadBuffer(10);
    // The same pointer comes back, so the bytes of the earlier call are overwritten. A caller has
    // to use or copy them before it calls ReadBuffer again.
    EXPECT_EQ(a, b);
    EXPECT_EQ(b[0], 'B');
    // 65535 bytes is the largest request; one more yields null although enough of the file might
    // seem to be left.
    EXPECT_EQ(f.ReadBuffer(65536), nullptr);
    KT_File missing(dir / "nope", true);
    RecordingHooks hooks;
    HooksScope scope(&hooks);
    EXPECT_EQ(missing.ReadBuffer(10), nullptr);
    EXPECT_TRUE(hooks.errors.empty()); // a failed read shows nothing
}

TEST(KtFile, FreeSpaceMatchesStatvfsAndNeverWraps) {
    TempDir dir;
    KT_File f(dir / "space.bin", false);
    int64_t ours = f.GetFreeSpace();
    auto r = RunTool({"python3", "-c", "import os,sys; s=os.statvfs(sys.argv[1]); print(s.f_bavail*s.f_frsize)",
                      dir.path()});
    ASSERT_EQ(r.exitCode, 0);
    int64_t theirs = std::stoll(r.out);
    EXPECT_GT(ours, 0);
    // Other programs may write to the same file system between the two measurements, so a
    // difference below 256 MiB is accepted.
    EXPECT_LT(std::llabs(ours - theirs), 256LL << 20);
    // a name in a folder that does not exist yet: its nearest existing folder
    EXPECT_LT(std::llabs(KT_Global::GetFreeDiskSpace(dir / "not/yet/there.img") - theirs), 256LL << 20);
}

// ---------------------------------------------------------------- KT_MessageFile

TEST(KtMessageFile, ProgressOnEveryWrite) {
    TempDir dir;
    g_progress.clear();
    {
        KT_MessageFile f((dir / "m.bin").c_str(), 3000, Progress);
        EXPECT_TRUE(g_progress.empty()); // no initial call for writing
        std::string block(1000, 'x');
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Write(block.data(), 1000));
        // Percentages are cut, not rounded: 2000 of 3000 bytes is 66.67 and reports 66. The fourth
        // block would give 133 and is held at 100.
        EXPECT_EQ(g_progress, (std::vector<int>{33, 66, 100}));
        EXPECT_TRUE(f.Write(block.data(), 1000)); // beyond total
        EXPECT_EQ(g_progress.back(), 100);
    }
    g_progress.clear();
    {
        KT_MessageFile f((dir / "m.bin").c_str(), Progress);
        // Without a total argument the size of the existing file is the total: the four blocks
        // written above. This constructor also reports 0 at once, before the first read.
        EXPECT_EQ(f.GetTotal(), 4000);
        EXPECT_EQ(g_progress, (std::vector<int>{0}));
        char buf[1000];
        EXPECT_TRUE(f.Read(buf, 1000));
        EXPECT_TRUE(f.Read(buf, 1000));
        EXPECT_EQ(g_progress, (std::vector<int>{0, 25, 50}));
    }
}

TEST(KtMessageFile, TotalZeroNeverReportsAndMissingFileStillStartsAtZero) {
    TempDir dir;
    g_progress.clear();
    {
        // A total of zero leaves nothing to compute a percentage from, so neither the write nor
        // the read may reach the callback.
        KT_MessageFile f((dir / "z.bin").c_str(), 0, Progress);
        EXPECT_TRUE(f.Write("abc", 3));
        char c;
        f.SeekBegin();
        f.Read(&c, 1);
    }
    EXPECT_TRUE(g_progress.empty());
    KT_MessageFile missing((dir / "missing.bin").c_str(), Progress);
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(g_progress, (std::vector<int>{0}));
}

TEST(KtMessageFile, StreamOperatorsReportThroughTheVirtualWrite) {
    TempDir dir;
    g_progress.clear();
    // The total is the size of both values, 2 + 4 bytes. After the first, 2 of 6 gives 33, after
    // the second 100, so each operator must have gone through the override that counts.
    KT_MessageFile f((dir / "p.bin").c_str(), 6, Progress);
    f << int16_t(1) << int32_t(2);
    EXPECT_EQ(g_progress, (std::vector<int>{33, 100}));
}

// ---------------------------------------------------------------- records

TEST(KtStream, WrittenRecordsMatchPythonStruct) {
    TempDir dir;
    KT_ManualClock clock;
    // Differs from the time stored below, so a writer that put the current time in the record
    // would be noticed.
    clock.SetWallSeconds(1234567890);
    KT_ClockScope cs(&clock);
    {
        KT_File f(dir / "rec.bin", false);
        // The order has to match the take and text calls of the script. A null character pointer
        // is written like an empty text, as a length of zero.
        f << int16_t(-2) << uint16_t(65535) << int32_t(-123456) << uint32_t(4000000000u) << 'Q' << true << false
          << "abc" << std::string() << KT_Filename("/tmp/x/IMAGE.IMG") << KT_Time(920639229)
          << static_cast<const char*>(nullptr) << std::string("M\xC3\xBCller");
        EXPECT_FALSE(f.Failed());
    }
    // "<" makes struct read little-endian without padding. A text is a 16-bit length and its
    // bytes, without a terminator; it is printed as hex, so empty ones leave double spaces. The
    // last number counts unread bytes, and 0 shows that nothing extra was written.
    const char* script =
        "import struct,sys\n"
        "d=open(sys.argv[1],'rb').read(); p=0\n"
        "def take(fmt):\n"
        "  global p; v=struct.unpack_from(fmt,d,p); p+=struct.calcsize(fmt); return v[0]\n"
        "def text():\n"
        "  global p; n=take('<H'); s=d[p:p+n]; p+=n; return s.hex()\n"
        "out=[take('<h'),take('<H'),take('<i'),take('<I'),take('c').decode(),take('B'),take('B'),"
        "text(),text(),text(),take('<I'),text(),text(),len(d)-p]\n"
        "print(' '.join(str(x) for x in out))\n";
    auto r = RunTool({"python3", "-c", script, dir / "rec.bin"});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "-2 65535 -123456 4000000000 Q 1 0 616263  2f746d702f782f494d4147452e494d47 920639229  4dc3bc6c6c6572 0\n");
    // The fields before "abc" take 2+2+4+4+1+1+1 = 15 bytes. The literal is split because a, b and
    // c are hex digits and would otherwise be taken into the \x00 escape.
    EXPECT_EQ(ReadFileBytes(dir / "rec.bin").substr(15, 5), std::string("\x03\x00" "abc", 5));
}

TEST(KtStream, ReadsRecordsWrittenByPythonStruct) {
    TempDir dir;
    const char* script =
        "import struct,sys\n"
        "t=b'Hallo Welt'; n=b'C:/A/B.C'\n"
        "d=struct.pack('<hHiI',-300,40000,-7,3000000000)+b'Z'+bytes([2])+struct.pack('<H',len(t))+t"
        "+struct.pack('<H',len(n))+n+struct.pack('<I',0)+struct.pack('<I',777)\n"
        "open(sys.argv[1],'wb').write(d)\n";
    auto r = RunTool({"python3", "-c", script, dir / "py.bin"});
    ASSERT_EQ(r.exitCode, 0);
    KT_ManualClock clock;
    clock.SetWallSeconds(1111111111);
    KT_ClockScope cs(&clock);
    KT_File f(dir / "py.bin", true);
    int16_t a = 0;
    uint16_t b = 0;
    int32_t c = 0;
    uint32_t d = 0;
    char e = 0;
    bool g = false;
    std::string text;
    KT_Filename name;
    // Both start from a value that neither the file nor the clock holds, so a time that was not
    // read cannot pass.
    KT_Time t1(5), t2(5);
    f >> a >> b >> c >> d >> e >> g >> text >> name >> t1 >> t2;
    EXPECT_FALSE(f.Failed());
    EXPECT_EQ(a, -300);
    EXPECT_EQ(b, 40000);
    EXPECT_EQ(c, -7);
    EXPECT_EQ(d, 3000000000u);
    EXPECT_EQ(e, 'Z');
    EXPECT_TRUE(g); // any non-zero byte
    EXPECT_EQ(text, "Hallo Welt");
    EXPECT_EQ(name.drive, "C:");
    EXPECT_EQ(name.name, "B");
    EXPECT_EQ(t1.GetValue(), 1111111111); // a stored 0 is the current time
    EXPECT_EQ(t2.GetValue(), 777);
    // The records are used up, so this read gets no bytes. It must fail the stream and keep 42,
    // and the failure stays visible until ClearFailed.
    int32_t beyond = 42;
    f >> beyond;
    EXPECT_TRUE(f.Failed());
    EXPECT_EQ(beyond, 42);
    f.ClearFailed();
    EXPECT_FALSE(f.Failed());
}

// Damaged records: the reader fails the stream, writes nothing past the
// destination and leaves it as it was.
struct BadRecord {
    const char* what;
    // Built with an explicit byte count in the table, since a string made from a bare literal
    // would end at its first zero byte.
    std::string bytes;
    int target; // 0 std::string, 1 char[6], 2 KT_Filename, 3 int32, 4 KT_Time, 5 bool
    bool fails;
};

class KtStreamBadRecord : public ::testing::TestWithParam<BadRecord> {};

TEST_P(KtStreamBadRecord, FailsCleanly) {
    const BadRecord& c = GetParam();
    MemStream s;
    s.data = c.bytes;
    std::string str = "keep";
    // Character arrays follow each other without padding, so a write past text lands in guard. The
    // six bytes hold at most five characters and the terminator.
    struct {
        char text[6];
        char guard[4];
    } buf = {"keep", "GGG"};
    KT_Filename name("/keep/me.txt");
    int32_t i = 42;
    KT_Time t(99);
    bool b = false;
    switch (c.target) {
    case 0: s >> str; break;
    // Passed as an array, whose type carries the size 6 that the length in the record has to be
    // checked against; a plain char pointer would not carry it.
    case 1: s >> buf.text; break;
    case 2: s >> name; break;
    case 3: s >> i; break;
    case 4: s >> t; break;
    case 5: s >> b; break;
    }
    EXPECT_EQ(s.Failed(), c.fails) << c.what;
    EXPECT_STREQ(buf.guard, "GGG") << c.what;
    // One target is read per case, so the other variables keep their values anyway. For records
    // that succeed, only the flag and the guard are checked.
    if (c.fails) {
        EXPECT_EQ(str, "keep") << c.what;
        EXPECT_STREQ(buf.text, "keep") << c.what;
        EXPECT_EQ(name.path, "/keep/me.txt") << c.what;
        EXPECT_EQ(i, 42) << c.what;
        EXPECT_EQ(t.GetValue(), 99) << c.what;
    }
}

// Lengths are little-endian and signed: ff ff is -1, 00 80 is -32768, fe ff is -2. For the
// six-byte buffer, length 5 fits, while 6 leaves no room for the terminator.
INSTANTIATE_TEST_SUITE_P(
    Records, KtStreamBadRecord,
    ::testing::Values(BadRecord{"negative length", std::string("\xff\xff" "abc", 5), 0, true},
                      BadRecord{"negative length, buffer", std::string("\x00\x80" "abc", 5), 1, true},
                      BadRecord{"negative length, name", std::string("\xfe\xff", 2), 2, true},
                      BadRecord{"longer than the buffer", std::string("\x0a\x00" "0123456789", 12), 1, true},
                      BadRecord{"no room for the terminator", std::string("\x06\x00" "012345", 8), 1, true},
                      BadRecord{"fits the buffer", std::string("\x05\x00" "01234", 7), 1, false},
                      BadRecord{"characters cut short", std::string("\x0a\x00" "abc", 5), 0, true},
                      BadRecord{"length cut short", std::string("\x03", 1), 0, true},
                      BadRecord{"name cut short", std::string("\x09\x00" "/a/", 5), 2, true},
                      BadRecord{"integer cut short", std::string("\x01\x02", 2), 3, true},
                      BadRecord{"time cut short", std::string("\x01", 1), 4, true},
                      BadRecord{"empty stream, bool", std::string(), 5, true},
                      BadRecord{"empty text", std::string("\x00\x00", 2), 0, false}));

TEST(KtStream, TextsOver32767AreRefused) {
    MemStream s;
    // 32767 is the largest signed 16-bit length, stored as ff 7f. 32768 would read back as
    // negative, so the writer has to refuse it.
    s << std::string(32767, 'a');
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(s.data.size(), 2u + 32767u);
    EXPECT_EQ(s.data.substr(0, 2), std::string("\xff\x7f", 2));
    s.data.clear();
    s << std::string(32768, 'a');
    EXPECT_TRUE(s.Failed());
    // The refusal comes before the first byte: not even a length without its text may reach the
    // stream.
    EXPECT_TRUE(s.data.empty());
    std::string back;
    // A fresh stream, because s is marked as failed by now.
    MemStream r;
    r << std::string(32767, 'b');
    r >> back;
    EXPECT_EQ(back, std::string(32767, 'b'));
}

TEST(KtStream, FailedWriteFailsTheStream) {
    TempDir dir;
    // The folders on the way do not exist, so the open fails and Write returns false. The operator
    // hands back no such result, so the failure has to show in Failed.
    KT_File f(dir / "missing/dir/x.bin", false);
    f << int32_t(1);
    EXPECT_TRUE(f.Failed());
}
