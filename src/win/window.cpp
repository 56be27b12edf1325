/*
 * Creates frameless windows, decides where and how they appear, and turns what the backend reports
 * into page updates and application callbacks. Windows owns the open windows and hands each new
 * one to the backend, which keeps reporting moves, sizes, activation and closing to that object.
 * Once destroyed_ is set, operations stop reaching the native window and questions get neutral
 * answers. Destruction runs in steps: the native window reports it, the object leaves the list,
 * and a posted task frees it, so the event still running on it can finish.
 */
#include "win/window.h"

#include <algorithm>

#include "win/trace.h"
#include "win/webview.h"

namespace dorvo::win {

namespace {
// Far larger than any screen; sizes are capped at it before they are scaled.
constexpr int64_t kHugeSize = int64_t(1) << 24;
}  // namespace

FramelessWindow& Windows::NewWindow(const Options& opts) {
  std::optional<Monitor> placed = opts.HasPos ? monitorAt(opts.X, opts.Y) : std::nullopt;
  Monitor m = placed ? *placed : desktop_.cursorMonitor();
  int dpi = dpiOr96(m.dpi);
  // Saved sizes come from other monitors, or from a damaged file: the window fits where it lands.
  int64_t width = std::min(scaled(std::min(opts.Width, kHugeSize), dpi), int64_t(m.work.width()));
  // At 144 DPI a height of 800 becomes 1200 pixels; a work area 1040 high then limits it to 1040.
  int64_t height = std::min(scaled(std::min(opts.Height, kHugeSize), dpi), int64_t(m.work.height()));
  Rect bounds = opts.HasPos ? fittedIn(m.work, opts.X, opts.Y, width, height) : centredIn(m.work, width, height);
  // The constructor is private and open only to Windows as a friend, which std::make_unique is
  // not.
  std::unique_ptr<FramelessWindow> window(new FramelessWindow(*this, opts));
  // The object must exist first because the backend reports its events to it; native_ is null
  // until this call returns.
  window->native_ = desktop_.createWindow(opts, bounds, *window);
  open_.push_back(std::move(window));
  // The list holds pointers, so this reference stays valid when open_ grows or other windows leave
  // it.
  return *open_.back();
}

std::optional<Monitor> Windows::monitorAt(int64_t x, int64_t y) {
  // Without the range check the casts below would wrap: 4294967396 would become 100 and could land
  // on a real monitor.
  auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(x) || !fits(y)) return std::nullopt;
  return desktop_.monitorAt(int32_t(x), int32_t(y));
}

Size Windows::CursorWorkArea() {
  Monitor m = desktop_.cursorMonitor();
  int dpi = dpiOr96(m.dpi);
  // In 96 DPI units: 1920 pixels at 144 DPI are 1280.
  return {unscaled(m.work.width(), dpi), unscaled(m.work.height(), dpi)};
}

// Returns a copy of the list, so a caller may destroy windows while walking it. The pointers do
// not own; each dies with its window's "free window" task.
std::vector<FramelessWindow*> Windows::open() const {
  std::vector<FramelessWindow*> out;
  for (auto& w : open_) out.push_back(w.get());
  return out;
}

void Windows::forget(FramelessWindow* window) {
  auto it = std::find_if(open_.begin(), open_.end(), [&](auto& w) { return w.get() == window; });
  if (it == open_.end()) return;
  // A shared_ptr keeps the lambda below copyable, which a captured unique_ptr would not.
  std::shared_ptr<FramelessWindow> gone(std::move(*it));
  open_.erase(it);
  // The empty task only carries ownership. destroyed() calls forget on its own window and still
  // reads OnDestroyed afterwards, so freeing it here would pull the object from under it.
  tasks_.post({"free window", [gone] {}});
}

// ---- The application's operations ----

void FramelessWindow::SetTitle(const std::string& title) {
  if (!destroyed_) native_->setTitle(title);
}

void FramelessWindow::StartDrag() {
  if (!destroyed_) native_->beginMove();
}

void FramelessWindow::StartResize(std::string_view edge) {
  auto hit = edgeHit(edge);
  // destroyed_ is tested before native_ is asked; an edge name that edgeHit does not know is
  // ignored.
  if (destroyed_ || !hit || !opts_.Resizable || native_->maximized()) return;
  native_->beginResize(*hit);
}

void FramelessWindow::Minimize() {
  if (!destroyed_) native_->minimize();
}

void FramelessWindow::ToggleMaximize() {
  if (destroyed_ || !opts_.Resizable) return;
  if (native_->maximized()) {
    native_->restore();
  } else {
    native_->maximize();
  }
}

bool FramelessWindow::IsMaximized() { return !destroyed_ && native_->maximized(); }
bool FramelessWindow::Minimized() { return !destroyed_ && native_->minimized(); }
bool FramelessWindow::Visible() { return !destroyed_ && native_->visible(); }
Rect FramelessWindow::Bounds() { return destroyed_ ? Rect{} : native_->bounds(); }
int FramelessWindow::DPI() { return dpiOr96(destroyed_ ? 0 : native_->dpi()); }

void FramelessWindow::RequestClose() {
  if (!destroyed_) native_->requestClose();
}

// Does not ask OnClose; RequestClose is the way that does. destroyed_ is not set here:
// native_->destroy() reports destroyed() before it returns, and that does the bookkeeping. The
// page's close() is therefore called twice on this path.
void FramelessWindow::Destroy() {
  if (destroyed_) return;
  if (web_) web_->close();
  native_->destroy();
}

Web* FramelessWindow::CurrentWeb() { return web_.get(); }

