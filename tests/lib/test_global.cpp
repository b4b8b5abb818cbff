// KT_Global services, the UI hooks, numbered messages, the clock and the
// command-line parser.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/kt_callparam.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_profile.h"
#include "lib/kt_uihooks.h"
#include "lib_test_util.h"

using kt_test::HooksScope;
using kt_test::RecordingHooks;
using kt_test::RunTool;
using kt_test::TempDir;
using kt_test::ReadFileBytes;
using kt_test::WriteFileBytes;

// ---------------------------------------------------------------- flags, hooks, messages

TEST(KtGlobal, FlagsAreProgramWide) {
    // The flags belong to the whole program, so the test ends with both at their starting values,
    // or later tests in the same process would see the changes.
    EXPECT_FALSE(KT_Global::IsParallelPortAdapter());
    EXPECT_TRUE(KT_Global::IsScreenSaverAllowed());
    KT_Global::SetScreenSaverAllowed(false);
    EXPECT_FALSE(KT_Global::IsScreenSaverAllowed());
    KT_Global::SetScreenSaverAllowed(true);
    KT_Global::SetParallelPortAdapter(true);
    EXPECT_TRUE(KT_Global::IsParallelPortAdapter());
    KT_Global::SetParallelPortAdapter(false);
}

// No HooksScope is open here, so the calls meet the built-in hooks. Dialogs then answer false and
// leave the path text as it was, and StartProgram reports failure.
TEST(KtGlobal, DefaultHooksDoNothingAndCancel) {
    KT_Global::PumpMessages();
    KT_Global::SetWaitCursor();
    KT_Global::SetArrowCursor();
    KT_Global::ErrorBox(1000);
    std::string path = "/tmp/x.img";
    EXPECT_FALSE(KT_Global::SaveFileDialog("Speichern", path, nullptr));
    EXPECT_EQ(path, "/tmp/x.img");
    EXPECT_FALSE(KT_Global::BrowseForFolder(path));
    EXPECT_EQ(path, "/tmp/x.img");
    EXPECT_FALSE(KT_Global::StartProgram({"true"}));
}

TEST(KtGlobal, CallsReachInstalledHooks) {
    RecordingHooks hooks;
    HooksScope scope(&hooks);
    KT_Global::PumpMessages();
    KT_Global::PumpMessages();
    EXPECT_EQ(hooks.pumps, 2);
    KT_Global::ErrorBox(2067, "/no/dir");
    KT_Global::InfoBox(2804, "x");
    EXPECT_EQ(hooks.errors, std::vector<std::string>{"'/no/dir' ist kein Verzeichnis"});
    EXPECT_EQ(hooks.infos, std::vector<std::string>{"Fehler in Parameterliste: 'x'"});
    EXPECT_TRUE(KT_Global::StartProgram({"xdg-open", "/home/u/a b"}));
    // The recorder joins the arguments with "|", which shows that the path with a blank arrived as
    // one argument.
    EXPECT_EQ(hooks.started, std::vector<std::string>{"xdg-open|/home/u/a b"});
    EXPECT_FALSE(KT_Global::StartProgram({}));
}

TEST(KtMessages, DefaultsAndReplacement) {
    EXPECT_STREQ(KT_Message(1000), "Nicht genügend Arbeitsspeicher für diese Operation");
    EXPECT_STREQ(KT_Message(2067), "'%s' ist kein Verzeichnis");
    EXPECT_STREQ(KT_Message(2804), "Fehler in Parameterliste: '%s'");
    EXPECT_NE(std::string(KT_Message(2642)).find("%s"), std::string::npos);
    EXPECT_STREQ(KT_Message(123456), "Meldung 123456");
    // EXPECT_EQ on two const char* values compares addresses, so both calls must give the same
    // pointer and not just the same words.
    EXPECT_EQ(KT_Message(123456), KT_Message(123456)); // stable text
    // The source answers for 2067 alone; for other numbers it gives null, which makes KT_Message
    // fall back to the built-in text, as 1000 shows.
    KT_SetMessageSource([](int id) -> const char* { return id == 2067 ? "Kein Ordner: %s (100%%)" : nullptr; });
    EXPECT_EQ(KT_FormatMessage(2067, "%s%n"), "Kein Ordner: %s%n (100%)"); // the argument is not a format
    EXPECT_STREQ(KT_Message(1000), "Nicht genügend Arbeitsspeicher für diese Operation");
    KT_SetMessageSource(nullptr);
    EXPECT_EQ(KT_FormatMessage(2067, "x"), "'x' ist kein Verzeichnis");
}

