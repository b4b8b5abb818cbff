#include "lib/kt_profile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "lib/kt_filename.h"
#include "lib/kt_global.h"
#include "lib/kt_uihooks.h"
#include "platform/common/open_failure.h"
#include "platform/common/regular_file.h"
#include "platform/common/replacing_file.h"
#include "platform/common/system_error.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsBlank(s[a])) ++a;
    while (b > a && IsBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One line of an INI file as the profile sees it.
struct Line {
    enum Kind { kOther, kSection, kKey } kind = kOther;
    std::string name;  // section or key name, trimmed
    std::string value; // key value, trimmed
};

Line Classify(const std::string& raw) {
    Line l;
    std::string t = Trim(raw);
    if (t.empty() || t[0] == ';') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        l.kind = Line::kSection;
        l.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return l;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) return l;
    l.kind = Line::kKey;
    l.name = Trim(t.substr(0, eq));
    l.value = Trim(t.substr(eq + 1));
    return l;
}

// Largest INI file read or written (settings and message tables are far
// smaller).
constexpr size_t kMaxIniBytes = 16u << 20;

// Tells each problem with a file once per run (the first text for a file wins).
void TellOnce(const std::string& path, const std::string& text) {
    static std::mutex mutex;
    static std::set<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(path).second) return;
    }
    KT_GetUiHooks().ErrorBox(text);
}

// Files found unreadable in this run: never written until the program ends,
// since a write would replace what could not be read with what is left.
std::mutex g_refusedMutex;
std::set<std::string> g_refused;

bool Refused(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_refusedMutex);
    return g_refused.count(path) != 0;
}

// Marks path as unreadable for the rest of the run and tells the user once.
void Refuse(const std::string& path, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(g_refusedMutex);
        g_refused.insert(path);
    }
    TellOnce(path, text);
}

std::string CannotRead(const std::string& path, const std::string& why) {
    return "Die Datei '" + path + "' kann nicht gelesen werden (" + why +
           "). Sie wird nicht überschrieben; bis zum Ende des Programms gelten die Standardwerte.";
}

// The whole file, or why there is none to use.
enum class Loaded { kOk, kMissing, kUnreadable };

// Reads path whole. A missing file is empty and may be made; any other
// failure (a FIFO, socket, device or folder in its place, a file that cannot
// be opened or read, one over the size limit, a link into nothing) is told
// once, and the file is refused for the rest of the run.
Loaded LoadFile(const std::string& path, std::string& text) {
    int err = 0;
    switch (regular_file::ReadAll(path.c_str(), kMaxIniBytes, text, &err)) {
    case regular_file::Read::kOk:
        return Loaded::kOk;
    case regular_file::Read::kNotRegular: {
        const char* what = regular_file::NotRegularText(path.c_str());
        if (what == regular_file::kFolderText)
            Refuse(path, CannotRead(path, what));
        else
            Refuse(path, "'" + path + "' ist " + what + ": sie wird weder gelesen noch überschrieben.");
        break;
    }
    case regular_file::Read::kTooLarge:
        Refuse(path, CannotRead(path, "größer als 16 MiB"));
        break;
    case regular_file::Read::kCannotOpen:
        if (err == ENOENT && open_failure::DanglingTarget(path.c_str()).empty()) return Loaded::kMissing;
        Refuse(path, CannotRead(path, open_failure::Why(path.c_str(), err)));
        break;
    case regular_file::Read::kFailed:
        Refuse(path, CannotRead(path, system_error::GermanText(err)));
        break;
    }
    text.clear();
    return Loaded::kUnreadable;
}

// One line of the file as it stands: its text and its own line end ("\n",
// "\r\n"; on a last line without a line end nothing or a lone "\r").
struct RawLine {
    std::string text;
    std::string end;

