/*
 * Checks how JSON is written, parsed within a depth limit, loaded with a backup to fall back on,
 * and saved by jsonFile through a temporary file. Most of the jsonFile tests use ManualTimers,
 * where time moves only when a test calls advance, so delays can be checked to the millisecond.
 * The test of destruction during a write and the ThreadTimers test run on real time and threads.
 * Failures are read back from a log file in the test's own temporary folder.
 */
#include "jsonfile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "log.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::TempDir;

TEST(EncodeJSON, OneSpacePerLevelAndHtmlCharactersEscaped) {
  ojson j = ojson::object();
  j["b"] = "<a href='x'>&</a>";
  j["a"] = ojson::array({1, ojson::object({{"k", true}})});
  j["e"] = ojson::array();
  j["o"] = ojson::object();
  j["ctl"] = "tab\tline\u2028";
  EXPECT_EQ(encodeJSON(j),
            "{\n"
            " \"b\": \"\\u003ca href='x'\\u003e\\u0026\\u003c/a\\u003e\",\n"
            " \"a\": [\n  1,\n  {\n   \"k\": true\n  }\n ],\n"
            " \"e\": [],\n"
            " \"o\": {},\n"
            " \"ctl\": \"tab\\tline\\u2028\"\n"
            "}");
  // Invalid UTF-8 in a string is replaced, never thrown.
  EXPECT_EQ(encodeJSON(ojson("\xff")), "\"\xEF\xBF\xBD\"");
}

// The defaults differ from the values in the test files, so a field that was left alone can be
// told from one that was read.
struct Rec {
  std::string name = "default";
  int64_t n = 7;
};

constexpr Field<Rec> kRecFields[] = {{"name", &Rec::name}, {"n", &Rec::n}};

// A false result rejects the whole file, and loadJSON then turns to the backup.
bool decodeRec(const ojson& j, Rec& r) { return readFields<Rec>(j, r, kRecFields); }

TEST(ParseJSON, RefusesNestingPastTheLimit) {
  std::string deepObject;
  for (int i = 0; i < 5000; ++i) deepObject += "{\"a\":";
  deepObject += "1" + std::string(5000, '}');
  // The object around the ignored key counts as a level: 1 + kMaxJSONDepth is one too many,
  // although the record never reads that key.
  struct Case {
    const char* label;
    std::string text;
    bool ok;
  } cases[] = {
      {"arrays at the limit", test::nestedArrays(kMaxJSONDepth), true},
      {"arrays past the limit", test::nestedArrays(kMaxJSONDepth + 1), false},
      {"arrays 100000 deep", test::nestedArrays(100000), false},
      {"objects 5000 deep", deepObject, false},
      {"deep inside a key the record ignores", R"({"other":)" + test::nestedArrays(kMaxJSONDepth) + "}", false},
      {"broken", "{\"a\":", false},
  };
  for (auto& c : cases) {
    ojson j = parseJSON(c.text);
    EXPECT_EQ(!j.is_discarded(), c.ok) << c.label;
    if (!c.ok) continue;
    ojson copy = j;  // copying and writing recurse: the deepest value allowed must survive both
    EXPECT_EQ(copy.dump(), c.text) << c.label;
  }
}

