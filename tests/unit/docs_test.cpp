/*
 * Exercises the life of a document from opening to saving, against real files in a temporary
 * directory. Opening a path gives the View a token, and docFile turns that token into a readable
 * body for as long as the View holds the document and the file is unchanged. Saving goes the other
 * way: allowSave issues a token for a target path, and receiveUpload spends it on a posted body.
 * The tests share one Documents object, whose Library, timers and error log are set up by the
 * fixture, and they check results on disk and in the log as well as in the answers.
 */
#include "docs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "log.h"
#include "pagepath.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::TempDir;

TEST(NewToken, ThirtyTwoHexDigitsNeverRepeated) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string t = newToken();
    EXPECT_TRUE(std::regex_match(t, std::regex("[0-9a-f]{32}"))) << t;
    EXPECT_TRUE(seen.insert(t).second);
  }
}

// Refusals come back as JSON just like successes, so callers look for "error" or "ok" in the
// parsed object. A body that is not JSON makes parse throw, which fails the test.
ojson answer(const Upload& u) {
  EXPECT_TRUE(u.handled);
  EXPECT_EQ(u.type, "application/json");
  return ojson::parse(u.body);
}

// Member order matters: the library's path is built from dir and it takes timers, and docs takes
// library, so each must be constructed before its user. gtest runs TearDown before these members
// are destroyed, so the log path is replaced while dir still exists.
class DocsTest : public ::testing::Test {
 protected:
  void SetUp() override { setLogFile(dir / "error.log"); }
  void TearDown() override { setLogFile(""); }
  std::string pdf(const std::string& name, const std::string& body = "%PDF-1.4\n") {
    std::string p = dir / name;
    test::spit(p, body);
    return p;
  }
  // Leaves the request order at its default; the test about overlapping requests calls openDoc
  // directly with explicit numbers.
  ojson open(View& v, const std::string& path, std::string& err) { return docs.openDoc(v, path, err); }

  TempDir dir;
  test::ManualTimers timers;
  Library library{dir / "library.json", timers};
  bool recents = true;
  // The lambda reads the flag when it is called, so a test can switch recents off after docs has
  // been built.
  Documents docs{library, [this] { return recents; }};
};

TEST_F(DocsTest, OpenAnswersTheDocumentObject) {
  std::string path = pdf("Report.PDF", std::string(1234, 'x'));
  // The state is stored before the file is opened, under an id computed from name and size alone.
  // Finding page 5 in the answer below shows that openDoc arrives at the same id.
  library.saveDocState(docID("Report.PDF", 1234), 5, 20, {2, 9}, 0, 0.5);
  View v;
  std::string err;
  // There is no sub directory on disk, so the dot segments have to be folded in the text of the
  // path before the file is looked up.
  ojson doc = open(v, dir.path() + "/./sub/../Report.PDF", err);
  ASSERT_EQ(err, "");
  EXPECT_EQ(doc["path"], path);
  EXPECT_EQ(doc["name"], "Report.PDF");
  EXPECT_EQ(doc["size"], 1234);
  EXPECT_EQ(doc["id"], "710da2e9138dfe26c0f3612047b4dc79fcb67abc");
  EXPECT_EQ(doc["folder"], dir.path());
  EXPECT_EQ(doc["state"]["page"], 5);
  EXPECT_EQ(doc["state"]["marks"], ojson::array({2, 9}));
  EXPECT_EQ(doc["token"], v.token);
  EXPECT_EQ(v.path, path);
  std::vector<std::string> keys;
  // The members are compared in the order they were added, so moving a field in the answer fails
  // here even if its value is right.
  for (auto& [k, val] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"token", "path", "name", "size", "id", "state", "folder"}));
  ASSERT_EQ(library.snapshot().Recents.size(), 1u);
  EXPECT_EQ(library.snapshot().Recents[0].Path, path);
}

