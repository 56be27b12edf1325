// Request paths given to the resource server.
#include <cstddef>
#include <cstdint>
#include <string>

#include "resources.h"
#include "timers.h"

using namespace dorvo;

namespace {
// Drops every callback unrun, so nothing the library schedules through it happens.
struct NoTimers : Timers {
  Id after(std::chrono::milliseconds, std::function<void()>) override { return 1; }
  void cancel(Id) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoTimers timers;
  // Static, so the library and documents are shared by all inputs of a run.
  static Library library("/nonexistent-dorvo-fuzz/library.json", timers);
  static Documents docs(library, [] { return false; });
  std::string path(reinterpret_cast<const char*>(data), size);
  Resource r = serveUI(path, [] { return std::string("bridge"); }, docs);
  // An empty body alone is accepted, as long as the resource has a type.
  if (r.found && r.body().empty() && r.type.empty()) __builtin_trap();
  return 0;
}
