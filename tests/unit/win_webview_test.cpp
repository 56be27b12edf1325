/*
 * Drives the web view host and its windows against a fake engine, desktop, UI queue and timers, so
 * a page goes from queued to created, ready, failed or closed without a real browser. Tests attach
 * a page to a window, finish the engine's creation by hand with success or failure, and run a pass
 * of the UI queue, which is where the next creation and a held-back show take place. What happens
 * is compared as lists of text: one for the application, one for each engine view, one for the
 * desktop and one for the log. Time moves only when a test moves it, so limits are checked to the
 * millisecond.
 */
#include "win/webview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "fake_backend.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

using Journal = std::vector<std::string>;

constexpr const char* kOrigin = "https://dorvo.localhost/";
constexpr const char* kPage = "https://dorvo.localhost/ui/index.html";
// The log line expected when a page is given up. It ends up in the log after the engine's own
// error, so tests compare it as the last line.
constexpr const char* kGaveUp = "webview: https://dorvo.localhost/ui/index.html could not be created";

// Member order matters here: the windows and the host are built from references to the queue,
// desktop, engine and timers, so those are declared first and outlive them.
class WinWebView : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host reads the time through this callback whenever it needs it, so a later change to
    // clock is seen at once. Nothing in these tests depends on real time.
    host.now = [this] { return clock; };
    host.onEngineFailed = [this](const std::string& reason) { app.push_back("engine failed: " + reason); };
  }

  FramelessWindow& window() {
    Options o;
    o.Width = 1100;
    o.Height = 780;
    o.Resizable = true;
    return windows.NewWindow(o);
  }
  // Every callback writes to the one list app, so a test sees what was called and also in which
  // order. The lambdas hold the fixture's address, and a test may replace or null a callback
  // before attaching.
  WebOptions options() {
    WebOptions o;
    o.URL = kPage;
    o.Background = 0xFFF6F2;
    o.OnMessage = [this](const std::string& text) { app.push_back("message " + text); };
    o.OnFiles = [this](const std::string& text, const std::vector<std::string>& paths) {
      std::string line = "files " + text;
      for (auto& p : paths) line += " " + p;
      app.push_back(line);
    };
    o.OnFail = [this] { app.push_back("failed"); };
    // Only /ui/app.css exists. Any other path gets an empty Answer, which the page's request
    // handler turns into a 404.
    o.Resources = [this](std::string_view path) {
      app.push_back("get " + std::string(path));
      if (path == "/ui/app.css") return Answer{"body{}", "text/css; charset=utf-8", true};
      return Answer{};
    };
    // Accepts whatever it is given, an empty body included. The brackets in the noted line keep an
    // empty body visible, as in "upload /save/t0k []".
    o.Upload = [this](std::string_view path, std::string_view body) {
      app.push_back("upload " + std::string(path) + " [" + std::string(body) + "]");
      return Answer{R"({"ok":true})", "application/json", true};
    };
    return o;
  }
  std::shared_ptr<WebView> attach(FramelessWindow& w, WebOptions o) { return host.Attach(w, std::move(o)); }
  std::shared_ptr<WebView> attach(FramelessWindow& w) { return attach(w, options()); }

  // Completes creation i with a view; answers the journal of what the view is asked.
  Journal& succeed(size_t i) {
    // The journal is appended before the engine gets it, because the new view goes on writing
    // there after this call. The returned reference stays usable for the rest of the test.
    journals.emplace_back();
    engine.succeed(i, journals.back());
    return journals.back();
  }
  // A window whose page is set up, its view's journal cleared.
  std::pair<std::shared_ptr<WebView>, Journal*> readyPage(FramelessWindow& w) {
    auto web = attach(w);
    // Takes the newest creation to be this window's. That holds only while no other creation
    // occupies the slot; with one pending, attach would merely queue the page and the wrong view
    // would be completed.
    Journal& j = succeed(engine.creations.size() - 1);
    // The pass runs the work that setup left in the queue, so that its entries are cleared too and
    // do not turn up in the test's own expectations.
    ui.pass();
    j.clear();
    return {web, &j};
  }
  // The clock moves before the timers fire, so a callback that asks the host for the time gets the
  // new one. The pass comes last and runs what the timers queued. A test that needs elapsed time
  // but no timers adds to clock directly.
  void advance(std::chrono::milliseconds by) {
    clock += by;
    timers.advance(by);
    ui.pass();
  }

  test::FakeDesktop desktop;
  test::FakeUi ui;
  test::LogCapture logs;
  test::ManualTimers timers;
  test::FakeEngine engine;
  // A deque and not a vector: growing at the end leaves references to earlier elements valid, and
  // both the views and the tests keep such references while more views are made.
  std::deque<Journal> journals;  // one per engine view made
  Windows windows{ui.tasks, desktop, timers};
  WebHost host{ui.tasks, engine, timers, kOrigin};
  WebHost::Clock::time_point clock{};
  Journal app;  // what reached the application
};

