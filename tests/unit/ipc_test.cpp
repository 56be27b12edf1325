/*
 * Drives an App with the raw JSON text a page would send and checks what comes back: replies,
 * events, window actions and calls to the platform. A message goes in on the UI thread through
 * onMessage; a request carries its id in "i", its channel in "c" and its arguments in "a", and the
 * reply repeats the id in "r" with a value in "v" or an error in "e". Handlers run as tasks and
 * may post further work to the UI thread, so a test has to wait for both before it reads final
 * state. Events carry "ev" instead of "r" and can arrive between replies.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app.h"
#include "embedded.h"
#include "fake_win.h"
#include "i18n.h"
#include "log.h"
#include "paths.h"
#include "testutil.h"

using namespace std::chrono_literals;

namespace dorvo {
namespace {

using test::FakeWindow;
using test::TempDir;

// Two views share one App. The App uses ui, dir, timers and fx, which are declared before it and
// so outlive it. The fake windows come after it and would be destroyed first, which is why
// TearDown ends the App while they still exist.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The texts are loaded before the App exists, because window and dialog titles are compared
    // with the translated strings later.
    loadI18n(embeddedFile("ui/i18n.js").value_or(""));
    setLogFile(dir / "error.log");
    app = std::make_unique<App>(dir.path(), fx, timers);
    app->registerHandlers();
    // The order counts: b is added second and so starts as the last window. Only a has an initial
    // path.
    ui.onUI([&] {
      a = app->addView(&wa, "/start/initial.pdf");
      b = app->addView(&wb, "");
    });
  }
  void TearDown() override {
    // The App has to end first, since handlers still running could write to the log or look up a
    // text.
    finish();
    setLogFile("");
    loadI18n("");
  }
  // Lets the handler tasks and what they posted run, then ends the App.
  void finish() {
    // Tests may call finish themselves before checking; TearDown then calls it a second time and
    // must find nothing to do.
    if (!app) return;
    // Handlers first, then the UI queue: a handler can still post UI work, which settling earlier
    // would miss. Afterwards app is null, but the fake windows and the views held by a and b can
    // still be read.
    app->waitIdle();
    ui.settle();
    app.reset();
  }
  // The lambda captures by reference, so this counts on onUI having run it before returning. Some
  // tests rely on that too and check window state right after send without waiting.
  void send(const std::shared_ptr<View>& v, const std::string& text) {
    ui.onUI([&] { app->onMessage(v, text); });
  }
  // Sends a request and answers the page's next message, parsed.
  ojson call(const std::shared_ptr<View>& v, FakeWindow& w, const std::string& text) {
    // The count is taken before sending, so the answer is the message at index before: with 2
    // already sent, it is all[2]. An event that arrives first would be taken for the reply, so
    // other traffic to this window must have settled.
    size_t before = w.web.sent().size();
    send(v, text);
    auto all = w.web.waitFor(before + 1);
    // On a timeout the result is a plain JSON string, which equals no expected reply object, so
    // the comparison fails with a readable value instead of reading past the end.
    if (all.size() <= before) return "no answer";
    return ojson::parse(all[before]);
  }
  // The name is part of the content, so a test can tell from the bytes served which file they came
  // from.
  std::string pdf(const std::string& name) {
    std::string p = dir / name;
    test::spit(p, "%PDF-1.4 " + name);
    return p;
  }

  test::FakePlatform ui;
  TempDir dir;
  test::ManualTimers timers;
  test::RecordingEffects fx;
  std::unique_ptr<App> app;
  FakeWindow wa, wb;
  std::shared_ptr<View> a, b;
};

ojson J(const char* t) { return ojson::parse(t); }

// A missing id and id 0 both mean that no reply is wanted, even for an error. Of the five messages
// only ids 7 and 8 are answered, which gives the final count of 2.
TEST_F(DispatcherTest, RepliesOnlyWhenAnIdAsks) {
  send(a, R"({"c":"app:state"})");
  send(a, R"({"i":0,"c":"recents:list"})");
  EXPECT_EQ(call(a, wa, R"({"i":7,"c":"no:such"})"), J(R"({"r":7,"e":"unknown channel no:such"})"));
  EXPECT_EQ(call(a, wa, R"({"i":8,"c":"win:minimize","a":[]})"), J(R"({"r":8})"));
  EXPECT_EQ(wa.actions(), std::vector<std::string>{"minimize"});
  send(a, R"({"c":"no:such"})");
  // Waiting before the count lets a late, unwanted reply show up.
  finish();
  EXPECT_EQ(wa.web.sent().size(), 2u);
}

// A message of the wrong shape gets no error reply, even where its id is usable: {"i":1,"c":5} has
// a good id but a channel that is not a string. An unknown channel is different, as it is well
// formed and gets an error.
TEST_F(DispatcherTest, MalformedMessagesAreDropped) {
  for (const char* text : {"", "nope", "[]", "null", "7", R"({"i":"1","c":"recents:list"})",
                           R"({"i":1.5,"c":"recents:list"})", R"({"i":1,"c":5})", R"({"i":1,"c":"recents:list","a":{}})",
                           R"({"i":1,"c":"recents:list")", "{\"i\":1,\"c\":\"\xff\"}"}) {
    send(a, text);
  }
  finish();
  EXPECT_TRUE(wa.web.sent().empty());
}

TEST_F(DispatcherTest, KeysMatchWithoutCaseAndNullArgsAreNone) {
  EXPECT_EQ(call(a, wa, R"({"I":3,"C":"recents:list","A":null})"), J(R"({"r":3,"v":[]})"));
}

// Dragging, resizing and asking for the state do not make a window the last one, nor does an
// unknown channel whose name merely begins like win:drag. Minimizing does.
TEST_F(DispatcherTest, LastWindowIgnoresDragResizeAndState) {
  ASSERT_EQ(app->last(), b.get());
  for (const char* text : {R"({"c":"win:drag"})", R"({"c":"win:resize","a":["n"]})", R"({"c":"win:state"})",
                           R"({"i":4,"c":"win:dragX"})"}) {
    send(a, text);
  }
  ui.settle();
  EXPECT_EQ(app->last(), b.get());
  // Two messages reach a: the win:maximized event that win:state causes, then the error for the
  // unknown channel.
  EXPECT_EQ(ojson::parse(wa.web.waitFor(2).back()), J(R"({"r":4,"e":"unknown channel win:dragX"})"));
  send(a, R"({"c":"win:minimize"})");
  EXPECT_EQ(app->last(), a.get());
}

// A resize needs a known direction; "x" or a missing argument leaves no action. The actions are
// compared as one list, so their order is checked as well.
TEST_F(DispatcherTest, WindowCommands) {
  struct Case {
    const char* text;
    const char* action;  // "" = none
  } cases[] = {
      {R"({"c":"win:drag"})", "drag"},
      {R"({"c":"win:resize","a":["nw"]})", "resize nw"},
      {R"({"c":"win:resize","a":["x"]})", ""},
      {R"({"c":"win:resize"})", ""},
      {R"({"c":"win:toggleMax"})", "toggleMax"},
      {R"({"c":"win:close"})", "close"},
  };
  std::vector<std::string> want;
  for (auto& c : cases) {
    send(a, c.text);
    if (*c.action) want.push_back(c.action);
  }
  EXPECT_EQ(wa.actions(), want);
  // With the window marked destroyed, a second close must add nothing to the list. The mark is
  // taken back so that the next request can be answered.
  wa.destroyed = true;
  send(a, R"({"c":"win:close"})");
  EXPECT_EQ(wa.actions(), want);
  wa.destroyed = false;
  // There is no id, so no reply comes; what call picks up here is the event.
  EXPECT_EQ(call(a, wa, R"({"c":"win:state"})"), J(R"({"ev":"win:maximized","v":true})"));
}

// An exception in a handler reaches the page only as "internal error", while its own text goes to
// the log. The request that follows shows that the dispatcher survives it.
TEST_F(DispatcherTest, HandlerFaultIsLoggedAndAnsweredAsInternalError) {
  app->handle("test:boom", [](const std::shared_ptr<View>&, const Args&) -> Result {
    throw std::runtime_error("index out of range");
  });
  app->handle("test:bytes", [](const std::shared_ptr<View>&, const Args&) { return Result::of("\xff\xfe"); });
  EXPECT_EQ(call(a, wa, R"({"i":5,"c":"test:boom"})"), J(R"({"r":5,"e":"internal error"})"));
  // Bytes that JSON cannot carry arrive as U+FFFD: the page gets its answer all the same.
  EXPECT_EQ(call(a, wa, R"({"i":6,"c":"test:bytes"})"), J(R"({"r":6,"v":"\uFFFD\uFFFD"})"));
  EXPECT_NE(test::slurp(dir / "error.log").find("] handler test:boom panicked: index out of range\n"),
            std::string::npos);
  EXPECT_EQ(call(a, wa, R"({"i":7,"c":"recents:list"})"), J(R"({"r":7,"v":[]})"));  // still working
}

// The initial path is handed out once: the first request gets it, the second an empty string. The
// saved window bounds stay out of the settings the page sees.
TEST_F(DispatcherTest, AppState) {
  ojson first = call(a, wa, R"({"i":1,"c":"app:state"})");
  EXPECT_EQ(first["v"]["initial"], "/start/initial.pdf");
  EXPECT_EQ(first["v"]["views"], 2);
  EXPECT_EQ(first["v"]["dev"], true);
  EXPECT_EQ(first["v"]["settings"]["language"], "fa");
  EXPECT_FALSE(first["v"]["settings"].contains("windowBounds"));
  std::vector<std::string> keys;
  // ojson keeps the order in which keys were inserted, so this comparison fixes the order of the
  // fields as well as their names.
  for (auto& [k, v] : first["v"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "settings", "dataDir", "portable", "dev", "initial", "views", "platform"}));
#ifdef _WIN32
  EXPECT_EQ(first["v"]["platform"], "windows");
#else
  EXPECT_EQ(first["v"]["platform"], "linux");
#endif
  EXPECT_EQ(call(a, wa, R"({"i":2,"c":"app:state"})")["v"]["initial"], "");
}

TEST_F(DispatcherTest, SettingsPatchAndBroadcast) {
  EXPECT_EQ(call(a, wa, R"({"i":1,"c":"app:set"})"), J(R"({"r":1,"e":"bad patch"})"));
  EXPECT_EQ(call(a, wa, R"({"i":2,"c":"app:set","a":[5]})"), J(R"({"r":2,"e":"bad patch"})"));
  send(a, R"({"i":3,"c":"app:set","a":[{"language":"en"}]})");
  finish();
  auto sentA = wa.web.sent();
  auto sentB = wb.web.sent();
  // Window a has two error replies, the reply to id 3 and the event, 4 in all; b gets the event
  // alone.
  ASSERT_EQ(sentA.size(), 4u);
  ASSERT_EQ(sentB.size(), 1u);
  EXPECT_EQ(ojson::parse(sentB[0])["ev"], "settings:changed");
  EXPECT_EQ(ojson::parse(sentB[0])["v"]["language"], "en");
  std::set<std::string> lastTwo{sentA[2], sentA[3]};  // reply and event may come in either order
  // Finding b's text among a's last two messages proves that both windows got the same event.
  EXPECT_TRUE(lastTwo.count(sentB[0]));
  EXPECT_EQ(fx.openWith, std::vector<bool>{true});
}

TEST_F(DispatcherTest, Links) {
  struct Case {
    const char* text;
    ojson want;
    const char* opened;  // "" = nothing opened
  } cases[] = {
      {R"({"i":1,"c":"app:link","a":["file:///etc/passwd"]})", J(R"({"r":1,"e":"bad link"})"), ""},
      {R"({"i":2,"c":"app:link","a":["mailto:a@b.org"]})", J(R"({"r":2})"), "mailto:a@b.org"},
      {R"({"i":3,"c":"app:link","a":[" https://example.com/a b "]})", J(R"({"r":3})"), "https://example.com/a%20b"},
      {R"({"i":4,"c":"app:link"})", J(R"({"r":4,"e":"bad link"})"), ""},
  };
  for (auto& c : cases) {
    ui.opened.clear();
    EXPECT_EQ(call(a, wa, c.text), c.want) << c.text;
    EXPECT_EQ(ui.opened, *c.opened ? std::vector<std::string>{c.opened} : std::vector<std::string>{}) << c.text;
  }
  // An accepted scheme is not enough: this address has 20 + 3000 = 3020 characters and is refused
  // for its length.
  std::string huge = R"({"i":5,"c":"app:link","a":["https://example.com/)" + std::string(3000, 'a') + "\"]}";
  EXPECT_EQ(call(a, wa, huge), J(R"({"r":5,"e":"bad link"})"));
  ui.openError = "could not open";
  EXPECT_EQ(call(a, wa, R"({"i":6,"c":"app:link","a":["https://example.com"]})"), J(R"({"r":6,"e":"could not open"})"));
  app->updateSettings(J(R"({"links":false})"));
  // A change of settings can send an event to the windows; it has to arrive now, or call would
  // take it for the reply.
  ui.settle();
  // With the platform's error cleared, "off" can only come from the links setting.
  ui.openError = "";
  EXPECT_EQ(call(b, wb, R"({"i":8,"c":"app:link","a":["https://example.com"]})"), J(R"({"r":8,"e":"off"})"));
}

TEST_F(DispatcherTest, ShellChannels) {
  EXPECT_EQ(call(a, wa, R"({"i":1,"c":"app:fonts"})"), J(R"({"r":1,"v":["Noto Sans","Vazirmatn"]})"));
  EXPECT_EQ(call(a, wa, R"({"i":2,"c":"app:dataFolder"})"), J(R"({"r":2})"));
  EXPECT_EQ(call(a, wa, R"({"i":3,"c":"app:site"})"), J(R"({"r":3})"));
  ui.openError = "could not open";
  EXPECT_EQ(call(a, wa, R"({"i":4,"c":"app:defaultApps"})"), J(R"({"r":4,"e":"could not open"})"));
  // The fake records the failed attempt to open the default apps too, hence 3 entries and not 2.
  ASSERT_EQ(ui.opened.size(), 3u);
  EXPECT_EQ(ui.opened[0], dataDir);
  EXPECT_TRUE(ui.opened[1].starts_with("https://"));
  EXPECT_EQ(ui.opened[2], "default apps");
  // The recorded flag is not the value of the openWith setting: app:defaultApps records false,
  // while a settings change records true, even one that turns openWith off.
  EXPECT_EQ(fx.openWith, std::vector<bool>{false});
  app->updateSettings(J(R"({"openWith":false})"));
  // The result is ignored because the next message may be the settings event instead of this
  // reply.
  call(a, wa, R"({"i":5,"c":"app:defaultApps"})");
  finish();
  EXPECT_EQ(fx.openWith, (std::vector<bool>{false, true}));  // the setting's own sync, no second one
}

TEST_F(DispatcherTest, RecentFiles) {
  std::string p = pdf("r.pdf");
  app->library().touchRecent(p, "r.pdf", docID("r.pdf", 12));
  ojson list = call(a, wa, R"({"i":1,"c":"recents:list"})")["v"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["exists"], true);
  // The path must match the listed one exactly, case included: R.pdf is answered "gone" although
  // r.pdf is in the list.
  EXPECT_EQ(call(a, wa, R"({"i":2,"c":"recents:folder","a":[")" + dir / "R.pdf" + R"("]})"),
            J(R"({"r":2,"e":"gone"})"));
  EXPECT_EQ(call(a, wa, R"({"i":3,"c":"recents:folder","a":[")" + p + R"("]})"), J(R"({"r":3})"));
  EXPECT_EQ(ui.shown, std::vector<std::string>{p});
  EXPECT_EQ(call(a, wa, R"({"i":4,"c":"recents:remove","a":[")" + p + R"("]})"), J(R"({"r":4,"v":[]})"));
}

// Follows one window from no document to an open one and back. With no answer queued, the dialog
// counts as cancelled and doc:pick replies with an empty path, not an error.
TEST_F(DispatcherTest, OpenPickCloseAndFolder) {
  ojson picked = call(a, wa, R"({"i":9,"c":"doc:pick"})");
  EXPECT_EQ(picked, J(R"({"r":9,"v":""})"));
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_TRUE(ui.dialogOnUIThread[0]);
  EXPECT_FALSE(ui.dialogs[0].save);
  EXPECT_EQ(ui.dialogs[0].title, tr{"fa"}.T("dlg.open"));
  EXPECT_EQ(ui.dialogs[0].filterName, tr{"fa"}.T("dlg.pdfFiles"));
  EXPECT_EQ(ui.dialogs[0].folder, "");
  EXPECT_EQ(ui.dialogs[0].owner, &wa);

  EXPECT_EQ(call(a, wa, R"({"i":1,"c":"doc:folder"})"), J(R"({"r":1,"e":"gone"})"));
  std::string p = pdf("doc.pdf");
  ojson opened = call(a, wa, R"({"i":2,"c":"doc:open","a":[")" + p + R"("]})");
  EXPECT_EQ(opened["v"]["name"], "doc.pdf");
  // A relative path is refused, and the title checked next shows that the document already open
  // stays.
  EXPECT_EQ(call(a, wa, R"({"i":3,"c":"doc:open","a":["relative.pdf"]})"), J(R"({"r":3,"e":"gone"})"));
  ui.settle();
  EXPECT_EQ(wa.actions().back(), "title doc.pdf - دوروو");

  ui.dialogAnswers.push_back(p);
  EXPECT_EQ(call(a, wa, R"({"i":4,"c":"doc:pick"})")["v"], p);
  // Once a document is open, the dialog starts in its folder; the first one had no folder.
  EXPECT_EQ(ui.dialogs[1].folder, dir.path());
  EXPECT_EQ(call(a, wa, R"({"i":5,"c":"doc:folder"})"), J(R"({"r":5})"));
  EXPECT_EQ(ui.shown, std::vector<std::string>{p});

  call(a, wa, R"({"i":10,"c":"win:awake","a":[true]})");
  EXPECT_EQ(ui.displayOn, std::vector<bool>{true});
  EXPECT_EQ(call(a, wa, R"({"i":6,"c":"doc:close"})"), J(R"({"r":6})"));
  ui.settle();
  EXPECT_EQ(wa.actions().back(), "title دوروو");
  // Closing the document also ends the request to keep the display on, without a win:awake
  // message.
  EXPECT_EQ(ui.displayOn, (std::vector<bool>{true, false}));
  EXPECT_TRUE(app->docs().tokenOf(*a).empty());
}

// A request with one argument, written as the page writes it.
std::string request(int id, const char* channel, const std::string& arg) {
  // The inner braces make the argument a one-element array. dump throws on text that is not UTF-8,
  // so such a path has to be passed in its percent-encoded form.
  return ojson{{"i", id}, {"c", channel}, {"a", {arg}}}.dump();
}

TEST_F(DispatcherTest, ANameThatIsNotUTF8OpensAndComesBackWhole) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows names are UTF-16: there are no bytes that are not UTF-8";
#endif
  std::string p = pdf("old-\xff\xfe.pdf");
  std::string page = "file://" + dir.path() + "/old-%FF%FE.pdf";
  FakeWindow wc;
  std::shared_ptr<View> c;
  ui.onUI([&] { c = app->addView(&wc, p); });
  EXPECT_EQ(call(c, wc, R"({"i":1,"c":"app:state"})")["v"]["initial"], page);

  ojson opened = call(c, wc, request(2, "doc:open", page));
  EXPECT_EQ(opened["v"]["path"], page);
  EXPECT_EQ(opened["v"]["name"], "old-\uFFFD\uFFFD.pdf");
  EXPECT_EQ(app->docs().pathOf(*c), p);
  ui.settle();
  EXPECT_EQ(wc.actions().back(), "title old-\uFFFD\uFFFD.pdf - دوروو");

  ojson recents = call(c, wc, R"({"i":3,"c":"recents:list"})")["v"];
  ASSERT_EQ(recents.size(), 1u);
  EXPECT_EQ(recents[0]["path"], page);
  EXPECT_EQ(recents[0]["exists"], true);
  EXPECT_EQ(call(c, wc, request(4, "recents:folder", page)), J(R"({"r":4})"));
  EXPECT_EQ(ui.shown, std::vector<std::string>{p});

  ui.dialogAnswers.push_back(p);
  EXPECT_EQ(call(c, wc, R"({"i":5,"c":"doc:pick"})")["v"], page);
  EXPECT_EQ(call(c, wc, request(6, "recents:remove", page)), J(R"({"r":6,"v":[]})"));
  EXPECT_EQ(call(c, wc, R"({"i":7,"c":"doc:close"})"), J(R"({"r":7})"));
}

// The two handlers can overlap, yet the opening sent second must stand. A wrong order would show
// only now and then, hence 20 rounds.
TEST_F(DispatcherTest, TheLaterOfTwoOpeningsSentTogetherWins) {
  std::string first = pdf("first.pdf"), second = pdf("second.pdf");
  for (int round = 0; round < 20; ++round) {
    send(a, R"({"i":1,"c":"doc:open","a":[")" + first + R"("]})");
    send(a, R"({"i":2,"c":"doc:open","a":[")" + second + R"("]})");
    app->waitIdle();
    ui.settle();
    ASSERT_EQ(app->docs().pathOf(*a), second) << "round " << round;
    // The token must lead to the same file as pathOf; the content names the file, so a mix of the
    // two openings would show.
    EXPECT_EQ(test::bodyText(app->docs().docFile(app->docs().tokenOf(*a))), "%PDF-1.4 second.pdf");
    EXPECT_EQ(wa.actions().back(), "title second.pdf - دوروو");
    // Nothing waits for this close, so the next round's openings must also win over it.
    send(a, R"({"c":"doc:close"})");
  }
}

TEST_F(DispatcherTest, TheLastAwakeRequestSentCounts) {
  for (int round = 0; round < 20; ++round) {
    send(a, R"({"c":"win:awake","a":[true]})");
    send(a, R"({"c":"win:awake","a":[false]})");
    app->waitIdle();
    ui.settle();
    // An empty list is fine: the first request may be overtaken before it ever turns the display
    // on. If anything was recorded, the latest entry must be off.
    ASSERT_TRUE(ui.displayOn.empty() || !ui.displayOn.back()) << "round " << round;
  }
}

// A missing argument and the string "yes" both count as off. The display is turned on before each
// of them, so that each shows up as a change.
TEST_F(DispatcherTest, AwakeNeedsATrueFlag) {
  for (const char* text : {R"({"i":1,"c":"win:awake","a":[true]})", R"({"i":2,"c":"win:awake"})",
                           R"({"i":3,"c":"win:awake","a":[true]})", R"({"i":4,"c":"win:awake","a":["yes"]})"}) {
    call(a, wa, text);  // its reply comes after its posted work
  }
  finish();
  EXPECT_EQ(ui.displayOn, (std::vector<bool>{true, false, true, false}));
}

// Saving needs an open document, and the dialog proposes only the last part of the given path, in
// the open document's folder. A cancelled dialog gives a reply with no value.
TEST_F(DispatcherTest, SaveAs) {
  EXPECT_EQ(call(a, wa, R"({"i":1,"c":"doc:saveAs","a":["x.pdf"]})"), J(R"({"r":1,"e":"gone"})"));
  std::string mine = pdf("mine.pdf"), theirs = pdf("theirs.pdf");
  call(a, wa, R"({"i":2,"c":"doc:open","a":[")" + mine + R"("]})");
  call(b, wb, R"({"i":2,"c":"doc:open","a":[")" + theirs + R"("]})");

  EXPECT_EQ(call(a, wa, R"({"i":3,"c":"doc:saveAs","a":["/some/where/mine-edited.pdf"]})"), J(R"({"r":3})"));
  auto& d = ui.dialogs.back();
  EXPECT_TRUE(d.save);
  EXPECT_EQ(d.fileName, "mine-edited.pdf");
  EXPECT_EQ(d.folder, dir.path());
  EXPECT_EQ(d.title, tr{"fa"}.T("dlg.save"));

  // The first three are spellings of the window's own file, one of them through a folder x that
  // the test never creates. The last is open in the other window, and it is refused as well.
  for (std::string same : {mine, dir.path() + "//mine.pdf", dir.path() + "/./x/../mine.pdf", theirs}) {
    ui.dialogAnswers.push_back(same);
    EXPECT_EQ(call(a, wa, R"({"i":4,"c":"doc:saveAs","a":["c.pdf"]})"), J(R"({"r":4,"e":"same"})")) << same;
  }
  std::string target = dir / "copy.pdf";
  ui.dialogAnswers.push_back(target);
  ojson ok = call(a, wa, R"({"i":5,"c":"doc:saveAs","a":["c.pdf"]})")["v"];
  EXPECT_EQ(ok["path"], target);
  EXPECT_EQ(ok["name"], "copy.pdf");
  // The token from the reply becomes the last part of the upload path; only this second step
  // delivers the content.
  Upload u = app->docs().receiveUpload("/save/" + ok["token"].get<std::string>(), "%PDF-1.7 saved");
  EXPECT_EQ(ojson::parse(u.body)["ok"], true);

  ojson dev = call(a, wa, R"({"i":6,"c":"dev:allowSave","a":[")" + dir / "dev.pdf" + R"("]})");
  EXPECT_EQ(ojson::parse(app->docs().receiveUpload("/save/" + dev["v"].get<std::string>(), "%PDF-1.7").body)["ok"],
            true);
}

// The two states are sent without waiting, so the replies are compared as a set. Marks come back
// sorted, 4,2 as 2,4, and the page's own "seen" value is not taken over.
TEST_F(DispatcherTest, ReadingStates) {
  std::string id(40, 'a'), other(40, 'b');
  send(a, R"({"i":1,"c":"doc:state","a":[")" + id + R"(",{"page":3,"pages":9,"pos":0.25,"marks":[4,2],"seen":5}]})");
  send(a, R"({"i":2,"c":"doc:state","a":[")" + other + R"(",{"page":1}]})");
  auto replies = wa.web.waitFor(2);
  std::set<std::string> got(replies.begin(), replies.end());
  EXPECT_EQ(got, (std::set<std::string>{R"({"r":1})", R"({"r":2})"}));
  DocState s = app->library().docState(id);
  EXPECT_EQ(s.Page, 3);
  EXPECT_EQ(s.Marks, (std::vector<int64_t>{2, 4}));
  EXPECT_NE(s.Seen, 5);
  EXPECT_EQ(app->library().docState(other).Page, 1);
  EXPECT_EQ(call(a, wa, R"({"i":3,"c":"doc:state","a":[")" + id + R"(",{"page":"x"}]})"), J(R"({"r":3,"e":"bad state"})"));
  EXPECT_EQ(call(a, wa, R"({"i":4,"c":"doc:state","a":[")" + id + R"("]})"), J(R"({"r":4,"e":"bad state"})"));
}

// The acknowledgement only notes that the page answered; it does not by itself permit the close.
TEST_F(DispatcherTest, CloseHandshakeFlags) {
  send(a, R"({"c":"win:closeAck"})");
  finish();
  EXPECT_TRUE(a->answered);
  EXPECT_FALSE(a->closeOK);
}

TEST_F(DispatcherTest, CloseNowAllowsAndRequestsTheClose) {
  send(b, R"({"c":"win:closeNow"})");
  finish();
  EXPECT_TRUE(b->closeOK);
  EXPECT_EQ(wb.actions(), std::vector<std::string>{"close"});
}

// Both ways to a window are tried, a reply and a broadcast. The event that reaches a proves that
// the broadcast really ran.
TEST_F(DispatcherTest, NothingReachesAClosedWindow) {
  wb.destroyed = true;
  send(b, R"({"i":1,"c":"recents:list"})");
  app->broadcast("theme", nullptr);
  finish();
  EXPECT_TRUE(wb.web.sent().empty());
  EXPECT_EQ(wa.web.sent(), std::vector<std::string>{R"({"ev":"theme","v":null})"});
}

}  // namespace
}  // namespace dorvo
