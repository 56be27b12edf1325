// Page messages and the arguments the channels read from them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app.h"
#include "links.h"

using namespace dorvo;

// Only text that decodes as a message goes on; its first argument is then read as a link, as
// settings and as library data in turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  inMsg msg;
  if (!decodeInMsg(text, msg)) return 0;
  const Args& a = msg.A;
  allowedLink(a.str(0));
  DocState d;
  a.into(1, d, decodeDocState);
  // list[0] has no bounds check of its own.
  if (!a.list.empty()) {
    Settings s = mergePatch(a.list[0], Settings{});
    encodeSettings(s);
  }
  LibraryData lib;
  if (!a.list.empty() && decodeLibrary(a.list[0], lib)) encodeJSON(libraryJSON(lib));
  return 0;
}