    bool Ended() const { return !end.empty() && end.back() == '\n'; }
    // Gives a last line a line end, keeping a lone "\r" of its own.
    void EndWith(const std::string& eol) {
        if (end.empty()) end = eol;
        else if (!Ended()) end += '\n';
    }
};

std::vector<RawLine> SplitLines(const std::string& text) {
    std::vector<RawLine> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        size_t stop = nl == std::string::npos ? text.size() : nl;
        size_t cut = stop;
        if (cut > at && text[cut - 1] == '\r') --cut;
        const size_t next = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back({text.substr(at, cut - at), text.substr(cut, next - cut)});
        at = next;
    }
    return lines;
}

// Writes text to a temporary file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& text) {
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return false;
    struct stat st;
    mode_t mode = 0644;
    if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    bool ok = fchmod(fd, mode) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    if (ok && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(name.data());
    return ok;
}

// Names that every reader of INI files takes the same way.
bool ValidSection(const std::string& s) {
    return !s.empty() && s.find_first_of("[]\r\n") == std::string::npos;
}

bool ValidKey(const std::string& k) {
    return !k.empty() && k.find_first_of("=:[]\r\n") == std::string::npos && k[0] != ';' && k[0] != '#';
}

} // namespace

KT_Profile::KT_Profile(const char* file, const char* ext) {
    const std::string e = (ext && *ext) ? ext : "";
    if (file && *file) {
        KT_Filename f(file);
        std::string dir;
        if (!f.drive.empty() || (!f.dir.empty() && (f.dir[0] == '/' || f.dir[0] == '\\'))) {
            dir = f.drive + f.dir; // a full path: its own folder
            std::string ex = f.ext.empty() ? (e.empty() ? ".INI" : e) : f.ext;
            path_ = dir + f.name + ex;
            return;
        }
        std::string rel = f.dir;
        std::replace(rel.begin(), rel.end(), '\\', '/');
        dir = KT_Global::GetProgramDir() + rel;
        std::string ex = f.ext.empty() ? (e.empty() ? ".INI" : e) : f.ext;
        path_ = KT_Global::FindFile(dir + f.name + ex);
        return;
    }
    KT_Filename program(KT_Global::GetProgramPath());
    std::string name = program.name.empty() ? std::string("quillory_de") : program.name;
    path_ = KT_Global::GetSettingsDir(false) + name + (e.empty() ? ".INI" : e);
    inSettings_ = true;
}

const char* KT_Profile::ReadString(const char* section, const char* key) {
    result_.clear();
    if (!section || !key) return result_.c_str();
    const std::string s = Trim(section), k = Trim(key);
    std::string text;
    if (LoadFile(path_, text) != Loaded::kOk) return result_.c_str();
    bool inSection = false, sectionSeen = false;
    for (const RawLine& raw : SplitLines(text)) {
        Line l = Classify(raw.text);
        if (l.kind == Line::kSection) {
            if (sectionSeen && inSection) break; // only the first matching section counts
            inSection = SameName(l.name, s);
            if (inSection) sectionSeen = true;
        } else if (l.kind == Line::kKey && inSection && SameName(l.name, k)) {
            result_ = l.value;
            break;
        }
    }
    return result_.c_str();
}

