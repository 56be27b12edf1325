// Upload bodies and paths: whatever arrives, nothing is written but the granted target, and the
// open document an update follows stays as it was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docs.h"
#include "fileutil.h"
#include "fuzz_support.h"

using namespace dorvo;

using fuzz::NoTimers;
using fuzz::folder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NoTimers timers;
  static Library library(folder() + "/library.json", timers);
  static Documents docs(library, [] { return false; });
  static const std::string opened = "%PDF-1.4\nopened document\n";
  static const std::string docToken = [] {
    std::string path = folder() + "/opened.pdf";
    writeFile(path, opened, 0644);
    static View view;
    std::string err;
    return docs.openDoc(view, path, err)["token"].get<std::string>();
  }();
  std::string input(reinterpret_cast<const char*>(data), size);
  // The first line is a path suffix, the rest the body; a granted token comes first. A suffix that
  // begins with "@" names the open document: the body is an update to it.
  auto nl = input.find('\n');
  std::string suffix = nl == std::string::npos ? "" : input.substr(0, nl);
  if (suffix.starts_with('@')) suffix = "/" + docToken + suffix.substr(1);
  std::string body = nl == std::string::npos ? input : input.substr(nl + 1);
  std::string target = folder() + "/out.pdf";
  std::string token = docs.allowSave(target);
  Upload u = docs.receiveUpload("/save/" + token + suffix, body);
  if (!u.handled) __builtin_trap();
  docs.receiveUpload(suffix, body);
  std::string now;
  if (!readFile(folder() + "/opened.pdf", now).empty() || now != opened) __builtin_trap();
  ::unlink(target.c_str());
  return 0;
}
