// Helpers of the project-model tests: a temporary folder removed at the
// end, files of given sizes, and a recorder of the boxes the model shows.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/kt_uihooks.h"

namespace prjtest {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillory-prj-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  std::string MakeDir(const std::string& rel) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(p);
    return p;
  }
  std::string MakeFile(const std::string& rel, size_t size, char fill = 'x') const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string data(size, fill);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    return p;
  }
  std::string MakeFileBytes(const std::string& rel, const std::string& bytes) const {
    std::string p = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::string path_;
};

// Records the error boxes and answers questions from a queue.
class BoxRecorder : public KT_UiHooks {
 public:
  BoxRecorder() { KT_SetUiHooks(this); }
  ~BoxRecorder() override { KT_SetUiHooks(nullptr); }
  void ErrorBox(const std::string& text) override { errors.push_back(text); }
  void InfoBox(const std::string& text) override { infos.push_back(text); }
  bool AnyErrorContains(const std::string& part) const {
    for (const auto& e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

}  // namespace prjtest
