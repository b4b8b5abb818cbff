/*
 * Answers the program's questions to Linux: files, mounts, free space, text conversion, starting
 * programs and the places of its own files. Window work goes to the object from KT_GetUiHooks,
 * while file data comes from system calls and /proc. GetMounts and GetDriveKind both feed
 * mountinfo to ParseMounts, which unescapes and classifies the entries, and both file dialogs
 * share FileDialog. The state kept here is two atomic flags and a program path behind a mutex.
 */
#include "lib/kt_global.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "lib/kt_clock.h"
#include "lib/kt_filename.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"

extern char** environ;

namespace {

std::atomic<bool> g_parallelPort{false};
std::atomic<bool> g_screenSaverAllowed{true};
// Held for each read and write of g_programPath, since a string cannot be copied while another
// thread assigns it.
std::mutex g_programPathLock;
std::string g_programPath; // set by SetProgramPath; empty = /proc/self/exe

// Extended attribute in which ClearArchiveBit stores the modification time; ArchiveBitSet compares
// the file's present time with it.
constexpr const char* kArchiveAttr = "user.quillory.archived";

// stat follows symbolic links, so a link to a directory counts as one, and in Exists a dangling
// link counts as missing.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

// "C:" or "C:\" / "C:/" written the Windows way.
bool IsDriveOnly(const std::string& p) {
    if (p.size() < 2 || p.size() > 3 || !std::isalpha(static_cast<unsigned char>(p[0])) || p[1] != ':')
        return false;
    return p.size() == 2 || p[2] == '\\' || p[2] == '/';
}

// The nanoseconds are not padded, so 5 s and 7 ns give "5.7". That is enough because the text is
// only compared for equality, but writer and reader must both build it here.
std::string MtimeText(const struct stat& st) {
    return std::to_string(static_cast<long long>(st.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long>(st.st_mtim.tv_nsec));
}

bool ArchiveBitSet(const char* path, const struct stat& st) {
    char value[64];
    // getxattr adds no terminator, so one byte is kept free for it. A stored value longer than 63
    // bytes makes the call fail and counts as changed.
    ssize_t n = getxattr(path, kArchiveAttr, value, sizeof value - 1);
    if (n < 0) return true; // missing, or no user attributes here
    value[n] = '\0';
    return MtimeText(st) != value;
}

// Creates path and its missing parents with mode.
bool MakeDirs(const std::string& path, mode_t mode) {
    if (path.empty()) return false;
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        // Each round takes the prefix up to the next slash: "/a/b" yields "", "/a" and "/a/b". The
        // empty prefix of an absolute path is skipped below.
        size_t next = path.find('/', i);
        if (next == std::string::npos) next = path.size();
        cur = path.substr(0, next);
        if (!cur.empty() && !IsDir(cur)) {
            // EEXIST is accepted because another process may create the folder between the check
            // and this call. If the name belongs to a plain file, the final IsDir still gives
            // false.
            if (mkdir(cur.c_str(), mode) != 0 && errno != EEXIST) return false;
        }
        i = next + 1;
    }
    return IsDir(path);
}

// mountinfo writes a blank in a path as a backslash and three octal digits: "\040" gives 4 << 3 =
// 32, the space. A backslash without three octal digits behind it is copied as it stands.
std::string Unescape(const std::string& s) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && octal(s[i + 1]) &&
            octal(s[i + 2]) && octal(s[i + 3])) {
            out += static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool InList(const std::string& s, std::initializer_list<const char*> list) {
    for (const char* x : list)
        if (s == x) return true;
    return false;
}

// The first matching test decides: optical, then network, then the kernel's removable flag, then
// the usual desktop mount folders. What is left counts as fixed.
int KindOf(const std::string& source, const std::string& fsType, const std::string& mountPath) {
    if (InList(fsType, {"iso9660", "udf"}) || source.rfind("/dev/sr", 0) == 0 || source.rfind("/dev/scd", 0) == 0)
        return 3;
    if (InList(fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "afs", "ceph", "glusterfs",
                        "fuse.glusterfs", "9p", "davfs", "fuse.rclone"}))
        return 4;
    if (source.rfind("/dev/", 0) == 0) {
        // /dev/sdb1 -> sdb, /dev/mmcblk0p1 -> mmcblk0
        std::string dev = source.substr(5);
        std::string base = dev;
        if (dev.rfind("mmcblk", 0) == 0 || dev.rfind("nvme", 0) == 0) {
            // These disks end in a digit themselves, so the partition is cut at its "p" and not by
            // stripping digits: "nvme0n1p2" has it at 7 and gives "nvme0n1". A whole disk such as
            // "mmcblk0" has no "p" and stays as it is.
            size_t p = dev.rfind('p');
            if (p != std::string::npos && p > 6) base = dev.substr(0, p);
        } else {
            while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        }
        std::ifstream in("/sys/block/" + base + "/removable");
        int removable = 0;
        // A device without this sysfs file, or with a 0 in it, falls through to the test of the
        // mount path.
        if (in >> removable && removable == 1) return 1;
    }
    if (mountPath.rfind("/media/", 0) == 0 || mountPath.rfind("/run/media/", 0) == 0) return 1;
    return 2;
}

