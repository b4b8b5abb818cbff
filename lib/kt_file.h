// KT_File: the program's byte stream. A file on disk, or through derivation
// a recorder (the device classes override Write, Read, GetErrorText,
// GetName, SetAsync and PollCommand). KT_MessageFile reports the share of
// its expected size moved so far to a progress callback. The stream
// operators write and read little-endian records.
//
// Open state is kept apart from the descriptor: a never-opened object never
// hands a descriptor to the system, and a file that gets descriptor 0 is
// still open.
//
// Asynchronous stream contract: a writer that may stream into a device
// polls PollCommand until it is no longer 1 (busy), stops on -1, calls
// SetAsync before every Write except the last one, then Write. A file
// ignores SetAsync and always answers 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "lib/kt_filename.h"
#include "lib/kt_time.h"

class KT_File {
public:
    enum State { kNeverOpened = 0, kOpen = 1, kClosed = -1 };
    static constexpr int32_t kReadBufferSize = 65535;
    static constexpr int32_t kMaxTextLength = 32767;

    // A never-opened object (the device classes start from it).
    KT_File();
    // Opens path at once: forReading -> the existing regular file read-only
    // (a FIFO, socket or device is refused without waiting); else created or
    // truncated, read and write. A failed open leaves the object
    // closed (IsOpen false) and shows nothing.
    KT_File(const char* path, bool forReading);
    KT_File(const std::string& path, bool forReading) : KT_File(path.c_str(), forReading) {}
    KT_File(const KT_File&) = delete;
    KT_File& operator=(const KT_File&) = delete;

    // The virtual operations, in this order.
    virtual ~KT_File();
    // Text of the last failed system call of this object (or of errno); for
    // a name refused for reading as no regular file, what it is (a folder, or
    // a FIFO, socket or device).
    virtual const char* GetErrorText();
    virtual void Close();
    virtual bool SeekBegin();
    virtual bool SeekEnd();
    // origin 0 = start, 1 = current position, 2 = end.
    virtual bool Seek(int64_t offset, int origin);
    // Current position; -1 when not open or the system fails.
    virtual int64_t Tell();
    // Every Write on an open file counts program-wide; every tenth pumps
    // window messages first. False when not open or the write fails.
    virtual bool Write(const void* source, int32_t count);
    // False when not open or the read fails; a short read at the end of the
    // file is a success and leaves the rest of destination unchanged.
    virtual bool Read(void* destination, int32_t count);
    // True unless the open failed or the file was closed. A never-opened
    // object counts as open (devices are streams without a file).
    virtual bool IsOpen();
    // Closes when open, then deletes the file; true when it was deleted.
    virtual bool Delete();
    virtual const KT_Filename& GetName();
    // Size from the directory entry of the name (not from the descriptor);
    // 0 when there is none.
    virtual int64_t GetSize();
    // Free bytes on the file system of the name's folder (the current folder
    // for a name without one).
    virtual int64_t GetFreeSpace();
    virtual void SetAsync();
    // 0 finished, 1 running, -1 failed. A file always answers 0.
    virtual int16_t PollCommand();
    // Blocks until the running command has ended or maxMs have passed;
    // false when this stream cannot wait for it (the caller then waits on
    // the clock). A file answers false.
    virtual bool AwaitCommand(int64_t maxMs);
    // Writes count bytes read from the descriptor source at its position,
    // copied inside the system where it can; copied tells how many arrived
    // (fewer at the source's end). 1 done, -1 failed, 0 when this stream
    // cannot take data that way (nothing copied: the caller reads and
    // writes). Counts as a Write.
    virtual int WriteFrom(int source, int32_t count, int32_t& copied);
    // Reads count bytes (at most 65535) into the object's own buffer and
    // returns it; null when the read fails or count is out of range.
    virtual unsigned char* ReadBuffer(int32_t count);

    // Not virtual: the state of this object.
    State GetState() const { return state_; }
    int GetDescriptor() const { return state_ == kOpen ? fd_ : -1; }
    // Sticky record error: set by a stream operator that met a bad stored
    // length, a short record or a failed transfer; stays until cleared.
    bool Failed() const { return failed_; }
    void ClearFailed() { failed_ = false; }
    void SetFailed() { failed_ = true; }
    // Bytes moved by the last KT_File::Read (-1 when a derived Read did not
    // say). The stream operators use it to find records cut short.
    int32_t LastReadCount() const { return lastRead_; }
    void SetLastReadCount(int32_t n) { lastRead_ = n; }