// A file that is there but does not count is logged with what was used instead ($: the file's path).
TEST(LoadJSON, FallsBackToBackupAndKeepsDefaults) {
  // The cases table keeps a pointer into this string, so it has to outlive the loop.
  std::string deep = R"({"name":"deep","other":)" + test::nestedArrays(100000) + "}";
  // The main file is tried first, then the backup, then the defaults. One bad value rejects a
  // file: "seven" for n sends the load to the backup, and 18446744073709551615 does not fit
  // int64_t. A null value or an unknown key does no harm. Nothing is logged when neither file is
  // there.
  struct Case {
    const char* label;
    const char* main;  // nullptr: no file
    const char* bak;
    bool ok;
    std::string name;
    int64_t n;
    std::string log;  // the entry's message; "": nothing logged
  } cases[] = {
      {"main good", R"({"name":"main"})", R"({"name":"bak"})", true, "main", 7, ""},
      {"main missing", nullptr, R"({"n":3})", true, "default", 3, "load $: missing; using $.bak"},
      {"main empty", "", R"({"name":"bak"})", true, "bak", 7, "load $: blank; using $.bak"},
      {"main blank", " \n\t ", R"({"name":"bak"})", true, "bak", 7, "load $: blank; using $.bak"},
      {"main broken", R"({"name":)", R"({"name":"bak"})", true, "bak", 7, "load $: not valid JSON; using $.bak"},
      {"main wrong type", R"({"n":"seven"})", R"({"name":"bak"})", true, "bak", 7,
       "load $: a value of the wrong type; using $.bak"},
      {"main not an object", "[1,2]", R"({"name":"bak"})", true, "bak", 7,
       "load $: a value of the wrong type; using $.bak"},
      {"main nested too deep", deep.c_str(), R"({"name":"bak"})", true, "bak", 7,
       "load $: nested deeper than 4096 levels; using $.bak"},
      {"both broken", "{", "nope", false, "default", 7,
       "load $: not valid JSON; $.bak: not valid JSON; using the defaults"},
      {"only a broken backup", nullptr, "", false, "default", 7, "load $: missing; $.bak: blank; using the defaults"},
      {"neither there", nullptr, nullptr, false, "default", 7, ""},
      {"keys without case", R"({"NAME":"upper","N":4})", nullptr, true, "upper", 4, ""},
      {"later key wins, case aside", R"({"name":"exact","Name":"folded"})", nullptr, true, "folded", 7, ""},
      {"unknown keys and null", R"({"other":1,"name":null})", nullptr, true, "default", 7, ""},
      {"float is not an integer", R"({"n":1.5})", nullptr, false, "default", 7,
       "load $: a value of the wrong type; $.bak: missing; using the defaults"},
      {"huge integer", R"({"n":18446744073709551615})", nullptr, false, "default", 7,
       "load $: a value of the wrong type; $.bak: missing; using the defaults"},
  };
  for (auto& c : cases) {
    // A new folder for each case keeps the files and log lines of the one before out of the
    // comparison.
    TempDir dir;
    setLogFile(dir / "error.log");
    std::string path = dir / "f.json";
    if (c.main) test::spit(path, c.main);
    if (c.bak) test::spit(path + ".bak", c.bak);
    Rec r;
    EXPECT_EQ(loadJSON(path, r, decodeRec), c.ok) << c.label;
    EXPECT_EQ(r.name, c.name) << c.label;
    EXPECT_EQ(r.n, c.n) << c.label;
    EXPECT_EQ(test::logMessages(dir / "error.log"), test::expectedLogLine(c.log, path)) << c.label;
  }
  // The log file lay in a folder that ended with the loop body, so the path must not stay set.
  setLogFile("");
}

class JsonFileTest : public ::testing::Test {
 protected:
  void SetUp() override { setLogFile(dir / "error.log"); }
  void TearDown() override { setLogFile(""); }

  TempDir dir;
  test::ManualTimers timers;
  // Counts calls for the content, which means attempts to write and not successes: a failed write
  // raises it too.
  std::atomic<int> writes{0};
  // The writers read this when a write happens, not when it is scheduled, so a test can change it
  // in between.
  std::string content = "{}";
};

TEST_F(JsonFileTest, SaveSoonWritesOnceAfterTheFirstDelay) {
  jsonFile f(dir / "s.json", [&] { ++writes; return content; }, timers);
  // The first request sets the time, due at 200 ms. Those made at 50 ms would be due at 250 and
  // 1050 ms but neither delay the write nor add one: at 50 + 149 = 199 ms nothing is written, at
  // 200 ms one write happens, and at 2200 ms the count is still 1.
  f.SaveSoon(200ms);
  timers.advance(50ms);
  f.SaveSoon(200ms);
  f.SaveSoon(1000ms);
  timers.advance(149ms);
  EXPECT_EQ(writes, 0);
  timers.advance(1ms);
  EXPECT_EQ(writes, 1);
  timers.advance(2000ms);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(test::slurp(dir / "s.json"), "{}");
}

// An immediate save covers the pending one, so the timer at 200 ms must not write the same content
// again.
TEST_F(JsonFileTest, SaveNowCancelsTheScheduledWrite) {
  jsonFile f(dir / "s.json", [&] { ++writes; return content; }, timers);
  f.SaveSoon(200ms);
  f.SaveNow();
  EXPECT_EQ(writes, 1);
  timers.advance(1s);
  EXPECT_EQ(writes, 1);
  f.SaveSoon(200ms);  // a new burst schedules again
  timers.advance(200ms);
  EXPECT_EQ(writes, 2);
}

