// How long the UI thread keeps its loop from turning, seen from the thread itself: a development
// build started with DORVO_UI_PROBE=1 runs a timeout of high priority every 2 ms, and whatever
// delays a run beyond that is time the loop spent on something else, during which input would
// wait. Once a second the longest delay of that second is written as a trace line; the benchmarks
// read it.
#include <algorithm>
#include <cstdlib>

#include "version.h"
#include "win/gtk/parts.h"
#include "win/trace.h"

namespace dorvo::win::gtk {
namespace {

constexpr gint64 kPeriodUs = 2000;
constexpr gint64 kReportUs = 1000000;

struct Probe {
  gint64 last = g_get_monotonic_time();
  gint64 reported = last;
  gint64 longest = 0;
};

gboolean onProbe(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  gint64 now = g_get_monotonic_time();
  probe->longest = std::max(probe->longest, now - probe->last - kPeriodUs);
  probe->last = now;
  if (now - probe->reported >= kReportUs) {
    writeTrace(fmt::format("ui: longest busy {} ms", probe->longest / 1000));
    probe->longest = 0;
    probe->reported = now;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void startUiProbe() {
  if (!devBuild || !traceWanted(std::getenv("DORVO_UI_PROBE"))) return;
  // Kept for the life of the process, as the timeout is.
  g_timeout_add_full(G_PRIORITY_HIGH, kPeriodUs / 1000, onProbe, new Probe, nullptr);
}

}  // namespace dorvo::win::gtk
