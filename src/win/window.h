#pragma once
// Frameless top-level windows: sizing and placement, the resize border, showing (held back while
// the page is being created), focus, closing, and the events a window reports to the application.
// A backend supplies the native window and the desktop's answers; the decisions are made here.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "timers.h"
#include "win/frame.h"
#include "win/still.h"
#include "win/tasks.h"
#include "win/win.h"

namespace dorvo::win {

struct Options {
  std::string Title;
  int64_t Width = 0, Height = 0;        // initial size at 96 DPI
  int64_t MinWidth = 0, MinHeight = 0;  // at 96 DPI; no limit when MinWidth <= 0
  int64_t X = 0, Y = 0;                 // top-left corner in screen pixels, only with HasPos
  bool HasPos = false;
  bool Resizable = false;
  bool Minimizable = false;
  bool Topmost = false;
  bool Tool = false;  // takes no activation
  bool NoTaskbar = false;
  uint32_t Background = 0;  // 0xRRGGBB, fills the window until the page has drawn
  bool Maximized = false;   // opens maximized
};

// How a window is shown.
enum class ShowAs { Normal, Restore, Maximized, NoActivate };

// What a size change made of the window.
enum class SizeKind { Restored, Minimized, Maximized };

// One native frameless window. Every call on the UI thread; none after it reported destroyed.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual uint64_t handle() = 0;  // for traces
  virtual void show(ShowAs how) = 0;
  virtual void minimize() = 0;
  virtual void maximize() = 0;
  virtual void restore() = 0;
  virtual bool maximized() = 0;
  virtual bool minimized() = 0;
  virtual bool visible() = 0;
  virtual Rect bounds() = 0;  // outer rectangle, screen pixels
  virtual int dpi() = 0;      // 0 when unknown
  virtual void setBounds(Rect r) = 0;
  // The size and place the window has when neither maximized nor minimized; none when unknown.
  virtual std::optional<Rect> normalBounds() = 0;
  // Sets those, keeping the window's visibility and its maximized state.
  virtual void setNormalBounds(Rect r) = 0;
  // Moving or resizing with the mouse, as the system does it from the caption or a border.
  virtual void beginMove() = 0;
  virtual void beginResize(Hit edge) = 0;
  virtual void setTitle(const std::string& title) = 0;
  virtual void setBorderColor(uint32_t rgb) = 0;
  virtual void setBackground(uint32_t rgb) = 0;
  // Asks for a close later, which reports closeRequested.
  virtual void requestClose() = 0;
  // Destroys the window; it reports destroyed before this returns.
  virtual void destroy() = 0;
  // The maximized state changed: the system frame is to be computed again (nothing to do where
  // the system keeps no frame).
  virtual void refreshFrame() = 0;
  // Brings the window to the front and gives it the focus. Answers the name of the program whose
  // window the system kept in front, "" when this window came to the front.
  virtual std::string raise() = 0;

  // The still picture: takes a picture of the page and lays it over the page, which keeps its
  // present size until releaseStill (false: no picture can be taken); draws it again at the
  // window's size (stillCopies of the window tell how); lets the page take the window's size under
  // the picture; takes the picture away.
  virtual bool startStill() = 0;
  virtual void redrawStill() = 0;
  virtual void releaseStill() = 0;
  virtual void removeStill() = 0;
};

struct Monitor {
  Rect work;  // work area, screen pixels
  int dpi = 0;
};

class FramelessWindow;

// The desktop's answers and the making of native windows. UI thread.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The monitor under the mouse pointer, or the nearest one.
  virtual Monitor cursorMonitor() = 0;
  // The monitor the point lies on; none when it lies on none.
  virtual std::optional<Monitor> monitorAt(int32_t x, int32_t y) = 0;
  // The rectangle lies at least partly on some monitor.
  virtual bool onSomeMonitor(Rect r) = 0;
  // Makes the native window, hidden, at bounds; it reports its events to window.
  virtual std::unique_ptr<NativeWindow> createWindow(const Options& opts, Rect bounds,
                                                     FramelessWindow& window) = 0;
};

class WebView;
class Windows;

class FramelessWindow final : public Window {
 public:
  // The application's window interface.
  void SetTitle(const std::string& title) override;
  void StartDrag() override;
  void StartResize(std::string_view edge) override;
  void Minimize() override;
  void ToggleMaximize() override;
  bool IsMaximized() override;
  void RequestClose() override;  // asks OnClose through the backend's close request
  bool IsDestroyed() override { return destroyed_; }
  void Show() override;
  void Focus() override;
  Web* CurrentWeb() override;

