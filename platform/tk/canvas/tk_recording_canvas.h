// A tk::Canvas that draws nothing and records every call, with fixed,
// configurable metrics. Used by tests of model-side drawing; needs no display.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tk/tk_canvas.h"

namespace tk {

class RecordingCanvas : public Canvas {
 public:
  enum class OpKind { Text, Line, FillRect, FrameRect, Icon, Clip, ClearClip, Font };

  struct Op {
    OpKind kind = OpKind::Text;
    Point from;        // Text: (x, baseline); Line: start
    Point to;          // Line: end
    Rect rect;         // FillRect/FrameRect/Clip: the rectangle; Icon: dest
    Rect source;       // Icon: source part of the image
    std::string text;  // Text: the text; Font: the family
    Rgb colour;
    int width = 0;     // Line/FrameRect: pen width
    int iconId = 0;    // Icon: resource number
  };

  // Metrics the canvas answers: every code point is charWidth pixels wide.
  int charWidth = 7;
  FontMetrics metrics{11, 3, 1};
  bool handlingUpdate = false;

  std::vector<Op> ops;

  void SetFont(const Font& font) override {
    font_ = font;
    Op op;
    op.kind = OpKind::Font;
    op.text = font.family;
    ops.push_back(op);
  }
  Font GetFont() const override { return font_; }
  FontMetrics GetFontMetrics() const override { return metrics; }
  int TextWidth(std::string_view text) const override {
    int codePoints = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++codePoints;
    return codePoints * charWidth;
  }
  void DrawText(float x, float baselineY, std::string_view text, Rgb colour) override {
    Op op;
    op.kind = OpKind::Text;
    op.from = {x, baselineY};
    op.text = std::string(text);
    op.colour = colour;
    ops.push_back(op);
  }
  void DrawLine(Point from, Point to, Rgb colour, int width) override {
    Op op;
    op.kind = OpKind::Line;
    op.from = from;
    op.to = to;
    op.colour = colour;
    op.width = width;
    ops.push_back(op);
  }
  void FillRect(const Rect& rect, Rgb colour) override {
    Op op;
    op.kind = OpKind::FillRect;
    op.rect = rect;
    op.colour = colour;
    ops.push_back(op);
  }
  void FrameRect(const Rect& rect, Rgb colour, int width) override {
    Op op;
    op.kind = OpKind::FrameRect;
    op.rect = rect;
    op.colour = colour;
    op.width = width;
    ops.push_back(op);
  }
  void DrawIcon(int resourceId, const Rect& source, const Rect& dest) override {
    Op op;
    op.kind = OpKind::Icon;
    op.iconId = resourceId;
    op.source = source;
    op.rect = dest;
    ops.push_back(op);
  }
  void SetClip(const Rect& rect) override {
    Op op;
    op.kind = OpKind::Clip;
    op.rect = rect;
    ops.push_back(op);
  }
  void ClearClip() override {
    Op op;
    op.kind = OpKind::ClearClip;
    ops.push_back(op);
  }
  bool IsHandlingUpdate() const override { return handlingUpdate; }

  // Helpers for tests.
  void Clear() { ops.clear(); }
  std::vector<Op> OpsOf(OpKind kind) const {
    std::vector<Op> out;
    for (const Op& op : ops)
      if (op.kind == kind) out.push_back(op);
    return out;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const Op& op : ops)
      if (op.kind == OpKind::Text) out.push_back(op.text);
    return out;
  }

 private:
  Font font_;
};

}  // namespace tk
