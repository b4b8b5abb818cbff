// The application object's services: what documents, windows and dialogs
// reach through the application (status line, clipboard node, shutting-down
// flag, device manager, help file, program path, document ids).
//
// VXApp holds the state that lives as long as the application object, and
// the program's start-up, shut-down, menus and command-line jobs, which the
// program's assembly (vx_app_main.cpp) implements, as it does the
// installation of the dialogs' watch over drive waits. The free functions
// work with or without a VXApp, so views and dialogs can be used (and
// tested) under any tk::Application.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"

class Node;
class Node_CDProject;
class VXPrjDoc;
class ScsiManager;
class VXHelpFile;
class VXScreenSaverInhibit;
class KT_Desktop;
namespace vxplaylist {
struct Result;
}
namespace tk {
class ToolBar;
}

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

  // ---- start-up, commands and shut-down (vx_app_main.cpp)
  // Title of the task window.
  static constexpr const char* kTitle = "Morvane Quillory 2.0";
  static constexpr int kAboutBoxId = 201;

  // Settings, desktop, tool bar, status bar, help, templates window, the
  // command-line jobs, the start-up window, then the project and device
  // the settings ask for.
  void StartUp() override;
  // VXAssembleProgram, before the task window looks up its menu bar.
  void Assemble() override;
  // Saves the settings, releases the ASPI library and the device manager.
  void ShutDown() override;
  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void UpdateMenus(tk::MenuBar* bar) override;
  // "Neu": the job the new-job dialog chooses.
  void NewJob() override;
  // The jobs of the new-job dialog, by the button it leaves.
  enum NewJobChoice : int {
    kJobDataProject = 2301,
    kJobDiscFromFolder = 2302,
    kJobCopyDisc = 2303,
    kJobPlaylist = 2306,
    kJobAudioProject = 2307,
    kJobCopyAudio = 2308,
  };
  // Runs the job of a choice; false for a cancelled dialog (any other
  // value) and for a job that ended before it made a project or opened the
  // write dialog.
  bool NewJob(int choice);
  // A new project with one audio track "Audio Track", marked modified.
  void NewAudioProject();
  // A new project with one data track from an M3U playlist and its cleaned
  // copy (two file dialogs); true when the project was made.
  bool ImportPlaylistProject();
  // The playlist readers of the import and of the project window: the music
  // files of a playlist into target, side by side with Joliet names, or
  // each in a numbered folder of its own; the cleaned copy written and added.
  // The way the write dialog writes project on the open recorder by
  // default: disc-at-once for a project of audio tracks when the recorder
  // can, else (and without a recorder) track-at-once.
  static bool WritesDiscAtOnce(const Node_CDProject& project);
  static vxplaylist::Result ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned);
  static vxplaylist::Result ReadPlaylistNumbered(Node* target, const std::string& playlist,
                                                 const std::string& cleaned);
  void OpenProject() override;
  // The about box (the start-up window with its OK button), run modally.
  void ShowAboutBox() override;

  // The device document: found, or opened with its window; error boxes
  // when ASPI or a recorder is missing.
  void OpenDeviceDocument();
  // A new empty project in a new project document with its window.
  void NewDataProject();
  // A new project document on project (owned by the document from here),
  // opened with its window and, with modified, marked as changed; null
  // (project deleted, nothing said) when the document cannot be made.
  VXPrjDoc* OpenProjectDocument(std::unique_ptr<Node_CDProject> project, bool modified);
  // The checks before writing, then the write dialog, for the document of
  // project (multisession as the project document's WriteProject takes
  // it); false, with nothing done, for a project without a document.
  static bool WriteProject(Node_CDProject& project, int multisession);
  // A folder document for a drive or folder path.
  void OpenFileSystemDocument(const std::string& path);
  // Raises the templates window or makes it.
  void ShowTemplatesWindow();
  // Raises the drives window or makes it.
  void ShowDrivesWindow();
  // Opens the help file beside the program (none: no help handle).
  void OpenHelpFile();
  // Gives the task window and the menus (tag 308) their help topics;
  // nothing without a help file.
  void AssociateHelpTopics();
  static constexpr int kHelpMenuTag = 308;
  // The help topic of a menu tag (0: none).
  static int GetMenuHelpTopic(int menuTag);
  void ShowToolBar(bool show);
  void ShowStatusBar(bool show);
  bool IsToolBarVisible() const;
  bool IsStatusBarVisible() const;
  void SaveAllDocuments();
  void CloseAllDocuments();
  // Closes every document with unsaved changes, each asking first; false
  // when one stays open.
  bool QueryCloseDocuments();
  // Runs the command-line jobs; false when an entry had an unknown letter
  // (the start-up ends there). writeStarted: a W job opened the write
  // dialog.
  bool RunCommandLine(bool* writeStarted);
  // The tool bar of the task window (null before the start-up).
  tk::ToolBar* GetToolBar() const { return toolBar_; }
  // The name mode the command line's N entries set (1 to 5).
  int16_t GetCommandLineNameMode() const { return nameMode_; }
  // A project document for a folder as the D and W jobs make it; null
  // after error box 1000.
  tk::Document* NewProjectFromFolder(const std::string& folder, int16_t nameMode);
  // Keeps the desktop's screen saver off while a write or read job has
  // switched it off (KT_Global::IsScreenSaverAllowed false); the
  // application's watch timer calls it.
  void UpdateScreenSaver();
  bool IsScreenSaverHeldOff() const { return screenSaver_ != nullptr; }
  long GetScreenSaverTimer() const { return screenSaverTimer_; }
  void DoTimer(long timerId) override;

  // The program's full file name.
  const char* GetProgramPath() const { return programPath_.c_str(); }
  int GetArgCount() const { return argc_; }
  char** GetArgs() const { return argv_; }

 private:
  // On: the dialogs' wait observer (GaugeWaitObserver) watches the drive
  // waits of the calling (the user-interface) thread, so that the windows
  // stay alive while they last; off: it stops when it is the one installed.
  // The constructor and destructor call it; it lives in the assembly
  // (vx_app_main.cpp), which knows the dialogs.
  static void ObserveWaits(bool on);

  std::unique_ptr<ScsiManager> scsiManager_;
  std::unique_ptr<VXHelpFile> help_;
  std::string programPath_;
  int argc_ = 0;
  char** argv_ = nullptr;
  KT_ToolkitHooks hooks_;
  tk::ToolBar* toolBar_ = nullptr;
  int16_t nameMode_ = 1;
  long screenSaverTimer_ = -1;
  std::unique_ptr<VXScreenSaverInhibit> screenSaver_;
  std::unique_ptr<KT_Desktop> desktop_;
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

