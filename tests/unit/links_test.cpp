/*
 * Passes links through allowedLink and compares the answer with the exact text expected. Accepted
 * links come back trimmed, with the scheme in lower case, the host's letter case kept, and spaces
 * and non-ASCII bytes percent-encoded. Refused ones come back empty, whether the scheme is not on
 * the list, the host is missing or an escape is malformed.
 */
#include "links.h"

#include <gtest/gtest.h>

namespace dorvo {
namespace {

TEST(AllowedLink, WebAndMailOnly) {
  struct Case {
    std::string in;
    std::string want;  // "" = refused
  } cases[] = {
      {"https://example.com/a?b=1#c", "https://example.com/a?b=1#c"},
      {"  HTTP://Example.com/x  ", "http://Example.com/x"},
      {"https://user@host:8080/p", "https://user@host:8080/p"},
      {"https://[::1]:8080/", "https://[::1]:8080/"},
      {"mailto:someone@example.com?subject=Hi", "mailto:someone@example.com?subject=Hi"},
      {"MAILTO:a@b.c", "mailto:a@b.c"},
      {"https://example.com/a b", "https://example.com/a%20b"},
      {"https://fa.wikipedia.org/wiki/دوروو", "https://fa.wikipedia.org/wiki/%D8%AF%D9%88%D8%B1%D9%88%D9%88"},
      {"https://example.com/%41", "https://example.com/%41"},
      {"file:///etc/passwd", ""},
      {"javascript:alert(1)", ""},
      {"ms-settings:display", ""},
      {"ftp://example.com", ""},
      {"https://", ""},
      {"https:///path", ""},
      {"https:example.com", ""},
      {"http://exa mple.com/", ""},
      {"https://example.com/%zz", ""},
      {"https://example.com/\x01", ""},
      {"no scheme at all", ""},
      {":nothing", ""},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(allowedLink(c.in), c.want) << c.in;
}

TEST(AllowedLink, LengthCountsTheUntrimmedText) {
  std::string base = "https://example.com/";
  // The base is 20 characters, so 2048 - 20 = 2028 letters make exactly the longest link accepted.
  // One more letter, or one leading space, is refused.
  std::string fits = base + std::string(2048 - base.size(), 'a');
  EXPECT_EQ(allowedLink(fits), fits);
  EXPECT_EQ(allowedLink(fits + "a"), "");
  EXPECT_EQ(allowedLink(" " + fits), "");  // trimmed it would fit, but the limit is on what came
  EXPECT_EQ(allowedLink(base + std::string(3000, 'a')), "");
}

}  // namespace
}  // namespace dorvo
