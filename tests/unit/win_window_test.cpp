/*
 * Checks the window layer against a fake desktop: where new windows are placed, how they are
 * shown, dragged and closed, and which events reach the application. Calls on a window are
 * compared with what its fake native window was asked to do, kept in the desktop's journal, and
 * with the callbacks the application received. System events are delivered by calling the window's
 * handlers directly, because the fake sends none of its own. Sizes in the options are for 96 DPI,
 * while rectangles on the desktop are in pixels.
 */
#include "win/window.h"

#include <gtest/gtest.h>

#include "fake_backend.h"

namespace dorvo::win {
namespace {

using Journal = std::vector<std::string>;

class WinWindow : public ::testing::Test {
 protected:
  test::FakeDesktop desktop;
  test::FakeUi ui;
  test::LogCapture logs;
  Windows windows{ui.tasks, desktop};
  Journal calls;  // the application's callbacks

  // A window as the application opens one, its callbacks noted.
  FramelessWindow& open(Options opts = appOptions()) {
    FramelessWindow& w = windows.NewWindow(opts);
    w.OnBoundsChanged = [this] { calls.push_back("bounds"); };
    w.OnMaximizedChanged = [this](bool m) { calls.push_back(m ? "maximized" : "restored"); };
    w.OnDestroyed = [this] { calls.push_back("destroyed"); };
    desktop.journal.clear();
    return w;
  }
  static Options appOptions() {
    Options o;
    o.Title = "Dorvo";
    o.Width = 1100;
    o.Height = 780;
    o.MinWidth = 480;
    o.MinHeight = 400;
    o.Resizable = o.Minimizable = true;
    return o;
  }
  // Counts native windows in the order they were made, so 1 is the second window opened in a test.
  // at() throws if there are fewer.
  test::FakeNativeWindow& native(size_t i = 0) { return *desktop.made.at(i); }
};

TEST_F(WinWindow, NewWindowIsSizedForTheMonitorUnderThePointerAndCentred) {
  struct Case {
    const char* label;
    Monitor cursor;
    Rect want;
  } cases[] = {
      {"96 DPI", {{0, 0, 1920, 1040}, 96}, {410, 130, 1510, 910}},
      {"144 DPI", {{0, 0, 2560, 1400}, 144}, {455, 115, 2105, 1285}},
      {"120 DPI left of the primary, as wide as its work area", {{-1280, 0, 0, 984}, 120}, {-1280, 4, 0, 979}},
      {"no DPI answer counts as 96", {{1920, 0, 3840, 1040}, 0}, {2330, 130, 3430, 910}},
  };
  for (auto& c : cases) {
    desktop.cursor = c.cursor;
    open();
    EXPECT_EQ(desktop.made.back()->rect, c.want) << c.label;
    EXPECT_FALSE(desktop.made.back()->isVisible) << c.label;
  }
}

// A window is first cut to the work area of its monitor and then shifted until it lies inside.
// Asked for at 900, 600 with 1100 x 780, it moves left to 1280 - 1100 = 180 and up to 1024 - 780 =
// 244.
TEST_F(WinWindow, NewWindowFitsTheWorkAreaItLandsOn) {
  // A 1280 x 1024 primary monitor and a larger one at 144 DPI to its right.
  desktop.monitors = {{{0, 0, 1280, 1024}, {0, 24, 1280, 1024}, 96},
                      {{1280, 0, 3840, 1440}, {1280, 0, 3840, 1400}, 144}};
  desktop.cursor = {{0, 24, 1280, 1024}, 96};
  struct Case {
    const char* label;
    std::optional<std::pair<int64_t, int64_t>> at;  // the place asked for, none for centred
    int64_t width, height;                          // at 96 DPI
    Rect want;
  } cases[] = {
      {"fits as asked", std::pair{100, 100}, 900, 700, {100, 100, 1000, 800}},
      {"from a bigger monitor", std::pair{100, 100}, 5000, 2800, {0, 24, 1280, 1024}},
      {"a damaged size", std::pair{100, 100}, 99999999, 99999999, {0, 24, 1280, 1024}},
      {"the largest size", std::pair{100, 100}, INT64_MAX, INT64_MAX, {0, 24, 1280, 1024}},
      {"reaching out of the work area", std::pair{900, 600}, 1100, 780, {180, 244, 1280, 1024}},
      {"above the work area", std::pair{100, 0}, 900, 700, {100, 24, 1000, 724}},
      {"on the second monitor at its DPI", std::pair{1400, 100}, 1100, 780, {1400, 100, 3050, 1270}},
      {"too large for the second monitor", std::pair{3000, 100}, 5000, 2800, {1280, 0, 3840, 1400}},
      {"off every monitor", std::pair{-200, 50}, 1100, 780, {0, 50, 1100, 830}},
      {"beyond any coordinate", std::pair{int64_t(1) << 40, 100}, 1100, 780, {180, 100, 1280, 880}},
      {"centred", std::nullopt, 99999999, 780, {0, 134, 1280, 914}},
  };
  for (auto& c : cases) {
    Options o = appOptions();
    o.Width = c.width;
    o.Height = c.height;
    o.HasPos = c.at.has_value();
    if (c.at) std::tie(o.X, o.Y) = *c.at;
    open(o);
    EXPECT_EQ(desktop.made.back()->rect, c.want) << c.label;
  }
}

TEST_F(WinWindow, CursorWorkAreaAndPointVisible) {
  desktop.cursor = {{0, 0, 2560, 1400}, 144};
  // Converted to 96 DPI and rounded down: 2560 * 96 / 144 is 1706.67 and 1400 * 96 / 144 is
  // 933.33. A DPI of 0 counts as 96 and changes nothing.
  EXPECT_EQ(windows.CursorWorkArea(), (Size{1706, 933}));
  desktop.cursor = {{0, 0, 1920, 1040}, 0};
  EXPECT_EQ(windows.CursorWorkArea(), (Size{1920, 1040}));
  EXPECT_TRUE(windows.PointVisible(0, 0));
  EXPECT_TRUE(windows.PointVisible(1919, 1079));
  // The right edge is exclusive: 1919 is the last visible column.
  EXPECT_FALSE(windows.PointVisible(1920, 500));
  EXPECT_FALSE(windows.PointVisible(-1, 500));
}

TEST_F(WinWindow, OnlyANormalResizableWindowHasBordersAndAMinimumSize) {
  FramelessWindow& w = open();
  native().rect = {0, 0, 1375, 975};
  native().dpiValue = 120;
  // At 120 DPI the border takes the columns 0 to 6, so 7 already belongs to the page. The minimum
  // size scales alike: 480 * 120 / 96 = 600 and 400 * 120 / 96 = 500.
  EXPECT_EQ(w.hitTest(6, 500), Hit::Left);
  EXPECT_EQ(w.hitTest(7, 500), Hit::Client);
  EXPECT_EQ(w.hitTest(1374, 974), Hit::BottomRight);
  EXPECT_EQ(w.minTrackSize(), (Size{600, 500}));

  native().isMaximized = true;
  EXPECT_EQ(w.hitTest(0, 0), Hit::Client);

  Options fixed = appOptions();
  fixed.Resizable = false;
  fixed.MinWidth = 0;
  FramelessWindow& f = open(fixed);
  EXPECT_EQ(f.hitTest(native(1).rect.left, native(1).rect.top), Hit::Client);
  EXPECT_EQ(f.minTrackSize(), std::nullopt);
}

TEST_F(WinWindow, ShowingByKindOfWindow) {
  struct Case {
    const char* label;
    bool maximized, tool, minimizedBefore;
    Journal want;  // asked of the native window, the first time and the second
    Journal again;
  } cases[] = {
      {"normal", false, false, false, {"show normal", "raise"}, {"show normal", "raise"}},
      {"opens maximized once", true, false, false, {"show maximized"}, {"show normal", "raise"}},
      {"minimized is restored", false, false, true, {"show normal", "raise"}, {"show restore", "raise"}},
      {"tool window takes no focus", false, true, false, {"show no activate"}, {"show no activate"}},
  };
  for (auto& c : cases) {
    Options o = appOptions();
    o.Maximized = c.maximized;
    o.Tool = c.tool;
    FramelessWindow& w = open(o);
    w.Show();
    EXPECT_EQ(desktop.journal, c.want) << c.label;
    desktop.journal.clear();
    if (c.minimizedBefore) desktop.made.back()->isMinimized = true;
    w.Show();
    EXPECT_EQ(desktop.journal, c.again) << c.label;
  }
  EXPECT_TRUE(logs.lines.empty());
}

// Before a hidden window is shown, its normal bounds are moved if they or its current place lie
// off every monitor. The size is kept where it fits: 1100 x 780 is centred at 410, 130, while 2500
// x 1400 is cut to the work area of 1920 x 1040.
TEST_F(WinWindow, AHiddenWindowOffEveryMonitorIsBroughtBack) {
  desktop.monitors = {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  desktop.cursor = {{0, 0, 1920, 1040}, 96};
  struct Case {
    const char* label;
    std::optional<Rect> normal;
    Rect current;
    std::optional<Rect> want;  // the normal bounds written back; none when nothing is written
  } cases[] = {
      {"on screen", Rect{100, 100, 1200, 880}, {100, 100, 1200, 880}, std::nullopt},
      {"partly on screen", Rect{1800, 900, 2900, 1680}, {1800, 900, 2900, 1680}, std::nullopt},
      {"on an unplugged monitor", Rect{2000, 100, 3100, 880}, {2000, 100, 3100, 880}, Rect{410, 130, 1510, 910}},
      {"larger than the work area", Rect{-3000, 0, -500, 1400}, {-3000, 0, -500, 1400}, Rect{0, 0, 1920, 1040}},
      {"only the current place is off", Rect{100, 100, 1200, 880}, {5000, 0, 6100, 780}, Rect{100, 100, 1200, 880}},
      {"no placement", std::nullopt, {5000, 0, 6100, 780}, std::nullopt},
  };
  for (auto& c : cases) {
    FramelessWindow& w = open();
    test::FakeNativeWindow& n = *desktop.made.back();
    n.normal = c.normal;
    n.rect = c.current;
    logs.lines.clear();
    w.Show();
    // Looks at the first entry only, because the bounds have to be written before the window is
    // shown, or it would appear in the wrong place.
    bool written = !desktop.journal.empty() && desktop.journal.front() == "normal bounds";
    EXPECT_EQ(written, c.want.has_value()) << c.label;
    EXPECT_EQ(n.normal, c.want ? c.want : c.normal) << c.label;
    Journal wantLog;
    if (c.want) wantLog.push_back("show: the window was off-screen; moved it onto the screen");
    EXPECT_EQ(logs.lines, wantLog) << c.label;

    // Shown again while visible: nothing is checked.
    desktop.journal.clear();
    // Puts the normal bounds off the screen again to prove that a visible window is left where it
    // is.
    n.normal = Rect{5000, 0, 6100, 780};
    w.Show();
    EXPECT_EQ(desktop.journal, (Journal{"show normal", "raise"})) << c.label;
  }
}

TEST_F(WinWindow, FocusLogsWhenTheSystemKeptAnotherProgramInFront) {
  FramelessWindow& w = open();
  native().inFront = "firefox.exe";
  w.Focus();
  EXPECT_EQ(logs.lines, (Journal{"show: Windows kept firefox.exe in front; raised the window above it"}));
}

TEST_F(WinWindow, EventsReachTheApplication) {
  struct Case {
    const char* label;
    std::function<void(FramelessWindow&)> events;
    Journal want;       // application callbacks
    Journal wantNative; // asked of the native window
  } cases[] = {
      {"moved", [](FramelessWindow& w) { w.moved(); }, {"bounds"}, {}},
      {"resized", [](FramelessWindow& w) { w.sized(SizeKind::Restored); }, {"bounds"}, {}},
      {"minimized", [](FramelessWindow& w) { w.sized(SizeKind::Minimized); }, {}, {}},
      {"maximized",
       [](FramelessWindow& w) {
         w.sized(SizeKind::Maximized);
         w.sized(SizeKind::Maximized);
       },
       {"maximized", "bounds", "bounds"},
       {"refresh frame"}},
      {"maximized, minimized, restored",
       [](FramelessWindow& w) {
         w.sized(SizeKind::Maximized);
         w.sized(SizeKind::Minimized);
         w.sized(SizeKind::Restored);
       },
       {"maximized", "bounds", "restored", "bounds"},
       {"refresh frame", "refresh frame"}},
      {"DPI change", [](FramelessWindow& w) { w.dpiChanged({10, 20, 1660, 1190}); }, {}, {"bounds"}},
      {"after destruction nothing",
       [](FramelessWindow& w) {
         w.Destroy();
         w.moved();
         w.sized(SizeKind::Maximized);
         w.closeRequested();
         // Destroy has already reported the end, so the system's own notice of it must not lead to
         // a second "destroyed".
         w.destroyed();
       },
       {"destroyed"},
       {"destroy"}},
  };
  for (auto& c : cases) {
    FramelessWindow& w = open();
    calls.clear();
    c.events(w);
    EXPECT_EQ(calls, c.want) << c.label;
    EXPECT_EQ(desktop.journal, c.wantNative) << c.label;
  }
}

TEST_F(WinWindow, CloseAsksTheApplication) {
  struct Case {
    const char* label;
    std::optional<bool> answer;  // none: no OnClose
    bool destroyed;
  } cases[] = {{"kept open", false, false}, {"allowed", true, true}, {"nobody asked", std::nullopt, true}};
  for (auto& c : cases) {
    FramelessWindow& w = open();
    if (c.answer) w.OnClose = [&, a = *c.answer] { calls.push_back("close?"); return a; };
    calls.clear();
    // RequestClose only passes the request to the system and asks nobody. OnClose is consulted
    // when closeRequested comes back, and without an OnClose the window is destroyed.
    w.RequestClose();
    EXPECT_EQ(desktop.journal, (Journal{"request close"})) << c.label;
    w.closeRequested();  // as the system answers the request
    EXPECT_EQ(w.IsDestroyed(), c.destroyed) << c.label;
    Journal want;
    if (c.answer) want.push_back("close?");
    if (c.destroyed) want.push_back("destroyed");
    EXPECT_EQ(calls, want) << c.label;
  }
}

TEST_F(WinWindow, ADestroyedWindowIgnoresEveryCallAndIsFreedAfterTheEvent) {
  FramelessWindow& w = open();
  w.Destroy();
  w.Destroy();
  w.RequestClose();
  w.Show();
  w.Focus();
  w.SetTitle("x");
  w.StartDrag();
  w.StartResize("se");
  w.ToggleMaximize();
  w.SetBackground(0xFFFFFF);
  EXPECT_EQ(desktop.journal, (Journal{"destroy"}));
  EXPECT_EQ(calls, (Journal{"destroyed"}));
  EXPECT_FALSE(w.Visible());
  // With the native window gone, 96 is the answer, so calculations with the DPI go on working.
  EXPECT_EQ(w.DPI(), 96);
  // Until this pass the object still exists, which lets an event handler that destroyed its own
  // window return normally. w is not used after it.
  ui.pass();
  EXPECT_EQ(desktop.journal, (Journal{"destroy", "freed"}));
}

TEST_F(WinWindow, DragsAndMaximizingFollowTheOptions) {
  FramelessWindow& w = open();
  w.StartResize("se");
  // An edge name that is not known is ignored. The "se" before it is noted as 17, the Win32 hit
  // code for the bottom right corner.
  w.StartResize("x");
  w.StartDrag();
  w.ToggleMaximize();
  w.StartResize("n");  // maximized: no resizing
  w.StartDrag();       // moving is not refused
  w.ToggleMaximize();
  EXPECT_EQ(desktop.journal, (Journal{"resize 17", "move", "maximize", "move", "restore"}));

  Options fixed = appOptions();
  fixed.Resizable = false;
  FramelessWindow& f = open(fixed);
  // A window that is not resizable refuses resizing and maximizing alike, while minimizing has an
  // option of its own that is still on.
  f.StartResize("se");
  f.ToggleMaximize();
  f.Minimize();
  EXPECT_EQ(desktop.journal, (Journal{"minimize"}));
}

}  // namespace
}  // namespace dorvo::win
