// The application's windows on the portable window layer with a fake system underneath.
#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <set>
#include <thread>

#include "app.h"
#include "embedded.h"
#include "fake_backend.h"
#include "fake_win.h"
#include "i18n.h"
#include "log.h"
#include "testutil.h"
#include "win/health.h"
#include "win/layer.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::TempDir;

struct RecordingShell : win::Shell {
  std::string FileDialog(const win::FileDialogOptions&) override { return ""; }
  std::string OpenPath(const std::string&) override { return ""; }
  void ShowInFolder(const std::string&) override {}
  std::string OpenDefaultApps() override { return ""; }
  std::vector<std::string> FontFamilies() override { return {}; }
  void KeepDisplayOn(bool on) override { display.push_back(on); }
  bool SystemPrefersLight() override { return true; }
  std::vector<bool> display;
};

class AppWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loadI18n(embeddedFile("ui/i18n.js").value_or(""));
    layer.setQuit([this] { ++quits; });
    win::install(&layer);
  }
  void TearDown() override {
    if (app) {
      app->waitIdle();
      pass();
    }
    app.reset();
    win::install(nullptr);
    loadI18n("");
  }
  void start(const std::string& settings = "{}") {
    test::spit(dir / "settings.json", settings);
    app = std::make_unique<App>(dir.path(), fx, timers);
    app->freeMemory = [this] { return freeMemory; };
    app->registerHandlers();
  }
  // The UI loop reaches its top level once (also running what was posted).
  void pass() { layer.tasks().runTop(); }
  // Opens a window at the top level and lets its page become ready.
  win::FramelessWindow& open(const std::string& initial = "") {
    auto before = frames();
    app->openWindow(initial);
    pass();
    engine.succeed(engine.creations.size() - 1, pageJournal);
    pass();
    for (auto* f : frames()) {
      if (std::find(before.begin(), before.end(), f) == before.end()) return *f;
    }
    throw std::runtime_error("no window opened");
  }
  std::vector<win::FramelessWindow*> frames() {
    std::vector<win::FramelessWindow*> out;
    for (auto& [w, v] : app->views()) out.push_back(static_cast<win::FramelessWindow*>(w));
    return out;
  }
  std::shared_ptr<View> viewOf(win::FramelessWindow& f) {
    for (auto& [w, v] : app->views()) {
      if (v->w == &f) return v;
    }
    return nullptr;
  }
  // A page request as the page sends it, run to its reply (its handler may wait for the UI thread).
  ojson request(win::FramelessWindow& f, const std::string& text) {
    int64_t id = ojson::parse(text)["i"].get<int64_t>();
    app->onMessage(viewOf(f), text);
    for (int i = 0; i < 5000; ++i) {
      pass();
      for (auto& m : sent()) {
        ojson j = ojson::parse(m);
        if (j.contains("r") && j["r"] == id) return j;
      }
      std::this_thread::sleep_for(1ms);
    }
    throw std::runtime_error("no reply to " + text);
  }
  // The page has loaded and asks for its state; answers that state.
  ojson pageStarts(win::FramelessWindow& f) { return request(f, R"({"i":900,"c":"app:state"})")["v"]; }
  // The paths sent to pages as "open", in order.
  std::vector<std::string> opens() {
    std::vector<std::string> out;
    for (auto& m : sent()) {
      ojson j = ojson::parse(m);
      if (j.value("ev", "") == "open") out.push_back(j["v"].get<std::string>());
    }
    return out;
  }
  // The files the windows wait to hand to their pages.
  std::set<std::string> initials() {
    std::set<std::string> out;
    for (auto& [w, v] : app->views()) {
      if (!v->initial.empty()) out.insert(v->initial);
    }
    return out;
  }
  // Messages the pages were sent, without the "T:" in front.
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (auto& line : pageJournal) {
      if (line.starts_with("post T:")) out.push_back(line.substr(7));
    }
    return out;
  }

  TempDir dir;
  test::ManualTimers timers;
  test::FakeLoop loop;
  test::FakeDesktop desktop;
  test::FakeEngine engine;
  RecordingShell shell;
  win::Layer layer{loop, desktop, engine, shell, timers};
  test::RecordingEffects fx;
  std::unique_ptr<App> app;
  std::vector<std::string> pageJournal;
  int quits = 0;
  std::optional<uint64_t> freeMemory = 0;  // no spare windows unless a test gives memory
};

