// The probe loads the built library with dlopen, as the program does, and
// lists what it finds in a fake sysfs tree.
#include "aspi/fake_sysfs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ProbeRun {
    int exitCode = -1;
    std::string out;
};

ProbeRun RunProbe(const std::string& sysfs, const std::string& devRoot) {
    // The probe is built into the folder of the test executable.
    std::string probe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillory-aspi-probe";
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        ::setenv("QUILLORY_ASPI_SYSFS", sysfs.c_str(), 1);
        ::setenv("QUILLORY_ASPI_DEVROOT", devRoot.c_str(), 1);
        // The virtual recorder keeps its disc under the settings folder.
        ::setenv("QUILLORY_HOME", (sysfs + "/../home").c_str(), 1);
        ::unsetenv("QUILLORY_VREC_CONFIG");
        // In sanitizer builds the leak checker's stop-the-world pass can
        // crash while the library's worker threads wind down at exit; what
        // this test checks is the probe's listing, not its leaks.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        char* argv[] = {probe.data(), nullptr};
        ::execv(probe.c_str(), argv);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ProbeRun run;
    char chunk[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        run.out.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(AspiProbe, WithoutDrivesListsOnlyTheVirtualAdapter) {
    aspitest::FakeSysfs fs;
    ProbeRun run = RunProbe(fs.Sys(), fs.Dev());
    EXPECT_EQ(run.exitCode, 0);
#ifdef QUILLORY_ASPI_WITH_VREC
    // The default virtual recorder answers through the loaded library.
    EXPECT_EQ(run.out.rfind("1 host adapter(s)\nAdapter 0: virtual (1 targets)\n  Target 0: device type 5\n"
                            "    INQUIRY: \"", 0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("    READ TOC: "), std::string::npos) << run.out;
#else
    EXPECT_EQ(run.out, "1 host adapter(s)\nAdapter 0: virtual (0 targets)\n");
#endif
}

TEST(AspiProbe, ListsADriveAheadOfTheVirtualAdapterAndReportsWhyItCannotBeUsed) {
    aspitest::FakeSysfs fs;
    fs.Host(1, "ahci");
    fs.Device("sg1", "pci0000:00/0000:00:1f.2/ata2/host1/target1:0:0", "1:0:0:0", 5);
    fs.PlainNode("sg1");
    ProbeRun run = RunProbe(fs.Sys(), fs.Dev());
    EXPECT_EQ(run.exitCode, 0);
    const std::string node = fs.Dev() + "/sg1";
    for (const std::string& line : {
             std::string("2 host adapter(s)\nAdapter 0: atapi (2 targets)\n  Target 0: device type 5\n"),
             "    INQUIRY failed: host adapter error: " + node + ": kein SCSI-Generic-Gerät\n",
             "    TEST UNIT READY: host adapter error: " + node,
             std::string("    READ TOC: host adapter error: "),
             std::string("Adapter 1: virtual ("),
         })
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n---\n" << run.out;
}

}  // namespace
