// tk::Canvas on a QPainter (windows, printers, images).
#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>

#include "platform/tk/tk_canvas.h"

class QPainter;

namespace tk {

class QtCanvas : public Canvas {
 public:
  // updateRect: set while handling a paint event.
  explicit QtCanvas(QPainter& painter, const Rect* updateRect = nullptr);

  void SetFont(const Font& font) override;
  Font GetFont() const override { return font_; }
  FontMetrics GetFontMetrics() const override;
  int TextWidth(std::string_view text) const override;
  void DrawText(float x, float baselineY, std::string_view text, Rgb colour) override;
  void DrawLine(Point from, Point to, Rgb colour, int width = 1) override;
  void FillRect(const Rect& rect, Rgb colour) override;
  void FrameRect(const Rect& rect, Rgb colour, int width = 1) override;
  void DrawIcon(int resourceId, const Rect& source, const Rect& dest) override;
  void SetClip(const Rect& rect) override;
  void ClearClip() override;
  bool IsHandlingUpdate() const override { return handlingUpdate_; }

 private:
  QPainter& p_;
  Font font_;
  bool handlingUpdate_ = false;
};

// The Qt font for a toolkit font ("courier", "helvetica" and the empty
// default map onto installed families).
QFont ToQFont(const Font& font);
// A registered image, or a null image.
QImage LoadImage(int id);
inline QRectF ToQRectF(const Rect& r) { return QRectF(r.left, r.top, r.Width(), r.Height()); }

}  // namespace tk
