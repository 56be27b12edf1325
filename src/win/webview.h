#pragma once
// The page of every window: one engine view per window, created one at a time in one shared
// environment, with its messages, its requests to the app origin and its navigation kept in hand.
// A backend supplies the engine; what happens when is decided here.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timers.h"
#include "win/page.h"
#include "win/tasks.h"
#include "win/window.h"

namespace dorvo::win {

class Watchdog;

// The engine's name in log lines.
#ifdef _WIN32
inline constexpr std::string_view kEngineName = "WebView2";
#else
inline constexpr std::string_view kEngineName = "WebKitGTK";
#endif

struct WebOptions {
  std::string URL;       // the page to open
  std::string Fragment;  // "#…" added when navigating, a hint to the page; logs name the URL alone
  std::string DataPath;  // the engine's user data folder
  std::string Script;    // run in every new document before the page's scripts; "" for none
  bool Debug = false;    // developer tools, context menus and the browser's keys
  uint32_t Background = 0;        // 0xRRGGBB before the page paints
  std::vector<std::string> Args;  // extra browser arguments
  std::function<Answer(std::string_view path)> Resources;                     // GET and the rest
  std::function<Answer(std::string_view path, std::string_view body)> Upload;  // POST
  std::function<void(const std::string& text)> OnMessage;  // page messages not taken here
  std::function<void(const std::string& text, const std::vector<std::string>& paths)> OnFiles;
  std::function<void()> OnFail;  // posted when the view cannot be created
  // A rebuild or an engine restart replaced the page with a new one made with these options.
  std::function<void()> OnReplaced;
};

// An engine environment that views are made in; only the backend looks inside.
class Environment {
 public:
  virtual ~Environment() = default;
};

// One created engine view in its window. UI thread.
class EngineView {
 public:
  virtual ~EngineView() = default;
  virtual uint32_t browserProcessId() = 0;
  // Developer tools, context menus and browser keys as debug; zoom, status bar, pinch, swipe,
  // built-in error pages, script dialogs, autofill and password saving off; monitor-scale
  // detection on where offered.
  virtual void configure(bool debug) = 0;
  // Lets the page's drag regions act as the caption; answers whether the engine took it.
  virtual bool enableNativeRegions() = 0;
  // Requests whose address begins with prefix come to the web view's resourceRequest.
  virtual void watchRequests(std::string_view prefix) = 0;
  virtual void addStartScript(std::string_view script) = 0;
  virtual void navigate(std::string_view url) = 0;
  virtual void fit() = 0;  // bounds = the window's client rectangle
  virtual void setVisible(bool visible) = 0;
  virtual void parentMoved() = 0;
  virtual void focus() = 0;  // nothing when the view has no window to focus
  virtual void setBackground(uint32_t rgb) = 0;  // opaque
  virtual void postMessage(std::string_view text) = 0;
  // Runs script in the page; done gets the result as JSON text, or none when it failed. A view
  // that is closed answers at once with none.
  virtual void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) = 0;
  // Ends the page's own process, where the engine gives each page one; before a close.
  virtual void endProcess() {}
  virtual void close() = 0;
};

// The outcome of a creation: the view, or the error for the log.
struct Created {
  std::shared_ptr<Environment> env;  // the environment the view was made in
  std::unique_ptr<EngineView> view;
  std::string error;
};

class WebView;

class Engine {
 public:
  virtual ~Engine() = default;
  // The private origin every page, document and upload lives under; never reaches a network.
  virtual std::string origin() const = 0;
  // Starts making a view that fills window: in env, or when env is none in a new environment with
  // the options' data folder and arguments. Calls done exactly once, later, on the UI thread. The
  // view reports its page's events to web, which lives until the process ends.
  virtual void create(NativeWindow& window, std::shared_ptr<Environment> env, const WebOptions& opts,
                      WebView& web, std::function<void(Created)> done) = 0;
  // Every page runs in a process of its own, so a page that stops answering is its own failure,
  // not the engine's.
  virtual bool processPerPage() const { return false; }
  // The engine's processes, noted now; the action, run on any thread, ends them, waiting up to
  // the limit, and answers whether they ended in time.
  virtual std::function<bool(std::chrono::milliseconds limit)> noteProcesses() {
    return [](std::chrono::milliseconds) { return true; };
  }
};

// A request the page made to a watched address.
struct ResourceRequest {
  std::string uri;  // "" when it could not be read
  std::string method;
  std::string body;  // "" when there is none
  std::string range{};  // the "Range" header, "" when there is none
};

class WebHost;

class WebView final : public Web, public std::enable_shared_from_this<WebView> {
 public:
  using Clock = std::chrono::steady_clock;

  // Posts "T:" + text to the page; dropped while the page is not ready.
  void Send(std::string_view text) override;

