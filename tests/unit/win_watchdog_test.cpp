// The UI-thread watchdog with a clock moved by hand: watched calls stuck past the limit, a busy UI
// thread and its free-again report, and reports dropped after an engine restart.
#include "win/watchdog.h"

#include <gtest/gtest.h>

#include <thread>

#include "fake_backend.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

const std::string kEngine(kEngineName);  // the name the log lines use on this system

using Journal = std::vector<std::string>;

class WinWatchdog : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.tasks.now = [this] { return clock; };
    dog.now = [this] { return clock; };
    dog.generation = [this] { return generation; };
    dog.endEngine = [this] { seen.push_back("end engine"); };
    dog.engineFailed = [this](const std::string& reason) { seen.push_back("engine failed: " + reason); };
  }
  // Ticks every 2 s up to the given time; the UI thread runs its tasks between them, or is busy.
  void ticksUntil(std::chrono::seconds at, bool uiRuns = false) {
    while (clock.time_since_epoch() < at) {
      clock += 2s;
      dog.tick();
      if (uiRuns) ui.pass();
    }
  }

  test::FakeUi ui;
  test::LogCapture logs;
  Watchdog::Clock::time_point clock{};
  uint64_t generation = 7;
  Journal seen;
  Watchdog dog{ui.tasks, 8s,
               [this](Watchdog::Clock::duration busy, const std::string& task) {
                 seen.push_back("busy " + std::to_string(busy / 1s) + "s in " + task);
               },
               [this](Watchdog::Clock::duration busy) { seen.push_back("free " + std::to_string(busy / 1s) + "s"); }};
};

TEST_F(WinWatchdog, AStuckCallIsReportedOnceItsProcessesEndedAndTheRecoveryTold) {
  dog.tick();
  auto done = dog.webCall("resize index.html", false);
  ticksUntil(8s, true);
  EXPECT_TRUE(seen.empty());  // 8 s is the limit, not past it
  clock += 2s;
  dog.tick();
  EXPECT_EQ(logs.lines, (Journal{"page check: " + kEngine + " has not returned from \"resize index.html\" for 10s; ending its "
                                 "processes"}));
  ui.pass();
  ticksUntil(20s, true);  // the same call still: not reported twice
  EXPECT_EQ(logs.lines.size(), 1u);
  EXPECT_EQ(seen, (Journal{"end engine", "engine failed: " + kEngine + " did not return from resize index.html"}));
  done();

  // A later stuck call is reported again; an engine restart meanwhile drops its report.
  seen.clear();
  auto again = dog.webCall("send to index.html", false);
  ticksUntil(28s, true);
  clock += 2s;
  dog.tick();
  generation = 8;
  ui.pass();
  EXPECT_EQ(seen, (Journal{"end engine"}));
  EXPECT_EQ(logs.lines.size(), 2u);
  again();
}

TEST_F(WinWatchdog, ABusyUIThreadIsReportedOnceAndAgainWhenFree) {
  dog.tick();
  ui.pass();
  // The UI thread runs one long task; the watchdog ticks on meanwhile.
  ui.tasks.post({"long task", [this] {
                   ticksUntil(8s);
                   EXPECT_TRUE(seen.empty());  // 8 s is the limit, not past it
                   ticksUntil(10s);
                   EXPECT_EQ(seen, (Journal{"busy 10s in long task"}));
                   ticksUntil(30s);
                 }});
  ui.pass();  // the task ends at 30 s; the beats it held back run then
  EXPECT_EQ(seen.size(), 1u);
  ticksUntil(32s);
  EXPECT_EQ(seen, (Journal{"busy 10s in long task", "free 30s"}));
}

TEST_F(WinWatchdog, TasksHeldBackFromTheTopLevelCountAsBusy) {
  ui.pass();  // the loop was at its top level at 0 s
  dog.tick();
  ui.tasks.onTop({"held back", [] {}});  // outside the top level: waits for it
  // A modal loop keeps running posted tasks, so the beats are fresh, but the top level is not reached.
  while (clock.time_since_epoch() < 10s) {
    clock += 2s;
    dog.tick();
    ui.tasks.drain();
  }
  EXPECT_EQ(seen, (Journal{"busy 10s in "}));
  ui.pass();
  clock += 2s;
  dog.tick();
  EXPECT_EQ(seen.back(), "free 10s");
}

TEST_F(WinWatchdog, ASlowCallIsLogged) {
  auto done = timed("resize index.html", false);
  std::this_thread::sleep_for(600ms);
  done();
  ASSERT_EQ(logs.lines.size(), 1u);
  EXPECT_TRUE(logs.lines[0].starts_with("webview: resize index.html took ")) << logs.lines[0];
  auto quick = timed("moved index.html", false);
  quick();
  EXPECT_EQ(logs.lines.size(), 1u);
}

}  // namespace
}  // namespace dorvo::win
