// Drawing surface for model code that must draw without knowing the toolkit.
//
// Tree rows, list printing and similar model-side drawing go through
// tk::Canvas. The interface has no Qt types: coordinates are floats in window
// pixels, colours are plain RGB, fonts are a small value type, icons are
// image resource numbers. The toolkit layer implements it on QPainter; tests
// use tk::RecordingCanvas (platform/tk/canvas/tk_recording_canvas.h), which
// answers fixed metrics and records every call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tk {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

namespace colours {
inline constexpr Rgb kBlack{0, 0, 0};
inline constexpr Rgb kWhite{255, 255, 255};
inline constexpr Rgb kGrey{128, 128, 128};
inline constexpr Rgb kLightGrey{192, 192, 192};
}  // namespace colours

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// left/top inclusive, right/bottom as drawn (the row geometry of the tree view
// treats all four borders as inside for hit tests).
struct Rect {
  float left = 0;
  float top = 0;
  float right = 0;
  float bottom = 0;

  bool IsEmpty() const { return right <= left || bottom <= top; }
  float Width() const { return right - left; }
  float Height() const { return bottom - top; }
  // Borders included.
  bool Contains(Point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
  bool Intersects(const Rect& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Font {
  std::string family;  // empty: the toolkit's default font
  int pointSize = 0;   // 0: the default size
  bool bold = false;
  bool italic = false;
  friend bool operator==(const Font&, const Font&) = default;
};

struct FontMetrics {
  int ascent = 0;
  int descent = 0;
  int leading = 0;
  int Height() const { return ascent + descent + leading; }
};

// Abstract drawing surface. Texts are UTF-8.
class Canvas {
 public:
  virtual ~Canvas() = default;

  // Fonts and text measures.
  virtual void SetFont(const Font& font) = 0;
  virtual Font GetFont() const = 0;
  virtual FontMetrics GetFontMetrics() const = 0;
  virtual int TextWidth(std::string_view text) const = 0;

  // Text with its baseline at y.
  virtual void DrawText(float x, float baselineY, std::string_view text, Rgb colour) = 0;

  // Lines and rectangles; width in pixels.
  virtual void DrawLine(Point from, Point to, Rgb colour, int width = 1) = 0;
  virtual void FillRect(const Rect& rect, Rgb colour) = 0;
  virtual void FrameRect(const Rect& rect, Rgb colour, int width = 1) = 0;

  // An image resource by number: the part `source` of the image (in image
  // pixels, normally (0,0)-(w,h)) is drawn scaled into `dest`.
  virtual void DrawIcon(int resourceId, const Rect& source, const Rect& dest) = 0;

  // Clipping: everything drawn afterwards is clipped to the rectangle until
  // ClearClip.
  virtual void SetClip(const Rect& rect) = 0;
  virtual void ClearClip() = 0;

  // True while the window is handling an update (paint) event; the drawing
  // code is then handed the region being redrawn and may stop drawing rows
  // that lie below it.
  virtual bool IsHandlingUpdate() const { return false; }
};

}  // namespace tk
