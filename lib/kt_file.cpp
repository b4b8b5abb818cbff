/*
 * Moves bytes between memory and a file descriptor and builds a little-endian record format on
 * top. The stream operators go through a few helpers that call the virtual Write and Read, so a
 * derived stream gets the same format, and a progress file reports each transfer on the way.
 * Errors are kept in two places: the last system error of the object, and a sticky flag that the
 * operators set. The operators do not test that flag first, so a chain keeps transferring after a
 * failure and the caller checks at the end.
 */
#include "lib/kt_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>

#include "lib/kt_byteorder.h"
#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "platform/common/regular_file.h"
#include "platform/common/system_error.h"

namespace {
// Shared by all files of the process, hence atomic; Write and WriteFrom both raise it and use it
// to time the message pump.
std::atomic<int32_t> g_writeCount{0};
} // namespace

KT_File::KT_File() = default;

KT_File::KT_File(const char* path, bool forReading) : name_(path) {
    if (!path || !*path) {
        state_ = kClosed;
        lastErrno_ = ENOENT;
        return;
    }
    int fd;
    if (forReading) {
        // Only a regular file is read: a FIFO or a device is refused at once.
        const regular_file::Opened o = regular_file::Open(path);
        fd = o.fd;
        if (fd < 0) {
            // kNotRegular is -1 and errno values are positive, so both kinds of reason fit in the
            // one field.
            lastErrno_ = o.notRegular ? kNotRegular : o.error;
            state_ = kClosed;
            return;
        }
    } else {
        // A signal can interrupt the open before it completes; only that case is retried. Once the
        // open succeeds, the earlier contents are gone.
        do {
            fd = ::open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            lastErrno_ = errno;
            state_ = kClosed;
            return;
        }
    }
    fd_ = fd;
    state_ = kOpen;
}

KT_File::~KT_File() {
    // In a destructor the derived part is already gone, so a derived stream that needs its own
    // closing steps must run them in its own destructor.
    KT_File::Close();
}

const char* KT_File::GetErrorText() {
    // One buffer per thread: the text is overwritten by the next call on the same thread,
    // whichever file it is made on, so copy it to keep it.
    thread_local char buffer[512];
    if (lastErrno_ == kNotRegular) return kNotRegularText;
    const int err = lastErrno_ ? lastErrno_ : errno;
    snprintf(buffer, sizeof buffer, "%s", system_error::GermanText(err).c_str());
    return buffer;
}

void KT_File::Close() {
    if (state_ == kOpen) {
        if (::close(fd_) != 0) lastErrno_ = errno;
        // The descriptor is forgotten even when close reports an error. A second attempt could hit
        // a number the system has since given to another file.
        fd_ = -1;
        state_ = kClosed;
    } else if (state_ == kNeverOpened) {
        // a never-opened object has nothing to close
    }
}

bool KT_File::SeekBegin() { return Seek(0, 0); }

bool KT_File::SeekEnd() { return Seek(0, 2); }

bool KT_File::Seek(int64_t offset, int origin) {
    if (state_ != kOpen) {
        lastErrno_ = EBADF;
        return false;
    }
    // The origin is translated, not passed through, and an unknown one fails with EINVAL before
    // the position can move.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) {
        lastErrno_ = EINVAL;
        return false;
    }
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0) {
        lastErrno_ = errno;
        return false;
    }
    return true;
}

int64_t KT_File::Tell() {
    if (state_ != kOpen) {
        lastErrno_ = EBADF;
        return -1;
    }
    off_t pos = ::lseek(fd_, 0, SEEK_CUR);
    if (pos < 0) {
        lastErrno_ = errno;
        return -1;
    }
    return static_cast<int64_t>(pos);
}

