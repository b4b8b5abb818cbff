// KT_Filename: a path and its parts (drive, directory, name, extension),
// re-joined whenever a part changes. Both "/" and "\" separate folders; a
// drive ("C:") is recognised only as a leading letter and colon.
#pragma once

#include <cstdint>
#include <string>

#include "lib/kt_time.h"

class KT_Filename {
public:
    std::string path;  // the full path last set or joined
    std::string drive; // letter and colon, or empty
    std::string dir;   // folder with its leading and trailing separator, or empty
    std::string name;  // file name without extension
    std::string ext;   // extension with its dot, or empty

    KT_Filename() = default;
    KT_Filename(const char* text) { Set(text); }
    KT_Filename(const std::string& text) { Set(text); }
    KT_Filename(const KT_Filename&) = default;
    KT_Filename& operator=(const KT_Filename&) = default;

    // path = text (null counts as empty), then Split.
    void Set(const char* text);
    void Set(const std::string& text);
    // The parts from path.
    void Split();
    // path = drive + dir + name + ext (no separator is added).
    void Join();
    // Replaces the name (without extension), then Join.
    void SetName(const std::string& newName);
    // Replaces the extension (with its dot), then Join.
    void SetExt(const std::string& newExt);

    // Size from the directory entry of path; 0 when there is none.
    int64_t GetFileSize() const;
    // Last-write time; the current time when there is no entry.
    KT_Time GetFileTime() const;

    bool IsEmpty() const { return path.empty(); }
    const char* c_str() const { return path.c_str(); }
    const std::string& str() const { return path; }
    operator const char*() const { return path.c_str(); }
};
