#include "win/page.h"

#include <gtest/gtest.h>

namespace dorvo::win {
namespace {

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
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.url;
    if (!got) continue;
    EXPECT_EQ(got->host, c.want->host) << c.url;
    EXPECT_EQ(got->path, c.want->path) << c.url;
  }
}

TEST(WinPage, AnswersAreNeverCachedNorSniffed) {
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
