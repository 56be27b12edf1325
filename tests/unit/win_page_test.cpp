/*
 * Feeds fixed inputs to the functions behind the web page's requests and messages, and compares
 * what they return. Most tests walk a table of cases and print the failing input next to the
 * mismatch. An empty optional in a table means the input is refused, which is kept apart from an
 * accepted but empty result. Only the byte range test touches the disk, with a file in a temporary
 * folder.
 */
#include "win/page.h"

#include <gtest/gtest.h>

#include <map>

#include "testutil.h"

namespace dorvo::win {
namespace {

// The query and fragment are cut off and the path is percent-decoded, so %2F ends up as a plain
// slash in it. The host keeps its port and its letter case but loses a user name before the @. A
// URL without a path gives "" rather than "/". A cut-off or non-hex escape, or a missing or
// malformed scheme, refuses the whole URL.
TEST(WinPage, UrlsSplitIntoHostAndDecodedPath) {
  struct Case {
    const char* url;
    std::optional<UrlParts> want;
  } cases[] = {
      {"https://dorvo.localhost/ui/index.html", UrlParts{"dorvo.localhost", "/ui/index.html"}},
      {"https://dorvo.localhost/doc/ab12?x=1#top", UrlParts{"dorvo.localhost", "/doc/ab12"}},
      {"https://dorvo.localhost/ui/a%20b%2Fc.js", UrlParts{"dorvo.localhost", "/ui/a b/c.js"}},
      {"dorvo://app/ui/%D8%A8.css", UrlParts{"app", "/ui/\u0628.css"}},
      {"https://dorvo.localhost", UrlParts{"dorvo.localhost", ""}},
      {"https://dorvo.localhost?q", UrlParts{"dorvo.localhost", ""}},
      {"https://dorvo.localhost:8443/x", UrlParts{"dorvo.localhost:8443", "/x"}},
      {"https://me@evil.example/x", UrlParts{"evil.example", "/x"}},
      {"https://DORVO.localhost/x", UrlParts{"DORVO.localhost", "/x"}},
      {"https://dorvo.localhost/bad%2", std::nullopt},
      {"https://dorvo.localhost/bad%zz", std::nullopt},
      {"/ui/index.html", std::nullopt},
      {"://dorvo.localhost/", std::nullopt},
      {"1http://dorvo.localhost/", std::nullopt},
      {"", std::nullopt},
  };
  for (auto& c : cases) {
    auto got = splitUrl(c.url);
    // Stops the test on a mismatch, so past the next line both optionals hold a value and can be
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->host, c.want->host) << c.url;
    EXPECT_EQ(got->path, c.want->path) << c.url;
  }
}

TEST(WinPage, AnswersAreNeverCachedNorSniffed) {
  // The third field says whether the content was found. When it is false, the given body and type
  // are replaced by a plain 404 text, while the caching and sniffing headers stay.
  Response found = responseFor({"%PDF-1.7", "application/pdf", true});
  EXPECT_EQ(found, (Response{200,
                             "OK",
                             {{"Content-Type", "application/pdf"},
                              {"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"}},
                             "%PDF-1.7"}));
  Response missing = responseFor({"ignored", "text/html", false});
  EXPECT_EQ(missing, (Response{404,
                               "Not Found",
                               {{"Content-Type", "text/plain"},
                                {"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"}},
                               "not found"}));
  EXPECT_EQ(responseFor({"", "text/plain", true}).body, "");
}

// The file has 1000 bytes, so valid offsets are 0 to 999 and both ends of a range are inclusive.
// "bytes=-100" starts at 1000 - 100 = 900, and "bytes=990-5000" is clipped to 999 - 990 + 1 = 10
// bytes. A start at or past 1000, or a suffix of zero bytes, gives 416. Several ranges, reversed
// ends, an overflowing number or other malformed text are ignored, and the whole file is sent with
// 200.
TEST(WinPage, AFileAnswerIsServedByByteRanges) {
  test::TempDir dir;
  test::spit(dir / "doc.pdf", std::string(1000, 'x'));
  std::string err;
  auto file = FileBody::open(dir / "doc.pdf", fileStamp(dir / "doc.pdf"), err);
  ASSERT_TRUE(file) << err;
  struct Case {
    const char* range;
    int status;
    int64_t from, length;
    const char* contentRange;  // "" for none
  } cases[] = {
      {"", 200, 0, 1000, ""},
      {"bytes=0-99", 206, 0, 100, "bytes 0-99/1000"},
      {"bytes=500-599", 206, 500, 100, "bytes 500-599/1000"},
      {"bytes=900-999", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=900-", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=-100", 206, 900, 100, "bytes 900-999/1000"},
      {"bytes=-5000", 206, 0, 1000, "bytes 0-999/1000"},
      {"bytes=990-5000", 206, 990, 10, "bytes 990-999/1000"},
      {"bytes=1000-", 416, 0, 0, "bytes */1000"},
      {"bytes=1000-1100", 416, 0, 0, "bytes */1000"},
      {"bytes=-0", 416, 0, 0, "bytes */1000"},
      {"bytes=0-9,20-29", 200, 0, 1000, ""},
      {"bytes=9-0", 200, 0, 1000, ""},
      {"bytes=x-9", 200, 0, 1000, ""},
      {"bytes=-", 200, 0, 1000, ""},
      {"bytes 0-9", 200, 0, 1000, ""},
      {"lines=0-9", 200, 0, 1000, ""},
      {"bytes=99999999999999999999-", 200, 0, 1000, ""},
  };
  for (auto& c : cases) {
    Response r = responseFor({"", "application/pdf", true, file}, c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.file != nullptr, c.status != 416) << c.range;
    EXPECT_EQ(r.from, c.from) << c.range;
    EXPECT_EQ(r.length, c.length) << c.range;
    // Indexing this map yields "" for a header that was not sent, which is how rows with an empty
    // contentRange check that it is absent.
    std::map<std::string, std::string> h(r.headers.begin(), r.headers.end());
    EXPECT_EQ(h["Accept-Ranges"], "bytes") << c.range;
    EXPECT_EQ(h["Content-Length"], std::to_string(c.length)) << c.range;
    EXPECT_EQ(h["Content-Range"], c.contentRange) << c.range;
    EXPECT_EQ(h["Cache-Control"], "no-store") << c.range;
  }
  // Other answers know nothing of ranges.
  EXPECT_EQ(responseFor({"body{}", "text/css", true}, "bytes=0-1").status, 200);
}

// An empty list of bands is a valid answer and differs from a refusal. A band with three numbers,
// a number in quotes, a missing or non-array "a", and JSON without its closing brace are refused.
TEST(WinPage, BandsAreListsOfFourNumbers) {
  struct Case {
    const char* text;
    std::optional<std::vector<Split>> want;
  } cases[] = {
      {R"({"c":"bands","a":[[0,40,12.5,300],[0,40,900,1200]]})",
       std::vector<Split>{{0, 40, 12.5, 300}, {0, 40, 900, 1200}}},
      {R"({"c":"bands","a":[]})", std::vector<Split>{}},
      {R"({"c":"bands","a":[[0,40,12.5]]})", std::nullopt},
      {R"({"c":"bands","a":[[0,40,"12",300]]})", std::nullopt},
      {R"({"c":"bands","a":{"x":1}})", std::nullopt},
      {R"({"c":"bands"})", std::nullopt},
      {R"({"c":"bands","a":[[0,40,1,2]])", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parseBands(c.text), c.want) << c.text;
}

TEST(WinPage, DroppedFilesAreTakenFromTheFirst32Objects) {
  std::vector<std::optional<std::string>> objects;
  for (int i = 0; i < 40; ++i) {
    // Objects 3, 13, 23 and 33 are no files; the last of them lies beyond the limit of 32.
    if (i % 10 == 3) {
      objects.push_back(std::nullopt);  // not a file
    } else {
      objects.push_back("/f/" + std::to_string(i) + ".pdf");
    }
  }
  std::vector<std::string> paths = filePaths(objects);
  ASSERT_EQ(paths.size(), 29u);  // 32 looked at, 3 of them no files
  EXPECT_EQ(paths.front(), "/f/0.pdf");
  EXPECT_EQ(paths[3], "/f/4.pdf");
  // The limit counts objects looked at, not paths found. Counting paths would go on to object 35
  // and return 32 of them.
  EXPECT_EQ(paths.back(), "/f/31.pdf");
  EXPECT_TRUE(filePaths({std::nullopt}).empty());
}

TEST(WinPage, PageNameIsWhatFollowsTheLastSlash) {
  EXPECT_EQ(pageName("https://dorvo.localhost/ui/index.html"), "index.html");
  EXPECT_EQ(pageName("https://dorvo.localhost/"), "");
  EXPECT_EQ(pageName("index.html"), "index.html");
}

}  // namespace
}  // namespace dorvo::win
