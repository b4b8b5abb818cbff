// Reading M3U playlists into a directory of a data track.
//
// A playlist is read line by line, each line whole (lines may end in CR LF;
// empty lines and comment lines beginning with "#" are skipped). A line is
// UTF-8 when it is valid UTF-8, else Windows-1252 (what players on Windows
// write). A line is a path with "/" or "\" as separators: an absolute one
// as it stands, any other inside the playlist's folder; a line with a drive
// letter ("E:\...") names nothing here and counts as missing. Every line
// that names a regular file of non-zero size becomes an entry of the target
// directory, and the cleaned copy of the playlist lists it by the name it
// gets on the disc (its Joliet name in a Joliet track, its ISO name
// otherwise), relative to the directory the copy lies in. The copy is
// written in the playlist's encoding and line ends. References to audio-CD
// tracks (".cda") are dropped with a message; lines that point nowhere are
// counted and reported once at the end. A playlist that names no file for
// the disc adds nothing and writes no copy, and says so.
//
// The flat layout puts the files side by side: a file named again is
// listed again, another file of a name already there gets that name with a
// counter (Lied1.mp3). The numbered layout puts every file into a folder of
// its own (0001, 0002, ...) and adds a hidden folder "ZZZ" with the file
// "ZZZ.MP3" that ships beside the program, for portable MP3 players; a data
// track holds at most ISO_Track::kMaxDirectories folders, and the files
// beyond them are left out with a message.
//
// The file a line names is found by the line's UTF-8 reading; a line that
// is not UTF-8 also by its own bytes (a name in Latin-1 bytes on the disk),
// and a UTF-8 line whose reading names nothing also by its Windows-1252
// reading (a player on Windows may write bytes that happen to be UTF-8): the
// playlist is then taken as Windows-1252. A line holding a NUL byte names no
// file; such lines are counted and reported once. Every line of the cleaned
// copy, read back by the same rule, names the entry it lists: in a
// Windows-1252 copy, an entry whose name would read back as other UTF-8 text
// gets "_" for the characters that would begin such a sequence (CafÃ©.mp3
// becomes Caf_©.mp3), and a line the reader would take for a comment or a
// byte order mark is written as "./" and the name.
//
// The playlist is opened without waiting, so a FIFO, socket, device or
// folder in its place is refused at once; it is read whole, up to
// kMaxPlaylistBytes.
//
// The cleaned copy is written to a private temporary file that is renamed
// to its name at the end; it is never the playlist being read (compared as
// files, not as names). When the copy cannot be written, whatever the read
// added to the directory is taken out again.
#pragma once

#include <string>
#include <vector>

class FileNode;
class Node;

