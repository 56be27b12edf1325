/*
 * Tests how App loads, repairs, changes and saves its settings, and what a change sets off
 * elsewhere. The tests build an App on a temporary folder with recorded effects and timers that
 * move only when advanced, so write delays are checked to the millisecond. Changes go in through
 * updateSettings as JSON patches; results are read from the App, the files, the fake window's
 * messages and the recorded effects. Where a change posts work to the fake UI, ui.settle() comes
 * before the end of the test or the next case.
 */
#include "app.h"

#include <gtest/gtest.h>

#include "fake_win.h"
#include "log.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::TempDir;

using test::RecordingEffects;

// Each App is local to its test or to a block in it, so it is gone before the effects and timers
// it was given.
class AppTest : public ::testing::Test {
 protected:
  test::FakePlatform ui;
  TempDir dir;
  test::ManualTimers timers;
  RecordingEffects fx;
};

TEST_F(AppTest, StartsWithDefaultsAndWritesNothing) {
  App app(dir.path(), fx, timers);
  ojson pub = app.publicSettings();
  EXPECT_EQ(pub["language"], "fa");
  EXPECT_EQ(pub["night"], "off");
  EXPECT_EQ(pub["undoSteps"], 50);
  EXPECT_FALSE(pub.contains("tools"));
  EXPECT_FALSE(pub.contains("windowBounds"));
  // Far beyond the 200 ms and 500 ms write delays tested below, so a write scheduled by loading
  // would show.
  timers.advance(10s);
  EXPECT_FALSE(test::exists(dir / "settings.json"));
  EXPECT_FALSE(test::exists(dir / "library.json"));
}

TEST_F(AppTest, LoadRepairsAndHidesWindowBounds) {
  test::spit(dir / "settings.json",
             R"({"night":"dim","undoSteps":7,"language":"en","windowBounds":{"x":1,"y":2,"width":3,"height":4,"maximized":false}})");
  App app(dir.path(), fx, timers);
  // Repair goes field by field: "dim" and 7 fall back to the defaults, while the valid language
  // and bounds beside them are kept.
  EXPECT_EQ(app.S().Night, "off");
  EXPECT_EQ(app.S().UndoSteps, 50);
  EXPECT_EQ(app.S().Language, "en");
  EXPECT_EQ(app.S().WindowBounds, (Bounds{1, 2, 3, 4, false}));
  EXPECT_FALSE(app.publicSettings().contains("windowBounds"));
}

// A hostile settings file never stops the start: it gives the backup or the defaults and a log line.
TEST_F(AppTest, HostileSettingsFileGivesTheBackupOrDefaults) {
  std::string deepTools = R"({"night":"system","tools":)" + test::nestedArrays(100000) + "}";
  struct Case {
    const char* label;
    std::string main;
    const char* bak;  // nullptr: none
    const char* night;
    std::string log;  // $: the file's path
  } cases[] = {
      {"tools nested 100000 deep", deepTools, R"({"night":"on"})", "on",
       "load $: nested deeper than 4096 levels; using $.bak"},
      {"the same without a backup", deepTools, nullptr, "off",
       "load $: nested deeper than 4096 levels; $.bak: missing; using the defaults"},
      // 2048 levels are 4096 bytes, the most the tools value may take: kept and written back.
      {"tools as deep as allowed", R"({"night":"on","tools":)" + test::nestedArrays(2048) + "}", nullptr, "on", ""},
  };
  for (auto& c : cases) {
    TempDir d;
    // Set before the App is built, because loading in the constructor is what logs.
    setLogFile(d / "error.log");
    std::string path = d / "settings.json";
    test::spit(path, c.main);
    if (c.bak) test::spit(path + ".bak", c.bak);
    {
      App app(d.path(), fx, timers);
      EXPECT_EQ(app.S().Night, c.night) << c.label;
      // An expected log line means the main file was rejected, and neither the backup nor the
      // defaults hold any tools.
      EXPECT_EQ(app.S().Tools.is_null(), !c.log.empty()) << c.label;
      app.saveAll();
    }
    EXPECT_EQ(test::logMessages(d / "error.log"), test::expectedLogLine(c.log, path)) << c.label;
    Settings again;
    // saveAll must have replaced the rejected file with one that loads by itself.
    EXPECT_TRUE(loadJSON(path, again, decodeSettings)) << c.label;
    EXPECT_EQ(again.Night, c.night) << c.label;
  }
  // The folders of the cases are deleted by now, so the log must not keep pointing into one.
  setLogFile("");
}

