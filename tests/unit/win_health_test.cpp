// Page checks and engine recovery on the fake backend: heartbeats, the probe's verdicts, rebuild
// limits, engine failures within and beyond ten minutes, and the engine restart.
#include "win/health.h"

#include <gtest/gtest.h>

#include <deque>

#include "fake_backend.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

const std::string kEngine(kEngineName);  // the name the log lines use on this system

using Journal = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

constexpr const char* kOrigin = "dorvo://app/";
constexpr const char* kPage = "dorvo://app/ui/index.html";
constexpr const char* kBeat = R"(post T:{"ev":"hb"})";
constexpr const char* kAnswer = R"({"c":"hb"})";

class WinHealth : public ::testing::Test {
 protected:
  void SetUp() override {
    host.now = [this] { return clock; };
    health.now = [this] { return clock; };
    health.background = [](std::function<void()> work) { work(); };
    hooks().OnRestart = [this] { app.push_back("restart program"); };
    health.start();
  }
  void TearDown() override { hooks().OnRestart = nullptr; }

  FramelessWindow& window() {
    Options o;
    o.Width = 1100;
    o.Height = 780;
    return windows.NewWindow(o);
  }
  WebOptions options() {
    WebOptions o;
    o.URL = kPage;
    o.OnReplaced = [this] { app.push_back("replaced"); };
    return o;
  }
  // Completes the newest creation; its view's journal is journals.back().
  void complete() {
    journals.emplace_back();
    views.push_back(engine.succeed(engine.creations.size() - 1, journals.back()));
    ui.pass();
  }
  // A shown window with a page that is set up.
  std::shared_ptr<WebView> page(FramelessWindow& w) {
    w.Show();
    auto web = host.Attach(w, options());
    complete();
    return web;
  }
  // Moves time in steps of 100 ms, the UI loop running after each.
  void advance(std::chrono::milliseconds by) {
    for (auto done = 0ms; done < by; done += 100ms) {
      clock += 100ms;
      timers.advance(100ms);
      ui.pass();
    }
  }
  int count(const Journal& j, const std::string& what) { return int(std::count(j.begin(), j.end(), what)); }

  test::FakeDesktop desktop;
  test::FakeUi ui;
  test::LogCapture logs;
  test::ManualTimers timers;
  test::FakeEngine engine;
  std::deque<Journal> journals;
  std::vector<test::FakeEngineView*> views;
  Windows windows{ui.tasks, desktop};
  WebHost host{ui.tasks, engine, timers, kOrigin};
  Health health{ui.tasks, windows, host, timers};
  Clock::time_point clock{};
  Journal app;  // pages replaced, program restarts
};