TEST(KtGlobal, OpenDocumentReportsFailureWith2642) {
    RecordingHooks hooks;
    HooksScope scope(&hooks);
    EXPECT_TRUE(KT_Global::OpenDocument("/data/track1.wav"));
    EXPECT_TRUE(hooks.errors.empty());
    hooks.openAnswer = false;
    EXPECT_FALSE(KT_Global::OpenDocument("/data/track2.wav"));
    ASSERT_EQ(hooks.errors.size(), 1u);
    EXPECT_EQ(hooks.errors[0], KT_FormatMessage(2642, "/data/track2.wav"));
    EXPECT_EQ(hooks.opened, (std::vector<std::string>{"/data/track1.wav", "/data/track2.wav"}));
}

TEST(KtGlobal, SpawnDetachedUsesNoShell) {
    EXPECT_TRUE(KT_Global::SpawnDetached({"true"}));
    // The program does not exist, and the caller must learn of it although the process is
    // detached, so SpawnDetached has to know the outcome of the start before it returns.
    EXPECT_FALSE(KT_Global::SpawnDetached({"/nonexistent/program"}));
    EXPECT_FALSE(KT_Global::SpawnDetached({"true; false"})); // no shell reads the line
    EXPECT_FALSE(KT_Global::SpawnDetached({}));
}

// ---------------------------------------------------------------- clock

TEST(KtClock, ManualClockSleepsInstantly) {
    KT_ManualClock clock(500);
    {
        KT_ClockScope scope(&clock);
        KT_Global::SleepSeconds(20);
        KT_Global::SleepSeconds(0);
        // The clock starts at 500 ms and 20 seconds add 20000, which gives 20500. A sleep of 0
        // seconds does not reach the clock as a call, so SleepCalls stays at 1.
        EXPECT_EQ(KT_Clock::Get().NowMs(), 20500);
    }
    EXPECT_EQ(clock.TotalSleptMs(), 20000);
    EXPECT_EQ(clock.SleepCalls(), 1);
    EXPECT_NE(&KT_Clock::Get(), &clock); // the real clock is back
    int64_t a = KT_Clock::Get().NowMs(), b = KT_Clock::Get().NowMs();
    EXPECT_LE(a, b);
}

// ---------------------------------------------------------------- file information

