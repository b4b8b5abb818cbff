// A stand-in for the write dialog of the project documents made while it
// lives: it writes down which document asked to be written and with which
// multisession flag. The device document's checks stay the program's, or,
// withoutRecorder, pass with the project document standing in for it.
#pragma once

#include <vector>

#include "app/project/vx_prjdoc.h"
#include "app/vx_program.h"

namespace kt_test {

class WriteDialogStandIn {
 public:
  explicit WriteDialogStandIn(bool withoutRecorder = false)
      : dialogs_{ProgramProjectDialogs().isoTrack,
                 ProgramProjectDialogs().createImage,
                 ProgramProjectDialogs().volumeDescriptor,
                 ProgramProjectDialogs().deviceStartAddress,
                 withoutRecorder ? OpenNothing : ProgramProjectDialogs().openDevice,
                 Write} {
    Current() = this;
    SetProjectDialogs(&dialogs_);
  }
  ~WriteDialogStandIn() {
    SetProjectDialogs(nullptr);
    Current() = nullptr;
  }
  WriteDialogStandIn(const WriteDialogStandIn&) = delete;
  WriteDialogStandIn& operator=(const WriteDialogStandIn&) = delete;

  int opened = 0;                 // device checks passed without a recorder
  std::vector<VXPrjDoc*> written;  // the documents, in the order they asked
  int multisession = -1;           // the last write's flag

 private:
  static WriteDialogStandIn*& Current() {
    static WriteDialogStandIn* current = nullptr;
    return current;
  }
  static tk::Document* OpenNothing(VXPrjDoc& doc) {
    ++Current()->opened;
    return &doc;
  }
  static void Write(VXPrjDoc& doc, tk::Document*, int multisession) {
    Current()->written.push_back(&doc);
    Current()->multisession = multisession;
  }

  const VXPrjDocDialogs dialogs_;
};

}  // namespace kt_test
