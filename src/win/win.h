#pragma once
// The window layer as the application core sees it: the UI thread's tasks, the hooks, windows
// and their pages, and the shell services. A platform backend implements Platform; the core calls
// the free functions below, which reach the installed backend.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "win/frame.h"

namespace dorvo::win {

class Windows;
class WebHost;

// A unit of work for the UI thread; the name tells diagnostics which operation runs.
struct Task {
  std::string name;
  std::function<void()> fn;
};

// A page shown in a window's web view.
class Web {
 public:
  virtual ~Web() = default;
  // Posts a string message to the page; "T:" is put in front. UI thread.
  virtual void Send(std::string_view json) = 0;
};

// A frameless top-level window. Every method belongs to the UI thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void StartDrag() = 0;
  // edge: "n", "s", "w", "e", "nw", "ne", "sw" or "se"
  virtual void StartResize(std::string_view edge) = 0;
  virtual void Minimize() = 0;
  virtual void ToggleMaximize() = 0;
  virtual bool IsMaximized() = 0;
  // Asks the window to close, which goes through the application's close hand-shake.
  virtual void RequestClose() = 0;
  virtual bool IsDestroyed() = 0;
  // Destroys the window and closes its page without asking the application.
  virtual void Destroy() = 0;
  virtual void Show() = 0;
  virtual void Focus() = 0;
  virtual bool Minimized() = 0;
  virtual bool Visible() = 0;
  virtual Rect Bounds() = 0;  // screen pixels
  virtual int DPI() = 0;
  virtual void SetBorderColor(uint32_t rgb) = 0;
  // The background until the page has drawn, also for the page's web view.
  virtual void SetBackground(uint32_t rgb) = 0;
  // The window's current page; null while it has none.
  virtual Web* CurrentWeb() = 0;
};

struct FileDialogOptions {
  Window* owner = nullptr;
  bool save = false;
  std::string title;
  std::string filterName;  // shown as filterName + " (*.pdf)"
  std::string folder;      // where the dialog starts; "" for its own choice
  std::string fileName;    // proposed name (save only)
};

// Called by the window layer; each is optional. Logf from any thread, the others on the UI thread.
struct Hooks {
  std::function<void(const std::string& line)> Logf;
  std::function<void(const std::string& payload)> OnInstanceMessage;
  std::function<void()> OnThemeChanged;
  std::function<void()> OnSessionEnd;
  std::function<void()> OnRestart;
};

// Small services of the system beside the windows.
class Shell {
 public:
  virtual ~Shell() = default;
  virtual std::string FileDialog(const FileDialogOptions& options) = 0;  // UI thread; "" when cancelled
  virtual std::string OpenPath(const std::string& target) = 0;           // "" or "could not open"
  virtual void ShowInFolder(const std::string& path) = 0;
  // The system's page where the user picks the default program for a kind of file.
  virtual std::string OpenDefaultApps() = 0;  // "" or "could not open"
  virtual std::vector<std::string> FontFamilies() = 0;
  virtual void KeepDisplayOn(bool on) = 0;  // UI thread
  virtual bool SystemPrefersLight() = 0;
};

class Platform : public Shell {
 public:
  ~Platform() override = default;
  // Tasks
  virtual void Post(Task task) = 0;
  virtual void Call(Task task) = 0;
  virtual void OnTop(Task task) = 0;
  virtual bool OnUIThread() = 0;
  // Ends the UI loop once the tasks posted before it have run; UI thread.
  virtual void Quit() = 0;
  // Whether the web engine turns the page's drag regions into a real caption.
  virtual bool NativeRegions() = 0;
  // Notes the web engine's processes now; the action, run on any thread, ends them.
  virtual std::function<void()> EngineEnder() { return [] {}; }
  // The windows and web views; none in a platform without them (some tests).
  virtual Windows* windows() { return nullptr; }
  virtual WebHost* webHost() { return nullptr; }
};

// The backend in use; set once at start, before any other call.
void install(Platform* platform);
Platform& platform();
Hooks& hooks();

inline void Post(Task task) { platform().Post(std::move(task)); }
inline void Call(Task task) { platform().Call(std::move(task)); }
inline void OnTop(Task task) { platform().OnTop(std::move(task)); }
inline bool OnUIThread() { return platform().OnUIThread(); }

}  // namespace dorvo::win
