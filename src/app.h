#pragma once
// The one application object: settings, library and documents, the open windows' views, and the
// dispatcher of page requests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "docs.h"
#include "process.h"
#include "settings.h"
#include "store.h"
#include "view.h"
#include "win/win.h"

namespace dorvo {

// System work that belongs to other parts of the program.
class AppEffects {
 public:
  virtual ~AppEffects() = default;
  // Registers or removes the program in the desktop's "Open with" list; any thread, may take long.
  virtual void syncOpenWith(bool force) = 0;

  // For a restart: notes the web engine's processes now and answers an action that ends them.
  virtual std::function<void()> engineEnder();
  // Starts this program again with the arguments, not waiting; "" or the reason it could not.
  virtual std::string startAgain(const std::vector<std::string>& args);
  // Ends this process at once.
  virtual void exitProcess(int code);
};

// Window colours as 0xRRGGBB by night mode.
struct ThemeColours {
  uint32_t background;
  uint32_t border;
};
inline constexpr ThemeColours kDayColours{0xFFF6F2, 0x8A2002};
inline constexpr ThemeColours kNightColours{0x160703, 0x4A1300};

inline constexpr size_t kMaxOpenFiles = 10;

// The arguments of one request, each raw JSON until a handler reads it.
struct Args {
  std::vector<ojson> list;
  // The request's arrival number in its window; handlers run in parallel, so requests whose
  // effects must follow the page's order compare it.
  uint64_t order = 0;
  // The page that asked (View::page when the request arrived).
  uint64_t page = 0;
  // The argument as a JSON string; "" when missing or not a string.
  std::string str(size_t i) const;
  // Fills rec from the argument; false when missing or it does not decode.
  template <typename R, typename Decode>
  bool into(size_t i, R& rec, Decode decode) const {
    if (i >= list.size()) return false;
    if (list[i].is_null()) return true;
    R candidate = rec;
    if (!decode(list[i], candidate)) return false;
    rec = std::move(candidate);
    return true;
  }
};

// A handler's answer: a value (or none) and an error text (empty when none).
struct Result {
  std::optional<ojson> value;
  std::string error;
  static Result none() { return {}; }
  static Result of(ojson v) { return {std::move(v), ""}; }
  static Result fail(std::string e) { return {std::nullopt, std::move(e)}; }
};

using Handler = std::function<Result(const std::shared_ptr<View>&, const Args&)>;

// A request from a page: id (0: no reply wanted), channel and arguments.
struct inMsg {
  int64_t I = 0;
  std::string C;
  Args A;
};
// Decodes a page's message; false for anything that is not a request object.
bool decodeInMsg(std::string_view text, inMsg& msg);

class App {
 public:
  // Loads "settings.json" and "library.json" from the data folder; writes nothing.
  App(const std::string& dataDir, AppEffects& effects, Timers& timers = systemTimers());
  ~App();

  // Settings
  Settings S();
  bool night();
  ojson publicSettings();
  ojson updateSettings(const ojson& patch);
  void saveAll();

  Library& library() { return library_; }
  Documents& docs() { return docs_; }

  // Windows (UI thread unless said otherwise)
  std::shared_ptr<View> addView(win::Window* w, std::string initial, bool spare = false);
  const std::map<win::Window*, std::shared_ptr<View>>& views() const { return views_; }
  View* last() const { return last_; }
  void applyAwake();
  void openWindow(const std::string& initial);  // waits for the top level of the UI loop
  // Files from the command line or another start: each to an empty window, else (setting
  // "newWindow" off) to the last one used, else to a new window; the first ten only. No files:
  // the last window comes to the front, or an empty one opens.
  void openFiles(const std::vector<std::string>& paths);
  void onFiles(const std::shared_ptr<View>& view, const std::string& text, const std::vector<std::string>& paths);
  void saveBounds(win::Window& window);
  void applyColours();
  bool isQuitting();
  void quit();  // any thread; only the first call does anything
  // Document paths of the open windows, for a restart.
  std::vector<std::string> documentPaths();
  // Starts the program again with the open documents, unless it was itself restarted less than
  // 10 minutes ago; UI thread.
  void restartApp();

  bool debug = false;      // developer tools and remote debugging in the web views
  bool restarted = false;  // this process was started by a restart
  // How long after the last window opened a spare window is made (none when zero), and the memory
  // the system must have free for one to be made and kept.
  std::chrono::milliseconds spareAfter = std::chrono::seconds(10);
  std::function<std::optional<uint64_t>()> freeMemory = availableMemory;
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };

  // Messages
  void registerHandlers();
  void handle(const std::string& channel, Handler handler);
  void onMessage(const std::shared_ptr<View>& view, std::string_view text);  // UI thread
  bool windowControl(const std::shared_ptr<View>& view, const std::string& channel, const Args& args);
  void reply(const std::shared_ptr<View>& view, uint64_t page, int64_t id, const std::optional<ojson>& value,
             const std::string& error);
  void sendTo(const std::shared_ptr<View>& view, const std::string& event, const ojson& value);
  void broadcast(const std::string& event, const ojson& value);
  std::string bridgeFor(std::string_view kind, bool resizable);

  // Runs fn on a background task that the App waits for when it ends.
  void go(std::string name, std::function<void()> fn);
  // Waits until no background task of the App runs.
  void waitIdle();

 private:
  bool alive(const View* v) const;  // UI thread
  void post(std::string name, std::function<void()> fn);
  void sendText(const std::shared_ptr<View>& view, std::string text);
  void openWindowNow(const std::string& initial, bool spare = false);
  bool takeSpare(const std::string& initial);
  void armSpare();
  void checkSpare();
  View* spareView() const;
  void handFile(View& view, const std::string& path);
  bool closeRequested(const std::shared_ptr<View>& view);
  void pageReplaced(View& view);
  void destroyed(const std::shared_ptr<View>& view);
  std::shared_ptr<View> viewOf(const View* v) const;

  std::mutex mu_;
  Settings settings_;
  AppEffects& effects_;
  Timers& timers_;
  Library library_;
  Documents docs_;
  std::unique_ptr<jsonFile> setFile_;

  std::map<std::string, Handler> handlers_;
  std::map<win::Window*, std::shared_ptr<View>> views_;
  View* last_ = nullptr;
  bool awakeOn_ = false;
  bool quitting_ = false;  // under mu_
  std::optional<Timers::Id> boundsTimer_;  // UI thread
  std::optional<Timers::Id> spareTimer_;  // UI thread

  std::mutex tasksMu_;
  std::condition_variable tasksIdle_;
  int tasks_ = 0;
};

// Runs fn on the UI thread and waits for its answer. For handlers, never on the UI thread itself.
template <typename F>
auto onUI(F fn) -> decltype(fn()) {
  std::optional<decltype(fn())> out;
  std::exception_ptr failure;
  win::Call({"onUI", [&] {
               try {
                 out.emplace(fn());
               } catch (...) {
                 failure = std::current_exception();
               }
             }});
  if (failure) std::rethrow_exception(failure);
  return std::move(*out);
}

ojson publicSettingsOf(const Settings& s);

}  // namespace dorvo
