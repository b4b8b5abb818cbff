// The library's window services through the toolkit hooks, answered by
// scripted services: boxes, file and folder dialogs, programs, documents,
// the message pump and the cursors.
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "lib/kt_global.h"
#include "lib/kt_messages.h"
#include "lib/kt_uihooks.h"
#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"

namespace {

// Scripted services that also keep the file requests they were given.
class RequestServices : public tk::ScriptedServices {
public:
    // Requests are stored before the base class answers, so a dialog that is cancelled is recorded
    // too.
    std::vector<std::pair<std::string, tk::FileRequest>> requests;
    std::optional<std::string> OpenFile(const tk::FileRequest& r) override {
        requests.push_back({"open", r});
        return tk::ScriptedServices::OpenFile(r);
    }
    std::optional<std::string> SaveFile(const tk::FileRequest& r) override {
        requests.push_back({"save", r});
        return tk::ScriptedServices::SaveFile(r);
    }
};

class HooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the generated name over the six X characters, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/quillory_ui_hooksXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        image = dir + "/disc.IMG";
        std::ofstream(image) << "image";
        KT_SetUiHooks(&hooks);
    }
    void TearDown() override {
        KT_SetUiHooks(nullptr);
        // A test that stopped early may leave its cursor set; the library no longer has hooks at
        // this point, so the hooks object is called directly.
        if (QGuiApplication::overrideCursor()) hooks.SetArrowCursor();
        // rmdir removes only an empty folder, so the image has to go first.
        unlink(image.c_str());
        rmdir(dir.c_str());
        EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
    }

    RequestServices services;
    tk::testing::ServicesGuard guard{services};
    KT_ToolkitHooks hooks;
    std::string dir;
    std::string image;
};

// path is both start and result: it is split into initialDir and initialName for the request, then
// replaced by the answer queued beforehand. The extension ".VXP" reaches the service as the file
// type VXP, without its dot.
TEST_F(HooksTest, SaveDialogStartsFromThePathAndTakesTheChosenFile) {
    std::string path = image;
    services.QueueText(dir + "/kopie.VXP");
    ASSERT_TRUE(KT_Global::SaveFileDialog("Speicher als:", path, ".VXP"));
    EXPECT_EQ(path, dir + "/kopie.VXP");
    ASSERT_EQ(services.requests.size(), 1u);
    const tk::FileRequest& r = services.requests[0].second;
    EXPECT_EQ(services.requests[0].first, "save");
    EXPECT_EQ(r.prompt, "Speicher als:");
    EXPECT_EQ(r.initialDir, dir);
    EXPECT_EQ(r.initialName, "disc.IMG");
    EXPECT_EQ(r.fileType, "VXP");

    // The open dialog offers the name without extension and filters on the
    // path's own extension; a file in the root folder keeps its "/".
    path = image;
    services.QueueText("/disc.IMG");
    ASSERT_TRUE(KT_Global::OpenFileDialog("Öffnen", path, nullptr));
    EXPECT_EQ(path, "/disc.IMG");
    EXPECT_EQ(services.requests[1].first, "open");
    EXPECT_EQ(services.requests[1].second.initialName, "disc");
    EXPECT_EQ(services.requests[1].second.fileType, "IMG");
}

// Three ways to end up without a file: a cancel, a path ending in "/" with no name behind it, and
// an empty text. They return false without an error box, and path still holds the old value.
TEST_F(HooksTest, CancelledOrEmptyChoicesLeaveThePathAlone) {
    std::string path = image;
    services.QueueCancel();
    EXPECT_FALSE(KT_Global::SaveFileDialog("Speicher als:", path, nullptr));
    services.QueueText(dir + "/"); // a folder, no file
    EXPECT_FALSE(KT_Global::OpenFileDialog("Öffnen", path, nullptr));
    services.QueueText("");
    EXPECT_FALSE(KT_Global::OpenFileDialog("Öffnen", path, nullptr));
    EXPECT_EQ(path, image);
    EXPECT_TRUE(services.ShownTexts("error").empty());
}

