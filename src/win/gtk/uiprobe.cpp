// How long the UI thread keeps its loop from turning, seen from the thread itself: a development
// build started with DORVO_UI_PROBE=1 runs a timeout of high priority every 2 ms, and whatever
// delays a run beyond that is time the loop spent on something else, during which input would
// wait. Each delay of 10 ms or more is written as a trace line when it ends, so that the
// benchmarks can tell when each one happened.
#include <cstdlib>

#include "version.h"
#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr gint64 kPeriodUs = 2000;
constexpr gint64 kLongUs = 10000;  // shorter delays are not written

gboolean onProbe(gpointer data) {
  auto* last = static_cast<gint64*>(data);
  gint64 now = g_get_monotonic_time();
  if (gint64 busy = now - *last - kPeriodUs; busy >= kLongUs) writeTrace(fmt::format("ui: busy {} ms", busy / 1000));
  *last = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace

void startUiProbe() {
  if (!devBuild || !traceWanted(std::getenv("DORVO_UI_PROBE"))) return;
  // Kept for the life of the process, as the timeout is.
  g_timeout_add_full(G_PRIORITY_HIGH, kPeriodUs / 1000, onProbe, new gint64(g_get_monotonic_time()), nullptr);
}

}  // namespace dorvo::win::gtk
