// The program's list of its windows, front window first, and the look-up of
// a window by its native handle (files dropped from the desktop name the
// window they landed on that way).
//
// The list does not own the windows. A window that closes is left out of
// every answer, and one that is destroyed leaves the list by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tk/tk_core.h"

class QObject;

class KT_Desktop {
public:
    explicit KT_Desktop(tk::Application* app);
    virtual ~KT_Desktop();
    KT_Desktop(const KT_Desktop&) = delete;
    KT_Desktop& operator=(const KT_Desktop&) = delete;

    // The program's desktop (null until one is installed).
    static KT_Desktop* Get();
    // Installs desktop as the program's (not owned); null removes it.
    static void Install(KT_Desktop* desktop);

    // Takes over the document windows the application has open now, in its
    // front-to-back order.
    void TakeOverWindows();

    // A window (not null) goes to the front of the list.
    virtual void AddWindow(tk::Window* window);
    virtual void RemoveWindow(tk::Window* window);
    // The open windows, front first.
    std::vector<tk::Window*> GetWindows() const;
    // Moves a window to the front of the list; a window the list does not
    // hold yet (opened after the desktop was installed) joins it there.
    virtual void BringToFront(tk::Window* window);
    // The first open window of the list with that native handle; null when
    // none.
    tk::Window* FindByNativeWindow(std::uintptr_t handle) const;
    // Redraws the whole task window.
    void RedrawTaskWindow();

    tk::Application* GetApplication() const { return app_; }

private:
    void Watch(tk::Window* window);

    tk::Application* app_;
    std::vector<tk::Window*> windows_;
    // Owns the connections that take destroyed windows off the list.
    std::unique_ptr<QObject> watcher_;
};
