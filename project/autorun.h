// Node_Autorun: the generated AUTORUN.INF file entry of a data track. It
// writes its text into a private temporary file (created exclusively, never
// a fixed path), answers its size, and removes the file when it is deleted.
#pragma once

#include <string>

#include "project/filenode.h"

class ISO_Track;

class Node_Autorun : public FileNode {
 public:
  Node_Autorun();
  ~Node_Autorun() override;

  Node* Clone() const override;
  bool Save(KT_File&) override { return true; }
  bool Load(KT_File&) override { return true; }
  bool Validate() override { return true; }
  void SetName(const std::string&) override {}
  bool SourceExists() const override { return true; }
  // Rewrites the file from the data track's entries; the text's length.
  int64_t GetFileSize() override;
  virtual bool IsAutorunNode() const { return true; }

  // Writes the file from the current entries; false when it cannot be written.
  bool WriteFile();
  // The path of the private file (empty when it could not be created).
  const std::string& GetTempPath() const { return tempPath_; }

  // The text for a data track's entries (CR LF line ends); "[AUTORUN]" only
  // without a track.
  static std::string ComposeText(const ISO_Track* track);
  // The folder for the temporary files (the settings' TEMPPATH); the
  // default is $TMPDIR, else /tmp.
  static void SetTempFolder(const std::string& folder);
  static std::string GetTempFolder();

 private:
  std::string tempPath_;
  int fd_ = -1;
};
