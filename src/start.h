#pragma once
// The application's run once the window layer is up, the same on every system: the App with its
// hooks, the "Open with" check, the first windows, the page checks and the watchdog, the loop and
// the last save. Each entry point passes in what its system does differently.
#include <functional>

#include "cmdline.h"
#include "openwith.h"
#include "win/layer.h"

namespace dorvo {

struct SystemParts {
  win::Layer& layer;
  // Where "Open with" is registered; used by one sync at a time, from any thread.
  OpenWithStore& openWith;
  // Runs the backend's loop until Quit. UI thread.
  std::function<void()> run;
  // The running instance: hand-offs go to OnInstanceMessage from now on; later, it takes no more.
  std::function<void()> deliverHandoffs;
  std::function<void()> stopInstance;
};

// The language of the texts shown before the App exists: the settings' when they can be read,
// else "fa".
std::string startLanguage();

// Runs the application for the command line until its last window is gone; answers the exit code.
// UI thread.
int runApp(const CommandLine& cl, SystemParts& parts);

}  // namespace dorvo
