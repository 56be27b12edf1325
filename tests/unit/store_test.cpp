/*
 * Checks the library: the list of recent files, the reading state kept for each document id, and
 * the file that holds both. A Library reads its file when it is built, so tests that need stored
 * data write the file first. Changes show at once in snapshot() and reach the disk after a delay,
 * which the tests pass by moving ManualTimers forward, or at once through SaveNow. Limits on
 * entries, states and bookmarks are checked both when changes are made and when a file is loaded.
 */
#include "store.h"

#include <gtest/gtest.h>

#include "log.h"
#include "paths.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::TempDir;

// Pads the number with zeros to the 40 characters of a real id: 12 gives 38 zeros and "12". Ids
// made this way sort as text in the order of their numbers, which LoadCutsAFileToTheLimits relies
// on. n must not be negative.
std::string id40(int n) {
  std::string s = std::to_string(n);
  return std::string(40 - s.size(), '0') + s;
}

TEST(DocID, HashesLowerNameNulAndSize) {
  EXPECT_EQ(docID("Report.PDF", 1234), "710da2e9138dfe26c0f3612047b4dc79fcb67abc");
  // The id comes from a name and a size and takes no path, so a file keeps its id when it moves to
  // another folder, and two files alike in both share one.
  EXPECT_EQ(docID("report.pdf", 1234), docID("REPORT.pdf", 1234));
  EXPECT_NE(docID("report.pdf", 1234), docID("report.pdf", 1235));
  EXPECT_EQ(docID("گزارش.PDF", 0), "4bacb65f1d1bb4ee89f2c359e36c315555e7e623");
}

class LibraryTest : public ::testing::Test {
 protected:
  std::string path() { return dir / "library.json"; }
  TempDir dir;
  // Tests build their Library as a local, so it is gone before these members are. Time stands
  // still until a test calls advance().
  test::ManualTimers timers;
};

TEST_F(LibraryTest, TouchKeepsOneEntryPerPath) {
  Library lib(path(), timers);
  lib.touchRecent("/docs/A.pdf", "A.pdf", id40(1));
  lib.touchRecent("/docs/b.pdf", "b.pdf", id40(2));
  // Touching a known path again moves it to the front and gives it the new id, instead of adding a
  // second entry.
  lib.touchRecent("/docs/A.pdf", "A.pdf", id40(3));
  auto list = lib.snapshot().Recents;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Path, "/docs/A.pdf");
  EXPECT_EQ(list[0].ID, id40(3));
  EXPECT_EQ(list[1].Path, "/docs/b.pdf");
  EXPECT_GE(list[0].Opened, nowSeconds() - 5);
  // Another case is another file where the file system says so.
  lib.touchRecent("/DOCS/a.PDF", "a.PDF", id40(4));
  EXPECT_EQ(lib.snapshot().Recents.size(), samePath("/DOCS/a.PDF", "/docs/A.pdf") ? 2u : 3u);
}

TEST_F(LibraryTest, ListHoldsFortyNewestFirst) {
  Library lib(path(), timers);
  // One more than the list holds, so the 41st touch pushes out /f/1.pdf and leaves 41 down to 2.
  for (int i = 1; i <= 41; ++i) lib.touchRecent("/f/" + std::to_string(i) + ".pdf", "x", id40(i));
  auto list = lib.snapshot().Recents;
  ASSERT_EQ(list.size(), 40u);
  EXPECT_EQ(list.front().Path, "/f/41.pdf");
  EXPECT_EQ(list.back().Path, "/f/2.pdf");
}

TEST_F(LibraryTest, ChangesAreSavedAfterTheirDelays) {
  struct Case {
    const char* label;
    std::function<void(Library&)> change;
    std::chrono::milliseconds delay;
  } cases[] = {
      {"touch", [](Library& l) { l.touchRecent("/a.pdf", "a.pdf", id40(1)); }, 1000ms},
      {"remove", [](Library& l) { l.removeRecent("/not/there.pdf"); }, 500ms},
      {"clear", [](Library& l) { l.clearRecents(); }, 500ms},
      {"state", [](Library& l) { l.saveDocState(id40(1), 2, 9, {}, 0, 0.5); }, 2000ms},
  };
  for (auto& c : cases) {
    TempDir d;
    // The timers are shared between cases, but delays count from the current time, so the clock
    // need not go back. The new folder keeps an earlier case's file from passing for this one's.
    Library lib(d / "library.json", timers);
    c.change(lib);
    // Stops one millisecond short of the delay, so a save that comes early fails here and one that
    // comes late fails after the next step.
    timers.advance(c.delay - 1ms);
    EXPECT_FALSE(test::exists(d / "library.json")) << c.label;
    timers.advance(1ms);
    EXPECT_TRUE(test::exists(d / "library.json")) << c.label;
  }
}

