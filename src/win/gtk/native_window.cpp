// One frameless window: an undecorated GtkWindow whose only content is the page's view (in an
// overlay, with the still picture over it while an edge is dragged). It reports its events to the
// portable window, which decides; here are only the system calls.
#include <cmath>

#include "win/gtk/parts.h"
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace dorvo::win::gtk {
namespace {

// The border zones: the edge GTK resizes and the pointer shown over it.
struct BorderZone {
  Hit hit;
  GdkWindowEdge edge;
  const char* cursor;
};
constexpr BorderZone kBorderZones[] = {
    {Hit::Left, GDK_WINDOW_EDGE_WEST, "w-resize"},
    {Hit::Right, GDK_WINDOW_EDGE_EAST, "e-resize"},
    {Hit::Top, GDK_WINDOW_EDGE_NORTH, "n-resize"},
    {Hit::TopLeft, GDK_WINDOW_EDGE_NORTH_WEST, "nw-resize"},
    {Hit::TopRight, GDK_WINDOW_EDGE_NORTH_EAST, "ne-resize"},
    {Hit::Bottom, GDK_WINDOW_EDGE_SOUTH, "s-resize"},
    {Hit::BottomLeft, GDK_WINDOW_EDGE_SOUTH_WEST, "sw-resize"},
    {Hit::BottomRight, GDK_WINDOW_EDGE_SOUTH_EAST, "se-resize"},
};

const BorderZone* borderZone(Hit hit) {
  for (const auto& zone : kBorderZones) {
    if (zone.hit == hit) return &zone;
  }
  return nullptr;
}

// The pointer in application pixels and whether its first button is down.
bool logicalPointer(int& x, int& y, bool& button1) {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return false;
  gdk_device_get_position(device, nullptr, &x, &y);
  GdkModifierType mask{};
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  if (root) gdk_window_get_device_position(root, device, nullptr, nullptr, &mask);
  button1 = (mask & GDK_BUTTON1_MASK) != 0;
  return true;
}

// X server time, so a window raised on behalf of another program is not refused as focus stealing.
guint32 presentTime(GtkWidget* widget) {
  guint32 t = gtk_get_current_event_time();
  if (t != GDK_CURRENT_TIME) return t;
#ifdef GDK_WINDOWING_X11
  GdkWindow* w = gtk_widget_get_window(widget);
  if (w && GDK_IS_X11_WINDOW(w)) return gdk_x11_get_server_time(w);
#endif
  (void)widget;
  return GDK_CURRENT_TIME;
}

}  // namespace

class NativeGtkWindow final : public NativeWindow {
 public:
  NativeGtkWindow(const Options& opts, Rect bounds, FramelessWindow& events);
  ~NativeGtkWindow() override;

  GtkWidget* toplevel() { return win_; }
  bool adopt(GtkWidget* child);

  uint64_t handle() override { return uint64_t(reinterpret_cast<uintptr_t>(win_)); }
  void show(ShowAs how) override;
  void minimize() override;
  void maximize() override;
  void restore() override;
  bool maximized() override { return state_ & GDK_WINDOW_STATE_MAXIMIZED; }
  bool minimized() override { return state_ & GDK_WINDOW_STATE_ICONIFIED; }
  bool visible() override { return win_ && gtk_widget_get_visible(win_); }
  Rect bounds() override { return bounds_; }
  int dpi() override { return win_ ? 96 * gtk_widget_get_scale_factor(win_) : 0; }
  void setBounds(Rect r) override;
  std::optional<Rect> normalBounds() override;
  void setNormalBounds(Rect r) override;
  void beginMove() override;
  void beginResize(Hit edge) override;
  void setTitle(const std::string& title) override;
  void setBorderColor(uint32_t rgb) override;
  void setBackground(uint32_t rgb) override;
  void requestClose() override;
  void destroy() override;
  void refreshFrame() override {}  // the system keeps no frame here
  std::string raise() override;
  bool startStill() override { return still_ && still_->start(); }
  void redrawStill() override {
    if (still_) still_->redraw();
  }
  void releaseStill() override {
    if (still_) still_->release();
  }
  void removeStill() override {
    if (still_) still_->remove();
  }

 private:
  int scale() { return win_ ? std::max(1, gtk_widget_get_scale_factor(win_)) : 1; }
  void applyMinSize();
  void watchBorder(GtkWidget* widget);
  bool pointerAt(GdkWindow* window, double xRoot, double yRoot);
  void leaveZone();
  void resizeBegun();
  static gboolean onDragTick(gpointer self);

  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self);
  static gboolean onState(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);
  static void onActive(GObject*, GParamSpec*, gpointer self);
  static void onScale(GObject*, GParamSpec*, gpointer self);
  static gboolean onDraw(GtkWidget* w, cairo_t* cr, gpointer self);
  static gboolean onPress(GtkWidget*, GdkEventButton* e, gpointer self);
  static gboolean onMotion(GtkWidget*, GdkEventMotion* e, gpointer self);
  static gboolean onLeave(GtkWidget*, GdkEventCrossing* e, gpointer self);

  GtkWidget* win_;      // none once destroyed
  GtkWidget* overlay_;  // the window's content
  FramelessWindow& events_;
  Rect bounds_;  // screen pixels, as last configured or asked
  std::optional<Rect> normal_;
  std::optional<Rect> pendingNormal_;  // asked while maximized
  unsigned state_ = 0;                 // GdkWindowState
  bool minSizeSet_ = false;
  GtkCssProvider* css_ = nullptr;
  std::optional<uint32_t> border_;
  // The border zone the pointer is in, and the cursor it had before.
  Hit zone_ = Hit::Client;
  GdkWindow* zoneWindow_ = nullptr;
  GdkCursor* savedCursor_ = nullptr;
  std::unique_ptr<StillOverlay> still_;
  // A resize drag of ours: its button is watched until it is up and no configure came meanwhile.
  guint dragWatch_ = 0;
  bool configuredInDrag_ = false;
};

