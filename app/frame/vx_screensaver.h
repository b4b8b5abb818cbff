// Keeps the desktop's screen saver off while a long job runs: the
// org.freedesktop.ScreenSaver Inhibit call on the session bus, released by
// UnInhibit at the end. Without a session bus, or when no screen saver
// answers, nothing happens. Waits for the bus are bounded (kTimeoutMs).
#pragma once

#include <cstdint>
#include <string>

class VXScreenSaverInhibit {
 public:
  // Asks for the inhibition (reason: the text the desktop may show).
  explicit VXScreenSaverInhibit(const std::string& reason);
  // Releases it when it was granted.
  ~VXScreenSaverInhibit();
  VXScreenSaverInhibit(const VXScreenSaverInhibit&) = delete;
  VXScreenSaverInhibit& operator=(const VXScreenSaverInhibit&) = delete;

  // The screen saver was active (a session bus with a screen saver that
  // granted the inhibition).
  bool IsInhibited() const { return inhibited_; }
  uint32_t GetCookie() const { return cookie_; }

  // Longest wait for the screen saver's answer.
  static constexpr int kTimeoutMs = 2000;

 private:
  bool inhibited_ = false;
  uint32_t cookie_ = 0;
  // Name of the object's own bus connection (empty: none).
  std::string connection_;
};