TEST_F(WinWebView, TwoWindowsAreCreatedOneAfterTheOtherInOneEnvironment) {
  FramelessWindow &w1 = window(), &w2 = window();
  auto a = attach(w1);
  auto b = attach(w2);
  // Both pages are attached but only the first is being created. It has no environment to join
  // yet, hence the null one; the second page waits so that it can use what the first one makes.
  ASSERT_EQ(engine.creations.size(), 1u);
  EXPECT_EQ(engine.creations[0].web, a.get());
  EXPECT_EQ(engine.creations[0].env, nullptr);

  succeed(0);
  EXPECT_TRUE(a->ready());
  EXPECT_EQ(engine.creations.size(), 1u);  // an engine callback is no top level
  ui.pass();
  ASSERT_EQ(engine.creations.size(), 2u);
  EXPECT_EQ(engine.creations[1].web, b.get());
  EXPECT_EQ(engine.creations[1].env, engine.madeEnvs[0]);

  // In the shared environment a page has 10 s.
  advance(9999ms);
  EXPECT_TRUE(app.empty());
  advance(1ms);
  EXPECT_EQ(app, (Journal{"engine failed: index.html not ready after 10s"}));
  advance(30s);  // the first page is ready: its 30 s pass quietly
  EXPECT_EQ(app.size(), 1u);
}

TEST_F(WinWebView, ANewEnvironmentHas30Seconds) {
  FramelessWindow& w = window();
  // The creation is never completed. With no environment to share, the limit is 30 s instead of 10
  // s, and 29999 ms must still be quiet.
  attach(w);
  advance(29999ms);
  EXPECT_TRUE(app.empty());
  advance(1ms);
  EXPECT_EQ(app, (Journal{"engine failed: index.html not ready after 30s"}));
}

