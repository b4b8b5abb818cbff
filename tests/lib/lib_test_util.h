// Helpers of the library tests (and of others that want them): a private
// temporary folder, running an outside tool from a fixed argument vector, the
// text of a printed PDF, a recording UI-hooks object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/kt_uihooks.h"

namespace kt_test {

// The environment entries that let an outside tool (wodim, cdrdao, readom,
// a job program) reach the virtual recorders of the INI at config as
// /dev/sg* through the SG interposer. In a sanitizer build the recorder in
// the interposer is instrumented: the sanitizers' runtimes are loaded before
// it, and the uninstrumented tool's own leaks are not reported.
std::vector<std::string> InterposerEnvironment(const std::string& config);

inline bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    // Folders and files below it (missing folders on the way are made);
    // each returns the full path.
    std::string MakeDir(const std::string& rel) const;
    std::string MakeFile(const std::string& rel, size_t size, char fill = 'x') const;
    std::string MakeFileBytes(const std::string& rel, const std::string& bytes) const;

private:
    std::string path_;
};

// A fresh settings folder of the test's own, /tmp/<prefix>XXXXXX, removed
// with everything in it at the end. $QUILLORY_HOME points to it and
// $QUILLORY_VREC_CONFIG is unset, so the virtual recorders keep their discs
// there too, never in the user's folder.
class PrivateHome {
public:
    explicit PrivateHome(const std::string& prefix = "quillory_home_");
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

struct ToolResult {
    int exitCode = -1; // -1 when the tool could not be started
    std::string out;   // standard output
};

// Runs argv[0] (looked up in PATH) with argv; extraEnv entries "NAME=value"
// are added to the environment. No shell is involved.
ToolResult RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
// Runs argv[0] (looked up in PATH) with argv, both output streams into
// outFile; the exit code, -1 when it could not run or did not exit.
int RunToolToFile(const std::vector<std::string>& argv, const std::string& outFile);
bool HaveTool(const std::string& name);
// Runs argv as RunTool does (output into logFile), in a process group of its
// own, and kills the group (as a power cut would) once the file at watched
// has grown to atLeast bytes. False when the program ended before that.
bool RunToolKilledWhenFileGrows(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                                const std::string& logFile, const std::string& watched, uint64_t atLeast);

// The text pdftotext -layout finds in pdf (written next to it as pdf.txt),
// pages separated by form feeds; "<pdftotext failed>" when it does not run.
std::string PdfText(const std::string& pdf);
// Such a text cut at its form feeds; a last part of blanks only is no page.
std::vector<std::string> SplitPages(const std::string& text);

// The 44-byte header of a PCM WAV file with dataBytes of samples after it.
std::string WaveHeader(uint32_t dataBytes, uint16_t channels, uint32_t rate, uint16_t bits);
// The 44-byte header of a CD-audio WAV file (PCM, 16 bits, stereo,
// 44100 Hz) with dataBytes of samples after it.
std::string CdWaveHeader(uint32_t dataBytes);

// A fresh folder /tmp/<prefix>XXXXXX that the caller removes; "/tmp" when
// it cannot be made.
std::string MakeTempFolder(const std::string& prefix);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// WriteFileBytes after making the missing folders on the way.
void WriteAll(const std::string& path, const std::string& bytes);

// Bytes that differ from file to file, the same for the same seed.
std::string Content(size_t size, unsigned seed);

// Records every call; answers dialogs from its fields.
class RecordingHooks : public KT_UiHooks {
public:
    int pumps = 0;
    std::vector<std::string> errors, infos, started, opened;
    KT_FileDialogRequest lastRequest;
    bool dialogAnswer = false;
    std::string dialogDir, dialogName, folder;
    bool startAnswer = true, openAnswer = true;

    void PumpMessages() override { ++pumps; }
    void ErrorBox(const std::string& text) override { errors.push_back(text); }
    void InfoBox(const std::string& text) override { infos.push_back(text); }
    bool SaveFileDialog(const KT_FileDialogRequest& r, std::string& dir, std::string& name) override;
    bool OpenFileDialog(const KT_FileDialogRequest& r, std::string& dir, std::string& name) override;
    bool BrowseForFolder(const std::string& title, std::string& chosen) override;
    bool StartProgram(const std::vector<std::string>& argv) override;
    bool OpenDocument(const std::string& path) override;
};

// Installs hooks for a scope.
class HooksScope {
public:
    explicit HooksScope(KT_UiHooks* hooks) { KT_SetUiHooks(hooks); }
    ~HooksScope() { KT_SetUiHooks(nullptr); }
};

// Sets TZ for a scope (POSIX zone strings need no zone database).
class TzScope {
public:
    explicit TzScope(const char* tz);
    ~TzScope();

private:
    std::string old_;
    bool had_ = false;
};

} // namespace kt_test
