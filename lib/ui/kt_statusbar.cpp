/*
 * Shows a default or a temporary text in one field of the program's status bar. The newest bar
 * registers itself in g_statusBar, and g_temporaryText says whether that bar shows a temporary
 * text, so both change together when a bar comes or goes.
 */
#include "lib/ui/kt_statusbar.h"

namespace {
KT_StatusBar* g_statusBar = nullptr;
bool g_temporaryText = false;

tk::Window* BarWindow(tk::Window* window) {
    if (window) return window;
    tk::Application* app = tk::Application::Get();
    return app ? app->GetTaskWindow() : nullptr;
}
} // namespace

KT_StatusBar::KT_StatusBar(tk::Window* window) : tk::StatusBar(BarWindow(window)) {
    g_statusBar = this;
    g_temporaryText = false;
    AddField(kField, defaultText_, -1.0f);
}

KT_StatusBar::~KT_StatusBar() {
    if (g_statusBar == this) {
        g_statusBar = nullptr;
        g_temporaryText = false;
    }
}

KT_StatusBar* KT_StatusBar::GetStatusBar() { return g_statusBar; }

void KT_StatusBar::ShowText(const char* text) {
    if (!g_statusBar) return;
    if (text) {
        g_statusBar->SetFieldText(kField, text);
        g_temporaryText = true;
        return;
    }
    if (g_temporaryText) g_statusBar->SetFieldText(kField, g_statusBar->defaultText_);
    g_temporaryText = false;
}

void KT_StatusBar::SetDefaultText(const std::string& text) {
    defaultText_ = text;
    // A temporary text stays on view; the new default appears with the next ShowText(nullptr). The
    // flag describes g_statusBar alone, so another bar updates at once.
    if (!g_temporaryText || g_statusBar != this) SetFieldText(kField, defaultText_);
}

void KT_StatusBar::DoMouseMove(tk::Point p, bool shift, bool control) {
    ShowText(nullptr);
    tk::StatusBar::DoMouseMove(p, shift, control);
}
