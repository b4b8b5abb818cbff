/*
 * Holds one atomic pointer to the installed hooks and falls back to a static object whose dialogs
 * and starters answer false.
 */
#include "lib/kt_uihooks.h"

#include <atomic>

namespace {
KT_UiHooks g_defaultHooks;
std::atomic<KT_UiHooks*> g_hooks{nullptr};
} // namespace

bool KT_UiHooks::SaveFileDialog(const KT_FileDialogRequest&, std::string&, std::string&) { return false; }
bool KT_UiHooks::OpenFileDialog(const KT_FileDialogRequest&, std::string&, std::string&) { return false; }
bool KT_UiHooks::BrowseForFolder(const std::string&, std::string&) { return false; }
bool KT_UiHooks::StartProgram(const std::vector<std::string>&) { return false; }
bool KT_UiHooks::OpenDocument(const std::string&) { return false; }

KT_UiHooks& KT_GetUiHooks() {
    // Loaded once, so a concurrent reset to null cannot slip in between test and use.
    KT_UiHooks* h = g_hooks.load();
    return h ? *h : g_defaultHooks;
}

void KT_SetUiHooks(KT_UiHooks* hooks) { g_hooks.store(hooks); }
