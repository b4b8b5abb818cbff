// The application object's services: what documents, windows and dialogs
// reach through the application (status line, clipboard node, shutting-down
// flag, device manager, help file, program path, document ids).
//
// VXApp holds the state that lives as long as the application object and
// declares what the frame needs from the program (start-up, commands, menus,
// the documents the jobs open, writing a project) as pure virtual members;
// one class of the program's assembly (VXMainApp, app/vx_app_main.h)
// implements them, and it is the application main makes. The free functions
// work with or without a VXApp, so views and dialogs can be used (and
// tested) under any tk::Application.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"

class Node;
class Node_CDProject;
class VXPrjDoc;
class ScsiManager;
class VXHelpFile;
namespace vxplaylist {
struct Result;
}

class VXApp : public tk::Application {
 public:
  // Keeps the arguments; ShuttingDown becomes false; installs the library's
  // user-interface hooks over the toolkit (message pump, cursors, boxes,
  // file dialogs, programs) for the life of the object.
  VXApp(int argc, char** argv);
  // Releases the services (ReleaseServices).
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

  // ---- what the program provides
  // The application's start-up, commands, menus, timer and shut-down, which
  // the toolkit calls, and the entry points the windows and jobs below the
  // assembly take: the program's assembly (VXMainApp in app/vx_app_main.h)
  // implements them all.
  void StartUp() override = 0;
  void Assemble() override = 0;
  void ShutDown() override = 0;
  void DoCommand(int command, void* data) override = 0;
  void DoMenuCommand(int command) override = 0;
  void UpdateMenus(tk::MenuBar* bar) override = 0;
  void NewJob() override = 0;
  void OpenProject() override = 0;
  void ShowAboutBox() override = 0;
  void DoTimer(long timerId) override = 0;

  // The device document: found, or opened with its window; error boxes
  // when ASPI or a recorder is missing.
  virtual void OpenDeviceDocument() = 0;
  // A new project document on project (owned by the document from here),
  // opened with its window and, with modified, marked as changed; null
  // (project deleted, nothing said) when the document cannot be made.
  virtual VXPrjDoc* OpenProjectDocument(std::unique_ptr<Node_CDProject> project, bool modified) = 0;
  // A folder document for a drive or folder path.
  virtual void OpenFileSystemDocument(const std::string& path) = 0;
  // The checks before writing, then the write dialog, for the document of
  // project (multisession as the project document's WriteProject takes
  // it); false, with nothing done, for a project without a document.
  virtual bool WriteProject(Node_CDProject& project, int multisession) = 0;
  // The way the write dialog writes project on the open recorder by
  // default: disc-at-once for a project of audio tracks when the recorder
  // can, else (and without a recorder) track-at-once.
  virtual bool WritesDiscAtOnce(const Node_CDProject& project) = 0;
  // The playlist job's readers: the music files an M3U playlist names go
  // into target (a folder node), all in it or each in a numbered folder of
  // its own, and the cleaned copy of the playlist is written to cleaned
  // (app/project/vx_playlist.h).
  virtual vxplaylist::Result ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned) = 0;
  virtual vxplaylist::Result ReadPlaylistNumbered(Node* target, const std::string& playlist,
                                                  const std::string& cleaned) = 0;

  // The program's full file name.
  const char* GetProgramPath() const { return programPath_.c_str(); }
  int GetArgCount() const { return argc_; }
  char** GetArgs() const { return argv_; }

 protected:
  // Sets ShuttingDown, deletes the device manager and the help file,
  // forgets the help topics, stops the wait observer and removes the hooks;
  // again, it changes nothing. A derived application calls it first in its
  // destructor, so the services go before what it owns.
  void ReleaseServices();

 private:
  // On: the dialogs' wait observer (GaugeWaitObserver) watches the drive
  // waits of the calling (the user-interface) thread, so that the windows
  // stay alive while they last; off: it stops when it is the one installed.
  // It lives beside the observer (dlg_base.cpp).
  static void ObserveWaits(bool on);

  std::unique_ptr<ScsiManager> scsiManager_;
  std::unique_ptr<VXHelpFile> help_;
  std::string programPath_;
  int argc_ = 0;
  char** argv_ = nullptr;
  KT_ToolkitHooks hooks_;
};

// Every size the program shows in MB (project window, disc report, write
// refusals) is one measure: 2^20 bytes of 2048-byte blocks, the measure a
// disc's capacity is given in (an 80-minute disc holds 702 MB).
constexpr int64_t MegabytesOfBlocks(int64_t blocks) { return blocks * 2048 / (1024 * 1024); }

// Every playing time the program shows (project window, write refusals,
// disc report) is one measure: whole seconds of 75 blocks, cut, as minutes
// and seconds. A negative count is none.
struct PlayingTime {
  long minutes = 0;
  long seconds = 0;
};
constexpr PlayingTime PlayingTimeOfBlocks(int64_t blocks) {
  const int64_t s = blocks > 0 ? blocks / 75 : 0;
  return PlayingTime{static_cast<long>(s / 60), static_cast<long>(s % 60)};
}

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