TEST_F(LibraryTest, RemoveAndClearKeepReadingStates) {
  Library lib(path(), timers);
  lib.touchRecent("/a.pdf", "a.pdf", id40(1));
  lib.touchRecent("/b.pdf", "b.pdf", id40(2));
  lib.touchRecent("/c.pdf", "c.pdf", id40(3));
  lib.saveDocState(id40(1), 3, 10, {}, 0, 0);
  lib.removeRecent("/b.pdf");
  auto list = lib.snapshot().Recents;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Path, "/c.pdf");
  EXPECT_EQ(list[1].Path, "/a.pdf");
  // Reading states are kept by id apart from the list, so page 3 is still there when the document
  // is opened again.
  lib.clearRecents();
  EXPECT_TRUE(lib.snapshot().Recents.empty());
  EXPECT_EQ(lib.docState(id40(1)).Page, 3);
}

TEST_F(LibraryTest, RecentListReportsProgressAndExistence) {
  Library lib(path(), timers);
  // An empty list must be an empty array, not null.
  EXPECT_EQ(lib.recentList(), ojson::array());
  std::string there = dir / "there.pdf";
  test::spit(there, "%PDF-1.4");
  // This file is never created, and being touched first it ends up second. Without a saved state
  // its page and pages are 0.
  lib.touchRecent(dir / "gone.pdf", "gone.pdf", id40(2));
  lib.touchRecent(there, "there.pdf", id40(1));
  lib.saveDocState(id40(1), 4, 12, {}, 0, 0.25);
  ojson list = lib.recentList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["path"], there);
  EXPECT_EQ(list[0]["name"], "there.pdf");
  EXPECT_EQ(list[0]["page"], 4);
  EXPECT_EQ(list[0]["pages"], 12);
  EXPECT_EQ(list[0]["exists"], true);
  EXPECT_EQ(list[1]["page"], 0);
  EXPECT_EQ(list[1]["pages"], 0);
  EXPECT_EQ(list[1]["exists"], false);
  std::vector<std::string> keys;
  for (auto& [k, v] : list[0].items()) keys.push_back(k);
  // Compared as a vector, so the order of the keys counts as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "name", "id", "page", "pages", "exists", "opened"}));
}

TEST_F(LibraryTest, DocStateRules) {
  Library lib(path(), timers);
  EXPECT_EQ(lib.docState(id40(1)), DocState{});

  std::vector<int64_t> marks;
  // Given in falling order to tell cutting before sorting from cutting after it: sorting first
  // would have kept 1 to 1000.
  for (int i = 1500; i >= 1; --i) marks.push_back(i);
  lib.saveDocState(id40(1), 7, 1500, marks, 5, 0.333);
  DocState d = lib.docState(id40(1));
  ASSERT_EQ(d.Marks.size(), 1000u);
  EXPECT_EQ(d.Marks.front(), 501);  // the first thousand given were 1500..501
  EXPECT_EQ(d.Marks.back(), 1500);
  EXPECT_TRUE(std::is_sorted(d.Marks.begin(), d.Marks.end()));
  EXPECT_GE(d.Seen, nowSeconds() - 5);  // never the page's 5
  EXPECT_DOUBLE_EQ(d.Pos, 0.333);

  // A later save replaces the bookmarks rather than adding to them, and repeated ones stay.
  lib.saveDocState(id40(1), 2, 1500, {3, 3, 1}, 0, 0);
  EXPECT_EQ(lib.docState(id40(1)).Marks, (std::vector<int64_t>{1, 3, 3}));

  // Empty, too short, and 41 characters long: a state under such an id is dropped without an
  // error.
  for (const char* bad : {"", "abc", "0123456789012345678901234567890123456789x"}) {
    lib.saveDocState(bad, 1, 1, {}, 0, 0);
    EXPECT_EQ(lib.snapshot().Docs.count(bad), 0u) << bad;
  }
}

TEST_F(LibraryTest, KeepsFourHundredStatesDroppingTheOldest) {
  LibraryData seed;
  // 7919 shares no factor with 400, so the seen times 1000 to 1399 each occur once, out of step
  // with the ids: document 0 gets 1000 and document 1 gets 1319. Dropping by seen time thus
  // differs from dropping by place.
  for (int i = 0; i < 400; ++i) seed.Docs[id40(i)] = DocState{1, 0, 0, {}, 1000 + (i * 7919) % 400};
  test::spit(path(), encodeJSON(libraryJSON(seed)));
  Library lib(path(), timers);
  // The 401st state is stamped with the present time, far later than the seeded ones, so it stays
  // and the oldest goes.
  lib.saveDocState(id40(1000), 1, 1, {}, 0, 0);
  auto docs = lib.snapshot().Docs;
  EXPECT_EQ(docs.size(), 400u);
  EXPECT_EQ(docs.count(id40(0)), 0u);  // its seen was 1000, the oldest
  EXPECT_EQ(docs.count(id40(1000)), 1u);
}