  void Destroy() override;
  bool Minimized() override;
  bool Visible() override;
  Rect Bounds() override;
  int DPI() override;
  void SetBorderColor(uint32_t rgb) override;
  void SetBackground(uint32_t rgb) override;

  const Options& options() const { return opts_; }
  NativeWindow& native() { return *native_; }
  WebView* web() { return web_.get(); }
  const std::shared_ptr<WebView>& sharedWeb() const { return web_; }
  // The web layer replaces the page with this.
  void setWeb(std::shared_ptr<WebView> web) { web_ = std::move(web); }

  // Show was asked while the page was being created; the web layer shows the window once it is set up.
  bool pendingShow = false;
  // The page's caption bars, from its "bands" message.
  std::vector<Split> splits;
  // The page is laid out right to left; decides which end of the bars a still picture keeps.
  std::function<bool()> RightToLeft;

  // The application's callbacks, set before Show; each may be absent. They run inside the window's
  // event, so not at the loop's top level.
  std::function<bool()> OnClose;  // true lets the window close
  std::function<void()> OnDestroyed;
  std::function<void()> OnBoundsChanged;
  std::function<void(bool maximized)> OnMaximizedChanged;

  // Questions and events from the backend, UI thread.
  Hit hitTest(int32_t x, int32_t y);  // screen pixels
  std::optional<Size> minTrackSize();
  void moved();
  void sized(SizeKind kind);
  void activated(bool byClick);
  void closeRequested();
  void destroyed();
  void dpiChanged(Rect suggested);

  // The still picture. The backend reports the start of a resize drag it began for the user and,
  // once the button is up and the window has its last size, its end; the web layer reports the
  // page's answer that it has drawn itself at the new size.
  void resizeStarted();
  void resizeEnded();
  void frameDrawn();
  bool hasStill() const { return still_.has_value(); }
  // How the backend draws the picture into a window of cw × ch device pixels.
  std::vector<StillCopy> stillCopies(int32_t cw, int32_t ch);

 private:
  friend class Windows;
  FramelessWindow(Windows& windows, Options opts) : windows_(windows), opts_(std::move(opts)) {}
  void keepOnScreen();
  void postPageFocus();
  void removeStill(uint64_t id);
  void removeStillAfter(std::chrono::milliseconds delay);

  struct Still {
    uint64_t id;
    int32_t width, height;  // the picture: the window's size when the drag began
    bool released;          // the drag ended and the page has the window's size
  };

  Windows& windows_;
  Options opts_;
  std::unique_ptr<NativeWindow> native_;
  std::shared_ptr<WebView> web_;
  bool maximized_ = false;  // as last reported
  bool maximizedOnce_ = false;
  bool destroyed_ = false;
  std::optional<Still> still_;
};

// The open windows and what the application asks of the desktop. UI thread.
class Windows {
 public:
  Windows(Tasks& tasks, Desktop& desktop, Timers& timers = systemTimers())
      : tasks_(tasks), desktop_(desktop), timers_(timers) {}

  // A new hidden window, sized for the monitor it lands on: the one at its place when the options
  // place it on one, else the one under the mouse pointer, where it is centred. It never is larger
  // than that monitor's work area nor reaches out of it. It lives until it has been destroyed.
  FramelessWindow& NewWindow(const Options& opts);
  bool PointVisible(int64_t x, int64_t y) { return monitorAt(x, y).has_value(); }
  // The work area of the monitor under the mouse pointer, at 96 DPI.
  Size CursorWorkArea();
  // The windows not destroyed yet.
  std::vector<FramelessWindow*> open() const;

 private:
  friend class FramelessWindow;
  Tasks& tasks() { return tasks_; }
  Desktop& desktop() { return desktop_; }
  Timers& timers() { return timers_; }
  // Whether the window is open (a task posted for it may run after it was freed).
  bool isOpen(const FramelessWindow* window) const;
  std::optional<Monitor> monitorAt(int64_t x, int64_t y);
  // A destroyed window leaves the list; it is freed once the event that destroyed it is over.
  void forget(FramelessWindow* window);

  Tasks& tasks_;
  Desktop& desktop_;
  Timers& timers_;
  uint64_t stills_ = 0;  // still pictures made, for their ids
  std::vector<std::unique_ptr<FramelessWindow>> open_;
};

}  // namespace dorvo::win
