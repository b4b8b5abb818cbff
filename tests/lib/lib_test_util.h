// Helpers of the library tests: a private temporary folder, running an
// outside tool from a fixed argument vector, a recording UI-hooks object.
#pragma once

#include <string>
#include <vector>

#include "lib/kt_uihooks.h"

namespace kt_test {

// A fresh folder under $TMPDIR, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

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
bool HaveTool(const std::string& name);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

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