namespace vxplaylist {

// Messages of the import.
enum MessageId {
  kMsgMissing = 3099,       // "Warning: %d Dateien wurden in der Playliste nicht gefunden!..."
  kMsgWrongExtension = 3100,
  kMsgBadPlaylist = 3101,   // "Unkompatibles oder defektes Playlistformat."
  kMsgNoProject = 3102,     // "Projekt kann nicht erzeugt werden."
  kMsgCda = 3103,
  kMsgPromptSave = 3104,
  kMsgPromptOpen = 3105,
  kMsgCannotOpen = 3107,    // "Die Datei '%s' kann nicht geöffnet werden"
};

inline constexpr const char* kSamePlaylistText =
    "Die bereinigte Playliste kann nicht die gelesene Playliste '%s' ersetzen.";
inline constexpr const char* kSilentFileMissingText =
    "Die Datei '%s' fehlt im Programmordner. Ohne sie kann die Playliste nicht in nummerierte Ordner "
    "gelesen werden.";

inline constexpr const char* kNothingFoundText =
    "Die Playliste '%s' nennt keine Datei, die auf die CD kommen kann. Es wird nichts übernommen.";
inline constexpr const char* kMissingCountText = "%d Dateien wurden nicht gefunden.";
inline constexpr const char* kFolderLimitText =
    "Eine Datenspur hält höchstens %d Ordner. In nummerierten Ordnern haben %d weitere Dateien der Playliste "
    "keinen Platz mehr und wurden nicht übernommen.";
inline constexpr const char* kRefusedText = "Diese Dateien der Playliste konnten nicht aufgenommen werden:";
inline constexpr const char* kNulLinesText =
    "%d Zeilen der Playliste enthalten ein Nullbyte und nennen keine Datei. Sie wurden übergangen.";
inline constexpr const char* kTooLargeText = "Die Playliste '%s' ist größer als 64 MiB und wird nicht gelesen.";
inline constexpr size_t kMaxPlaylistBytes = 64u << 20;

// The file the numbered layout puts into its hidden folder.
inline constexpr const char* kSilentFileName = "ZZZ.MP3";

struct Result {
  bool done = false;  // the copy was written and the entries added
  int added = 0;      // entries (files and folders) the target took
  int missing = 0;    // lines that point nowhere
  int cda = 0;        // audio-CD references dropped
  int written = 0;    // lines in the cleaned copy
  int overLimit = 0;  // files left out: no folder left for them (numbered layout)
  int refused = 0;    // files the folder did not take
  int nul = 0;        // lines holding a NUL byte
  std::vector<const FileNode*> listed;  // the entry each line of the copy names, in order
};

// One line of a playlist as the reader takes it.
struct PlaylistLine {
  enum Kind { kEntry, kSkipped, kCda, kNul };
  Kind kind = kSkipped;  // kSkipped: empty, blank or a comment ("#")
  std::string raw;       // its bytes without the line end (nor the byte order mark)
  std::string text;      // LineText(raw)
};
struct PlaylistLines {
  std::vector<PlaylistLine> lines;
  bool bom = false;   // it began with the UTF-8 byte order mark
  bool crlf = false;  // its first line ended in CR LF
};
// A playlist's bytes split into lines: "\n" ends a line, one CR before it
// is dropped, a last line without a line end counts.
PlaylistLines SplitPlaylist(const std::string& bytes);

// A playlist line (without its line end) as UTF-8: the line itself when it
// is valid UTF-8, else read as Windows-1252.
std::string LineText(const std::string& line);

// The extension (the text after the last dot) is "M3U" or "m3u".
bool HasPlaylistExtension(const std::string& path);
// The folder of a path up to and including its last separator; empty when
// it has none.
std::string FolderOf(const std::string& path);
// The text after the last "/" or "\" of a line (the whole line without one).
std::string BareName(const std::string& line);
// The file a playlist line names, "\" read as "/": an absolute line as it
// is, any other line inside the playlist's folder; empty for a line with a
// drive letter.
std::string ResolveLine(const std::string& playlistFolder, const std::string& line);
// The silent file of the numbered layout beside the program; empty when it
// is not there.
std::string SilentFile();

// Asks for the playlist and the name of its cleaned copy, as the import
// commands do: the open dialog starts at lastPlaylist; a playlist without
// the extension M3U gets message wrongPlaylistMessage and ends the
// question. Then lastPlaylist is the chosen playlist, the save dialog
// offers lastSaveFolder + the playlist's name (a name without extension
// gets ".M3U"), a wrong extension gives message 3100, and lastSaveFolder
// becomes the copy's folder. False when cancelled or refused.
bool AskPaths(int wrongPlaylistMessage, std::string& lastPlaylist, std::string& lastSaveFolder,
              std::string& playlist, std::string& cleaned);

// The directory a playlist goes into for a selection: a directory itself,
// the root of a data track, the folder of a file; null otherwise.
FileNode* TargetFor(Node* selection);

// Reads playlist into target (a directory entry) and writes the cleaned
// copy. Shows the messages of the import. Nothing is added and nothing is
// written when target is not a directory.
Result Read(Node* target, const std::string& playlist, const std::string& cleaned, bool numbered);

}  // namespace vxplaylist
