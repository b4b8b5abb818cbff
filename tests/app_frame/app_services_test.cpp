// The application's services: clipboard node, status line, shutting-down
// flag, program path, document ids, the device manager and the help file.
#include "tests/lib/cannot_run.h"
#include <string>
#include <unistd.h>

#include "app/frame/dlg_base.h"
#include "app/frame/vx_help.h"
#include "device/transport/aspi_cmd.h"
#include "device/transport/scsi_manager.h"
#include "frame_fixture.h"
#include "lib/kt_clock.h"
#include "lib/kt_global.h"
#include "lib/ui/kt_statusbar.h"
#include "project/filenode.h"

using namespace frametest;

namespace {

// A node that counts its deletions.
class CountedNode : public FileNode {
 public:
  explicit CountedNode(int* deleted) : deleted_(deleted) {}
  ~CountedNode() override { ++*deleted_; }

 private:
  // The counter belongs to the test and must outlive the node, because the destructor writes
  // through this pointer.
  int* deleted_;
};

// SetClipboardNode takes over the nodes, so the test frees neither of them. The counter goes from
// 0 to 1 when the second node replaces the first, and to 2 when nullptr empties the clipboard.
TEST(ClipboardNode, EachCutOrCopyDeletesThePreviousNode) {
  int deleted = 0;
  auto* first = new CountedNode(&deleted);
  auto* second = new CountedNode(&deleted);
  SetClipboardNode(first);
  EXPECT_EQ(GetClipboardNode(), first);
  SetClipboardNode(second);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(GetClipboardNode(), second);
  // Copying the node the clipboard holds keeps it alive.
  SetClipboardNode(second);
  // Deleting the old node without comparing it with the new one would raise the count to 2 and
  // leave the clipboard pointing at freed memory.
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(GetClipboardNode(), second);
  SetClipboardNode(nullptr);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GetClipboardNode(), nullptr);
}

// A plain TEST, because FrameTest creates an application object in its SetUp. The calls must cope
// with having no object at all.
TEST(AppServices, WithoutApplicationObject) {
  EXPECT_EQ(VXApp::Get(), nullptr);
  EXPECT_EQ(GetProgramPath(), nullptr);
  EXPECT_FALSE(VXApp::ShowHelpTopic(10208));
  ShowStatusLine("nothing to show it in");  // no status bar: nothing happens
  ShowStatusLine(nullptr);
}

using AppServicesTest = FrameTest;

TEST_F(AppServicesTest, ShuttingDownFollowsTheApplicationObject) {
  EXPECT_FALSE(IsShuttingDown());
  EXPECT_EQ(VXApp::Get(), app.get());
  EXPECT_EQ(std::string(GetProgramPath()), KT_Global::GetProgramPath());
  app.reset();
  EXPECT_TRUE(IsShuttingDown());
  // A new object clears the flag again, so the flag follows the object's existence and is no
  // one-way latch.
  app = std::make_unique<FrameApp>();
  EXPECT_FALSE(IsShuttingDown());
}

// The dialogs watch the user-interface thread's drive waits for as long as
// an application object lives; one installed by someone else outlives it.
TEST_F(AppServicesTest, DriveWaitsAreWatchedWhileTheApplicationLives) {
  EXPECT_EQ(KT_Clock::GetWaitObserver(), &GaugeWaitObserver());
  app.reset();
  EXPECT_EQ(KT_Clock::GetWaitObserver(), nullptr);

  struct Other : KT_WaitObserver {
    bool DuringWait(int64_t, int64_t) override { return false; }
  } other;
  app = std::make_unique<FrameApp>();
  EXPECT_EQ(KT_Clock::GetWaitObserver(), &GaugeWaitObserver());
  // This displaces the application's own observer while the application still lives. Its
  // destructor must then leave the slot alone, because it no longer holds the application's
  // observer.
  KT_Clock::SetWaitObserver(&other);
  app.reset();
  EXPECT_EQ(KT_Clock::GetWaitObserver(), &other);
  // The observer is a local of this test, so it has to be taken out before the test returns.
  KT_Clock::SetWaitObserver(nullptr);
  app = std::make_unique<FrameApp>();
}

TEST_F(AppServicesTest, StatusLineShowsTemporaryTextAndRestoresTheDefault) {
  // ShowStatusLine gets no bar as an argument. Creating one with the task window as its parent is
  // all that is done here to make it reachable.
  auto* bar = new KT_StatusBar(app->GetTaskWindow());
  bar->SetDefaultText("Bereit");
  ShowStatusLine("Lese Verzeichnis /home");
  EXPECT_EQ(bar->GetText(), "Lese Verzeichnis /home");
  ShowStatusLine(nullptr);
  EXPECT_EQ(bar->GetText(), "Bereit");
  // The empty text of a closing dialog is a temporary text too.
  ShowStatusLine("");
  EXPECT_EQ(bar->GetText(), "");
}

// The expected ids follow one rule: start at the number of open documents plus one and move up
// past ids in use. Asking reserves nothing, so the first two calls both give 1 until a document
// with that id is added.
TEST_F(AppServicesTest, DocumentIdsCountTheOpenDocuments) {
  EXPECT_EQ(NewDocumentId(), 1);
  app->AddDocument(std::make_unique<tk::Document>(app.get(), NewDocumentId()));
  const int second = NewDocumentId();
  EXPECT_EQ(second, 2);
  app->AddDocument(std::make_unique<tk::Document>(app.get(), second));
  app->AddDocument(std::make_unique<tk::Document>(app.get(), kDeviceDocumentId));
  // Three open: 4 is free.
  EXPECT_EQ(NewDocumentId(), 4);
  // After the first closes, two remain; 3 is free.
  app->FindDocument(1)->DoClose();
  app->FlushClosed();
  // Id 1 is free again but is not handed out: documents 2 and the device are open, and 2 + 1 gives
  // 3.
  EXPECT_EQ(NewDocumentId(), 3);
  app->AddDocument(std::make_unique<tk::Document>(app.get(), 3));
  EXPECT_EQ(NewDocumentId(), 4);
  app->AddDocument(std::make_unique<tk::Document>(app.get(), 4));
  // Three open (3, 4 and the device) after 2 closed: 4 is taken, so 5.
  app->FindDocument(2)->DoClose();
  app->FlushClosed();
  EXPECT_EQ(NewDocumentId(), 5);
}