TEST_F(DocsTest, OpenRefusesWhatIsNotARegularFileOrTooBig) {
  std::filesystem::create_directory(dir / "folder");
  std::string big = dir / "big.pdf", limit = dir / "limit.pdf", huge = dir / "huge.pdf";
  // The size limit is inclusive: a file of exactly kMaxDocSize opens, and one byte more is refused
  // as "big".
  for (auto [p, size] : {std::pair{big, kMaxDocSize + 1}, std::pair{limit, kMaxDocSize}, std::pair{huge, kMaxDocSize * 2}}) {
    test::spit(p, "");
    std::filesystem::resize_file(p, uintmax_t(size));  // sparse: no real gigabyte on disk
  }
  struct Case {
    std::string path;
    const char* err;
  } cases[] = {
      {"relative.pdf", "gone"}, {dir / "missing.pdf", "gone"}, {dir / "folder", "gone"}, {"/dev/null", "gone"},
      {"", "gone"},             {big, "big"},                  {limit, ""},             {huge, "big"},
  };
  for (auto& c : cases) {
    View v;
    std::string err;
    open(v, c.path, err);
    EXPECT_EQ(err, c.err) << c.path;
    // A refused opening must leave the fresh View without a token, and a successful one must set
    // it; the right side is true when an error is expected.
    EXPECT_EQ(v.token.empty(), *c.err != 0) << c.path;
  }
}

TEST_F(DocsTest, TokenLivesUntilTheNextDocumentOrClose) {
  View v;
  std::string err;
  std::string first = open(v, pdf("a.pdf", "%PDF-a"), err)["token"];
  EXPECT_EQ(test::bodyText(docs.docFile(first)), "%PDF-a");
  // Opening b in the same View revokes the token of a, so a window holds one document at a time.
  std::string second = open(v, pdf("b.pdf", "%PDF-b"), err)["token"];
  EXPECT_FALSE(docs.docFile(first));
  EXPECT_EQ(test::bodyText(docs.docFile(second)), "%PDF-b");
  EXPECT_TRUE(docs.isOpenOriginal(dir / "b.pdf"));
  // The comparison works on the cleaned path; x does not exist, yet this spelling still counts as
  // the open b.pdf.
  EXPECT_TRUE(docs.isOpenOriginal(dir.path() + "/./x/../b.pdf"));
  EXPECT_FALSE(docs.isOpenOriginal(dir / "a.pdf"));
  docs.releaseDoc(v);
  EXPECT_FALSE(docs.docFile(second));
  EXPECT_TRUE(v.token.empty() && v.path.empty());
  EXPECT_FALSE(docs.docFile("not-a-token"));
}

// Requests run in parallel, so one that arrived earlier may finish later: it must not take the
// window back from the request the page made after it.
TEST_F(DocsTest, AnEarlierRequestFinishingLateChangesNothing) {
  struct Step {
    const char* what;  // "open NAME" or "close"
    // Position in which the page made the request. The steps themselves are listed in the order
    // they finish, so a number smaller than an earlier one marks a late arrival.
    uint64_t order;
    const char* err;   // of an opening
  };
  // In the third case b opens with order 3 before the closing with order 2 arrives, so that
  // closing is ignored and b stays. In the fourth, closing an empty View still records order 2,
  // and the opening with order 1 is then refused as "gone".
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* shown;  // the document the window holds at the end; "" for none
  } cases[] = {
      {"in order", {{"open a", 1, ""}, {"open b", 2, ""}}, "b"},
      {"second opening first", {{"open b", 2, ""}, {"open a", 1, "gone"}}, "b"},
      {"closing overtaken by the next opening", {{"open a", 1, ""}, {"open b", 3, ""}, {"close", 2, ""}}, "b"},
      {"opening overtaken by the closing", {{"close", 2, ""}, {"open a", 1, "gone"}}, ""},
      {"close then open", {{"open a", 1, ""}, {"close", 2, ""}, {"open b", 3, ""}}, "b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    View v;
    std::map<std::string, std::string> tokens;
    for (const auto& step : c.steps) {
      std::string what = step.what;
      if (what == "close") {
        docs.releaseDoc(v, step.order);
        continue;
      }
      // Skips the five characters of "open " to get the name.
      std::string name = what.substr(5);
      std::string err;
      ojson doc = docs.openDoc(v, pdf(name + ".pdf", "%PDF-" + name), err, step.order);
      EXPECT_EQ(err, step.err) << what;
      if (err.empty()) tokens[name] = doc["token"];
    }
    std::string shown = c.shown;
    EXPECT_EQ(v.path, shown.empty() ? "" : dir / (shown + ".pdf"));
    EXPECT_EQ(v.token, shown.empty() ? "" : tokens[shown]);
    // Each token handed out is tried again at the end: the one for the shown document must serve,
    // and those of replaced or closed documents must not.
    for (auto& [name, token] : tokens) {
      EXPECT_EQ((docs.docFile(token) != nullptr), name == shown) << name;
    }
    // Without an order the release is not treated as late, even after a step numbered 3.
    docs.releaseDoc(v);
    EXPECT_TRUE(v.token.empty());
  }
}

