// VXScsiDoc: the device document, the one document through which windows
// and dialogs reach the recorder. It opens the recorder when it is made
// (the recorder of the settings first, else the first identified recorder
// a scan of every adapter and target finds), owns the driver, keeps a copy
// of the write configuration, turns the device window's buttons into drive
// commands, tells its windows about every action, error and change through
// user events, and offers the jobs the track operations they need.
//
// Refresh: the device window's timer (and the document's own DoTimer) ask
// the drive whether a medium is in. Jobs that use the recorder's data
// buffer suspend that refresh for their lifetime (SuspendDeviceTimer /
// ResumeDeviceTimer, counted, so nested suspends need as many resumes), and
// a refresh that arrives while a job holds the device sends no command.
//
// The device window (id 250) is the document's main window: when it
// closes, the recorder is released and the document closes too, so the
// next command that needs the recorder opens a new document (FindOrOpen).
//
// The windows and dialogs the device commands open (device window, disc
// report, erase, fixate and session import) belong to other parts of the
// program; the document reaches them through its VXScsiDoc::Hooks, which it
// is given when it is made and which name every one of them.
#pragma once

#include <cstdint>
#include <string>

#include "device/drivers/scsi_device.h"
#include "platform/tk/tk_core.h"
#include "project/isotrack.h"

class Node_CDProject;
class Node_CDTrack;
class VXScsiDoc;

// The refresh-timer side of the device window: the document forwards its
// suspends and resumes to the window (id 250) that implements this.
class VXDeviceTimerWindow {
 public:
  virtual ~VXDeviceTimerWindow() = default;
  virtual void SuspendTimer() = 0;
  virtual bool ResumeTimer() = 0;
};

class VXScsiDoc : public tk::Document {
 public:
  // Commands of the device window and menu.
  enum Command : int {
    kCmdSpeedUp = 120,
    kCmdSpeedDown = 140,
    kCmdLoadTray = 455,
    kCmdDiscReport = 465,
    kCmdEject = 470,
    kCmdResetBus = 475,
    kCmdBlank = 476,
    kCmdTestMode = 480,
    kCmdRefresh = 1000,
  };
  enum MenuCommand : int {
    kMenuFixate = 153,
    kMenuDiscReport = 162,
    kMenuMediumItem = 171,
    kMenuIgnored = 175,
  };

  // Where the other parts of the program plug their windows and dialogs in.
  // Every member is a function (a reference, never null), so a set of hooks
  // cannot be written down without all of them.
  struct Hooks {
    // The device window (id 250, creation icon 202) of the document.
    tk::Window* (&makeDeviceWindow)(VXScsiDoc& doc);
    // The disc report window (id 260, creation icon 190).
    tk::Window* (&makeReportWindow)(VXScsiDoc& doc, ScsiDevice& device);
    // Modal dialogs: erase (DlgBlank), fixate (VXFixDlg), session import
    // (VXReadSessionDlg).
    void (&runBlankDialog)(VXScsiDoc& doc);
    void (&runFixateDialog)(VXScsiDoc& doc);
    void (&runReadSessionDialog)(VXScsiDoc& doc);
  };
  // The hooks of the documents FindOrOpen and the application make, set by
  // the program's assembly (a later call replaces them); null before.
  static void SetHooks(const Hooks& hooks);
  static const Hooks* GetHooks();

  // What the drive says about its medium. Every caller that needs to know
  // whether a disc is in, or whether it is blank, asks QueryMedium.
  enum class Medium { kNone, kPresent, kBlank };

  // Opens the recorder (see the class comment). app may be null: the
  // running VXApp's device manager is used.
  VXScsiDoc(tk::Application* app, int id, const Hooks& hooks);
  ~VXScsiDoc() override;