    // Number of counted writes of the whole program.
    static int32_t GetWriteCount();

protected:
    // Remembers errno of a failed system call for GetErrorText.
    void NoteError(int err) { lastErrno_ = err; }

    KT_Filename name_;

private:
    int fd_ = -1;
    State state_ = kNeverOpened;
    std::unique_ptr<unsigned char[]> readBuffer_;
    int32_t readBufferSize_ = 0;
    bool failed_ = false;
    int32_t lastRead_ = -1;
    int lastErrno_ = 0;
    static constexpr int kNotRegular = -1;  // (in lastErrno_) not a regular file
};

// A file that reports progress: done / total in percent to the callback on
// every Read and Write.
class KT_MessageFile : public KT_File {
public:
    using Progress = void (*)(int percent);

    // Opens for reading; total = the file's size; calls the callback once
    // with 0 when one is given.
    KT_MessageFile(const char* path, Progress callback);
    // Creates or truncates; total as given; no initial call.
    KT_MessageFile(const char* path, int64_t total, Progress callback);
    ~KT_MessageFile() override;

    bool Write(const void* source, int32_t count) override;
    int WriteFrom(int source, int32_t count, int32_t& copied) override;
    bool Read(void* destination, int32_t count) override;
    // Nothing for total 0 or no callback; else done * 100 / total clamped to
    // 0..100, every time.
    void ReportProgress();

    int64_t GetTotal() const { return total_; }
    int64_t GetDone() const { return done_; }

private:
    int64_t total_ = 0;
    int64_t done_ = 0;
    Progress callback_ = nullptr;
};

// Message 3107 "Die Datei '%s' kann nicht geöffnet werden" for a file a
// reader could not open; a name that leads to a folder, a FIFO, a socket or
// a device says so on a second line.
std::string KT_CannotOpenText(const std::string& path);

// A caller's fixed text buffer as the target of a text read: the stored
// length must leave room for the terminator, else the stream fails and the
// buffer is not touched.
struct KT_TextBuffer {
    char* text;
    size_t size;
};
inline KT_TextBuffer KT_TextIn(char* text, size_t size) { return KT_TextBuffer{text, size}; }

// Writing. 16- and 32-bit integers little-endian, characters and bools one
// byte, texts as a 16-bit length and the characters (no terminator), names
// as their path text, times as their 32-bit value. A text longer than 32767
// is refused: nothing is written and the stream fails.
KT_File& operator<<(KT_File& f, int16_t v);
KT_File& operator<<(KT_File& f, uint16_t v);
KT_File& operator<<(KT_File& f, int32_t v);
KT_File& operator<<(KT_File& f, uint32_t v);
KT_File& operator<<(KT_File& f, char v);
KT_File& operator<<(KT_File& f, signed char v);
KT_File& operator<<(KT_File& f, unsigned char v);
KT_File& operator<<(KT_File& f, bool v);
KT_File& operator<<(KT_File& f, const char* text); // null writes an empty text
KT_File& operator<<(KT_File& f, const std::string& text);
KT_File& operator<<(KT_File& f, const KT_Filename& name);
KT_File& operator<<(KT_File& f, const KT_Time& time);

// Reading. A record cut short or a failed read fails the stream and leaves
// the target unchanged. Texts: a negative length or one the destination
// cannot hold fails the stream, reads nothing more and leaves the target
// unchanged. A stored time of 0 reads as the current time.
KT_File& operator>>(KT_File& f, int16_t& v);
KT_File& operator>>(KT_File& f, uint16_t& v);
KT_File& operator>>(KT_File& f, int32_t& v);
KT_File& operator>>(KT_File& f, uint32_t& v);
KT_File& operator>>(KT_File& f, char& v);
KT_File& operator>>(KT_File& f, signed char& v);
KT_File& operator>>(KT_File& f, unsigned char& v);
KT_File& operator>>(KT_File& f, bool& v);
KT_File& operator>>(KT_File& f, std::string& text);
KT_File& operator>>(KT_File& f, KT_TextBuffer target);
template <size_t N>
KT_File& operator>>(KT_File& f, char (&text)[N]) {
    return f >> KT_TextBuffer{text, N};
}
KT_File& operator>>(KT_File& f, KT_Filename& name);
KT_File& operator>>(KT_File& f, KT_Time& time);