TEST_F(DocsTest, ANameThatIsNotUTF8IsCarriedInThePagesForm) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: there are no bytes that are not UTF-8";
#endif
  // The bytes FF and FE cannot occur in valid UTF-8, so this name cannot go into a JSON string
  // unchanged.
  std::string path = pdf("\xff\xfe-old.pdf");
  View v;
  std::string err;
  ojson doc = open(v, path, err);
  ASSERT_EQ(err, "");
  EXPECT_NO_THROW(doc.dump());  // JSON holds it as it is: nothing is lost on the way to the page
  // The path travels as a file URL with the odd bytes percent-encoded, which hostPath can reverse.
  // The name below is for display: each bad byte becomes a replacement character, and the original
  // cannot be recovered from it.
  EXPECT_EQ(doc["path"], "file://" + dir.path() + "/%FF%FE-old.pdf");
  EXPECT_EQ(hostPath(doc["path"].get<std::string>()), path);
  EXPECT_EQ(doc["name"], "\uFFFD\uFFFD-old.pdf");
  EXPECT_EQ(doc["folder"], dir.path());
  EXPECT_EQ(test::bodyText(docs.docFile(v.token)), "%PDF-1.4\n");
  EXPECT_EQ(docs.pathOf(v), path);

  // The library keeps the page's form: its file stays JSON, and the entry names the file after a
  // reload.
  library.file().SaveNow();
  // A second Library on the same file sees what was written to disk, not what the first still
  // holds in memory.
  Library again{dir / "library.json", timers};
  ojson list = again.recentList();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["path"], doc["path"]);
  EXPECT_EQ(list[0]["name"], doc["name"]);
  EXPECT_EQ(list[0]["exists"], true);

  // The same rule holds for saving: the raw name is used on disk, and the answer carries the
  // page's form.
  std::string target = dir / "copy-\xff.pdf";
  ojson saved = answer(docs.receiveUpload("/save/" + docs.allowSave(target), "%PDF-1.7 new"));
  EXPECT_EQ(saved["path"], pagePath(target));
  EXPECT_EQ(saved["name"], "copy-\uFFFD.pdf");
  EXPECT_EQ(test::slurp(target), "%PDF-1.7 new");
}

