// Fixture for the window support tests: scripted services, an application
// with its task window, the toolkit hooks installed for the library, and a
// window that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/kt_uihooks.h"
#include "lib/ui/kt_toolkithooks.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"

namespace uitest {

// Records what reaches a window and sets up the surroundings it needs. LogWin writes commands,
// keys and mouse events into log as short texts, so a test can compare their order;
// swallowCommands decides whether a command also goes on to tk::Window. UiTest runs on scripted
// services, opens the application, then connects the toolkit hooks to the library, and TearDown
// undoes these two steps in reverse order.
class LogWin : public tk::Window {
public:
    LogWin(const tk::Rect& frame, const std::string& title, tk::WindowStyle style = tk::WindowStyle::Mdi)
        : tk::Window(nullptr, frame, title, 0, style) {}
    std::vector<std::string> log;
    int updateMenus = 0;
    bool swallowCommands = true;

    void DoCommand(int command, void* data) override {
        std::string entry = "cmd " + std::to_string(command);
        if (data) entry += " data";
        log.push_back(entry);
        if (!swallowCommands) tk::Window::DoCommand(command, data);
    }
    void DoKey(int key, bool shift, bool control) override {
        log.push_back("key " + std::to_string(key) + (shift ? " shift" : "") + (control ? " ctrl" : ""));
    }
    void DoMouseMove(tk::Point, bool, bool) override { log.push_back("move"); }
    void DoMouseUp(tk::Point, bool, bool) override { log.push_back("up"); }
    void UpdateMenus(tk::MenuBar* bar) override {
        ++updateMenus;
        tk::Window::UpdateMenus(bar);
    }
};

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = std::make_unique<tk::Application>();
        app->Open(0, "Test");
        KT_SetUiHooks(&hooks);
    }
    void TearDown() override {
        KT_SetUiHooks(nullptr);
        app.reset();
        // The streamed text is evaluated on failure alone, when the list is not empty, so front()
        // has an element to return.
        EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
    }
    LogWin* NewWin(tk::Rect frame = tk::Rect{0, 0, 400, 300}, const std::string& title = "w",
                   tk::WindowStyle style = tk::WindowStyle::Mdi) {
        return new LogWin(frame, title, style);
    }

    tk::ScriptedServices services;
    // Declared after services and so destroyed before them; app is reset in TearDown while both
    // still exist.
    tk::testing::ServicesGuard guard{services};
    KT_ToolkitHooks hooks;
    std::unique_ptr<tk::Application> app;
};

} // namespace uitest
