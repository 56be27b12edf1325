// Real-time priority: kept from the engine's threads, and given back to the programs the reader
// starts (a browser for a link, the file manager), which run as they would have without it.
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "win/gtk/parts.h"

namespace dorvo::win::gtk {
namespace {

// The soft limits the reader was started with; saved before it changes them, read after a fork.
rlim_t startPriority = 0;
rlim_t startRun = RLIM_INFINITY;
std::atomic<bool> saved{false};

rlim_t softLimit(int resource, rlim_t otherwise) {
  rlimit r{};
  return getrlimit(resource, &r) == 0 ? r.rlim_cur : otherwise;
}

// The soft limit set to value, or to the hard one where that is lower.
void setSoftLimit(int resource, rlim_t value) {
  rlimit r{};
  if (getrlimit(resource, &r) != 0) return;
  r.rlim_cur = std::min(value, r.rlim_max);
  setrlimit(resource, &r);
}

// Dropped also from the bounding set, so that no process started later can regain it.
void dropNicePrivilege() {
  prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0);  // only a privileged process may; others lack it anyway
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_NICE, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct caps[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, caps) != 0) return;
  constexpr uint32_t kNice = 1u << CAP_SYS_NICE;  // the first word holds it
  if (!((caps[0].effective | caps[0].permitted | caps[0].inheritable) & kNice)) return;
  caps[0].effective &= ~kNice;
  caps[0].permitted &= ~kNice;
  caps[0].inheritable &= ~kNice;
  syscall(SYS_capset, &header, caps);
}

// Where the process may not raise a thread itself, WebKit asks a desktop's RealtimeKit, which
// grants two of its threads real-time priority under a time limit: WebKit sets that limit to
// RealtimeKit's largest (200 ms), soft and hard alike, so a thread that ran that long without a
// pause would be killed with its process. With the soft limit lower the kernel warns first
// (SIGXCPU), and WebKit then puts its threads back to normal priority. WebKit keeps limits that
// are within RealtimeKit's.
void warnRealTimeRunsEarly() {
  constexpr rlim_t kHard = 200'000, kSoft = 50'000;  // microseconds
  rlimit run{};
  if (getrlimit(RLIMIT_RTTIME, &run) != 0) return;
  run.rlim_max = std::min(run.rlim_max, kHard);
  run.rlim_cur = std::min(run.rlim_cur, kSoft);
  setrlimit(RLIMIT_RTTIME, &run);
}

}  // namespace

// WebKit raises its message threads to real-time priority wherever the process may. On two cores
// one of them, in the program, was seen running for 0.95 s without a pause at one start in five,
// and the UI thread, queued on the same core, drew nothing meanwhile. At normal priority the
// kernel shares the core and no such stretch comes. The engine's processes inherit all of it.
void keepEngineOffRealTime() {
  if (!saved.load()) {
    startPriority = softLimit(RLIMIT_RTPRIO, 0);
    startRun = softLimit(RLIMIT_RTTIME, RLIM_INFINITY);
    saved.store(true);
  }
  setSoftLimit(RLIMIT_RTPRIO, 0);
  dropNicePrivilege();
  warnRealTimeRunsEarly();
}

// The hard limits stay lowered: the process may not raise them again.
void giveBackRealTimeLimits(gpointer) {
  if (!saved.load()) return;
  setSoftLimit(RLIMIT_RTPRIO, startPriority);
  setSoftLimit(RLIMIT_RTTIME, startRun);
}

}  // namespace dorvo::win::gtk
