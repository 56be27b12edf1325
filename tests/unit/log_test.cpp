/*
 * Writes entries through logf into a file in a temporary folder and reads the file back to check
 * form, rotation, silence on failure and whole entries under concurrent writers. The log path is
 * shared state set by setLogFile, so the fixture sets it before each test and replaces it
 * afterwards. The last test checks the local time stamp under three time zones.
 */
#include "log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <thread>

#include "testutil.h"

namespace dorvo {
namespace {

using test::TempDir;

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { setLogFile(dir / "error.log"); }
  void TearDown() override { setLogFile(""); }
  TempDir dir;
};

TEST_F(LogTest, EntryHasTimeAndMessageOnOneLine) {
  logf("save {}: {}", "/x/settings.json", "disk full");
  std::string text = test::slurp(dir / "error.log");
  std::regex form(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\] save /x/settings.json: disk full\n)");
  EXPECT_TRUE(std::regex_match(text, form)) << text;
}

TEST_F(LogTest, MultiLineMessagesStayWhole) {
  logf("fatal: {}\n{}", "boom", "frame 1\nframe 2");
  logf("second");
  std::string text = test::slurp(dir / "error.log");
  // The closing "\n[" shows that the next entry starts on its own line, directly after the last
  // frame.
  EXPECT_NE(text.find("] fatal: boom\nframe 1\nframe 2\n["), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("] second\n"));
}

TEST_F(LogTest, RotatesOnlyPastOneMebibyte) {
  struct Case {
    size_t size;
    bool rotates;
  } cases[] = {{1048576, false}, {1048577, true}};
  // The size is judged before the new entry is added: a file of exactly 1048576 bytes is still
  // appended to, though it then ends above the limit. One byte more and the whole old text moves
  // to error.log.old.
  for (auto& c : cases) {
    std::remove((dir / "error.log.old").c_str());
    std::string big(c.size, 'x');
    test::spit(dir / "error.log", big);
    logf("next");
    std::string now = test::slurp(dir / "error.log");
    if (c.rotates) {
      EXPECT_EQ(test::slurp(dir / "error.log.old"), big);
      EXPECT_EQ(now.front(), '[');
      EXPECT_TRUE(now.ends_with("] next\n"));
    } else {
      EXPECT_FALSE(test::exists(dir / "error.log.old"));
      EXPECT_TRUE(now.starts_with(big));
      EXPECT_TRUE(now.ends_with("] next\n"));
    }
  }
}

TEST_F(LogTest, UnwritableFolderIsSilent) {
  test::spit(dir / "file", "not a folder");
  setLogFile(dir / "file/error.log");
  logf("lost {}", 1);  // must neither throw nor crash
  EXPECT_EQ(test::slurp(dir / "file"), "not a folder");
}

TEST_F(LogTest, EntriesFromManyThreadsStayWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) logf("thread {} entry {} {}", t, i, std::string(100, 'a' + t));
    });
  }
  for (auto& t : threads) t.join();
  std::string text = test::slurp(dir / "error.log");
  // The group takes one letter and \2{99} wants the same letter 99 times more, 100 in all, so a
  // line mixed from two threads cannot match.
  std::regex line(R"(\[[^\]]+\] thread (\d) entry \d+ ([a-d])\2{99})");
  size_t count = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l); ++count) ASSERT_TRUE(std::regex_match(l, line)) << l;
  EXPECT_EQ(count, 800u);
}

TEST(Rfc3339Local, OffsetOrZ) {
  const char* saved = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer getenv returned.
  std::string old = saved ? saved : "";
  struct Case {
    const char* tz;
    const char* want;
  } cases[] = {
      {"UTC0", "2025-03-01T10:35:09Z"},
      {"<+0330>-3:30", "2025-03-01T14:05:09+03:30"},
      {"<-05>5", "2025-03-01T05:35:09-05:00"},
  };
  for (auto& c : cases) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    // POSIX zones count westwards, so "<-05>5" is five hours behind UTC and "-3:30" is ahead:
    // 10:35:09 becomes 14:05:09.
    EXPECT_EQ(rfc3339Local(1740825309), c.want) << c.tz;
  }
  if (saved) ::setenv("TZ", old.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace dorvo
