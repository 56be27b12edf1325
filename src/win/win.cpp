/*
 * Keeps a borrowed backend pointer, and hooks that are built on first use.
 */
#include "win/win.h"

namespace dorvo::win {
namespace {
Platform* installed = nullptr;
}

void install(Platform* p) { installed = p; }

Platform& platform() { return *installed; }

Hooks& hooks() {
  static Hooks h;
  return h;
}

}  // namespace dorvo::win
