// KT_Filename and KT_Profile. Outside oracle: python3 configparser
// (RawConfigParser, strict=False) reads every INI file the profile writes,
// and writes files the profile reads.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/kt_clock.h"
#include "lib/kt_filename.h"
#include "lib/kt_global.h"
#include "lib/kt_profile.h"
#include "lib_test_util.h"
#include "platform/common/system_error.h"

using kt_test::ReadFileBytes;
using kt_test::RunTool;
using kt_test::TempDir;
using kt_test::WriteFileBytes;

namespace {

// Dumps an INI file as "section|key|value" lines, sections in file order.
const char* kDumpScript =
    "import configparser,sys\n"
    "c=configparser.RawConfigParser(strict=False)\n"
    "c.read(sys.argv[1], encoding='utf-8')\n"
    "for s in c.sections():\n"
    "  for k,v in c.items(s):\n"
    "    print(s+'|'+k+'|'+v)\n";

// RawConfigParser lowers key names but keeps the spelling of section names, so expected dumps hold
// lines such as "SETUP|speed|8". A missing file gives an empty dump with exit code 0, because
// configparser's read skips files it cannot open.
std::string Dump(const std::string& path) {
    auto r = RunTool({"python3", "-c", kDumpScript, path});
    EXPECT_EQ(r.exitCode, 0) << "configparser could not read " << path << ":\n" << ReadFileBytes(path);
    return r.out;
}

// Sets one environment variable for the life of the object, or unsets it when value is null, and
// puts the earlier state back at the end. Scopes for the same variable must end in reverse order
// of their making, as nested blocks do, or an inner value comes back last.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name) {
        // The old value is copied before setenv runs, since the pointer from getenv need not stay
        // valid after a change. had_ keeps a variable that was set to an empty text apart from one
        // that was not set.
        if (const char* old = getenv(name)) {
            had_ = true;
            old_ = old;
        }
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~EnvScope() {
        if (had_) setenv(name_.c_str(), old_.c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    bool had_ = false;
};

// A program at <tmp>/app/PROG.EXE with its settings in <tmp>/home.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir((dir / "app").c_str(), 0755);
        KT_Global::SetProgramPath(dir / "app/PROG.EXE");
    }
    void TearDown() override { KT_Global::SetProgramPath(""); }

    TempDir dir;
    // Declared after dir because its initializer needs the folder's path. Members are destroyed in
    // reverse order, so the variable gets its old state back before the temporary folder's object
    // goes.
    EnvScope home{"QUILLORY_HOME", (dir / "home").c_str()};
};

