/*
 * Cuts a path text into drive, folder, name and extension and puts it together again. Both Set
 * overloads run Split, while SetName and SetExt change one part and run Join; code that writes a
 * public field directly must call Split or Join itself. Size and time are asked afresh from
 * KT_Global::GetFileInfo on each call.
 */
#include "lib/kt_filename.h"

#include <cctype>

#include "lib/kt_global.h"

void KT_Filename::Set(const char* text) {
    path = text ? text : "";
    Split();
}

void KT_Filename::Set(const std::string& text) {
    path = text;
    Split();
}

void KT_Filename::Split() {
    drive.clear();
    dir.clear();
    name.clear();
    ext.clear();
    size_t pos = 0;
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        drive = path.substr(0, 2);
        pos = 2;
    }
    size_t lastSep = path.find_last_of("/\\");
    size_t nameStart = pos;
    if (lastSep != std::string::npos && lastSep >= pos) {
        dir = path.substr(pos, lastSep + 1 - pos);
        nameStart = lastSep + 1;
    }
    std::string last = path.substr(nameStart);
    // Only the last dot counts: "a.tar.gz" gives "a.tar" and ".gz", while ".profile" gives an
    // empty name and ".profile" as extension.
    size_t dot = last.rfind('.');
    if (dot == std::string::npos) {
        name = last;
    } else {
        name = last.substr(0, dot);
        ext = last.substr(dot);
    }
}

void KT_Filename::Join() { path = drive + dir + name + ext; }

void KT_Filename::SetName(const std::string& newName) {
    name = newName;
    Join();
}

void KT_Filename::SetExt(const std::string& newExt) {
    ext = newExt;
    Join();
}

int64_t KT_Filename::GetFileSize() const {
    bool isDir = false;
    int64_t size = 0;
    if (!KT_Global::GetFileInfo(path.c_str(), &isDir, &size, nullptr, nullptr, nullptr)) return 0;
    return size;
}

KT_Time KT_Filename::GetFileTime() const {
    bool isDir = false;
    KT_Time time;
    if (!KT_Global::GetFileInfo(path.c_str(), &isDir, nullptr, &time, nullptr, nullptr)) return KT_Time();
    return time;
}
