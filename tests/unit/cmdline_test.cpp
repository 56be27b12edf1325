/*
 * Checks how arguments become a list of absolute files, how that list is packed into one payload
 * and unpacked, how certain environment variables are removed, and how a wait on a process ends.
 * The last two work on the real environment and real child processes, so their tests unset or reap
 * what they leave behind.
 */
#include "cmdline.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "process.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

TEST(ParseArgs, FilesFlagsAndWaitsInOrder) {
  std::vector<std::string> seen;
  auto wait = [&](const std::string& pid) { seen.push_back("wait " + pid); };
  // Relative names are joined to the directory given second and dot segments are folded, so
  // sub/./c.pdf becomes /home/u/sub/c.pdf. The empty argument and --unknown are dropped, while a
  // single dash still names a file.
  CommandLine cl = parseArgs({"a.pdf", "--after=42", "--restarted", "--unknown", "/abs/../x/b.pdf", "",
                              "sub/./c.pdf", "--after=nope", "-x.pdf"},
                             "/home/u", wait);
  EXPECT_TRUE(cl.restarted);
  EXPECT_EQ(cl.files, (std::vector<std::string>{"/home/u/a.pdf", "/x/b.pdf", "/home/u/sub/c.pdf", "/home/u/-x.pdf"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"wait 42", "wait nope"}));

  CommandLine noCwd = parseArgs({"rel.pdf", "/abs.pdf"}, "", wait);
  EXPECT_EQ(noCwd.files, (std::vector<std::string>{"/abs.pdf"}));
  EXPECT_FALSE(noCwd.restarted);
}

TEST(Handoff, PayloadRoundTrip) {
  EXPECT_EQ(handoffPayload({}, 100).payload, "show");
  EXPECT_EQ(handoffPayload({"/a.pdf", "/b c.pdf"}, 100).payload, "open\x1f/a.pdf\x1f/b c.pdf");
  EXPECT_EQ(handoffFiles("open\x1f/a.pdf\x1f/b c.pdf"), (std::vector<std::string>{"/a.pdf", "/b c.pdf"}));
  EXPECT_TRUE(handoffFiles("show").empty());
  EXPECT_TRUE(handoffFiles("open").empty());
  EXPECT_TRUE(handoffFiles("opens\x1f/a.pdf").empty());
  EXPECT_EQ(handoffFiles("open\x1f"), (std::vector<std::string>{""}));
  EXPECT_EQ(instanceNameFor(false), "Dorvo-main");
  EXPECT_EQ(instanceNameFor(true), "Dorvo-dev-main");
}

TEST(Handoff, OnlyWholeFilesWithinTheLimit) {
  std::vector<std::string> files{"/a.pdf", "/bb.pdf", "/c.pdf"};
  // "open" takes 4 bytes, the separator 1 and /a.pdf 6, which makes 11; the second file brings 19
  // and the third 26. A limit of 25 therefore stops at 19 bytes with one file left.
  struct Case {
    size_t limit;
    std::string payload;
    size_t left;
  } cases[] = {
      {26, "open\x1f/a.pdf\x1f/bb.pdf\x1f/c.pdf", 0},  // exactly fits
      {25, "open\x1f/a.pdf\x1f/bb.pdf", 1},
      {11, "open\x1f/a.pdf", 2},
      {10, "show", 3},  // not even the first file
  };
  for (const Case& c : cases) {
    Handoff h = handoffPayload(files, c.limit);
    EXPECT_EQ(h.payload, c.payload) << c.limit;
    EXPECT_EQ(h.left, c.left) << c.limit;
  }
}

TEST(CleanWebviewEnv, RemovesEveryCaseOfThePrefix) {
  for (const char* name : {"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "webview2_user_data_folder", "WebView2_X"}) {
    ::setenv(name, "1", 1);
  }
  ::setenv("MY_WEBVIEW2_KEEP", "1", 1);
  ::setenv("WEBVIEW_KEEP", "1", 1);
  cleanWebviewEnv();
  EXPECT_EQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), nullptr);
  EXPECT_EQ(std::getenv("webview2_user_data_folder"), nullptr);
  EXPECT_EQ(std::getenv("WebView2_X"), nullptr);
  EXPECT_NE(std::getenv("MY_WEBVIEW2_KEEP"), nullptr);
  EXPECT_NE(std::getenv("WEBVIEW_KEEP"), nullptr);
  ::unsetenv("MY_WEBVIEW2_KEEP");
  ::unsetenv("WEBVIEW_KEEP");
}

// The caller must reap the child. If exec fails, _exit ends it without running the exit handlers
// inherited from the test process.
pid_t startSleeper(const char* seconds) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execlp("sleep", "sleep", seconds, nullptr);
    ::_exit(127);
  }
  return pid;
}

bool exited(pid_t pid) {
  // With WNOHANG, waitid also returns 0 for a child that still runs, leaving si_pid at zero, hence
  // the pid comparison. WNOWAIT keeps the ended child available for the later waitpid.
  siginfo_t info{};
  return ::waitid(P_PID, pid_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

TEST(WaitForExit, WaitsForTheProcessOrTheLimit) {
  pid_t shortLived = startSleeper("0.3");
  waitForExit(std::to_string(shortLived), 10s);
  EXPECT_TRUE(exited(shortLived));  // returned only once it had ended
  ::waitpid(shortLived, nullptr, 0);

  pid_t longLived = startSleeper("30");
  waitForExit(std::to_string(longLived), 200ms);
  EXPECT_FALSE(exited(longLived));  // the limit ended the wait
  ::kill(longLived, SIGKILL);
  ::waitpid(longLived, nullptr, 0);

  auto start = std::chrono::steady_clock::now();
  // These six waits and the next share a bound of 5s, so a single one running to its 10s limit
  // fails the test.
  for (const char* bad : {"", "abc", "12x", "-5", "0", "99999999999"}) waitForExit(bad, 10s);
  waitForExit(std::to_string(longLived), 10s);  // gone already
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace dorvo
