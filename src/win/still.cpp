#include "win/still.h"

#include <algorithm>
#include <cmath>

namespace dorvo::win {
namespace {

struct Painter {
  int32_t pw;
  int32_t d, e, f;  // where the picture starts, where it ends, the strip right of it
  std::vector<StillCopy> out;

  void copy(int32_t sx, int32_t sy, int32_t w, int32_t h, int32_t dx, int32_t dy) {
    if (w > 0 && h > 0) out.push_back({sx, sy, w, h, dx, dy, w, h});
  }
  void stretch(int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh) {
    if (sw > 0 && sh > 0 && dw > 0 && dh > 0) out.push_back({sx, sy, sw, sh, dx, dy, dw, dh});
  }
  // Rows outside the bars: the picture where it hangs, its edge columns repeated beside it.
  void plain(int32_t y0, int32_t y1) {
    int32_t h = y1 - y0;
    copy(0, y0, pw, h, d, y0);
    if (d > 0) stretch(0, y0, 1, h, 0, y0, d, h);
    if (f > 0) stretch(pw - 1, y0, 1, h, e, y0, f, h);
  }
};

// A CSS value cut to a whole number, then scaled to device pixels.
int64_t cut(double css) {
  if (!std::isfinite(css)) return 0;
  return int64_t(std::clamp(css, -1e9, 1e9));
}

}  // namespace

std::vector<StillCopy> stillCopies(int32_t pw, int32_t ph, int32_t cw, int32_t ch, bool rightToLeft, int dpi,
                                   const std::vector<Split>& bars) {
  if (pw <= 0 || ph <= 0 || cw <= 0 || ch <= 0) return {};
  if (dpi <= 0) dpi = 96;
  Painter p{pw, 0, 0, 0, {}};
  p.d = rightToLeft ? cw - pw : 0;
  p.e = p.d + pw;
  p.f = cw - p.e;

  int32_t h = 0;  // the first row not drawn yet
  for (const Split& bar : bars) {
    int64_t v = std::max<int64_t>(cut(bar[0]) * dpi / 96, h);
    int64_t w = std::min<int64_t>(cut(bar[1]) * dpi / 96, ph);
    int64_t a = (cut(bar[2]) * dpi + 95) / 96;
    int64_t u = cut(bar[3]) * dpi / 96;
    if (!(v < w && a > 0 && a <= u && u < pw)) continue;
    if (h < v) p.plain(h, int32_t(v));
    int32_t top = int32_t(v), rows = int32_t(w - v), A = int32_t(a), U = int32_t(u);
    int32_t B = cw - (pw - U);  // where the right part starts, so that it ends at the right edge
    if (!rightToLeft) {
      // The left part stays whole; a narrower window cuts the right part's left end.
      int32_t m = std::max(0, A - B);
      p.copy(U + m, top, std::max(0, pw - U - m), rows, B + m, top);
      p.copy(0, top, A, rows, 0, top);
    } else {
      // The right part stays whole; a narrower window cuts the left part's right end.
      p.copy(0, top, std::max(0, std::min(A, B)), rows, 0, top);
      p.copy(U, top, pw - U, rows, B, top);
    }
    if (B - A > 0) p.stretch(A, top, 1, rows, A, top, B - A, rows);
    h = int32_t(w);
  }
  if (h < ph) p.plain(h, ph);
  if (ch > ph) {
    int32_t below = ch - ph;
    p.stretch(0, ph - 1, pw, 1, p.d, ph, pw, below);
    if (p.d > 0) p.stretch(0, ph - 1, 1, 1, 0, ph, p.d, below);
    if (p.f > 0) p.stretch(pw - 1, ph - 1, 1, 1, p.e, ph, p.f, below);
  }
  return p.out;
}

}  // namespace dorvo::win
