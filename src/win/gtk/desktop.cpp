// The desktop's answers: monitors with their work areas and scale, and where the pointer is.
// GDK counts in application pixels, which are screen pixels divided by the scale factor; the layer
// counts in screen pixels, so everything is multiplied by the scale on the way out.
#include "win/gtk/parts.h"

namespace dorvo::win::gtk {
namespace {

Rect screenRect(const GdkRectangle& r, int scale) {
  return {r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
}

template <typename F>
void eachMonitor(F&& fn) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) fn(m);
  }
}

}  // namespace

Monitor GtkDesktop::cursorMonitor() {
  Monitor out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (device) gdk_device_get_position(device, nullptr, &x, &y);
  GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m) return out;
  GdkRectangle work;
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  out.work = screenRect(work, scale);
  out.dpi = 96 * scale;
  return out;
}

std::optional<Monitor> GtkDesktop::monitorAt(int32_t x, int32_t y) {
  std::optional<Monitor> found;
  eachMonitor([&](GdkMonitor* m) {
    GdkRectangle g, work;
    gdk_monitor_get_geometry(m, &g);
    int scale = gdk_monitor_get_scale_factor(m);
    Rect r = screenRect(g, scale);
    if (found || x < r.left || x >= r.right || y < r.top || y >= r.bottom) return;
    gdk_monitor_get_workarea(m, &work);
    found = Monitor{screenRect(work, scale), 96 * scale};
  });
  return found;
}

bool GtkDesktop::onSomeMonitor(Rect r) {
  bool on = false;
  eachMonitor([&](GdkMonitor* m) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    Rect s = screenRect(g, gdk_monitor_get_scale_factor(m));
    if (r.left < s.right && r.right > s.left && r.top < s.bottom && r.bottom > s.top) on = true;
  });
  return on;
}

}  // namespace dorvo::win::gtk
