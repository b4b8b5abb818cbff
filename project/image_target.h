// The file an image is built into: a private temporary file beside the
// image's path, renamed over it only when the image is complete. A build
// that fails or is cancelled removes only that temporary file, so a file
// that stood at the path before is never touched.
#pragma once

#include <string>

#include "platform/common/replacing_file.h"

namespace isoimage {

class ImageTarget : public replacing_file::ReplacingFile {
 public:
  using ReplacingFile::ReplacingFile;
  // The descriptor is the very file that was created at TempPath().
  bool IsSameFile(int descriptor) const;
};

using replacing_file::ReplacementMode;

// The text for the user when a system call on the image file failed: the
// path and the system's reason.
std::string SystemFailureText(const std::string& path, int err);
std::string SystemFailureText(const std::string& path, const std::string& reason);

}  // namespace isoimage
