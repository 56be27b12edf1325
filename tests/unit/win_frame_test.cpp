/*
 * Checks the window frame's arithmetic on plain numbers, with no window or message loop. Tables of
 * worked values pin down how sizes scale from 96 DPI, which border zone a point falls in, and how
 * edge names, centring and colours convert. The tests share no state, so their order does not
 * matter.
 */
#include "win/frame.h"

#include <gtest/gtest.h>

namespace dorvo::win {
namespace {

TEST(WinFrame, SizesScaleWithWholeNumberDivision) {
  struct Case {
    int dpi;
    int64_t border, width1100, min480;
  } cases[] = {
      {96, 6, 1100, 480},
      {120, 7, 1375, 600},  // 7.5 rounds down
      {144, 9, 1650, 720},
      {192, 12, 2200, 960},
  };
  for (auto& c : cases) {
    EXPECT_EQ(borderWidth(c.dpi), c.border) << c.dpi;
    EXPECT_EQ(scaled(1100, c.dpi), c.width1100) << c.dpi;
    EXPECT_EQ(scaled(480, c.dpi), c.min480) << c.dpi;
    // Holds because these widths scale without a remainder: 1100 * 120 / 96 is exactly 1375.
    EXPECT_EQ(unscaled(c.width1100, c.dpi), 1100) << c.dpi;
  }
  EXPECT_EQ(unscaled(1001, 120), 800);  // 800.8
  EXPECT_EQ(dpiOr96(0), 96);
  EXPECT_EQ(dpiOr96(144), 144);
}

TEST(WinFrame, BorderZonesAtEveryDpi) {
  // Right and bottom are exclusive: at 96 DPI the right border covers x 894 to 899.
  const Rect r{100, 200, 900, 800};
  for (int dpi : {96, 120, 144}) {
    // Written out instead of taken from borderWidth, so a wrong width there cannot shift the
    // expected zones along with it.
    const int b = dpi == 96 ? 6 : dpi == 120 ? 7 : 9;
    const int32_t midX = 500, midY = 500;
    struct Case {
      int32_t x, y;
      Hit want;
    } cases[] = {
        {r.left, r.top, Hit::TopLeft},
        {r.left + b - 1, r.top + b - 1, Hit::TopLeft},
        {r.right - b, r.top, Hit::TopRight},
        {r.right - 1, r.top + b - 1, Hit::TopRight},
        {r.left, r.bottom - b, Hit::BottomLeft},
        {r.right - b, r.bottom - 1, Hit::BottomRight},
        {midX, r.top + b - 1, Hit::Top},
        {midX, r.top + b, Hit::Client},
        {midX, r.bottom - b, Hit::Bottom},
        {midX, r.bottom - b - 1, Hit::Client},
        {r.left + b - 1, midY, Hit::Left},
        {r.left + b, midY, Hit::Client},
        {r.right - b, midY, Hit::Right},
        {r.right - b - 1, midY, Hit::Client},
        {r.left + b, r.top + b - 1, Hit::Top},  // just past the corner
        {midX, midY, Hit::Client},
    };
    for (auto& c : cases) {
      EXPECT_EQ(borderHit(r, dpi, c.x, c.y), c.want) << "dpi " << dpi << " at " << c.x << "," << c.y;
    }
  }
}

// The whole name must match, in lower case; anything else, the empty string included, gives no
// hit.
TEST(WinFrame, EdgeNamesOfThePageStrips) {
  struct Case {
    const char* edge;
    std::optional<Hit> want;
  } cases[] = {
      {"n", Hit::Top},           {"s", Hit::Bottom},       {"w", Hit::Left},
      {"e", Hit::Right},         {"nw", Hit::TopLeft},     {"ne", Hit::TopRight},
      {"sw", Hit::BottomLeft},   {"se", Hit::BottomRight}, {"x", std::nullopt},
      {"", std::nullopt},        {"N", std::nullopt},      {"nse", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(edgeHit(c.edge), c.want) << c.edge;
}

TEST(WinFrame, CentringRoundsHalvesTowardZero) {
  EXPECT_EQ(centredIn({0, 0, 1920, 1040}, 1101, 781), (Rect{409, 129, 1510, 910}));
  // Left is -1280 - 47 = -1327, where rounding down would give -1328; the size stays 1375 × 975.
  EXPECT_EQ(centredIn({-1280, 0, 0, 1024}, 1375, 975), (Rect{-1327, 24, 48, 999}));  // larger: -47.5 -> -47
  EXPECT_EQ(centredIn({1920, 40, 3840, 1080}, 1920, 1040), (Rect{1920, 40, 3840, 1080}));
}

TEST(WinFrame, ColoursAreRedGreenBlue) {
  EXPECT_EQ(rgbOf(0x8A2002), (Rgb{0x8A, 0x20, 0x02}));
  EXPECT_EQ(rgbOf(0xFFF6F2), (Rgb{0xFF, 0xF6, 0xF2}));
  // The top byte, 0xAB, is ignored.
  EXPECT_EQ(rgbOf(0xAB160703), (Rgb{0x16, 0x07, 0x03}));
}

}  // namespace
}  // namespace dorvo::win
