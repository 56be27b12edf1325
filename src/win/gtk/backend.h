#pragma once
// The Linux backend: the GLib main loop as the UI thread, GTK windows, WebKitGTK web views and the
// desktop's shell services, assembled into the window layer.
#include <string>

#include "win/layer.h"

namespace dorvo::win::gtk {

// The installed web engine's version, "" when none can be found.
std::string EngineVersion();

// A message box before any window exists; answers true for yes/OK.
bool MessageBox(const std::string& title, const std::string& text, bool yesNo, bool rightToLeft);

// Starts GTK on the calling thread, which becomes the UI thread, and installs the window layer
// (win::install). False when no display can be opened.
bool Init(const std::string& instanceName);

// The layer made by Init.
Layer& layer();

// Runs the main loop until Quit; UI thread.
void Run();
void Quit();

}  // namespace dorvo::win::gtk