// What a page is sent and asked over 26 s, second by second: "12 hb" for a heartbeat at 12 s.
TEST_F(WinHealth, HeartbeatsAndInspectionsFollowThePagesAnswers) {
  struct Case {
    const char* label;
    bool answers;
    bool minimized, hidden;
    std::string want;
  } cases[] = {
      {"answers every heartbeat", true, false, false, "12 hb,16 hb,20 hb,24 hb"},
      // Unanswered at 20 s is 8 s old, not more; at 24 s the page is inspected.
      {"silent", false, false, false, "12 hb,24 probe"},
      {"minimized", true, true, false, ""},
      {"hidden", true, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    journals.clear();
    FramelessWindow& w = window();
    auto web = page(w);
    auto& native = *desktop.made.back();
    if (c.minimized) native.isMinimized = true;
    if (c.hidden) native.isVisible = false;
    Journal& j = journals.back();
    j.clear();
    std::string got;
    for (int s = 1; s <= 26; ++s) {
      size_t before = j.size();
      advance(1s);
      bool beat = false;
      for (size_t i = before; i < j.size(); ++i) {
        if (j[i] != kBeat && !j[i].starts_with("evaluate ")) continue;  // the echoes of answers
        beat = beat || j[i] == kBeat;
        got += (got.empty() ? "" : ",") + std::to_string(s) + (j[i] == kBeat ? " hb" : " probe");
      }
      if (beat && c.answers) {
        clock += 1ms;  // an answer comes after its heartbeat
        web->pageMessage(kOrigin, kAnswer);
      }
    }
    EXPECT_EQ(got, c.want);
    w.Destroy();
    ui.pass();
    advance(14s);  // the next case starts on a tick again
  }
  EXPECT_TRUE(logs.lines.empty());
}

TEST_F(WinHealth, ARestoredWindowGetsAHeartbeatAtTheNextTick) {
  FramelessWindow& w = window();
  auto web = page(w);
  desktop.made.back()->isMinimized = true;
  advance(60s);
  EXPECT_EQ(count(journals.back(), kBeat), 0);
  desktop.made.back()->isMinimized = false;
  advance(4s);
  EXPECT_EQ(count(journals.back(), kBeat), 1);
}

// The probe's outcomes once a page has been silent: the verdict, its log line and what follows.
// A print holds the page's scripts until its dialog closes: the page is neither probed nor
// rebuilt meanwhile, also when the print began during an inspection, and is checked again after.
TEST_F(WinHealth, APrintingPageIsLeftAlone) {
  for (bool duringInspection : {false, true}) {
    SCOPED_TRACE(duringInspection ? "the print begins during an inspection" : "the print begins first");
    app.clear();
    FramelessWindow& w = window();
    auto web = page(w);
    Journal& j = journals.back();
    advance(12s);  // the first heartbeat, never answered
    if (duringInspection) {
      advance(12s);
      ASSERT_TRUE(web->checking);
    }
    web->printing = true;
    advance(5min);
    EXPECT_FALSE(web->closed());
    EXPECT_TRUE(app.empty());
    EXPECT_EQ(views.back()->evaluations.size(), duringInspection ? 1u : 0u);
    web->printing = false;
    size_t beats = count(j, kBeat);
    advance(4s);
    EXPECT_EQ(count(j, kBeat), int(beats) + 1);
    EXPECT_TRUE(logs.lines.empty());
    w.Destroy();
    ui.pass();
  }
}

TEST_F(WinHealth, TheProbeDecidesBetweenAliveRebuiltAndEngineFailed) {
  const std::string stopped = "page check: dorvo://app/ui/index.html stopped sending messages (last one ";
  struct Case {
    const char* label;
    bool perPage;
    std::optional<std::optional<std::string>> probe;  // none: never answers
    bool messageAfter;
    std::string wantLog;  // after "(last one 24s ago, 1 in total): "
    Journal wantApp;
    int wantEngineNotes;
  } cases[] = {
      {"alive after the probe", false, std::optional<std::string>(R"("sent")"), true, "", {}, 0},
      {"scripts run, messages lost", false, std::optional<std::string>(R"("sent")"), false,
       R"(the page runs scripts ("sent") but its messages never arrive)", {"replaced"}, 0},
      {"the probe fails", false, std::optional<std::string>(), false,
       "the page runs scripts () but its messages never arrive", {"replaced"}, 0},
      {"no answer: the engine restarts", false, std::nullopt, false, kEngine + " does not answer at all",
       {"replaced"}, 1},
      {"no answer, a process per page: the page is rebuilt", true, std::nullopt, false,
       kEngine + " does not answer at all", {"replaced"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    engine.perPage = c.perPage;
    engine.notes = 0;
    app.clear();
    logs.lines.clear();
    FramelessWindow& w = window();
    auto web = page(w);
    advance(10s);
    web->pageMessage(kOrigin, kAnswer);  // one message, 14 s before the probe
    advance(14s);
    ASSERT_EQ(views.back()->evaluations.size(), 1u);
    EXPECT_TRUE(web->checking);
    if (c.probe) views.back()->evaluations[0](*c.probe);
    advance(1s);
    if (c.messageAfter) web->pageMessage(kOrigin, kAnswer);
    advance(3s);
    EXPECT_FALSE(web->checking);
    if (c.wantLog.empty()) {
      EXPECT_TRUE(logs.lines.empty());
      EXPECT_FALSE(web->closed());
    } else {
      ASSERT_FALSE(logs.lines.empty());
      EXPECT_EQ(logs.lines[0], stopped + "14s ago, 1 in total): " + c.wantLog);
    }
    EXPECT_EQ(app, c.wantApp);
    EXPECT_EQ(engine.notes, c.wantEngineNotes);
    if (!c.wantApp.empty()) {
      EXPECT_TRUE(web->closed());
      EXPECT_NE(w.web(), web.get());
    }
    w.Destroy();
    ui.pass();
    advance(11min);  // past the engine failure's ten minutes
  }
}

TEST_F(WinHealth, ARebuiltPageIsMadeWithTheSameOptionsAndItsProcessEnded) {
  engine.perPage = true;
  FramelessWindow& w = window();
  auto web = page(w);
  Journal& old = journals.back();
  web->processFailed(kPageExited, " (reason: crashed)");
  EXPECT_EQ(logs.lines, (Journal{"webview: dorvo://app/ui/index.html: page process exited (reason: crashed)"}));
  ui.pass();  // the rebuild waits for the loop's top level
  EXPECT_TRUE(web->closed());
  EXPECT_EQ(old.back(), "close");
  EXPECT_EQ(old[old.size() - 2], "end process");
  ASSERT_NE(w.web(), web.get());
  EXPECT_EQ(w.web()->options().URL, kPage);
  EXPECT_EQ(w.web()->rebuilds.size(), 1u);
  complete();
  EXPECT_TRUE(w.web()->ready());
  EXPECT_EQ(app, (Journal{"replaced"}));
}

TEST_F(WinHealth, ProcessFailureKinds) {
  struct Case {
    int kind;
    std::string text;
    bool rebuilt, engineRestarted;
  } cases[] = {
      {0, "browser process exited", true, true},  {1, "page process exited", true, false},
      {2, "page process does not respond", true, false}, {3, "frame process exited", false, false},
      {4, "helper process exited", false, false}, {5, "sandbox helper exited", false, false},
      {6, "graphics process exited", false, false}, {9, "process failure 9", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    logs.lines.clear();
    engine.notes = 0;
    FramelessWindow& w = window();
    auto web = page(w);
    web->processFailed(c.kind, "");
    ui.pass();
    ASSERT_FALSE(logs.lines.empty());
    EXPECT_EQ(logs.lines[0], "webview: dorvo://app/ui/index.html: " + c.text);
    EXPECT_EQ(web->closed(), c.rebuilt);
    EXPECT_EQ(engine.notes, c.engineRestarted ? 1 : 0);
    w.Destroy();
    ui.pass();
    advance(11min);
  }
}

TEST_F(WinHealth, ThreeRebuildsInTenMinutesThenTheEngineThenTheProgram) {
  FramelessWindow& w = window();
  page(w);
  for (int i = 1; i <= 3; ++i) {
    w.web()->processFailed(kPageExited, "");
    ui.pass();
    complete();
    EXPECT_EQ(w.web()->rebuilds.size(), size_t(i));
    clock += 1min;  // the page checks are not what this is about
  }
  EXPECT_EQ(engine.notes, 0);
  // A fourth within ten minutes: the engine restarts, every page made again in a new environment.
  w.web()->processFailed(kPageExited, "");
  ui.pass();
  EXPECT_EQ(engine.notes, 1);
  EXPECT_EQ(engine.ended, (Journal{"noted 1 ended within 5000ms"}));
  EXPECT_EQ(health.generation(), 1u);
  ASSERT_EQ(engine.creations.back().env, nullptr);
  complete();
  EXPECT_EQ(w.web()->rebuilds.size(), 3u);  // carried over
  // A fifth: the engine failed again within ten minutes, so the program restarts.
  w.web()->processFailed(kPageExited, "");
  ui.pass();
  EXPECT_EQ(app.back(), "restart program");
  EXPECT_EQ(logs.lines.back(),
            "page check: " + kEngine + " failed again (index.html was rebuilt too often); starting Dorvo again");
  EXPECT_EQ(count(logs.lines, "page check: dorvo://app/ui/index.html rebuilt too often"), 2);
}

TEST_F(WinHealth, RebuildsOlderThanTenMinutesNoLongerCount) {
  FramelessWindow& w = window();
  page(w);
  for (int i = 0; i < 3; ++i) {
    w.web()->processFailed(kPageExited, "");
    ui.pass();
    complete();
  }
  clock += 10min;
  w.web()->processFailed(kPageExited, "");
  ui.pass();
  complete();
  EXPECT_EQ(engine.notes, 0);
  EXPECT_EQ(w.web()->rebuilds.size(), 1u);
}

TEST_F(WinHealth, EngineFailuresWithinAndBeyondTenMinutes) {
  struct Case {
    std::chrono::minutes gap;
    bool programRestart;
  } cases[] = {{9min, true}, {10min, false}, {11min, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gap.count());
    app.clear();
    engine.notes = 0;
    advance(11min);  // no earlier failure counts
    health.engineFailed("first");
    advance(c.gap);
    health.engineFailed("second");
    EXPECT_EQ(app.empty(), !c.programRestart);
    EXPECT_EQ(engine.notes, c.programRestart ? 1 : 2);
  }
}

TEST_F(WinHealth, AnEngineRestartGivesEveryLiveWindowANewPage) {
  FramelessWindow &a = window(), &b = window(), &gone = window();
  auto pa = page(a), pb = page(b), pg = page(gone);
  logs.lines.clear();
  // The restart's second half waits, as it does off the UI thread.
  std::function<void()> later;
  health.background = [&](std::function<void()> work) { later = std::move(work); };
  health.engineFailed("index.html not ready after 10s");
  EXPECT_TRUE(pa->closed() && pb->closed() && pg->closed());
  gone.Destroy();  // while the engine restarts
  ui.pass();
  later();
  ui.pass();
  EXPECT_EQ(logs.lines, (Journal{"page check: index.html not ready after 10s; restarting " + kEngine}));
  EXPECT_NE(a.web(), pa.get());
  EXPECT_NE(b.web(), pb.get());
  EXPECT_EQ(app, (Journal{"replaced", "replaced"}));
  // One at a time, the first in a new environment.
  ASSERT_EQ(engine.creations.back().env, nullptr);
  complete();
  // The second is never made: 30 s after the restart that counts as a failure again.
  advance(30s);
  EXPECT_EQ(app.back(), "restart program");
  EXPECT_EQ(logs.lines.back(),
            "page check: " + kEngine + " failed again (index.html was not built again after the restart); starting Dorvo "
            "again");
}

TEST_F(WinHealth, ProcessesThatDoNotEndAreLogged) {
  engine.endInTime = false;
  health.engineFailed("reason");
  EXPECT_EQ(logs.lines.back(), "page check: " + kEngine + "'s processes did not end");
}

TEST_F(WinHealth, TheEngineEnderNotesTheProcessesWhenTaken) {
  auto end = health.engineEnder();
  EXPECT_EQ(engine.notes, 1);
  EXPECT_TRUE(engine.ended.empty());
  end();
  EXPECT_EQ(engine.ended, (Journal{"noted 1 ended within 5000ms"}));
}

}  // namespace
}  // namespace dorvo::win
