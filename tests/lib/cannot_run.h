// A case that cannot run on this machine: an outside tool, a mount or a
// built file it needs is missing. On a developer's machine it is skipped;
// where CI is set in the environment (as CI sets it) it fails, so that a
// machine that lacks something never passes by skipping. Either way the
// message names what is missing:
//   if (!kt_test::HaveTool("xorriso")) QUILLORY_CANNOT_RUN() << "xorriso missing";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kt_test {

// CI is set to anything but "", "0" or "false".
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::strcmp(ci, "0") != 0 && strcasecmp(ci, "false") != 0;
}

inline testing::TestPartResult::Type CannotRunResult() {
  return InCi() ? testing::TestPartResult::kFatalFailure : testing::TestPartResult::kSkip;
}

inline const char* CannotRunNote() { return InCi() ? "cannot run, and CI may not skip: " : ""; }

}  // namespace kt_test

#define QUILLORY_CANNOT_RUN() \
  return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::kt_test::CannotRunNote(), ::kt_test::CannotRunResult())

#include "tests/lib/lib_test_util.h"

// A case that runs the outside tools it names (wodim, cdrdao, readom, ...)
// against the virtual recorder; a tool that is missing cannot run:
//   QUILLORY_NEEDS_PEERS("wodim", "readom");
#define QUILLORY_NEEDS_PEERS(...)                                                                          \
  do {                                                                                                     \
    for (const char* peer_tool_ : {__VA_ARGS__})                                                           \
      if (!::kt_test::HaveTool(peer_tool_)) QUILLORY_CANNOT_RUN() << peer_tool_ << " missing";            \
  } while (0)
