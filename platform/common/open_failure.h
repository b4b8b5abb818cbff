// Why a file the user keeps (settings, the recorder's configuration, the
// drive table) could not be opened, said in German. A symbolic link whose
// target is gone fails like a missing file; it is named as a link here, so
// that the user learns which file the link was meant to reach.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/common/system_error.h"

namespace open_failure {

// The target of the symbolic link at path when that target does not exist
// (following further links); empty when path is no such link.
inline std::string DanglingTarget(const char* path) {
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return std::string();
    if (::stat(path, &st) == 0 || errno != ENOENT) return std::string();
    std::string target(4096, '\0');
    const ssize_t n = ::readlink(path, target.data(), target.size());
    if (n <= 0) return std::string();
    target.resize(static_cast<std::size_t>(n));
    return target;
}

// The reason, in German, why path could not be opened or read (err: the
// errno of the failed call).
inline std::string Why(const char* path, int err) {
    if (err == ENOENT) {
        const std::string target = DanglingTarget(path);
        if (!target.empty()) return "der symbolische Verweis zeigt auf '" + target + "', das es nicht gibt";
    }
    return system_error::GermanText(err);
}

}  // namespace open_failure