bool KT_File::Write(const void* source, int32_t count) {
    if (state_ == kClosed) {
        lastErrno_ = EBADF;
        return false;
    }
    // The count rises before the arguments are checked, so a refused call on a never-opened object
    // or with a bad count is included; a closed file has already returned above. The pump runs
    // when the new count is 10, 20, 30 and so on.
    if ((++g_writeCount) % 10 == 0) KT_Global::PumpMessages();
    if (state_ != kOpen) {
        lastErrno_ = EBADF;
        return false;
    }
    if (count < 0 || (count > 0 && !source)) {
        lastErrno_ = EINVAL;
        return false;
    }
    const char* p = static_cast<const char*>(source);
    size_t left = static_cast<size_t>(count);
    // The system may take fewer bytes than asked, so the loop carries on from where it stopped.
    // After an error the part already written stays in the file, and the caller is not told how
    // much that was.
    while (left > 0) {
        ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            return false;
        }
        // No progress without an error is reported as a full disk; looping on could go on forever.
        if (n == 0) {
            lastErrno_ = ENOSPC;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool KT_File::Read(void* destination, int32_t count) {
    lastRead_ = 0;
    if (state_ != kOpen) {
        lastErrno_ = EBADF;
        return false;
    }
    if (count < 0 || (count > 0 && !destination)) {
        lastErrno_ = EINVAL;
        return false;
    }
    char* p = static_cast<char*>(destination);
    int32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            lastRead_ = done;
            return false;
        }
        if (n == 0) break; // end of file
        done += static_cast<int32_t>(n);
    }
    // With 30 bytes left in the file, a request for 100 returns true and leaves 30 here. This
    // count is the only sign of a short read, and ReadExact depends on it.
    lastRead_ = done;
    return true;
}

bool KT_File::IsOpen() { return state_ != kClosed; }

bool KT_File::Delete() {
    if (state_ == kOpen) KT_File::Close();
    // A never-opened object becomes closed here too. The file is then removed by its name, so an
    // object without a name returns false.
    state_ = kClosed;
    if (name_.path.empty()) return false;
    if (::unlink(name_.path.c_str()) != 0) {
        lastErrno_ = errno;
        return false;
    }
    return true;
}

const KT_Filename& KT_File::GetName() { return name_; }

int64_t KT_File::GetSize() { return name_.GetFileSize(); }

int64_t KT_File::GetFreeSpace() {
    std::string folder = name_.drive + name_.dir;
    return KT_Global::GetFreeDiskSpace(folder);
}

void KT_File::SetAsync() {}

int16_t KT_File::PollCommand() { return 0; }

bool KT_File::AwaitCommand(int64_t) { return false; }

int KT_File::WriteFrom(int source, int32_t count, int32_t& copied) {
    copied = 0;
    if (state_ != kOpen || source < 0 || count < 0) return 0;
    // Counted before the copy is tried: when the result is 0 and the caller falls back to Write,
    // the same block counts again there.
    if ((++g_writeCount) % 10 == 0) KT_Global::PumpMessages();
    while (copied < count) {
        // With null offsets the system uses and advances the positions of both descriptors, so
        // each round continues where the last one ended.
        const ssize_t n = ::copy_file_range(source, nullptr, fd_, nullptr, static_cast<size_t>(count - copied), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A pair of files the system cannot copy between: the caller
            // moves the data itself, as long as nothing was copied yet.
            if (copied == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                                errno == EBADF))
                return 0;
            lastErrno_ = errno;
            return -1;
        }
        if (n == 0) break;   // the end of the source
        copied += static_cast<int32_t>(n);
    }
    return 1;
}

unsigned char* KT_File::ReadBuffer(int32_t count) {
    if (readBufferSize_ == 0) {
        readBuffer_.reset(new (std::nothrow) unsigned char[kReadBufferSize]);
        // The size is set even when the allocation failed. Later calls then skip the allocation,
        // find no buffer and show the error box again.
        readBufferSize_ = kReadBufferSize; // tried once per object
    }
    if (!readBuffer_) {
        KT_Global::ErrorBox(KT_MSG_NO_MEMORY);
        return nullptr;
    }
    if (count < 0 || count > readBufferSize_) return nullptr;
    // Read is virtual, so a derived stream fills this buffer through its own Read. The object
    // keeps ownership and the next call overwrites the contents; a short read still returns the
    // buffer, with LastReadCount telling how much is valid.
    return Read(readBuffer_.get(), count) ? readBuffer_.get() : nullptr;
}

int32_t KT_File::GetWriteCount() { return g_writeCount.load(); }

// ---------------------------------------------------------------- KT_MessageFile

KT_MessageFile::KT_MessageFile(const char* path, Progress callback) : KT_File(path, true), callback_(callback) {
    total_ = KT_Filename(path).GetFileSize();
    // Called directly because ReportProgress stays silent for a total of 0, and an empty file
    // should still announce its start.
    if (callback_) callback_(0);
}

