// Helpers of the image tests: a data track built from a folder, a scripted
// stream that keeps the asynchronous contract's log, image bytes, and the
// generated source tree the outside tools check.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "lib/kt_byteorder.h"
#include "lib/kt_file.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"
#include "tests/lib/lib_test_util.h"

namespace imgtest {

using kt_test::WriteAll;

// Deterministic content of a given size.
inline std::string Content(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(x >> 24);
  }
  return s;
}

// A project with one data track whose root is folder, scanned in full.
struct Project {
  std::unique_ptr<Node_CDProject> project;
  ISO_Track* track = nullptr;
  FileNode* root() const { return track->GetRoot(); }
};

inline Project FromFolder(const std::string& folder, int16_t mode, const std::string& name = "PROJEKT") {
  Project p;
  p.project = std::make_unique<Node_CDProject>();
  p.project->SetName(name);
  p.track = new ISO_Track();
  EXPECT_TRUE(p.project->AddChild(p.track));
  p.track->SetNameMode(mode);
  auto* root = new FileNode();
  if (!folder.empty()) {
    root->Names().SetSourcePath(folder);
    root->SetScanned(false, false);
  }
  EXPECT_TRUE(p.track->AddChild(root));
  if (!folder.empty()) root->ScanTree();
  FileNode::MakeNamesUnique(root, mode, p.track->GetTable());
  return p;
}

// The generated tree of the outside checks: the sizes around sector and
// chunk borders, nested folders, umlauts and 64-character names.
inline void MakeToolTree(const std::string& dir) {
  const size_t sizes[] = {0, 1, 2047, 2048, 2049, 61440, 61441};
  unsigned seed = 1;
  for (size_t s : sizes) WriteAll(dir + "/size" + std::to_string(s) + ".bin", Content(s, seed++));
  WriteAll(dir + "/Ärger-Datei.txt", Content(300, seed++));
  WriteAll(dir + "/Grüße/Öl und Süß.dat", Content(5000, seed++));
  std::string long64(60, 'L');
  WriteAll(dir + "/" + long64 + ".txt", Content(10, seed++));  // 64 characters
  WriteAll(dir + "/a/b/c/tief.txt", Content(4096, seed++));
  WriteAll(dir + "/a/b/leer.txt", "");
  WriteAll(dir + "/a/" + std::string(64, 'D') + "/inner.txt", Content(70000, seed++));
  std::filesystem::create_directories(dir + "/a/empty");
}

// A KT_File that records what the writer does: every PollCommand answer
// comes from a script (0 once it is used up), SetAsync and Write are logged,
// and the bytes are kept.
class ScriptedStream : public KT_File {
 public:
  struct Event {
    char kind;  // 'P' poll, 'A' SetAsync, 'W' write
    int32_t bytes = 0;
    int16_t answer = 0;
  };

  std::deque<int16_t> polls;  // answers still to give
  std::vector<Event> log;
  std::string data;
  bool asyncPending = false;
  // Writes that came without a poll answering 0 since the last write.
  int unpolledWrites = 0;
  int failWriteAt = -1;  // index of a write that fails

  int16_t PollCommand() override {
    int16_t a = 0;
    if (!polls.empty()) {
      a = polls.front();
      polls.pop_front();
    }
    log.push_back({'P', 0, a});
    if (a == 0) ready_ = true;
    return a;
  }
  void SetAsync() override {
    log.push_back({'A'});
    asyncPending = true;
  }
  bool Write(const void* source, int32_t count) override {
    log.push_back({'W', count});
    if (!ready_) ++unpolledWrites;
    ready_ = false;
    asyncPending = false;
    if (writes_++ == failWriteAt) return false;
    data.append(static_cast<const char*>(source), static_cast<size_t>(count));
    return true;
  }
  // The sizes of the writes and whether SetAsync came right before each.
  std::vector<std::pair<int32_t, bool>> Writes() const {
    std::vector<std::pair<int32_t, bool>> out;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].kind == 'W') out.push_back({log[i].bytes, i > 0 && log[i - 1].kind == 'A'});
    return out;
  }

 private:
  bool ready_ = false;
  int writes_ = 0;
};

// Sector i of an image held in a string.
inline const unsigned char* Sector(const std::string& image, size_t i) {
  return reinterpret_cast<const unsigned char*>(image.data()) + i * 2048;
}

}  // namespace imgtest
