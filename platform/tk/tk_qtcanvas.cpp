/*
 * Carries out canvas calls on a QPainter that the caller owns and must keep alive. ToQFont
 * translates each font, which is set on the painter at once, so measuring and drawing use the same
 * font on the same device. Text, lines and frames set their own pen on each call, and pictures are
 * fetched by number through LoadImage.
 */
#include "platform/tk/tk_qtcanvas.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

namespace tk {

// Family names are compared in lower case, but an unknown name goes to Qt as written. A size of 0
// or less becomes 9 points.
QFont ToQFont(const Font& font) {
  QFont f;
  QString family = QString::fromStdString(font.family).toLower();
  if (family == "courier" || family == "courier new" || family == "monospace") {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
  } else if (family == "helvetica" || family == "arial" || family == "ms sans serif" || family.isEmpty()) {
    f = QFont(QStringLiteral("DejaVu Sans"));
    f.setStyleHint(QFont::SansSerif);
  } else {
    f = QFont(QString::fromStdString(font.family));
  }
  f.setPointSize(font.pointSize > 0 ? font.pointSize : 9);
  f.setBold(font.bold);
  f.setItalic(font.italic);
  return f;
}

namespace {
QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }
}  // namespace

// Only whether updateRect is null counts; the pointer is not kept.
QtCanvas::QtCanvas(QPainter& painter, const Rect* updateRect) : p_(painter) {
  handlingUpdate_ = updateRect != nullptr;
  p_.setFont(ToQFont(font_));
}

void QtCanvas::SetFont(const Font& font) {
  font_ = font;
  p_.setFont(ToQFont(font));
}

FontMetrics QtCanvas::GetFontMetrics() const {
  // Measuring against the painter's device gives that device's pixels, so a printer and a screen
  // yield different numbers for one font.
  QFontMetrics m(p_.font(), p_.device());
  return FontMetrics{m.ascent(), m.descent(), m.leading() > 0 ? m.leading() : 0};
}

int QtCanvas::TextWidth(std::string_view text) const {
  QFontMetrics m(p_.font(), p_.device());
  return m.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtCanvas::DrawText(float x, float baselineY, std::string_view text, Rgb colour) {
  p_.setPen(ToQColor(colour));
  p_.drawText(QPointF(x, baselineY), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void QtCanvas::DrawLine(Point from, Point to, Rgb colour, int width) {
  QPen pen(ToQColor(colour));
  pen.setWidth(width);
  p_.setPen(pen);
  p_.drawLine(QPointF(from.x, from.y), QPointF(to.x, to.y));
}

void QtCanvas::FillRect(const Rect& rect, Rgb colour) { p_.fillRect(ToQRectF(rect), ToQColor(colour)); }

void QtCanvas::FrameRect(const Rect& rect, Rgb colour, int width) {
  QPen pen(ToQColor(colour));
  pen.setWidth(width);
  pen.setJoinStyle(Qt::MiterJoin);
  p_.setPen(pen);
  p_.setBrush(Qt::NoBrush);
  // The pen is centred on its path, so the path moves in by half the width: a 10 by 10 frame of
  // width 2 runs from 1 to 9 and covers 0 to 10.
  const float h = static_cast<float>(width) / 2;
  p_.drawRect(QRectF(rect.left + h, rect.top + h, rect.Width() - width, rect.Height() - width));
}

void QtCanvas::DrawIcon(int resourceId, const Rect& source, const Rect& dest) {
  QImage img = LoadImage(resourceId);
  if (img.isNull()) {
    // A missing picture shows as a framed box with its number.
    p_.save();
    p_.setPen(QColor(128, 128, 128));
    p_.setBrush(QColor(230, 230, 230));
    // The outline would reach one pixel past the right and bottom edges without this.
    p_.drawRect(ToQRectF(dest).adjusted(0, 0, -1, -1));
    QFont f = p_.font();
    f.setPointSize(6);
    p_.setFont(f);
    p_.drawText(ToQRectF(dest), Qt::AlignCenter, QString::number(resourceId));
    p_.restore();
    return;
  }
  // An empty source means the whole image, scaled to dest.
  QRectF src = source.IsEmpty() ? QRectF(img.rect()) : ToQRectF(source);
  p_.drawImage(ToQRectF(dest), img, src);
}

void QtCanvas::SetClip(const Rect& rect) { p_.setClipRect(ToQRectF(rect)); }

void QtCanvas::ClearClip() { p_.setClipping(false); }

}  // namespace tk
