// Opening and reading the files the program reads (settings, message
// tables, project files, playlists, WAV and image files, the recorder's
// configuration) so that a FIFO, a socket, a device or a folder where a file
// is expected is refused at once instead of blocking the program: the name
// is opened without waiting, its type is taken from the descriptor, and only
// a regular file is kept.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace regular_file {

struct Opened {
    int fd = -1;             // the open file (blocking reads, close-on-exec); -1 when refused
    int error = 0;           // errno of a failed open or fstat
    bool notRegular = false; // the name leads to something other than a regular file
};

// What a reader says of a name it refused as no regular file: a folder as a
// folder, anything else as what it may be.
inline constexpr const char* kNotRegularText = "keine gewöhnliche Datei (FIFO, Socket oder Gerät)";
inline constexpr const char* kFolderText = "ein Ordner, keine Datei";
inline const char* NotRegularText(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? kFolderText : kNotRegularText;
}

// Opens path (following links) for reading when it is a regular file.
inline Opened Open(const char* path) {
    Opened o;
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        o.error = errno;
        // A socket does not open at all, a folder without the right to read
        // it neither: what stands there is still named.
        struct stat st {};
        if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) o.notRegular = true;
        return o;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        o.error = errno;
        ::close(fd);
        return o;
    }
    if (!S_ISREG(st.st_mode)) {
        o.notRegular = true;
        ::close(fd);
        return o;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    o.fd = fd;
    return o;
}

// True when path names something that exists and is not a regular file
// (after links): what a writer must not replace and a reader must refuse.
inline bool IsSpecial(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

enum class Read { kOk, kCannotOpen, kNotRegular, kTooLarge, kFailed };

// Reads the whole regular file at path, at most maxBytes. error gets the
// errno of kCannotOpen and kFailed.
inline Read ReadAll(const char* path, std::size_t maxBytes, std::string& text, int* error = nullptr) {
    text.clear();
    const Opened o = Open(path);
    if (error) *error = o.error;
    if (o.notRegular) return Read::kNotRegular;
    if (o.fd < 0) return Read::kCannotOpen;
    char chunk[8192];
    for (;;) {
        const ssize_t n = ::read(o.fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = errno;
            ::close(o.fd);
            return Read::kFailed;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(o.fd);
            return Read::kTooLarge;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(o.fd);
    return Read::kOk;
}

}  // namespace regular_file