// The start folder is checked before a request is made. One case names a folder that does not
// exist, the other uses the image file as a folder; both show the message, and requests stays
// empty.
TEST_F(HooksTest, AStartFolderThatIsNoFolderShowsMessage2067AndNoDialog) {
    std::string path = dir + "/fehlt/projekt.VXP";
    EXPECT_FALSE(KT_Global::SaveFileDialog("Speicher als:", path, nullptr));
    std::string inFile = image + "/x.VXP"; // "folder" is a file
    EXPECT_FALSE(KT_Global::OpenFileDialog("Öffnen", inFile, nullptr));
    EXPECT_EQ(services.ShownTexts("error"),
              (std::vector<std::string>{KT_FormatMessage(2067, dir + "/fehlt"), KT_FormatMessage(2067, image)}));
    // Spelled out once, because the comparison above takes its expected text from the message
    // table and would not notice a changed wording there.
    EXPECT_EQ(services.ShownTexts("error")[0], "'" + dir + "/fehlt' ist kein Verzeichnis");
    EXPECT_TRUE(services.requests.empty());
    EXPECT_EQ(path, dir + "/fehlt/projekt.VXP");
}

TEST_F(HooksTest, FolderBrowserUsesItsTitleOrTheDefaultOne) {
    std::string path = "vorher";
    services.QueueText(dir);
    ASSERT_TRUE(KT_Global::BrowseForFolder(path, "Zielverzeichnis"));
    EXPECT_EQ(path, dir);
    services.QueueCancel();
    // Without a title argument the browser shows "Select Directory...", and a cancel leaves the
    // folder chosen before.
    EXPECT_FALSE(KT_Global::BrowseForFolder(path));
    EXPECT_EQ(path, dir);
    EXPECT_EQ(services.ShownTexts("folder"), (std::vector<std::string>{"Zielverzeichnis", "Select Directory..."}));
}

TEST_F(HooksTest, ProgramsStartFromArgumentVectorsAsTheyAre) {
    // Blanks, quotes and shell characters stay inside their argument.
    const std::vector<std::string> argv{"xdg-open", dir + "/a b; rm -rf ~ `x` $(y)"};
    EXPECT_TRUE(KT_Global::StartProgram(argv));
    // An empty vector or an empty program name is refused before the services are asked, so the
    // list below holds just the first start.
    EXPECT_FALSE(KT_Global::StartProgram({}));
    EXPECT_FALSE(KT_Global::StartProgram({"", "x"}));
    EXPECT_EQ(services.GetStartedPrograms(), std::vector<std::vector<std::string>>{argv});

    services.SetStartProgramResult(false);
    EXPECT_FALSE(KT_Global::StartProgram({"cdplayer"}));
}

// Several failures end in the same box: the service refuses, the path is null, the file is gone,
// or the opener itself fails later. ShownTexts("document") counts the calls that reached the
// service and stays at 2 for the null and the missing file.
TEST_F(HooksTest, OpenDocumentFailureShowsMessage2642WithTheFileName) {
    EXPECT_TRUE(KT_Global::OpenDocument(image.c_str()));
    EXPECT_TRUE(services.ShownTexts("error").empty());

    services.SetOpenDocumentResult(false);
    EXPECT_FALSE(KT_Global::OpenDocument(image.c_str()));
    EXPECT_EQ(services.ShownTexts("document"), (std::vector<std::string>{image, image}));
    ASSERT_EQ(services.ShownTexts("error").size(), 1u);
    EXPECT_EQ(services.ShownTexts("error")[0], KT_FormatMessage(2642, image));
    EXPECT_NE(services.ShownTexts("error")[0].find(image), std::string::npos);

    // No file at all: the box, and the services are not bothered.
    EXPECT_FALSE(KT_Global::OpenDocument(nullptr));
    EXPECT_EQ(services.ShownTexts("document").size(), 2u);
    EXPECT_EQ(services.ShownTexts("error").size(), 2u);

    // A file that is not there fails before the desktop's opener is started.
    services.SetOpenDocumentResult(true);
    // The service would now succeed, so the false below can come from nothing but the check for
    // the file.
    const std::string gone = dir + "/gone.WAV";
    EXPECT_FALSE(KT_Global::OpenDocument(gone.c_str()));
    EXPECT_EQ(services.ShownTexts("document").size(), 2u);
    ASSERT_EQ(services.ShownTexts("error").size(), 3u);
    EXPECT_EQ(services.ShownTexts("error")[2], KT_FormatMessage(2642, gone));

    // The opener started but found no program for the file: the same box
    // when it ends; an opener that succeeds shows nothing.
    for (bool fails : {false, true}) {
        services.ClearShown();
        services.SetStartedProgramsFail(fails);
        // True means the opener was started. Its failure is known when it ends, so the box appears
        // after EndStartedPrograms and not before.
        EXPECT_TRUE(KT_Global::OpenDocument(image.c_str()));
        EXPECT_TRUE(services.ShownTexts("error").empty());
        services.EndStartedPrograms();
        EXPECT_EQ(services.ShownTexts("error"),
                  fails ? std::vector<std::string>{KT_FormatMessage(2642, image)} : std::vector<std::string>{});
    }
}

