// pdf.js turns web and e-mail addresses in a page's text into links with one regular expression,
// which the script engine compiles when it is first used: some 90 ms on the page's thread, just
// as the first page is drawn. Engines keep compiled expressions by their source and flags, so a
// window that waits for its file or shows the home page compiles the same expression ahead, and
// pdf.js finds it ready. A page test checks that this is still pdf.js's expression.
export const LINK_FINDER = /\b(?:https?:\/\/|mailto:|www\.)(?:[\S--[\p{P}<>]]|\/|[\S--[\[\]]]+[\S--[\p{P}<>]])+|(?=\p{L})[\S--[@\p{Ps}\p{Pe}<>]]{1,64}@([\S--[[\p{P}--\-]<>]]{1,63}(?:\.[\S--[[\p{P}--\-]<>]]{1,63})+)/gv;

export function warmLinkFinder() {
  LINK_FINDER.test('www.example.org');
}