KT_MessageFile::KT_MessageFile(const char* path, int64_t total, Progress callback)
    : KT_File(path, false), total_(total), callback_(callback) {}

KT_MessageFile::~KT_MessageFile() = default;

bool KT_MessageFile::Write(const void* source, int32_t count) {
    done_ += count;
    bool ok = KT_File::Write(source, count);
    ReportProgress();
    return ok;
}

int KT_MessageFile::WriteFrom(int source, int32_t count, int32_t& copied) {
    const int r = KT_File::WriteFrom(source, count, copied);
    done_ += copied;
    // A result of 0 means nothing was copied and the caller will move the data itself; that
    // transfer does the reporting.
    if (r != 0) ReportProgress();
    return r;
}

bool KT_MessageFile::Read(void* destination, int32_t count) {
    done_ += count;
    bool ok = KT_File::Read(destination, count);
    ReportProgress();
    return ok;
}

void KT_MessageFile::ReportProgress() {
    if (total_ == 0 || !callback_) return;
    double percent = static_cast<double>(done_) / static_cast<double>(total_) * 100.0;
    // Fractions are cut off: 333 of 1000 gives 33. Reads add the requested size, so two blocks of
    // 600 on a total of 1000 come to 120 percent, which the clamp turns into 100.
    int p = percent >= 100.0 ? 100 : percent <= 0.0 ? 0 : static_cast<int>(percent);
    callback_(p);
}

// ---------------------------------------------------------------- stream operators

namespace {

bool WriteAll(KT_File& f, const void* data, int32_t n) {
    if (!f.Write(data, n)) {
        f.SetFailed();
        return false;
    }
    return true;
}

// Reads exactly n bytes; a failed or short read fails the stream.
bool ReadExact(KT_File& f, void* data, int32_t n) {
    // Preset to -1 so that a derived Read that does not report a count is told apart from one that
    // moved 0 bytes. KT_File::Read overwrites it, and the check below then catches, say, 2 bytes
    // where 4 were wanted.
    f.SetLastReadCount(-1);
    if (!f.Read(data, n)) {
        f.SetFailed();
        return false;
    }
    int32_t got = f.LastReadCount();
    if (got >= 0 && got < n) {
        f.SetFailed();
        return false;
    }
    return true;
}

void WriteText(KT_File& f, const char* text, size_t n) {
    // The limit is that of a signed 16-bit number, because ReadTextLength takes anything above
    // 32767 as negative. Checking first keeps a length without its text out of the file.
    if (n > static_cast<size_t>(KT_File::kMaxTextLength)) {
        f.SetFailed(); // the 16-bit length cannot hold it
        return;
    }
    unsigned char len[2];
    PutLE16(len, static_cast<uint32_t>(n));
    if (!WriteAll(f, len, 2)) return;
    if (n > 0) WriteAll(f, text, static_cast<int32_t>(n));
}

// Reads a stored text length; -1 when it cannot be read or is negative.
int32_t ReadTextLength(KT_File& f) {
    unsigned char len[2];
    if (!ReadExact(f, len, 2)) return -1;
    // Stored bytes FF FF give 65535, which becomes -1 as a signed value and fails the stream.
    int16_t n = static_cast<int16_t>(GetLE16(len));
    if (n < 0) {
        f.SetFailed();
        return -1;
    }
    return n;
}

template <typename T>
KT_File& WriteInt(KT_File& f, T v, int bytes) {
    unsigned char b[4];
    if (bytes == 2) PutLE16(b, static_cast<uint32_t>(v));
    else PutLE32(b, static_cast<uint32_t>(v));
    WriteAll(f, b, bytes);
    return f;
}

template <typename T>
KT_File& ReadInt(KT_File& f, T& v, int bytes) {
    unsigned char b[4];
    if (!ReadExact(f, b, bytes)) return f;
    // The cast restores the sign: bytes FE FF read as 65534 and become -2 in an int16_t. A short
    // read has returned before this, so v keeps its old value.
    v = static_cast<T>(bytes == 2 ? GetLE16(b) : GetLE32(b));
    return f;
}

template <typename T>
KT_File& WriteByte(KT_File& f, T v) {
    unsigned char b = static_cast<unsigned char>(v);
    WriteAll(f, &b, 1);
    return f;
}

template <typename T>
KT_File& ReadByte(KT_File& f, T& v) {
    unsigned char b = 0;
    if (ReadExact(f, &b, 1)) v = static_cast<T>(b);
    return f;
}

} // namespace

