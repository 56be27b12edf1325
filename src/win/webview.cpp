/*
 * Creates engine views one after another and carries traffic between each page and its window.
 * Attach queues a page, nextEmbed gives it the single creation slot, and the engine's answer
 * arrives in completed, which sets the page up, tries once more or gives up, and then frees the
 * slot for the next. From then on the window's calls reach the engine only while the page is live,
 * and the engine's events come in under a Nested guard, so work meant for the top level waits
 * until they return.
 */
#include "win/webview.h"

#include "textfmt.h"
#include "win/trace.h"
#include "win/watchdog.h"

using namespace std::chrono_literals;

namespace dorvo::win {
namespace {

constexpr std::string_view kHeartbeat = R"({"c":"hb"})";
constexpr std::string_view kFrameDrawn = R"({"c":"frame"})";
// Left without its closing brace because it is matched as a prefix; the two probes above are
// compared whole.
constexpr std::string_view kBands = R"({"c":"bands")";

// How long a creation may take before the engine counts as failed: a new environment starts the
// browser process first.
constexpr auto kReadyInShared = 10s;
constexpr auto kReadyInNew = 30s;
constexpr auto kSlowStart = 2s;

}  // namespace

// ---- Creation, one view at a time ----

WebHost::WebHost(Tasks& tasks, Engine& engine, Timers& timers, std::string origin)
    : tasks_(tasks),
      engine_(engine),
      timers_(timers),
      origin_(std::move(origin)),
      host_(splitUrl(origin_).value_or(UrlParts{}).host) {}

std::shared_ptr<WebView> WebHost::Attach(FramelessWindow& window, WebOptions opts) {
  std::shared_ptr<WebView> web(new WebView(*this, window, std::move(opts)));
  window.setWeb(web);
  all_.push_back(web);
  embedQueue_.push_back(web);
  nextEmbed();
  return web;
}

void WebHost::nextEmbed() {
  while (!embedding_ && !embedQueue_.empty()) {
    std::shared_ptr<WebView> web = std::move(embedQueue_.front());
    embedQueue_.pop_front();
    if (web->closed_ || web->failed_) continue;
    embedding_ = web.get();
    begin(web);
  }
}

// Does nothing for a view that does not hold the slot, so closing a queued or finished page cannot
// disturb the creation under way. The next one starts through onTop: called from completed, whose
// guard is still held, it waits for the engine's callback to return.
void WebHost::releaseSlot(const WebView* web) {
  if (embedding_ != web) return;
  embedding_ = nullptr;
  if (!embedQueue_.empty()) tasks_.onTop({"webview queue", [this] { nextEmbed(); }});
}

void WebHost::begin(const std::shared_ptr<WebView>& web) {
  web->createStart_ = now();
  std::shared_ptr<Environment> env = sharedEnvironment_;
  tracef("creating {}", web->name_);
  attempt(web, env);
  auto limit = env ? kReadyInShared : kReadyInNew;
  // The timer is not cancelled on success; the check finds the page no longer creating and does
  // nothing. It is also not restarted for a second attempt: if a shared environment fails after 4
  // s, the new one has the remaining 6 s of the 10.
  timers_.after(limit, [this, web, limit] {
    tasks_.post({"webview ready check", [this, web, limit] {
                   if (web->creating() && onEngineFailed) {
                     onEngineFailed(web->name_ + " not ready after " + durationText(limit));
                   }
                 }});
  });
}

// The environment also travels with the callback, so completed can tell a failure in a shared
// environment, which is worth another try, from one in a new environment, which is final.
void WebHost::attempt(const std::shared_ptr<WebView>& web, std::shared_ptr<Environment> env) {
  engine_.create(web->window_->native(), env, web->opts_, *web,
                 [this, web, env](Created created) { completed(web, env, std::move(created)); });
}

void WebHost::completed(const std::shared_ptr<WebView>& web, const std::shared_ptr<Environment>& atHand,
                        Created created) {
  auto n = tasks_.nested();
  if (!created.view && !created.error.empty()) layerLog("webview: {}", created.error);
  // The page was closed or given up while the engine worked: a view that still arrives has no
  // owner and is closed here.
  if (web->closed_ || web->failed_) {
    if (created.view) created.view->close();
    releaseSlot(web.get());
    return;
  }
  if (!created.view) {
    if (!atHand) {
      giveUp(*web);
      return;
    }
    // The shared environment may have died with its browser: once more in a new one. The slot
    // stays held meanwhile.
    if (sharedEnvironment_ == atHand) sharedEnvironment_ = nullptr;
    tasks_.post({"webview second attempt", [this, web] {
                   if (!web->closed_ && !web->failed_) attempt(web, sharedEnvironment_);
                 }});
    return;
  }
  if (!sharedEnvironment_) sharedEnvironment_ = created.env;
  web->setup(std::move(created.view));
  releaseSlot(web.get());
  auto took = now() - web->createStart_;
  tracef("created {} in {}", web->name_, durationText(roundTo(took, 1ms)));
  if (took > kSlowStart) layerLog("webview: page took {} to start", durationText(roundTo(took, 100ms)));
}

// A creation still under way may yet call completed; its releaseSlot then finds the slot empty or
// held by another page and leaves it alone.
void WebHost::forgetEngine() {
  sharedEnvironment_ = nullptr;
  embedding_ = nullptr;
  embedQueue_.clear();
}

void WebHost::giveUp(WebView& web) {
  // Set before the slot is released, so the pending ready check no longer sees the page as
  // creating and does not report the engine as failed too.
  web.failed_ = true;
  releaseSlot(&web);
  layerLog("webview: {} could not be created", web.opts_.URL);
  if (web.opts_.OnFail) tasks_.post({"webview failed", web.opts_.OnFail});
}

// ---- One page ----

WebView::WebView(WebHost& host, FramelessWindow& window, WebOptions opts)
    : host_(host), window_(&window), opts_(std::move(opts)), name_(pageName(opts_.URL)) {}

void WebView::setup(std::unique_ptr<EngineView> view) {
  view_ = std::move(view);
  ready_ = true;
  readyAt_ = host_.now();
  host_.browserPid_ = view_->browserProcessId();
  // Everything up to the start script comes before navigate, so that the first document already
  // loads with the settings, the background, the request watch and the script in place.
  view_->fit();
  view_->configure(opts_.Debug);
  host_.nativeRegions_ = view_->enableNativeRegions();
  view_->setBackground(opts_.Background);
  view_->watchRequests(host_.origin_ + "*");
  if (!opts_.Script.empty()) view_->addStartScript(opts_.Script);
  view_->navigate(opts_.URL + opts_.Fragment);
  view_->setVisible(window_->Visible());
  if (window_->pendingShow) {
    window_->pendingShow = false;
    // Posted, so the page may be closed before it runs; window_ is none by then, hence the check.
    host_.tasks_.post({"show window", [self = shared_from_this()] {
                         if (!self->closed_) self->window_->Show();
                       }});
  }
}

// Timing starts here, so this is called right before the engine call and the answered action right
// after it. With a watchdog, the call counts as not returned until that action has run.
std::function<void()> WebView::watched(std::string_view what, bool alwaysTraced) {
  std::string name = std::string(what);
  if (host_.watchdog) return host_.watchdog->webCall(std::move(name), alwaysTraced);
  return timed(std::move(name), alwaysTraced);
}

void WebView::Send(std::string_view text) {
  if (!live()) return;
  std::string message = "T:";
  message += text;
  auto done = watched("send to " + name_, false);
  view_->postMessage(message);
  done();
}

void WebView::setVisible(bool visible) {
  if (!live()) return;
  auto done = watched(name_ + (visible ? " visible=true" : " visible=false"), true);
  view_->setVisible(visible);
  done();
}

void WebView::resize() {
  if (!live()) return;
  auto done = watched("resize " + name_, false);
  view_->fit();
  done();
}

void WebView::moved() {
  if (!live()) return;
  auto done = watched("moved " + name_, false);
  view_->parentMoved();
  done();
}

void WebView::focus() {
  if (!live()) return;
  // Timed but not watched: a slow focus is logged, yet the watchdog does not end the engine's
  // processes over it.
  auto done = timed("focus " + name_, true);
  view_->focus();
  done();
}

void WebView::setBackground(uint32_t rgb) {
  if (live()) view_->setBackground(rgb);
}

void WebView::close(bool endProcess) {
  if (closed_) return;
  // Set before the engine is called, so events that arrive during the close find the page closed.
  // Without a view yet, closing only frees the slot, and completed closes the view if one comes
  // later.
  closed_ = true;
  window_ = nullptr;
  host_.releaseSlot(this);
  if (!view_) return;
  if (endProcess) view_->endProcess();
  auto done = watched("close " + name_, true);
  view_->close();
  done();
}

void WebView::evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) {
  if (!live()) {
    done(std::nullopt);
    return;
  }
  view_->evaluate(script, std::move(done));
}

