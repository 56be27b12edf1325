// Paths that are not UTF-8 carried to the page and back without losing a byte.
#include "pagepath.h"

#include <gtest/gtest.h>

namespace dorvo {
namespace {

TEST(PagePath, UTF8PathsTravelAsTheyAreOthersAsFileURIs) {
  struct Case {
    std::string path, page;
  } cases[] = {
      {"/home/u/book.pdf", "/home/u/book.pdf"},
      {"/home/u/کتاب 100%.pdf", "/home/u/کتاب 100%.pdf"},
      {"/old/\xff\xfe.pdf", "file:///old/%FF%FE.pdf"},
      {"/old/کتاب-\xe9t\xe9 100%.pdf", "file:///old/کتاب-%E9t%E9 100%25.pdf"},
      {"/cut/\xd9", "file:///cut/%D9"},                      // a character cut short
      {"/overlong/\xc0\xaf", "file:///overlong/%C0%AF"},     // "/" written in two bytes
      {"/surrogate/\xed\xa0\x80", "file:///surrogate/%ED%A0%80"},
      {"file:x.pdf", "file://file:x.pdf"},                   // looks like the other form: moved into it
      {"", ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(pagePath(c.path), c.page) << c.path;
    EXPECT_EQ(hostPath(c.page), c.path) << c.page;
  }
}

TEST(PagePath, EveryByteComesBack) {
  std::string all = "/";
  for (int b = 1; b < 256; ++b) all += char(b);
  EXPECT_EQ(hostPath(pagePath(all)), all);
  std::string page = pagePath(all);
  EXPECT_TRUE(page.starts_with("file:///"));
}

TEST(PagePath, TextsOfTheOtherFormThatAreBrokenStayAsTheyAre) {
  for (const char* text : {"file:///a%", "file:///a%F", "file:///a%zz.pdf", "relative.pdf", "file:/a.pdf"}) {
    EXPECT_EQ(hostPath(text), text);
  }
}

}  // namespace
}  // namespace dorvo
