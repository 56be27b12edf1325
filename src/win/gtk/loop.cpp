// The UI thread's loop on GLib: wakes and the top timer, and the end of the session by signal.
#include <glib-unix.h>

#include <csignal>

#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr guint kTopTimerMs = 30;

// A wake or tick: the top-level pass when nothing else is being dispatched below it, else only
// the posted tasks, as a modal loop (a dialog, a message box) would run them.
void pass() {
  Layer* layer = layerOrNull();
  if (!layer) return;
  if (atTopLevel()) {
    layer->tasks().runTop();
    return;
  }
  auto nested = layer->tasks().nested();
  layer->tasks().drain();
}

gboolean onSessionSignal(gpointer data) {
  int sig = GPOINTER_TO_INT(data);
  if (Layer* layer = layerOrNull(); layer && hooks().OnSessionEnd) {
    tracef("session ends (signal {})", sig);
    auto nested = layer->tasks().nested();
    hooks().OnSessionEnd();
  }
  // Saved; now the signal does what it would have done without us, as the system ends a session.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
  return G_SOURCE_REMOVE;
}

}  // namespace

bool atTopLevel() { return gtk_main_level() == 1 && g_main_depth() == 1; }

// Every call adds its own source, so no wake is merged; GLib makes this safe from any thread.
void Loop::wake() { g_idle_add_full(G_PRIORITY_DEFAULT, onWake, nullptr, nullptr); }

gboolean Loop::onWake(gpointer) {
  pass();
  return G_SOURCE_REMOVE;
}

void Loop::armTopTimer() {
  if (topTimer_) g_source_remove(topTimer_);
  topTimer_ = g_timeout_add(kTopTimerMs, onTopTimer, this);
}

void Loop::killTopTimer() {
  if (!topTimer_) return;
  g_source_remove(topTimer_);
  topTimer_ = 0;
}

gboolean Loop::onTopTimer(gpointer self) {
  // The pass at the top level kills the timer; inside a modal loop it keeps ticking.
  auto* loop = static_cast<Loop*>(self);
  guint id = g_source_get_id(g_main_current_source());
  pass();
  return loop->topTimer_ == id ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void watchSessionEnd() {
  g_unix_signal_add(SIGTERM, onSessionSignal, GINT_TO_POINTER(SIGTERM));
  g_unix_signal_add(SIGHUP, onSessionSignal, GINT_TO_POINTER(SIGHUP));
}

}  // namespace dorvo::win::gtk
