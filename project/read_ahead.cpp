/*
 * Fills slot buffers with file contents on reader threads while the writer takes the files in
 * order. Take calls Produce, which cuts runs and publishes them by raising produced_; Reader
 * claims run numbers through claimed_ and marks a filled slot with readyRun, on which Take waits.
 * These hand-overs happen under mutex_; between them a slot belongs to one side alone, so its
 * contents are used without the lock.
 */
#include "project/read_ahead.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace isoimage {

int FolderHandle::Open(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Without waiting: a FIFO or device that took a file's place reads short
  // and is reported, never waited on (reads of a regular file ignore it).
  if (slash == std::string::npos || slash + 1 == path.size())
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
  if (fd_ < 0 || folder != folder_) {
    Close();
    folder_.assign(folder);
    fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  // A folder that may be searched but not read cannot be opened itself, yet its files can still be
  // opened by full path.
  if (fd_ < 0) return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return ::openat(fd_, path.c_str() + slash + 1, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

void FolderHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

ReadStatus ReadWholeFile(FolderHandle& folders, const std::string& path, int64_t size, unsigned char* out) {
  const int fd = folders.Open(path);
  if (fd < 0) return ReadStatus::kCannotOpen;
  int64_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, out + got, static_cast<size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end here and come out as kShort. With size 0 the loop
    // never runs, and a file that opens is kOk.
    if (n <= 0) break;
    got += n;
  }
  ::close(fd);
  return got == size ? ReadStatus::kOk : ReadStatus::kShort;
}

ReadAhead::ReadAhead(Source source, int64_t slotBytes, int threads, int slots)
    : source_(std::move(source)), slotBytes_(slotBytes), slots_(static_cast<size_t>(slots < 2 ? 2 : slots)) {
  for (int i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { Reader(); });
    } catch (const std::system_error&) {
      break;  // fewer readers; with none the writer reads itself
    }
  }
  if (threads_.empty()) broken_ = true;
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock so that a reader between its test and its wait cannot miss it. A run
    // already being read is finished before the join returns.
    stop_ = true;
  }
  readersWait_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadAhead::Produce() {
  // With 4 slots and current_ at 2, runs up to 5 may be produced; run 5 takes slot 1, whose run 1
  // the writer has passed.
  while (!sourceDone_ && produced_ < current_ + slots_.size()) {
    Slot& slot = slots_[produced_ % slots_.size()];
    slot.files.clear();
    slot.offsets.clear();
    int64_t used = 0;
    for (;;) {
      if (!havePending_) {
        if (!source_(pending_)) {
          sourceDone_ = true;
          break;
        }
        havePending_ = true;
      }
      // With slots of 100 bytes, files of 60, 30 and 20 make a run of two; the third stays in
      // pending_ and opens the next run. A run's first file is not tested, so the source must keep
      // to the slot size.
      if (!slot.files.empty() && used + pending_.size > slotBytes_) break;
      slot.files.push_back(pending_);
      slot.offsets.push_back(used);
      used += pending_.size;
      havePending_ = false;
    }
    if (slot.files.empty()) break;
    if (!slot.data) slot.data.reset(new unsigned char[static_cast<size_t>(slotBytes_)]);
    slot.status.assign(slot.files.size(), ReadStatus::kOk);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++produced_;
    }
    readersWait_.notify_one();
  }
}

void ReadAhead::Reader() {
  FolderHandle folders;
  for (;;) {
    uint64_t run;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      readersWait_.wait(lock, [this] { return stop_ || claimed_ < produced_; });
      if (stop_) return;
      run = claimed_++;
    }
    Slot& slot = slots_[run % slots_.size()];
    for (size_t i = 0; i < slot.files.size(); ++i)
      slot.status[i] = ReadWholeFile(folders, slot.files[i].path, slot.files[i].size,
                                     slot.data.get() + slot.offsets[i]);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Runs may finish out of order, so the slot names its run. A reused slot still holds an
      // older number and cannot pass for ready.
      slot.readyRun = run + 1;
    }
    writerWait_.notify_one();
  }
}

bool ReadAhead::Take(const FileNode& node, const unsigned char*& data, ReadStatus& status) {
  if (broken_) return false;
  if (!started_) {
    started_ = true;
    Produce();
  }
  if (current_ < produced_ && position_ == slots_[current_ % slots_.size()].files.size()) {
    // The writer is past this run: its slot takes the next one.
    ++current_;
    position_ = 0;
    Produce();
  }
  // The test is on the node's address. Once it fails, broken_ stays set, since the order can no
  // longer be matched.
  if (current_ >= produced_ || slots_[current_ % slots_.size()].files[position_].node != &node) {
    broken_ = true;
    return false;
  }
  Slot& slot = slots_[current_ % slots_.size()];
  {
    std::unique_lock<std::mutex> lock(mutex_);
    writerWait_.wait(lock, [&] { return slot.readyRun == current_ + 1; });
  }
  data = slot.data.get() + slot.offsets[position_];
  status = slot.status[position_];
  ++position_;
  return true;
}

}  // namespace isoimage
