// Every test program runs from a program folder of its own.
//
// The program finds its files beside itself (the folder of /proc/self/exe)
// and writes one of them: a drive it meets for the first time gets its
// section in MSG/SCSI.MSG. A test program built into the build's bin folder
// would write those sections into the files the build ships. So before
// main, a test program makes a private folder in $TMPDIR that holds a link
// to itself, links to everything else of its folder, and its own copy of
// MSG/, and starts itself again from there; that run removes the folder
// when it ends.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kMark = "QUILLORY_TEST_PROGRAM_FOLDER";

// (Plain data: it outlives the objects destroyed at exit before it is used.)
char g_folder[4096];
pid_t g_owner = 0;

void RemoveFolder() {
  // A child of the test that ends through exit() leaves it to its parent.
  if (g_folder[0] == '\0' || getpid() != g_owner) return;
  std::error_code ec;
  fs::remove_all(g_folder, ec);
}

// The folder with the test program's files, or empty when it cannot be made.
std::string MakeFolder(const fs::path& self) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quillory_program_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const fs::path folder = pattern;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(self.parent_path(), ec)) {
    const fs::path to = folder / entry.path().filename();
    std::error_code one;
    if (entry.path().filename() == "MSG") {
      fs::copy(entry.path(), to, fs::copy_options::recursive, one);
    } else if (entry.path() == self) {
      // A link to the program itself (a copy across file systems): it is
      // started from here, so its own folder is this one.
      fs::create_hard_link(self, to, one);
      if (one) {
        one.clear();
        fs::copy_file(self, to, one);
      }
    } else {
      fs::create_symlink(entry.path(), to, one);
    }
    if (one) {
      std::fprintf(stderr, "no private program folder: %s: %s\n", to.c_str(), one.message().c_str());
      fs::remove_all(folder, ec);
      return {};
    }
  }
  if (ec) {
    fs::remove_all(folder, ec);
    return {};
  }
  return folder.string();
}

void RunFromPrivateFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return;
  if (const char* mark = std::getenv(kMark); mark && self.parent_path() == fs::path(mark)) {
    // The second start: this run owns the folder. Programs it starts in
    // turn make their own.
    if (std::strlen(mark) >= sizeof g_folder) return;
    std::strcpy(g_folder, mark);
    g_owner = getpid();
    unsetenv(kMark);
    std::atexit(RemoveFolder);
    return;
  }
  const std::string folder = MakeFolder(self);
  if (folder.empty()) {
    std::fprintf(stderr, "the test runs from the build's program folder\n");
    return;
  }
  setenv(kMark, folder.c_str(), 1);
  const std::string exe = (fs::path(folder) / self.filename()).string();
  // The command line as it came, from /proc/self/cmdline.
  std::string args;
  if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) args.append(buffer, n);
    std::fclose(f);
  }
  std::vector<char*> argv;
  for (size_t at = 0; at < args.size(); at += std::strlen(args.c_str() + at) + 1) argv.push_back(args.data() + at);
  if (argv.empty()) argv.push_back(const_cast<char*>(exe.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  std::fprintf(stderr, "cannot start %s: %s\n", exe.c_str(), std::strerror(errno));
  unsetenv(kMark);
  fs::remove_all(folder, ec);
}

// Before the test's own static objects, so that the first run does little.
__attribute__((constructor(101))) void StartFromPrivateFolder() { RunFromPrivateFolder(); }

}  // namespace
