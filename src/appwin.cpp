// The application's windows: opening, placing and colouring them, files handed over or dropped,
// remembering bounds, the close hand-shake with the page, and the one orderly quit.
#include <algorithm>

#include "app.h"
#include "i18n.h"
#include "pagepath.h"
#include "paths.h"
#include "resources.h"
#include "textfmt.h"
#include "win/trace.h"
#include "win/webview.h"
#include "win/window.h"

namespace dorvo {
namespace {

using namespace std::chrono_literals;

constexpr auto kBoundsDelay = 600ms;
constexpr auto kCloseWait = 1500ms;
constexpr auto kStuckPage = 2s;
// A spare window's web process and page take some 200 MiB resident (60 MiB of it its own): one is
// made only while the system has far more than that free, and let go when it runs short.
constexpr uint64_t kSpareMakeMemory = uint64_t(2) << 30;
constexpr uint64_t kSpareKeepMemory = uint64_t(1) << 30;

// A document's bytes are moved into the answer, not copied: they may be many megabytes.
win::Answer answerOf(Resource&& r) {
  std::string body = r.isOwned ? std::move(r.owned) : std::string(r.file);
  return {std::move(body), std::string(r.type), r.found, std::move(r.doc)};
}

bool isPdfName(const std::string& path) {
  std::string name = baseName(path);
  auto dot = name.rfind('.');
  return dot != std::string::npos && equalFold(name.substr(dot), ".pdf");
}

}  // namespace

std::shared_ptr<View> App::viewOf(const View* v) const {
  for (auto& [w, view] : views_) {
    if (view.get() == v) return view;
  }
  return nullptr;
}

void App::openWindow(const std::string& initial) {
  // Windows open only at the loop's top level, never inside an engine callback such as a drop.
  win::OnTop({"openWindow", [this, initial] { openWindowNow(initial); }});
}

void App::openWindowNow(const std::string& initial, bool spare) {
  if (!spare && takeSpare(initial)) return;
  win::Windows* windows = win::platform().windows();
  win::WebHost* host = win::platform().webHost();
  if (!windows || !host) return;
  Settings s = S();
  ThemeColours colours = night() ? kNightColours : kDayColours;

  win::Options o;
  o.Title = tr{s.Language}.T("app.name");
  o.MinWidth = 480;
  o.MinHeight = 400;
  o.Resizable = true;
  o.Minimizable = true;
  o.Background = colours.background;
  win::Size area = windows->CursorWorkArea();
  o.Width = std::min<int64_t>(area.width * 92 / 100, 1100);
  o.Height = std::min<int64_t>(area.height * 92 / 100, 780);
  if (o.Width < 640 || o.Height < 480) {
    o.Width = std::min<int64_t>(area.width, 1100);
    o.Height = std::min<int64_t>(area.height, 780);
    o.Maximized = true;
  }
  if (s.WindowBounds && s.WindowBounds->Width >= 400 && s.WindowBounds->Height >= 300) {
    const Bounds& b = *s.WindowBounds;
    o.Width = b.Width;
    o.Height = b.Height;
    o.Maximized = b.Maximized;
    int64_t shift = 32 * int64_t(std::count_if(views_.begin(), views_.end(), [](auto& e) { return !e.second->spare; }));
    int64_t x = b.X + shift, y = b.Y + shift;
    if (windows->PointVisible(x, y) && windows->PointVisible(x + 200, y + 100)) {
      o.X = x;
      o.Y = y;
      o.HasPos = true;
    }
  }

  win::FramelessWindow& w = windows->NewWindow(o);
  w.SetBorderColor(colours.border);
  std::shared_ptr<View> view = addView(&w, initial, spare);
  view->fileHanded = !initial.empty();

  win::WebOptions web;
  // A window made for a file says so, and its page starts pdf.js's worker while it loads; the home
  // page does not pay for that. A spare window is most likely to be given a file.
  web.URL = host->origin() + "ui/index.html";
  if (!initial.empty() || spare) web.Fragment = "#file";
  web.DataPath = webviewDir;
  web.Debug = debug;
  web.Background = colours.background;
  if (debug) web.Args.push_back("--remote-debugging-port=9225");
  web.Resources = [this](std::string_view path) {
    return answerOf(serveUI(path, [this] { return bridgeFor("main", true); }, docs_));
  };
  web.Upload = [this](std::string_view path, std::string_view body) {
    Upload u = docs_.receiveUpload(path, body);
    return win::Answer{std::move(u.body), std::move(u.type), u.handled, nullptr};
  };
  std::weak_ptr<View> weak = view;
  web.OnMessage = [this, weak](const std::string& text) {
    if (auto v = weak.lock()) onMessage(v, text);
  };
  web.OnFiles = [this, weak](const std::string& text, const std::vector<std::string>& paths) {
    if (auto v = weak.lock()) onFiles(v, text, paths);
  };
  web.OnReplaced = [this, weak] {
    if (auto v = weak.lock()) pageReplaced(*v);
  };
  web.OnFail = [&w] {
    if (!w.IsDestroyed()) w.Destroy();
  };
  host->Attach(w, std::move(web));

  w.OnClose = [this, weak] {
    auto v = weak.lock();
    return !v || closeRequested(v);
  };
  w.OnDestroyed = [this, weak] {
    if (auto v = weak.lock()) destroyed(v);
  };
  w.OnBoundsChanged = [this, &w] {
    if (boundsTimer_) timers_.cancel(*boundsTimer_);
    boundsTimer_ = timers_.after(kBoundsDelay, [this, &w] {
      post("saveBounds", [this, &w] {
        boundsTimer_.reset();
        for (auto& [key, v] : views_) {
          if (v->w == &w) saveBounds(w);
        }
      });
    });
  };
  // The page mirrors its bars in every language but English.
  w.RightToLeft = [this] { return S().Language != "en"; };
  w.OnMaximizedChanged = [this, weak](bool maximized) {
    if (auto v = weak.lock()) sendTo(v, "win:maximized", maximized);
  };
  if (spare) {
    win::tracef("spare window made");
    return;
  }
  w.Show();
  armSpare();
}

View* App::spareView() const {
  for (auto& [w, v] : views_) {
    if (v->spare) return v.get();
  }
  return nullptr;
}

// The spare window becomes a window of its own, shown with the file (or the home page) if its page
// is ready to be told; answers whether it did.
bool App::takeSpare(const std::string& initial) {
  View* spare = spareView();
  if (!spare || !spare->listening || spare->w->IsDestroyed()) return false;
  spare->spare = false;
  last_ = spare;
  win::tracef("spare window taken");
  if (initial.empty()) {
    spare->w->Show();
  } else {
    handFile(*spare, initial);
  }
  armSpare();
  return true;
}

// A spare window is made once the windows have been left alone for a while (their first pages
// drawn and read), and the memory is looked at again as long as the program runs.
void App::armSpare() {
  if (spareAfter <= 0ms) return;
  if (spareTimer_) timers_.cancel(*spareTimer_);
  spareTimer_ = timers_.after(spareAfter, [this] {
    post("spare", [this] {
      spareTimer_.reset();
      checkSpare();
    });
  });
}

void App::checkSpare() {
  if (isQuitting()) return;
  std::optional<uint64_t> free = freeMemory();
  if (View* spare = spareView()) {
    if (free && *free < kSpareKeepMemory) {
      win::tracef("spare window let go: memory is short");
      spare->w->Destroy();
    }
  } else if (!views_.empty() && free && *free >= kSpareMakeMemory) {
    openWindowNow("", true);
  }
  armSpare();
}

// A new page in the window starts afresh: it asks for its state again and reopens the document the
// old page showed, whose reading state (page and place) the library holds. Edits the old page had
// not saved are gone with its process.
void App::pageReplaced(View& view) {
  ++view.page;
  view.listening = false;
  view.askedAt = {};
  view.answered = false;
  std::string path = docs_.pathOf(view);
  if (view.initial.empty()) view.initial = path;
  view.fileHanded = view.fileHanded || !path.empty();
  win::tracef("page replaced; its new page opens {}", view.initial.empty() ? "nothing" : view.initial);
}

bool App::closeRequested(const std::shared_ptr<View>& view) {
  saveBounds(*view->w);
  if (view->closeOK || view->spare || isQuitting()) return true;
  auto now = std::chrono::steady_clock::now();
  bool asked = view->askedAt != std::chrono::steady_clock::time_point{};
  if (asked && !view->answered && now - view->askedAt > kStuckPage) return true;
  view->askedAt = now;
  view->answered = false;
  sendTo(view, "win:closing", nullptr);
  auto askedAt = view->askedAt;
  std::weak_ptr<View> weak = view;
  timers_.after(kCloseWait, [this, weak, askedAt] {
    post("closeTimeout", [this, weak, askedAt] {
      auto v = weak.lock();
      if (!v || !alive(v.get()) || v->askedAt != askedAt || v->answered || v->closeOK) return;
      v->closeOK = true;
      v->w->RequestClose();
    });
  });
  return false;
}

void App::destroyed(const std::shared_ptr<View>& view) {
  docs_.releaseDoc(*view);
  views_.erase(view->w);
  auto shown = std::find_if(views_.begin(), views_.end(), [](auto& e) { return !e.second->spare; });
  if (last_ == view.get()) last_ = shown == views_.end() ? nullptr : shown->second.get();
  applyAwake();
  if (shown != views_.end()) return;
  // The spare window alone does not keep the program running.
  if (View* spare = spareView(); spare && !spare->w->IsDestroyed()) spare->w->Destroy();
  if (views_.empty()) go("quit", [this] { quit(); });
}

void App::saveBounds(win::Window& window) {
  bool known = std::any_of(views_.begin(), views_.end(), [&](auto& e) { return e.second->w == &window; });
  if (!known || window.IsDestroyed() || window.Minimized()) return;
  {
    std::lock_guard lock(mu_);
    if (window.IsMaximized()) {
      if (settings_.WindowBounds) {
        settings_.WindowBounds->Maximized = true;
      } else {
        settings_.WindowBounds = Bounds{0, 0, 1100, 780, true};
      }
    } else {
      win::Rect r = window.Bounds();
      int dpi = window.DPI() > 0 ? window.DPI() : 96;
      settings_.WindowBounds = Bounds{r.left, r.top, int64_t(r.width()) * 96 / dpi, int64_t(r.height()) * 96 / dpi, false};
    }
  }
  setFile_->SaveSoon(std::chrono::seconds(1));
}

void App::openFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) {
    if (last_) {
      last_->w->Show();
      last_->w->Focus();
    } else {
      openWindow("");
    }
    return;
  }
  bool newWindows = S().NewWindow;
  for (size_t i = 0; i < paths.size() && i < kMaxOpenFiles; ++i) {
    // A window that was handed a file is no longer empty, even before its page opens it.
    auto empty = std::find_if(views_.begin(), views_.end(), [&](auto& e) {
      return !e.second->spare && !e.second->fileHanded && docs_.tokenOf(*e.second).empty();
    });
    View* target = empty != views_.end() ? empty->second.get() : newWindows ? nullptr : last_;
    if (target) {
      handFile(*target, paths[i]);
    } else {
      openWindow(paths[i]);
    }
  }
}

