#pragma once
// The window layer assembled from a backend's pieces: its loop, desktop, engine and shell.
#include <memory>
#include <string>

#include "timers.h"
#include "win/health.h"
#include "win/tasks.h"
#include "win/watchdog.h"
#include "win/webview.h"
#include "win/win.h"
#include "win/window.h"

namespace dorvo::win {

class Layer final : public Platform {
 public:
  // Made on the thread that becomes the UI thread.
  Layer(LoopBackend& loop, Desktop& desktop, Engine& engine, Shell& shell, Timers& timers);

  Tasks& tasks() { return tasks_; }
  // The page checks every 4 s; once.
  void StartPageCheck() { health_.start(); }
  // The watchdog of the UI thread with the application's callbacks; once.
  void StartWatchdog(std::chrono::milliseconds limit, std::function<void(Watchdog::Clock::duration, const std::string&)> busy,
                     std::function<void(Watchdog::Clock::duration)> free);
  // What ends the backend's loop.
  void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
  void Quit() override {
    if (quit_) quit_();
  }

  void Post(Task task) override { tasks_.post(std::move(task)); }
  void Call(Task task) override { tasks_.call(std::move(task)); }
  void OnTop(Task task) override { tasks_.onTop(std::move(task)); }
  bool OnUIThread() override { return tasks_.onUIThread(); }
  bool NativeRegions() override { return web_.NativeRegions(); }
  std::function<void()> EngineEnder() override { return health_.engineEnder(); }
  Windows* windows() override { return &windows_; }
  WebHost* webHost() override { return &web_; }

  std::string FileDialog(const FileDialogOptions& o) override { return shell_.FileDialog(o); }
  std::string OpenPath(const std::string& target) override { return shell_.OpenPath(target); }
  void ShowInFolder(const std::string& path) override { shell_.ShowInFolder(path); }
  std::string OpenDefaultApps() override { return shell_.OpenDefaultApps(); }
  std::vector<std::string> FontFamilies() override { return shell_.FontFamilies(); }
  void KeepDisplayOn(bool on) override { shell_.KeepDisplayOn(on); }
  bool SystemPrefersLight() override { return shell_.SystemPrefersLight(); }

 private:
  Shell& shell_;
  std::function<void()> quit_;
  Tasks tasks_;
  Windows windows_;
  WebHost web_;
  Health health_;
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace dorvo::win