TEST_F(AppServicesTest, DeviceManagerIsKeptOnlyWhenAspiWorks) {
  AspiCmd::UseEntryPoints(nullptr, nullptr);  // no library
  EXPECT_EQ(app->GetScsiManager(), nullptr);
  EXPECT_EQ(app->PeekScsiManager(), nullptr);
  // The failure is not remembered as a manager: each call tries again, which is why the same
  // application can succeed further down.
  EXPECT_EQ(app->GetScsiManager(), nullptr);

  const std::string library = KT_Global::GetProgramDir() + QUILLORY_ASPI_LIBRARY;
  // Checking the file first tells a library that was not built from one that is there but fails to
  // load, which the ASSERT below reports.
  if (access(library.c_str(), R_OK) != 0) QUILLORY_CANNOT_RUN() << library << " is not built";
  AspiCmd::UseLibrary();
  ScsiManager* manager = app->GetScsiManager();
  ASSERT_NE(manager, nullptr) << AspiCmd::GetErrorText();
  EXPECT_GE(manager->GetHostAdapterCount(), 1);
  EXPECT_EQ(app->GetScsiManager(), manager);
  // Deleting the manager also unloads the library, as the last check shows.
  app->DeleteScsiManager();
  EXPECT_EQ(app->PeekScsiManager(), nullptr);
  EXPECT_FALSE(AspiCmd::IsLoaded());
}

TEST_F(AppServicesTest, HelpTopicsShowOnlyWithAHelpFile) {
  EXPECT_FALSE(VXApp::ShowHelpTopic(10208));
  VXApp::AssociateHelpTopic(app->GetTaskWindow(), 32006);
  EXPECT_EQ(VXApp::GetHelpTopic(app->GetTaskWindow()), 0) << "no help file, no association";

  kt_test::WriteFileBytes(home.Path() + "/quillhelp.hlp",
            "; Hilfe\n@topic 10208 text Systemeinstellungen\nZeile 1\nZeile 2\n\n"
            "@topic 32006 html Inhalt\n<p>Willkommen</p>\n");
  app->SetHelpHandle(VXHelpFile::Open(home.Path() + "/quillhelp.hlp"));
  ASSERT_NE(app->GetHelpHandle(), nullptr);
  VXApp::AssociateHelpTopic(app->GetTaskWindow(), 32006);
  EXPECT_EQ(VXApp::GetHelpTopic(app->GetTaskWindow()), 32006);
  EXPECT_TRUE(VXApp::ShowHelpTopic(10208));
  // An unknown topic still counts as shown: the user gets a text naming the number, here 4711.
  EXPECT_TRUE(VXApp::ShowHelpTopic(4711));
  const auto help = services.ShownTexts("help");
  ASSERT_EQ(help.size(), 2u);
  // The shown text is the title, a line break and the body. The blank line before the next header
  // is not part of the body.
  EXPECT_EQ(help[0], "Systemeinstellungen\nZeile 1\nZeile 2");
  EXPECT_NE(help[1].find("4711"), std::string::npos);
  VXApp::DissociateHelpTopic(app->GetTaskWindow());
  EXPECT_EQ(VXApp::GetHelpTopic(app->GetTaskWindow()), 0);
}

TEST(HelpFile, ReadsTopicsAndSkipsBrokenHeaders) {
  auto help = VXHelpFile::FromText(
      "; comment before the first page\r\n"
      "@topic 10206 html CD schreiben\r\n<p>a</p>\r\n@; a note inside the page\r\n"
      "@topic abc text Kaputt\nverloren\n"
      "@topic 99999999999 text Zu groß\nverloren\n"
      "@topic 0 text Null\nverloren\n"
      "@topic 12 pdf Falsche Art\nverloren\n"
      "@topic\nverloren\n"
      "@topic 10206 text Ersetzt\nneu\n"
      "@topic 7 text\n");
  ASSERT_NE(help, nullptr);
  // Topics 10206 and 7 remain. The later page for 10206 replaces the earlier one, title, body and
  // kind, and is not counted twice.
  EXPECT_EQ(help->CountTopics(), 2);
  const VXHelpFile::Topic* t = help->FindTopic(10206);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->title, "Ersetzt");
  EXPECT_EQ(t->body, "neu");
  EXPECT_FALSE(t->html);
  ASSERT_NE(help->FindTopic(7), nullptr);
  EXPECT_EQ(help->FindTopic(7)->title, "");
  // One problem for each bad header: no number, a number too large, zero, an unknown kind and a
  // bare @topic. The repeated 10206 and the missing title of topic 7 are not problems.
  EXPECT_EQ(help->GetProblems().size(), 5u);
  EXPECT_EQ(help->FindTopic(12), nullptr);
}

TEST(HelpFile, MissingFileGivesNoHandle) {
  EXPECT_EQ(VXHelpFile::Open("/nonexistent/quillhelp.hlp"), nullptr);
  // The folder exists, so a mere test for existence would not be enough to refuse it.
  EXPECT_EQ(VXHelpFile::Open("/tmp"), nullptr);  // a folder
}

}  // namespace
