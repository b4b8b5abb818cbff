// Copying discs: DlgCopy reads the first data track of the disc in the
// recorder into an image file, DlgCopyAudio every track of an audio disc
// into numbered WAV files; the guided copy jobs then make a project of what
// was read, wait for a blank disc and open the write dialog.
//
// A copy dialog hands its result (image path, WAV folder) to its caller
// only after the copy succeeded: Esc, the close box, Cancel or a failed
// read leave the caller's buffer empty, and a failed disc copy deletes its
// partial image.
#pragma once

#include <cstdint>
#include <string>

#include "app/frame/dlg_base.h"

class ISO_Track;
class Node_CDProject;
class ScsiDevice;
class VXApp;
class VXScsiDoc;

class DlgCopy : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 2100;
  static constexpr int kHelpTopic = 10214;
  enum : int {
    kBrowse = 9,
    kLabel = 2101,
    kLength = 2102,
    kImagePath = 2103,
    kStatus = 2104,
  };
  // Blocks read per command, and failed reads in a row before giving up.
  static constexpr int32_t kBlocksPerRead = 16;
  static constexpr int kReadAttempts = 6;

  // imagePath: emptied now, the image's path after a successful copy.
  // cdi: whether the volume is a CD-i (mode 2) one.
  DlgCopy(tk::Document* owner, std::string* imagePath, ScsiDevice* device, bool* cdi);

  void DoCreate() override;
  void DoButton(int id) override;
  void StartOperation() override;
  int GetStatusId() override { return kStatus; }
  int GetPercentId() override { return kStatus; }

  void BrowseImage();
  // Reads the first track into path; false after its box.
  bool CopyTrackToImage(const std::string& path);
  int32_t GetLength() const { return length_; }
  // Unreadable blocks near the end of the track copied as zeros.
  int32_t GetZeroFilled() const { return zeroFilled_; }

 private:
  void FailAndClose(int message);

  std::string* imagePath_;
  ScsiDevice* device_;
  bool* cdi_;
  int32_t length_ = 0;
  int32_t zeroFilled_ = 0;
};

class DlgCopyAudio : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 2105;
  static constexpr int kHelpTopic = 10216;
  enum : int {
    kBrowse = 9,
    kTrackList = 2106,
    kLength = 2107,
    kFolder = 2108,
    kStatus = 2109,
    kCurrentTrack = 2110,
  };

  // folder: emptied now, the WAV files' folder after a successful copy;
  // trackCount: the number of tracks read.
  DlgCopyAudio(VXScsiDoc* doc, std::string* folder, int* trackCount);

  void DoCreate() override;
  void DoButton(int id) override;
  void StartOperation() override;
  void CancelOperation() override;
  int GetStatusId() override { return kStatus; }
  int GetPercentId() override { return kStatus; }

  void PickFolder();
  bool ReadTracks(const std::string& folder);
  int64_t GetTotalBlocks() const { return total_; }
  // "<folder>/TRACK<n>.WAV".
  static std::string TrackPath(const std::string& folder, int number);

 private:
  void FailAndClose(int message);

  VXScsiDoc* doc_;
  ScsiDevice* device_;
  std::string* folder_;
  int* trackCount_;
  int count_ = 0;
  int64_t total_ = 0;
};

// A project with one ISO track made from a folder of the hard disk.
class DlgCdrom : public DlgGaugeBase {
 public:
  static constexpr int kResourceId = 2200;
  static constexpr int kHelpTopic = 10213;
  enum : int {
    kName = 2201,
    kFolder = 2202,
    kJoliet = 2203,
    kLevel1 = 2204,
    kLevel3 = 2205,
    kUnchanged = 2206,
    kBrowseFolder = 2207,
    kStatus = 2208,
    kPercent = 2209,
    kBrowseImage = 2211,
    kImagePath = 2212,
  };
  // The largest data track a disc takes, in sectors.
  static constexpr int64_t kMaxSectors = 333000;

  // project: null now, the new project (the caller's) once it is built.
  DlgCdrom(tk::Document* owner, Node_CDProject** project, const std::string& folder);
  ~DlgCdrom() override;

  void DoCreate() override;
  void DoButton(int id) override;
  void DoRadioButton(int id) override;
  // A folder typed into its field is a choice as the chooser's is.
  void DoEditChanged(int id) override;
  void StartOperation() override;
  void CancelOperation() override;
  int GetStatusId() override { return kStatus; }
  int GetPercentId() override { return kPercent; }

  void BrowseDirectory();
  void BrowseImage();
  bool BuildProjectFromDirectory();
  int16_t GetNameMode() const { return nameMode_; }
  // The ISO track a running build makes (null between builds): Cancel
  // reaches it.
  const ISO_Track* GetBuildingTrack() const { return building_; }

 private:
  Node_CDProject** project_;
  std::string folder_;
  int16_t nameMode_ = 5;
  ISO_Track* building_ = nullptr;
  volatile bool cancel_ = false;
};

// The guided jobs: copy the data disc in the recorder, copy an audio disc,
// write a folder to a data disc. False when the job ended before the write
// dialog opened.
bool RunCopyDiscJob(VXApp& app);
bool RunCopyAudioJob(VXApp& app);
bool RunDataDiscFromFolderJob(VXApp& app);
// The default disc image: TEMP.IMG inside the temporary folder.
std::string DefaultCopyImagePath();