NativeGtkWindow::NativeGtkWindow(const Options& opts, Rect bounds, FramelessWindow& events)
    : win_(gtk_window_new(GTK_WINDOW_TOPLEVEL)), events_(events), bounds_(bounds), normal_(bounds) {
  GtkWindow* w = GTK_WINDOW(win_);
  GdkScreen* screen = gtk_widget_get_screen(win_);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen); rgba && gdk_screen_is_composited(screen)) {
    gtk_widget_set_visual(win_, rgba);
  }
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_title(w, opts.Title.c_str());
  if (opts.Topmost) gtk_window_set_keep_above(w, TRUE);
  if (opts.Tool) {
    gtk_window_set_accept_focus(w, FALSE);
    gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (opts.Tool || opts.NoTaskbar) gtk_window_set_skip_taskbar_hint(w, TRUE);

  // The size and place the layer chose, in application pixels.
  int s = std::max(1, gtk_widget_get_scale_factor(win_));
  gtk_window_set_default_size(w, std::max(1, bounds.width() / s), std::max(1, bounds.height() / s));
  gtk_window_move(w, bounds.left / s, bounds.top / s);

  overlay_ = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(win_), overlay_);
  gtk_widget_show(overlay_);
  still_ = std::make_unique<StillOverlay>(overlay_, events_);

  gtk_widget_add_events(win_,
                        GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_STRUCTURE_MASK);
  g_signal_connect(win_, "configure-event", G_CALLBACK(onConfigure), this);
  g_signal_connect(win_, "window-state-event", G_CALLBACK(onState), this);
  g_signal_connect(win_, "delete-event", G_CALLBACK(onDelete), this);
  g_signal_connect(win_, "destroy", G_CALLBACK(onDestroy), this);
  g_signal_connect(win_, "notify::is-active", G_CALLBACK(onActive), this);
  g_signal_connect(win_, "notify::scale-factor", G_CALLBACK(onScale), this);
  g_signal_connect_after(win_, "draw", G_CALLBACK(onDraw), this);
  watchBorder(win_);
  setBackground(opts.Background);
}

NativeGtkWindow::~NativeGtkWindow() {
  if (dragWatch_) g_source_remove(dragWatch_);
  if (win_) {
    // Freed without having been destroyed (the process ends): nothing may call back any more.
    g_signal_handlers_disconnect_by_data(win_, this);
    GtkWidget* w = std::exchange(win_, nullptr);
    gtk_widget_destroy(w);
  }
  if (savedCursor_) g_object_unref(savedCursor_);
  if (css_) g_object_unref(css_);
}

