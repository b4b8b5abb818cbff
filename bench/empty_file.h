// A new empty file for the benchmarks' generated folders.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace bench {

// Makes the empty file path (it must not exist); false, with the reason
// on stderr, when it cannot.
inline bool MakeEmptyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    return false;
  }
  ::close(fd);
  return true;
}

}  // namespace bench
