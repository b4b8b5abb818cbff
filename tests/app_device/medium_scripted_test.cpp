// Answers no virtual recorder gives: a drive that reports its blank disc
// with BLANK CHECK to TEST UNIT READY, and one whose table of contents
// cannot be read. Scripted ASPI backend, real device document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/device/dlg_blank.h"
#include "app/device/dlg_read.h"
#include "app/device/vx_reportwin.h"
#include "app/device/vx_scsidoc.h"
#include "app/device/vx_scsiwin.h"
#include "app/vx_app_main.h"
#include "app/frame/vx_basewin.h"
#include "app/frame/vx_setup.h"
#include "scripted_aspi.h"

namespace {

using transport_test::ScriptedAspi;

class ScriptedApp : public VXMainApp {
 public:
  ScriptedApp() : VXMainApp(0, nullptr) {}
  void StartUp() override {}
  void ShutDown() override {}
};

class ScriptedMediumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillory_devscript_XXXXXX";
    if (mkdtemp(pattern)) home_ = pattern;
    setenv("QUILLORY_HOME", home_.c_str(), 1);
    state_.aspi.AddAdapter("atapi", 2);
    state_.aspi.AddDevice(0, 0, 5, "MITSUMI CR-2801TE       1.07");
    TheSetup.SetHostAdapter(0);
    TheSetup.SetTarget(0);
    app_ = std::make_unique<ScriptedApp>();
    doc_ = std::make_unique<VXScsiDoc>(
        app_.get(), kDeviceDocumentId,
        VXScsiDoc::Hooks{MakeDeviceWindow, MakeReportWindow, RunBlankDialog, RunFixateDialog, RunReadSessionDialog});
    ASSERT_NE(doc_->GetDevice(), nullptr);
    state_.aspi.replies.clear();
  }
  void TearDown() override {
    doc_.reset();
    app_.reset();
    TheSetup.SetHostAdapter(-1);
    TheSetup.SetTarget(-1);
    std::error_code ec;
    if (!home_.empty()) std::filesystem::remove_all(home_, ec);
  }

  std::string home_;
  transport_test::ScriptedFixtureState state_;
  std::unique_ptr<ScriptedApp> app_;
  std::unique_ptr<VXScsiDoc> doc_;
};

TEST_F(ScriptedMediumTest, BlankCheckToTestUnitReadyIsAPresentBlankDisc) {
  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x08, 0x00, 0x00));
  EXPECT_EQ(doc_->QueryMedium(), VXScsiDoc::Medium::kBlank);

  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x08, 0x00, 0x00));
  doc_->NotifyViews(0, nullptr);
  EXPECT_TRUE(doc_->IsMediumPresent());

  // The start address is asked for, not refused for "no medium".
  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x08, 0x00, 0x00));
  const int sends = state_.aspi.sends;
  doc_->GetStartAddress(nullptr);
  EXPECT_GT(state_.aspi.sends, sends + 1) << "the drive was asked for its next address";

  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x02, 0x3A, 0x00));
  EXPECT_EQ(doc_->QueryMedium(), VXScsiDoc::Medium::kNone);
  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x02, 0x3A, 0x00));
  EXPECT_EQ(doc_->GetStartAddress(nullptr), -1);
}

TEST_F(ScriptedMediumTest, UnreadableTableOfContentsIsAFailure) {
  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x03, 0x02, 0x00));
  int last = -1;
  EXPECT_FALSE(doc_->ReadDiscToc(&last));
  EXPECT_EQ(last, 0);
  EXPECT_EQ(doc_->GetDevice()->GetStatus(), -1);
  EXPECT_FALSE(doc_->GetErrorText().empty());

  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x05, 0x24, 0x00));
  EXPECT_TRUE(doc_->ReadDiscToc(&last)) << "an empty disc's refusal";
  EXPECT_EQ(last, 0);

  // A failure without sense data (the host gave up) is no blank disc.
  state_.aspi.replies.push_back(ScriptedAspi::Status(QA_SS_ERR));
  last = -1;
  EXPECT_FALSE(doc_->ReadDiscToc(&last));
  EXPECT_EQ(last, 0);
  EXPECT_FALSE(doc_->GetErrorText().empty());
}

TEST_F(ScriptedMediumTest, TableOfContentsReadOnItsSecondTryAfterADiscChange) {
  // The disc was changed: the first READ TOC gets UNIT ATTENTION, the one
  // sent again reads the table of a disc with two tracks.
  std::vector<uint8_t> toc(804, 0);
  toc[1] = 26;
  toc[2] = 1;
  toc[3] = 2;
  state_.aspi.replies.push_back(ScriptedAspi::CheckCondition(0x06, 0x28, 0x00));
  state_.aspi.replies.push_back(ScriptedAspi::Good(toc));
  int last = -1;
  EXPECT_TRUE(doc_->ReadDiscToc(&last)) << doc_->GetErrorText();
  EXPECT_EQ(last, 2);
  EXPECT_TRUE(doc_->GetErrorText().empty());
}

}  // namespace
