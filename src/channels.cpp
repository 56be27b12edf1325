// The channels a page may call, each run on a background task of its own.
#include <algorithm>
#include <thread>

#include "app.h"
#include "i18n.h"
#include "links.h"
#include "pagepath.h"
#include "paths.h"
#include "textfmt.h"
#include "version.h"

namespace dorvo {
namespace {

constexpr const char* kSiteURL = "https://tuvenmor.com/";

// A shell service's answer: "" when it did what was asked, else the error.
Result shellResult(const std::string& err) { return err.empty() ? Result::none() : Result::fail(err); }

Result openTarget(const std::string& target) { return shellResult(win::platform().OpenPath(target)); }

}  // namespace

// A second registration for the same channel replaces the first.
void App::handle(const std::string& channel, Handler handler) { handlers_[channel] = std::move(handler); }

void App::registerHandlers() {
  auto& h = handlers_;
  // A function, not a value: the language is read at each use, so a changed setting shows in the
  // next dialog or title.
  auto texts = [this] { return tr{S().Language}; };

  h["app:state"] = [this](const std::shared_ptr<View>& view, const Args& a) {
    // The view's fields and views_ belong to the UI thread, while this handler runs on a
    // background task.
    auto [initial, count] = onUI([&] {
      // A page replaced meanwhile leaves the file to the page that replaced it.
      if (view->page != a.page) return std::pair{std::string(), views_.size()};
      // Taking the path also empties it, so a second app:state from the same page gets no file to
      // open again.
      std::string first = std::exchange(view->initial, "");
      // Set in the same UI step that takes the path: handFile runs either before it and leaves the
      // file in initial, or after it and sends "open". A file is neither lost between the two nor
      // delivered twice.
      view->listening = true;  // the page listens for "open" before it asks
      return std::pair{first, views_.size()};
    });
    return Result::of(ojson{{"version", version},
                            {"settings", publicSettings()},
                            {"dataDir", dataDir},
                            {"portable", portable},
                            {"dev", devBuild},
                            {"initial", pagePath(initial)},
                            {"views", count},
                            {"platform", kPlatform}});
  };
  h["app:set"] = [this](const std::shared_ptr<View>&, const Args& a) {
    // Only an object can be merged into the settings; an empty one is accepted and changes
    // nothing.
    if (a.list.empty() || !a.list[0].is_object()) return Result::fail("bad patch");
    return Result::of(updateSettings(a.list[0]));
  };
  h["app:site"] = [](const std::shared_ptr<View>&, const Args&) { return openTarget(kSiteURL); };
  h["app:link"] = [this](const std::shared_ptr<View>&, const Args& a) {
    if (!S().Links) return Result::fail("off");
    std::string url = allowedLink(a.str(0));
    if (url.empty()) return Result::fail("bad link");
    return openTarget(url);
  };
  h["app:defaultApps"] = [this](const std::shared_ptr<View>&, const Args&) {
    // Done in this same task and before the system's page opens, so the registration is brought up
    // to date first.
    if (S().OpenWith) effects_.syncOpenWith(false);
    return shellResult(win::platform().OpenDefaultApps());
  };
  h["app:newWindow"] = [this](const std::shared_ptr<View>&, const Args& a) {
    // The path is worked out now, because the arguments may be gone when the posted function runs.
    // The reply does not wait for the window.
    post("openWindow", [this, path = hostPath(a.str(0))] { openWindow(path); });
    return Result::none();
  };
  h["app:fonts"] = [](const std::shared_ptr<View>&, const Args&) {
    return Result::of(win::platform().FontFamilies());
  };
  h["app:dataFolder"] = [](const std::shared_ptr<View>&, const Args&) { return openTarget(dataDir); };

  h["recents:list"] = [this](const std::shared_ptr<View>&, const Args&) {
    return Result::of(library_.recentList());
  };
  h["recents:remove"] = [this](const std::shared_ptr<View>&, const Args& a) {
    library_.removeRecent(a.str(0));
    return Result::of(library_.recentList());
  };
  h["recents:folder"] = [this](const std::shared_ptr<View>&, const Args& a) {
    std::string path = a.str(0);
    for (auto& r : library_.snapshot().Recents) {
      // Only a path that is in the recent list is shown, compared in the form the page uses and
      // converted for the system afterwards.
      if (r.Path == path) {
        win::platform().ShowInFolder(hostPath(path));
        return Result::none();
      }
    }
    return Result::fail("gone");
  };

  h["doc:pick"] = [this, texts](const std::shared_ptr<View>& view, const Args&) {
    tr t = texts();
    std::string current = docs_.pathOf(*view);
    std::string chosen = onUI([&] {
      // The dialog starts in the folder of the document the window holds, if there is one.
      return win::platform().FileDialog({view->w, false, t.T("dlg.open"), t.T("dlg.pdfFiles"),
                                         current.empty() ? "" : dirName(current), ""});
    });
    return Result::of(pagePath(chosen));
  };
  // Handlers finish in any order, so the title is taken from the document the window holds
  // when the UI thread gets to it.
  auto showTitle = [this, texts](const std::shared_ptr<View>& view) {
    post("title", [this, view, texts] {
      // The captured pointer keeps the view in memory, but its window may have closed since the
      // post.
      if (!alive(view.get())) return;
      std::string path = docs_.pathOf(*view);
      std::string app = texts().T("app.name");
      view->w->SetTitle(path.empty() ? app : readableText(baseName(path)) + " - " + app);
    });
  };
  // The page's last word on keeping the display on counts, even when an earlier request's task
  // runs later.
  auto setAwake = [this](const std::shared_ptr<View>& view, bool on, uint64_t order) {
    post("awake", [this, view, on, order] {
      // If request 7 (off) gets here before request 5 (on), 5 is below awakeOrder 7 and is
      // dropped, so the display wish stays off.
      if (!alive(view.get()) || order < view->awakeOrder) return;
      view->awakeOrder = order;
      view->awake = on;
      applyAwake();
    });
  };
  h["doc:open"] = [this, showTitle](const std::shared_ptr<View>& view, const Args& a) {
    std::string err;
    // The arrival number goes along because a later open or close of the same window may already
    // have run.
    ojson doc = docs_.openDoc(*view, hostPath(a.str(0)), err, a.order);
    if (!err.empty()) return Result::fail(err);
    showTitle(view);
    return Result::of(std::move(doc));
  };
  h["doc:close"] = [this, showTitle, setAwake](const std::shared_ptr<View>& view, const Args& a) {
    // When releaseDoc answers false, the title and the display wish stay as they are, and the page
    // gets no error.
    if (!docs_.releaseDoc(*view, a.order)) return Result::none();
    showTitle(view);
    // Uses the close's own number: a win:awake that the page sent after the close still wins.
    setAwake(view, false, a.order);
    return Result::none();
  };
  h["doc:state"] = [this](const std::shared_ptr<View>&, const Args& a) {
    DocState d;
    // A null argument passes and leaves d at its defaults; a missing one, or one that does not
    // decode, fails before anything is saved.
    if (!a.into(1, d, decodeDocState)) return Result::fail("bad state");
    library_.saveDocState(a.str(0), d.Page, d.Pages, d.Marks, d.Seen, d.Pos);
    return Result::none();
  };
  h["doc:folder"] = [this](const std::shared_ptr<View>& view, const Args&) {
    std::string path = docs_.pathOf(*view);
    if (path.empty()) return Result::fail("gone");
    // pathOf already gives the system's form of the path, so there is no hostPath here, unlike in
    // recents:folder.
    win::platform().ShowInFolder(path);
    return Result::none();
  };
  h["doc:saveAs"] = [this, texts](const std::shared_ptr<View>& view, const Args& a) {
    std::string current = docs_.pathOf(*view);
    if (current.empty()) return Result::fail("gone");
    tr t = texts();
    std::string chosen = onUI([&] {
      // Of the name the page suggests only the last part is used; the starting folder comes from
      // the open document.
      return win::platform().FileDialog({view->w, true, t.T("dlg.save"), t.T("dlg.pdfFiles"), dirName(current),
                                         baseName(a.str(0))});
    });
    // A cancelled dialog is no error: the page gets an answer without a value.
    if (chosen.empty()) return Result::none();
    // The chosen file must not be the document in this window, however its path is spelled, nor an
    // original that isOpenOriginal reports as open.
    if (samePath(cleanPath(chosen), cleanPath(current)) || docs_.isOpenOriginal(chosen)) {
      return Result::fail("same");
    }
    // The page gets a token for the path chosen in the dialog, so the choice stays with the user.
    std::string token = docs_.allowSave(chosen);
    return Result::of(
        ojson{{"token", token}, {"path", pagePath(chosen)}, {"name", readableText(baseName(chosen))}});
  };
  h["dev:allowSave"] = [this](const std::shared_ptr<View>&, const Args& a) {
    if (!devBuild) return Result::fail("no");
    return Result::of(docs_.allowSave(hostPath(a.str(0))));
  };

  // Holds the UI thread for the given seconds, as a stuck call would: the watchdog's test.
  h["dev:block"] = [](const std::shared_ptr<View>&, const Args& a) {
    if (!devBuild) return Result::fail("no");
    // A missing argument or one that is not a number counts as 0; the clamp below turns 90 into 60
    // and -3 into 0.
    double seconds = !a.list.empty() && a.list[0].is_number() ? a.list[0].get<double>() : 0;
    onUI([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(seconds, 0.0, 60.0)));
      // onUI keeps the answer in a std::optional, which cannot hold void, so the function has to
      // return something.
      return 0;
    });
    return Result::none();
  };

  h["win:closeAck"] = [this](const std::shared_ptr<View>& view, const Args&) {
    // Set on the UI thread, where closeRequested and its timeout read it. It stops the forced
    // close after 1.5 seconds, but the window stays open until win:closeNow.
    post("closeAck", [view] { view->answered = true; });
    return Result::none();
  };
  h["win:closeNow"] = [this](const std::shared_ptr<View>& view, const Args&) {
    post("closeNow", [this, view] {
      // Must come before RequestClose: the window then asks closeRequested, which without this
      // flag would send the page another "win:closing" and refuse.
      view->closeOK = true;
      if (alive(view.get())) view->w->RequestClose();
    });
    return Result::none();
  };
  h["win:awake"] = [setAwake](const std::shared_ptr<View>& view, const Args& a) {
    // Anything but a JSON true, a missing argument included, counts as off.
    bool on = !a.list.empty() && a.list[0].is_boolean() && a.list[0].get<bool>();
    setAwake(view, on, a.order);
    return Result::none();
  };
}

}  // namespace dorvo