TEST_F(DocsTest, RecentsOffLeavesTheListAlone) {
  recents = false;
  View v;
  std::string err;
  open(v, pdf("a.pdf"), err);
  EXPECT_EQ(err, "");
  EXPECT_TRUE(library.snapshot().Recents.empty());
  // No timer is pending either, so with recents off an opening does not even schedule a write of
  // the library.
  EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(DocsTest, ReadFailureIsLoggedWithTheName) {
  View v;
  std::string err;
  std::string path = pdf("vanishing.pdf");
  std::string token = open(v, path, err)["token"];
  std::filesystem::remove(path);
  // docFile opens the file anew for each request instead of keeping a handle from openDoc, so a
  // removal in between shows up here. The log has both the short name and the system's reason.
  EXPECT_FALSE(docs.docFile(token));
  EXPECT_NE(test::slurp(dir / "error.log").find("] read vanishing.pdf: open " + path + ": no such file or directory"),
            std::string::npos);
}

// The page reads a document in many requests; each must see the version it was told about.
TEST_F(DocsTest, ADocumentChangedOnDiskIsNeverServedMixed) {
  View v;
  std::string err;
  std::string path = pdf("changing.pdf", "%PDF-1.7 first version");
  std::string token = open(v, path, err)["token"];
  auto body = docs.docFile(token);
  ASSERT_TRUE(body);

  // Removed while read: the open file keeps its bytes; a later request finds it gone.
  ASSERT_TRUE(std::filesystem::remove(path));
  EXPECT_EQ(test::bodyText(body), "%PDF-1.7 first version");
  body.reset();  // Windows removes the name only with the file's last open handle
  EXPECT_FALSE(docs.docFile(token));

  // Written over in place, same size: refused from the next piece on, and for later requests.
  test::spit(path, "%PDF-1.7 first version");
  token = open(v, path, err)["token"];
  body = docs.docFile(token);
  ASSERT_TRUE(body);
  char piece[8];
  // Reads 8 of the 22 bytes, so that the change below falls between two pieces of one body.
  EXPECT_EQ(body->readAt(0, piece, sizeof piece, err), 8);
  // Mode r+ overwrites without truncating, and both texts are 22 bytes long, so the size cannot
  // reveal the change.
  std::FILE* f = std::fopen(path.c_str(), "r+");
  std::fputs("%PDF-1.7 other version", f);
  std::fclose(f);
  // On a file system with coarse timestamps the rewrite could keep the old time, so the time is
  // moved on explicitly to make the new version detectable.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + 2s);
  EXPECT_EQ(body->readAt(8, piece, sizeof piece, err), -1);
  EXPECT_EQ(err, "changed on disk");
  EXPECT_FALSE(docs.docFile(token));

  // Cut short: the missing end is an error, not an early end of the document.
  test::spit(path, "%PDF-1.7 long version");
  token = open(v, path, err)["token"];
  body = docs.docFile(token);
  // Leaves 10 of 21 bytes; the reader must report failure rather than hand over those 10 as the
  // whole document.
  std::filesystem::resize_file(path, 10);
  EXPECT_EQ(test::bodyText(body), std::nullopt);

  std::string log = test::slurp(dir / "error.log");
  // The three messages come from different points: a missing file in docFile, a change noticed by
  // readAt in mid-body, and a change noticed by docFile, which adds "open" and the path.
  EXPECT_NE(log.find("] read changing.pdf: open " + path + ": no such file or directory"), std::string::npos);
  EXPECT_NE(log.find("] read changing.pdf: changed on disk"), std::string::npos);
  EXPECT_NE(log.find("] read changing.pdf: open " + path + ": changed on disk"), std::string::npos);
}

TEST_F(DocsTest, UploadWritesOnceThroughAPartFile) {
  std::string target = pdf("copy.pdf", "old content");
  std::string token = docs.allowSave(target);
  ojson ok = answer(docs.receiveUpload("/save/" + token, "%PDF-1.7 new"));
  EXPECT_EQ(ok, (ojson{{"ok", true}, {"path", target}, {"name", "copy.pdf"}}));
  EXPECT_EQ(test::slurp(target), "%PDF-1.7 new");
  EXPECT_FALSE(test::exists(target + ".dorvo-part"));
  // The first upload used up the token, so a repeated request cannot write the target again even
  // with a valid body.
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + token, "%PDF-1.7 again"))["error"], "expired");
  EXPECT_EQ(test::slurp(target), "%PDF-1.7 new");
}

TEST_F(DocsTest, UploadRefusals) {
  View v;
  std::string err;
  std::string open1 = pdf("open.pdf", "%PDF-original");
  open(v, open1, err);
  // A regular file where a directory is needed makes any path below it impossible to create, so
  // the upload fails while opening its part file.
  test::spit(dir / "blocker", "x");
  struct Case {
    const char* label;
    std::string target;
    std::string body;
    const char* error;
  } cases[] = {
      {"no pdf header", dir / "t1.pdf", "%PDF1.4 nope", "bad"},
      {"too short", dir / "t2.pdf", "%PDF", "bad"},
      {"empty", dir / "t3.pdf", "", "bad"},
      {"open document", dir / "open.pdf", "%PDF-1.7", "same"},
      {"unwritable", dir / "blocker/t.pdf", "%PDF-1.7", "write"},
  };
  for (auto& c : cases) {
    std::string token = docs.allowSave(c.target);
    EXPECT_EQ(answer(docs.receiveUpload("/save/" + token, c.body))["error"], c.error) << c.label;
    // These refusals spend the token too: a valid body sent right after is answered "expired", so
    // the page needs a new allowSave.
    EXPECT_EQ(answer(docs.receiveUpload("/save/" + token, "%PDF-1.7"))["error"], "expired") << c.label;
  }
  EXPECT_EQ(test::slurp(open1), "%PDF-original");
  EXPECT_FALSE(test::exists(dir / "t1.pdf"));
  EXPECT_NE(test::slurp(dir / "error.log").find("] save: open " + (dir / "blocker/t.pdf.dorvo-part")),
            std::string::npos);

  EXPECT_EQ(answer(docs.receiveUpload("/save/unknown", "%PDF-1.7"))["error"], "expired");
  EXPECT_EQ(answer(docs.receiveUpload("/save/", "%PDF-1.7"))["error"], "expired");
  // Paths outside /save/ are left unhandled, whereas an unknown save token is handled and answered
  // with an error.
  EXPECT_FALSE(docs.receiveUpload("/doc/x", "%PDF-1.7").handled);
  EXPECT_FALSE(docs.receiveUpload("/sav/x", "%PDF-1.7").handled);
}

