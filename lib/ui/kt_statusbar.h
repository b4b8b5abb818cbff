// The program's status line: one field (100) across the bar that shows a
// default text, or a temporary text until the next ShowText(null).
#pragma once

#include <string>

#include "platform/tk/tk_controls.h"

class KT_StatusBar : public tk::StatusBar {
public:
    static constexpr int kField = 100;

    // The status bar of window, or of the task window when window is null.
    // The newest one becomes the program's status bar.
    explicit KT_StatusBar(tk::Window* window = nullptr);
    ~KT_StatusBar() override;

    // The program's status bar; null when there is none.
    static KT_StatusBar* GetStatusBar();

    // A text is shown as the temporary text. Null brings the default text
    // back when a temporary one is shown, and does nothing otherwise.
    // Nothing happens without a status bar.
    static void ShowText(const char* text);
    static void ShowText(const std::string& text) { ShowText(text.c_str()); }

    const std::string& GetDefaultText() const { return defaultText_; }
    void SetDefaultText(const std::string& text);
    // The text field 100 shows now.
    std::string GetText() const { return GetFieldText(kField); }

    // Moving the pointer over the bar ends a temporary text.
    void DoMouseMove(tk::Point p, bool shift, bool control) override;

private:
    std::string defaultText_ = " ";
};