// Names with a leading dot are not counted, which also leaves out "." and "..". A folder that
// cannot be opened counts as 0, the same as an empty one.
int CountEntries(const std::string& folder) {
    int n = 0;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------- KT_Filename

struct SplitCase {
    const char* path;
    const char* drive;
    const char* dir;
    const char* name;
    const char* ext;
};

// The dir part keeps its closing separator and ext keeps its dot, so the four parts put one after
// another give the path again. Both kinds of slash separate: "dir/sub\x.y" splits into "dir/sub\",
// "x" and ".y". The last dot starts ext if it stands after the last separator, so "/a.b/c" has
// none.
class KtFilenameSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(KtFilenameSplit, PartsAndJoinGiveThePathBack) {
    const SplitCase& c = GetParam();
    KT_Filename f(c.path);
    EXPECT_EQ(f.drive, c.drive);
    EXPECT_EQ(f.dir, c.dir);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.ext, c.ext);
    f.Join();
    EXPECT_EQ(f.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, KtFilenameSplit,
    ::testing::Values(SplitCase{"C:\\TEMP\\IMAGE.IMG", "C:", "\\TEMP\\", "IMAGE", ".IMG"},
                      SplitCase{"/home/u/a.tar.gz", "", "/home/u/", "a.tar", ".gz"},
                      SplitCase{"bare", "", "", "bare", ""},
                      SplitCase{"dir/sub\\x.y", "", "dir/sub\\", "x", ".y"},
                      SplitCase{"/a.b/c", "", "/a.b/", "c", ""},
                      SplitCase{"C:name.txt", "C:", "", "name", ".txt"},
                      SplitCase{"/", "", "/", "", ""},
                      SplitCase{"", "", "", "", ""},
                      SplitCase{"MSG\\SCSI.MSG", "", "MSG\\", "SCSI", ".MSG"}));

TEST(KtFilename, ChangingPartsRejoins) {
    KT_Filename f("C:\\TEMP\\IMAGE.IMG");
    f.SetExt(".VXI");
    EXPECT_EQ(f.path, "C:\\TEMP\\IMAGE.VXI");
    f.SetName("TRACK1");
    EXPECT_STREQ(f, "C:\\TEMP\\TRACK1.VXI");
    KT_Filename copy;
    copy = f;
    EXPECT_EQ(copy.name, "TRACK1");
    copy.Set(static_cast<const char*>(nullptr));
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_TRUE(copy.name.empty());
}

TEST(KtFilename, SizeAndTimeFromTheDirectoryEntry) {
    TempDir dir;
    WriteFileBytes(dir / "f.bin", std::string(1234, 'x'));
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.bin").c_str(), times, 0), 0);
    KT_Filename f(dir / "f.bin");
    EXPECT_EQ(f.GetFileSize(), 1234);
    EXPECT_EQ(f.GetFileTime().GetValue(), 1000000000);

    KT_ManualClock clock;
    // For a missing file GetFileTime gives the clock's present time instead of an error value. The
    // manual clock fixes that at 1500000000, so the check needs no tolerance.
    clock.SetWallSeconds(1500000000);
    KT_ClockScope cs(&clock);
    KT_Filename missing(dir / "missing.bin");
    EXPECT_EQ(missing.GetFileSize(), 0);
    EXPECT_EQ(missing.GetFileTime().GetValue(), 1500000000);
}

// ---------------------------------------------------------------- where profiles live

TEST_F(ProfileTest, LocationRules) {
    // Without a name the profile is the program's own and goes to the settings folder; a relative
    // name counts from the program's folder; a full path is taken as it stands. The second
    // argument is the extension for a name that has none, and .INI steps in if that is missing or
    // empty as well.
    EXPECT_EQ(KT_Profile().GetPath(), dir / "home/PROG.INI");
    EXPECT_EQ(KT_Profile(nullptr, ".CFG").GetPath(), dir / "home/PROG.CFG");
    EXPECT_EQ(KT_Profile("", "").GetPath(), dir / "home/PROG.INI");
    EXPECT_EQ(KT_Profile("MSG/SCSI.MSG", ".MSG").GetPath(), dir / "app/MSG/SCSI.MSG");
    EXPECT_EQ(KT_Profile("MSG\\SCSI.MSG", ".MSG").GetPath(), dir / "app/MSG/SCSI.MSG");
    EXPECT_EQ(KT_Profile("sub/noext").GetPath(), dir / "app/sub/noext.INI");
    EXPECT_EQ(KT_Profile("sub/noext", ".MSG").GetPath(), dir / "app/sub/noext.MSG");
    EXPECT_EQ(KT_Profile("/etc/q/Z").GetPath(), "/etc/q/Z.INI");
    EXPECT_EQ(KT_Profile("/etc/q/Z.TXT", ".MSG").GetPath(), "/etc/q/Z.TXT");
    // A drive letter makes the path a full one, and its backslashes stay, whereas the relative
    // "MSG\SCSI.MSG" above comes out with slashes.
    EXPECT_EQ(KT_Profile("C:\\DATA\\X.INI").GetPath(), "C:\\DATA\\X.INI");
}

// The file on disk is lower case and the asked name is upper case with a backslash. GetPath must
// give the spelling found on disk, since a case-sensitive file system would not open the asked
// one. LocationRules gets the asked spelling back because no such file exists there.
TEST_F(ProfileTest, ShippedFileIsFoundWithoutCase) {
    mkdir((dir / "app/msg").c_str(), 0755);
    WriteFileBytes(dir / "app/msg/scsi.msg", "[PLEXTORPX-W1210A]\nREADER=1\n");
    KT_Profile p("MSG\\SCSI.MSG", ".MSG");
    EXPECT_EQ(p.GetPath(), dir / "app/msg/scsi.msg");
    EXPECT_EQ(p.ReadInt("PLEXTORPX-W1210A", "READER"), 1);
}

TEST_F(ProfileTest, SettingsFolderFallbacksAndCreation) {
    {
        // This scope hides the fixture's QUILLORY_HOME, which otherwise comes first. The next
        // choice is XDG_CONFIG_HOME plus quillory_de, then HOME plus .config/quillory_de, as the
        // second block shows.
        EnvScope noHome("QUILLORY_HOME", nullptr);
        EnvScope xdg("XDG_CONFIG_HOME", (dir / "xdg").c_str());
        EXPECT_EQ(KT_Global::GetSettingsDir(false), dir / "xdg/quillory_de/");
        KT_Profile p;
        EXPECT_EQ(p.GetPath(), dir / "xdg/quillory_de/PROG.INI");
        EXPECT_TRUE(p.WriteString("SETUP", "Speed", "4")); // creates the folder
        EXPECT_EQ(p.ReadInt("SETUP", "Speed"), 4);
        EXPECT_EQ(KT_Global::GetErrorLogPath(), dir / "xdg/quillory_de/ERROR.LOG");
    }
    {
        EnvScope noHome("QUILLORY_HOME", nullptr);
        EnvScope noXdg("XDG_CONFIG_HOME", nullptr);
        EnvScope user("HOME", (dir / "user").c_str());
        EXPECT_EQ(KT_Global::GetSettingsDir(true), dir / "user/.config/quillory_de/");
        struct stat st;
        ASSERT_EQ(stat((dir / "user/.config/quillory_de").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

// ---------------------------------------------------------------- reading and writing

TEST_F(ProfileTest, ProfileSemanticsOnAHandWrittenFile) {
    WriteFileBytes(dir / "home/PROG.INI", "");
    mkdir((dir / "home").c_str(), 0700);
    WriteFileBytes(dir / "home/PROG.INI",
                   "; settings\r\n"
                   "[Setup]\r\n"
                   "  Speed = 4  \r\n"
                   "speed=8\r\n"
                   ";Device=9\r\n"
                   "Path=C:\\TEMP\\  \r\n"
                   "Empty=\r\n"
                   "Lines=a#b\r\n"
                   "  [ Other ]  \r\n"
                   "Device=2\r\n"
                   "[SETUP]\r\n"
                   "Device=3\r\n");
    KT_Profile p;
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"SETUP", "SPEED", "4"},     // case-insensitive, blanks trimmed, first match wins
        {" setup ", " speed ", "4"}, // blanks around the asked names too
        {"Setup", "Device", ""},     // the commented line is no key; the later [SETUP] does not count
        {"Setup", "Path", "C:\\TEMP\\"},
        {"Setup", "Empty", ""},
        {"Setup", "Lines", "a#b"},
        {"other", "device", "2"},
        {"Missing", "Speed", ""},
        {"Setup", "Missing", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(p.ReadString(c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_STREQ(p.ReadString(nullptr, "Speed"), "");
    EXPECT_STREQ(p.ReadString("Setup", nullptr), "");
}

// ReadInt gives -1 for a missing key and for an empty value, so neither can be told from a stored
// -1. Text is read as far as it forms a number: "  42abc" gives 42 and "abc" gives 0. A number too
// large stops at the int32 limit, so 99999999999 becomes 2147483647.
TEST_F(ProfileTest, ReadIntTable) {
    KT_Profile p;
    ASSERT_TRUE(p.WriteString("S", "minus", "-1"));
    ASSERT_TRUE(p.WriteString("S", "big", "323000"));
    ASSERT_TRUE(p.WriteString("S", "empty", ""));
    ASSERT_TRUE(p.WriteString("S", "trailing", "  42abc"));
    ASSERT_TRUE(p.WriteString("S", "letters", "abc"));
    ASSERT_TRUE(p.WriteInt("S", "written", -77));
    ASSERT_TRUE(p.WriteString("S", "huge", "99999999999"));
    struct {
        const char* key;
        int32_t expected;
    } cases[] = {{"missing", -1}, {"minus", -1},    {"empty", -1}, {"big", 323000},
                 {"trailing", 42}, {"letters", 0},  {"written", -77}, {"huge", 2147483647}};
    for (auto& c : cases) EXPECT_EQ(p.ReadInt("S", c.key), c.expected) << c.key;
    EXPECT_EQ(KT_Profile("nothing/here").ReadInt("S", "x"), -1);
}

TEST_F(ProfileTest, WrittenFilesReadTheSameWithConfigparser) {
    KT_Profile p;
    EXPECT_TRUE(p.WriteString("SETUP", "Speed", "4"));
    EXPECT_TRUE(p.WriteString("SETUP", "TempPath", "/tmp/quill ory/"));
    EXPECT_TRUE(p.WriteString("Window 210", "Pos", "10,20,300,400"));
    // Each kind of line break becomes one "#", with "\r\n" counted once, so the value stays on a
    // single line: three breaks here give three "#" signs.
    EXPECT_TRUE(p.WriteString("SETUP", "Text", "line one\nline two\r\nthree\rfour"));
    // Section and key are matched without regard to case, so this changes the existing line in
    // place. That is why speed still comes first in the dump.
    EXPECT_TRUE(p.WriteString("setup", "SPEED", "8")); // replaces, keeps one key
    EXPECT_TRUE(p.WriteString("SETUP", "Percent", "100% ; #x"));
    EXPECT_TRUE(p.WriteString("SETUP", "Umlaut", "M\xC3\xBCller"));
    EXPECT_STREQ(p.ReadString("SETUP", "Text"), "line one#line two#three#four");
    EXPECT_STREQ(p.ReadString("SETUP", "speed"), "8");
    EXPECT_EQ(Dump(p.GetPath()),
              "SETUP|speed|8\n"
              "SETUP|temppath|/tmp/quill ory/\n"
              "SETUP|text|line one#line two#three#four\n"
              "SETUP|percent|100% ; #x\n"
              "SETUP|umlaut|M\xC3\xBCller\n"
              "Window 210|pos|10,20,300,400\n");
}

TEST_F(ProfileTest, UpdatingKeepsCommentsAndDropsLaterCopies) {
    mkdir((dir / "home").c_str(), 0700);
    WriteFileBytes(dir / "home/PROG.INI",
                   "; keep me\n[A]\nx=1\n; inner comment\ny=2\nX=3\n\n[B]\nz=4\n");
    chmod((dir / "home/PROG.INI").c_str(), 0640);
    KT_Profile p;
    EXPECT_TRUE(p.WriteString("a", "X", "9"));
    EXPECT_TRUE(p.WriteString("A", "new", "5"));
    // The changed line keeps the file's spelling "x" although "X" was asked for. The later "X=3"
    // goes, because a second copy would be dead to first-match reading but would win in
    // configparser with strict=False. The new key lands after y=2, ahead of the blank line that
    // parts the sections.
    EXPECT_EQ(ReadFileBytes(p.GetPath()), "; keep me\n[A]\nx=9\n; inner comment\ny=2\nnew=5\n\n[B]\nz=4\n");
    EXPECT_EQ(Dump(p.GetPath()), "A|x|9\nA|y|2\nA|new|5\nB|z|4\n");
    struct stat st;
    ASSERT_EQ(stat(p.GetPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);       // the file keeps its rights
    EXPECT_EQ(CountEntries(dir / "home"), 1);  // no temporary file left behind
}

TEST_F(ProfileTest, ReadsWhatConfigparserWrites) {
    const char* script =
        "import configparser,sys\n"
        "c=configparser.RawConfigParser()\n"
        "c['SETUP']={'Speed':'12','TempPath':'/var/tmp/q','Flag':''}\n"
        "c['Dlg 300']={'X':'-5'}\n"
        "with open(sys.argv[1],'w') as f: c.write(f)\n";
    mkdir((dir / "home").c_str(), 0700);
    KT_Profile p;
    // configparser writes lower-case keys with blanks around "=", as in "speed = 12", and an empty
    // value as "flag = ". The profile object was made before the file, and its reads must still
    // see the content.
    ASSERT_EQ(RunTool({"python3", "-c", script, p.GetPath()}).exitCode, 0);
    EXPECT_EQ(p.ReadInt("SETUP", "Speed"), 12);
    EXPECT_STREQ(p.ReadString("setup", "temppath"), "/var/tmp/q");
    EXPECT_EQ(p.ReadInt("SETUP", "Flag"), -1);
    EXPECT_EQ(p.ReadInt("DLG 300", "x"), -5);
}

TEST_F(ProfileTest, RefusedWritesLeaveTheFileAsItWas) {
    KT_Profile p;
    ASSERT_TRUE(p.WriteString("S", "k", "v"));
    const std::string before = ReadFileBytes(p.GetPath());
    EXPECT_FALSE(p.WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(p.WriteString("S", nullptr, "v"));
    EXPECT_FALSE(p.WriteString("S", "k", nullptr));
    // Written out, several of these keys would read back as something else: "a=b" would split at
    // the first "=", "[k" looks like a section header, ";c" like a comment, and a line break would
    // make two lines. configparser would also split "x:y" at the colon.
    for (const char* key : {"a=b", "x:y", "[k", ";c", "#c", "", "   ", "two\nlines"})
        EXPECT_FALSE(p.WriteString("S", key, "v")) << key;
    for (const char* section : {"a]b", "", "x\ny"}) EXPECT_FALSE(p.WriteString(section, "k", "v")) << section;
    EXPECT_EQ(ReadFileBytes(p.GetPath()), before);
    // Unlike the settings folder, which a write creates, a missing folder named in a full path
    // makes the write fail.
    EXPECT_FALSE(KT_Profile("/nonexistent/folder/x.ini").WriteString("S", "k", "v"));
}

// A FIFO where the settings INI or a message table is expected is refused
// at once (an open that waited would never return), told once per file, and
// never replaced by a write.
TEST_F(ProfileTest, FifoInPlaceOfTheFileIsRefusedAtOnceAndToldOnce) {
    kt_test::RecordingHooks boxes;
    kt_test::HooksScope scope(&boxes);
    mkdir((dir / "home").c_str(), 0755);
    mkdir((dir / "app/MSG").c_str(), 0755);
    for (const std::string& path : {dir / "home/PROG.INI", dir / "app/MSG/SCSI.MSG"})
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    KT_Profile settings;
    KT_Profile messages("MSG/SCSI.MSG", ".MSG");
    EXPECT_EQ(settings.ReadInt("SETUP", "Speed"), -1);
    EXPECT_STREQ(messages.ReadString("PLEXTORPX-W1210A", "READER"), "");
    EXPECT_STREQ(messages.ReadString("PLEXTORPX-W1210A", "WRITER"), "");
    EXPECT_FALSE(settings.WriteString("SETUP", "Speed", "4"));
    struct stat st {};
    ASSERT_EQ(stat((dir / "home/PROG.INI").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    // Two reads of the message table and a read plus a write of the settings make four refusals
    // but two boxes, one for each file, in the order the files were first used.
    ASSERT_EQ(boxes.errors.size(), 2u);
    EXPECT_EQ(boxes.errors[0], "'" + (dir / "home/PROG.INI") +
                                   "' ist keine gewöhnliche Datei (FIFO, Socket oder Gerät): "
                                   "sie wird weder gelesen noch überschrieben.");
    EXPECT_NE(boxes.errors[1].find(dir / "app/MSG/SCSI.MSG"), std::string::npos);
}

// ---------------------------------------------------------------- files that are never written over

namespace {

// What a program run makes of one profile: the read value, two key writes
// and the boxes it showed.
struct ProfileRun {
    std::string read;
    // Both start as true, which is not what the callers expect of a refused file. A run that
    // breaks off early and returns an untouched ProfileRun therefore fails the test instead of
    // passing by accident.
    bool firstWrite = true, secondWrite = true;
    std::vector<std::string> errors;
};

// One KT_Profile serves the read and both writes, so a refusal met in all three must still show a
// single box. "1234" is three bytes longer than the "4" it replaces, which takes a file of 16 MiB
// - 1 bytes to two bytes over the limit.
ProfileRun UseProfile(const std::string& path) {
    kt_test::RecordingHooks boxes;
    kt_test::HooksScope scope(&boxes);
    KT_Profile p(path.c_str());
    ProfileRun run;
    run.read = p.ReadString("SETUP", "Speed");
    run.firstWrite = p.WriteString("SETUP", "Speed", "1234");
    run.secondWrite = p.WriteString("Window 210", "Pos", "1,2,3,4");
    run.errors = boxes.errors;
    return run;
}

// UseProfile as the ordinary user nobody when the tests run as root (root
// reads files whose mode forbids it): in a child process that gives up root
// and sends its findings back through a pipe.
ProfileRun UseProfileAsOrdinaryUser(const std::string& path) {
    if (geteuid() != 0) return UseProfile(path);
    const struct passwd* nobody = getpwnam("nobody");
    if (!nobody) {
        ADD_FAILURE() << "no user nobody";
        return {};
    }
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // The order matters: after setuid the process has no right to change its groups. The
        // supplementary groups go as well, or root's groups could still open the file.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(3);
        const ProfileRun run = UseProfile(path);
        // The pipe carries pieces that each end in a zero byte: the read value, the two write
        // results as "0" or "1", then the box texts. An empty value, two refusals and a box text T
        // travel as "", "00" and "T".
        std::string out = run.read + '\0' + (run.firstWrite ? "1" : "0") + (run.secondWrite ? "1" : "0") + '\0';
        for (const std::string& e : run.errors) out += e + '\0';
        for (size_t done = 0; done < out.size();) {
            const ssize_t n = write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) _exit(4);
            done += static_cast<size_t>(n);
        }
        // _exit leaves without the exit handlers and the buffered output copied from the parent,
        // which would otherwise run or print a second time. Returning would carry on the rest of
        // the test in the child.
        _exit(0);
    }
    // The parent's copy of the write end must be closed, or read would never report the end of the
    // data, even after the child has gone.
    close(fds[1]);
    std::string in;
    char chunk[4096];
    // Reading goes on to the end before waitpid, because a child with more data than the pipe
    // holds would block in write while the parent waited for it.
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) in.append(chunk, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child as nobody failed: " << status;
    std::vector<std::string> parts;
    for (size_t at = 0; at < in.size();) {
        const size_t end = in.find('\0', at);
        parts.push_back(in.substr(at, end - at));
        at = end == std::string::npos ? in.size() : end + 1;
    }
    ProfileRun run;
    if (parts.size() < 2) return run;
    run.read = parts[0];
    run.firstWrite = parts[1][0] == '1';
    run.secondWrite = parts[1][1] == '1';
    run.errors.assign(parts.begin() + 2, parts.end());
    return run;
}

// What a name holds, as outside tools see it: the link's target, the
// checksum of a file (sha256sum, also of one whose mode forbids reading,
// since the checking side runs as root or as the owner, who may chmod), the
// entries of a folder.
std::string Fingerprint(const std::string& path) {
    struct stat st {};
    // lstat looks at the name itself, so a link is described by its target text even if that
    // target is missing, and a link replaced by a plain file changes the fingerprint.
    if (lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) return "folder of " + std::to_string(CountEntries(path));
    // An owner other than root cannot read a mode-0200 file, so the read bit is added for
    // sha256sum and the old mode put back right after. st was taken before that, so the
    // fingerprint shows the true mode, in decimal: 0200 appears as 128.
    const bool locked = (st.st_mode & S_IRUSR) == 0 && geteuid() != 0;
    if (locked) chmod(path.c_str(), st.st_mode | S_IRUSR);
    const std::string sum = RunTool({"sha256sum", path}).out;
    if (locked) chmod(path.c_str(), st.st_mode & 07777);
    return "file " + std::to_string(st.st_size) + " " + sum.substr(0, 64) + " mode " +
           std::to_string(st.st_mode & 07777);
}

// An INI text of exactly size bytes whose section SETUP says Speed=4.
std::string IniOfSize(size_t size) {
    std::string text = "[SETUP]\nSpeed=4\n[Filler]\n";
    const std::string line = "key=" + std::string(59, 'v') + "\n";
    while (text.size() + line.size() <= size) text += line;
    text += std::string(size - text.size(), ';');
    return text;
}

} // namespace

// A profile that cannot be read whole is never written: the program says once,
// in German, which file and why, reads defaults, refuses every key write, and
// the file stays byte for byte as it was.
TEST_F(ProfileTest, FilesThatCannotBeReadWholeAreToldOnceAndNeverWritten) {
    // The mode-0200 file is tried as the ordinary user nobody, who must reach
    // its folder: one under /tmp that nobody owns.
    const std::string userDir = kt_test::MakeTempFolder("kt_profile_user_");
    struct Remove {
        std::string folder;
        ~Remove() { std::filesystem::remove_all(folder); }
    } removeUserDir{userDir};
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        const char* read;    // what the key reads as
        std::string reason;  // in the box
        bool asUser = false;
    } cases[] = {
        {"mode 0200",
         [](const std::string& p) {
             WriteFileBytes(p, "[SETUP]\r\nSpeed=4\r\n");
             chmod(p.c_str(), 0200);
         },
         "", system_error::GermanText(EACCES), true},
        {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0755); }, "", system_error::GermanText(EISDIR)},
        {"over the read limit", [](const std::string& p) { WriteFileBytes(p, IniOfSize((16u << 20) + 1)); }, "",
         "größer als 16 MiB"},
        {"pushed over the limit by a write", [](const std::string& p) { WriteFileBytes(p, IniOfSize((16u << 20) - 1)); },
         "4", "größer als 16 MiB"},
        {"a link into nothing", [](const std::string& p) { symlink("../dotfiles/gone.ini", p.c_str()); }, "",
         "'../dotfiles/gone.ini', das es nicht gibt"},
        {"a link to itself", [](const std::string& p) { symlink("S.INI", p.c_str()); }, "",
         system_error::GermanText(ELOOP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.asUser ? userDir + "/case" : dir / c.name;
        mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/S.INI";
        c.make(path);
        // Run as root, the test has made these as root, so the folders and the file must be handed
        // to nobody. With mode 0200 the owner may write but not read, which is the case wanted.
        // This has to come before the first fingerprint and the run.
        if (c.asUser && geteuid() == 0) {
            const struct passwd* nobody = getpwnam("nobody");
            ASSERT_NE(nobody, nullptr);
            for (const std::string& f : {userDir, folder, path}) ASSERT_EQ(lchown(f.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }
        const std::string before = Fingerprint(path);
        const int entries = CountEntries(folder);
        const ProfileRun run = c.asUser ? UseProfileAsOrdinaryUser(path) : UseProfile(path);
        EXPECT_EQ(run.read, c.read);
        EXPECT_FALSE(run.firstWrite);
        EXPECT_FALSE(run.secondWrite);
        ASSERT_EQ(run.errors.size(), 1u) << "told once";
        EXPECT_NE(run.errors[0].find("'" + path + "'"), std::string::npos) << run.errors[0];
        EXPECT_NE(run.errors[0].find(c.reason), std::string::npos) << run.errors[0];
        EXPECT_NE(run.errors[0].find("nicht überschrieben"), std::string::npos) << run.errors[0];
        EXPECT_EQ(Fingerprint(path), before);
        EXPECT_EQ(CountEntries(folder), entries) << "no temporary file left";
    }
}

// Settings kept in a dotfiles repository, a shared drive table: the link
// stays a link, and the file it points to takes the write (replaced whole,
// through a file beside it).
TEST_F(ProfileTest, ALinkIsWrittenThroughAndStaysALink) {
    mkdir((dir / "home").c_str(), 0755);
    mkdir((dir / "dotfiles").c_str(), 0755);
    WriteFileBytes(dir / "dotfiles/prog.ini", "[SETUP]\nSpeed=4\n");
    chmod((dir / "dotfiles/prog.ini").c_str(), 0640);
    ASSERT_EQ(symlink("../dotfiles/prog.ini", (dir / "home/PROG.INI").c_str()), 0);
    KT_Profile p;
    EXPECT_EQ(p.ReadInt("SETUP", "Speed"), 4);
    EXPECT_TRUE(p.WriteString("SETUP", "Speed", "8"));
    EXPECT_TRUE(p.WriteString("Window 210", "Pos", "1,2"));
    EXPECT_EQ(Fingerprint(dir / "home/PROG.INI"), "link to ../dotfiles/prog.ini");
    EXPECT_EQ(ReadFileBytes(dir / "dotfiles/prog.ini"), "[SETUP]\nSpeed=8\n\n[Window 210]\nPos=1,2\n");
    EXPECT_EQ(Dump(dir / "home/PROG.INI"), "SETUP|speed|8\nWindow 210|pos|1,2\n");
    struct stat st {};
    ASSERT_EQ(stat((dir / "dotfiles/prog.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(dir / "home"), 1);
    EXPECT_EQ(CountEntries(dir / "dotfiles"), 1);

    // A drive table beside the program shared through a link.
    mkdir((dir / "app/MSG").c_str(), 0755);
    WriteFileBytes(dir / "dotfiles/SCSI.MSG", "; shared\r\n[PLEXTORPX-W1210A]\r\nREADER=40;1\r\n");
    ASSERT_EQ(symlink((dir / "dotfiles/SCSI.MSG").c_str(), (dir / "app/MSG/SCSI.MSG").c_str()), 0);
    KT_Profile table("MSG/SCSI.MSG", ".MSG");
    // The new section is set off by a blank line, and since this file ends its lines with "\r\n",
    // the added lines do too.
    EXPECT_TRUE(table.WriteString("YAMAHACRW4416S", "READER", "0;0"));
    EXPECT_EQ(Fingerprint(dir / "app/MSG/SCSI.MSG"), "link to " + (dir / "dotfiles/SCSI.MSG"));
    EXPECT_EQ(ReadFileBytes(dir / "dotfiles/SCSI.MSG"),
              "; shared\r\n[PLEXTORPX-W1210A]\r\nREADER=40;1\r\n\r\n[YAMAHACRW4416S]\r\nREADER=0;0\r\n");
}

// A key write changes its own line and nothing else: other lines keep their
// bytes (odd ones too) and their own line ends, new lines take the file's
// line end, and a file without a final line end gets none.
TEST_F(ProfileTest, AKeyWriteKeepsEveryOtherLineAndTheFilesLineEnds) {
    // In the rows, a file without a final line end gets a break before the new text and none after
    // it. A blank line already at the end serves as the gap before a new section. A lone "\r" is
    // no line end: "mixed\rline" stays one line, and "x=1\r" at the end is followed by "\n", the
    // line end that file uses.
    struct Case {
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    } cases[] = {
        {"[A]\r\nx=1\r\ny=2", "A", "x", "[A]\r\nx=9\r\ny=2"},
        {"[A]\r\nx=1\r\ny=2", "A", "new", "[A]\r\nx=1\r\ny=2\r\nnew=9"},
        {"[A]\r\nx=1\r\ny=2", "B", "z", "[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=9"},
        {"[A]\r\nx=1\r\n\r\n", "B", "z", "[A]\r\nx=1\r\n\r\n[B]\r\nz=9\r\n"},
        {"; \xff\xfe odd\x01\r\n[A]\nmixed\rline\n  x =1\nX=2\r\n[B]\n\xc3(\n", "a", "X",
         "; \xff\xfe odd\x01\r\n[A]\nmixed\rline\nx=9\n[B]\n\xc3(\n"},
        {"[A]\nx=1\nx=2", "A", "x", "[A]\nx=9"},
        {"[A]\nx=1\r", "A", "new", "[A]\nx=1\r\nnew=9"},
        {"[A]\nx=1\r", "B", "z", "[A]\nx=1\r\n\n[B]\nz=9"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        const std::string path = dir / ("case" + std::to_string(++i) + ".ini");
        WriteFileBytes(path, c.before);
        KT_Profile p(path.c_str());
        EXPECT_TRUE(p.WriteString(c.section, c.key, "9"));
        EXPECT_EQ(ReadFileBytes(path), c.after);
        EXPECT_STREQ(p.ReadString(c.section, c.key), "9");
    }
    // Ten megabytes of other bytes: they all stay, and the new section follows.
    const std::string path = dir / "big.ini";
    // Ten MiB lies below the 16 MiB read limit, so the file is still read whole and the write is
    // allowed.
    const std::string big = kt_test::Content(10u << 20, 7);
    WriteFileBytes(path, big);
    KT_Profile p(path.c_str());
    EXPECT_TRUE(p.WriteString("SETUP", "Speed", "4"));
    const std::string after = ReadFileBytes(path);
    ASSERT_GT(after.size(), big.size());
    EXPECT_EQ(after.compare(0, big.size(), big), 0) << "the file's own bytes changed";
    EXPECT_EQ(p.ReadInt("SETUP", "Speed"), 4);
}

TEST_F(ProfileTest, ProfileKeyBindsSectionAndKey) {
    KT_Profile p;
    KT_ProfileKey k = p.GetKey("SETUP", "Copies");
    EXPECT_EQ(k.ReadInt(), -1); // a missing boolean reads as true (-1)
    EXPECT_TRUE(k.WriteInt(3));
    EXPECT_EQ(k.ReadInt(), 3);
    EXPECT_TRUE(k.WriteString(std::string("a\nb")));
    std::string out;
    k.ReadString(out);
    EXPECT_EQ(out, "a#b");
    // A key without section and name can still be used: it reads as empty text and refuses writes,
    // just as the profile does for null names.
    KT_ProfileKey none(&p, nullptr, nullptr);
    EXPECT_EQ(none.ReadString(), "");
    EXPECT_FALSE(none.WriteString("x"));
}
