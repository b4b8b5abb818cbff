// KT_Profile: keys of an INI file with the usual profile semantics:
// sections and keys match without case, blanks around names and values are
// trimmed, the first match wins, lines beginning with ";" are comments.
// Nothing is cached: each read goes to the file, each write rewrites it
// through a temporary file and a rename. A write changes the key's own line
// and keeps every other byte and the file's line ends; a profile that is a
// symbolic link is written through it (its target is replaced, the link
// stays). A file that cannot be read whole (no right to read it, a read
// error, a folder or device in its place, a link into nothing, over 16 MiB)
// is told once and never written in this run: reads give defaults.
//
// Where the file lies: no file given -> the program INI in the settings
// folder (the program's own name with the extension, default ".INI"); a
// relative file ("MSG/SCSI.MSG", also "MSG\SCSI.MSG") -> beside the program
// (matched exactly, then without case); an absolute file -> itself.
#pragma once

#include <cstdint>
#include <string>

class KT_ProfileKey;

class KT_Profile {
public:
    explicit KT_Profile(const char* file = nullptr, const char* ext = nullptr);

    // The key's value (empty when the key or the file is missing; empty
    // without reading when section or key is null). The text stays valid
    // until the next read on this object.
    const char* ReadString(const char* section, const char* key);
    // Writes the key; every line break in value becomes "#". Nothing (false)
    // when section, key or value is null, the names cannot be stored, the
    // file could not be read whole or would grow over 16 MiB.
    bool WriteString(const char* section, const char* key, const char* value);
    // -1 when the value is empty or missing, else its decimal number (blanks
    // skipped, reading stops at the first non-digit: "abc" gives 0).
    int32_t ReadInt(const char* section, const char* key);
    // The value written as "%li".
    bool WriteInt(const char* section, const char* key, long value);
    KT_ProfileKey GetKey(const char* section, const char* key);

    const std::string& GetPath() const { return path_; }
    const std::string& GetResult() const { return result_; }

private:
    std::string result_;
    std::string path_;
    bool inSettings_ = false; // the program INI: its folder is created on write
};

// One section and key of a profile (the profile is not owned).
class KT_ProfileKey {
public:
    KT_ProfileKey(KT_Profile* profile, const char* section, const char* key);

    void ReadString(std::string& destination);
    std::string ReadString();
    int32_t ReadInt();
    bool WriteString(const char* value);
    bool WriteString(const std::string& value) { return WriteString(value.c_str()); }
    bool WriteInt(long value);

    const std::string& GetSection() const { return section_; }
    const std::string& GetKeyName() const { return key_; }

private:
    KT_Profile* profile_;
    std::string section_;
    std::string key_;
};
