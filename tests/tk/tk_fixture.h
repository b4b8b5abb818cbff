// Shared fixture for toolkit tests: scripted services, an application with
// a task window and a small menu bar, and windows and documents that record
// what reaches them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/tk/tk_controls.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_services.h"
#include "platform/tk/tk_testing.h"

namespace tktest {

// What reached a handler, in order ("cmd 5 @win", "menu 121 @doc", ...).
inline std::vector<std::string>& Log() {
  // The static in an inline function is one object for the whole program, so all tests share this
  // list and SetUp has to empty it.
  static std::vector<std::string> log;
  return log;
}

inline void RegisterTestResources() {
  tk::MenuBarDef bar;
  bar.id = 100;
  tk::MenuDef project{301, "Projekt", 'P', {}};
  // The last argument is the stored enabled state: 32001 can be sent at once, while 124 in the
  // next menu is refused until a window enables it.
  project.items.push_back(tk::MenuItemDef::Item(32001, "Neu", "Strg+N", 'N', true));
  project.items.push_back(tk::MenuItemDef::Separator());
  project.items.push_back(tk::MenuItemDef::Item(175, "Speichern", "Strg+S", 'S', false));
  project.items.push_back(tk::MenuItemDef::Item(32009, "Ende", "ALT-X", 'E', true));
  tk::MenuDef edit{302, "Bearbeiten", 'B', {}};
  edit.items.push_back(tk::MenuItemDef::Item(121, "Leeres Unterverzeichnis einfügen ...", "", 'U', false));
  edit.items.push_back(tk::MenuItemDef::Item(124, "Entfernen", "ENTF", 'f', false));
  tk::MenuItemDef sort;
  sort.text = "Sortieren";
  sort.mnemonic = 'S';
  sort.submenu.push_back(tk::MenuItemDef::Item(181, "Name", "", 'N', false, true));
  sort.submenu.push_back(tk::MenuItemDef::Item(182, "Größe", "", 'G', false, true));
  edit.items.push_back(sort);
  // The braces copy both menus, so each has to be complete by now, including the submenu.
  bar.menus = {project, edit};
  tk::RegisterMenuBar(bar);
  // The first flag after the key is Ctrl, so Ctrl+N sends 32001, while Delete without modifiers
  // sends 124.
  tk::RegisterAccelerators(9001, {{'N', true, false, false, 32001},
                                  {tk::key::kDelete, false, false, false, 124},
                                  {'C', true, false, false, tk::cmd::kCopy}});
  tk::UseAccelerators(9001);
}

class RecordingDoc : public tk::Document {
 public:
  using tk::Document::Document;
  bool refuseClose = false;
  bool closeWhenEmpty = false;
  // Logs before passing on, so that the entries stand in the order in which the command travels.
  void DoCommand(int command, void* data) override {
    Log().push_back("cmd " + std::to_string(command) + " @doc");
    tk::Document::DoCommand(command, data);
  }
  void DoMenuCommand(int command) override {
    Log().push_back("menu " + std::to_string(command) + " @doc");
    tk::Document::DoMenuCommand(command);
  }
  bool QueryCloseWindow(tk::Window*) override { return !refuseClose; }
  void RemoveWindow(tk::Window* w) override {
    // The base class takes the window off the list first; otherwise the list would never be empty
    // below. DoClose can end the document, so nothing may follow it.
    tk::Document::RemoveWindow(w);
    if (closeWhenEmpty && GetWindows().empty()) DoClose();
  }
};

class RecordingWin : public tk::Window {
 public:
  RecordingWin(tk::Document* doc, const tk::Rect& frame, const std::string& title)
      : tk::Window(doc, frame, title, 100) {}
  // The label used in the log, separate from the window title. NewWin fills it in; a test that
  // creates a window directly has to set it.
  std::string name;
  // When true the command ends here: it is logged but not handed on to the document.
  bool handleCommand = false;
  std::vector<long> timers;
  std::vector<std::pair<int, tk::Point>> user;  // code and point
  std::vector<std::string> dropped;
  bool acceptDrag = false;
  int activations = 0;
  void DoCommand(int command, void* data) override {
    Log().push_back("cmd " + std::to_string(command) + " @" + name);
    if (!handleCommand) tk::Window::DoCommand(command, data);
  }
  void DoMenuCommand(int command) override {
    Log().push_back("menu " + std::to_string(command) + " @" + name);
    tk::Window::DoMenuCommand(command);
  }
  void DoTimer(long id) override { timers.push_back(id); }
  // The type behind data depends on the code, so each branch casts only for its own code.
  void DoUser(int code, void* data) override {
    if (code == tk::user::kDragOver) {
      auto* t = static_cast<tk::DropTest*>(data);
      // The answer goes back to the asking side through its own struct, so it must be written
      // before returning.
      t->accept = acceptDrag;
      user.push_back({code, t->point});
    } else if (code == tk::user::kDrop) {
      user.push_back({code, *static_cast<tk::Point*>(data)});
    }
  }
  void DropFile(const std::string& path, tk::Point p) override {
    dropped.push_back(path + " @" + std::to_string(static_cast<int>(p.x)) + "," + std::to_string(static_cast<int>(p.y)));
  }
  void Activate(bool active) override { activations += active ? 1 : 0; }
};

class RecordingApp : public tk::Application {
 public:
  int newJobs = 0;
  // Counts how often a menu command got through to the application's own handling, which the log
  // alone would not show.
  void NewJob() override { ++newJobs; }
  void DoMenuCommand(int command) override {
    Log().push_back("menu " + std::to_string(command) + " @app");
    tk::Application::DoMenuCommand(command);
  }
  void DoCommand(int command, void* data) override {
    Log().push_back("cmd " + std::to_string(command) + " @app");
    tk::Application::DoCommand(command, data);
  }
};

class TkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestResources();
    // Entries of the previous test would otherwise spoil the exact comparisons.
    Log().clear();
    app = std::make_unique<RecordingApp>();
    app->Open(100, "Test");
  }
  void TearDown() override {
    // The application ends first, so that problems noted during its shutdown are still counted.
    // The front() below is evaluated only when the check fails, thus never on an empty list.
    app.reset();
    EXPECT_TRUE(services.GetProblems().empty()) << services.GetProblems().front();
  }
  RecordingDoc* NewDoc(int id) {
    // The application owns the document; the returned pointer is borrowed and ends with the
    // document.
    return static_cast<RecordingDoc*>(app->AddDocument(std::make_unique<RecordingDoc>(app.get(), id)));
  }
  RecordingWin* NewWin(tk::Document* doc, tk::Rect frame, const std::string& name) {
    // The caller does not delete the window: one that is still open goes with the application. A
    // null doc gives a window that belongs to no document.
    auto* w = new RecordingWin(doc, frame, name);
    w->name = name;
    return w;
  }

  // The order of these three members matters. They are destroyed in reverse, so the application
  // goes before the guard, and the guard before the services it refers to.
  tk::ScriptedServices services;
  tk::testing::ServicesGuard guard{services};
  std::unique_ptr<RecordingApp> app;
};

}  // namespace tktest
