// pdf.js takes a right-to-left run's glyphs as drawn, left to right, and reverses the run's text to
// reading order. A glyph that stands for several letters (the lam-alef ligature, «لا», as
// LibreOffice and most shaping producers write it) is one glyph but several characters, so the
// reversal swaps its letters too («ال»). pdf.js builds each such ToUnicode entry with a single
// String.fromCodePoint call of several code points (the only call of that form in its worker);
// handing right-to-left ones over reversed lets the run's reversal put them back in order, as
// older pdf.js versions did themselves. Loaded by the worker before pdf.js.
const RTL_START = /^[\u0590-\u08FF\uFB1D-\uFDFF\uFE70-\uFEFC]/;
const fromCodePoint = String.fromCodePoint;

function reversedIfRtl(text) {
  const chars = [...text];
  return chars.length > 1 && RTL_START.test(text) ? chars.reverse().join('') : text;
}

String.fromCodePoint = function (...points) {
  const text = fromCodePoint.apply(String, points);
  return points.length > 1 ? reversedIfRtl(text) : text;
};
