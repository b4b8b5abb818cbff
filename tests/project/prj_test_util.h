// Helpers of the project-model tests: a temporary folder removed at the
// end, files of given sizes, and a recorder of the boxes the model shows.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/kt_uihooks.h"
#include "tests/lib/lib_test_util.h"

namespace prjtest {

// A temporary folder removed at the end, with files of given sizes.
using TempDir = kt_test::TempDir;

// Records the error boxes and answers questions from a queue.
class BoxRecorder : public KT_UiHooks {
 public:
  BoxRecorder() { KT_SetUiHooks(this); }
  ~BoxRecorder() override { KT_SetUiHooks(nullptr); }
  void ErrorBox(const std::string& text) override { errors.push_back(text); }
  void InfoBox(const std::string& text) override { infos.push_back(text); }
  bool AnyErrorContains(const std::string& part) const {
    for (const auto& e : errors)
      if (e.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> errors;
  std::vector<std::string> infos;
};

}  // namespace prjtest
