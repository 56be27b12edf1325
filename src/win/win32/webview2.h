#pragma once
// WebView2 as the web engine: one environment shared by the windows, one controller per window.
// Every event goes to the portable web view, which decides; this only makes the engine's calls.
#include <string>

#include "win/webview.h"

namespace dorvo::win::win32 {

// The installed runtime's version; "" when none is installed or it cannot be read, with the reason
// in err.
std::string runtimeVersion(std::string& err);

class WebView2Engine final : public Engine {
 public:
  // A host name the runtime maps to this program's answers; ".localhost" never reaches a network.
  std::string origin() const override { return "https://dorvo.localhost/"; }
  // The window's handle() is its HWND, the parent of the view.
  void create(NativeWindow& window, std::shared_ptr<Environment> env, const WebOptions& opts, WebView& web,
              std::function<void(Created)> done) override;
  // The runtime's browser processes that this program started; the others follow them.
  std::function<bool(std::chrono::milliseconds limit)> noteProcesses() override;
};

}  // namespace dorvo::win::win32
