// The disc in a virtual recorder: medium, sessions and tracks as the CD
// standards lay them out, and its blocks as 2352-byte sectors in a block file.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/vrec/vrec_config.h"

namespace vrec {

constexpr int kRawSector = 2352;
constexpr std::int32_t kFirstPregap = -150;

// Track content as written.
enum class TrackMode { Audio = 0, Mode1 = 1, Mode2 = 2 };

struct Track {
    int number = 0;
    int session = 0;
    TrackMode mode = TrackMode::Mode1;
    std::uint8_t control = 4;          // Q control nibble (bit 2: data)
    std::int32_t pregapStart = 0;      // index 0
    std::int32_t start = 0;            // index 1
    std::int32_t dataEnd = 0;          // first block after the recorded data
    std::int32_t end = 0;              // first block after the track area (run-out included)
    bool tao = true;                   // written track-at-once (has run-out blocks)
    bool open = false;                 // still being written
    bool incomplete = false;           // found on the disc behind an interrupted write, never closed by the drive
    std::string isrc;                  // the recording code (12 characters) or empty
};

// The media catalogue number (13 digits) and a track's ISRC (2 letters or
// digits of the country, 3 of the owner, then 7 digits), as the host gives
// them in the cue sheet or page 05.
bool ValidMcn(const std::string& mcn);
bool ValidIsrc(const std::string& isrc);
// The Q sub-channel of mode 2 (catalogue number) and mode 3 (ISRC) at a block:
// control and ADR, the 13 BCD digits or the 6-bit coded ISRC, and the
// absolute frame, CRC included.
void BuildQMcn(std::uint8_t control, const std::string& mcn, std::int32_t absoluteLba, std::uint8_t* q12);
void BuildQIsrc(std::uint8_t control, const std::string& isrc, std::int32_t absoluteLba, std::uint8_t* q12);
// Reads a mode 2 or mode 3 Q back into text (false: not that mode, or bad code).
bool ParseQMcn(const std::uint8_t* q12, std::string& mcn);
bool ParseQIsrc(const std::uint8_t* q12, std::string& isrc);

struct Session {
    int number = 0;
    std::int32_t start = 0;            // first block of the program area (first pregap)
    std::int32_t leadOut = 0;          // lead-out start, valid when closed
    bool closed = false;
    std::uint8_t format = 0;           // 0x00 CD-DA/CD-ROM, 0x10 CD-I, 0x20 CD-ROM XA
};

enum class DiscStatus { Blank = 0, Appendable = 1, Complete = 2 };

// Disc time helpers (LBA 0 = 00:02:00).
void LbaToMsf(std::int32_t lba, std::uint8_t& m, std::uint8_t& s, std::uint8_t& f);
std::int32_t MsfToLba(int m, int s, int f);
inline std::uint8_t ToBcd(int v) { return static_cast<std::uint8_t>(((v / 10) << 4) | (v % 10)); }

// Sector coding (ECMA-130): sync, header, EDC and the P/Q parity. The data
// may already lie in its place in out (encoding in place).
void EncodeMode1(std::int32_t lba, const std::uint8_t* user2048, std::uint8_t* out2352);
void EncodeMode2Form1(std::int32_t lba, const std::uint8_t* sub8, const std::uint8_t* user2048, std::uint8_t* out2352);
void EncodeMode2Form2(std::int32_t lba, const std::uint8_t* sub8, const std::uint8_t* user2324, std::uint8_t* out2352);
void EncodeMode2(std::int32_t lba, const std::uint8_t* data2336, std::uint8_t* out2352);
std::uint32_t Edc(const std::uint8_t* data, std::size_t length);
// The ECMA-130 scrambler (x^15 + x + 1 from 0x0001) over bytes 12-2351 of a
// data sector, in place; applied twice it gives the sector back.
void ScrambleSector(std::uint8_t* raw2352);
// The 12 Q sub-channel bytes (mode 1 positions) of a block, CRC included.
void BuildQ(std::uint8_t ctlAdr, int tno, int index, std::int32_t relative, std::int32_t absoluteLba, std::uint8_t* q12);

class Disc {
public:
    // A fresh disc of the given medium (blank unless pressed).
    static Disc Blank(const MediumSpec& medium);
    // A disc laid out by hand: a session after the last one, and a track of
    // the last session written in one piece (no run-out).
    void AddSession(std::int32_t start, std::int32_t leadOut, bool closed = true);
    void AddTrack(TrackMode mode, std::int32_t pregapStart, std::int32_t start, std::int32_t end);

