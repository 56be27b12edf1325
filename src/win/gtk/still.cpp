// The still picture on GTK: WebKit's snapshot of the page, drawn by the portable window's copies
// over the page, whose view keeps its size until the drag ends.
#include <webkit2/webkit2.h>

#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {

// Takes its own reference on the overlay, because the destructor still has to disconnect handlers
// from it.
StillOverlay::StillOverlay(GtkWidget* overlay, FramelessWindow& events)
    : overlay_(GTK_WIDGET(g_object_ref(overlay))), events_(events) {
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(onPosition), this);
}

StillOverlay::~StillOverlay() {
  // The pending callback holds a bare pointer to this object. Once cancelled, it finishes with the
  // cancelled error and returns before using that pointer.
  if (snapping_) g_cancellable_cancel(snapping_);
  g_clear_object(&snapping_);
  if (image_) cairo_surface_destroy(image_);
  if (picture_) g_signal_handlers_disconnect_by_data(picture_, this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(overlay_, this);
  g_object_unref(overlay_);
}

// The view is an overlay child rather than the overlay's main child: only those can be given a
// size other than the window's.
void StillOverlay::adopt(GtkWidget* view) {
  if (view_) {
    // Disconnected before the removal, so that letting go of the old view cannot call onViewGone.
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_container_remove(GTK_CONTAINER(overlay_), view_);
  }
  view_ = view;
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), view_);
  g_signal_connect(view_, "destroy", G_CALLBACK(onViewGone), this);
  // The newly added view would lie above a picture already shown, so the picture is moved to the
  // end, which is the top.
  if (picture_) gtk_overlay_reorder_overlay(GTK_OVERLAY(overlay_), picture_, -1);
}

// The view is held without a reference, so its end has to clear the pointer. After that start
// returns false and adopt has nothing to remove.
void StillOverlay::onViewGone(GtkWidget* view, gpointer self) {
  auto* s = static_cast<StillOverlay*>(self);
  g_signal_handlers_disconnect_by_data(view, s);
  if (s->view_ == view) s->view_ = nullptr;
}

gboolean StillOverlay::onPosition(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* at, gpointer self) {
  auto* s = static_cast<StillOverlay*>(self);
  // Only the view is held; the picture follows the overlay. With a view held at 800x600 and the
  // overlay grown to 1000x700, the view stays 800x600 while the picture covers 1000x700.
  bool held = child == s->view_ && s->held_;
  at->x = at->y = 0;
  at->width = held ? s->heldWidth_ : gtk_widget_get_allocated_width(GTK_WIDGET(overlay));
  at->height = held ? s->heldHeight_ : gtk_widget_get_allocated_height(GTK_WIDGET(overlay));
  return TRUE;
}

bool StillOverlay::start() {
  if (!view_ || !WEBKIT_IS_WEB_VIEW(view_)) return false;
  dropPicture();
  // The size is held at once, before the snapshot arrives. If the snapshot fails, the view stays
  // held until release or remove.
  held_ = true;
  heldWidth_ = gtk_widget_get_allocated_width(view_);
  heldHeight_ = gtk_widget_get_allocated_height(view_);
  snapping_ = g_cancellable_new();
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(view_), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               snapping_, onSnapshot, this);
  return true;
}

// A cancelled snapshot belongs to a picture removed meanwhile, whose overlay may be gone too.
void StillOverlay::onSnapshot(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  cairo_surface_t* image = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);
    return;
  }
  // Only past the cancelled check may the object be used.
  auto* s = static_cast<StillOverlay*>(self);
  g_clear_object(&s->snapping_);
  if (!image) {
    tracef("still picture: no snapshot ({})", error ? error->message : "none");
    if (error) g_error_free(error);
    return;
  }
  s->image_ = image;
  s->picture_ = gtk_drawing_area_new();
  g_signal_connect(s->picture_, "draw", G_CALLBACK(onDraw), s);
  gtk_overlay_add_overlay(GTK_OVERLAY(s->overlay_), s->picture_);
  // Pointer input goes through the picture to the page below it.
  gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(s->overlay_), s->picture_, TRUE);
  gtk_widget_show(s->picture_);
  tracef("still picture shown: {}x{}", cairo_image_surface_get_width(image), cairo_image_surface_get_height(image));
}

gboolean StillOverlay::onDraw(GtkWidget* picture, cairo_t* cr, gpointer self) {
  auto* s = static_cast<StillOverlay*>(self);
  if (!s->image_) return TRUE;
  // The copies are computed in device pixels. At scale 2 a 500x300 widget asks for copies of
  // 1000x600, and the scaling by 1/2 brings them back to 500x300.
  int scale = std::max(1, gtk_widget_get_scale_factor(picture));
  int width = gtk_widget_get_allocated_width(picture) * scale, height = gtk_widget_get_allocated_height(picture) * scale;
  cairo_save(cr);
  cairo_scale(cr, 1.0 / scale, 1.0 / scale);
  for (const StillCopy& c : s->events_.stillCopies(width, height)) {
    cairo_save(cr);
    cairo_rectangle(cr, c.dx, c.dy, c.dw, c.dh);
    cairo_clip(cr);
    cairo_translate(cr, c.dx, c.dy);
    // Maps the source rectangle onto the target: with sw 100 and dw 200 the image is stretched by
    // 2, and the offset of -sx, -sy puts the source corner at dx, dy. The clip cuts off the rest
    // of the image.
    cairo_scale(cr, double(c.dw) / c.sw, double(c.dh) / c.sh);
    cairo_set_source_surface(cr, s->image_, -c.sx, -c.sy);
    // The filter belongs to the pattern that the line above has just created, so it must be set
    // after it.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_restore(cr);
  return TRUE;
}

void StillOverlay::redraw() {
  if (picture_) gtk_widget_queue_draw(picture_);
}

// The view takes the overlay's size again while the picture stays on top; remove also drops the
// picture. The resize is queued because onPosition is asked only when children are allocated.
void StillOverlay::release() {
  held_ = false;
  gtk_widget_queue_resize(overlay_);
}

void StillOverlay::remove() {
  held_ = false;
  dropPicture();
  gtk_widget_queue_resize(overlay_);
}

void StillOverlay::dropPicture() {
  if (snapping_) g_cancellable_cancel(snapping_);
  g_clear_object(&snapping_);
  if (picture_) gtk_widget_destroy(std::exchange(picture_, nullptr));
  if (image_) cairo_surface_destroy(std::exchange(image_, nullptr));
}

}  // namespace dorvo::win::gtk