bool KT_Profile::WriteString(const char* section, const char* key, const char* value) {
    if (!section || !key || !value) return false;
    const std::string s = Trim(section), k = Trim(key);
    if (!ValidSection(s) || !ValidKey(k)) return false;
    std::string v;
    for (const char* p = value; *p; ++p) {
        if (*p == '\r') {
            v += '#';
            if (p[1] == '\n') ++p; // CR LF is one line break
        } else if (*p == '\n') {
            v += '#';
        } else {
            v += *p;
        }
    }
    v = Trim(v);

    if (inSettings_) KT_Global::GetSettingsDir(true);
    if (Refused(path_)) return false;
    std::string text;
    const Loaded loaded = LoadFile(path_, text);
    if (loaded == Loaded::kUnreadable) return false;  // never written over
    std::vector<RawLine> lines = SplitLines(text);
    // New lines end as the file's first line does.
    std::string eol = "\n";
    for (const RawLine& l : lines)
        if (l.Ended()) {
            eol = l.end;
            break;
        }
    const bool finalEnd = lines.empty() || lines.back().Ended();

    // The first matching section: [start, end).
    size_t start = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        Line l = Classify(lines[i].text);
        if (l.kind != Line::kSection) continue;
        if (start == lines.size()) {
            if (SameName(l.name, s)) start = i;
        } else {
            end = i;
            break;
        }
    }
    if (start == lines.size()) {
        if (!lines.empty()) {
            lines.back().EndWith(eol);
            if (!Trim(lines.back().text).empty()) lines.push_back({"", eol});
        }
        lines.push_back({"[" + s + "]", eol});
        lines.push_back({k + "=" + v, finalEnd ? eol : ""});
    } else {
        size_t found = lines.size(), lastContent = start;
        std::vector<size_t> duplicates;
        for (size_t i = start + 1; i < end; ++i) {
            Line l = Classify(lines[i].text);
            if (!Trim(lines[i].text).empty()) lastContent = i;
            if (l.kind == Line::kKey && SameName(l.name, k)) {
                if (found == lines.size()) found = i;
                else duplicates.push_back(i);
            }
        }
        if (found != lines.size()) {
            lines[found].text = Classify(lines[found].text).name + "=" + v;
            // Later copies of the key would win with other readers: drop them.
            for (auto it = duplicates.rbegin(); it != duplicates.rend(); ++it)
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*it));
            if (!finalEnd && lines.back().Ended()) lines.back().end.clear();
        } else {
            RawLine added{k + "=" + v, eol};
            if (!lines[lastContent].Ended()) {  // the last line, without a line end
                lines[lastContent].EndWith(eol);
                added.end.clear();
            }
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastContent + 1), added);
        }
    }
    std::string out;
    out.reserve(text.size() + s.size() + k.size() + v.size() + 8);
    for (const RawLine& l : lines) out += l.text + l.end;
    if (out.size() > kMaxIniBytes) {
        TellOnce(path_, "Die Datei '" + path_ + "' würde mit dem Schlüssel " + k + " größer als 16 MiB. " +
                            "Sie wird nicht überschrieben; der Wert wird nicht gespeichert.");
        return false;
    }
    return ReplaceFile(loaded == Loaded::kOk ? replacing_file::FileBehind(path_) : path_, out);
}

int32_t KT_Profile::ReadInt(const char* section, const char* key) {
    std::string text = ReadString(section, key);
    if (text.empty()) return -1;
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) v = -v;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}

bool KT_Profile::WriteInt(const char* section, const char* key, long value) {
    char text[32];
    snprintf(text, sizeof text, "%li", value);
    return WriteString(section, key, text);
}

KT_ProfileKey KT_Profile::GetKey(const char* section, const char* key) { return KT_ProfileKey(this, section, key); }

KT_ProfileKey::KT_ProfileKey(KT_Profile* profile, const char* section, const char* key)
    : profile_(profile), section_(section ? section : ""), key_(key ? key : "") {}

void KT_ProfileKey::ReadString(std::string& destination) { destination = ReadString(); }

std::string KT_ProfileKey::ReadString() {
    if (!profile_) return std::string();
    return profile_->ReadString(section_.c_str(), key_.c_str());
}

int32_t KT_ProfileKey::ReadInt() { return profile_ ? profile_->ReadInt(section_.c_str(), key_.c_str()) : -1; }

bool KT_ProfileKey::WriteString(const char* value) {
    return profile_ && profile_->WriteString(section_.c_str(), key_.c_str(), value);
}

bool KT_ProfileKey::WriteInt(long value) {
    return profile_ && profile_->WriteInt(section_.c_str(), key_.c_str(), value);
}