// A file written by hand or by another program may hold far more than the limits; the page would
// choke on all of it and every save would carry it on.
TEST_F(LibraryTest, LoadCutsAFileToTheLimits) {
  struct Case {
    const char* label;
    size_t recents, docs, marks;
    std::string log;  // $: the file's path
  } cases[] = {
      {"at the limits", 40, 400, 1000, ""},
      {"over them", 2000, 450, 1500,
       "load $: over the limits; kept 40 of 2000 recent files, the newest 400 of 450 reading states, "
       "the first 1000 bookmarks of 2 documents"},
  };
  for (auto& c : cases) {
    TempDir d;
    setLogFile(d / "error.log");
    LibraryData seed;
    // These entries share one id and one opening time, so their order in the file alone decides
    // which 40 stay.
    for (size_t i = 0; i < c.recents; ++i) seed.Recents.push_back({"/f/" + std::to_string(i) + ".pdf", "x", id40(1), 5});
    std::vector<int64_t> marks;
    for (size_t m = 1; m <= c.marks; ++m) marks.push_back(int64_t(m));
    for (size_t i = 0; i < c.docs; ++i) {
      // The two newest states carry the bookmarks, so they stay.
      seed.Docs[id40(int(i))] = DocState{1, 0, 0, i + 2 >= c.docs ? marks : std::vector<int64_t>{}, 1000 + int64_t(i)};
    }
    std::string path = d / "library.json";
    test::spit(path, encodeJSON(libraryJSON(seed)));

    Library lib(path, timers);
    LibraryData data = lib.snapshot();
    ASSERT_EQ(data.Recents.size(), 40u) << c.label;
    EXPECT_EQ(data.Recents.front().Path, "/f/0.pdf") << c.label;
    EXPECT_EQ(data.Recents.back().Path, "/f/39.pdf") << c.label;
    EXPECT_EQ(data.Docs.size(), 400u) << c.label;
    // Seen times rise with the ids, so of 450 states the first 50 go and id 50 becomes the first.
    EXPECT_EQ(data.Docs.begin()->first, id40(int(c.docs) - 400)) << c.label;  // the oldest went
    EXPECT_EQ(data.Docs.rbegin()->second.Marks.size(), 1000u) << c.label;
    EXPECT_EQ(data.Docs.rbegin()->second.Marks.back(), 1000) << c.label;
    // A file exactly at the limits must leave the log empty; the message is for files that were
    // cut.
    EXPECT_EQ(test::logMessages(d / "error.log"), test::expectedLogLine(c.log, path)) << c.label;

    // Saves without waiting for a timer, to show that the cut data is what goes back to disk.
    lib.file().SaveNow();
    LibraryData written;
    ASSERT_TRUE(decodeLibrary(parseJSON(test::slurp(path)), written)) << c.label;
    EXPECT_EQ(written.Recents.size(), 40u) << c.label;
    EXPECT_EQ(written.Docs.size(), 400u) << c.label;
  }
  // The log file is set for the whole program, and the folders that held it here are already
  // removed.
  setLogFile("");
}

TEST_F(LibraryTest, LoadsWhatTheFileHoldsAndFallsBack) {
  test::spit(path(), "{ broken");
  std::string bak = R"({"recents":[{"path":"/x.pdf","name":"x.pdf","id":")" + id40(9) +
                    R"(","opened":17}]})";
  test::spit(path() + ".bak", bak);
  Library lib(path(), timers);
  auto data = lib.snapshot();
  ASSERT_EQ(data.Recents.size(), 1u);
  EXPECT_EQ(data.Recents[0].Opened, 17);
  EXPECT_TRUE(data.Docs.empty());

  TempDir other;
  // Valid JSON of the wrong shape and no backup beside it: the library starts empty instead of
  // failing.
  test::spit(other / "library.json", R"({"recents":"nope"})");
  Library empty(other / "library.json", timers);
  EXPECT_TRUE(empty.snapshot().Recents.empty());
}

TEST_F(LibraryTest, FileFormMatchesGolden) {
  LibraryData lib;
  // The names bring markup characters and Persian text, and the positions below are 0, 0.125 and
  // 1, so the golden file fixes how each of these is written.
  lib.Recents.push_back({"/home/u/Docs/<Tom & Jerry>.pdf", "<Tom & Jerry>.pdf", id40(2), 1765000000});
  lib.Recents.push_back({"/home/u/کتاب.pdf", "کتاب.pdf", id40(1), 1764000000});
  lib.Docs[id40(2)] = DocState{12, 240, 0.125, {3, 40, 41}, 1765000100};
  lib.Docs[id40(1)] = DocState{1, 0, 0, {}, 1764000100};
  lib.Docs[id40(3)] = DocState{5, 5, 1, {}, 1763000000};
  std::string text = encodeJSON(libraryJSON(lib));
  EXPECT_EQ(text, test::slurp(DORVO_GOLDEN_DIR "/library.json"));

  LibraryData back;
  ASSERT_TRUE(decodeLibrary(parseJSON(text), back));
  EXPECT_EQ(back.Recents, lib.Recents);
  EXPECT_EQ(back.Docs, lib.Docs);

  LibraryData none;
  // Empty parts are still written, as [] and {}, with one space of indent.
  EXPECT_EQ(encodeJSON(libraryJSON(none)), "{\n \"recents\": [],\n \"docs\": {}\n}");
}

}  // namespace
}  // namespace dorvo
