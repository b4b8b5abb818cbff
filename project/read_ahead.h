// Small files of an image read ahead of the writer on a few threads. The
// writer's thread cuts the files, in the order they go onto the image, into
// runs of consecutive files that fit one slot; each run is read by one
// reader thread into a slot of its own, and the writer takes the files one
// by one in the same order. A slot is reused once the writer has gone past
// its run, so only a fixed number of slots is ever held.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FileNode;

namespace isoimage {

// How reading one file went.
enum class ReadStatus : uint8_t { kOk, kCannotOpen, kShort };

// Small files are read relative to their folder: the folder is opened once
// for all files that come from it in a row.
class FolderHandle {
 public:
  FolderHandle() = default;
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  ~FolderHandle() { Close(); }

  // Opens the file at path for reading; -1 when it cannot be opened.
  int Open(const std::string& path);

 private:
  void Close();
  std::string folder_;
  int fd_ = -1;
};

// Reads the first size bytes of the file at path into out.
ReadStatus ReadWholeFile(FolderHandle& folders, const std::string& path, int64_t size, unsigned char* out);

class ReadAhead {
 public:
  struct File {
    const FileNode* node = nullptr;
    std::string path;
    int64_t size = 0;  // at most the slot's size
  };
  // Gives the next file in image order; false at the end. Called on the
  // writer's thread only, from Take.
  using Source = std::function<bool(File&)>;

  // threads readers, each slot slotBytes large. Without a reader thread
  // (none could be started) Take answers false and the writer reads itself.
  ReadAhead(Source source, int64_t slotBytes, int threads, int slots);
  ~ReadAhead();  // stops the readers and waits for them
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next file's bytes: true when node is the next file the source gave;
  // data then points to its size bytes (valid until the next Take) and
  // status tells how its reading went. False when node is not the next
  // file: from then on the writer reads every file itself.
  bool Take(const FileNode& node, const unsigned char*& data, ReadStatus& status);

 private:
  struct Slot {
    std::vector<File> files;
    std::vector<int64_t> offsets;
    std::vector<ReadStatus> status;
    std::unique_ptr<unsigned char[]> data;
    uint64_t readyRun = 0;  // run number + 1 of the run read into it
  };
  // Cuts runs from the source into the free slots (writer's thread).
  void Produce();
  void Reader();

  Source source_;
  int64_t slotBytes_;
  std::vector<Slot> slots_;
  File pending_;             // taken from the source, not in a run yet
  bool havePending_ = false;
  bool sourceDone_ = false;
  bool broken_ = false;      // the writer asked for another file than the next
  // Run numbers: the runs produced, claimed by a reader, and the writer's
  // current one (with its position).
  uint64_t produced_ = 0;
  uint64_t claimed_ = 0;
  uint64_t current_ = 0;
  size_t position_ = 0;
  bool started_ = false;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable readersWait_;
  std::condition_variable writerWait_;
  std::vector<std::thread> threads_;
};

}  // namespace isoimage
