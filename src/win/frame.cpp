/*
 * Computes window placement, DPI scaling and border hits from plain numbers, without calling the
 * system. Rectangles leave out their right and bottom edges, and the border zone scales with the
 * DPI.
 */
#include "win/frame.h"

#include <algorithm>

namespace dorvo::win {

int dpiOr96(int dpi) { return dpi > 0 ? dpi : 96; }

// Fractions are dropped, so converting there and back can lose a pixel: 6 at 120 DPI gives 7, and
// unscaled turns 7 into 5.
int64_t scaled(int64_t size96, int dpi) { return size96 * dpi / 96; }

int64_t unscaled(int64_t pixels, int dpi) { return pixels * 96 / dpi; }

Rect centredIn(Rect area, int64_t width, int64_t height) {
  int64_t left = area.left + (area.width() - width) / 2;
  int64_t top = area.top + (area.height() - height) / 2;
  return {int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)};
}

Rect fittedIn(Rect area, int64_t x, int64_t y, int64_t width, int64_t height) {
  // Shrinking comes first, because clamp needs an upper bound no lower than its lower one.
  width = std::min<int64_t>(width, area.width());
  height = std::min<int64_t>(height, area.height());
  int64_t left = std::clamp<int64_t>(x, area.left, area.right - width);
  int64_t top = std::clamp<int64_t>(y, area.top, area.bottom - height);
  return {int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)};
}

int borderWidth(int dpi) { return int(scaled(6, dpi)); }

Hit borderHit(Rect r, int dpi, int32_t x, int32_t y) {
  int b = borderWidth(dpi);
  // With right = 100 at 96 DPI, x from 94 on counts as the right border.
  bool top = y < r.top + b, bottom = y >= r.bottom - b;
  bool left = x < r.left + b, right = x >= r.right - b;
  if (top && left) return Hit::TopLeft;
  if (top && right) return Hit::TopRight;
  if (bottom && left) return Hit::BottomLeft;
  if (bottom && right) return Hit::BottomRight;
  if (top) return Hit::Top;
  if (bottom) return Hit::Bottom;
  if (left) return Hit::Left;
  if (right) return Hit::Right;
  return Hit::Client;
}

std::optional<Hit> edgeHit(std::string_view edge) {
  struct Entry {
    std::string_view name;
    Hit hit;
  };
  static constexpr Entry edges[] = {
      {"n", Hit::Top},         {"s", Hit::Bottom},       {"w", Hit::Left},
      {"e", Hit::Right},       {"nw", Hit::TopLeft},     {"ne", Hit::TopRight},
      {"sw", Hit::BottomLeft}, {"se", Hit::BottomRight},
  };
  for (const Entry& e : edges) {
    // The match is exact and case-sensitive; other names give nullopt.
    if (e.name == edge) return e.hit;
  }
  return std::nullopt;
}

// Each cast keeps the low eight bits, so 0x112233 gives 0x11, 0x22 and 0x33.
Rgb rgbOf(uint32_t c) { return {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)}; }

}  // namespace dorvo::win
