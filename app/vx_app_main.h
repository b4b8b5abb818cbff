// The application main makes: the frame's VXApp with what the program
// provides (start-up, the command-line jobs, the menu commands and menus,
// the documents the jobs open, the help file's menu topics, the tool bar and
// status bar, the screen-saver watch, shut-down), and the program's entry,
// its assembly and its message hook.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/frame/vx_app.h"
#include "platform/tk/tk_core.h"

class KT_Desktop;
class VXScreenSaverInhibit;
namespace tk {
class ToolBar;
}

class VXMainApp : public VXApp {
 public:
  VXMainApp(int argc, char** argv);
  ~VXMainApp() override;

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
  void OpenProject() override;
  // The about box (the start-up window with its OK button), run modally.
  void ShowAboutBox() override;

  void OpenDeviceDocument() override;
  // A new empty project in a new project document with its window.
  void NewDataProject();
  VXPrjDoc* OpenProjectDocument(std::unique_ptr<Node_CDProject> project, bool modified) override;
  bool WriteProject(Node_CDProject& project, int multisession) override;
  bool WritesDiscAtOnce(const Node_CDProject& project) override;
  vxplaylist::Result ReadPlaylist(Node* target, const std::string& playlist, const std::string& cleaned) override;
  vxplaylist::Result ReadPlaylistNumbered(Node* target, const std::string& playlist,
                                          const std::string& cleaned) override;
  void OpenFileSystemDocument(const std::string& path) override;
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

 private:
  tk::ToolBar* toolBar_ = nullptr;
  int16_t nameMode_ = 1;
  long screenSaverTimer_ = -1;
  std::unique_ptr<VXScreenSaverInhibit> screenSaver_;
  std::unique_ptr<KT_Desktop> desktop_;
};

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
