/*
 * Turns an ini file into the HostConfig that describes the recorder's targets. LoadHostConfig has
 * IniFile read and split the text, then builds one TargetConfig per usable [target N] section,
 * starting from defaults, then the model's profile, then the single keys. Mistakes in the file do
 * not stop the load: each becomes a message with its line, and a usable value takes the place of
 * the bad one. The result holds at least one target, with unique ids from 0 to 15 in ascending
 * order.
 */
#include "platform/vrec/vrec_config.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <type_traits>

#include <sys/stat.h>

#include "platform/common/open_failure.h"
#include "platform/common/regular_file.h"

namespace vrec {

// The names a quirks= list may use. LoadHostConfig lowers the case of its input before comparing,
// so an entry here must be in lower case to be found.
const std::vector<QuirkName>& QuirkNames() {
    static const std::vector<QuirkName> names = {
        {"toc_blank_check", kQuirkTocBlankCheck},
        {"no_mode6", kQuirkNoMode6},
        {"audio_little_endian", kQuirkAudioLittleEndian},
        {"strict_mode_page", kQuirkStrictModePage},
        {"no_power_on_attention", kQuirkNoPowerOnAttention},
        {"read_run_out", kQuirkReadRunOut},
        {"long_page05", kQuirkLongPage05},
        {"vendor_page20", kQuirkVendorPage20},
        {"empty_gap_write", kQuirkEmptyGapWrite},
        {"select_without_pf", kQuirkSelectWithoutPf},
        {"cdda_read", kQuirkCdDaRead},
        {"raw_write", kQuirkRawWrite},
        {"no_block_descriptor", kQuirkNoBlockDescriptor},
        {"address_ahead", kQuirkAddressAhead},
        {"session_track_numbers", kQuirkSessionTrackNumbers},
        {"ricoh_on_mmc", kQuirkRicohOnMmc},
        {"teac_pages", kQuirkTeacPages},
        {"teac_on_mmc", kQuirkTeacOnMmc},
        {"tur_blank_check", kQuirkTurBlankCheck},
    };
    return names;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 umlauts pass through
// unaltered.
std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Takes a whole decimal number with blanks around it; "12x" and an empty text are refused, and
// "010" is 10, not octal. On failure out keeps its value.
bool ParseInt64(const std::string& text, std::int64_t& out) {
    std::string t = Trim(text);
    // 20 characters are enough for the longest 64-bit value, -9223372036854775808.
    if (t.empty() || t.size() > 20) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // errno catches a number beyond 64 bits, which strtoll would otherwise return clamped; the end
    // check catches trailing characters.
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    out = v;
    return true;
}

// The error text leaves out the path when the file is too large or unreadable, because
// LoadHostConfig puts the path in front of each message.
bool IniFile::Load(const std::string& path, std::string& error) {
    std::string text;
    int err = 0;
    switch (regular_file::ReadAll(path.c_str(), 1024 * 1024, text, &err)) {
        case regular_file::Read::kOk:
            Parse(text);
            return true;
        case regular_file::Read::kNotRegular:
            error = regular_file::NotRegularText(path.c_str());
            return false;
        case regular_file::Read::kTooLarge:
            error = "größer als 1 MByte";
            return false;
        case regular_file::Read::kCannotOpen:
        case regular_file::Read::kFailed:
            break;
    }
    error = "kann nicht gelesen werden: " + open_failure::Why(path.c_str(), err);
    return false;
}

// Fills the section, key and line tables and collects problems instead of stopping. For a section
// given twice the first one counts as a whole, while for a key given twice within a section the
// last one counts.
void IniFile::Parse(const std::string& text) {
    std::istringstream in(text);
    std::string line, section;
    bool skipping = false;  // inside a section given again
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so the numbers match those an editor shows.
        ++number;
        std::string t = Trim(line);
        // A comment mark counts only at the start of a line; after a value it is part of the
        // value.
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t[0] == '[') {
            std::size_t close = t.find(']');
            // "[Target 3]" has its bracket at index 9, so 8 characters from index 1 give "target
            // 3". Without a closing bracket the rest of the line is the name.
            section = ToLower(Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            skipping = sectionLines_.count(section) != 0;
            if (skipping) {
                problems_.push_back({number, "[" + section + "] steht schon in Zeile " +
                                                 std::to_string(sectionLines_[section]) +
                                                 "; dieser Abschnitt wird nicht verwendet"});
                continue;
            }
            order_.push_back(section);
            sectionLines_[section] = number;
            values_[section];
            continue;
        }
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) {
            problems_.push_back({number, "weder [Abschnitt] noch Schlüssel=Wert; die Zeile wird übergangen"});
            continue;
        }
        // Tested only after the check for "=", so a malformed line is reported even inside a
        // skipped section.
        if (skipping) continue;
        // Splits at the first "=", so a value may contain more of them: "Folder = /a=b" stores
        // "/a=b" under "folder". Only the key loses its case.
        values_[section][ToLower(Trim(t.substr(0, eq)))] = {Trim(t.substr(eq + 1)), number};
    }
}