  // The device document when one is open, else a new one with the hooks of
  // SetHooks; null (and nothing left behind) when no recorder could be
  // opened or no hooks are set. The new
  // document belongs to the application.
  static VXScsiDoc* FindOrOpen();
  // The open device document (id 9999) or null.
  static VXScsiDoc* Find();
  // The way the write dialog writes project on the open recorder by
  // default: disc-at-once for a project of audio tracks when the recorder
  // can, else (and without a recorder) track-at-once.
  static bool WritesDiscAtOnce(const Node_CDProject& project);
  // The settings name another recorder than the open one: the open document
  // goes (with its windows) and, when its device window was open, the
  // chosen recorder's opens in its place. The next job finds the chosen one.
  static void FollowSettings();

  // ---- framework
  bool DoClose() override;
  void RemoveWindow(tk::Window* w) override;
  void DoCommand(int command, void* data) override;
  void DoMenuCommand(int command) override;
  void BuildWindow() override;
  bool DoOpen() override { return false; }
  bool DoSave() override { return true; }
  void UpdateMenus(tk::MenuBar* bar) override;
  bool QueryCloseWindow(tk::Window* w) override;
  // The refresh: NotifyViews (1000, null), unless a job holds the device
  // or the refresh is suspended.
  void DoTimer(long timerId) override;

  // Refreshes the medium state and sends DoUser (code, data) to every
  // window. Code 1000 also shows data (a status-line text, null: the
  // default) and re-reads the configuration.
  virtual void NotifyViews(int code, void* data);

  // ---- device commands (nothing without a device)
  void Eject();
  void LoadTray();
  void SpeedUp();
  void SpeedDown();
  void SetTestMode(bool on);
  void ResetBus();
  void ShowFixateDialog();
  void ShowDiscReport();
  bool ShowReadSessionDialog();

  // ---- queries
  bool IsTestMode() const { return config_.testWrite != 0; }
  int GetSpeedFactor() const;
  int GetDiscSizeCm() const { return config_.disc12cm ? 12 : 8; }
  std::string GetDeviceName();
  // Where the recorder sits and what it is, as the settings list it
  // ("HOST0 ID1 MITSUMI CR-2801TE 1.07"): two drives of one model differ
  // here. Empty without a device.
  std::string GetDeviceTitle();
  std::string GetErrorText();
  bool IsMediumPresent() const { return medium_; }
  ScsiDevice* GetDevice() const { return device_; }
  bool IsDeviceOpen() const { return device_ && device_->IsDeviceOpen(); }
  int32_t GetFreeBlocks();
  // The next writable address for track (null: for a data track), -1
  // without a device, without a medium, or when the drive cannot say.
  int32_t GetStartAddress(const Node_CDTrack* track);
  const WriteConfig& GetConfig() const { return config_; }

  // One TEST UNIT READY and what it means. A BLANK CHECK answer is a
  // present, blank medium; VOLUME OVERFLOW a present, full one.
  Medium QueryMedium();
  // The sense data of a failed command that means "the disc is blank"
  // (BLANK CHECK, or an empty table of contents refused as an invalid
  // field).
  static bool IsBlankAnswer(const uint8_t* sense);
  // Reads the table of contents into the device's image and gives the
  // number of the disc's last track (0 for a blank disc). False when the
  // drive could not read it; the device's error text says why.
  bool ReadDiscToc(int* lastTrack);
  // A disc is in and holds no track: the one test of "blank" for every
  // driver family (the table of contents, not a first writable address
  // that some families give as -150 and others as 0).
  bool IsDiscBlank();
  // A track of the disc that a write left unfinished: a data track whose
  // file system counts more blocks than the track holds. Its number, with
  // the blocks it holds and the blocks its file system counts; 0 when every
  // track is whole (or the disc cannot tell).
  struct FailedTrack {
    int number = 0;
    int32_t held = 0;
    int32_t counted = 0;
  };
  FailedTrack FindFailedTrack();

