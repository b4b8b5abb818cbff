// The disc project: the project node, the common track class, image and
// audio tracks, and the image side file ".VXI".
#pragma once

#include <cstdint>
#include <string>

#include "lib/kt_filename.h"
#include "lib/kt_time.h"
#include "project/node.h"
#include "project/prj_text.h"

class VXPrjDoc;

// Track types, sector modes and block sizes.
enum TrackType : uint8_t { kTrackAudio = 1, kTrackData = 2 };
inline constexpr int16_t kBlockAudio = 2352;
inline constexpr int16_t kBlockData = 2048;
inline constexpr int16_t kBlockMode2 = 2336;
inline constexpr int16_t kBlockMode2Form2 = 2324;

class Node_CDProject : public Node {
 public:
  static constexpr size_t kMaxName = 255;

  explicit Node_CDProject(VXPrjDoc* document = nullptr);
  ~Node_CDProject() override;

  Node* Clone() const override;
  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  int32_t GetType() const override { return kNodeProject; }
  bool Validate() override;
  int GetIconId() const override { return 500; }
  int GetDragCursorId() const override { return 270; }
  std::string GetName() const override { return name_; }
  void SetName(const std::string& name) override;
  bool AddChild(Node* node) override;
  bool CanAdd(const Node* node) const override;
  std::string GetPath() const override { return name_ + ": "; }
  void Print(std::ostream& out) const override;

  // False without tracks, else true when every track's file is valid.
  bool IsReady() const;
  // Sum of the tracks' sector counts plus 150 for each gap between tracks.
  int64_t GetLength() const;
  // The blocks the tracks take on the disc written one way: disc-at-once
  // lays them back to back; track-at-once writes the pause between tracks
  // and the link blocks around each track.
  static constexpr int64_t kPauseBlocks = 150;
  static constexpr int64_t kLinkBlocks = 7;
  int64_t GetDiscBlocks(bool discAtOnce) const;
  // True when the project has tracks and every one is an audio track (the
  // projects disc-at-once can write).
  bool IsAudioOnly() const;
  // Track numbers 0, 1, 2, ... in list order.
  void RenumberTracks();

  VXPrjDoc* GetDocument() const { return document_; }
  void SetDocument(VXPrjDoc* document) { document_ = document; }
  uint8_t GetFlag() const { return flag_; }

  bool AcceptsLoadedChild(int32_t type) const override;
  // Number the next new project gets (tests).
  static int PeekProjectCounter();

 private:
  // The sum of the tracks' sector counts; the number of tracks into tracks.
  int64_t SumSectors(int64_t* tracks) const;
  // The length of tracks tracks of sectors sectors in all.
  static int64_t LengthOf(int64_t sectors, int64_t tracks) {
    return tracks > 1 ? sectors + kPauseBlocks * (tracks - 1) : sectors;
  }

  std::string name_;
  uint8_t flag_ = 0;
  VXPrjDoc* document_ = nullptr;
};

class Node_CDTrack : public Node {
 public:
  static constexpr size_t kMaxFileName = 511;
  static constexpr int16_t kUnnumbered = 9999;

  Node_CDTrack() = default;
  explicit Node_CDTrack(const std::string& fileName);

  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  bool Validate() override { return IsFileValid(); }
  int GetIconId() const override { return 505; }
  std::string GetName() const override;
  void SetName(const std::string&) override {}
  bool AddChild(Node*) override { return false; }
  bool CanAdd(const Node*) const override { return false; }
  int Compare(const Node& other) const override;

  // Track operations.
  virtual bool IsFileValid() const;
  virtual int64_t GetFileSize() const;
  virtual int64_t GetSectorCount() const = 0;
  virtual int GetBlockSize() const = 0;
  virtual int GetTrackType() const = 0;
  virtual int GetForm() const = 0;
  virtual int GetMode() const = 0;

  const std::string& GetFileName() const { return fileName_; }
  void SetFileName(const std::string& name) { fileName_ = name; }
  int16_t GetTrackNumber() const { return trackNumber_; }
  void SetTrackNumber(int16_t number) { trackNumber_ = number; }

 protected:
  void CopyTrackFrom(const Node_CDTrack& other);

