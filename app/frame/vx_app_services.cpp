/*
 * Implements the application's shared services and the free functions that reach them. The device
 * manager and the help file belong to the VXApp object, while the shutting-down flag, the
 * clipboard node and the help-topic map are process-wide and exist without one. The constructor
 * installs the user-interface hooks and then the wait observer; ReleaseServices raises the flag,
 * drops the services and removes the hooks last.
 */
#include <map>
#include <new>

#include "app/frame/vx_app.h"
#include "app/frame/vx_help.h"
#include "app/frame/vx_screensaver.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_global.h"
#include "lib/kt_uihooks.h"
#include "lib/ui/kt_desktop.h"
#include "lib/ui/kt_statusbar.h"
#include "project/node.h"

namespace {

bool g_shuttingDown = false;

// The one clipboard node; deleted on every new cut or copy.
std::unique_ptr<Node>& ClipboardSlot() {
  static std::unique_ptr<Node> slot;
  return slot;
}

// Windows and their help topics (only looked up by the window itself).
std::map<const tk::Window*, int>& HelpTopics() {
  static std::map<const tk::Window*, int> topics;
  return topics;
}

}  // namespace

VXApp::VXApp(int argc, char** argv) : argc_(argc), argv_(argv) {
  // The full file name of the program, whatever the first argument says.
  programPath_ = KT_Global::GetProgramPath();
  if (programPath_.empty() && argc > 0 && argv && argv[0]) programPath_ = argv[0];
  g_shuttingDown = false;
  KT_SetUiHooks(&hooks_);
  // Drive waits on this (the user-interface) thread keep the windows alive.
  ObserveWaits(true);
}

VXApp::~VXApp() { ReleaseServices(); }

void VXApp::ReleaseServices() {
  // Raised before the deletions, so code that runs during them already sees IsShuttingDown return
  // true.
  g_shuttingDown = true;
  scsiManager_.reset();
  help_.reset();
  HelpTopics().clear();
  ObserveWaits(false);
  // Hooks that someone else installed meanwhile stay in place.
  if (&KT_GetUiHooks() == &hooks_) KT_SetUiHooks(nullptr);
}

VXApp* VXApp::Get() { return dynamic_cast<VXApp*>(tk::Application::Get()); }

ScsiManager* VXApp::GetScsiManager() {
  if (scsiManager_) return scsiManager_.get();
  // Held locally until InitAspi succeeds, so scsiManager_ never keeps a manager that failed to
  // initialise.
  std::unique_ptr<ScsiManager> manager(new (std::nothrow) ScsiManager());
  if (!manager) return nullptr;
  if (!manager->InitAspi()) return nullptr;  // deleted; the next call tries again
  scsiManager_ = std::move(manager);
  return scsiManager_.get();
}

void VXApp::DeleteScsiManager() { scsiManager_.reset(); }

void VXApp::SetHelpHandle(std::unique_ptr<VXHelpFile> help) { help_ = std::move(help); }

void VXApp::AssociateHelpTopic(const tk::Window* window, int topic) {
  VXApp* app = Get();
  // Without an open help file nothing is recorded, so the file must be set before windows register
  // their topics.
  if (!window || !app || !app->help_) return;
  HelpTopics()[window] = topic;
}

void VXApp::DissociateHelpTopic(const tk::Window* window) { HelpTopics().erase(window); }

int VXApp::GetHelpTopic(const tk::Window* window) {
  auto it = HelpTopics().find(window);
  return it == HelpTopics().end() ? 0 : it->second;
}

bool VXApp::ShowHelpTopic(int topic) {
  VXApp* app = Get();
  if (!app || !app->help_) return false;
  app->help_->ShowTopic(topic);
  return true;
}

int NewDocumentId() {
  tk::Application* app = tk::Application::Get();
  if (!app) return 1;
  // With documents 1 and 3 open the count gives 3, which is taken, so the search moves on to 4.
  int id = app->CountDocuments() + 1;
  while (id == kDeviceDocumentId || app->FindDocument(id)) ++id;
  return id;
}

void ShowStatusLine(const char* text) { KT_StatusBar::ShowText(text); }

bool IsShuttingDown() { return g_shuttingDown; }

void SetShuttingDown(bool flag) { g_shuttingDown = flag; }

Node* GetClipboardNode() { return ClipboardSlot().get(); }

void SetClipboardNode(Node* node) {
  // Without this test, reset would delete the node and go on holding a pointer to it.
  if (node == ClipboardSlot().get()) return;
  ClipboardSlot().reset(node);
}

const char* GetProgramPath() {
  VXApp* app = VXApp::Get();
  return app ? app->GetProgramPath() : nullptr;
}
