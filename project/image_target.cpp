#include "project/image_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/common/system_error.h"

namespace isoimage {

ImageTarget::ImageTarget(std::string path) : path_(std::move(path)) {
  if (path_.empty()) {
    error_ = ENOENT;
    return;
  }
  std::string pattern = path_ + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  temp_ = name.data();
}

ImageTarget::~ImageTarget() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

bool ImageTarget::IsSameFile(int descriptor) const {
  struct stat a {}, b {};
  return fd_ >= 0 && descriptor >= 0 && ::fstat(fd_, &a) == 0 && ::fstat(descriptor, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool ImageTarget::Commit() {
  if (fd_ < 0) return false;
  ::fchmod(fd_, ReplacementMode(path_));  // permissions are not essential: the private ones stay
  if (::close(fd_) != 0 && errno != EINTR) {
    fd_ = -1;
    error_ = errno;
    return false;
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  committed_ = true;
  return true;
}

unsigned ReplacementMode(const std::string& path) {
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0) return old.st_mode & 07777;
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::string SystemFailureText(const std::string& path, int err) {
  return SystemFailureText(path, system_error::GermanText(err));
}

std::string SystemFailureText(const std::string& path, const std::string& reason) {
  return "Die Datei '" + path + "' kann nicht geschrieben werden: " + reason;
}

}  // namespace isoimage
