// The library's user-interface hooks over the toolkit's services: message
// pump, wait and arrow cursors, message boxes, file and folder dialogs,
// starting programs and opening documents.
//
// The application makes one and installs it with KT_SetUiHooks; it reaches
// the services in use at each call (tk::GetServices), so tests that install
// scripted services get every box and dialog recorded.
#pragma once

#include <string>
#include <vector>

#include "lib/kt_uihooks.h"

class KT_ToolkitHooks : public KT_UiHooks {
public:
    // Dispatches the waiting events through the toolkit.
    void PumpMessages() override;
    // Everything while a modal dialog runs; else all but user input, so no
    // command of another window starts inside the wait.
    void KeepAlive() override;
    // The wait cursor replaces whatever the program shows; the arrow brings
    // back the windows' own cursors. Neither stacks: one SetArrowCursor
    // undoes any number of SetWaitCursor calls.
    void SetWaitCursor() override;
    void SetArrowCursor() override;

    void ErrorBox(const std::string& text) override;
    void InfoBox(const std::string& text) override;

    // The chosen path is split at its last "/" into folder and name; a
    // choice without a file name counts as cancelled.
    bool SaveFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                        std::string& chosenName) override;
    bool OpenFileDialog(const KT_FileDialogRequest& request, std::string& chosenDir,
                        std::string& chosenName) override;
    bool BrowseForFolder(const std::string& title, std::string& chosen) override;

    // Argument vectors only, never a shell.
    bool StartProgram(const std::vector<std::string>& argv) override;
    // The desktop's associated program (xdg-open).
    bool OpenDocument(const std::string& path) override;

    // Splits a chosen path into folder and file name ("/a/b.txt" into "/a"
    // and "b.txt", "/b.txt" into "/" and "b.txt"); false when no file name.
    static bool SplitChosenPath(const std::string& path, std::string& dir, std::string& name);
};