TEST_F(AppTest, SideEffectsOfEachChange) {
  struct Case {
    const char* label;
    const char* before;  // settings.json at start
    const char* patch;
    int awake;  // display requests made
    std::vector<bool> openWith;
    bool unchanged;
  } cases[] = {
      {"night", "{}", R"({"night":"on"})", 0, {}, false},
      {"same night", R"({"night":"on"})", R"({"night":"on"})", 0, {}, true},
      {"keep on", "{}", R"({"keepOn":false})", 1, {}, false},
      {"open with off", "{}", R"({"openWith":false})", 0, {true}, false},
      {"language with open with", "{}", R"({"language":"en"})", 0, {true}, false},
      {"language without open with", R"({"openWith":false})", R"({"language":"en"})", 0, {}, false},
      {"wrong type", "{}", R"({"night":1})", 0, {}, true},
      {"unknown key", "{}", R"({"foo":1})", 0, {}, true},
  };
  for (auto& c : cases) {
    TempDir d;
    test::spit(d / "settings.json", c.before);
    RecordingEffects e;
    ui.displayOn.clear();
    test::FakeWindow w;
    std::vector<std::string> sent;
    {
      App app(d.path(), e, timers);
      std::shared_ptr<View> view;
      ui.onUI([&] {
        view = app.addView(&w, "");
        view->awake = true;
        app.applyAwake();  // on while reading, when keepOn allows it
      });
      // Drops the display request made by the setup above, so that only those caused by the patch
      // are counted.
      ui.displayOn.clear();
      ojson before = app.publicSettings();
      ojson answer = app.updateSettings(ojson::parse(c.patch));
      ui.settle();
      sent = w.web.waitFor(1);
      // Even a patch that changes nothing is announced to the page, once.
      ASSERT_EQ(sent.size(), 1u) << c.label;
      EXPECT_EQ(ojson::parse(sent[0]), (ojson{{"ev", "settings:changed"}, {"v", answer}})) << c.label;
      EXPECT_EQ(answer == before, c.unchanged) << c.label;
      app.waitIdle();
      ui.settle();
    }
    // Checked after the App is gone, so a display request made while it shuts down would count
    // too.
    EXPECT_EQ(int(ui.displayOn.size()), c.awake) << c.label;
    EXPECT_EQ(e.openWith, c.openWith) << c.label;
  }
}

TEST_F(AppTest, BurstOfPatchesIsWrittenOnce200msAfterTheFirst) {
  App app(dir.path(), fx, timers);
  // The ten patches take the clock to 100 ms; 99 more make 199 and the last one 200. A delay
  // restarted by each patch would run to 290 ms, as the last comes at 90. That last patch, i = 9,
  // sets 100.
  for (int i = 0; i < 10; ++i) {
    app.updateSettings(ojson{{"undoSteps", i % 2 ? 100 : 20}});
    timers.advance(10ms);
  }
  ui.settle();
  timers.advance(99ms);
  EXPECT_FALSE(test::exists(dir / "settings.json"));
  timers.advance(1ms);
  ASSERT_TRUE(test::exists(dir / "settings.json"));
  EXPECT_FALSE(test::exists(dir / "settings.json.bak"));  // one write only
  EXPECT_NE(test::slurp(dir / "settings.json").find("\"undoSteps\": 100"), std::string::npos);
}

TEST_F(AppTest, TurningRecentsOffEmptiesTheList) {
  App app(dir.path(), fx, timers);
  app.library().touchRecent("/a.pdf", "a.pdf", std::string(40, 'a'));
  // Puts the entry on disk first, so its later disappearance proves a second write.
  app.saveAll();
  app.updateSettings(ojson{{"recents", false}});
  EXPECT_TRUE(app.library().recentList().empty());
  // The library file is rewritten 500 ms after the change; at 499 ms the old entry is still there.
  timers.advance(499ms);
  EXPECT_NE(test::slurp(dir / "library.json").find("/a.pdf"), std::string::npos);
  timers.advance(1ms);
  EXPECT_EQ(test::slurp(dir / "library.json").find("/a.pdf"), std::string::npos);

  app.updateSettings(ojson{{"recents", false}});  // already off: nothing more to clear
  app.updateSettings(ojson{{"recents", true}});
  // The earlier settings write ran during the 500 ms above, so the one left belongs to these two
  // patches. A second clearing would have added a library write.
  EXPECT_EQ(timers.pending(), 1u);  // the settings write only
  ui.settle();
}

TEST_F(AppTest, NightFollowsTheSystemOnlyWhenAskedTo) {
  struct Case {
    const char* night;
    bool light, want;
  } cases[] = {
      {"off", false, false}, {"on", true, true}, {"system", true, false}, {"system", false, true},
  };
  for (auto& c : cases) {
    App app(dir.path(), fx, timers);
    // For "off" and "on" the system prefers the opposite, so an App that followed it by mistake
    // would fail.
    ui.prefersLight = c.light;
    app.updateSettings(ojson{{"night", c.night}});
    EXPECT_EQ(app.night(), c.want) << c.night << " light=" << c.light;
    ui.settle();
  }
}

}  // namespace
}  // namespace dorvo