KT_File& operator<<(KT_File& f, int16_t v) { return WriteInt(f, v, 2); }
KT_File& operator<<(KT_File& f, uint16_t v) { return WriteInt(f, v, 2); }
KT_File& operator<<(KT_File& f, int32_t v) { return WriteInt(f, v, 4); }
KT_File& operator<<(KT_File& f, uint32_t v) { return WriteInt(f, v, 4); }
KT_File& operator<<(KT_File& f, char v) { return WriteByte(f, v); }
KT_File& operator<<(KT_File& f, signed char v) { return WriteByte(f, v); }
KT_File& operator<<(KT_File& f, unsigned char v) { return WriteByte(f, v); }
KT_File& operator<<(KT_File& f, bool v) { return WriteByte(f, v ? 1 : 0); }

KT_File& operator<<(KT_File& f, const char* text) {
    WriteText(f, text ? text : "", text ? strlen(text) : 0);
    return f;
}

KT_File& operator<<(KT_File& f, const std::string& text) {
    WriteText(f, text.data(), text.size());
    return f;
}

KT_File& operator<<(KT_File& f, const KT_Filename& name) { return f << name.path; }

KT_File& operator<<(KT_File& f, const KT_Time& time) { return f << time.GetValue(); }

KT_File& operator>>(KT_File& f, int16_t& v) { return ReadInt(f, v, 2); }
KT_File& operator>>(KT_File& f, uint16_t& v) { return ReadInt(f, v, 2); }
KT_File& operator>>(KT_File& f, int32_t& v) { return ReadInt(f, v, 4); }
KT_File& operator>>(KT_File& f, uint32_t& v) { return ReadInt(f, v, 4); }
KT_File& operator>>(KT_File& f, char& v) { return ReadByte(f, v); }
KT_File& operator>>(KT_File& f, signed char& v) { return ReadByte(f, v); }
KT_File& operator>>(KT_File& f, unsigned char& v) { return ReadByte(f, v); }

KT_File& operator>>(KT_File& f, bool& v) {
    unsigned char b = 0;
    // Any byte other than 0 counts as true, not just the 1 that the writing operator stores.
    if (ReadExact(f, &b, 1)) v = b != 0;
    return f;
}

KT_File& operator>>(KT_File& f, std::string& text) {
    int32_t n = ReadTextLength(f);
    if (n < 0) return f;
    // Read into a temporary and moved over only when complete, so a text cut short leaves the
    // caller's string as it was.
    std::string value(static_cast<size_t>(n), '\0');
    if (n > 0 && !ReadExact(f, value.data(), n)) return f;
    text = std::move(value);
    return f;
}

KT_File& operator>>(KT_File& f, KT_TextBuffer target) {
    int32_t n = ReadTextLength(f);
    if (n < 0) return f;
    // The extra 1 is for the terminator: a buffer of 10 takes 9 characters and refuses 10. After a
    // refusal the characters are still unread, so the next read would start inside this text.
    if (!target.text || static_cast<size_t>(n) + 1 > target.size) {
        f.SetFailed(); // the caller's buffer cannot hold it
        return f;
    }
    std::string value(static_cast<size_t>(n), '\0');
    if (n > 0 && !ReadExact(f, value.data(), n)) return f;
    memcpy(target.text, value.data(), static_cast<size_t>(n));
    target.text[n] = '\0';
    return f;
}

KT_File& operator>>(KT_File& f, KT_Filename& name) {
    std::string text;
    // The sticky flag is set aside for a moment to learn whether this one read worked. An earlier
    // failure is put back afterwards, yet the name is still set when its own text arrived whole.
    bool wasFailed = f.Failed();
    f.ClearFailed();
    f >> text;
    bool ok = !f.Failed();
    if (wasFailed || !ok) f.SetFailed();
    if (ok) name.Set(text);
    return f;
}

KT_File& operator>>(KT_File& f, KT_Time& time) {
    unsigned char b[4];
    if (!ReadExact(f, b, 4)) return f;
    time = KT_Time(static_cast<int32_t>(GetLE32(b)));
    return f;
}