bool NativeGtkWindow::adopt(GtkWidget* child) {
  if (!win_) return false;
  still_->adopt(child);
  watchBorder(child);
  return true;
}

// The pointer on the border zone starts a resize, as the system does on a frame. The page's view
// takes every event on it first, so the zone is watched on the window and on the view alike.
void NativeGtkWindow::watchBorder(GtkWidget* widget) {
  gtk_widget_add_events(widget, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(widget, "button-press-event", G_CALLBACK(onPress), this);
  g_signal_connect(widget, "motion-notify-event", G_CALLBACK(onMotion), this);
  g_signal_connect(widget, "leave-notify-event", G_CALLBACK(onLeave), this);
}

void NativeGtkWindow::applyMinSize() {
  if (!win_) return;
  std::optional<Size> min = events_.minTrackSize();
  if (!min) return;
  int s = scale();
  GdkGeometry g{};
  g.min_width = int(min->width / s);
  g.min_height = int(min->height / s);
  gtk_window_set_geometry_hints(GTK_WINDOW(win_), nullptr, &g, GDK_HINT_MIN_SIZE);
  minSizeSet_ = true;
}

void NativeGtkWindow::show(ShowAs how) {
  if (!win_) return;
  GtkWindow* w = GTK_WINDOW(win_);
  // The portable window is complete only once this object has been handed to it.
  if (!minSizeSet_) applyMinSize();
  switch (how) {
    case ShowAs::NoActivate:
      gtk_window_set_focus_on_map(w, FALSE);
      gtk_widget_show(win_);
      break;
    case ShowAs::Maximized:
      gtk_window_maximize(w);
      gtk_widget_show(win_);
      gtk_window_present_with_time(w, presentTime(win_));
      break;
    case ShowAs::Restore:
      gtk_window_deiconify(w);
      gtk_widget_show(win_);
      gtk_window_present_with_time(w, presentTime(win_));
      break;
    case ShowAs::Normal:
      gtk_widget_show(win_);
      gtk_window_present_with_time(w, presentTime(win_));
      break;
  }
}

void NativeGtkWindow::minimize() {
  if (win_) gtk_window_iconify(GTK_WINDOW(win_));
}

void NativeGtkWindow::maximize() {
  if (win_) gtk_window_maximize(GTK_WINDOW(win_));
}

void NativeGtkWindow::restore() {
  if (!win_) return;
  if (minimized()) {
    gtk_window_deiconify(GTK_WINDOW(win_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(win_));
  }
}

void NativeGtkWindow::setBounds(Rect r) {
  if (!win_) return;
  int s = scale();
  gtk_window_move(GTK_WINDOW(win_), r.left / s, r.top / s);
  gtk_window_resize(GTK_WINDOW(win_), std::max(1, r.width() / s), std::max(1, r.height() / s));
  // The system answers later; meanwhile the window is where it was asked to be.
  bounds_ = r;
  if (!maximized() && !minimized()) normal_ = r;
}

std::optional<Rect> NativeGtkWindow::normalBounds() {
  if (!maximized() && !minimized()) return bounds_;
  return normal_;
}

void NativeGtkWindow::setNormalBounds(Rect r) {
  if (maximized()) {
    // Taken when the window leaves the maximized state.
    pendingNormal_ = r;
    normal_ = r;
    return;
  }
  setBounds(r);
}

void NativeGtkWindow::beginMove() {
  int x = 0, y = 0;
  bool button1 = false;
  // A press that ended before its message arrived starts nothing, as the system's move loop would end at once.
  if (!win_ || !visible() || !logicalPointer(x, y, button1) || !button1) return;
  gtk_window_begin_move_drag(GTK_WINDOW(win_), 1, x, y, GDK_CURRENT_TIME);
}

void NativeGtkWindow::beginResize(Hit edge) {
  const BorderZone* zone = borderZone(edge);
  int x = 0, y = 0;
  bool button1 = false;
  if (!zone || !win_ || !visible() || !logicalPointer(x, y, button1) || !button1) return;
  gtk_window_begin_resize_drag(GTK_WINDOW(win_), zone->edge, 1, x, y, GDK_CURRENT_TIME);
  resizeBegun();
}

// The system's resize loop tells nobody when it ends, so the button is watched: the drag ends once
// it is up and a tick passed without a configure (the window has its last size).
void NativeGtkWindow::resizeBegun() {
  configuredInDrag_ = false;
  if (!dragWatch_) dragWatch_ = g_timeout_add(30, onDragTick, this);
  events_.resizeStarted();
}

gboolean NativeGtkWindow::onDragTick(gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  int x = 0, y = 0;
  bool button1 = false;
  if (w->win_ && logicalPointer(x, y, button1) && button1) return G_SOURCE_CONTINUE;
  if (w->win_ && std::exchange(w->configuredInDrag_, false)) return G_SOURCE_CONTINUE;
  w->dragWatch_ = 0;
  if (w->win_) w->events_.resizeEnded();
  return G_SOURCE_REMOVE;
}

void NativeGtkWindow::setTitle(const std::string& title) {
  if (win_) gtk_window_set_title(GTK_WINDOW(win_), title.c_str());
}

void NativeGtkWindow::setBorderColor(uint32_t rgb) {
  border_ = rgb & 0xFFFFFF;
  if (win_) gtk_widget_queue_draw(win_);
}

void NativeGtkWindow::setBackground(uint32_t rgb) {
  if (!win_) return;
  GtkStyleContext* style = gtk_widget_get_style_context(win_);
  if (!css_) {
    css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css_), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  char css[64];
  g_snprintf(css, sizeof css, "window { background-color: #%06x; }", rgb & 0xFFFFFF);
  gtk_css_provider_load_from_data(css_, css, -1, nullptr);
}

// Like a close from the window manager: the delete event comes later and asks the window.
void NativeGtkWindow::requestClose() {
  if (win_) gtk_window_close(GTK_WINDOW(win_));
}

void NativeGtkWindow::destroy() {
  if (win_) gtk_widget_destroy(win_);  // reports destroyed on the way
}

std::string NativeGtkWindow::raise() {
  if (!win_) return "";
  gtk_window_present_with_time(GTK_WINDOW(win_), presentTime(win_));
  return "";  // the window manager does not tell whom it kept in front
}

// ---- Events ----

gboolean NativeGtkWindow::onConfigure(GtkWidget*, GdkEventConfigure* e, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  int s = w->scale();
  Rect now{e->x * s, e->y * s, (e->x + e->width) * s, (e->y + e->height) * s};
  Rect was = std::exchange(w->bounds_, now);
  if (!w->maximized() && !w->minimized()) w->normal_ = now;
  bool movedTo = now.left != was.left || now.top != was.top;
  bool resized = now.width() != was.width() || now.height() != was.height();
  if (movedTo) w->events_.moved();
  if (resized) w->configuredInDrag_ = true;
  if (resized && w->win_) {
    w->events_.sized(w->minimized() ? SizeKind::Minimized : w->maximized() ? SizeKind::Maximized : SizeKind::Restored);
  }
  return FALSE;
}

gboolean NativeGtkWindow::onState(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  w->state_ = e->new_window_state;
  constexpr unsigned kSizeStates = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_ICONIFIED;
  if (!(e->changed_mask & kSizeStates)) return FALSE;
  if (!w->maximized() && !w->minimized() && w->pendingNormal_) {
    Rect r = *std::exchange(w->pendingNormal_, std::nullopt);
    w->setBounds(r);
  }
  w->events_.sized(w->minimized() ? SizeKind::Minimized : w->maximized() ? SizeKind::Maximized : SizeKind::Restored);
  if (w->win_) gtk_widget_queue_draw(w->win_);
  return FALSE;
}

gboolean NativeGtkWindow::onDelete(GtkWidget*, GdkEvent*, gpointer self) {
  // The window stays; the portable window asks the application and destroys it when allowed.
  static_cast<NativeGtkWindow*>(self)->events_.closeRequested();
  return TRUE;
}

void NativeGtkWindow::onDestroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  if (!w->win_) return;
  w->leaveZone();
  w->win_ = nullptr;
  w->events_.destroyed();
}

void NativeGtkWindow::onActive(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  if (!w->win_ || !gtk_window_is_active(GTK_WINDOW(w->win_))) return;
  // Activated by a click when the button is still down as the focus arrives.
  int x = 0, y = 0;
  bool button1 = false;
  logicalPointer(x, y, button1);
  w->events_.activated(button1);
}

void NativeGtkWindow::onScale(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  if (!w->win_) return;
  int s = w->scale();
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w->win_), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w->win_), &width, &height);
  // The same application pixels, now counted in more or fewer screen pixels.
  w->bounds_ = {x * s, y * s, (x + width) * s, (y + height) * s};
  if (w->minSizeSet_) w->applyMinSize();
  w->events_.dpiChanged(w->bounds_);
}

