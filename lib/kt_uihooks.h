// The library's way to the user interface. Everything that needs windows
// (message pump, cursors, message boxes, file and folder dialogs, starting
// programs, opening documents) goes through one KT_UiHooks object. The
// default does nothing: dialogs answer "cancelled", boxes show nothing and
// starting or opening reports failure. The application installs its own.
#pragma once

#include <string>
#include <vector>

// What a file dialog is asked to show.
struct KT_FileDialogRequest {
    std::string prompt;      // the dialog's prompt text
    std::string initialDir;  // folder to start in (an existing directory)
    std::string initialName; // file name offered (may be empty)
    std::string fileType;    // extension to filter on, without dot (may be empty)
};

class KT_UiHooks {
public:
    virtual ~KT_UiHooks() = default;

    // Dispatches every waiting window message, then returns.
    virtual void PumpMessages() {}
    // During a long wait: keeps the windows painting. Input reaches them only
    // while a modal dialog runs (which holds off every other window).
    virtual void KeepAlive() {}
    virtual void SetWaitCursor() {}
    virtual void SetArrowCursor() {}
    // Modal boxes with a finished text.
    virtual void ErrorBox(const std::string& text) { (void)text; }
    virtual void InfoBox(const std::string& text) { (void)text; }
    // File dialogs: on OK fill chosenDir (a folder) and chosenName (a file
    // name without folder) and return true; false when cancelled.
    virtual bool SaveFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                                std::string& chosenName);
    virtual bool OpenFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                                std::string& chosenName);
    // Folder browser: on OK fill chosen and return true.
    virtual bool BrowseForFolder(const std::string& title, std::string& chosen);
    // Starts a program from an argument vector (argv[0] the program; never a
    // shell). True when it was started.
    virtual bool StartProgram(const std::vector<std::string>& argv);
    // Opens a document with the desktop's associated program. True on success.
    virtual bool OpenDocument(const std::string& path);
};

// The hooks in use (the do-nothing default until the application sets its own).
KT_UiHooks& KT_GetUiHooks();
// Installs hooks (not owned); null restores the default.
void KT_SetUiHooks(KT_UiHooks* hooks);