void App::handFile(View& view, const std::string& path) {
  view.fileHanded = true;
  view.w->Show();  // held back while its web view is being made
  if (!view.listening) {
    // Its page would miss the event: the file goes with the page's state instead. (Focusing now
    // could bring up the window before its web view is ready.)
    view.initial = path;
    return;
  }
  view.w->Focus();
  sendTo(viewOf(&view), "open", pagePath(path));
}

void App::onFiles(const std::shared_ptr<View>& view, const std::string& text, const std::vector<std::string>& paths) {
  if (text != "drop") return;
  std::vector<std::string> pdfs;
  std::copy_if(paths.begin(), paths.end(), std::back_inserter(pdfs), isPdfName);
  if (pdfs.empty()) {
    sendTo(view, "drop", ojson::array());
    return;
  }
  sendTo(view, "drop", ojson::array({pagePath(pdfs[0])}));
  for (size_t i = 1; i < pdfs.size(); ++i) openWindow(pdfs[i]);
}

void App::applyColours() {
  ThemeColours colours = night() ? kNightColours : kDayColours;
  for (auto& [w, v] : views_) {
    if (v->w->IsDestroyed()) continue;
    v->w->SetBackground(colours.background);
    v->w->SetBorderColor(colours.border);
  }
}

bool App::isQuitting() {
  std::lock_guard lock(mu_);
  return quitting_;
}

void App::quit() {
  {
    std::lock_guard lock(mu_);
    if (quitting_) return;
    quitting_ = true;
  }
  saveAll();
  post("closeAll", [this] {
    if (spareTimer_) timers_.cancel(*spareTimer_);
    win::platform().KeepDisplayOn(false);
    awakeOn_ = false;
    std::vector<win::Window*> open;
    for (auto& [w, v] : views_) {
      if (!w->IsDestroyed()) open.push_back(w);
    }
    for (auto* f : open) f->Destroy();
  });
  post("quit", [] { win::platform().Quit(); });
}

std::vector<std::string> App::documentPaths() {
  std::vector<std::string> paths;
  for (auto& [w, v] : views_) {
    if (std::string p = docs_.pathOf(*v); !p.empty()) paths.push_back(p);
  }
  return paths;
}

}  // namespace dorvo
