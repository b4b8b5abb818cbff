// Reading M3U playlists into a directory of a data track.
//
// A playlist is read line by line (lines may end in CR LF; empty lines and
// comment lines beginning with "#" are skipped). Every line that names a
// readable file of non-zero size becomes an entry of the target directory,
// and its file name goes into a cleaned copy of the playlist, which lists
// the files by the names they get on the disc. References to audio-CD
// tracks (".cda") are dropped with a message; lines that point nowhere are
// counted and reported once at the end. The cleaned copy is written to a
// private temporary file that is renamed to its name at the end, and it may
// never be the playlist being read.
//
// The numbered layout puts every file into a folder of its own (0001,
// 0002, ...) and adds a hidden folder "ZZZ" with the file "ZZZ.MP3" from the
// program's folder, for portable MP3 players.
#pragma once

#include <string>

class Node;

namespace vxplaylist {

// Messages of the import.
enum MessageId {
  kMsgMissing = 3099,       // "Warning: %d Dateien wurden in der Playliste nicht gefunden!..."
  kMsgWrongExtension = 3100,
  kMsgCda = 3103,
  kMsgPromptSave = 3104,
  kMsgPromptOpen = 3105,
  kMsgCannotOpen = 3107,    // "Die Datei '%s' kann nicht geöffnet werden"
};

inline constexpr const char* kSamePlaylistText =
    "Die bereinigte Playliste kann nicht die gelesene Playliste '%s' ersetzen.";

struct Result {
  bool done = false;  // both files could be used
  int added = 0;      // entries (files and folders) the target took
  int missing = 0;    // lines that point nowhere
  int cda = 0;        // audio-CD references dropped
  int written = 0;    // lines in the cleaned copy
};

// The extension (the text after the last dot) is "M3U" or "m3u".
bool HasPlaylistExtension(const std::string& path);
// The folder of a path up to and including its last separator; empty when
// it has none.
std::string FolderOf(const std::string& path);
// The text after the last "/" or "\" of a line (the whole line without one).
std::string BareName(const std::string& line);
// The file a playlist line names: an absolute line (or one with a drive
// letter) as it is, any other line inside the playlist's folder; "\" is
// read as the separator when the line does not name a file as written.
std::string ResolveLine(const std::string& playlistFolder, const std::string& line);

// Reads playlist into target (a directory entry; with any other node or
// none nothing is added, the cleaned copy is still written) and writes the
// cleaned copy. Shows the messages of the import.
Result Read(Node* target, const std::string& playlist, const std::string& cleaned, bool numbered);

}  // namespace vxplaylist
