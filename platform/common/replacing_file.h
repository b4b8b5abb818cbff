// A file that is written whole or not at all: a private temporary file beside
// its path, renamed over the path only once it is complete. A write that
// fails or is cancelled removes only the temporary file, so a file that stood
// at the path before is never touched.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

namespace replacing_file {

// The file a write to path replaces: the target of a symbolic link (so that
// the link stays a link and its target gets the new content), else path
// itself (also when the link leads nowhere).
inline std::string FileBehind(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string target(real);
    ::free(real);
    return target;
}

// The permissions a file that replaces the one at path gets: the old file's,
// or the usual ones for a new file.
inline unsigned ReplacementMode(const std::string& path) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

class ReplacingFile {
public:
    // Creates the temporary file (exclusively, readable by its owner only) in
    // the folder of the file behind path (a symbolic link's target). Created()
    // tells whether that worked.
    explicit ReplacingFile(std::string path) : path_(std::move(path)) {
        if (path_.empty()) {
            error_ = ENOENT;
            return;
        }
        behind_ = FileBehind(path_);
        const std::string pattern = behind_ + ".tmp-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        fd_ = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        temp_ = name.data();
    }
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless it was renamed.
    ~ReplacingFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
    }

    bool Created() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& TempPath() const { return temp_; }
    // Gives the file the permissions of the file it replaces (or the usual
    // ones for a new file) and renames it over the path. False when closing
    // or the rename fails; the temporary file is then removed.
    bool Commit() {
        if (fd_ < 0) return false;
        ::fchmod(fd_, ReplacementMode(behind_));   // not essential: the private ones stay
        if (::close(fd_) != 0 && errno != EINTR) {
            fd_ = -1;
            error_ = errno;
            return false;
        }
        fd_ = -1;
        if (::rename(temp_.c_str(), behind_.c_str()) != 0) {
            error_ = errno;
            return false;
        }
        committed_ = true;
        return true;
    }
    // errno of the failed step.
    int Error() const { return error_; }

protected:
    int Descriptor() const { return fd_; }

private:
    std::string path_;
    std::string behind_;  // what the rename replaces
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

}  // namespace replacing_file