  // ---- track operations of the jobs
  bool WriteTrack(Node_CDTrack* track, uint8_t number, uint8_t flags);
  bool VerifyTrack(Node_CDTrack* track);
  bool FixateDisc(int16_t discType, bool multisession, int trackCount);
  // The read-back of a data track's file system (app/device/vx_discreader.cpp):
  // the track's volume descriptor in the read-only descriptor dialog, and
  // the track's whole tree as a new project (null after a message, an
  // abort or for a track number outside 1..99 or a negative start).
  void ShowVolumeDescriptor(int track);
  Node_CDProject* ReadSession(int track, int32_t start);
  // What the disc in the recorder is now, seen from the data track at
  // trackStart (origin.trackStart -1: no track starts there). False when
  // the table of contents cannot be read.
  bool ReadDiscOrigin(int32_t trackStart, ISO_Track::DiscOrigin& origin);
  // Empty when track continues no disc or the disc in the recorder is the
  // one it was imported from, unchanged; else the German refusal.
  std::string CheckDiscOrigin(const ISO_Track& track);
  // For a track whose origin is not known (a saved project opened again):
  // empty when every imported file lies inside a data track of the disc.
  std::string CheckImportedExtents(const ISO_Track& track);
  // A track into path; its side file only after a whole read. A failed
  // read removes the file it made.
  bool ReadTrackToFile(const std::string& path, int number, int32_t blockSize);
  void AbortOperation();
  bool IsAborted() const { return abort_; }
  void ClearAbort() { abort_ = false; }
  bool IsWriting() const { return writing_; }
  // The last track written went out from its image file (not streamed).
  bool WasWrittenFromImage() const { return fromImage_; }
  bool IsReading() const { return reading_; }

  void BeginBusy();
  void EndBusy();

  // The refresh's suspend count (0: the refresh runs).
  void SuspendDeviceTimer();
  void ResumeDeviceTimer();
  int GetTimerSuspendCount() const { return suspends_; }

  // The speed code after a step up or down (codes not listed stay).
  static int16_t NextSpeedCode(int16_t code);
  static int16_t PreviousSpeedCode(int16_t code);
  // The x-factor shown for a speed code.
  static int FactorOfCode(int16_t code);

 protected:
  bool WriteIsoOnTheFly(Node_CDTrack* track, uint8_t number, uint8_t flags);
  bool WriteTrackFromImage(Node_CDTrack* track, uint8_t number, uint8_t flags);
  // A data track streamed without an image file: its image is streamed
  // once more from the sources, as it was written, and compared with what
  // the disc holds.
  bool VerifyStreamedIso(ISO_Track& iso);
  // The number of the track to verify: the one last written (its number
  // as the write gave it), else the disc's last track; 0 when the disc
  // cannot say (the device's error text says why).
  int WrittenTrackNumber();

 private:
  const Hooks hooks_;
  void OpenRecorder();
  void SendText(int code, const std::string& text);
  void SendError();
  void ApplyConfig(const WriteConfig& before);
  tk::Window* FindWindowById(int id) const;
  VXDeviceTimerWindow* DeviceTimerWindow() const;
  void CloseDevice();

  ScsiDevice* device_ = nullptr;
  WriteConfig config_;
  bool writing_ = false;
  bool reading_ = false;
  bool abort_ = false;
  bool notifying_ = false;
  bool closing_ = false;
  bool medium_ = false;
  bool fromImage_ = false;
  int writtenNumber_ = 0;
  // The data track last streamed to the disc and the time ("now") its
  // image was built with, so that it can be built again byte for byte.
  const Node_CDTrack* streamed_ = nullptr;
  int64_t streamedWall_ = 0;
  int suspends_ = 0;
  // A track job is running (the refresh keeps off the drive).
  int jobDepth_ = 0;
  friend class VXScsiDocJob;
};

// Marks a job that uses the device for its lifetime: the refresh sends no
// command meanwhile.
class VXScsiDocJob {
 public:
  explicit VXScsiDocJob(VXScsiDoc* doc) : doc_(doc) {
    if (doc_) ++doc_->jobDepth_;
  }
  ~VXScsiDocJob() {
    if (doc_) --doc_->jobDepth_;
  }
  VXScsiDocJob(const VXScsiDocJob&) = delete;
  VXScsiDocJob& operator=(const VXScsiDocJob&) = delete;

 private:
  VXScsiDoc* doc_;
};