// A thin line round a window that is neither maximized nor full screen, where the system draws
// no border of its own.
gboolean NativeGtkWindow::onDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  if (!w->border_ || (w->state_ & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN))) return FALSE;
  int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
  double line = 1.0 / w->scale();
  Rgb c = rgbOf(*w->border_);
  cairo_save(cr);
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
  cairo_set_line_width(cr, line);
  cairo_rectangle(cr, line / 2, line / 2, width - line, height - line);
  cairo_stroke(cr);
  cairo_restore(cr);
  return FALSE;
}

bool NativeGtkWindow::pointerAt(GdkWindow* window, double xRoot, double yRoot) {
  if (!win_) return false;
  int s = scale();
  Hit hit = events_.hitTest(int32_t(std::floor(xRoot * s)), int32_t(std::floor(yRoot * s)));
  if (hit == Hit::Client) {
    leaveZone();
    return false;
  }
  if (hit != zone_ || window != zoneWindow_) {
    leaveZone();
    zone_ = hit;
    zoneWindow_ = window;
    if (GdkCursor* had = gdk_window_get_cursor(window)) savedCursor_ = GDK_CURSOR(g_object_ref(had));
    const BorderZone* zone = borderZone(hit);
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(window), zone ? zone->cursor : nullptr);
    gdk_window_set_cursor(window, cursor);
    if (cursor) g_object_unref(cursor);
  }
  return true;
}

