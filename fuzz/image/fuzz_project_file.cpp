// The project-file loader: any bytes give a project or a message, never a
// crash, a hang or a read past the data.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "lib/kt_file.h"
#include "project/cdproject.h"
#include "project/prj_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The loader reads files: the input lives in an anonymous memory file.
  int fd = memfd_create("project", MFD_CLOEXEC);
  if (fd < 0) return 0;
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  std::string error;
  std::unique_ptr<Node_CDProject> project = prjfile::LoadProject(path, &error);
  if (!project && error.empty()) __builtin_trap();  // a refusal always says why
  close(fd);
  return 0;
}