TEST_F(JsonFileTest, PreviousContentBecomesBackupAndNoTmpRemains) {
  // The folders sub and dir do not exist yet; the first save has to create them. It has no earlier
  // content to keep, so the backup appears only with the second save.
  jsonFile f(dir / "sub/dir/s.json", [&] { return content; }, timers);
  content = R"({"v":1})";
  f.SaveNow();
  EXPECT_FALSE(test::exists(dir / "sub/dir/s.json.bak"));
  content = R"({"v":2})";
  f.SaveNow();
  EXPECT_EQ(test::slurp(dir / "sub/dir/s.json"), R"({"v":2})");
  EXPECT_EQ(test::slurp(dir / "sub/dir/s.json.bak"), R"({"v":1})");
  EXPECT_FALSE(test::exists(dir / "sub/dir/s.json.tmp"));
  EXPECT_FALSE(test::exists(dir / "error.log"));
}

TEST_F(JsonFileTest, FailuresAreLoggedWithThePath) {
  // A plain file stands where the path needs a folder, so the temporary file cannot be opened.
  test::spit(dir / "blocker", "x");
  std::string path = dir / "blocker/s.json";
  jsonFile f(path, [&] { return content; }, timers);
  f.SaveNow();
  std::string log = test::slurp(dir / "error.log");
  // A file where a folder should be: Windows words it as a missing path.
#ifdef _WIN32
  const std::string reason = "no such file or directory";
#else
  const std::string reason = "not a directory";
#endif
  EXPECT_NE(log.find("] save " + path + ": open " + path + ".tmp: " + reason + "\n"), std::string::npos) << log;

  // An exception from the content function must not escape SaveNow; it is logged like a failed
  // write, and no file is created.
  jsonFile g(dir / "g.json", []() -> std::string { throw std::runtime_error("cannot encode"); }, timers);
  g.SaveNow();
  EXPECT_NE(test::slurp(dir / "error.log").find("] save " + (dir / "g.json") + ": cannot encode\n"), std::string::npos);
  EXPECT_FALSE(test::exists(dir / "g.json"));
}

TEST_F(JsonFileTest, ConcurrentWritesNeverInterleave) {
  std::atomic<int> counter{0};
  jsonFile f(dir / "s.json", [&] {
    // 4 threads with 25 saves each make 100 calls. For the file to end with 100, taking the
    // content and writing it must be one step under the same lock; otherwise an older text could
    // land after a newer one.
    int n = ++counter;
    // The padding makes each write long, which gives overlapping writes a chance to show as broken
    // JSON.
    return "{\"n\": " + std::to_string(n) + ", \"pad\": \"" + std::string(20000, 'p') + "\"}";
  }, timers);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) f.SaveNow();
    });
  }
  for (auto& t : threads) t.join();
  ojson last = parseJSON(test::slurp(dir / "s.json"));
  ASSERT_FALSE(last.is_discarded());
  EXPECT_EQ(last["n"], 100);  // the newest content is the one on disk
  EXPECT_FALSE(test::exists(dir / "s.json.tmp"));
  EXPECT_FALSE(test::exists(dir / "error.log"));
}