TEST(KtGlobal, FileInfoOfFilesFoldersAndDrives) {
    TempDir dir;
    WriteFileBytes(dir / "f.txt", "12345");
    struct timespec times[2] = {{1200000000, 0}, {1200000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.txt").c_str(), times, 0), 0);
    // The outputs start with values opposite to the expected ones, so an output that GetFileInfo
    // fails to fill shows up as a failure.
    bool isDir = true, hidden = true, archive = false;
    int64_t size = -1;
    KT_Time time(5);
    ASSERT_TRUE(KT_Global::GetFileInfo((dir / "f.txt").c_str(), &isDir, &size, &time, &hidden, &archive));
    EXPECT_FALSE(isDir);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(time.GetValue(), 1200000000);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(archive);
    ASSERT_TRUE(KT_Global::GetFileInfo(dir.path().c_str(), &isDir, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(isDir);
    EXPECT_FALSE(KT_Global::GetFileInfo((dir / "missing").c_str(), &isDir, &size, nullptr, nullptr, nullptr));
    EXPECT_FALSE(KT_Global::GetFileInfo("", &isDir, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(KT_Global::GetFileInfo(nullptr, &isDir, nullptr, nullptr, nullptr, nullptr));
    for (const char* drive : {"Q:", "Q:\\"}) {
        // The values are reset in each pass, so the second spelling cannot pass on the results of
        // the first. A drive name counts as a folder of size 0 with or without the backslash, but
        // the time keeps its value 5, so a caller must set it beforehand.
        isDir = false;
        size = 9;
        time = KT_Time(5);
        EXPECT_TRUE(KT_Global::GetFileInfo(drive, &isDir, &size, &time, &hidden, &archive));
        EXPECT_TRUE(isDir);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(time.GetValue(), 5); // untouched
    }
}

TEST(KtGlobal, SizesBeyond4GiB) {
    TempDir dir;
    int fd = open((dir / "big.img").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the test need not produce five gigabytes.
    // The size must exceed 4294967296: cut to 32 bits, 5000000000 would come out as 705032704.
    ASSERT_EQ(ftruncate(fd, 5'000'000'000LL), 0);
    close(fd);
    int64_t size = 0;
    ASSERT_TRUE(KT_Global::GetFileInfo((dir / "big.img").c_str(), nullptr, &size, nullptr, nullptr, nullptr));
    EXPECT_EQ(size, 5'000'000'000LL);
}

TEST(KtGlobal, HiddenMeansLeadingDot) {
    TempDir dir;
    struct {
        const char* name;
        bool hidden;
    } cases[] = {{".config", true}, {"a.b", false}, {".x.y", true}, {"plain", false}};
    for (auto& c : cases) {
        WriteFileBytes(dir / c.name, "x");
        bool hidden = !c.hidden;
        ASSERT_TRUE(KT_Global::GetFileInfo((dir / c.name).c_str(), nullptr, nullptr, nullptr, &hidden, nullptr));
        EXPECT_EQ(hidden, c.hidden) << c.name;
    }
    mkdir((dir / ".dir").c_str(), 0755);
    bool hidden = false;
    // The slash at the end must not hide the name: what counts is ".dir", not the empty text after
    // the slash.
    ASSERT_TRUE(KT_Global::GetFileInfo((dir / ".dir/").c_str(), nullptr, nullptr, nullptr, &hidden, nullptr));
    EXPECT_TRUE(hidden);
}

// The bit is set while no backup is noted, cleared by ClearArchiveBit, and set again once the
// file's modification time changes. No call sets it directly here.
TEST(KtGlobal, ArchiveBitFollowsTheModificationTime) {
    TempDir dir;
    const std::string f = dir / "a.txt";
    WriteFileBytes(f, "x");
    bool archive = false;
    ASSERT_TRUE(KT_Global::GetFileInfo(f.c_str(), nullptr, nullptr, nullptr, nullptr, &archive));
    EXPECT_TRUE(archive); // never backed up
    if (!KT_Global::ClearArchiveBit(f.c_str())) {
        // a file system without user attributes: always "set"
        ASSERT_TRUE(KT_Global::GetFileInfo(f.c_str(), nullptr, nullptr, nullptr, nullptr, &archive));
        EXPECT_TRUE(archive);
        QUILLORY_CANNOT_RUN() << "no user extended attributes on " << dir.path();
    }
    ASSERT_TRUE(KT_Global::GetFileInfo(f.c_str(), nullptr, nullptr, nullptr, nullptr, &archive));
    EXPECT_FALSE(archive);
    // This time lies in the past, before the time at which the file was written, and still has to
    // count as a change. The comparison must therefore be for a different time, not for a later
    // one.
    struct timespec times[2] = {{1300000000, 0}, {1300000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0); // changed after the backup
    ASSERT_TRUE(KT_Global::GetFileInfo(f.c_str(), nullptr, nullptr, nullptr, nullptr, &archive));
    EXPECT_TRUE(archive);
    EXPECT_FALSE(KT_Global::ClearArchiveBit((dir / "missing").c_str()));
}

// A folder that is already there counts as success, with either kind of slash at its end, while an
// existing plain file gives false. Just the last folder of a path is made: "a/b/c" fails because
// "a/b" does not exist.
TEST(KtGlobal, MakeDirectoryTable) {
    TempDir dir;
    WriteFileBytes(dir / "file", "x");
    struct {
        std::string path;
        bool result;
    } cases[] = {
        {dir.path() + "/", true},          {dir.path() + "\\", true},
        {dir / "file", false},              {dir / "new", true},
        {dir / "new/", true},               {dir / "a/b/c", false},
        {"", false},                        {"Q:", false},
    };
    for (auto& c : cases) EXPECT_EQ(KT_Global::MakeDirectory(c.path.c_str()), c.result) << c.path;
    EXPECT_FALSE(KT_Global::MakeDirectory(nullptr));
    struct stat st;
    EXPECT_EQ(stat((dir / "new").c_str(), &st), 0);
}

// Blanks, "\r" and "\n" go from the right end; a tab stays, and so do blanks at the left. The same
// table runs through both overloads, one changing a char buffer in place and the other a
// std::string, so a difference between them shows.
TEST(KtGlobal, TrimRightTable) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"abc  \r\n", "abc"}, {"   ", ""}, {"", ""}, {" a b ", " a b"}, {"x\t", "x\t"}};
    for (auto& c : cases) {
        char buf[32];
        snprintf(buf, sizeof buf, "%s", c.in);
        KT_Global::TrimRight(buf);
        EXPECT_STREQ(buf, c.out);
        std::string s = c.in;
        KT_Global::TrimRight(s);
        EXPECT_EQ(s, c.out);
    }
    KT_Global::TrimRight(static_cast<char*>(nullptr));
}

TEST(KtGlobal, FreeDiskSpaceByDriveNumber) {
    EXPECT_EQ(KT_Global::GetFreeDiskSpace(0), 0);
    EXPECT_EQ(KT_Global::GetFreeDiskSpace(4), 0); // no drive letters here
    EXPECT_GT(KT_Global::GetFreeDiskSpace(-1), 0); // the current folder
    EXPECT_GT(KT_Global::GetFreeDiskSpace(27), 0);
}

// ---------------------------------------------------------------- dialogs

TEST(KtGlobal, FileDialogsOfferNameTypeAndFolder) {
    TempDir dir;
    WriteFileBytes(dir / "IMAGE.IMG", "x");
    RecordingHooks hooks;
    HooksScope scope(&hooks);
    std::string path = dir / "IMAGE.IMG";
    EXPECT_FALSE(KT_Global::SaveFileDialog("Speichern unter", path, nullptr));
    EXPECT_EQ(path, dir / "IMAGE.IMG"); // cancelled: unchanged
    EXPECT_EQ(hooks.lastRequest.prompt, "Speichern unter");
    EXPECT_EQ(hooks.lastRequest.initialName, "IMAGE.IMG");
    EXPECT_EQ(hooks.lastRequest.fileType, "IMG");
    EXPECT_EQ(hooks.lastRequest.initialDir, dir.path());

    // A type passed by the caller replaces the extension: the name is offered as "IMAGE", and
    // ".VXP" loses its dot before it reaches the hook.
    EXPECT_FALSE(KT_Global::OpenFileDialog("Öffnen", path, ".VXP"));
    EXPECT_EQ(hooks.lastRequest.initialName, "IMAGE");
    EXPECT_EQ(hooks.lastRequest.fileType, "VXP");

    hooks.dialogAnswer = true;
    hooks.dialogDir = "/home/u/cds";
    hooks.dialogName = "neu.VXP";
    EXPECT_TRUE(KT_Global::SaveFileDialog("Speichern", path, "VXP"));
    EXPECT_EQ(path, "/home/u/cds/neu.VXP");
    // The chosen path is folder, "/" and name, but the root folder gets no second slash: "/" and
    // "neu.VXP" give "/neu.VXP".
    hooks.dialogDir = "/";
    path = "/x.img";
    EXPECT_TRUE(KT_Global::OpenFileDialog("Öffnen", path, nullptr));
    EXPECT_EQ(path, "/neu.VXP");
    EXPECT_EQ(hooks.lastRequest.initialDir, "/");
    EXPECT_TRUE(hooks.errors.empty());
}

// The folder is checked before the hook is asked. dialogAnswer is true, so a dialog that did run
// would return true and change the path; the empty prompt shows it was not reached.
TEST(KtGlobal, FileDialogInAMissingFolderShows2067) {
    TempDir dir;
    RecordingHooks hooks;
    hooks.dialogAnswer = true;
    HooksScope scope(&hooks);
    std::string path = dir / "gone/x.img";
    EXPECT_FALSE(KT_Global::SaveFileDialog("Speichern", path, nullptr));
    EXPECT_EQ(path, dir / "gone/x.img");
    ASSERT_EQ(hooks.errors.size(), 1u);
    EXPECT_EQ(hooks.errors[0], "'" + (dir / "gone") + "' ist kein Verzeichnis");
    EXPECT_TRUE(hooks.lastRequest.prompt.empty()); // the dialog never ran
    std::string empty;
    EXPECT_TRUE(KT_Global::OpenFileDialog("x", empty, nullptr)); // no path: the current folder
    EXPECT_EQ(hooks.lastRequest.initialDir, KT_Global::GetCurrentDir());
}

TEST(KtGlobal, BrowseForFolderTitle) {
    RecordingHooks hooks;
    HooksScope scope(&hooks);
    std::string path = "/keep";
    EXPECT_FALSE(KT_Global::BrowseForFolder(path));
    EXPECT_EQ(hooks.lastRequest.prompt, "Select Directory...");
    EXPECT_EQ(path, "/keep");
    hooks.dialogAnswer = true;
    hooks.folder = "/media/cd";
    EXPECT_TRUE(KT_Global::BrowseForFolder(path, "Zielordner"));
    EXPECT_EQ(hooks.lastRequest.prompt, "Zielordner");
    EXPECT_EQ(path, "/media/cd");
}

// ---------------------------------------------------------------- where things live

// A test program runs from a program folder of its own: what the program
// writes beside itself (a new drive's section in MSG/SCSI.MSG) goes into its
// own copy of the files, never into those the build ships in its bin folder.
TEST(KtGlobal, TestProgramsWriteIntoTheirOwnProgramFolder) {
    namespace fs = std::filesystem;
    const std::string built = std::string(QUILLORY_BINARY_DIR) + "/bin/";
    const std::string own = KT_Global::GetProgramDir();
    EXPECT_NE(fs::canonical(own), fs::canonical(built));
    const std::string shipped = built + "MSG/SCSI.MSG";
    const std::string before = ReadFileBytes(shipped);
    // Without this check a missing or empty shipped file would equal itself afterwards, and the
    // test would pass with nothing compared.
    ASSERT_NE(before.find("READER="), std::string::npos) << shipped;
    KT_Profile profile("MSG/SCSI.MSG", ".MSG");
    ASSERT_TRUE(profile.WriteString("PRIVATEFOLDERDRIVE", "READER", "0;0"));
    EXPECT_TRUE(ReadFileBytes(shipped) == before) << "written into " << shipped;
    EXPECT_NE(ReadFileBytes(own + "MSG/SCSI.MSG").find("[PRIVATEFOLDERDRIVE]"), std::string::npos);
}

TEST(KtGlobal, ProgramPathAndFindFile) {
    std::string self = KT_Global::GetProgramPath();
    EXPECT_NE(self.find("lib_global_tests"), std::string::npos) << self;
    EXPECT_EQ(KT_Global::GetProgramDir().back(), '/');
    KT_Global::SetProgramPath("/opt/q/quillory_de");
    EXPECT_EQ(KT_Global::GetProgramDir(), "/opt/q/");
    // An empty path drops the one set before, and GetProgramPath gives the running program's own
    // path again. Tests that set a path must end this way.
    KT_Global::SetProgramPath("");
    EXPECT_EQ(KT_Global::GetProgramPath(), self);

    TempDir dir;
    mkdir((dir / "Help").c_str(), 0755);
    WriteFileBytes(dir / "Help/QuillHelp.HLP", "x");
    // Case is ignored for folders as well as for the file name, and backslashes count as
    // separators. The result has the spelling on disk. If nothing matches, the asked path comes
    // back unchanged, so a returned path is no proof that the file exists.
    EXPECT_EQ(KT_Global::FindFile(dir / "Help/QuillHelp.HLP"), dir / "Help/QuillHelp.HLP");
    EXPECT_EQ(KT_Global::FindFile(dir / "help/quillhelp.hlp"), dir / "Help/QuillHelp.HLP");
    EXPECT_EQ(KT_Global::FindFile(dir / "HELP\\QUILLHELP.HLP"), dir / "Help/QuillHelp.HLP");
    EXPECT_EQ(KT_Global::FindFile(dir / "help/other.hlp"), dir / "help/other.hlp");
}

TEST(KtGlobal, MountKinds) {
    const std::string info =
        "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
        "30 22 11:0 / /media/u/MY\\040DISC ro shared:5 - iso9660 /dev/sr0 ro\n"
        "31 22 0:50 / /mnt/share rw - nfs4 server:/export rw\n"
        "32 22 8:17 / /run/media/u/stick rw - vfat /dev/sdz1 rw\n"
        "33 22 0:5 / /proc rw - proc proc rw\n"
        "broken line\n";
    // Six lines go in and five entries come out: the line with too few fields is dropped, while
    // proc stays, since ParseMounts does not leave it out. GetMounts does, as the loop further
    // down checks.
    auto m = KT_Global::ParseMounts(info);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(m[0].mountPath, "/");
    // In these lines kind 1 is the vfat stick under /run/media, 2 the ext4 root disk, 3 the
    // iso9660 disc and 4 the nfs4 share. GetDriveKind uses 0 for a path that does not exist.
    EXPECT_EQ(m[0].kind, 2);
    EXPECT_EQ(m[1].mountPath, "/media/u/MY DISC");
    EXPECT_EQ(m[1].kind, 3);
    EXPECT_EQ(m[2].kind, 4);
    EXPECT_EQ(m[2].source, "server:/export");
    EXPECT_EQ(m[3].kind, 1);
    auto live = KT_Global::GetMounts();
    bool root = false;
    for (auto& e : live) {
        root |= e.mountPath == "/";
        EXPECT_NE(e.fsType, "proc");
    }
    EXPECT_TRUE(root);
    int flag = 7;
    int kind = KT_Global::GetDriveKind("/", &flag);
    EXPECT_TRUE(kind >= 1 && kind <= 4);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(KT_Global::GetDriveKind("/nonexistent/path"), 0);
}

// ---------------------------------------------------------------- command line

struct CommandLine {
    const char* what;
    std::vector<std::string> args; // after the program name
    // The char is the option letter, or 0 for an argument that belongs to no letter. Letters that
    // end up without a value have no entry here.
    std::vector<std::pair<char, std::string>> entries;
};

class CallParameterTable : public ::testing::TestWithParam<CommandLine> {};

TEST_P(CallParameterTable, Entries) {
    const CommandLine& c = GetParam();
    std::vector<const char*> argv{"quillory_de"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    CallParameter p(static_cast<int>(argv.size()), argv.data());
    ASSERT_EQ(p.GetCount(), static_cast<int16_t>(c.entries.size())) << c.what;
    for (size_t i = 0; i < c.entries.size(); ++i) {
        std::string value = "junk";
        EXPECT_EQ(p.GetParameter(static_cast<int>(i), &value), c.entries[i].first) << c.what << " " << i;
        EXPECT_EQ(value, c.entries[i].second) << c.what << " " << i;
        EXPECT_EQ(p.GetOption(static_cast<int>(i)), c.entries[i].first);
    }
    std::string value = "junk";
    // One past the end gives letter 0 and clears the value, so "junk" does not survive. Letter 0
    // also marks a plain path, so callers must find the end through GetCount and not by the
    // letter.
    EXPECT_EQ(p.GetParameter(p.GetCount(), &value), 0);
    EXPECT_EQ(value, "");
    EXPECT_EQ(p.GetParameter(-1, nullptr), 0);
    EXPECT_EQ(p.GetOption(p.GetCount()), 0);
}

// An option letter without text takes the next argument as its value, unless that begins with a
// dash: "-D" "/home/u/data" makes one entry, while "-D" "-O/home/u/p.VXP" loses the D. A trailing
// "-f" leaves no entry either. A slash does not begin an option, so "/n3" is a plain path.
INSTANTIATE_TEST_SUITE_P(
    Lines, CallParameterTable,
    ::testing::Values(
        CommandLine{"jobs and -f", {"-DE:\\DATA", "-n3", "-f"}, {{'D', "E:\\DATA"}, {'n', "3"}}},
        CommandLine{"bare -D leaves no trace", {"-D", "-O/home/u/p.VXP"}, {{'O', "/home/u/p.VXP"}}},
        CommandLine{"a slash begins a path", {"-DE:\\DATA", "/n3"}, {{'D', "E:\\DATA"}, {0, "/n3"}}},
        CommandLine{"bare letter then its value", {"-D", "/home/u/data"}, {{'D', "/home/u/data"}}},
        CommandLine{"lone path", {"/home/u/a.VXP"}, {{0, "/home/u/a.VXP"}}},
        CommandLine{"letters keep their case", {"-wX", "-Wy"}, {{'w', "X"}, {'W', "y"}}},
        CommandLine{"dash alone and empty", {"-", "", "-x1"}, {{0, ""}, {'x', "1"}}},
        CommandLine{"no arguments", {}, {}},
        CommandLine{"long value kept whole", {"-D" + std::string(300, 'a')}, {{'D', std::string(300, 'a')}}}));

TEST(CallParameter, AtMostFiftyEntries) {
    std::vector<std::string> args;
    for (int i = 0; i < 60; ++i) args.push_back("-x" + std::to_string(i));
    std::vector<char*> argv{const_cast<char*>("quillory_de")};
    // The pointers are taken after args is complete, because a growing vector may move its strings
    // and leave earlier pointers dangling.
    for (std::string& a : args) argv.push_back(a.data());
    CallParameter p(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(p.GetCount(), 50);
    // Of "-x0" to "-x59" the first fifty are kept, so index 49 holds "49" and the last ten
    // arguments are dropped.
    EXPECT_EQ(p.GetValue(49), "49");
}
