/*
 * Checks the text helpers one by one: quoting and cutting text, writing and rounding durations,
 * and lowering case. Apart from the cutting test, they run a table of inputs against exact
 * results. Lengths are counted in characters, not bytes, and bytes that are not valid UTF-8 must
 * come through without being lost.
 */
#include "textfmt.h"

#include <gtest/gtest.h>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace dorvo {
namespace {

TEST(Quoted, EscapesWhatCannotBePrinted) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"a\nb\tc\r\x07\b\f\v", R"("a\nb\tc\r\a\b\f\v")"},
      {std::string("nul\0x", 5), R"("nul\x00x")"},
      {"\x7f", R"("\x7f")"},
      {"\xff\xfe bad", R"("\xff\xfe bad")"},
      {"\xe2\x82", R"("\xe2\x82")"},
      {"سلام", "\"سلام\""},
      {"می\u200cشود", R"("می\u200cشود")"},
      {"\u00a0\u2028\ufeff", R"("\u00a0\u2028\ufeff")"},
      {"\U000F0000", R"("\U000f0000")"},
      {"é 😀", "\"é 😀\""},
  };
  for (auto& c : cases) EXPECT_EQ(quoteText(c.in), c.want) << c.in;
}

TEST(Quoted, CutsToCharactersBeforeQuoting) {
  std::string persian;
  // Each of these letters takes two bytes, so a cut at 120 bytes would leave 60 of them.
  for (int i = 0; i < 130; ++i) persian += "ب";
  std::string want = "\"";
  for (int i = 0; i < 120; ++i) want += "ب";
  EXPECT_EQ(quoteText(persian, 120), want + "\"");
  EXPECT_EQ(quoteText("abc", 120), "\"abc\"");
  // The limit counts characters before escaping: a and the quote are kept, and the backslash comes
  // on top.
  EXPECT_EQ(quoteText("a\"b", 2), R"("a\"")");
  EXPECT_EQ(cutChars("ابپت", 2), "اب");
  EXPECT_EQ(cutChars("abc", 40), "abc");
}

TEST(DurationText, WritesUnitLetters) {
  struct Case {
    nanoseconds in;
    const char* want;
  } cases[] = {
      {0ns, "0s"},          {1ns, "1ns"},
      {1500ns, "1.5\u00b5s"}, {730ms, "730ms"},
      {1250us, "1.25ms"},   {1250ms, "1.25s"},
      {42s, "42s"},         {90s, "1m30s"},
      {3min + 5s, "3m5s"},  {1h, "1h0m0s"},
      {2h + 5s, "2h0m5s"},  {-1500ms, "-1.5s"},
      {60s + 500ms, "1m0.5s"}, {nanoseconds(100h + 1ns), "100h0m0.000000001s"},
  };
  // From an hour up, minutes and seconds are written even when zero. Below a second a single
  // smaller unit is used, so 1500ns is 1.5µs.
  for (auto& c : cases) EXPECT_EQ(durationText(c.in), c.want) << c.in.count();
}

TEST(RoundTo, NearestWholeSecondHalvesAway) {
  struct Case {
    nanoseconds in, want;
  } cases[] = {
      {1499ms, 1s}, {1500ms, 2s}, {2500ms, 3s}, {-1500ms, -2s}, {-1400ms, -1s}, {0ms, 0s}, {184600ms, 185s},
  };
  // Halves go away from zero on both sides: 1500ms gives 2s and -1500ms gives -2s, while -1400ms
  // gives -1s.
  for (auto& c : cases) EXPECT_EQ(roundTo(c.in, 1s), c.want) << c.in.count();
  EXPECT_EQ(durationText(roundTo(184600ms, 1s)), "3m5s");
}

TEST(ToLower, FoldsCommonScriptsOnly) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Report.PDF", "report.pdf"},
      {"ÉTÉ Ünïcode", "été ünïcode"},
      {"ĀĞŁŽŸ", "āğłžÿ"},
      {"ΑΒΓ Привет ЁЖ", "αβγ привет ёж"},
      {"گزارش.PDF", "گزارش.pdf"},
      {"\xff", "\xff"},
  };
  // Letters without case and the invalid byte \xff come back unchanged.
  for (auto& c : cases) EXPECT_EQ(toLower(c.in), c.want) << c.in;
  EXPECT_TRUE(equalFold("/Home/A.pdf", "/home/a.PDF"));
  EXPECT_FALSE(equalFold("/home/a.pdf", "/home/b.pdf"));
}

}  // namespace
}  // namespace dorvo