// A file destroyed while its timer is due never writes afterwards, and the last write stands whole.
TEST_F(JsonFileTest, DestroyedWhileItsWriteIsPendingNeverWritesAfterwards) {
  constexpr int kFiles = 24;
  // One entry more than kFiles, because the last file uses index kFiles. Its entry stays false, so
  // its own write never counts as late.
  std::atomic<bool> gone[kFiles + 1] = {};
  std::atomic<int> lateWrites{0};
  auto writer = [&](int i) {
    return [&, i] {
      std::this_thread::sleep_for(2ms);  // a write in progress while its file is destroyed
      // Read after the pause, so a write that was already running when its file was destroyed
      // counts as late unless the destructor waited for it.
      if (gone[i]) ++lateWrites;
      return "{\"i\": " + std::to_string(i) + "}";
    };
  };
  const std::string lastContent = "{\"i\": " + std::to_string(kFiles) + "}";
  {
    // The timers live in an inner block, so they are ended before the checks below read the
    // results, and before gone and lateWrites go away. The file named last is declared after them
    // and is destroyed first.
    ThreadTimers real;
    for (int i = 0; i < kFiles; ++i) {
      auto f = std::make_unique<jsonFile>(dir / "s.json", writer(i), real);
      // Destroyed before its timer is due, just as it fires, or while it writes.
      f->SaveSoon(std::chrono::milliseconds(i % 4 == 3 ? 3 : i % 4 == 2 ? 1 : 0));
      // The remainder of i by 4 picks the moment: 0 destroys at once, 1 waits 1 ms into a write
      // that takes at least 2 ms, 2 waits 1 ms for a timer due after 1 ms, and 3 destroys well
      // before its 3 ms are up.
      if (i % 4 == 1 || i % 4 == 2) std::this_thread::sleep_for(1ms);
      f.reset();
      gone[i] = true;
    }
    // Timers fire in time order, so once this later one has written, every earlier one is done.
    jsonFile last(dir / "s.json", writer(kFiles), real);
    last.SaveSoon(5ms);
    // The limit ends the wait if the last write never comes, and the checks below then fail
    // instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (test::slurp(dir / "s.json") != lastContent && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(lateWrites, 0);
  EXPECT_EQ(test::slurp(dir / "s.json"), lastContent);
  EXPECT_FALSE(test::exists(dir / "s.json.tmp"));
  EXPECT_FALSE(test::exists(dir / "error.log")) << test::slurp(dir / "error.log");
}

// The current file becomes the backup only if it parses. A broken, blank or too deeply nested one
// is simply replaced by the new content, and the backup keeps {"v":0}.
TEST_F(JsonFileTest, BrokenFileNeverReplacesAGoodBackup) {
  struct Case {
    const char* label;
    std::string current;
    std::string bakAfter;
  } cases[] = {
      {"current reads", R"({"v":1})", R"({"v":1})"},
      {"current broken", R"({"v":)", R"({"v":0})"},
      {"current blank", "  ", R"({"v":0})"},
      {"current too deep", test::nestedArrays(kMaxJSONDepth + 1), R"({"v":0})"},
  };
  for (auto& c : cases) {
    TempDir d;
    test::spit(d / "s.json", c.current);
    test::spit(d / "s.json.bak", R"({"v":0})");
    jsonFile f(d / "s.json", [] { return std::string(R"({"v":2})"); }, timers);
    f.SaveNow();
    EXPECT_EQ(test::slurp(d / "s.json"), R"({"v":2})") << c.label;
    EXPECT_EQ(test::slurp(d / "s.json.bak"), c.bakAfter) << c.label;
  }
}

// A full disk: the write fails at the temporary file, the file keeps its content, the failure is
// logged once while it repeats, and a later try lands once there is room.
TEST_F(JsonFileTest, FailedWriteIsLoggedOnceAndTriedAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is a link to /dev/full";
#endif
  std::string path = dir / "s.json";
  test::spit(path, R"({"v":1})");
  content = R"({"v":2})";
  jsonFile f(path, [&] { ++writes; return content; }, timers);
  // Writing through this link fails with "no space left on device". create_symlink throws if the
  // name is taken, so the second call also needs the failed save to have removed the first link.
  auto fillDisk = [&] { std::filesystem::create_symlink("/dev/full", path + ".tmp"); };

  fillDisk();
  f.SaveNow();
  EXPECT_EQ(test::slurp(path), R"({"v":1})");
  EXPECT_FALSE(test::exists(path + ".tmp"));  // a partial copy is not left to take room
  fillDisk();
  // No new save is requested here; the failed one has scheduled its own retry.
  timers.advance(jsonFile::kRetryDelay);
  EXPECT_EQ(writes, 2);
  EXPECT_EQ(test::slurp(path), R"({"v":1})");
  timers.advance(jsonFile::kRetryDelay);  // room again
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(test::slurp(path), R"({"v":2})");
  EXPECT_EQ(test::slurp(path + ".bak"), R"({"v":1})");
  EXPECT_FALSE(test::exists(path + ".tmp"));
  // Two writes failed, but the log holds a single line.
  EXPECT_EQ(test::logMessages(dir / "error.log"),
            "save " + path + ": write " + path + ".tmp: no space left on device\n");
  timers.advance(jsonFile::kRetryDelay * 3);
  EXPECT_EQ(writes, 3);  // nothing more to do
}

// Timers fire by due time and not in the order they were added: 3 is added first but comes last.
// Cancelling an id that was never handed out has no effect.
TEST(ThreadTimers, FiresInOrderAndCancels) {
  ThreadTimers timers;
  std::mutex mu;
  std::vector<int> fired;
  auto add = [&](int v) { return [&, v] { std::lock_guard l(mu); fired.push_back(v); }; };
  timers.after(60ms, add(3));
  timers.after(20ms, add(1));
  auto dropped = timers.after(40ms, add(2));
  timers.cancel(dropped);
  timers.cancel(9999);
  // The latest timer is due at 60 ms, which leaves 140 ms to spare on a slow machine.
  std::this_thread::sleep_for(200ms);
  // The callbacks run on the timers' thread, so the list is read under the same lock they write
  // with.
  std::lock_guard l(mu);
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace dorvo