void WebView::processFailed(int kind, const std::string& details) {
  auto n = host_.tasks_.nested();
  if (host_.onProcessFailed) host_.onProcessFailed(shared_from_this(), kind, details);
}

// ---- What the page sends and asks ----

void WebView::pageMessage(std::string_view source, std::string_view text) {
  auto n = host_.tasks_.nested();
  takeMessage(source, text);
  echo(text);
}

void WebView::filesDropped(std::string_view source, std::string_view text,
                           const std::vector<std::optional<std::string>>& objects) {
  auto n = host_.tasks_.nested();
  std::vector<std::string> paths = filePaths(objects);
  // Without real files, or with no OnFiles to take them, the text is handled as an ordinary
  // message. A drop that does go to OnFiles is not counted in msgs_.
  if (!paths.empty() && opts_.OnFiles) {
    if (source.starts_with(host_.origin_) && !closed_) opts_.OnFiles(std::string(text), paths);
  } else {
    takeMessage(source, text);
  }
  echo(text);
}

void WebView::takeMessage(std::string_view source, std::string_view text) {
  if (!source.starts_with(host_.origin_)) {
    layerLog("webview: message from {} ignored", quoteText(source, 120));
    return;
  }
  // Counted before the text is looked at, so the probes' answers also show that the page is alive.
  ++msgs_;
  lastMsg_ = host_.now();
  tracef("msg {}: {}", name_, cutChars(text, 40));
  // The probes: the heartbeat's answer counts as a message and nothing more; the page having drawn
  // at a new size matters only to a still picture over a resizing window.
  if (text == kHeartbeat) return;
  if (text == kFrameDrawn) {
    if (window_) window_->frameDrawn();
    return;
  }
  if (text.starts_with(kBands)) {
    auto bands = parseBands(text);
    // Bands that cannot be parsed leave the window's last splits in place.
    if (bands && window_) window_->splits = std::move(*bands);
    return;
  }
  if (opts_.OnMessage && !closed_) opts_.OnMessage(std::string(text));
}