// Compares the whole list of calls made during setup, so the order is part of the check: the
// script is added and the request filter set before navigation starts, since the first page would
// otherwise load without them.
TEST_F(WinWebView, SetupPreparesTheViewAndShowsTheWindowHeldBack) {
  struct Case {
    const char* label;
    bool debug, regions;
    std::string script;
    std::chrono::milliseconds took;
    Journal want;
    Journal wantLog;
  } cases[] = {
      {"plain",
       false,
       true,
       "",
       1500ms,
       {"fit", "configure", "native regions", "background 16774898", "watch https://dorvo.localhost/*",
        "navigate https://dorvo.localhost/ui/index.html", "hidden"},
       {}},
      {"debug with a script, slow",
       true,
       false,
       "window.x=1",
       2549ms,
       {"fit", "configure debug", "native regions", "background 16774898", "watch https://dorvo.localhost/*",
        "script window.x=1", "navigate https://dorvo.localhost/ui/index.html", "hidden"},
       {"webview: page took 2.5s to start"}},
  };
  // Counts creations across the cases. Each case attaches one page and completes it, so the case
  // number is also the index of its creation.
  size_t i = 0;
  for (auto& c : cases) {
    FramelessWindow& w = window();
    test::FakeNativeWindow& native = *desktop.made.back();
    WebOptions o = options();
    o.Debug = c.debug;
    o.Script = c.script;
    auto web = attach(w, o);
    w.Show();
    // Show is called while the page is still being created: the window remembers the wish and
    // stays invisible until the page is set up and the queue has run.
    EXPECT_TRUE(w.pendingShow) << c.label;
    EXPECT_FALSE(native.isVisible) << c.label;

    // The answers of the fake are set before the creation completes, because the host takes both
    // over during setup. The second case shows that a later view replaces the values of the first.
    engine.regions = c.regions;
    engine.pid = 100 + uint32_t(i);
    // Moves the clock alone. The timers stay where they are, so only the measured start time
    // changes and no limit can expire.
    clock += c.took;
    logs.lines.clear();
    Journal& j = succeed(i++);
    EXPECT_EQ(j, c.want) << c.label;
    EXPECT_EQ(logs.lines, c.wantLog) << c.label;
    EXPECT_EQ(host.NativeRegions(), c.regions) << c.label;
    EXPECT_EQ(host.browserPid(), engine.pid) << c.label;
    EXPECT_EQ(web->readyAt(), clock) << c.label;

    j.clear();
    ui.pass();
    EXPECT_FALSE(w.pendingShow) << c.label;
    EXPECT_TRUE(native.isVisible) << c.label;
    EXPECT_EQ(j, (Journal{"visible", "focus"})) << c.label;
  }
}

TEST_F(WinWebView, AWindowDestroyedWhileQueuedIsSkipped) {
  FramelessWindow &w1 = window(), &w2 = window(), &w3 = window();
  attach(w1);
  auto b = attach(w2);
  auto c = attach(w3);
  // The destroyed page was still in the queue, so no creation is ever started for it. After the
  // first page is done the slot goes straight to the third window, as creation number two.
  w2.Destroy();
  EXPECT_TRUE(b->closed());
  succeed(0);
  ui.pass();
  ASSERT_EQ(engine.creations.size(), 2u);
  EXPECT_EQ(engine.creations[1].web, c.get());
}

TEST_F(WinWebView, AWindowDestroyedWhileBeingCreatedHandsTheSlotOn) {
  FramelessWindow &w1 = window(), &w2 = window(), &w3 = window();
  auto a = attach(w1);
  auto b = attach(w2);
  auto c = attach(w3);

  // Where the window is destroyed decides when the next creation starts. At the top level it
  // starts inside Destroy; within an event it would run the engine in the middle of the caller's
  // work, so it waits for the next pass.
  ui.atTop([&] { w1.Destroy(); });  // at the top level: at once
  ASSERT_EQ(engine.creations.size(), 2u);
  EXPECT_EQ(engine.creations[1].web, b.get());

  { // from a window's event: once it is over
    // Stands for being inside a window's event until the block ends. Leaving the block starts
    // nothing by itself, as the unchanged count after it shows.
    auto inEvent = ui.tasks.nested();
    w2.Destroy();
  }
  EXPECT_EQ(engine.creations.size(), 2u);
  ui.pass();
  ASSERT_EQ(engine.creations.size(), 3u);
  EXPECT_EQ(engine.creations[2].web, c.get());

  // The views that arrive late are closed at once and leave the slot alone.
  EXPECT_EQ(succeed(0), (Journal{"close"}));
  EXPECT_EQ(succeed(1), (Journal{"close"}));
  EXPECT_FALSE(a->ready());
  EXPECT_FALSE(b->ready());
  FramelessWindow& w4 = window();
  auto d = attach(w4);
  EXPECT_EQ(engine.creations.size(), 3u);  // c still holds the slot
  succeed(2);
  ui.pass();
  ASSERT_EQ(engine.creations.size(), 4u);
  EXPECT_EQ(engine.creations[3].web, d.get());
  EXPECT_TRUE(c->ready());
}