TEST_F(HooksTest, BoxesGoToTheServicesWithTheirNumberedText) {
    KT_Global::ErrorBox(2067, "/x");
    KT_Global::InfoBox(3606);
    EXPECT_EQ(services.ShownTexts("error"), std::vector<std::string>{"'/x' ist kein Verzeichnis"});
    EXPECT_EQ(services.ShownTexts("info"), std::vector<std::string>{"Funktion wird nicht unterstützt"});
}

TEST_F(HooksTest, PumpRunsWaitingEvents) {
    bool ran = false;
    // A zero timer fires when the event loop next runs, so ran stays false until the pump
    // processes events.
    QTimer::singleShot(0, [&] { ran = true; });
    const int before = services.GetPumpCount();
    KT_Global::PumpMessages();
    EXPECT_EQ(services.GetPumpCount(), before + 1);
    EXPECT_TRUE(ran);
}

// Qt keeps override cursors on a stack, and one restore takes off one entry. Three plain pushes
// would need three restores, so SetWaitCursor has to replace the top entry for a single
// SetArrowCursor to bring the normal cursor back.
TEST_F(HooksTest, WaitCursorReplacesAndOneArrowRestores) {
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    KT_Global::SetWaitCursor();
    KT_Global::SetWaitCursor();
    KT_Global::SetWaitCursor();
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    KT_Global::SetArrowCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    KT_Global::SetArrowCursor(); // nothing to restore: no harm
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A cursor someone else put over the program is replaced, not stacked on.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
    KT_Global::SetWaitCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    KT_Global::SetArrowCursor();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Uses the Qt services and starts real processes. The program true ignores its arguments, so "a b;
// false" has no effect unless a shell were to interpret it.
TEST(QtHooks, StartProgramRunsTheVectorWithoutAShell) {
    tk::QtServices qt;
    tk::testing::ServicesGuard guard(qt);
    KT_ToolkitHooks hooks;
    KT_SetUiHooks(&hooks);
    EXPECT_TRUE(KT_Global::StartProgram({"true", "a b; false"}));
    // A command line is not split: the whole text is one program name.
    EXPECT_FALSE(KT_Global::StartProgram({"true --version"}));
    EXPECT_FALSE(KT_Global::StartProgram({"/nonexistent/quillory-no-such-program"}));
    // hooks is a local object, so the library must let go of it before it goes out of scope.
    KT_SetUiHooks(nullptr);
}

// The cut is at the last "/". For /c.VXP the folder is "/" and not empty, since an empty folder
// means that no separator was present, as for c.VXP. Without a name after the separator the result
// is false.
TEST(ChosenPath, SplitsAtTheLastSeparator) {
    struct Case {
        const char* path;
        bool ok;
        const char* dir;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/c.VXP", true, "/a/b", "c.VXP"},
        {"/c.VXP", true, "/", "c.VXP"},
        {"c.VXP", true, "", "c.VXP"},
        {"/a/b/", false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The old values make it visible that a refused path leaves dir untouched.
        std::string dir = "old", name = "old";
        EXPECT_EQ(KT_ToolkitHooks::SplitChosenPath(c.path, dir, name), c.ok);
        if (c.ok) {
            EXPECT_EQ(dir, c.dir);
            EXPECT_EQ(name, c.name);
        } else {
            EXPECT_EQ(dir, "old");
        }
    }
}

} // namespace