// Every message goes back to the page unchanged, as the host has always done; the page ignores
// all but the host's own "T:" texts.
void WebView::echo(std::string_view text) {
  if (view_ && !closed_) view_->postMessage(text);
}

std::optional<Response> WebView::resourceRequest(const ResourceRequest& request) {
  auto n = host_.tasks_.nested();
  std::optional<UrlParts> url = splitUrl(request.uri);
  // Another host's request goes on in the engine by itself. For the app's own host there is always
  // an answer: a POST without an Upload handler falls to Resources, and with neither the default
  // Answer is used.
  if (!url || url->host != host_.host_) return std::nullopt;
  Answer answer;
  if (request.method == "POST" && opts_.Upload) {
    answer = opts_.Upload(url->path, request.body);
  } else if (opts_.Resources) {
    answer = opts_.Resources(url->path);
  }
  return responseFor(std::move(answer), request.range);
}

bool WebView::navigationStarting(std::string_view uri) {
  auto n = host_.tasks_.nested();
  if (uri.starts_with(host_.origin_)) return true;
  layerLog("webview: navigation to {} stopped", quoteText(uri, 120));
  return false;
}

void WebView::newWindowRequested(std::string_view uri) {
  auto n = host_.tasks_.nested();
  layerLog("webview: new window for {} refused", quoteText(uri, 120));
}

}  // namespace dorvo::win