    MediumKind kind = MediumKind::CdR;
    int minutes = 80;
    std::int32_t capacity = 0;         // last possible start of the lead-out (LBA)
    std::int32_t atipLeadIn = 0;       // ATIP start of the lead-in (LBA, negative)
    bool complete = false;             // no further session possible
    std::string mcn;                   // media catalogue number (13 digits) or empty
    std::vector<Session> sessions;
    std::vector<Track> tracks;

    DiscStatus Status() const;
    bool Erasable() const { return kind == MediumKind::CdRw; }
    // The session being written, or the one a write would open (0: none possible).
    int OpenSessionNumber() const;
    const Session* LastClosedSession() const;
    // Where the next track's data (index 1) would begin; -1 when nothing fits.
    std::int32_t NextWritable() const;
    // Start of the program area of the next session (first pregap).
    std::int32_t NextSessionStart() const;
    const Track* TrackAt(std::int32_t lba) const;
    const Track* FindTrack(int number) const;
    int LastTrackNumber() const { return tracks.empty() ? 0 : tracks.back().number; }
    // Tracks of a session: first and last number (0, 0 when it has none).
    void SessionTracks(int session, int& first, int& last) const;
    // The end of the recorded area of the whole disc (lead-out of the last closed session).
    std::int32_t RecordedEnd() const;
    std::int64_t RecordedBlocks() const;
    // The first block after every track (-150 on a blank disc): the block
    // file holds nothing behind it that the state does not describe.
    std::int32_t ClaimedEnd() const;

    // Text form of the state file; Parse reports what is wrong in error.
    std::string Serialize() const;
    static bool Parse(const std::string& text, Disc& out, std::string& error);
    // Checks the model's own invariants (used after Parse).
    bool Validate(std::string& error) const;
};

// A disc in its folder: "disc.state" and "disc.blocks".
class DiscStore {
public:
    explicit DiscStore(std::string folder = std::string());
    ~DiscStore();
    DiscStore(const DiscStore&) = delete;
    DiscStore& operator=(const DiscStore&) = delete;

    const std::string& Folder() const { return folder_; }
    std::string StatePath() const { return folder_ + "/disc.state"; }
    std::string BlockPath() const { return folder_ + "/disc.blocks"; }
    // Room kept free beside the disc, given up to save the state when the
    // file system holding the folder has filled.
    std::string ReservePath() const { return folder_ + "/disc.reserve"; }
    static constexpr std::size_t kReserveBytes = 128 * 1024;
    // The file system holding the folder had no room for a block, the state
    // or the reserve (ENOSPC, EDQUOT). Set by the write that failed; a new
    // disc or the next start looks again.
    bool NoSpace() const { return noSpace_.load(); }
    bool Exists() const;
    // Takes the folder for this process (an advisory lock on disc.lock held
    // until the store ends); false when another process has it.
    bool Lock(std::string& error);
    // Closes the block file and gives the folder up.
    void Close();
    // Loads the state; a damaged file is reported and left as it is. Blocks
    // the block file holds behind the state join the disc (Recovered says
    // how).
    bool Load(Disc& disc, std::string& error);
    const std::string& Recovered() const { return recovered_; }
    // The address after the last block in the block file.
    std::int32_t StoredEnd();
    // Writes the state through a temporary file.
    bool Save(const Disc& disc, std::string& error);
    // Creates a new blank disc, moving an existing disc aside into
    // <folder>/ejected/<n>/ first (nothing is deleted).
    bool CreateBlank(const MediumSpec& medium, Disc& disc, std::string& error);
    // Moves a damaged state file aside (disc.state.damaged-N).
    bool SetAsideDamaged(std::string& error);
    bool WriteSector(std::int32_t lba, const std::uint8_t* raw2352, std::string& error);
    // Writes count consecutive sectors at once; stored tells how many of
    // them reached the file when it fails.
    bool WriteSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                      std::string& error);
    bool ReadSector(std::int32_t lba, std::uint8_t* raw2352, std::string& error);
    bool Truncate(std::int32_t fromLba, std::string& error);   // after blanking

