// The file an image is built into: a private temporary file beside the
// image's path, renamed over it only when the image is complete. A build
// that fails or is cancelled removes only that temporary file, so a file
// that stood at the path before is never touched.
#pragma once

#include <string>

namespace isoimage {

class ImageTarget {
 public:
  // Creates the temporary file (exclusively, readable by its owner only) in
  // the folder of path. Created() tells whether that worked.
  explicit ImageTarget(std::string path);
  ImageTarget(const ImageTarget&) = delete;
  ImageTarget& operator=(const ImageTarget&) = delete;
  // Removes the temporary file unless it was renamed.
  ~ImageTarget();

  bool Created() const { return fd_ >= 0; }
  const std::string& TempPath() const { return temp_; }
  // The descriptor is the very file that was created at TempPath().
  bool IsSameFile(int descriptor) const;
  // Gives the file the permissions of the file it replaces (or the usual
  // ones for a new file) and renames it over the path. False when the
  // rename fails; the temporary file is then removed.
  bool Commit();
  // errno of the failed step.
  int Error() const { return error_; }

 private:
  std::string path_;
  std::string temp_;
  int fd_ = -1;
  int error_ = 0;
  bool committed_ = false;
};

// The permissions a file that replaces the one at path gets: the old
// file's, or the usual ones for a new file.
unsigned ReplacementMode(const std::string& path);

// The text for the user when a system call on the image file failed: the
// path and the system's reason.
std::string SystemFailureText(const std::string& path, int err);
std::string SystemFailureText(const std::string& path, const std::string& reason);

}  // namespace isoimage