TEST_F(AppWindowsTest, DefaultSizeFromTheWorkArea) {
  struct Case {
    win::Rect work;
    int64_t width, height;
    bool maximized;
  } cases[] = {
      {{0, 0, 1920, 1040}, 1100, 780, false},
      {{0, 0, 1280, 680}, 1100, 625, false},
      {{0, 0, 600, 500}, 600, 500, true},
  };
  start();
  for (auto& c : cases) {
    desktop.cursor = {c.work, 96};
    win::FramelessWindow& w = open();
    EXPECT_EQ(w.options().Width, c.width);
    EXPECT_EQ(w.options().Height, c.height);
    EXPECT_EQ(w.options().Maximized, c.maximized);
    EXPECT_EQ(w.options().MinWidth, 480);
    EXPECT_EQ(w.options().Title, "دوروو");
  }
}

TEST_F(AppWindowsTest, SavedBoundsCascade) {
  start(R"({"windowBounds":{"x":100,"y":100,"width":900,"height":700,"maximized":false}})");
  open();
  open();
  win::FramelessWindow& third = open();
  EXPECT_TRUE(third.options().HasPos);
  EXPECT_EQ(third.options().X, 164);
  EXPECT_EQ(third.options().Y, 164);
  EXPECT_EQ(third.options().Width, 900);

  TempDir other;
  test::spit(other / "settings.json",
             R"({"windowBounds":{"x":5000,"y":100,"width":900,"height":700,"maximized":true}})");
  App offScreen(other.path(), fx, timers);
  offScreen.openWindow("");
  pass();
  auto& f = *static_cast<win::FramelessWindow*>(offScreen.views().begin()->first);
  EXPECT_FALSE(f.options().HasPos);
  EXPECT_TRUE(f.options().Maximized);
  f.Destroy();
  offScreen.waitIdle();
  pass();
}

TEST_F(AppWindowsTest, SavedBoundsFitTheWorkAreaTheyLandOn) {
  struct Case {
    const char* label;
    const char* bounds;  // as saved
    win::Rect want;      // the window made
    bool placed;
  } cases[] = {
      {"as saved", R"({"x":100,"y":100,"width":900,"height":700})", {100, 100, 1000, 800}, true},
      {"from a bigger monitor", R"({"x":100,"y":100,"width":5000,"height":2800})", {0, 24, 1280, 1024}, true},
      {"a damaged size", R"({"x":100,"y":100,"width":99999999,"height":99999999})", {0, 24, 1280, 1024}, true},
      {"maximized, its normal size too", R"({"x":0,"y":0,"width":99999999,"height":99999999,"maximized":true})",
       {0, 24, 1280, 1024}, true},
      {"a place beyond any coordinate", R"({"x":4294967396,"y":100,"width":900,"height":700})",
       {190, 174, 1090, 874}, false},
  };
  for (auto& c : cases) {
    desktop.monitors = {{{0, 0, 1280, 1024}, {0, 24, 1280, 1024}, 96}};
    desktop.cursor = {{0, 24, 1280, 1024}, 96};
    start(std::string(R"({"windowBounds":)") + c.bounds + "}");
    win::FramelessWindow& w = open();
    EXPECT_EQ(w.options().HasPos, c.placed) << c.label;
    EXPECT_EQ(desktop.made.back()->rect, c.want) << c.label;
    // What is saved back is the window as made, never the damaged size again.
    desktop.made.back()->isMaximized = false;
    app->saveBounds(w);
    win::Rect r = c.want;
    EXPECT_EQ(*app->S().WindowBounds, (Bounds{r.left, r.top, r.width(), r.height(), false})) << c.label;
    w.Destroy();
    app->waitIdle();
    pass();
    app.reset();
  }
}

// A window made for a file tells its page so in the address it opens, for the page to start its
// PDF worker early; the home page's address has no such hint.
TEST_F(AppWindowsTest, AWindowForAFileOpensItsPageWithTheHint) {
  start();
  auto navigations = [this] {
    std::vector<std::string> out;
    for (auto& line : pageJournal) {
      if (line.starts_with("navigate ")) out.push_back(line.substr(line.rfind('/') + 1));
    }
    return out;
  };
  open();
  open("/a.pdf");
  EXPECT_EQ(navigations(), (std::vector<std::string>{"index.html", "index.html#file"}));
}