    // Write-behind: count sectors from lba are staged into a buffer of
    // whole 2352-byte sectors at once (stage(lba, raw) puts what the host
    // sent into the sector, on the caller's thread), then encoded in place
    // (encode(lba, raw)) on the store's encoding thread and written to the
    // file on its storing thread, in the order they were queued, while the
    // caller goes on: one write is stored while the next is encoded and the
    // host stages a third. At most kQueuedWrites wait at a time. False, with nothing queued, once a queued write has
    // failed: failedLba and error tell where and why, for this and every
    // later call until a new disc or Close. Every other operation on the
    // blocks waits for the queue first.
    using SectorEncoder = std::function<void(std::int32_t lba, std::uint8_t* raw)>;
    static constexpr std::size_t kQueuedWrites = 16;
    static constexpr std::size_t kWakeBatch = 4;
    static constexpr std::chrono::milliseconds kStoreDelay{20};
    bool QueueSectors(std::int32_t lba, std::uint32_t count, const SectorEncoder& stage, SectorEncoder encode,
                      std::int32_t& failedLba, std::string& error);
    // Waits until every queued sector is stored; false, with where and why
    // (when asked), once a queued write has failed.
    bool Drain(std::int32_t* failedLba = nullptr, std::string* error = nullptr);

private:
    struct QueuedWrite {
        std::int32_t lba;
        std::uint32_t count;
        SectorEncoder encode;
        std::vector<std::uint8_t> raw;
    };
    void EncodeLoop();
    bool OpenBlocks(std::string& error);
    // Puts the reserve in place; false (and NoSpace) when there is no room.
    bool MakeReserve();
    bool TakeStoredBlocks(Disc& disc, std::string& error);
    // False when the blocks in the file are not those the state describes.
    bool BlocksMatch(const Disc& disc, std::string& error);
    // Writes the state file through a temporary file.
    bool WriteState(const std::string& text, std::string& error);
    // Notes a failed write's errno.
    void NoteWriteError(int error);
    // Forgets the sectors read ahead: called before anything changes the
    // block file.
    void DropReadAhead();
    bool PutSectors(std::int32_t lba, const std::uint8_t* raw, std::uint32_t count, std::uint32_t& stored,
                    std::string& error);
    void StoreLoop();
    void StopStoreThread();

    std::mutex queueMutex_;
    std::condition_variable work_;       // the encoding thread: a write or stop
    std::condition_variable encodedCv_;  // the storing thread: an encoded write or the end
    std::condition_variable room_;       // callers: room in the queue, or the queue drained
    // Queued writes in order; the first encoded_ of them are encoded (the
    // storing thread takes only those), the one after them may be in the
    // encoding thread's hands. The deque keeps an element in place while
    // others are added at the back or taken from the front.
    std::deque<QueuedWrite> queue_;
    std::size_t encoded_ = 0;
    std::vector<std::vector<std::uint8_t>> spare_;   // buffers of stored writes, for reuse
    int waitingForRoom_ = 0;
    bool encodeIdle_ = false;    // the encoding thread waits for work
    bool storeIdle_ = false;     // the storing thread waits for an encoded write
    bool storing_ = false;       // the storing thread holds a write
    bool stopStore_ = false;
    bool encoderDone_ = false;   // the encoding thread has ended: nothing more to store
    bool queueFailed_ = false;
    std::int32_t queueFailedLba_ = 0;
    std::string queueError_;
    std::thread encodeThread_;
    std::thread storeThread_;
    // ReadSector reads kReadAhead sectors at once and serves the following
    // reads from them, as long as the file stays as it was.
    static constexpr std::uint32_t kReadAhead = 32;
    std::mutex readAheadMutex_;
    std::vector<std::uint8_t> readAhead_;
    std::int32_t readAheadFirst_ = 0;
    std::uint32_t readAheadCount_ = 0;
    std::uint32_t readAheadStored_ = 0;   // of them, those in the file
    std::string recovered_;
    std::string folder_;
    int fd_ = -1;
    int lockFd_ = -1;
    std::atomic<bool> noSpace_{false};
};

// Export: BIN/CUE of the whole disc and ISO files of the data tracks.
struct ExportResult {
    std::string cuePath;
    std::string binPath;
    std::vector<std::string> isoPaths;
};
bool ExportDisc(const std::string& discFolder, const std::string& outFolder, const std::string& baseName,
                ExportResult& result, std::string& error);
// A readable listing of sessions and tracks.
std::string DescribeDisc(const Disc& disc);

}  // namespace vrec
