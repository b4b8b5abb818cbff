/*
 * Keeps a front-to-back list of tk windows for one application and answers look-ups on it.
 * TakeOverWindows fills the list, and AddWindow, BringToFront and RemoveWindow keep it in order.
 * Windows are held as plain pointers, so Watch ties each entry to its frame widget and drops it
 * when that widget is destroyed.
 */
#include "lib/ui/kt_desktop.h"

#include <QObject>
#include <QWidget>
#include <algorithm>

namespace {
KT_Desktop* g_desktop = nullptr;
}

KT_Desktop::KT_Desktop(tk::Application* app) : app_(app), watcher_(std::make_unique<QObject>()) {}

KT_Desktop::~KT_Desktop() {
    if (g_desktop == this) g_desktop = nullptr;
}

KT_Desktop* KT_Desktop::Get() { return g_desktop; }

void KT_Desktop::Install(KT_Desktop* desktop) { g_desktop = desktop; }

void KT_Desktop::TakeOverWindows() {
    if (!app_) return;
    std::vector<tk::Window*> open = app_->GetWindows();
    // Back to front, so each AddWindow puts the next one in front of it.
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        if (*it != app_->GetTaskWindow()) AddWindow(*it);
    }
}

// The lambda only compares the pointer, so it never touches the dying window. watcher_ is the
// context of the connection and is declared after windows_, so it is destroyed first and no late
// signal reaches a dead list.
void KT_Desktop::Watch(tk::Window* window) {
    QWidget* frame = window->GetFrameWidget();
    if (!frame) return;
    QObject::connect(frame, &QObject::destroyed, watcher_.get(), [this, window] {
        windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
    });
}

void KT_Desktop::AddWindow(tk::Window* window) {
    if (!window) return;
    auto it = std::find(windows_.begin(), windows_.end(), window);
    // A listed window is watched already; a second Watch would add a second connection.
    if (it != windows_.end()) {
        windows_.erase(it);
    } else {
        Watch(window);
    }
    windows_.insert(windows_.begin(), window);
}

void KT_Desktop::RemoveWindow(tk::Window* window) {
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) return;
    windows_.erase(it);
    // Without this the old connection would stay, and adding the window again would stack another
    // on it.
    if (QWidget* frame = window->GetFrameWidget()) QObject::disconnect(frame, nullptr, watcher_.get(), nullptr);
}

std::vector<tk::Window*> KT_Desktop::GetWindows() const {
    std::vector<tk::Window*> open;
    for (tk::Window* w : windows_)
        if (w->IsOpen()) open.push_back(w);
    return open;
}

void KT_Desktop::BringToFront(tk::Window* window) {
    if (!window) return;
    auto it = std::find(windows_.begin(), windows_.end(), window);
    if (it == windows_.end()) {
        // A window opened after the desktop was installed: the toolkit does
        // not announce new windows, so it joins the list when it first comes
        // to the front.
        AddWindow(window);
        return;
    }
    if (it == windows_.begin()) return;
    windows_.erase(it);
    windows_.insert(windows_.begin(), window);
}

tk::Window* KT_Desktop::FindByNativeWindow(std::uintptr_t handle) const {
    for (tk::Window* w : windows_)
        if (w->IsOpen() && w->GetNativeHandle() == handle) return w;
    return nullptr;
}

void KT_Desktop::RedrawTaskWindow() {
    tk::Window* task = app_ ? app_->GetTaskWindow() : nullptr;
    if (!task) return;
    task->Invalidate();
    task->Update();
}