std::vector<std::string> IniFile::Sections() const { return order_; }

// Like the other lookups, lowers the case of both names to match what Parse stored.
bool IniFile::Has(const std::string& section, const std::string& key) const {
    auto s = values_.find(ToLower(section));
    return s != values_.end() && s->second.count(ToLower(key));
}

// The fallback stands in for a missing key only; a key written with nothing after "=" returns the
// empty text.
std::string IniFile::Get(const std::string& section, const std::string& key,
                         const std::string& fallback) const {
    auto s = values_.find(ToLower(section));
    if (s == values_.end()) return fallback;
    auto k = s->second.find(ToLower(key));
    return k == s->second.end() ? fallback : k->second.text;
}

int IniFile::SectionLine(const std::string& section) const {
    auto s = sectionLines_.find(ToLower(section));
    return s == sectionLines_.end() ? 0 : s->second;
}

// 0 means that the key is not there; LoadHostConfig then leaves the line number out of its
// message.
int IniFile::Line(const std::string& section, const std::string& key) const {
    auto s = values_.find(ToLower(section));
    if (s == values_.end()) return 0;
    auto k = s->second.find(ToLower(key));
    return k == s->second.end() ? 0 : k->second.line;
}

std::vector<std::string> IniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    auto s = values_.find(ToLower(section));
    if (s != values_.end())
        for (const auto& kv : s->second) keys.push_back(kv.first);
    return keys;
}

// Leaves out alone when the name is unknown, so a caller keeps its earlier medium. The plain names
// stand for one size each: "cd-r" for 80 minutes, "cd-rw" for 74.
bool ParseMedium(const std::string& text, MediumSpec& out) {
    std::string t = ToLower(Trim(text));
    if (t == "cdr80" || t == "cd-r") out = {MediumKind::CdR, 80};
    else if (t == "cdr74") out = {MediumKind::CdR, 74};
    else if (t == "cdr63") out = {MediumKind::CdR, 63};
    else if (t == "cdrw80") out = {MediumKind::CdRw, 80};
    else if (t == "cdrw74" || t == "cd-rw") out = {MediumKind::CdRw, 74};
    else if (t == "cdrom") out = {MediumKind::CdRom, 74};
    else return false;
    return true;
}

// Gives a name that ParseMedium reads back to the same medium for the sizes it knows, such as
// "cdr74". The last return serves a kind outside the enumeration.
std::string MediumText(const MediumSpec& m) {
    switch (m.kind) {
        case MediumKind::CdR: return "cdr" + std::to_string(m.minutes);
        case MediumKind::CdRw: return "cdrw" + std::to_string(m.minutes);
        case MediumKind::CdRom: return "cdrom";
    }
    return "cdr80";
}