// Shared by saving and opening. path presets the dialog and is assigned only after the user has
// chosen, so every false return leaves it unchanged.
bool FileDialog(bool save, const char* prompt, std::string& path, const char* defaultExt) {
    KT_Filename fn(path);
    KT_FileDialogRequest request;
    request.prompt = prompt ? prompt : "";
    if (!path.empty()) request.initialName = save ? fn.name + fn.ext : fn.name;
    if (defaultExt && *defaultExt) {
        // The dot is dropped, so ".VXP" and "VXP" ask for the same type. Without a default, the
        // extension of path is used.
        request.fileType = defaultExt[0] == '.' ? defaultExt + 1 : defaultExt;
    } else if (!fn.ext.empty()) {
        request.fileType = fn.ext.substr(1);
    }
    std::string dirText = fn.drive + fn.dir;
    // The root must be noted before the separators are cut; otherwise "/" would become empty and
    // be replaced by the current folder.
    bool root = dirText == "/";
    if (!dirText.empty() && dirText.back() == '\\') dirText.pop_back();
    if (!dirText.empty() && dirText.back() == '/') dirText.pop_back();
    if (root) dirText = "/";
    if (dirText.empty()) dirText = KT_Global::GetCurrentDir();
    if (!IsDir(dirText)) {
        KT_Global::ErrorBox(KT_MSG_NOT_A_DIRECTORY, dirText);
        return false;
    }
    request.initialDir = dirText;
    std::string chosenDir, chosenName;
    KT_UiHooks& hooks = KT_GetUiHooks();
    bool ok = save ? hooks.SaveFileDialog(request, chosenDir, chosenName)
                   : hooks.OpenFileDialog(request, chosenDir, chosenName);
    if (!ok) return false;
    std::string result = chosenDir;
    if (!result.empty() && result.back() != '/') result += '/';
    result += chosenName;
    path = result;
    return true;
}

// Appends code point cp as UTF-8.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // Two bytes carry 5 and 6 bits: U+00E4 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x24 = 0xA4. The
        // longer forms add further groups of 6 bits.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at s[i]; a byte that starts no valid sequence
// is taken as Latin-1. Advances i.
uint32_t DecodeUtf8(const unsigned char* s, size_t len, size_t& i) {
    unsigned char c = s[i];
    int need = 0;
    uint32_t cp = 0, min = 0;
    // 0xC0, 0xC1 and bytes above 0xF4 start no valid sequence, so need stays 0 for them. min is
    // the smallest code point allowed for the length and rejects overlong forms: E0 80 80 would
    // decode to 0, below 0x800.
    if (c >= 0xC2 && c <= 0xDF) { need = 1; cp = c & 0x1F; min = 0x80; }
    else if (c >= 0xE0 && c <= 0xEF) { need = 2; cp = c & 0x0F; min = 0x800; }
    else if (c >= 0xF0 && c <= 0xF4) { need = 3; cp = c & 0x07; min = 0x10000; }
    // The whole sequence must lie within len; one cut off by the end of the text is read byte by
    // byte as Latin-1.
    if (need > 0 && i + need < len) {
        bool ok = true;
        for (int k = 1; ok && k <= need; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            i += need + 1;
            return cp;
        }
    }
    // ASCII also ends here, since need is 0 for it. After a bad sequence only its first byte is
    // consumed, so decoding resumes at the very next one.
    ++i;
    return c; // Latin-1
}

} // namespace

