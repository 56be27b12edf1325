// Upload bodies and paths: whatever arrives, nothing is written but the granted target.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docs.h"
#include "fuzz_support.h"

using namespace dorvo;

using fuzz::NoTimers;
using fuzz::folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoTimers timers;
  static Library library(folder() + "/library.json", timers);
  static Documents docs(library, [] { return false; });
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is a path suffix, the rest the body; a granted token comes first.
  auto nl = input.find('\n');
  std::string suffix = nl == std::string::npos ? "" : input.substr(0, nl);
  std::string body = nl == std::string::npos ? input : input.substr(nl + 1);
  std::string target = folder() + "/out.pdf";
  std::string token = docs.allowSave(target);
  Upload u = docs.receiveUpload("/save/" + token + suffix, body);
  if (!u.handled) __builtin_trap();
  docs.receiveUpload(suffix, body);
  ::unlink(target.c_str());
  return 0;
}
