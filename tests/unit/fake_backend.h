#pragma once
// Stand-in backends for the window layer's logic: a loop that counts wakes and timers, a desktop
// of monitors with windows that keep their state, and an engine whose creations the test
// completes by hand. What they are asked goes into journals the tests compare.
#include <condition_variable>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "win/tasks.h"
#include "win/webview.h"
#include "win/window.h"

namespace dorvo::test {

class FakeLoop final : public win::LoopBackend {
 public:
  void wake() override {
    std::lock_guard lock(mu_);
    ++wakes_;
    woke_.notify_all();
  }
  void armTopTimer() override { timerOn = true; }
  void killTopTimer() override { timerOn = false; }

  int wakes() {
    std::lock_guard lock(mu_);
    return wakes_;
  }
  // Waits until there have been n wakes in all.
  void waitForWakes(int n) {
    std::unique_lock lock(mu_);
    woke_.wait(lock, [&] { return wakes_ >= n; });
  }

  bool timerOn = false;

 private:
  std::mutex mu_;
  std::condition_variable woke_;
  int wakes_ = 0;
};

// The UI thread's loop, driven by the test on its own thread.
struct FakeUi {
  FakeLoop loop;
  win::Tasks tasks{loop};
  // The loop reaches its top level.
  void pass() { tasks.runTop(); }
  // fn runs as a posted task in a top-level pass.
  void atTop(std::function<void()> fn) {
    tasks.post({"test", std::move(fn)});
    pass();
  }
};

// Collects the layer's log lines while it lives.
struct LogCapture {
  LogCapture() {
    win::hooks().Logf = [this](const std::string& line) { lines.push_back(line); };
  }
  ~LogCapture() { win::hooks().Logf = nullptr; }
  std::vector<std::string> lines;
};

class FakeNativeWindow final : public win::NativeWindow {
 public:
  FakeNativeWindow(win::Rect bounds, win::FramelessWindow& events, std::vector<std::string>& journal)
      : rect(bounds), normal(bounds), events_(events), journal_(journal) {}
  ~FakeNativeWindow() override { note("freed"); }

  uint64_t handle() override { return 0xBEEF; }
  void show(win::ShowAs how) override {
    static const char* names[] = {"normal", "restore", "maximized", "no activate"};
    note(std::string("show ") + names[int(how)]);
    isVisible = true;
    isMinimized = false;
    if (how == win::ShowAs::Maximized) isMaximized = true;
  }
  void minimize() override {
    note("minimize");
    isMinimized = true;
  }
  void maximize() override {
    note("maximize");
    isMaximized = true;
  }
  void restore() override {
    note("restore");
    isMaximized = isMinimized = false;
  }
  bool maximized() override { return isMaximized; }
  bool minimized() override { return isMinimized; }
  bool visible() override { return isVisible; }
  win::Rect bounds() override { return rect; }
  int dpi() override { return dpiValue; }
  void setBounds(win::Rect r) override {
    note("bounds");
    rect = r;
  }
  std::optional<win::Rect> normalBounds() override { return normal; }
  void setNormalBounds(win::Rect r) override {
    note("normal bounds");
    normal = r;
  }
  void beginMove() override { note("move"); }
  void beginResize(win::Hit edge) override { note("resize " + std::to_string(int(edge))); }
  void setTitle(const std::string& title) override { note("title " + title); }
  void setBorderColor(uint32_t rgb) override { note("border " + std::to_string(rgb)); }
  void setBackground(uint32_t rgb) override { note("background " + std::to_string(rgb)); }
  void requestClose() override { note("request close"); }
  void destroy() override {
    note("destroy");
    events_.destroyed();
  }
  void refreshFrame() override { note("refresh frame"); }
  std::string raise() override {
    note("raise");
    return inFront;
  }
  bool startStill() override {
    note("still start");
    return canStill;
  }
  void redrawStill() override { note("still redraw"); }
  void releaseStill() override { note("still release"); }
  void removeStill() override { note("still remove"); }

  win::Rect rect;
  std::optional<win::Rect> normal;
  bool isVisible = false, isMaximized = false, isMinimized = false;
  int dpiValue = 96;
  std::string inFront;  // the program raise reports as kept in front
  bool canStill = true;  // startStill takes a picture

