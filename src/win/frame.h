#pragma once
// Geometry of the frameless windows: rectangles in physical pixels, sizes given at 96 DPI,
// placement, the resize border's hit test, and colours.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace dorvo::win {

struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

struct Size {
  int64_t width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

// A DPI as the system reported it; 96 when it answered none.
int dpiOr96(int dpi);
// A size given for 96 DPI in pixels at dpi, whole-number division.
int64_t scaled(int64_t size96, int dpi);
// A size in pixels at dpi given for 96 DPI.
int64_t unscaled(int64_t pixels, int dpi);

// A rectangle of the given size centred in area, halves rounded toward zero.
Rect centredIn(Rect area, int64_t width, int64_t height);

// A rectangle of the given size at (x, y), made to fit area: no larger than it, and moved inside it.
Rect fittedIn(Rect area, int64_t x, int64_t y, int64_t width, int64_t height);

// Where the pointer is on a resizable window, by the border zone. The values are Windows' hit-test
// codes, so the Windows backend answers them as they are.
enum class Hit : int {
  Client = 1,
  Left = 10,
  Right = 11,
  Top = 12,
  TopLeft = 13,
  TopRight = 14,
  Bottom = 15,
  BottomLeft = 16,
  BottomRight = 17,
};

// Width of the resize border: 6 pixels at 96 DPI.
int borderWidth(int dpi);

// The border zone under the point (x, y) of a window with these bounds; corners first.
Hit borderHit(Rect bounds, int dpi, int32_t x, int32_t y);

// The edge named by the page's edge strips: "n", "s", "w", "e", "nw", "ne", "sw", "se".
std::optional<Hit> edgeHit(std::string_view edge);

// A colour 0xRRGGBB in its parts; the byte above red is ignored.
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};
Rgb rgbOf(uint32_t colour);

// One of the page's caption bars with free space: top, bottom, left x, right x in CSS pixels.
using Split = std::array<double, 4>;

}  // namespace dorvo::win
