/*
 * Lets application code run against a real second thread, with no real windows or system behind
 * it. The platform installs itself when constructed, and tasks given to Post, OnTop or Call run
 * one after another on its thread. What the fakes record goes into lists filled under a mutex, so
 * a test can wait for it or take a copy from its own thread. Answers flow the other way: the test
 * sets fields such as dialogAnswers before the code asks.
 */
#pragma once
// A stand-in window layer for tests: a real UI thread that runs posted tasks, windows and pages
// that record what they were asked and sent, and scripted shell answers.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "win/win.h"

namespace dorvo::test {

// Records each "Open with" sync (true: forced) and what else the application asks of the system;
// never starts or ends a process.
struct RecordingEffects : AppEffects {
  std::mutex mu;
  std::vector<bool> openWith;
  std::vector<std::string> journal;  // "end engine", "start ARGS…", "exit CODE" in their order
  // What startAgain answers, after the start has been journaled.
  std::string startError;
  void syncOpenWith(bool force) override {
    std::lock_guard l(mu);
    openWith.push_back(force);
  }
  std::function<void()> engineEnder() override {
    // The entry is written when the returned function runs, not when it is fetched. It holds this,
    // so it must not outlive the effects.
    return [this] { note("end engine"); };
  }
  std::string startAgain(const std::vector<std::string>& args) override {
    // {"a", "b"} gives "start a b", no arguments give "start". mu is not held here because note
    // locks it, and a std::mutex cannot be locked twice by one thread.
    std::string line = "start";
    for (auto& a : args) line += " " + a;
    note(line);
    return startError;
  }
  void exitProcess(int code) override { note("exit " + std::to_string(code)); }
  void note(std::string line) {
    std::lock_guard l(mu);
    journal.push_back(std::move(line));
  }
};

class FakeWeb : public win::Web {
 public:
  void Send(std::string_view json) override {
    std::lock_guard lock(mu_);
    sent_.emplace_back(json);
    cv_.notify_all();
  }
  // Waits until at least n messages arrived (or a few seconds passed); answers all of them.
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock lock(mu_);
    // Running out of time is no error here: the result may then hold fewer than n messages, so
    // check its size before indexing.
    cv_.wait_for(lock, std::chrono::seconds(5), [&] { return sent_.size() >= n; });
    return sent_;
  }
  std::vector<std::string> sent() {
    std::lock_guard lock(mu_);
    return sent_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> sent_;
};

class FakeWindow : public win::Window {
 public:
  void SetTitle(const std::string& t) override { record("title " + t); }
  void StartDrag() override { record("drag"); }
  void StartResize(std::string_view edge) override { record("resize " + std::string(edge)); }
  void Minimize() override { record("minimize"); }
  void ToggleMaximize() override {
    maximized = !maximized;
    // Both directions leave the same entry; only the flag tells them apart.
    record("toggleMax");
  }
  bool IsMaximized() override { return maximized; }
  void RequestClose() override { record("close"); }
  bool IsDestroyed() override { return destroyed; }
  void Destroy() override {
    destroyed = true;
    record("destroy");
  }
  void Show() override { record("show"); }
  void Focus() override { record("focus"); }
  bool Minimized() override { return false; }
  bool Visible() override { return true; }
  win::Rect Bounds() override { return {0, 0, 800, 600}; }
  int DPI() override { return 96; }
  void SetBorderColor(uint32_t rgb) override { record("border " + std::to_string(rgb)); }
  void SetBackground(uint32_t rgb) override { record("background " + std::to_string(rgb)); }
  win::Web* CurrentWeb() override { return hasWeb ? &web : nullptr; }

  std::vector<std::string> actions() {
    std::lock_guard lock(mu_);
    return actions_;
  }

  FakeWeb web;
  bool maximized = false;
  bool destroyed = false;
  bool hasWeb = true;

 private:
  void record(std::string a) {
    std::lock_guard lock(mu_);
    actions_.push_back(std::move(a));
  }
  std::mutex mu_;
  std::vector<std::string> actions_;
};

class FakePlatform : public win::Platform {
 public:
  // thread_ is the last member, so the mutex, the condition and the queue exist before the loop
  // uses them.
  FakePlatform() : thread_([this] { loop(); }) { win::install(this); }
  ~FakePlatform() override {
    {
      // Set under the mutex, so the loop cannot miss it between testing its condition and falling
      // asleep.
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
    win::install(nullptr);
  }

  void Post(win::Task task) override {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(task));
    cv_.notify_all();
  }
  void Call(win::Task task) override {
    if (OnUIThread()) {
      // Waiting for a posted task here would block the one thread that can run it. An exception
      // reaches the caller on this path, unlike on the posted one.
      task.fn();
      return;
    }
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    // The lambda refers to locals of this call, which stay alive because Call returns only after
    // finished is set.
    Post({task.name, [&] {
            try {
              task.fn();
            } catch (...) {
            }
            // Notifying with the lock held keeps the waiter from returning, and destroying done,
            // before notify_all is over.
            std::lock_guard l(m);
            finished = true;
            done.notify_all();
          }});
    std::unique_lock l(m);
    done.wait(l, [&] { return finished; });
  }
  void OnTop(win::Task task) override { Post(std::move(task)); }
  bool OnUIThread() override { return std::this_thread::get_id() == thread_.get_id(); }
  // Only counts; the thread runs on until the destructor.
  void Quit() override { quitCalls++; }
  std::atomic<int> quitCalls{0};
  bool NativeRegions() override { return nativeRegions; }

  std::string FileDialog(const win::FileDialogOptions& o) override {
    std::lock_guard lock(shellMu_);
    dialogs.push_back(o);
    dialogOnUIThread.push_back(OnUIThread());
    if (dialogAnswers.empty()) return "";
    std::string a = dialogAnswers.front();
    dialogAnswers.pop_front();
    return a;
  }
  std::string OpenPath(const std::string& target) override {
    std::lock_guard lock(shellMu_);
    opened.push_back(target);
    return openError;
  }
  std::string OpenDefaultApps() override { return OpenPath("default apps"); }
  void ShowInFolder(const std::string& path) override {
    std::lock_guard lock(shellMu_);
    shown.push_back(path);
  }
  std::vector<std::string> FontFamilies() override { return {"Noto Sans", "Vazirmatn"}; }
  void KeepDisplayOn(bool on) override {
    std::lock_guard lock(shellMu_);
    displayOn.push_back(on);
  }
  bool SystemPrefersLight() override { return prefersLight; }

  // Runs fn on the UI thread and waits, as the web layer calls the core.
  void onUI(std::function<void()> fn) { Call({"test", std::move(fn)}); }
  // Waits until every task posted so far has run.
  void settle() { onUI([] {}); }

  bool nativeRegions = false;
  bool prefersLight = true;
  std::string openError;
  std::mutex shellMu_;
  std::deque<std::string> dialogAnswers;
  std::vector<win::FileDialogOptions> dialogs;
  std::vector<bool> dialogOnUIThread;
  std::vector<std::string> opened, shown;
  std::vector<bool> displayOn;

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // The queue can be empty here only when stopping, so tasks still waiting at that moment run
      // first.
      if (queue_.empty()) return;
      win::Task t = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked while the task runs, so that it can post further tasks itself.
      lock.unlock();
      t.fn();
      lock.lock();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<win::Task> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace dorvo::test