// The slot stays with the failing page through its second attempt, so a waiting page cannot start
// in between. Creation indices in each round: 0 is the ready page, 1 the failed attempt, 2 the
// second attempt, 3 the page that waited.
TEST_F(WinWebView, AFailureInTheSharedEnvironmentIsTriedOnceMoreInANewOne) {
  for (bool secondWorks : {true, false}) {
    SCOPED_TRACE(secondWorks ? "second attempt works" : "second attempt fails");
    // The fixture lives through both rounds, so the lists are emptied to make the indices start at
    // 0 again.
    engine.creations.clear();
    engine.madeEnvs.clear();
    app.clear();
    logs.lines.clear();
    readyPage(window());
    auto shared = engine.madeEnvs.back();

    FramelessWindow& w = window();
    auto web = attach(w);
    ASSERT_EQ(engine.creations.size(), 2u);
    EXPECT_EQ(engine.creations[1].env, shared);
    engine.fail(1, "error creating controller: Unspecified error");
    EXPECT_EQ(logs.lines, (Journal{"webview: error creating controller: Unspecified error"}));
    // After the first failure the page still counts as being created and the application hears
    // nothing. The second attempt is started by the pass below, not from within the engine's
    // failure callback.
    EXPECT_TRUE(web->creating());

    FramelessWindow& other = window();
    auto waiting = attach(other);  // the slot is still held
    ui.pass();
    ASSERT_EQ(engine.creations.size(), 3u);
    EXPECT_EQ(engine.creations[2].web, web.get());
    EXPECT_EQ(engine.creations[2].env, nullptr);

    if (secondWorks) {
      succeed(2);
      EXPECT_TRUE(web->ready());
      ui.pass();
      ASSERT_EQ(engine.creations.size(), 4u);
      EXPECT_EQ(engine.creations[3].web, waiting.get());
      EXPECT_EQ(engine.creations[3].env, engine.madeEnvs.back());  // the new environment is shared now
      EXPECT_NE(engine.madeEnvs.back(), shared);
      EXPECT_TRUE(app.empty());
    } else {
      engine.fail(2, "failed to create WebView2 environment: 0x80070005");
      EXPECT_TRUE(web->failed());
      EXPECT_EQ(logs.lines.back(), kGaveUp);
      w.Show();  // a window whose page failed is not held back
      EXPECT_FALSE(w.pendingShow);
      ui.pass();
      EXPECT_EQ(app, (Journal{"failed"}));
      ASSERT_EQ(engine.creations.size(), 4u);
      EXPECT_EQ(engine.creations[3].web, waiting.get());
      // After the second failure no environment is left to share, so the waiting page has to begin
      // a new one.
      EXPECT_EQ(engine.creations[3].env, nullptr);
    }
    succeed(3);
    advance(30s);  // pages ready or given up raise no engine failure
    EXPECT_EQ(std::count_if(app.begin(), app.end(), [](auto& a) { return a.starts_with("engine"); }), 0);
  }
}

// With no shared environment to blame there is nothing different to try: one failure logs the
// error and the final line, and the next window gets its turn with the following pass.
TEST_F(WinWebView, AFailureInANewEnvironmentGivesUpAtOnce) {
  FramelessWindow &w1 = window(), &w2 = window();
  auto a = attach(w1);
  auto b = attach(w2);
  engine.fail(0, "error calling Webview2Loader: no webview2 found");
  EXPECT_TRUE(a->failed());
  EXPECT_EQ(logs.lines, (Journal{"webview: error calling Webview2Loader: no webview2 found", kGaveUp}));
  ui.pass();
  EXPECT_EQ(app, (Journal{"failed"}));
  ASSERT_EQ(engine.creations.size(), 2u);
  EXPECT_EQ(engine.creations[1].web, b.get());
}

