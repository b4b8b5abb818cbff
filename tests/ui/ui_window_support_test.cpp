// Status line, desktop window list, window-definition look-ups and trace.
#include "lib/ui/kt_desktop.h"
#include "lib/ui/kt_statusbar.h"
#include "lib/ui/kt_trace.h"
#include "lib/ui/kt_windef.h"
#include "platform/tk/tk_resources.h"
#include "ui_fixture.h"

using namespace uitest;
using tk::Point;
using tk::Rect;

namespace {

// ---------------------------------------------------------------------------
// Status line

TEST_F(UiTest, StatusTextIsTemporaryUntilNullRestoresTheDefault) {
    // No status bar yet: nothing happens, nothing breaks.
    KT_StatusBar::ShowText("ohne Leiste");
    KT_StatusBar::ShowText(nullptr);
    EXPECT_EQ(KT_StatusBar::GetStatusBar(), nullptr);

    auto* bar = new KT_StatusBar(); // the task window's
    EXPECT_EQ(KT_StatusBar::GetStatusBar(), bar);
    EXPECT_EQ(bar->CountFields(), 1);
    EXPECT_EQ(bar->GetText(), " ");

    KT_StatusBar::ShowText("Kopieren des selektierten Objektes");
    EXPECT_EQ(bar->GetText(), "Kopieren des selektierten Objektes");
    KT_StatusBar::ShowText(std::string("Verzeichnis wird gelesen"));
    EXPECT_EQ(bar->GetText(), "Verzeichnis wird gelesen");
    KT_StatusBar::ShowText(nullptr);
    EXPECT_EQ(bar->GetText(), " ");

    // Null without a temporary text leaves what the line shows alone.
    bar->SetFieldText(KT_StatusBar::kField, "fest");
    KT_StatusBar::ShowText(nullptr);
    EXPECT_EQ(bar->GetText(), "fest");

    // The pointer moving over the bar ends a temporary text.
    KT_StatusBar::ShowText("vorübergehend");
    tk::testing::SendMouse(bar->GetWidget(), QEvent::MouseMove, Point{5, 5}, false);
    EXPECT_EQ(bar->GetText(), " ");

    // A window's own bar becomes the program's; when it goes, none is left.
    LogWin* w = NewWin();
    auto* own = new KT_StatusBar(w);
    EXPECT_EQ(KT_StatusBar::GetStatusBar(), own);
    KT_StatusBar::ShowText("im Fenster");
    EXPECT_EQ(own->GetText(), "im Fenster");
    EXPECT_EQ(bar->GetText(), " ");
    delete own;
    EXPECT_EQ(KT_StatusBar::GetStatusBar(), nullptr);
    KT_StatusBar::ShowText("niemand");
}

// ---------------------------------------------------------------------------
// Desktop

TEST_F(UiTest, DesktopKeepsItsWindowsFrontFirstAndFindsThemByNativeHandle) {
    LogWin* a = NewWin(Rect{0, 0, 200, 100}, "a");
    KT_Desktop desktop(app.get());
    desktop.TakeOverWindows();
    EXPECT_EQ(desktop.GetWindows(), std::vector<tk::Window*>{a});

    LogWin* b = NewWin(Rect{10, 10, 200, 100}, "b");
    LogWin* c = NewWin(Rect{20, 20, 200, 100}, "c");
    desktop.AddWindow(b);
    desktop.AddWindow(c);
    desktop.AddWindow(nullptr);
    EXPECT_EQ(desktop.GetWindows(), (std::vector<tk::Window*>{c, b, a}));

    desktop.BringToFront(a);
    EXPECT_EQ(desktop.GetWindows(), (std::vector<tk::Window*>{a, c, b}));
    desktop.AddWindow(b); // already there: to the front, not twice
    EXPECT_EQ(desktop.GetWindows(), (std::vector<tk::Window*>{b, a, c}));

    // GetWindows is a copy.
    std::vector<tk::Window*> copy = desktop.GetWindows();
    copy.clear();
    EXPECT_EQ(desktop.GetWindows().size(), 3u);

    EXPECT_EQ(desktop.FindByNativeWindow(c->GetNativeHandle()), c);
    LogWin* stranger = NewWin(Rect{30, 30, 200, 100}, "x");
    EXPECT_EQ(desktop.FindByNativeWindow(stranger->GetNativeHandle()), nullptr);
    EXPECT_EQ(desktop.FindByNativeWindow(0), nullptr);
    // A window opened later joins the list when it first comes to the front.
    desktop.BringToFront(stranger);
    EXPECT_EQ(desktop.FindByNativeWindow(stranger->GetNativeHandle()), stranger);
    EXPECT_EQ(desktop.GetWindows().front(), stranger);
    desktop.RemoveWindow(stranger);

    desktop.RemoveWindow(a);
    EXPECT_EQ(desktop.GetWindows(), (std::vector<tk::Window*>{b, c}));

    // A window that closes drops out at once; one deleted leaves the list.
    const std::uintptr_t cHandle = c->GetNativeHandle();
    c->CloseNow();
    EXPECT_EQ(desktop.GetWindows(), std::vector<tk::Window*>{b});
    EXPECT_EQ(desktop.FindByNativeWindow(cHandle), nullptr);
    tk::testing::ProcessEvents(); // deletes c
    delete b;
    EXPECT_TRUE(desktop.GetWindows().empty());

    desktop.RedrawTaskWindow();
    KT_Desktop::Install(&desktop);
    EXPECT_EQ(KT_Desktop::Get(), &desktop);
}

TEST_F(UiTest, DesktopGoneBeforeItsWindowsLeavesNoDanglingWatch) {
    LogWin* a = NewWin();
    {
        KT_Desktop desktop(app.get());
        KT_Desktop::Install(&desktop);
        desktop.AddWindow(a);
    }
    EXPECT_EQ(KT_Desktop::Get(), nullptr);
    delete a; // must not reach the gone desktop
}

// ---------------------------------------------------------------------------
// Window definitions

TEST(WinDef, LookUpsAnswerFromTheLayoutAndDefaultsWithoutAnEntry) {
    tk::DialogDef def;
    def.id = 8801;
    def.rect = Rect{0, 0, 520, 380};
    def.title = "CD Übersicht";
    def.controls.push_back({tk::ControlKind::PushButton, 841, Rect{10, 300, 110, 325}, "Track-Info", tk::ctl::kDisabled, 0});
    def.controls.push_back({tk::ControlKind::Text, 833, Rect{10, 20, 300, 40}, "Letzte Session ist unfinished!",
                            tk::ctl::kHidden, 0});
    def.controls.push_back({tk::ControlKind::PushButton, 840, Rect{120, 300, 220, 325}, "Drucken", 0, 0});
    tk::RegisterDialogResource(def);

    EXPECT_FALSE(IsWinDefVisible(8801, 833));
    EXPECT_TRUE(IsWinDefVisible(8801, 841));
    EXPECT_TRUE(IsWinDefVisible(8801, 999)); // no entry: visible
    EXPECT_TRUE(IsWinDefVisible(9999, 1));

    EXPECT_TRUE(IsWinDefDisabled(8801, 841));
    EXPECT_FALSE(IsWinDefDisabled(8801, 840));
    EXPECT_TRUE(IsWinDefDisabled(8801, 999)); // no entry: disabled

    EXPECT_EQ(GetWinDefTitle(8801, 840), "Drucken");
    EXPECT_EQ(GetWinDefTitle(8801, 8801), "CD Übersicht"); // the window itself
    EXPECT_EQ(GetWinDefTitle(8801, 999), "");

    EXPECT_EQ(GetWinDefRect(8801, 841), (Rect{10, 300, 110, 325}));
    EXPECT_EQ(GetWinDefRect(8801, 8801), (Rect{0, 0, 520, 380}));
    EXPECT_EQ(GetWinDefRect(8801, 999), (Rect{0, 0, 100, 10}));
    EXPECT_EQ(GetWinDefRect(4242, 1), (Rect{0, 0, 100, 10}));
}

TEST(TraceCall, TakesAnyArgumentsAndDoesNothing) {
    const std::string name = "Dev_TEAC56S";
    Trace("Dev_TEAC56S :: PrepareDAO\n");
    Trace("%02x  %02x  %li", 1, 2u, 150L);
    Trace("%s :: WriteTrack", name);
    SUCCEED();
}

} // namespace