bool KT_Global::IsParallelPortAdapter() { return g_parallelPort.load(); }
void KT_Global::SetParallelPortAdapter(bool value) { g_parallelPort.store(value); }
bool KT_Global::IsScreenSaverAllowed() { return g_screenSaverAllowed.load(); }
void KT_Global::SetScreenSaverAllowed(bool value) { g_screenSaverAllowed.store(value); }

void KT_Global::PumpMessages() { KT_GetUiHooks().PumpMessages(); }
void KT_Global::SetWaitCursor() { KT_GetUiHooks().SetWaitCursor(); }
void KT_Global::SetArrowCursor() { KT_GetUiHooks().SetArrowCursor(); }

void KT_Global::ErrorBox(int messageId, const std::string& arg) {
    KT_GetUiHooks().ErrorBox(KT_FormatMessage(messageId, arg));
}

void KT_Global::InfoBox(int messageId, const std::string& arg) {
    KT_GetUiHooks().InfoBox(KT_FormatMessage(messageId, arg));
}

int64_t KT_Global::GetFreeDiskSpace(const std::string& path) {
    std::string p = path.empty() ? std::string(".") : path;
    // Climbs to the nearest existing ancestor, so the space for a file not yet created can be
    // asked: with only /data present, "/data/a/b" becomes "/data/a" and then "/data". A relative
    // path that runs out of slashes ends at ".".
    while (!Exists(p)) {
        size_t sep = p.find_last_of('/');
        if (sep == std::string::npos) {
            p = ".";
            break;
        }
        p = sep == 0 ? std::string("/") : p.substr(0, sep);
    }
    struct statvfs vfs;
    if (statvfs(p.c_str(), &vfs) != 0) return 0;
    // f_bavail leaves out the blocks reserved for privileged users. The product is formed in 128
    // bits because two 64-bit factors can overflow, and is then capped at INT64_MAX.
    unsigned __int128 bytes = static_cast<unsigned __int128>(vfs.f_bavail) * vfs.f_frsize;
    if (bytes > static_cast<unsigned __int128>(INT64_MAX)) return INT64_MAX;
    return static_cast<int64_t>(bytes);
}

int64_t KT_Global::GetFreeDiskSpace(int drive) {
    if (drive < 0 || drive > 26) return GetFreeDiskSpace(GetCurrentDir());
    return 0;
}

std::vector<KT_MountEntry> KT_Global::ParseMounts(const std::string& mountinfo) {
    std::vector<KT_MountEntry> out;
    std::istringstream in(mountinfo);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at blanks must come before Unescape: a blank inside a path is still written as
        // an escape here and does not break the field apart.
        std::istringstream ls(line);
        std::vector<std::string> f;
        std::string w;
        while (ls >> w) f.push_back(w);
        // The number of optional fields before the "-" varies, so type and source are found
        // relative to it, while the mount path is always the fifth field. Lines without these
        // fields are skipped.
        auto dash = std::find(f.begin(), f.end(), "-");
        if (f.size() < 5 || dash == f.end() || std::distance(dash, f.end()) < 3)
            continue;
        KT_MountEntry e;
        e.mountPath = Unescape(f[4]);
        e.fsType = *(dash + 1);
        e.source = Unescape(*(dash + 2));
        e.kind = KindOf(e.source, e.fsType, e.mountPath);
        out.push_back(e);
    }
    return out;
}

