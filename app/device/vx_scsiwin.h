// VXScsiWin: the window of the device document (id 250). A tool bar of
// device commands, a status bar with the recorder's speed, disc size,
// medium and write mode, the recorder's name as its title, and a log of the
// last 30 action, warning and error lines. It owns the refresh timer that
// makes the device document poll the drive, with a suspend count so that
// jobs keep the drive to themselves; a project dragged onto it is written.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "app/device/vx_scsidoc.h"
#include "app/frame/vx_basewin.h"
#include "platform/tk/tk_controls.h"

class VXScsiWin : public VXBaseWin, public VXDeviceTimerWindow {
 public:
  static constexpr int kRefreshMs = 15000;
  static constexpr int kLogLines = 30;
  static constexpr size_t kMaxLineLength = 287;
  static constexpr int kHelpTopic = 10105;
  static constexpr int kWindowIcon = 202;
  // The first size of the window (no stored placement).
  static constexpr float kFirstWidth = 350;
  static constexpr float kFirstHeight = 250;
  // Status bar fields.
  enum : int { kFieldSpeed = 1, kFieldSize = 2, kFieldMedium = 3, kFieldMode = 4 };
  // Messages.
  enum : int {
    kMsgNoTimer = 2259,
    kMsgSpeed = 2260,
    kMsgSize = 2261,
    kMsgMedium = 2262,
    kMsgNoMedium = 2263,
    kMsgTestMode = 2264,
    kMsgWriteMode = 2265,
    kMsgAction = 2266,
    kMsgWarning = 2267,
    kMsgError = 2268,
  };

  explicit VXScsiWin(tk::Document* document);
  ~VXScsiWin() override;

  // The refresh of status bar, buttons and title (event 1000).
  virtual void UpdateDisplay();
  // A new log line (events 150, 160, 170); a null text does nothing.
  virtual void ShowMessage(int code, const char* text);

  bool IWindow(int helpTopic = kHelpTopic) override;
  bool Close() override;
  void EndOfLife() override;
  void DoUser(int code, void* data) override;
  void DoTimer(long timerId) override;
  bool DragOver(tk::Point p) override;
  void Drop(tk::Point p) override;
  void DoMouseDown(tk::Point p, bool shift, bool control) override;
  void DoMouseUp(tk::Point p, bool shift, bool control) override;
  void DoMouseMove(tk::Point p, bool shift, bool control) override;
  void Refresh(Node* node) override;
  void Show() override;
  void Hide() override;

  // The refresh timer: ResumeTimer counts up and starts the timer when the
  // count reaches 0 while the window is shown (a window shown later starts
  // it then); SuspendTimer counts down and stops it. True when a timer runs.
  bool ResumeTimer() override;
  void SuspendTimer() override;

  long GetTimerId() const { return timerId_; }
  int GetSuspendCount() const { return suspendCount_; }
  // Line 1 (oldest) to 30 (newest).
  std::string GetLogLine(int line) const;
  tk::ToolBar* GetToolBar() const { return toolBar_; }
  tk::StatusBar* GetStatusBar() const { return statusBar_; }
  bool HasEraseButton() const { return eraseButton_; }
  bool HasLoadButton() const { return loadButton_; }
  tk::Scroller* GetLogView() const { return logView_; }

  // The log line for an event: the format of its code, newlines as
  // blanks, at most 287 bytes (never cut inside a character).
  static std::string FormatLogLine(int code, const char* text);

 private:
  VXScsiDoc* ScsiDoc() const;
  void StartRefreshTimer();
  void StopRefreshTimer();

  long timerId_ = -1;
  int16_t suspendCount_ = -1;
  tk::Scroller* logView_ = nullptr;
  std::array<tk::Control*, kLogLines> logLines_{};
  bool eraseButton_ = false;
  bool loadButton_ = false;
  bool buttonsEnabled_ = true;
  tk::StatusBar* statusBar_ = nullptr;
  tk::ToolBar* toolBar_ = nullptr;
  bool updating_ = false;
};

// Makes and shows the device window of doc (the device document's hook).
tk::Window* MakeDeviceWindow(VXScsiDoc& doc);
