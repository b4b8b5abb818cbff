/*
 * Tells whether an open descriptor is the image's own temporary file, and builds the German error
 * text for a failed write.
 */
#include "project/image_target.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/common/system_error.h"

namespace isoimage {

bool ImageTarget::IsSameFile(int descriptor) const {
  struct stat a {}, b {};
  const int fd = Descriptor();
  // Device and inode together identify a file whatever its path; a negative descriptor or failed
  // fstat counts as different.
  return fd >= 0 && descriptor >= 0 && ::fstat(fd, &a) == 0 && ::fstat(descriptor, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string SystemFailureText(const std::string& path, int err) {
  return SystemFailureText(path, system_error::GermanText(err));
}

std::string SystemFailureText(const std::string& path, const std::string& reason) {
  return "Die Datei '" + path + "' kann nicht geschrieben werden: " + reason;
}

}  // namespace isoimage