void FramelessWindow::SetBorderColor(uint32_t rgb) {
  if (!destroyed_) native_->setBorderColor(rgb);
}

void FramelessWindow::SetBackground(uint32_t rgb) {
  if (destroyed_) return;
  native_->setBackground(rgb);
  if (web_) web_->setBackground(rgb);
}

void FramelessWindow::Show() {
  if (destroyed_) return;
  // Never show an empty window: the web layer shows it once the page is set up.
  if (web_ && web_->creating()) {
    // Returning before maximizedOnce_ is touched lets the later Show still open the window
    // maximized.
    pendingShow = true;
    return;
  }
  tracef("show window {:x}", native_->handle());
  if (opts_.Tool) {
    native_->show(ShowAs::NoActivate);
  } else if (opts_.Maximized && !maximizedOnce_) {
    // Only the first showing maximizes; a window the user restored stays restored.
    maximizedOnce_ = true;
    native_->show(ShowAs::Maximized);
  } else {
    // Only a hidden window is checked, and before it appears; one already visible stays where the
    // user put it.
    if (!native_->visible()) keepOnScreen();
    native_->show(native_->minimized() ? ShowAs::Restore : ShowAs::Normal);
    Focus();
  }
  if (web_) web_->setVisible(true);
}

void FramelessWindow::Focus() {
  if (destroyed_) return;
  std::string inFront = native_->raise();
  if (!inFront.empty()) layerLog("show: Windows kept {} in front; raised the window above it", inFront);
  postPageFocus();
}

void FramelessWindow::postPageFocus() {
  // The task holds its own reference to the page, so it can run after the window was freed or
  // setWeb replaced the page.
  if (web_) windows_.tasks().post({"focus page", [web = web_] { web->focus(); }});
}

// A window shown for the first time, or again after it was hidden, may have been placed on a
// monitor that is gone.
void FramelessWindow::keepOnScreen() {
  std::optional<Rect> normal = native_->normalBounds();
  if (!normal) return;
  Desktop& desktop = windows_.desktop();
  bool normalOn = desktop.onSomeMonitor(*normal);
  // The two rectangles differ while the window is maximized or minimized, so both must touch a
  // monitor.
  if (normalOn && desktop.onSomeMonitor(native_->bounds())) return;
  if (!normalOn) {
    Rect work = desktop.cursorMonitor().work;
    // Already screen pixels, so no DPI scaling: 3000 × 900 on a 1920 × 1040 work area becomes 1920
    // × 900.
    int64_t width = std::min<int64_t>(work.width(), normal->width());
    int64_t height = std::min<int64_t>(work.height(), normal->height());
    normal = centredIn(work, width, height);
  }
  // When only the present bounds were off-screen, the normal rectangle is written back unchanged.
  native_->setNormalBounds(*normal);
  layerLog("show: the window was off-screen; moved it onto the screen");
}

// ---- The backend's questions and events ----

Hit FramelessWindow::hitTest(int32_t x, int32_t y) {
  if (destroyed_ || !opts_.Resizable || native_->maximized()) return Hit::Client;
  return borderHit(native_->bounds(), DPI(), x, y);
}

std::optional<Size> FramelessWindow::minTrackSize() {
  // MinWidth alone switches the limit on; a MinHeight without it has no effect.
  if (opts_.MinWidth <= 0) return std::nullopt;
  int dpi = DPI();
  return Size{scaled(opts_.MinWidth, dpi), scaled(opts_.MinHeight, dpi)};
}

void FramelessWindow::moved() {
  // Held until the handler returns, so it covers the application's callback too.
  auto n = windows_.tasks().nested();
  if (destroyed_) return;
  if (web_) web_->moved();
  if (OnBoundsChanged) OnBoundsChanged();
}

void FramelessWindow::sized(SizeKind kind) {
  auto n = windows_.tasks().nested();
  if (destroyed_) return;
  if (web_) web_->resize();
  // maximized_ keeps its value through minimizing, so maximized, minimized and maximized again
  // announces no change.
  if (kind == SizeKind::Minimized) return;
  bool maximized = kind == SizeKind::Maximized;
  if (maximized != maximized_) {
    // Updated before the calls below, so a size event arriving during them compares equal and is
    // not announced twice.
    maximized_ = maximized;
    native_->refreshFrame();
    if (OnMaximizedChanged) OnMaximizedChanged(maximized);
  }
  if (OnBoundsChanged) OnBoundsChanged();
}

void FramelessWindow::activated(bool byClick) {
  auto n = windows_.tasks().nested();
  // A click lands in the page, which takes the focus by itself.
  if (!destroyed_ && !byClick) postPageFocus();
}

void FramelessWindow::closeRequested() {
  auto n = windows_.tasks().nested();
  if (destroyed_) return;
  // Without a callback the window closes; a false answer leaves it open until another close
  // request.
  if (OnClose && !OnClose()) return;
  Destroy();
}

void FramelessWindow::destroyed() {
  auto n = windows_.tasks().nested();
  if (destroyed_) return;
  // Set before the page and the application are told, so calls they make back into this window do
  // nothing.
  destroyed_ = true;
  // The page dies with its window, also when the system destroyed the window on its own.
  if (web_) web_->close();
  // Comes before OnDestroyed, so open() no longer lists this window when the application reacts.
  windows_.forget(this);
  if (OnDestroyed) OnDestroyed();
}

void FramelessWindow::dpiChanged(Rect suggested) {
  auto n = windows_.tasks().nested();
  if (destroyed_) return;
  // OnBoundsChanged is not called from here; it follows if the backend reports the new bounds as a
  // move or size.
  native_->setBounds(suggested);
  if (web_) web_->resize();
}

}  // namespace dorvo::win