  std::string fileName_;
  int16_t trackNumber_ = kUnnumbered;
};

class VX_ExternImageTrack : public Node_CDTrack {
 public:
  VX_ExternImageTrack();
  explicit VX_ExternImageTrack(const std::string& imageFile);

  Node* Clone() const override;
  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  int32_t GetType() const override { return kNodeImageTrack; }
  int GetIconId() const override { return 580; }
  int GetDragCursorId() const override { return 260; }
  // Takes a new image file and its settings from its side file.
  void SetName(const std::string& path) override;
  void Print(std::ostream& out) const override;

  int64_t GetSectorCount() const override;
  int GetBlockSize() const override { return blockSize_; }
  int GetTrackType() const override { return trackType_; }
  int GetForm() const override { return form_; }
  int GetMode() const override { return mode_; }

  void SetBlockSize(int16_t blockSize) { blockSize_ = blockSize; }
  // An audio track taken from a WAV file (not from raw sectors): written
  // like an audio track, its samples only.
  bool IsWaveAudio() const;
  // Why the image file cannot be written as it stands (it cannot be read, is
  // no regular file, is empty, or is no whole number of blocks), naming the
  // file; empty when it can.
  std::string ImageProblem() const;
  void SetTrackType(uint8_t type);
  void SetForm(uint8_t form);
  void SetMode(uint8_t mode);

 private:
  int16_t blockSize_ = kBlockData;
  uint8_t mode_ = 1;
  uint8_t form_ = 1;
  uint8_t trackType_ = kTrackData;
};

class AudioTrack : public Node_CDTrack {
 public:
  AudioTrack();
  explicit AudioTrack(const std::string& waveFile);

  Node* Clone() const override;
  bool Save(KT_File& file) override;
  bool Load(KT_File& file) override;
  int32_t GetType() const override { return kNodeAudioTrack; }
  int GetIconId() const override { return 510; }
  int GetDragCursorId() const override { return 230; }
  std::string GetName() const override { return title_.path; }
  void SetName(const std::string& name) override { title_.Set(prj::CutUtf8(name, 255)); }
  void Print(std::ostream& out) const override;

  int64_t GetSectorCount() const override;
  int GetBlockSize() const override { return kBlockAudio; }
  int GetTrackType() const override { return kTrackAudio; }
  int GetForm() const override { return 0; }
  int GetMode() const override { return 0; }

  // A whole WAV file of 16-bit stereo 44100 Hz PCM with samples in it.
  bool IsValidWave() const { return WaveProblem().empty(); }
  // Why the track's file cannot be written as it is (the text for the
  // user), empty when it can: no WAV file of CD audio, no samples, or a
  // file that holds fewer samples than its header promises.
  std::string WaveProblem() const;
  // Bytes of samples in the file's data chunk (0 without one).
  int64_t GetDataBytes() const;
  // Takes a new WAV file when it is valid (the title becomes its name).
  virtual void SetFile(const std::string& path);

 private:
  KT_Filename title_;
  unsigned char header_[44] = {};
};

// The ".VXI" side file beside an image file: how the image was made.
class ImageInfo {
 public:
  // Reads the side file of imagePath; defaults when there is none or it is
  // damaged.
  explicit ImageInfo(const std::string& imagePath);
  // Writes the side file (replacing an old one); a failure is skipped.
  ImageInfo(const std::string& imagePath, int32_t start, int32_t blockSize, uint8_t mode);

  // The image's present last-write time equals the stored time.
  bool IsCurrent() const;
  // Image path with its extension replaced by ".VXI".
  static std::string SideFilePath(const std::string& imagePath);

  std::string path;
  KT_Time time;
  int32_t start = 0;
  int32_t blockSize = kBlockData;
  uint8_t mode = 1;
  // False when the side file was missing or damaged and defaults were taken.
  bool fromSideFile = false;
  bool written = false;  // the writing constructor created the side file

 private:
  std::string imagePath_;
};

namespace prjfs {
// Small file-system queries of the model.
bool IsRegularFile(const std::string& path);
int64_t FileSize(const std::string& path);  // 0 when missing
// Last-write time; ok false when the file is missing.
KT_Time FileTime(const std::string& path, bool* ok = nullptr);
}  // namespace prjfs
