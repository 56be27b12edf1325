#pragma once
// The still picture that covers a window while one of its edges is dragged: a copy of the page
// taken when the drag began, drawn at the window's changing size so that the page's caption bars
// keep their ends in place and only the free space between them stretches.
#include <chrono>
#include <cstdint>
#include <vector>

#include "win/frame.h"

namespace dorvo::win {

// After the drag ended the picture goes this long after the page said it has drawn itself at the
// new size, and at the latest this long after the end.
inline constexpr std::chrono::milliseconds kStillAfterFrame{20};
inline constexpr std::chrono::milliseconds kStillLongest{700};

// One copy from the picture into the window, in device pixels: a plain copy when the source and
// the target have the same size, else the source stretched over the target.
struct StillCopy {
  int32_t sx, sy, sw, sh;  // source rectangle in the picture
  int32_t dx, dy, dw, dh;  // target rectangle in the window
  bool operator==(const StillCopy&) const = default;
};

// How a picture of pw × ph device pixels is drawn into a window of cw × ch: in a right-to-left page
// it hangs on the right edge, else on the left; the bars (CSS pixels, sorted by top, dpi the
// window's) keep their left part at the left edge and their right part at the right edge, the
// column at the start of the free space stretched between them. Rows and columns beyond the
// picture repeat its last row or edge column.
std::vector<StillCopy> stillCopies(int32_t pw, int32_t ph, int32_t cw, int32_t ch, bool rightToLeft, int dpi,
                                   const std::vector<Split>& bars);

}  // namespace dorvo::win
