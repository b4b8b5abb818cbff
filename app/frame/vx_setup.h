// The program's settings (section "SETUP" of the program INI in the
// settings folder) with the template nodes that new project items are
// copied from, and the modeless settings dialog that edits them and lists
// the recorders on the ASPI bus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/tk/tk_dialog.h"

class AudioTrack;
class FileNode;
class ISO_Track;
class VX_ExternImageTrack;

class VXSetup {
 public:
  static constexpr const char* kSection = "SETUP";
  // The data-preparer text of the ISO track template.
  static constexpr const char* kDataPreparer = "Quillmark";
  static constexpr int32_t kDefaultDiskSize = 323000;

  VXSetup();
  ~VXSetup();
  VXSetup(const VXSetup&) = delete;
  VXSetup& operator=(const VXSetup&) = delete;

  // Reads section SETUP. A missing key: texts empty, the temp path the
  // system's temporary folder, every switch on, every number -1.
  void Load();
  // Writes section SETUP; false when the INI could not be written.
  bool Save();
  // The ISO track template takes the system name as its copyright-file
  // text and the company as its publisher.
  void ApplyTemplateTexts();

  // The system's temporary folder ($TMPDIR when it is a folder, else /tmp).
  static std::string SystemTempFolder();

  const std::string& GetTempPath() const { return tempPath_; }
  // Also makes it the folder of the private temporary files (AUTORUN.INF).
  void SetTempPath(const std::string& path);
  const std::string& GetCompany() const { return company_; }
  void SetCompany(const std::string& text) { company_ = text; }
  const std::string& GetSystemName() const { return systemName_; }
  void SetSystemName(const std::string& text) { systemName_ = text; }
  bool GetProjectOnStartup() const { return projectOnStartup_; }
  void SetProjectOnStartup(bool on) { projectOnStartup_ = on; }
  bool GetDeviceOnStartup() const { return deviceOnStartup_; }
  void SetDeviceOnStartup(bool on) { deviceOnStartup_ = on; }
  // The playlist import splits into numbered folders.
  bool GetPlaylistNumbering() const { return playlistNumbering_; }
  void SetPlaylistNumbering(bool on) { playlistNumbering_ = on; }
  // The recorder the device document opens first (-1: none chosen).
  int16_t GetHostAdapter() const { return hostAdapter_; }
  void SetHostAdapter(int16_t ha) { hostAdapter_ = ha; }
  int16_t GetTarget() const { return target_; }
  void SetTarget(int16_t id) { target_ = id; }
  int32_t GetDiskSize() const { return diskSize_; }
  void SetDiskSize(int32_t size) { diskSize_ = size; }
  bool GetTipsOnStartup() const { return tipsOnStartup_; }
  void SetTipsOnStartup(bool on) { tipsOnStartup_ = on; }
  int16_t GetLastTip() const { return lastTip_; }
  void SetLastTip(int16_t tip) { lastTip_ = tip; }

  // Not stored: the playlist import's last file and save folder.
  std::string lastPlaylist;
  std::string lastPlaylistSaveFolder;

  // The templates (owned; copied with Clone): an empty directory
  // "Verzeichnis", an ISO track with an empty root directory "Root" and the
  // data preparer "Quillmark", an audio track "Audio-Track" and an image
  // track on "Image". Made on first use, so the record can exist before
  // anything else of the program.
  FileNode* GetDirectoryTemplate();
  ISO_Track* GetIsoTrackTemplate();
  AudioTrack* GetAudioTrackTemplate();
  VX_ExternImageTrack* GetImageTrackTemplate();

  // The one settings record (made on first use, never deleted).
  static VXSetup& Instance();

 private:
  std::string tempPath_;
  std::string company_;
  std::string systemName_;
  bool projectOnStartup_ = false;
  bool deviceOnStartup_ = false;
  bool playlistNumbering_ = true;
  int16_t hostAdapter_ = -1;
  int16_t target_ = -1;
  int32_t diskSize_ = kDefaultDiskSize;
  std::unique_ptr<FileNode> directoryTemplate_;
  std::unique_ptr<ISO_Track> isoTrackTemplate_;
  std::unique_ptr<AudioTrack> audioTrackTemplate_;
  std::unique_ptr<VX_ExternImageTrack> imageTrackTemplate_;
  bool tipsOnStartup_ = true;
  int16_t lastTip_ = 0;

  void MakeTemplates();
};

// The program's settings record; it exists before the application object
// and lives to the end of the program.
extern VXSetup& TheSetup;

// ---------------------------------------------------------------------------
// The settings dialog (modeless, one at a time: the application disables
// menu command 161 while SetupDialog is set).
class VXSetupDlg : public tk::Dialog {
 public:
  static constexpr int kResourceId = 701;
  static constexpr int kHelpTopic = 10208;
  // Controls.
  static constexpr int kTempPath = 520;
  static constexpr int kBrowse = 742;
  static constexpr int kCompany = 120;
  static constexpr int kSystemName = 710;
  static constexpr int kProjectOnStartup = 720;
  static constexpr int kDeviceOnStartup = 725;
  static constexpr int kPlaylistNumbering = 741;
  static constexpr int kRecorderList = 730;
  static constexpr int kOk = 510;
  static constexpr int kClose = 310;
  static constexpr int kHelp = 561;

  // Makes the dialog, fills it from TheSetup and the recorders found, shows
  // it and becomes SetupDialog. Made with new; deleted after it closed.
  VXSetupDlg();
  ~VXSetupDlg() override;

  void DoButton(int id) override;
  void DoCheckBox(int id) override;
  void DoKey(int key, bool shift, bool control) override;

  // OK: checks the temp path, stores everything, saves and closes.
  void Apply();
  void BrowseTempPath();
  void FillRecorderList();

  // What follows a saved choice of recorder: the open device document makes
  // way for the chosen one. The device document installs it when it is made.
  static void SetRecorderFollower(void (*follow)());

  // The recorders listed, by list position.
  int GetRecorderCount() const { return static_cast<int>(hostAdapters_.size()); }
  int16_t GetListedHostAdapter(int index) const { return hostAdapters_.at(static_cast<size_t>(index)); }
  int16_t GetListedTarget(int index) const { return targets_.at(static_cast<size_t>(index)); }

 private:
  bool HasAllControls() const;

  std::vector<int16_t> hostAdapters_;
  std::vector<int16_t> targets_;
};

// The open settings dialog, null when none.
extern VXSetupDlg* SetupDialog;