// A message must come from the app origin, compared literally: a missing final slash or upper-case
// letters are enough to have it ignored and logged. Of the accepted ones, plain "hb" and "frame"
// and anything for "bands" end in the host; the rest goes to the application.
TEST_F(WinWebView, PageMessagesAreFilteredAndProbesConsumed) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  const std::vector<Split> before{{0, 40, 10, 300}};
  struct Case {
    const char* source;
    const char* text;
    // counted tells whether the message raises msgs and renews lastMsg; passed tells whether the
    // application gets it. A probe is counted but not passed on, since it still proves that the
    // page is alive.
    bool counted, passed;
    const char* log;
    std::vector<Split> splits;
  } cases[] = {
      {kPage, R"({"i":1,"c":"doc:open","a":["x"]})", true, true, nullptr, before},
      {kOrigin, R"({"c":"hb"})", true, false, nullptr, before},
      {kOrigin, R"({"c":"frame"})", true, false, nullptr, before},
      {kOrigin, R"({"c":"hb","a":1})", true, true, nullptr, before},
      {kOrigin, R"({"c":"frame","a":[800,600]})", true, true, nullptr, before},
      {kOrigin, R"({"c":"bands","a":[[0,36,120,900.5]]})", true, false, nullptr, {{0, 36, 120, 900.5}}},
      {kOrigin, R"({"c":"bands","a":[[0,36]]})", true, false, nullptr, before},
      {kOrigin, R"({"c":"bands",)", true, false, nullptr, before},
      {"https://evil.example/", R"({"c":"hb"})", false, false, R"(webview: message from "https://evil.example/" ignored)", before},
      {"https://dorvo.localhost", "x", false, false, R"(webview: message from "https://dorvo.localhost" ignored)", before},
      {"https://DORVO.localhost/", "x", false, false, R"(webview: message from "https://DORVO.localhost/" ignored)", before},
      {"", "x", false, false, R"(webview: message from "" ignored)", before},
  };
  for (auto& c : cases) {
    w.splits = before;
    app.clear();
    logs.lines.clear();
    view->clear();
    int msgs = web->msgs();
    auto last = web->lastMsg();
    // Moves on by a second before each message, so that a renewed lastMsg differs from the one
    // kept before.
    clock += 1s;
    web->pageMessage(c.source, c.text);
    EXPECT_EQ(web->msgs(), msgs + (c.counted ? 1 : 0)) << c.text;
    EXPECT_EQ(web->lastMsg(), c.counted ? clock : last) << c.text;
    EXPECT_EQ(app, c.passed ? Journal{"message " + std::string(c.text)} : Journal{}) << c.text;
    EXPECT_EQ(logs.lines, c.log ? Journal{c.log} : Journal{}) << c.text;
    EXPECT_EQ(w.splits, c.splits) << c.text;
    EXPECT_EQ(*view, (Journal{"post " + std::string(c.text)})) << c.text;  // echoed unchanged
  }

  web->close();
  app.clear();
  // Closing writes "close" into the view's journal, so it is emptied here to let the check below
  // see the late message alone.
  view->clear();
  web->pageMessage(kOrigin, "late");
  EXPECT_TRUE(app.empty());
  EXPECT_TRUE(view->empty());  // not even echoed
}

// An object that is no file is an empty optional and is skipped. If no file remains, the text is
// treated as an ordinary page message, which is why only those cases are counted or logged as
// ignored; a foreign drop that has files is dropped without a log line.
TEST_F(WinWebView, DroppedFilesGoToTheApplicationOnlyFromThePage) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  using Objects = std::vector<std::optional<std::string>>;
  struct Case {
    const char* label;
    const char* source;
    Objects objects;
    Journal want;
    Journal wantLog;
    int counted;  // as a page message
  } cases[] = {
      {"files", kPage, {"/d/a.pdf", std::nullopt, "/d/b.txt"}, {"files drop /d/a.pdf /d/b.txt"}, {}, 0},
      {"foreign", "https://evil.example/", {"/d/a.pdf"}, {}, {}, 0},
      {"no file among them", kPage, {std::nullopt}, {"message drop"}, {}, 1},
      {"no file, foreign", "https://evil.example/", {}, {}, {R"(webview: message from "https://evil.example/" ignored)"}, 0},
  };
  for (auto& c : cases) {
    app.clear();
    logs.lines.clear();
    view->clear();
    int msgs = web->msgs();
    web->filesDropped(c.source, "drop", c.objects);
    EXPECT_EQ(app, c.want) << c.label;
    EXPECT_EQ(logs.lines, c.wantLog) << c.label;
    EXPECT_EQ(*view, (Journal{"post drop"})) << c.label;
    EXPECT_EQ(web->msgs(), msgs + c.counted) << c.label;
  }
}

// A request is looked up by its decoded path without the query, so "app.css?v=2" asks for
// /ui/app.css. A foreign host, a longer host that merely begins with the app's, a broken escape
// such as %zz or an empty address gives no response, and no callback is asked.
TEST_F(WinWebView, RequestsToTheAppHostAreAnswered) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  struct Case {
    ResourceRequest request;
    std::optional<int> status;  // none: the engine goes on by itself
    std::string body;
    Journal asked;
  } cases[] = {
      {{"https://dorvo.localhost/ui/app.css?v=2", "GET", ""}, 200, "body{}", {"get /ui/app.css"}},
      {{"https://dorvo.localhost/ui/nothing.js", "GET", ""}, 404, "not found", {"get /ui/nothing.js"}},
      {{"https://dorvo.localhost/save/t0k", "POST", "%PDF"}, 200, R"({"ok":true})", {"upload /save/t0k [%PDF]"}},
      {{"https://dorvo.localhost/save/t0k", "POST", ""}, 200, R"({"ok":true})", {"upload /save/t0k []"}},
      {{"https://dorvo.localhost/ui/app.css", "post", ""}, 200, "body{}", {"get /ui/app.css"}},
      {{"https://evil.example/ui/app.css", "GET", ""}, std::nullopt, "", {}},
      {{"https://dorvo.localhost.evil.example/ui/app.css", "GET", ""}, std::nullopt, "", {}},
      {{"https://dorvo.localhost/ui/%zz", "GET", ""}, std::nullopt, "", {}},
      {{"", "GET", ""}, std::nullopt, "", {}},
  };
  for (auto& c : cases) {
    app.clear();
    std::optional<Response> r = web->resourceRequest(c.request);
    EXPECT_EQ(r.has_value(), c.status.has_value()) << c.request.uri;
    EXPECT_EQ(app, c.asked) << c.request.uri;
    if (!r || !c.status) continue;
    EXPECT_EQ(r->status, *c.status) << c.request.uri;
    EXPECT_EQ(r->body, c.body) << c.request.uri;
    // Headers are a list with a fixed order, and this expects Cache-Control in second place, on
    // found, missing and uploaded answers alike.
    EXPECT_EQ(r->headers.at(1), (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  }

  WebOptions noUpload = options();
  noUpload.Upload = nullptr;
  // Without an Upload callback a POST falls through to the resources, which do not know the path,
  // so it ends as a 404. The page answers even though its creation has not been completed.
  auto bare = attach(window(), noUpload);
  app.clear();
  auto r = bare->resourceRequest({"https://dorvo.localhost/save/t0k", "POST", "x"});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
  EXPECT_EQ(app, (Journal{"get /save/t0k"}));
}

TEST_F(WinWebView, ThePageStaysOnTheAppOriginAndOpensNoWindows) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  // A fragment on an app address is still the app origin and may load. An empty address is refused
  // like a foreign one.
  EXPECT_TRUE(web->navigationStarting("https://dorvo.localhost/ui/index.html#reader"));
  EXPECT_TRUE(logs.lines.empty());
  EXPECT_FALSE(web->navigationStarting("https://example.com/"));
  EXPECT_FALSE(web->navigationStarting(""));
  web->newWindowRequested("https://example.com/help");
  EXPECT_EQ(logs.lines, (Journal{R"(webview: navigation to "https://example.com/" stopped)",
                                 R"(webview: navigation to "" stopped)",
                                 R"(webview: new window for "https://example.com/help" refused)"}));
}

TEST_F(WinWebView, SendReachesOnlyAReadyPage) {
  FramelessWindow& w = window();
  auto web = attach(w);
  // No view exists yet, so this text has nowhere to go. Once the creation completes, Send works at
  // once without waiting for a pass.
  web->Send(R"({"ev":"hb"})");
  Journal& view = succeed(0);
  web->Send(R"({"ev":"hb"})");
  EXPECT_EQ(view.back(), R"(post T:{"ev":"hb"})");
  view.clear();
  web->close();
  web->Send(R"({"ev":"hb"})");
  EXPECT_EQ(view, (Journal{"close"}));
  // Closing the page does not detach it: the window goes on naming it as its current one.
  EXPECT_EQ(w.CurrentWeb(), web.get());
}

// The cases share one window and run in order, so the destroying one has to stay last. A click
// that activates the window moves the focus by itself, so the page is not given it a second time.
TEST_F(WinWebView, WindowEventsReachThePage) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  struct Case {
    const char* label;
    std::function<void()> event;
    Journal want;
  } cases[] = {
      {"moved", [&] { w.moved(); }, {"moved"}},
      {"sized", [&] { w.sized(SizeKind::Restored); }, {"fit"}},
      {"minimized", [&] { w.sized(SizeKind::Minimized); }, {"fit"}},
      {"DPI change", [&] { w.dpiChanged({0, 0, 1650, 1170}); }, {"fit"}},
      {"activated", [&] { w.activated(false); }, {"focus"}},
      {"activated by a click", [&] { w.activated(true); }, {}},
      {"background", [&] { w.SetBackground(0x160703); }, {"background 1443587"}},
      {"destroyed by the system", [&] { w.destroyed(); }, {"close"}},
  };
  for (auto& c : cases) {
    view->clear();
    ui.atTop(c.event);
    EXPECT_EQ(*view, c.want) << c.label;
  }
  EXPECT_TRUE(web->closed());
}

// A drag of the window's edge: the picture covers the page, which keeps its size until the drag
// ends; then the page takes the new size, is told it, and the picture goes 20 ms after the page
// answers, or 700 ms after the end at the latest.
TEST_F(WinWebView, AStillPictureCoversTheDragAndGoesWhenThePageHasDrawn) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  test::FakeNativeWindow& native = *desktop.made.at(0);
  // At 144 DPI 1.5 pixels make one page unit, which lets the size told to the page differ from the
  // pixel size.
  native.dpiValue = 144;
  Journal& screen = desktop.journal;
  auto drag = [&](int32_t width) {
    native.rect.right = native.rect.left + width;
    w.sized(SizeKind::Restored);
  };

  screen.clear();
  w.resizeStarted();
  EXPECT_TRUE(w.hasStill());
  drag(1500);
  drag(1530);
  web->pageMessage(kOrigin, R"({"c":"frame"})");  // an answer while the user drags changes nothing
  advance(1s);
  EXPECT_TRUE(w.hasStill());
  EXPECT_EQ(screen, (Journal{"still start", "still redraw", "still redraw"}));
  EXPECT_EQ(*view, (Journal{R"(post {"c":"frame"})"}));  // the page kept its size: no fit

  screen.clear();
  view->clear();
  int32_t height = native.rect.height();
  w.resizeEnded();
  EXPECT_EQ(screen, (Journal{"still release"}));
  // The page is told its size in units of 96 DPI: the last drag width of 1530 pixels gives 1530 *
  // 96 / 144 = 1020. It is fitted first, so the answer it sends is about the new size.
  EXPECT_EQ(*view, (Journal{"fit", R"(post T:{"ev":"frame","v":[1020,)" + std::to_string(height * 96 / 144) + "]}"}));
  drag(1560);  // a size after the end reaches the page and the picture alike
  EXPECT_EQ(view->back(), "fit");
  EXPECT_EQ(screen.back(), "still redraw");

  screen.clear();
  // The page's answer starts the 20 ms wait. The picture is still there after 19 ms and gone after
  // one more.
  web->pageMessage(kOrigin, R"({"c":"frame"})");
  advance(19ms);
  EXPECT_TRUE(w.hasStill());
  advance(1ms);
  EXPECT_FALSE(w.hasStill());
  EXPECT_EQ(screen, (Journal{"still remove"}));
  advance(1s);  // the 700 ms limit finds the picture gone
  EXPECT_EQ(screen, (Journal{"still remove"}));
}

TEST_F(WinWebView, AStillPictureGoesAfter700msWithoutAnAnswer) {
  FramelessWindow& w = window();
  auto [web, view] = readyPage(w);
  Journal& screen = desktop.journal;
  w.resizeStarted();
  w.resizeEnded();
  w.resizeEnded();  // reported twice, released once
  advance(699ms);
  EXPECT_TRUE(w.hasStill());
  advance(1ms);
  EXPECT_FALSE(w.hasStill());
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "still release"), 1);
  EXPECT_EQ(screen.back(), "still remove");

  // A new drag while a released picture waits replaces it; the old one's timer leaves the new alone.
  screen.clear();
  w.resizeStarted();
  w.resizeEnded();
  advance(400ms);
  w.resizeStarted();
  EXPECT_EQ(screen, (Journal{"still start", "still release", "still remove", "still start"}));
  // Now 800 ms have passed since the first release, so its 700 ms limit has expired and must not
  // have taken the second picture.
  advance(400ms);
  EXPECT_TRUE(w.hasStill());
  w.resizeStarted();  // the drag goes on: still the same picture
  EXPECT_EQ(screen.back(), "still start");
  EXPECT_EQ(std::count(screen.begin(), screen.end(), "still start"), 2);
}

TEST_F(WinWebView, NoStillPictureWithoutAReadyPageOrAPicture) {
  FramelessWindow& w = window();
  auto web = attach(w);
  Journal& screen = desktop.journal;
  screen.clear();
  w.resizeStarted();  // the page is still being created
  EXPECT_FALSE(w.hasStill());
  w.resizeEnded();
  // While the page is being created the desktop is not even asked for a picture. Further down it
  // is asked and declines, which leaves "still start" in the journal but no picture.
  EXPECT_TRUE(screen.empty());

  succeed(0);
  ui.pass();
  screen.clear();
  desktop.made.at(0)->canStill = false;
  w.resizeStarted();
  EXPECT_FALSE(w.hasStill());
  w.sized(SizeKind::Restored);  // without a picture the page follows every size
  EXPECT_EQ(screen, (Journal{"still start"}));

  // A page closed during the drag: the picture goes at once at its end, and nothing is sent.
  desktop.made.at(0)->canStill = true;
  // The picture is taken while the page is ready. Closing the page then leaves nobody to answer,
  // so waiting 20 ms or 700 ms at the end of the drag would be pointless.
  w.resizeStarted();
  web->close();
  screen.clear();
  w.resizeEnded();
  EXPECT_EQ(screen, (Journal{"still remove"}));
  EXPECT_FALSE(w.hasStill());

  // A window destroyed under its picture leaves a timer that finds nothing to do.
  FramelessWindow& other = window();
  readyPage(other);
  other.resizeStarted();
  other.resizeEnded();
  other.Destroy();
  // Passes the 700 ms limit of the destroyed window. No expectation follows: the check is that the
  // timer's callback runs without touching what is gone.
  advance(1s);
}

}  // namespace
}  // namespace dorvo::win