std::vector<KT_MountEntry> KT_Global::GetMounts() {
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    std::vector<KT_MountEntry> all = ParseMounts(text.str());
    std::vector<KT_MountEntry> out;
    for (const KT_MountEntry& e : all) {
        // The root is listed whatever its type, even when it is an overlay or tmpfs, which the
        // filter below would drop.
        if (e.mountPath != "/") {
            if (InList(e.fsType, {"proc", "sysfs", "tmpfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                                  "pstore", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs",
                                  "bpf", "autofs", "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs", "ramfs",
                                  "selinuxfs", "squashfs", "overlay", "fuse.portal", "fuse.gvfsd-fuse"}))
                continue;
            bool system = false;
            for (const char* prefix : {"/proc", "/sys", "/dev", "/run", "/snap", "/boot", "/etc"}) {
                size_t n = strlen(prefix);
                // The prefix must end at a component border: "/dev" and "/dev/shm" match,
                // "/devices" does not.
                if (e.mountPath.compare(0, n, prefix) == 0 && (e.mountPath.size() == n || e.mountPath[n] == '/'))
                    system = true;
            }
            // Must follow the loop, because "/run" has already marked these paths as system
            // although removable media are mounted there.
            if (e.mountPath.rfind("/run/media/", 0) == 0) system = false;
            if (system) continue;
        }
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const KT_MountEntry& o) { return o.mountPath == e.mountPath; });
        if (same != out.end()) *same = e; // the later mount hides the earlier
        else out.push_back(e);
    }
    return out;
}

int KT_Global::GetDriveKind(const std::string& path, int* flag) {
    if (flag) *flag = 0;
    // Resolves links and relative parts, so that the text can be compared with mount paths. A
    // missing path gives null and thus kind 0; otherwise the buffer is allocated by realpath and
    // has to be freed.
    char* real = realpath(path.empty() ? "." : path.c_str(), nullptr);
    if (!real) return 0;
    std::string p = real;
    free(real);
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    const KT_MountEntry* best = nullptr;
    // Uses the unfiltered list and not GetMounts, so a path on tmpfs or below /boot still finds
    // its own mount. best points into this vector, which must stay unchanged while best is in use.
    std::vector<KT_MountEntry> all = ParseMounts(text.str());
    for (const KT_MountEntry& e : all) {
        const std::string& m = e.mountPath;
        bool under = m == "/" || p == m || (p.compare(0, m.size(), m) == 0 && p.size() > m.size() && p[m.size()] == '/');
        // The longest mount path containing p wins: for /home/x, "/home" beats "/". With >=, a
        // later mount on the same path replaces the earlier one it covers.
        if (under && (!best || m.size() >= best->mountPath.size())) best = &e;
    }
    return best ? best->kind : 2;
}

bool KT_Global::GetFileInfo(const char* path, bool* isDirectory, int64_t* size, KT_Time* time, bool* hidden,
                            bool* archive) {
    if (!path || !*path) return false;
    std::string p = path;
    // Returns without touching time, so a caller that wants it must give it a value beforehand, as
    // KT_Filename::GetFileTime does.
    if (IsDriveOnly(p)) {
        if (isDirectory) *isDirectory = true;
        if (size) *size = 0;
        if (hidden) *hidden = false;
        if (archive) *archive = false;
        return true;
    }
    struct stat st;
    if (stat(path, &st) != 0) return false;
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode);
    if (size) *size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    if (time) {
        // The value is handed on as 32-bit seconds; times outside that range, such as those after
        // January 2038, are held at its nearest end and do not wrap around.
        int64_t t = st.st_mtim.tv_sec;
        *time = KT_Time::FromValue(t > INT32_MAX ? INT32_MAX : (t < INT32_MIN ? INT32_MIN : static_cast<int32_t>(t)));
    }
    if (hidden) {
        KT_Filename fn(p);
        std::string last = fn.name + fn.ext;
        // A trailing separator leaves the last component empty, so separators are cut until a name
        // appears: "/home/.cache/" becomes "/home/.cache" and counts as hidden.
        while (last.empty() && !p.empty() && (p.back() == '/' || p.back() == '\\')) {
            p.pop_back();
            fn.Set(p);
            last = fn.name + fn.ext;
        }
        *hidden = !last.empty() && last[0] == '.' && last != "." && last != "..";
    }
    if (archive) *archive = ArchiveBitSet(path, st);
    return true;
}

bool KT_Global::ClearArchiveBit(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    if (stat(path, &st) != 0) return false;
    std::string value = MtimeText(st);
    // Flags 0 creates the attribute or replaces an old one. Setting it does not alter the
    // modification time, so the recorded value still matches; a later write to the file changes
    // that time and brings the archive bit back.
    return setxattr(path, kArchiveAttr, value.data(), value.size(), 0) == 0;
}

