#include "win/still.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace dorvo::win {
namespace {

// A window of cw × ch painted with the copies: for each pixel, the picture pixel it shows and the
// copy that drew it.
struct Painted {
  struct Pixel {
    int32_t column = -1, row = -1, copy = -1;  // -1: nothing drawn here
  };
  int32_t cw, ch;
  std::vector<Pixel> at;

  Painted(int32_t w, int32_t h, const std::vector<StillCopy>& copies) : cw(w), ch(h), at(size_t(w) * h) {
    for (size_t i = 0; i < copies.size(); i++) {
      const StillCopy& c = copies[i];
      for (int32_t y = std::max(0, c.dy); y < std::min(ch, c.dy + c.dh); y++) {
        for (int32_t x = std::max(0, c.dx); x < std::min(cw, c.dx + c.dw); x++) {
          at[size_t(y) * cw + x] = {c.sx + (x - c.dx) * c.sw / c.dw, c.sy + (y - c.dy) * c.sh / c.dh, int32_t(i)};
        }
      }
    }
  }
  // One row as runs "x0-x1:c0-c1" (picture columns c0..c1 side by side) or "x0-x1:c" (column c
  // stretched), one run per copy; "x0-x1:-" where nothing is drawn.
  std::string row(int32_t y) const {
    const Pixel* line = &at[size_t(y) * cw];
    std::string out;
    for (int32_t x = 0, end; x < cw; x = end + 1) {
      for (end = x; end + 1 < cw && line[end + 1].copy == line[x].copy;) end++;
      int32_t c0 = line[x].column, c1 = line[end].column;
      if (!out.empty()) out += " ";
      out += std::to_string(x) + "-" + std::to_string(end) + ":";
      out += c0 < 0 ? "-" : c0 == c1 ? std::to_string(c0) : std::to_string(c0) + "-" + std::to_string(c1);
    }
    return out;
  }
  int32_t sourceRow(int32_t x, int32_t y) const { return at[size_t(y) * cw + x].row; }
};

const std::vector<Split> kBar{{0, 40, 300, 700}};

TEST(WinStill, BarsKeepTheirEndsAndTheFreeSpaceStretches) {
  struct Case {
    const char* label;
    int32_t cw;
    bool rtl;
    std::string bar, below;
  } cases[] = {
      {"wider", 1200, false, "0-299:0-299 300-899:300 900-1199:700-999", "0-999:0-999 1000-1199:999"},
      {"narrower", 800, false, "0-299:0-299 300-499:300 500-799:700-999", "0-799:0-799"},
      // The right part would start left of the left part's end: it loses its left end instead.
      {"much narrower", 500, false, "0-299:0-299 300-499:800-999", "0-499:0-499"},
      {"right to left, wider", 1200, true, "0-299:0-299 300-899:300 900-1199:700-999", "0-199:0 200-1199:0-999"},
      // Right to left the right part stays whole and the left part loses its right end.
      {"right to left, much narrower", 500, true, "0-199:0-199 200-499:700-999", "0-499:500-999"},
      {"same size", 1000, false, "0-299:0-299 300-699:300 700-999:700-999", "0-999:0-999"},
  };
  for (const Case& c : cases) {
    Painted p(c.cw, 60, stillCopies(1000, 60, c.cw, 60, c.rtl, 96, kBar));
    EXPECT_EQ(p.row(0), c.bar) << c.label;
    EXPECT_EQ(p.row(39), c.bar) << c.label;
    EXPECT_EQ(p.row(40), c.below) << c.label;
    EXPECT_EQ(p.row(59), c.below) << c.label;
  }
}

TEST(WinStill, ATallerWindowRepeatsThePicturesLastRow) {
  Painted p(1200, 80, stillCopies(1000, 60, 1200, 80, true, 96, kBar));
  EXPECT_EQ(p.row(79), "0-199:0 200-1199:0-999");
  EXPECT_EQ(p.sourceRow(0, 79), 59);
  EXPECT_EQ(p.sourceRow(600, 60), 59);
  EXPECT_EQ(p.sourceRow(600, 59), 59);
  // A lower window simply cuts the picture.
  Painted low(1000, 50, stillCopies(1000, 60, 1000, 50, false, 96, kBar));
  EXPECT_EQ(low.row(49), "0-999:0-999");
}

TEST(WinStill, BarsAreScaledToDevicePixelsAndOddOnesSkipped) {
  // At 144 DPI a bar with left 10.7 and right 20.2 gives A = (10 × 144 + 95) ÷ 96 = 15 and
  // U = 20 × 144 ÷ 96 = 30; its rows 0–4 × 1.5.
  Painted scaled(100, 20, stillCopies(60, 20, 100, 20, false, 144, {{0, 4, 10.7, 20.2}}));
  EXPECT_EQ(scaled.row(0), "0-14:0-14 15-69:15 70-99:30-59");
  EXPECT_EQ(scaled.row(5), "0-14:0-14 15-69:15 70-99:30-59");
  EXPECT_EQ(scaled.row(6), "0-59:0-59 60-99:59");

  struct Case {
    const char* label;
    Split bar;
  } skipped[] = {
      {"left x 0", {0, 40, 0, 700}},
      {"right x at the picture's width", {0, 40, 300, 1000}},
      {"right x beyond it", {0, 40, 300, 1400}},
      {"right before left", {0, 40, 700, 300}},
      {"no rows", {40, 40, 300, 700}},
      {"below the picture", {70, 90, 300, 700}},
      {"not a number", {0, 40, std::nan(""), 700}},
  };
  for (const Case& c : skipped) {
    Painted p(1200, 60, stillCopies(1000, 60, 1200, 60, false, 96, {c.bar}));
    EXPECT_EQ(p.row(0), "0-999:0-999 1000-1199:999") << c.label;
  }
  // Overlapping bars: the second starts where the first ended.
  Painted two(1200, 60, stillCopies(1000, 60, 1200, 60, false, 96, {{0, 40, 300, 700}, {20, 50, 100, 900}}));
  EXPECT_EQ(two.row(39), "0-299:0-299 300-899:300 900-1199:700-999");
  EXPECT_EQ(two.row(40), "0-99:0-99 100-1099:100 1100-1199:900-999");
}

TEST(WinStill, NothingIsDrawnForAnEmptyPictureOrWindow) {
  EXPECT_TRUE(stillCopies(0, 60, 1200, 60, false, 96, kBar).empty());
  EXPECT_TRUE(stillCopies(1000, 60, 0, 60, false, 96, kBar).empty());
  EXPECT_TRUE(stillCopies(1000, 60, 1200, -5, false, 96, kBar).empty());
}

}  // namespace
}  // namespace dorvo::win