void NativeGtkWindow::leaveZone() {
  if (zone_ == Hit::Client) return;
  zone_ = Hit::Client;
  if (zoneWindow_ && !gdk_window_is_destroyed(zoneWindow_)) gdk_window_set_cursor(zoneWindow_, savedCursor_);
  zoneWindow_ = nullptr;
  if (savedCursor_) g_object_unref(std::exchange(savedCursor_, nullptr));
}

gboolean NativeGtkWindow::onPress(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  if (!w->win_ || e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
  int s = w->scale();
  Hit hit = w->events_.hitTest(int32_t(std::floor(e->x_root * s)), int32_t(std::floor(e->y_root * s)));
  const BorderZone* zone = borderZone(hit);
  if (!zone) return FALSE;
  w->leaveZone();
  gtk_window_begin_resize_drag(GTK_WINDOW(w->win_), zone->edge, int(e->button), int(e->x_root), int(e->y_root), e->time);
  w->resizeBegun();
  return TRUE;
}

gboolean NativeGtkWindow::onMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  auto* w = static_cast<NativeGtkWindow*>(self);
  // While a button is held the page keeps its drag, even across the border.
  if (e->state & (GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK)) return FALSE;
  return w->pointerAt(e->window, e->x_root, e->y_root);
}

gboolean NativeGtkWindow::onLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<NativeGtkWindow*>(self)->leaveZone();
  return FALSE;
}

// ---- Making windows and finding them ----

std::unique_ptr<NativeWindow> GtkDesktop::createWindow(const Options& opts, Rect bounds, FramelessWindow& window) {
  return std::make_unique<NativeGtkWindow>(opts, bounds, window);
}

GtkWidget* toplevelOf(NativeWindow& window) {
  auto* w = dynamic_cast<NativeGtkWindow*>(&window);
  return w ? w->toplevel() : nullptr;
}

GtkWidget* toplevelOf(Window* window) {
  auto* frameless = dynamic_cast<FramelessWindow*>(window);
  if (!frameless || frameless->IsDestroyed()) return nullptr;
  return toplevelOf(frameless->native());
}

bool adoptChild(NativeWindow& window, GtkWidget* child) {
  auto* w = dynamic_cast<NativeGtkWindow*>(&window);
  return w && w->adopt(child);
}

}  // namespace dorvo::win::gtk
