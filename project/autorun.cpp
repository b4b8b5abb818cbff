#include "project/autorun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "project/isotrack.h"

static std::string g_tempFolder;

void Node_Autorun::SetTempFolder(const std::string& folder) { g_tempFolder = folder; }

std::string Node_Autorun::GetTempFolder() {
  if (!g_tempFolder.empty()) return g_tempFolder;
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

std::string Node_Autorun::ComposeText(const ISO_Track* track) {
  std::string text = "[AUTORUN]\r\n";
  if (!track) return text;
  if (!track->GetAutorunProgram().empty()) text += "open=" + track->GetAutorunProgram() + "\r\n";
  if (!track->GetAutorunIcon().empty()) text += "icon=" + track->GetAutorunIcon() + "\r\n";
  return text;
}

Node_Autorun::Node_Autorun() : FileNode() {
  // A private file of our own: created exclusively (mode 0600), so neither a
  // planted link nor another user's file can be written through.
  std::string folder = GetTempFolder();
  std::string pattern = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + "AUTORUN-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  fd_ = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd_ >= 0) tempPath_ = buf.data();

  names_.SetName("AUTORUN.INF");
  names_.SetSourcePath(tempPath_);
  isDirectory_ = false;
  filesScanned_ = subdirsScanned_ = true;
  sortMode_ = kSortName;
  WriteFile();
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) {
    size_ = static_cast<uint32_t>(st.st_size);
    // Made just now: "now" of the program's clock, so that an image built
    // twice under one held time comes out the same.
    date_ = KT_Time();
  } else {
    size_ = 0;
  }
}

Node_Autorun::~Node_Autorun() {
  if (fd_ >= 0) ::close(fd_);
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
}

Node* Node_Autorun::Clone() const { return new Node_Autorun(); }

bool Node_Autorun::WriteFile() {
  std::string text = ComposeText(GetIsoTrack());
  if (fd_ < 0) return false;
  if (::ftruncate(fd_, 0) != 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int64_t Node_Autorun::GetFileSize() {
  WriteFile();
  size_ = static_cast<uint32_t>(ComposeText(GetIsoTrack()).size());
  return size_;
}
