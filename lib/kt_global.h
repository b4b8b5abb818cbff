// KT_Global: the operating-system services the program needs, the two
// program-wide flags, and where the program's files live on Linux.
// Everything that needs windows goes through the hooks of kt_uihooks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kt_time.h"

// One mounted file system (drives window).
struct KT_MountEntry {
    std::string mountPath; // where it is mounted
    std::string source;    // device or source text
    std::string fsType;    // file-system type
    int kind = 2;          // 1 removable, 2 fixed, 3 optical, 4 remote
};

class KT_Global {
public:
    // The two program-wide flags.
    static bool IsParallelPortAdapter();
    static void SetParallelPortAdapter(bool value);
    static bool IsScreenSaverAllowed();
    static void SetScreenSaverAllowed(bool value);

    // Through the user-interface hooks.
    static void PumpMessages();
    static void SetWaitCursor();
    static void SetArrowCursor();
    // Error / info box with a numbered message and its "%s" argument.
    static void ErrorBox(int messageId, const std::string& arg = std::string());
    static void InfoBox(int messageId, const std::string& arg = std::string());

    // Free bytes on the file system holding path (its nearest existing
    // folder; the current folder for an empty path); 0 when that fails.
    static int64_t GetFreeDiskSpace(const std::string& path);
    // Drive numbers (1 = A ... 26 = Z) do not exist here: below 0 or above
    // 26 means the current folder; any other number gives 0.
    static int64_t GetFreeDiskSpace(int drive);

    // Kind of the file system holding path: 1 removable, 2 fixed, 3 optical,
    // 4 remote, 0 when path does not exist. flag (when given) becomes 0.
    static int GetDriveKind(const std::string& path, int* flag = nullptr);
    // The mounted file systems a user cares about (root, home, removable and
    // optical media, network shares), from /proc/self/mountinfo.
    static std::vector<KT_MountEntry> GetMounts();
    // Parses mountinfo text (tests).
    static std::vector<KT_MountEntry> ParseMounts(const std::string& mountinfo);

    // Directory-entry information; every out may be null. "C:" and "C:\"
    // count as existing directories without looking. Hidden = name beginning
    // with "."; archive = changed since the last ClearArchiveBit.
    static bool GetFileInfo(const char* path, bool* isDirectory, int64_t* size, KT_Time* time,
                            bool* hidden, bool* archive);
    // Records the file's current modification time as backed up; false when
    // it could not be recorded (a file system without user attributes).
    static bool ClearArchiveBit(const char* path);

    static std::string GetCurrentDir();
    // One trailing separator removed; true when path is or becomes a
    // directory (only the last component is created).
    static bool MakeDirectory(const char* path);

    // File dialogs: path in and out; defaultExt (".VXP" or "VXP") or null.
    // True and path replaced when the user chose a file. An initial folder
    // that is no directory gives error box 2067 and false.
    static bool SaveFileDialog(const char* prompt, std::string& path, const char* defaultExt);
    static bool OpenFileDialog(const char* prompt, std::string& path, const char* defaultExt);
    // Folder browser; title "Select Directory..." when none is given.
    static bool BrowseForFolder(std::string& path, const char* title = nullptr);
    // Starts a program (argument vector, never a shell); true when started.
    static bool StartProgram(const std::vector<std::string>& argv);
    // Opens a document with its associated program; on failure error box
    // 2642 with the file name, and false.
    static bool OpenDocument(const char* file);
    // Real start of a detached program for the application's hooks:
    // posix_spawnp of argv (no shell); true when it was started.
    static bool SpawnDetached(const std::vector<std::string>& argv);

    // Through KT_Clock: on the user-interface thread its wait observer keeps
    // the windows alive meanwhile.
    static void SleepSeconds(int seconds);

    // Removes trailing blanks, line feeds and carriage returns in place.
    static void TrimRight(char* text);
    static void TrimRight(std::string& text);

    // UTF-8 text (bytes that are no valid UTF-8 read as Latin-1) to big-endian
    // UCS-2 units (00 c for c < 256; beyond the BMP "_"); no terminator;
    // returns the number of units, never more than strlen(text).
    static int AnsiToJoliet(void* out, const char* text);
    // The same, writing at most maxUnits units.
    static int AnsiToJoliet(void* out, size_t maxUnits, const char* text);
    // Big-endian units to UTF-8 text (surrogate pairs joined, a lone one
    // becomes "_").
    static std::string JolietToAnsi(const void* units, int count);
    // The same into a caller's buffer of outSize bytes, always terminated
    // and cut at a whole character.
    static void JolietToAnsi(char* out, size_t outSize, const void* units, int count);

    // Where things live.
    // Full path of the program (/proc/self/exe unless set).
    static std::string GetProgramPath();
    static void SetProgramPath(const std::string& path); // empty restores
    // Folder of the program, with a trailing "/".
    static std::string GetProgramDir();
    // $QUILLORY_HOME, else $XDG_CONFIG_HOME/quillory_de, else
    // ~/.config/quillory_de, with a trailing "/"; created when create is true.
    static std::string GetSettingsDir(bool create = true);
    // ERROR.LOG in the settings folder.
    static std::string GetErrorLogPath();
    // path when it exists; else the same path matched component by component
    // without case; else path unchanged.
    static std::string FindFile(const std::string& path);
};