std::string KT_Global::GetCurrentDir() {
    std::string buf(256, '\0');
    for (;;) {
        // The copy through c_str drops the unused zero bytes at the end of the buffer.
        if (getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
        // ERANGE means the buffer was too small and is tried again at twice the size. Other
        // errors, such as a current folder that was deleted, give an empty text.
        if (errno != ERANGE) return std::string();
        buf.resize(buf.size() * 2);
    }
}

bool KT_Global::MakeDirectory(const char* path) {
    if (!path || !*path) return false;
    std::string p = path;
    // The size test keeps "/" whole. "C:\" loses its separator here and is then refused by the
    // drive test below.
    if (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
    if (p.size() == 2 && p[1] == ':') return false; // drive letters do not exist here
    struct stat st;
    if (stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // The umask narrows 0777. A missing parent makes this fail, unlike MakeDirs, which creates the
    // parents too.
    return mkdir(p.c_str(), 0777) == 0;
}

bool KT_Global::SaveFileDialog(const char* prompt, std::string& path, const char* defaultExt) {
    return FileDialog(true, prompt, path, defaultExt);
}

bool KT_Global::OpenFileDialog(const char* prompt, std::string& path, const char* defaultExt) {
    return FileDialog(false, prompt, path, defaultExt);
}

bool KT_Global::BrowseForFolder(std::string& path, const char* title) {
    // A separate string receives the choice, so path keeps its value when the dialog is cancelled.
    std::string chosen;
    if (!KT_GetUiHooks().BrowseForFolder(title ? title : "Select Directory...", chosen)) return false;
    path = chosen;
    return true;
}

bool KT_Global::StartProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    return KT_GetUiHooks().StartProgram(argv);
}

bool KT_Global::OpenDocument(const char* file) {
    std::string f = file ? file : "";
    // A null or empty name does not reach the hook and goes straight to the error box.
    if (!f.empty() && KT_GetUiHooks().OpenDocument(f)) return true;
    ErrorBox(KT_MSG_OPEN_DOCUMENT, f);
    return false;
}

bool KT_Global::SpawnDetached(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return false;
    std::vector<char*> args;
    // The pointers refer to the strings of argv, which must stay alive until posix_spawnp has
    // returned. The list has to end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A session of its own detaches the child from our controlling terminal, so a Ctrl+C there
    // does not reach it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors from 3 up are closed; standard input, output and error stay open. Where this
    // call is not compiled in, descriptors without close-on-exec pass to the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3); // no descriptor of ours leaks into it
#endif
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself and does not report through errno.
    if (rc != 0) return false;
    // Reaps the child in the background, so that it does not remain as a zombie after its end. pid
    // is captured by value because this function returns long before the thread may finish.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void KT_Global::SleepSeconds(int seconds) {
    // Widened before the multiplication: from 2147484 seconds on, the milliseconds no longer fit a
    // 32-bit int.
    if (seconds > 0) KT_Clock::Get().SleepMs(static_cast<int64_t>(seconds) * 1000);
}

void KT_Global::TrimRight(char* text) {
    if (!text) return;
    size_t n = strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
}

void KT_Global::TrimRight(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

int KT_Global::AnsiToJoliet(void* out, const char* text) {
    // Each unit uses up at least one byte of text, so strlen(text) units are always enough. out
    // must have room for two bytes per byte of text.
    return AnsiToJoliet(out, text ? strlen(text) : 0, text);
}

int KT_Global::AnsiToJoliet(void* out, size_t maxUnits, const char* text) {
    if (!out || !text) return 0;
    unsigned char* o = static_cast<unsigned char*>(out);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    size_t len = strlen(text);
    size_t i = 0, units = 0;
    while (i < len && units < maxUnits) {
        uint32_t cp = DecodeUtf8(s, len, i);
        // A character beyond U+FFFF becomes one "_", so no surrogate pairs are written. The rest
        // go out high byte first: U+20AC becomes 20 AC.
        if (cp > 0xFFFF) cp = '_';
        o[2 * units] = static_cast<unsigned char>(cp >> 8);
        o[2 * units + 1] = static_cast<unsigned char>(cp & 0xFF);
        ++units;
    }
    return static_cast<int>(units);
}

std::string KT_Global::JolietToAnsi(const void* units, int count) {
    std::string out;
    // count is in units, so the input must hold 2 * count bytes.
    if (!units || count <= 0) return out;
    const unsigned char* u = static_cast<const unsigned char*>(units);
    for (int i = 0; i < count; ++i) {
        uint32_t cp = (uint32_t(u[2 * i]) << 8) | u[2 * i + 1];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count) {
            uint32_t lo = (uint32_t(u[2 * i + 2]) << 8) | u[2 * i + 3];
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                // Joins the two halves: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                // The extra step of i passes over the low half.
                AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        // A lone surrogate has no valid UTF-8 form.
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = '_';
        AppendUtf8(out, cp);
    }
    return out;
}

void KT_Global::JolietToAnsi(char* out, size_t outSize, const void* units, int count) {
    if (!out || outSize == 0) return;
    std::string text = JolietToAnsi(units, count);
    // One byte is kept for the terminator. With outSize 3 and "aä" (3 bytes), n starts at 2, finds
    // a continuation byte there and goes back to 1, so only "a" is copied.
    size_t n = std::min(text.size(), outSize - 1);
    // never cut inside a UTF-8 sequence
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

std::string KT_Global::GetProgramPath() {
    {
        std::lock_guard<std::mutex> guard(g_programPathLock);
        if (!g_programPath.empty()) return g_programPath;
    }
    std::string buf(512, '\0');
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return std::string();
        // readlink adds no terminator and cuts a long path without an error. A result that fills
        // the buffer may be cut, so it is read again with twice the room.
        if (static_cast<size_t>(n) < buf.size()) return buf.substr(0, static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

void KT_Global::SetProgramPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_programPathLock);
    g_programPath = path;
}

std::string KT_Global::GetProgramDir() {
    KT_Filename fn(GetProgramPath());
    std::string dir = fn.drive + fn.dir;
    // Also reached when the program path is unknown, so the result is never empty and a file name
    // can be appended directly.
    if (dir.empty()) dir = "./";
    return dir;
}

std::string KT_Global::GetSettingsDir(bool create) {
    std::string dir;
    const char* home = getenv("QUILLORY_HOME");
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A variable that is set but empty counts as not set.
    if (home && *home) {
        dir = home;
    } else if (xdg && *xdg) {
        dir = std::string(xdg) + "/quillory_de";
    } else {
        const char* user = getenv("HOME");
        dir = std::string(user && *user ? user : ".") + "/.config/quillory_de";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // 0700 keeps new folders, missing parents included, to their owner. The path is returned
    // whether or not the creation succeeds.
    if (create && !IsDir(dir)) MakeDirs(dir, 0700);
    if (dir != "/") dir += '/';
    return dir;
}

std::string KT_Global::GetErrorLogPath() { return GetSettingsDir(false) + "ERROR.LOG"; }

std::string KT_Global::FindFile(const std::string& path) {
    if (path.empty() || Exists(path)) return path;
    std::string p = path;
    // Done only after the path as given was not found, because a backslash is a legal character in
    // a Linux file name.
    std::replace(p.begin(), p.end(), '\\', '/');
    if (Exists(p)) return p;
    // cur holds the part already matched to real names. Empty stands for the current folder, which
    // is why opendir gets "." for it.
    std::string cur = p[0] == '/' ? "/" : "";
    size_t i = 0;
    while (i < p.size()) {
        size_t next = p.find('/', i);
        if (next == std::string::npos) next = p.size();
        std::string part = p.substr(i, next - i);
        i = next + 1;
        if (part.empty()) continue;
        std::string candidate = cur + part;
        if (!Exists(candidate)) {
            DIR* d = opendir(cur.empty() ? "." : cur.c_str());
            if (!d) return path;
            std::string match;
            while (struct dirent* e = readdir(d)) {
                // readdir has no fixed order, so the smallest name by strcmp is taken to keep the
                // result stable: for "data", "DATA" wins over "Data".
                if (strcasecmp(e->d_name, part.c_str()) == 0 && (match.empty() || strcmp(e->d_name, match.c_str()) < 0))
                    match = e->d_name;
            }
            closedir(d);
            // One component without a match gives back path exactly as passed in, not a
            // half-corrected one.
            if (match.empty()) return path;
            candidate = cur + match;
        }
        cur = candidate;
        // Added only where p had a slash, so a trailing one is kept and a file name gets none.
        if (next < p.size()) cur += '/';
    }
    return cur;
}