 private:
  void note(std::string what) { journal_.push_back(std::move(what)); }
  win::FramelessWindow& events_;
  std::vector<std::string>& journal_;
};

class FakeDesktop final : public win::Desktop {
 public:
  win::Monitor cursorMonitor() override { return cursor; }
  std::optional<win::Monitor> monitorAt(int32_t x, int32_t y) override {
    for (auto& m : monitors) {
      const win::Rect& a = m.area;
      if (x >= a.left && x < a.right && y >= a.top && y < a.bottom) return win::Monitor{m.work, m.dpi};
    }
    return std::nullopt;
  }
  bool onSomeMonitor(win::Rect r) override {
    for (auto& m : monitors) {
      const win::Rect& a = m.area;
      if (r.left < a.right && r.right > a.left && r.top < a.bottom && r.bottom > a.top) return true;
    }
    return false;
  }
  std::unique_ptr<win::NativeWindow> createWindow(const win::Options&, win::Rect bounds,
                                                  win::FramelessWindow& window) override {
    auto native = std::make_unique<FakeNativeWindow>(bounds, window, journal);
    made.push_back(native.get());
    return native;
  }

  struct Screen {
    win::Rect area, work;
    int dpi = 96;
  };
  win::Monitor cursor{{0, 0, 1920, 1040}, 96};
  std::vector<Screen> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}};
  std::vector<FakeNativeWindow*> made;  // every window made, in order; freed with their windows
  std::vector<std::string> journal;     // what all windows were asked
};

class FakeEngineView final : public win::EngineView {
 public:
  FakeEngineView(std::vector<std::string>& journal, uint32_t pid, bool regions)
      : journal_(journal), pid_(pid), regions_(regions) {}
  uint32_t browserProcessId() override { return pid_; }
  void configure(bool debug) override { note(debug ? "configure debug" : "configure"); }
  bool enableNativeRegions() override {
    note("native regions");
    return regions_;
  }
  void watchRequests(std::string_view prefix) override { note("watch " + std::string(prefix)); }
  void addStartScript(std::string_view script) override { note("script " + std::string(script)); }
  void navigate(std::string_view url) override { note("navigate " + std::string(url)); }
  void fit() override { note("fit"); }
  void setVisible(bool visible) override { note(visible ? "visible" : "hidden"); }
  void parentMoved() override { note("moved"); }
  void focus() override { note("focus"); }
  void setBackground(uint32_t rgb) override { note("background " + std::to_string(rgb)); }
  void postMessage(std::string_view text) override { note("post " + std::string(text)); }
  // The answer waits in evaluations until the test gives it.
  void evaluate(std::string_view script, std::function<void(std::optional<std::string>)> done) override {
    note("evaluate " + std::string(script));
    evaluations.push_back(std::move(done));
  }
  void endProcess() override { note("end process"); }
  // Unanswered evaluations go with the view, as they do in an engine.
  void close() override {
    note("close");
    evaluations.clear();
  }

  std::vector<std::function<void(std::optional<std::string>)>> evaluations;

 private:
  void note(std::string what) { journal_.push_back(std::move(what)); }
  std::vector<std::string>& journal_;
  uint32_t pid_;
  bool regions_;
};

struct FakeEnvironment final : win::Environment {};

class FakeEngine final : public win::Engine {
 public:
  std::string origin() const override { return "dorvo://app/"; }
  struct Creation {
    win::WebView* web;
    std::shared_ptr<win::Environment> env;  // the environment asked for; none for a new one
    std::function<void(win::Created)> done;
  };

  void create(win::NativeWindow&, std::shared_ptr<win::Environment> env, const win::WebOptions&,
              win::WebView& web, std::function<void(win::Created)> done) override {
    creations.push_back({&web, std::move(env), std::move(done)});
  }

  // Completes creation i with a view; journal receives what that view is asked.
  FakeEngineView* succeed(size_t i, std::vector<std::string>& journal) {
    Creation& c = creations.at(i);
    auto env = c.env ? c.env : std::make_shared<FakeEnvironment>();
    madeEnvs.push_back(env);
    auto view = std::make_unique<FakeEngineView>(journal, pid, regions);
    FakeEngineView* made = view.get();
    c.done({env, std::move(view), ""});
    return made;
  }
  void fail(size_t i, std::string error) { creations.at(i).done({nullptr, nullptr, std::move(error)}); }

  bool processPerPage() const override { return perPage; }
  std::function<bool(std::chrono::milliseconds)> noteProcesses() override {
    int noted = ++notes;
    return [this, noted](std::chrono::milliseconds limit) {
      ended.push_back("noted " + std::to_string(noted) + " ended within " + std::to_string(limit.count()) + "ms");
      return endInTime;
    };
  }

  std::vector<Creation> creations;
  std::vector<std::shared_ptr<win::Environment>> madeEnvs;
  bool perPage = false;
  int notes = 0;                   // how many times the processes were noted
  std::vector<std::string> ended;  // each ending of noted processes
  bool endInTime = true;
  uint32_t pid = 4242;
  bool regions = true;
};

}  // namespace dorvo::test