// The first variable that is set and not empty decides; without one it is the current directory.
std::string SettingsFolder() {
    if (const char* h = std::getenv("QUILLORY_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) return std::string(x) + "/quillory_de";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.config/quillory_de";
    return ".";
}

std::string DefaultConfigPath() {
    if (const char* c = std::getenv("QUILLORY_VREC_CONFIG"); c && *c) return c;
    return SettingsFolder() + "/vrec.ini";
}

// "/etc/vrec.ini" gives "/etc", "/vrec.ini" gives "/" and a bare "vrec.ini" gives ".", so a
// relative name can be appended to the result.
static std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

const char* FullBufferName(FullBuffer answer) {
    switch (answer) {
        case FullBuffer::LongWrite: return "long_write";
        case FullBuffer::VendorBusy: return "vendor_busy";
        case FullBuffer::Hold: break;
    }
    return "hold";
}

// Compares against FullBufferName, so reading and writing share one set of names. A new enumerator
// has to join this list as well, or its name is not recognised.
bool ParseFullBuffer(const std::string& text, FullBuffer& out) {
    const std::string name = ToLower(Trim(text));
    for (FullBuffer answer : {FullBuffer::Hold, FullBuffer::LongWrite, FullBuffer::VendorBusy})
        if (name == FullBufferName(answer)) {
            out = answer;
            return true;
        }
    return false;
}

// Overwrites these fields without asking whether they were set before, so it must run ahead of the
// single keys. The id, folder and medium stay as they are.
void ApplyProfile(const Profile& profile, TargetConfig& target) {
    target.vendor = profile.vendor;
    target.product = profile.product;
    target.revision = profile.revision;
    target.deviceType = profile.deviceType;
    target.personality = profile.personality;
    target.quirks = profile.quirks;
    target.frontEnd = profile.frontEnd;
    target.writeSpeed = profile.caps.writeSpeed;
    target.readSpeed = profile.caps.readSpeed;
    target.bufferKb = profile.caps.bufferKb;
    target.writesCdRw = profile.caps.writesCdRw;
    target.underrunFree = profile.caps.underrunFree;
    target.fullBuffer = profile.caps.fullBuffer;
}

static TargetConfig DefaultTarget(int id, const std::string& baseFolder) {
    TargetConfig t;
    t.id = id;
    t.folder = baseFolder + "/vrec/target" + std::to_string(id);
    return t;
}

// The keys a [target N] section knows.
static const char* const kTargetKeys[] = {
    "type", "vendor", "product", "revision", "personality", "model", "frontend", "quirks",
    "folder", "medium", "eject", "autoload", "swap_ms", "write_speed", "read_speed", "ready_delay_ms",
    "blank_ms", "close_ms", "sao", "vendor_leadin", "vendor_leadout", "simulate_speed", "full_buffer"};

HostConfig LoadHostConfig(const std::string& path) {
    HostConfig cfg;
    cfg.path = path;
    // Each problem names the file and the line (0: none).
    auto note = [&](int line, const std::string& text) {
        cfg.messages.push_back(path + (line > 0 ? ", Zeile " + std::to_string(line) : std::string()) + ": " + text);
    };
    struct stat st {};
    // No file: the default recorder, without a word. A link into nothing is
    // a file the user meant to give, and is told like an unreadable one.
    if (path.empty() ||
        (::stat(path.c_str(), &st) != 0 && errno == ENOENT && open_failure::DanglingTarget(path.c_str()).empty())) {
        cfg.targets.push_back(DefaultTarget(0, SettingsFolder()));
        return cfg;
    }
    IniFile ini;
    std::string error;
    if (!ini.Load(path, error)) {
        note(0, error + "; verwendet wird ein MMC-Recorder mit leerer 80-Minuten-CD-R");
        cfg.targets.push_back(DefaultTarget(0, SettingsFolder()));
        return cfg;
    }
    // The problems found while splitting the text come first, ahead of those found in the values.
    for (const IniFile::Problem& p : ini.Problems()) note(p.line, p.text);
    // Relative folders count from the folder of the configuration file, not from the current
    // directory.
    const std::string base = FolderOf(path);
    for (const std::string& section : ini.Sections()) {
        const int head = ini.SectionLine(section);
        if (section.rfind("target", 0) != 0) {
            note(head, "[" + section + "] ist kein Abschnitt [target N]; er wird nicht verwendet");
            continue;
        }
        std::int64_t id = -1;
        // What follows "target" is trimmed and parsed, so "target 3" and "target3" both give 3. A
        // bare "target" leaves an empty text and is refused.
        if (!ParseInt64(section.substr(6), id) || id < 0 || id > 15) {
            note(head, "[" + section + "]: die Nummer muss 0 bis 15 sein; der Abschnitt wird nicht verwendet");
            continue;
        }
        // Parse catches only equal section names; "[target 3]" and "[target 03]" differ in name
        // but have the same number, and the first one wins.
        bool duplicate = false;
        for (const TargetConfig& t : cfg.targets) duplicate |= (t.id == id);
        if (duplicate) {
            note(head, "[" + section + "]: target " + std::to_string(id) +
                           " steht schon weiter oben; der Abschnitt wird nicht verwendet");
            continue;
        }
        TargetConfig t = DefaultTarget(static_cast<int>(id), SettingsFolder());
        t.folder = base + "/target" + std::to_string(id);
        // A bad value: names the key and its value, what it may be, and
        // what is used instead.
        auto bad = [&](const char* key, const std::string& allowed, const std::string& used) {
            note(ini.Line(section, key),
                 std::string(key) + "=" + ini.Get(section, key) + ": " + allowed + "; verwendet wird " + used);
        };
        // Only reports unknown keys. A key read further down must also be in kTargetKeys, or it
        // takes effect and is still reported as unknown.
        for (const std::string& key : ini.Keys(section)) {
            bool known = false;
            for (const char* k : kTargetKeys) known |= key == k;
            if (!known) note(ini.Line(section, key), "unbekannter Schlüssel " + key + "; er wird übergangen");
        }
        // A missing key leaves the field alone, and so does a bad one. The message therefore names
        // the field's present value, which may come from the model and not from the default.
        auto number = [&](const char* key, std::int64_t lo, std::int64_t hi, auto& field) {
            if (!ini.Has(section, key)) return;
            std::int64_t v = 0;
            if (!ParseInt64(ini.Get(section, key), v) || v < lo || v > hi)
                bad(key, "keine Zahl von " + std::to_string(lo) + " bis " + std::to_string(hi),
                    std::to_string(static_cast<std::int64_t>(field)));
            else
                field = static_cast<std::remove_reference_t<decltype(field)>>(v);
        };
        // Comes before the keys below so that they can override single values of the profile, for
        // instance a model with its own write_speed.
        if (ini.Has(section, "model")) {
            if (const Profile* prof = FindProfile(ini.Get(section, "model"))) {
                ApplyProfile(*prof, t);
            } else {
                bad("model", "kein Laufwerksmodell dieses Namens", t.vendor + " " + t.product);
            }
        }
        number("type", 0, 31, t.deviceType);
        auto text = [&](const char* key, std::size_t max, std::string& field) {
            if (!ini.Has(section, key)) return;
            std::string v = ini.Get(section, key);
            // An overlong text is cut and still used, and the message shows the cut form. The
            // length counts bytes, so an umlaut in UTF-8 takes two.
            if (v.size() > max) {
                v.resize(max);
                bad(key, "länger als " + std::to_string(max) + " Zeichen", "\"" + v + "\"");
            }
            field = v;
        };
        // The limits 8, 16 and 4 are the widths of the vendor, product and revision fields in SCSI
        // INQUIRY data.
        text("vendor", 8, t.vendor);
        text("product", 16, t.product);
        text("revision", 4, t.revision);
        if (ini.Has(section, "personality")) {
            std::string p = ToLower(ini.Get(section, "personality"));
            if (p == "scsi") t.personality = Personality::Scsi;
            else if (p == "atapi") t.personality = Personality::Atapi;
            else bad("personality", "atapi oder scsi", t.personality == Personality::Scsi ? "scsi" : "atapi");
        }
        if (ini.Has(section, "frontend")) {
            std::string fe = ToLower(Trim(ini.Get(section, "frontend")));
            const auto& names = FrontEndNames();
            // An empty value is allowed and removes the command set that the model brought along.
            if (fe.empty() || std::find(names.begin(), names.end(), fe) != names.end()) t.frontEnd = fe;
            else bad("frontend", "kein Befehlssatz dieses Namens", t.frontEnd.empty() ? "nur MMC" : t.frontEnd);
        }
        // The listed quirks are added to those of the model; none can be taken away here. Empty
        // items, as in "cdda_read,,raw_write", are skipped, and an unknown name does not affect
        // the others.
        std::string quirks = ini.Get(section, "quirks");
        std::stringstream qs(quirks);
        std::string q;
        while (std::getline(qs, q, ',')) {
            q = ToLower(Trim(q));
            if (q.empty()) continue;
            bool found = false;
            for (const QuirkName& n : QuirkNames())
                if (q == n.name) { t.quirks |= n.bit; found = true; }
            if (!found) note(ini.Line(section, "quirks"), "quirks: unbekannte Eigenschaft " + q + "; sie wird übergangen");
        }
        std::string folder = ini.Get(section, "folder");
        // An absolute path is taken as it is, while "discs" in /etc/vrec.ini becomes "/etc/discs".
        // An empty value keeps the targetN folder beside the file.
        if (!folder.empty()) t.folder = folder[0] == '/' ? folder : base + "/" + folder;
        // ParseMedium has not touched t.medium when it fails, so MediumText names the medium that
        // stays in use.
        if (ini.Has(section, "medium") && !ParseMedium(ini.Get(section, "medium"), t.medium))
            bad("medium", "cdr74, cdr80, cdrw74, cdrw80 oder cdrom", MediumText(t.medium));
        // A missing key reads as "blank", which leaves t.eject at its default just as a bad value
        // does.
        std::string e = ToLower(ini.Get(section, "eject", "blank"));
        if (e == "same") t.eject = EjectAction::Same;
        else if (e == "empty") t.eject = EjectAction::Empty;
        else if (e != "blank") bad("eject", "blank, same oder empty", "blank");
        // On/off keys go through an int so that number() can check and report them; when the key
        // is missing or bad the starting value stands, here 1 for on.
        int autoload = 1;
        number("autoload", 0, 1, autoload);
        t.autoload = autoload != 0;
        // Times are in milliseconds: 3600000 is one hour, and 600000 for ready_delay_ms is ten
        // minutes.
        number("swap_ms", 0, 3600000, t.swapMs);
        number("write_speed", 1, 52, t.writeSpeed);
        number("read_speed", 1, 52, t.readSpeed);
        number("ready_delay_ms", 0, 600000, t.readyDelayMs);
        number("blank_ms", 0, 3600000, t.blankMs);
        number("close_ms", 0, 3600000, t.closeMs);
        int sao = 1;
        number("sao", 0, 1, sao);
        t.sao = sao != 0;
        number("vendor_leadin", 0, 45000, t.vendorLeadIn);
        number("vendor_leadout", 0, 45000, t.vendorLeadOut);
        int simulate = 0;
        number("simulate_speed", 0, 1, simulate);
        t.simulateSpeed = simulate != 0;
        if (ini.Has(section, "full_buffer") && !ParseFullBuffer(ini.Get(section, "full_buffer"), t.fullBuffer))
            bad("full_buffer", "hold, long_write oder vendor_busy", FullBufferName(t.fullBuffer));
        cfg.targets.push_back(t);
    }
    // The file was read but gave no usable target. The substitute keeps its folder beside the
    // file, unlike the default for a missing file, which uses the settings folder.
    if (cfg.targets.empty()) {
        note(0, "kein brauchbarer Abschnitt [target N]; verwendet wird ein MMC-Recorder mit leerer 80-Minuten-CD-R");
        TargetConfig t = DefaultTarget(0, SettingsFolder());
        t.folder = base + "/target0";
        cfg.targets.push_back(t);
    }
    // Sections may stand in any order in the file. The ids are unique by now, so the sorted order
    // does not depend on it.
    std::sort(cfg.targets.begin(), cfg.targets.end(),
              [](const TargetConfig& a, const TargetConfig& b) { return a.id < b.id; });
    return cfg;
}

}  // namespace vrec
