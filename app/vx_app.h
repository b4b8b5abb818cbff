// The application object's services: what documents, windows and dialogs
// reach through the application (status line, clipboard node, shutting-down
// flag, device manager, help file, program path, document ids).
//
// VXApp holds the state that lives as long as the application object. The
// program's start-up, shut-down, menus and command-line jobs build on it in
// this class too; until they override StartUp/ShutDown the framework's do
// nothing. The free functions work with or without a VXApp, so views and
// dialogs can be used (and tested) under any tk::Application.
#pragma once

#include <memory>
#include <string>

#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"

class Node;
class ScsiManager;
class VXHelpFile;

class VXApp : public tk::Application {
 public:
  // Keeps the arguments; ShuttingDown becomes false; installs the library's
  // user-interface hooks over the toolkit (message pump, cursors, boxes,
  // file dialogs, programs) for the life of the object.
  VXApp(int argc, char** argv);
  // Sets ShuttingDown, deletes the device manager, removes the hooks.
  ~VXApp() override;

  // The running application when it is a VXApp, else null.
  static VXApp* Get();

  // The device manager, made and initialised on first use. Null when ASPI
  // cannot be initialised; nothing is kept then, so the next call tries
  // again.
  ScsiManager* GetScsiManager();
  // The manager when one exists, without trying to make one.
  ScsiManager* PeekScsiManager() const { return scsiManager_.get(); }
  // Deletes the device manager (shut-down).
  void DeleteScsiManager();

  // The open help file; null when none is open.
  VXHelpFile* GetHelpHandle() const { return help_.get(); }
  // Replaces the help file (null closes it).
  void SetHelpHandle(std::unique_ptr<VXHelpFile> help);
  // The help file's topic of a window, shown when the user asks for help
  // in it (F1). Nothing without a help file.
  static void AssociateHelpTopic(const tk::Window* window, int topic);
  static void DissociateHelpTopic(const tk::Window* window);
  static int GetHelpTopic(const tk::Window* window);
  // Shows a topic of the help file; false without a help file.
  static bool ShowHelpTopic(int topic);

  // The program's full file name.
  const char* GetProgramPath() const { return programPath_.c_str(); }
  int GetArgCount() const { return argc_; }
  char** GetArgs() const { return argv_; }

 private:
  std::unique_ptr<ScsiManager> scsiManager_;
  std::unique_ptr<VXHelpFile> help_;
  std::string programPath_;
  int argc_ = 0;
  char** argv_ = nullptr;
  KT_ToolkitHooks hooks_;
};

// The device document's id; every other document gets NewDocumentId().
inline constexpr int kDeviceDocumentId = 9999;
// The number of open documents plus 1; when a document already has that
// number (one with a lower number closed), the next free one above it. Never
// the device document's id.
int NewDocumentId();

// The status-text callback of the whole program: a text is shown as the
// status line's temporary text, null brings back its default text.
void ShowStatusLine(const char* text);

bool IsShuttingDown();
void SetShuttingDown(bool flag);

// The node of the last cut or copy (owned here), or null.
Node* GetClipboardNode();
// Deletes the previous node, then keeps node (null clears). Storing the
// node that is already kept changes nothing.
void SetClipboardNode(Node* node);

// The running VXApp's program path; null without one.
const char* GetProgramPath();
