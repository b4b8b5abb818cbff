// The ISO 9660 / Joliet image writer of the data track. It lays the track
// out at a start address and streams the image into any KT_File: an image
// file on disk, or a recorder that keeps the asynchronous stream contract
// (poll until not busy, stop on failure, SetAsync before every write but the
// last). Every piece goes through the one buffer the caller hands in, so a
// recorder's own data buffer is sent without copying.
#pragma once

#include <cstdint>
#include <string>

#include "project/node.h"

class KT_File;
class FileNode;
class ISO_Track;

namespace isoimage {

// File data moves in pieces of this size (half of it with a parallel-port
// host adapter); the caller's buffer must hold at least kMinBuffer bytes.
inline constexpr int32_t kChunkBytes = 61440;
inline constexpr int32_t kChunkBytesParallel = 30720;
inline constexpr int32_t kMinBuffer = kChunkBytes;
// The buffer an image file is built through.
inline constexpr int32_t kFileBuffer = 65535;
// Padding pieces, in sectors.
inline constexpr int32_t kPadSectors = 25;
inline constexpr int32_t kPadSectorsParallel = 10;
// What every caller passes as the byte limit (the data is written in full).
inline constexpr int64_t kDefaultByteLimit = 734003200;
inline constexpr unsigned char kPadByte = 0x46;
// A busy stream that cannot block on its command is polled without pause
// for kBusySpinMs (on the program's clock) or kBusyPollsBeforeYield busy
// answers, whichever ends first; then each further busy answer waits
// kBusyYieldMs through the clock.
inline constexpr int64_t kBusySpinMs = 2;
inline constexpr int kBusyPollsBeforeYield = 1 << 16;
inline constexpr int64_t kBusyYieldMs = 1;
// A recorder that can block on its command's completion is waited for in
// steps of at most this many milliseconds of real time.
inline constexpr int64_t kBusyBlockMs = 100;

// Messages of the writer.
enum MessageId {
  kMsgCancelled = 2008,     // "Abbruch durch den Benutzer"
  kMsgNoSpace = 3129,       // not enough space on the drive
  kMsgCannotOpen = 3770,    // "Die Datei '%s' kann nicht geöffnet werden!"
  kMsgCreateFailed = 3900,  // "Fehler beim Erzeugen des Images"
  kMsgNoSize = 3971,        // "Die Imagegröße kann nicht berechnet werden!"
};

// Text of one of the writer's messages: the application's string table
// when it knows the number, else the writer's own German text. "%s" takes
// arg.
std::string MessageText(int id, const std::string& arg = std::string());

// Message 3129 for a folder (a trailing separator is not shown) that has
// `have` bytes free where `need` are needed, in KByte.
std::string NoSpaceText(const std::string& folder, int64_t need, int64_t have);

// Streams the image of track laid out at start into stream, through buffer
// (at least kMinBuffer bytes). The tree is sorted by ISO name while it is
// laid out and stays so (the on-the-fly writer leaves it that way); the
// temporary AUTORUN.INF entry is gone again when this returns, whatever
// happened. False on a failed write, a failed poll, a source that cannot be
// read, or a cancel (the track's cancel flag). With stopEarly, the file data
// ends once more than byteLimit bytes were written.
bool CreateImage(ISO_Track& track, KT_File& stream, int32_t start, unsigned char* buffer, bool stopEarly,
                 int64_t byteLimit);

// Builds the image file path for start. Null on success; else the text for
// the user (the file is then deleted, and the track has no image). The text
// lives until the next call.
const char* CreateImageFile(ISO_Track& track, const std::string& path, int32_t start,
                            ProgressCallback progress);

// Copies one file entry's data into stream in pieces, the tail of its last
// sector zero. counter (may be null) adds the bytes written when stopEarly
// is set, and the copy ends once it exceeds byteLimit.
bool WriteData(FileNode& entry, KT_File& stream, const volatile bool* cancel, int64_t* counter,
               unsigned char* buffer, bool stopEarly, int64_t byteLimit);

}  // namespace isoimage
