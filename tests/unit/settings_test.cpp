/*
 * Checks how settings pass between the record, the JSON the page sees and the file on disk. A file
 * is decoded first and repaired by sanitize() afterwards, so the tests that load values call the
 * two in that order. Changes from the page go through mergePatch, which builds a new record from
 * the current one. The last test forks a process that saves without pause, kills it, and reads
 * what is left on disk.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "testutil.h"

namespace dorvo {
namespace {

using test::TempDir;

ojson J(const char* text) { return ojson::parse(text); }

TEST(Settings, DefaultsAsThePageSeesThem) {
  ojson j = settingsJSON(Settings{});
  EXPECT_EQ(j["language"], "fa");
  EXPECT_EQ(j["night"], "off");
  EXPECT_EQ(j["layout"], "continuous");
  EXPECT_EQ(j["edit"], false);
  EXPECT_EQ(j["undoSteps"], 50);
  EXPECT_FALSE(j.contains("tools"));
  EXPECT_FALSE(j.contains("windowBounds"));
  EXPECT_EQ(j["panel"], false);
  EXPECT_EQ(j["panelWidth"], 260);
  // Tools and window bounds are left out while unset, as checked above. The count catches a key
  // added to or lost from the defaults that no line here names.
  EXPECT_EQ(j.size(), 28u);
}

TEST(Settings, FileFormMatchesGolden) {
  Settings s;
  s.Language = "en";
  s.Night = "system";
  s.RTL = true;
  s.UndoSteps = 200;
  // The note carries <, > and &, so the golden text also fixes how these are written; the window's
  // negative x does the same for a position left of the origin.
  s.Tools = J(R"({"pen":{"color":"#e53935","width":3},"note":"<b> & </b>"})");
  s.WindowBounds = Bounds{-8, 30, 1280, 860, true};
  EXPECT_EQ(encodeSettings(s), test::slurp(DORVO_GOLDEN_DIR "/settings.json"));
  EXPECT_EQ(encodeSettings(Settings{}), test::slurp(DORVO_GOLDEN_DIR "/settings-default.json"));

  // And the golden file reads back to the same record.
  Settings back;
  ASSERT_TRUE(decodeSettings(J(test::slurp(DORVO_GOLDEN_DIR "/settings.json").c_str()), back));
  EXPECT_EQ(back, s);
}

TEST(Settings, SanitizeRepairsOutOfRangeValues) {
  struct Case {
    const char* label;
    const char* file;
    const char* key;
    ojson want;
  } cases[] = {
      {"language de", R"({"language":"de"})", "language", "fa"},
      {"language en", R"({"language":"en"})", "language", "en"},
      {"language EN", R"({"language":"EN"})", "language", "fa"},
      {"night dim", R"({"night":"dim"})", "night", "off"},
      {"night system", R"({"night":"system"})", "night", "system"},
      {"layout grid", R"({"layout":"grid"})", "layout", "continuous"},
      {"layout single", R"({"layout":"single"})", "layout", "single"},
      {"undo 7", R"({"undoSteps":7})", "undoSteps", 50},
      {"undo 0", R"({"undoSteps":0})", "undoSteps", 50},
      {"undo 100", R"({"undoSteps":100})", "undoSteps", 100},
      {"undo -10", R"({"undoSteps":-10})", "undoSteps", 50},
      {"panel width 100", R"({"panelWidth":100})", "panelWidth", 180},
      {"panel width 300", R"({"panelWidth":300})", "panelWidth", 300},
      {"panel width 5000", R"({"panelWidth":5000})", "panelWidth", 480},
  };
  for (auto& c : cases) {
    Settings s;
    ASSERT_TRUE(decodeSettings(J(c.file), s)) << c.label;
    // Decoding accepts these files; the repair is a separate step. An unknown name or undo count
    // goes back to the default, so 7 steps become 50, while a panel width moves to the nearer end
    // of its range: 100 becomes 180 and 5000 becomes 480. Names are matched with their case, so
    // "EN" becomes "fa".
    s.sanitize();
    EXPECT_EQ(settingsJSON(s)[c.key], c.want) << c.label;
  }
  Settings big;
  // As JSON this is 5008 bytes, over the 4096 that tools may take. They are dropped whole rather
  // than cut, since a cut text would no longer be JSON.
  big.Tools = ojson{{"x", std::string(5000, 'a')}};
  big.WindowBounds = Bounds{1, 2, -3, 0, false};
  big.sanitize();
  EXPECT_TRUE(big.Tools.is_null());
  EXPECT_EQ(big.WindowBounds, (Bounds{1, 2, -3, 0, false}));  // checked before use, not here
}

TEST(MergePatch, AppliesKnownKeysAndDropsBadPatches) {
  Settings current;
  current.WindowBounds = Bounds{10, 20, 800, 600, false};
  // The old key shows whether a patch replaces the tools or merges into them: after {"pen":2} no
  // "keep" may remain.
  current.Tools = J(R"({"keep":1})");
  struct Case {
    const char* label;
    const char* patch;
    const char* key;
    ojson want;  // the key's value afterwards; null: key absent
  } cases[] = {
      {"night on", R"({"night":"on"})", "night", "on"},
      {"undo 30 becomes 50", R"({"undoSteps":30,"night":"on"})", "undoSteps", 50},
      {"undo 30 still applies others", R"({"undoSteps":30,"night":"on"})", "night", "on"},
      {"language de becomes fa", R"({"language":"de"})", "language", "fa"},
      {"wrong type drops all", R"({"night":1,"language":"en"})", "language", "fa"},
      {"bool as string drops all", R"({"pen":"no"})", "pen", true},
      {"unknown key", R"({"foo":1})", "foo", nullptr},
      {"key case counts", R"({"Night":"on"})", "night", "off"},
      {"window bounds ignored", R"({"windowBounds":{"x":1,"y":1,"width":5,"height":5,"maximized":true}})",
       "windowBounds", J(R"({"x":10,"y":20,"width":800,"height":600,"maximized":false})")},
      {"tools replaced", R"({"tools":{"pen":2}})", "tools", J(R"({"pen":2})")},
      {"tools cleared by null", R"({"tools":null})", "tools", nullptr},
      {"tools any JSON", R"({"tools":[1,"<x>"]})", "tools", J(R"([1,"<x>"])")},
      {"null resets to default", R"({"pen":null})", "pen", true},
      {"not an object", R"([1])", "night", "off"},
  };
  for (auto& c : cases) {
    // A value of the right type but out of range is repaired and the rest of the patch still
    // applies. One value of the wrong type drops the whole patch, so {"night":1,"language":"en"}
    // leaves the language at "fa". Every case starts from the same current record.
    Settings next = mergePatch(J(c.patch), current);
    ojson j = settingsJSON(next);
    if (c.want.is_null()) {
      EXPECT_FALSE(j.contains(c.key)) << c.label;
    } else {
      EXPECT_EQ(j[c.key], c.want) << c.label;
    }
    // Holds even for the patch that names windowBounds: the page cannot move the window this way.
    EXPECT_EQ(next.WindowBounds, current.WindowBounds) << c.label;
  }

  // The braces, key and quotes add 8 bytes, so this is 4098, two over the limit. The result is no
  // tools at all; the current {"keep":1} does not survive either.
  std::string bigTools = R"({"tools":{"x":")" + std::string(4090, 'a') + "\"}}";
  EXPECT_TRUE(mergePatch(J(bigTools.c_str()), current).Tools.is_null());
  std::string fits = R"({"tools":{"x":")" + std::string(4088, 'a') + "\"}}";  // {"x":"…"} is 4096 bytes
  EXPECT_FALSE(mergePatch(J(fits.c_str()), current).Tools.is_null());
}

TEST(Settings, BrokenFileFallsBackToBackup) {
  TempDir dir;
  // Cut off in the middle, so it does not parse and the backup is used. The backup's 7 undo steps
  // come out as 50, so its values need the same sanitize() call.
  test::spit(dir / "settings.json", "{\"night\": \"on\", ");
  test::spit(dir / "settings.json.bak", R"({"night":"system","undoSteps":7})");
  Settings s;
  ASSERT_TRUE(loadJSON(dir / "settings.json", s, decodeSettings));
  s.sanitize();
  EXPECT_EQ(s.Night, "system");
  EXPECT_EQ(s.UndoSteps, 50);
}

// A writer killed at random moments never leaves a broken settings file behind.
TEST(Settings, WriterKilledAtRandomLeavesACompleteFile) {
  TempDir dir;
  std::string path = dir / "settings.json";
  Settings first;
  first.Tools = ojson{{"round", -1}};
  // Written before the first fork, so a child killed before its first save still leaves a complete
  // file; round -1 marks it.
  test::spit(path, encodeSettings(first));
  // The fixed seed repeats the same waits on each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child never leaves this branch: its loop has no end, and SIGKILL stops it without
    // running destructors or flushing anything.
    if (pid == 0) {
      Settings s;
      test::ManualTimers timers;
      // The callback holds s by reference, so each save encodes the latest values. These timers
      // are never advanced, which leaves SaveNow as the way to the disk.
      jsonFile file(path, [&] { return encodeSettings(s); }, timers);
      for (int i = 0;; ++i) {
        s.Language = i % 2 ? "en" : "fa";
        // The padding runs from 0 to 18000 bytes and back, so a long text is followed by a short
        // one and a half-written or half-replaced file would not parse. Nothing calls sanitize()
        // here, so tools over the limit stay.
        s.Tools = ojson{{"round", i}, {"pad", std::string(size_t(i % 7) * 3000, 'x')}};
        file.SaveNow();
      }
    }
    ::usleep(useconds_t(std::uniform_int_distribution<int>(2000, 25000)(rng)));
    ::kill(pid, SIGKILL);
    // Waiting for the child makes sure it is gone before the file is read.
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(test::exists(path)) << "round " << round;
    Settings read;
    // Parsed directly, since loadJSON would turn to the backup and hide a broken main file.
    ojson main = parseJSON(test::slurp(path));
    ASSERT_TRUE(main.is_object()) << "round " << round;
    ASSERT_TRUE(decodeSettings(main, read)) << "round " << round;
    EXPECT_TRUE(main.contains("tools") && main["tools"].contains("round")) << "round " << round;
    if (test::exists(path + ".bak")) {
      Settings viaLoader;
      EXPECT_TRUE(loadJSON(path, viaLoader, decodeSettings));
    }
  }
}

}  // namespace
}  // namespace dorvo