// The messages the toolkit passes to the program's message hook.
enum VXNativeMessage : int {
  kNativeScreenSave = 1,  // the desktop wants to start the screen saver
  kNativeDropFiles = 2,   // files dropped from the desktop; first: VXDroppedFiles*
};
struct VXDroppedFiles {
  std::vector<std::string> paths;
  tk::Point point;        // in the receiving window's client area
  bool pointValid = true;
  bool released = false;  // set by the hook in every case
};
// The program's message hook: 0 when it handled the message (result: 1
// refuses a screen-saver start), 1 to leave it to the toolkit.
int16_t NativeMessageHook(std::uintptr_t nativeWindow, int message, void* first, long second, long* result);

// "-f" (either case) among the arguments, the first included: ERROR.LOG
// is deleted. True when it was asked for.
bool DeleteErrorLogIfAsked(int argc, char** argv);
// Puts the program together: its resources (strings, menus, accelerators,
// dialog layouts, pictures), Qt's German texts, the recorder drivers, the
// device document's windows and dialogs, and the disc jobs' dialogs. The
// documents the application makes are given their editors and dialogs when
// they are made (app/vx_program.h). The application does it when it opens;
// a test that uses documents without an application calls it itself, so no
// test gets a program that main does not build.
void VXAssembleProgram();

// The program's entry: "-f" deletes ERROR.LOG first; then the application
// runs until the user quits. Returns 0.
int QuilloryMain(int argc, char** argv);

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