// An update travels without the opened file's bytes; the host puts them first, and only while the
// file is the version the page was given.
TEST_F(DocsTest, AnUpdateFollowsTheOpenedFilesBytes) {
  View v;
  std::string err;
  // Larger than the copy's buffer, so that it goes in several pieces.
  std::string pages = "%PDF-1.7\n";
  // Grows the text to at least 2,621,440 bytes, which is 5 times 2 to the 19th.
  for (int i = 0; pages.size() < (5u << 19); i++) pages += "scanned page " + std::to_string(i) + "\n";
  std::string opened = pdf("scan.pdf", pages);
  std::string doc = open(v, opened, err)["token"];
  std::string target = dir / "scan (edited).pdf";

  std::string token = docs.allowSave(target);
  // The address names the save token first and the document token second; the body holds just the
  // bytes to append.
  ojson ok = answer(docs.receiveUpload("/save/" + token + "/" + doc, "1 0 obj\n<<>>\nendobj\n"));
  EXPECT_EQ(ok["path"], target);
  // Plain equality inside EXPECT_TRUE keeps a mismatch from printing megabytes of text.
  EXPECT_TRUE(test::slurp(target) == pages + "1 0 obj\n<<>>\nendobj\n");
  EXPECT_TRUE(test::slurp(opened) == pages);
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + token + "/" + doc, "x"))["error"], "expired");

  // Unknown, closed or changed documents answer "changed" and leave the token for the whole copy.
  token = docs.allowSave(target);
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + token + "/unknown", "x"))["error"], "changed");
  // A trailing slash with nothing after it still counts as an update, not as a whole copy, which
  // would have answered "bad" for this body.
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + token + "/", "x"))["error"], "changed");
  test::spit(opened, "%PDF-1.7 scanned pages, rewritten\n");
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + token + "/" + doc, "x"))["error"], "changed");
  EXPECT_TRUE(answer(docs.receiveUpload("/save/" + token, "%PDF-1.7 whole")).contains("ok"));
  EXPECT_EQ(test::slurp(target), "%PDF-1.7 whole");

  // The rules of a whole copy hold for the joined bytes.
  doc = open(v, opened, err)["token"];
  // The target is the opened file itself, so the update would replace the very bytes it is built
  // on; the file must stay as it was.
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + docs.allowSave(opened) + "/" + doc, "x"))["error"], "same");
  EXPECT_EQ(answer(docs.receiveUpload("/save/unknown/" + doc, "x"))["error"], "expired");
  EXPECT_EQ(test::slurp(opened), "%PDF-1.7 scanned pages, rewritten\n");
  EXPECT_FALSE(test::exists(opened + ".dorvo-part"));
}

TEST_F(DocsTest, SaveTokensExpireAfterTenMinutes) {
  auto start = Documents::Clock::now();
  auto t = start;
  // Replaces the clock with a variable, so the test can move time forward without waiting.
  docs.now = [&] { return t; };
  std::string target = dir / "late.pdf";
  std::string onTime = docs.allowSave(target);
  std::string late = docs.allowSave(target);
  // The limit is inclusive: at exactly ten minutes the token still works, and one second later it
  // does not. Two tokens are needed because the successful upload spends the first.
  t = start + 10min;
  EXPECT_TRUE(answer(docs.receiveUpload("/save/" + onTime, "%PDF-1.7")).contains("ok"));
  t = start + 10min + 1s;
  EXPECT_EQ(answer(docs.receiveUpload("/save/" + late, "%PDF-1.7"))["error"], "expired");
}

}  // namespace
}  // namespace dorvo
