#include "lib_test_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "lib/kt_byteorder.h"

extern char** environ;

namespace kt_test {

TempDir::TempDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/kt_lib_test.XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

PrivateHome::PrivateHome(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
    setenv("QUILLORY_HOME", path_.c_str(), 1);
    unsetenv("QUILLORY_VREC_CONFIG");
}

PrivateHome::~PrivateHome() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempDir::MakeDir(const std::string& rel) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
}

std::string TempDir::MakeFile(const std::string& rel, size_t size, char fill) const {
    return MakeFileBytes(rel, std::string(size, fill));
}

std::string TempDir::MakeFileBytes(const std::string& rel, const std::string& bytes) const {
    const std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    WriteFileBytes(p, bytes);
    return p;
}

// The strings as an array of C strings that ends in a null pointer, for
// posix_spawn (the strings must outlive it).
static std::vector<char*> CArray(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (const std::string& a : strings) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

// The environment with the entries of extraEnv ("NAME=value") in place of
// those of the same names.
static std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extraEnv) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extraEnv)
            if (entry.substr(0, entry.find('=') + 1) == x.substr(0, x.find('=') + 1)) replaced = true;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return env;
}

ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    ToolResult result;
    if (argv.empty()) return result;
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::vector<std::string> env = MergedEnvironment(extraEnv);
    std::vector<char*> args = CArray(argv), envp = CArray(env);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return result;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) result.out.append(buf, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return result;
}

int RunToolToFile(const std::vector<std::string>& argv, const std::string& outFile) {
    std::vector<char*> args = CArray(argv);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool RunToolKilledWhenFileGrows(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                const std::string& logFile, const std::string& watched, uint64_t atLeast) {
    if (argv.empty()) return false;
    const std::vector<std::string> env = MergedEnvironment(extraEnv);
    std::vector<char*> args = CArray(argv), envp = CArray(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return false;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 6000 && !ended; ++i) {   // at most about half a minute
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(watched, ec);
        if (!ec && size >= atLeast) break;
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) usleep(2000);
    }
    if (!ended) {
        kill(-pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Its helper processes (which hold what it opened, the recorder's
        // disc folder lock among them) are gone too before this returns.
        for (int i = 0; i < 5000 && kill(-pid, 0) == 0; ++i)
            usleep(1000);
    }
    return !ended && WIFSIGNALED(status);
}

bool HaveTool(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string PdfText(const std::string& pdf) {
    const std::string txt = pdf + ".txt";
    if (RunTool({"pdftotext", "-layout", pdf, txt}).exitCode != 0) return "<pdftotext failed>";
    return ReadFileBytes(txt);
}

std::vector<std::string> SplitPages(const std::string& text) {
    std::vector<std::string> pages;
    std::string cur;
    for (char ch : text) {
        if (ch == '\f') {
            pages.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (cur.find_first_not_of("\n ") != std::string::npos) pages.push_back(cur);
    return pages;
}

std::string WaveHeader(uint32_t dataBytes, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint32_t align = static_cast<uint32_t>(channels) * bits / 8;
    unsigned char h[44] = {};
    std::memcpy(h, "RIFF", 4);
    PutLE32(h + 4, dataBytes + 36);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE32(h + 16, 16);
    PutLE16(h + 20, 1); // PCM
    PutLE16(h + 22, channels); // channels
    PutLE32(h + 24, rate); // samples a second
    PutLE32(h + 28, rate * align); // bytes a second
    PutLE16(h + 32, static_cast<uint16_t>(align)); // bytes a frame
    PutLE16(h + 34, bits); // bits a sample
    std::memcpy(h + 36, "data", 4);
    PutLE32(h + 40, dataBytes);
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

std::string CdWaveHeader(uint32_t dataBytes) { return WaveHeader(dataBytes, 2, 44100, 16); }

std::string MakeTempFolder(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "XXXXXX";
    const char* made = mkdtemp(pattern.data());
    return made ? made : "/tmp";
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, bytes);
}

std::string Content(size_t size, unsigned seed) {
    std::string s(size, '\0');
    uint32_t x = seed * 2654435761u + 7;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

bool RecordingHooks::SaveFileDialog(const KT_FileDialogRequest& r, std::string& dir, std::string& name) {
    lastRequest = r;
    if (dialogAnswer) {
        dir = dialogDir;
        name = dialogName;
    }
    return dialogAnswer;
}

bool RecordingHooks::OpenFileDialog(const KT_FileDialogRequest& r, std::string& dir, std::string& name) {
    return SaveFileDialog(r, dir, name);
}

bool RecordingHooks::BrowseForFolder(const std::string& title, std::string& chosen) {
    lastRequest.prompt = title;
    if (dialogAnswer) chosen = folder;
    return dialogAnswer;
}

bool RecordingHooks::StartProgram(const std::vector<std::string>& argv) {
    std::string joined;
    for (const std::string& a : argv) joined += (joined.empty() ? "" : "|") + a;
    started.push_back(joined);
    return startAnswer;
}

bool RecordingHooks::OpenDocument(const std::string& path) {
    opened.push_back(path);
    return openAnswer;
}

TzScope::TzScope(const char* tz) {
    if (const char* old = getenv("TZ")) {
        had_ = true;
        old_ = old;
    }
    setenv("TZ", tz, 1);
    tzset();
}

TzScope::~TzScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

} // namespace kt_test

std::vector<std::string> kt_test::InterposerEnvironment(const std::string& config)
{
    std::vector<std::string> env;
    std::string preload = QUILLORY_BINARY_DIR "/bin/libquillory_vrec_sg_interposer.so";
#ifdef QUILLORY_SANITIZER_PRELOAD
    preload = std::string(QUILLORY_SANITIZER_PRELOAD) + " " + preload;
    const char* options = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":detect_leaks=0");
#endif
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("QUILLORY_VREC_CONFIG=" + config);
    return env;
}