  // The page is neither set up, nor given up, nor closed.
  bool creating() const { return !ready_ && !failed_ && !closed_; }
  bool ready() const { return ready_; }
  bool failed() const { return failed_; }
  bool closed() const { return closed_; }
  const WebOptions& options() const { return opts_; }
  Clock::time_point readyAt() const { return readyAt_; }
  int msgs() const { return msgs_; }
  Clock::time_point lastMsg() const { return lastMsg_; }  // zero before the first

  // From the window; nothing unless ready and not closed.
  void setVisible(bool visible);
  void resize();
  void moved();
  void focus();
  void setBackground(uint32_t rgb);
  // Closed for good: leaves the creation queue, and the window is no longer touched. endProcess:
  // the page's own process is ended too (it stopped answering).
  void close(bool endProcess = false);
  // The window the page lives in; none once closed.
  FramelessWindow* window() const { return window_; }
  // Runs script in the page; done gets the result as JSON text, or none (at once when the page is
  // not set up or closed).
  void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done);

  // Kept by the page checks: when the pending heartbeat was sent (zero when none), an inspection
  // running, and the moments of this window's rebuilds (carried to the page that replaces it).
  Clock::time_point beatSent{};
  bool checking = false;
  std::vector<Clock::time_point> rebuilds;
  // A print of this page runs: the page's scripts wait for it to end (a print dialog may be open
  // for minutes), so the page checks leave the page alone meanwhile. Set by the engine.
  bool printing = false;

  // Events of the engine view, UI thread.
  void pageMessage(std::string_view source, std::string_view text);
  // A message that carries objects: the paths of those that are files, none for others.
  void filesDropped(std::string_view source, std::string_view text,
                    const std::vector<std::optional<std::string>>& objects);
  // The answer, or none when the engine is to go on with the request by itself.
  std::optional<Response> resourceRequest(const ResourceRequest& request);
  // false: the navigation is cancelled.
  bool navigationStarting(std::string_view uri);
  // The request is always refused.
  void newWindowRequested(std::string_view uri);
  // The engine's process for this page failed; kind is one of ProcessFailure's.
  void processFailed(int kind, const std::string& details);

 private:
  friend class WebHost;
  WebView(WebHost& host, FramelessWindow& window, WebOptions opts);
  bool live() const { return ready_ && !closed_; }
  void setup(std::unique_ptr<EngineView> view);
  void takeMessage(std::string_view source, std::string_view text);
  void echo(std::string_view text);
  // Finishing action of a watched engine call.
  std::function<void()> watched(std::string_view what, bool alwaysTraced);

  WebHost& host_;
  FramelessWindow* window_;  // none once closed
  const WebOptions opts_;
  const std::string name_;
  std::unique_ptr<EngineView> view_;
  bool ready_ = false, failed_ = false, closed_ = false;
  Clock::time_point createStart_{}, readyAt_{}, lastMsg_{};
  int msgs_ = 0;
};

class WebHost {
 public:
  using Clock = std::chrono::steady_clock;

  // origin: the app origin, "scheme://host/".
  WebHost(Tasks& tasks, Engine& engine, Timers& timers, std::string origin);
  const std::string& origin() const { return origin_; }

  // Gives the window a new page and queues its creation; the page shows up later.
  std::shared_ptr<WebView> Attach(FramelessWindow& window, WebOptions opts);

  // Whether the last view set up took the page's drag regions as its caption.
  bool NativeRegions() const { return nativeRegions_; }
  // The browser process of the last view set up; any thread.
  uint32_t browserPid() const { return browserPid_.load(); }

  // The engine recovery: told when a page is not ready in time, and when a page's process failed.
  std::function<void(const std::string& reason)> onEngineFailed;
  std::function<void(const std::shared_ptr<WebView>& web, int kind, const std::string& details)> onProcessFailed;
  // Watches the engine calls that may block the UI thread; none in some tests.
  Watchdog* watchdog = nullptr;

  // The engine restarts: the shared environment and the creation queue are forgotten, so the
  // next page is made in a new environment.
  void forgetEngine();
  Engine& engine() { return engine_; }
  // Moves the clock, for tests.
  std::function<Clock::time_point()> now = [] { return Clock::now(); };

 private:
  friend class WebView;
  void nextEmbed();
  void begin(const std::shared_ptr<WebView>& web);
  void attempt(const std::shared_ptr<WebView>& web, std::shared_ptr<Environment> env);
  void completed(const std::shared_ptr<WebView>& web, const std::shared_ptr<Environment>& atHand,
                 Created created);
  void giveUp(WebView& web);
  void releaseSlot(const WebView* web);

  Tasks& tasks_;
  Engine& engine_;
  Timers& timers_;
  const std::string origin_;
  const std::string host_;

  WebView* embedding_ = nullptr;  // the view being created now
  std::deque<std::shared_ptr<WebView>> embedQueue_;
  std::shared_ptr<Environment> sharedEnvironment_;
  bool nativeRegions_ = false;
  std::atomic<uint32_t> browserPid_{0};
  // The engine may call any view ever made until the process ends, so none is freed.
  std::vector<std::shared_ptr<WebView>> all_;
};

}  // namespace dorvo::win