TEST_F(AppWindowsTest, HandedOverFilesFillAnEmptyWindowThenNewOnes) {
  start();
  win::FramelessWindow& first = open();
  pageStarts(first);
  app->openFiles({"/a.pdf", "/b.pdf", "/c.pdf"});
  pass();
  EXPECT_EQ(opens(), std::vector<std::string>{"/a.pdf"});
  EXPECT_EQ(initials(), (std::set<std::string>{"/b.pdf", "/c.pdf"}));

  // The window handed a.pdf is not empty while its page opens it, nor after.
  app->openFiles({"/d.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 4u);
  std::string doc = dir / "doc.pdf";
  test::spit(doc, "%PDF-1.4\n");
  request(first, R"({"i":901,"c":"doc:open","a":[")" + doc + R"("]})");
  app->openFiles({"/e.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 5u);
  // Once its page has closed the document the window is empty again.
  request(first, R"({"i":902,"c":"doc:close"})");
  app->openFiles({"/f.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 5u);
  EXPECT_EQ(opens(), (std::vector<std::string>{"/a.pdf", "/f.pdf"}));

  // With "newWindow" off and no empty window, files go to the last window used.
  app->updateSettings(ojson{{"newWindow", false}});
  request(first, R"({"i":903,"c":"doc:open","a":[")" + doc + R"("]})");
  app->openFiles({"/g.pdf", "/h.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 5u);
  EXPECT_EQ(opens(), (std::vector<std::string>{"/a.pdf", "/f.pdf", "/g.pdf", "/h.pdf"}));
}

// A page that has not asked for its state yet would miss an event: the file waits for that ask.
TEST_F(AppWindowsTest, AFileForAPageStillLoadingComesWithItsState) {
  start();
  win::FramelessWindow& w = open();
  app->openFiles({"/early.pdf"});
  pass();
  EXPECT_TRUE(opens().empty());
  EXPECT_EQ(frames().size(), 1u);
  EXPECT_EQ(pageStarts(w)["initial"], "/early.pdf");
  app->openFiles({"/later.pdf"});  // the window is taken by early.pdf
  pass();
  EXPECT_EQ(frames().size(), 2u);
}

// At start there is no window yet: every file gets one of its own, the first ten only, whatever
// "newWindow" says.
TEST_F(AppWindowsTest, StartFilesOpenOneWindowEach) {
  start(R"({"newWindow":false})");
  std::vector<std::string> files;
  for (int i = 0; i < 12; ++i) files.push_back("/" + std::to_string(i) + ".pdf");
  app->openFiles(files);
  pass();
  EXPECT_EQ(frames().size(), 10u);
  std::set<std::string> firstTen(files.begin(), files.begin() + 10);
  EXPECT_EQ(initials(), firstTen);
}

TEST_F(AppWindowsTest, DroppedFiles) {
  start();
  win::FramelessWindow& w = open();
  app->onFiles(viewOf(w), "drop", {"/notes.txt", "/one.PDF", "/two.pdf"});
  pass();
  EXPECT_EQ(sent().back(), R"({"ev":"drop","v":["/one.PDF"]})");
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(viewOf(*frames()[1])->initial.empty() ? viewOf(*frames()[0])->initial : viewOf(*frames()[1])->initial,
            "/two.pdf");
  app->onFiles(viewOf(w), "drop", {"/notes.txt"});
  pass();
  EXPECT_EQ(sent().back(), R"({"ev":"drop","v":[]})");
  app->onFiles(viewOf(w), "other", {"/x.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 2u);
}

TEST_F(AppWindowsTest, HandedOverAndDroppedNamesThatAreNotUTF8ReachThePageWhole) {
  start();
  win::FramelessWindow& w = open();
  pageStarts(w);
  app->openFiles({"/old/\xff.pdf"});
  pass();
  EXPECT_EQ(sent().back(), R"({"ev":"open","v":"file:///old/%FF.pdf"})");
  app->onFiles(viewOf(w), "drop", {"/old/\xfe.pdf"});
  pass();
  EXPECT_EQ(sent().back(), R"({"ev":"drop","v":["file:///old/%FE.pdf"]})");
  // A page still loading gets the name with its state, in the same form.
  win::FramelessWindow& loading = open();
  app->openFiles({"/old/\xfd.pdf"});
  pass();
  EXPECT_EQ(request(loading, R"({"i":903,"c":"app:state"})")["v"]["initial"], "file:///old/%FD.pdf");
}

TEST_F(AppWindowsTest, CloseHandshake) {
  start();
  win::FramelessWindow& w = open();
  w.closeRequested();
  pass();
  EXPECT_FALSE(w.IsDestroyed());
  ASSERT_FALSE(sent().empty());
  EXPECT_EQ(sent().back(), R"({"ev":"win:closing","v":null})");
  timers.advance(1499ms);
  pass();
  EXPECT_FALSE(w.IsDestroyed());
  desktop.journal.clear();
  timers.advance(1ms);  // the page never answered: the window asks the system to close it again
  pass();
  EXPECT_EQ(desktop.journal, std::vector<std::string>{"request close"});
  w.closeRequested();  // as the system passes that request on
  EXPECT_TRUE(viewOf(w) == nullptr);
}

TEST_F(AppWindowsTest, PageThatAnswersKeepsItsWindow) {
  start();
  win::FramelessWindow& w = open();
  auto view = viewOf(w);
  w.closeRequested();
  pass();
  view->answered = true;  // "win:closeAck"
  timers.advance(5s);
  pass();
  EXPECT_FALSE(w.IsDestroyed());
  view->closeOK = true;  // "win:closeNow"
  w.closeRequested();
  EXPECT_TRUE(viewOf(w) == nullptr);
}

TEST_F(AppWindowsTest, BoundsAreSavedAfterMovesSettle) {
  start();
  desktop.cursor = {{0, 0, 1920, 1040}, 144};
  win::FramelessWindow& w = open();
  auto* native = desktop.made.back();
  native->dpiValue = 144;
  native->rect = {30, 40, 30 + 1500, 40 + 1200};
  w.moved();
  timers.advance(300ms);
  w.moved();
  timers.advance(599ms);
  pass();
  EXPECT_FALSE(app->S().WindowBounds);
  timers.advance(1ms);
  pass();
  ASSERT_TRUE(app->S().WindowBounds);
  EXPECT_EQ(*app->S().WindowBounds, (Bounds{30, 40, 1000, 800, false}));
  native->isMaximized = true;
  app->saveBounds(w);
  EXPECT_EQ(*app->S().WindowBounds, (Bounds{30, 40, 1000, 800, true}));
  timers.advance(1s);
  EXPECT_NE(test::slurp(dir / "settings.json").find("\"maximized\": true"), std::string::npos);
}

TEST_F(AppWindowsTest, LastWindowGoneQuitsOnceAndSavesBothFiles) {
  start();
  win::FramelessWindow& a = open();
  win::FramelessWindow& b = open();
  viewOf(a)->awake = true;
  app->applyAwake();
  a.Destroy();
  pass();
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(shell.display, (std::vector<bool>{true, false}));  // the reading window went away
  b.Destroy();
  app->waitIdle();
  pass();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(app->isQuitting());
  EXPECT_TRUE(test::exists(dir / "settings.json"));
  EXPECT_TRUE(test::exists(dir / "library.json"));
  app->quit();
  app->waitIdle();
  pass();
  EXPECT_EQ(quits, 1);
}

// The spare window: made hidden once the windows have been left alone, only with memory to spare;
// the next window asked for is the spare shown; it never keeps the program running.
TEST_F(AppWindowsTest, ASpareWindowIsTheNextWindowShown) {
  constexpr uint64_t GiB = uint64_t(1) << 30;
  start();
  freeMemory = 4 * GiB;
  win::FramelessWindow& first = open();
  pageStarts(first);
  auto spare = [&]() -> win::FramelessWindow* {
    for (auto* f : frames()) {
      if (viewOf(*f)->spare) return f;
    }
    return nullptr;
  };
  timers.advance(9s);
  pass();
  EXPECT_FALSE(spare());
  timers.advance(1s);
  pass();
  ASSERT_TRUE(spare());
  win::FramelessWindow& made = *spare();
  engine.succeed(engine.creations.size() - 1, pageJournal);
  pass();
  EXPECT_FALSE(made.Visible());
  request(made, R"({"i":950,"c":"app:state"})");  // ids apart from the first page's
  EXPECT_EQ(app->last(), viewOf(first).get()) << "a hidden page's requests do not make it the last used";

  // An empty window shown still takes the first file; the next one goes to the spare.
  app->openFiles({"/a.pdf"});
  pass();
  app->openFiles({"/b.pdf"});
  pass();
  EXPECT_EQ(frames().size(), 2u);
  EXPECT_EQ(opens(), (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
  EXPECT_TRUE(made.Visible());
  EXPECT_FALSE(viewOf(made)->spare);
  EXPECT_EQ(app->last(), viewOf(made).get());

  // Another is made later; the new-window channel shows it with the home page.
  timers.advance(10s);
  pass();
  ASSERT_TRUE(spare());
  win::FramelessWindow& next = *spare();
  engine.succeed(engine.creations.size() - 1, pageJournal);
  pass();
  request(next, R"({"i":951,"c":"app:state"})");
  app->onMessage(viewOf(first), R"({"c":"app:newWindow","a":[""]})");
  app->waitIdle();
  pass();
  EXPECT_EQ(frames().size(), 3u);
  EXPECT_TRUE(next.Visible());

  // Short of memory: the spare goes and none is made. Its page is answered first: one left
  // unanswered would count as the engine failing, whose restart waits on a thread of its own.
  timers.advance(10s);
  pass();
  ASSERT_TRUE(spare());
  engine.succeed(engine.creations.size() - 1, pageJournal);
  pass();
  freeMemory = GiB / 2;
  timers.advance(10s);
  pass();
  EXPECT_FALSE(spare());
  EXPECT_EQ(frames().size(), 3u);
  freeMemory = std::nullopt;
  timers.advance(30s);
  pass();
  EXPECT_FALSE(spare());

  // With the shown windows gone, the spare goes too and the program ends once.
  freeMemory = 4 * GiB;
  timers.advance(10s);
  pass();
  ASSERT_TRUE(spare());
  std::vector<win::FramelessWindow*> shown;
  for (auto* f : frames()) {
    if (!viewOf(*f)->spare) shown.push_back(f);
  }
  for (auto* f : shown) f->Destroy();
  app->waitIdle();
  pass();
  EXPECT_TRUE(frames().empty());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(engine.notes, 0) << "the engine was restarted";
}

TEST_F(AppWindowsTest, NightRecoloursEveryWindow) {
  start();
  open();
  open();
  desktop.journal.clear();
  app->updateSettings(ojson{{"night", "on"}});
  pass();
  int backgrounds = 0, borders = 0;
  for (auto& line : desktop.journal) {
    backgrounds += line == "background " + std::to_string(kNightColours.background);
    borders += line == "border " + std::to_string(kNightColours.border);
  }
  EXPECT_EQ(backgrounds, 2);
  EXPECT_EQ(borders, 2);
}

TEST_F(AppWindowsTest, NewWindowChannelOpensAtTheTopLevel) {
  start();
  win::FramelessWindow& w = open();
  app->onMessage(viewOf(w), R"({"c":"app:newWindow","a":["/n.pdf"]})");
  app->waitIdle();
  pass();
  ASSERT_EQ(frames().size(), 2u);
}

// A restart saves both files, ends the engine, starts the program with the open documents and ends
// this process, in that order; a second restart or a quit does nothing more.
// A page whose process died is made again in its window; the new page asks for its state afresh
// and is given the document the old one showed, so it comes back there.
TEST_F(AppWindowsTest, ARebuiltPageReopensItsDocument) {
  start();
  std::string doc = dir / "book.pdf";
  test::spit(doc, "%PDF-1.4\n");
  win::FramelessWindow& w = open();
  EXPECT_EQ(pageStarts(w)["initial"], "");
  std::string err;
  app->docs().openDoc(*viewOf(w), doc, err);
  ASSERT_EQ(err, "");
  w.web()->processFailed(win::kPageExited, " (reason: crashed)");
  pass();
  engine.succeed(engine.creations.size() - 1, pageJournal);
  pass();
  EXPECT_TRUE(w.web()->ready());
  EXPECT_FALSE(viewOf(w)->listening);  // an "open" now would reach nobody
  EXPECT_EQ(request(w, R"({"i":901,"c":"app:state"})")["v"]["initial"], doc);
  app->openFiles({dir / "other.pdf"});  // the window is taken
  pass();
  EXPECT_EQ(frames().size(), 2u);
}

// The page that replaced another numbers its requests afresh: an answer to the old page's request
// must not settle the new page's request with the same number.
TEST_F(AppWindowsTest, AnAnswerForAReplacedPageReachesNobody) {
  start();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  app->handle("test:slow", [released](const std::shared_ptr<View>&, const Args&) {
    released.wait();
    return Result::of("old");
  });
  win::FramelessWindow& w = open();
  pageStarts(w);
  app->onMessage(viewOf(w), R"({"i":7,"c":"test:slow"})");  // the old page's last request
  w.web()->processFailed(win::kPageExited, " (reason: crashed)");
  pass();
  engine.succeed(engine.creations.size() - 1, pageJournal);
  pass();
  ASSERT_TRUE(w.web()->ready());
  size_t before = sent().size();
  release.set_value();
  app->waitIdle();
  pass();
  auto after = sent();
  for (size_t i = before; i < after.size(); ++i) EXPECT_FALSE(ojson::parse(after[i]).contains("r")) << after[i];
  EXPECT_EQ(request(w, R"({"i":7,"c":"app:state"})")["v"]["initial"], "");
}

TEST_F(AppWindowsTest, RestartCarriesTheOpenDocuments) {
  start();
  std::string doc = dir / "كتاب دوم.pdf";
  test::spit(doc, "%PDF-1.4\n");
  win::FramelessWindow& reading = open();
  open();  // no document: adds nothing
  std::string err;
  app->docs().openDoc(*viewOf(reading), doc, err);
  ASSERT_EQ(err, "");

  app->restartApp();
  app->restartApp();
  app->waitIdle();
  EXPECT_EQ(fx.journal, (std::vector<std::string>{"end engine",
                                                  "start --restarted --after=" + std::to_string(::getpid()) + " " + doc,
                                                  "exit 0"}));
  EXPECT_TRUE(test::exists(dir / "settings.json"));
  EXPECT_TRUE(test::exists(dir / "library.json"));
  EXPECT_TRUE(app->isQuitting());
  app->quit();
  pass();
  EXPECT_EQ(quits, 0);
}

TEST_F(AppWindowsTest, RestartSoonAfterARestartIsRefused) {
  struct Case {
    bool restarted;
    std::chrono::seconds ago;
    std::string log;  // "" when the restart goes ahead
  } cases[] = {
      {true, 9min, "restart: Dorvo was started again only 9m0s ago; not doing it again so soon"},
      {true, 42s, "restart: Dorvo was started again only 42s ago; not doing it again so soon"},
      {true, 11min, ""},
      {false, 1min, ""},
  };
  for (auto& c : cases) {
    TempDir data;
    setLogFile(data / "error.log");
    test::RecordingEffects effects;
    App a(data.path(), effects, timers);
    a.restarted = c.restarted;
    a.now = [&, at = a.started + c.ago] { return at; };
    a.restartApp();
    a.waitIdle();
    std::string log = test::slurp(data / "error.log");
    if (c.log.empty()) {
      EXPECT_EQ(log, "") << c.ago.count();
      EXPECT_EQ(effects.journal.size(), 3u) << c.ago.count();
    } else {
      EXPECT_NE(log.find("] " + c.log + "\n"), std::string::npos) << log;
      EXPECT_TRUE(effects.journal.empty());
      EXPECT_FALSE(a.isQuitting());
    }
  }
  setLogFile("");
}

TEST_F(AppWindowsTest, RestartThatCannotStartIsLoggedAndStillEnds) {
  setLogFile(dir / "error.log");
  start();
  fx.startError = "No such file or directory";
  app->restartApp();
  app->waitIdle();
  EXPECT_EQ(fx.journal.back(), "exit 0");
  EXPECT_NE(test::slurp(dir / "error.log").find("] restart: could not start Dorvo again: No such file or directory\n"),
            std::string::npos);
  setLogFile("");
}

}  // namespace
}  // namespace dorvo
