#pragma once
// The application's record of one window.
#include <chrono>
#include <cstdint>
#include <string>

#include "win/win.h"

namespace dorvo {

struct View {
  win::Window* w = nullptr;
  // The document shown; guarded by the documents' lock because handlers write them.
  std::string token;
  std::string path;
  uint64_t docOrder = 0;  // the arrival number of the opening or closing that set them
  // UI thread only:
  std::string initial;  // the file for this window's page, handed to it once through "app:state"
  bool listening = false;  // the page has asked for its state: events sent now reach it
  // The window's page, counted: a page that replaces another (rebuilt, engine restarted) gets the
  // next number, so what the old page asked is answered to nobody.
  uint64_t page = 0;
  // A window made ahead and kept hidden, whose page has loaded: the next window asked for is this
  // one shown, so that it opens in a warm page.
  bool spare = false;
  bool fileHanded = false;  // a file was handed to this window and its page has not opened one since
  bool closeOK = false;
  std::chrono::steady_clock::time_point askedAt{};
  bool answered = false;
  bool awake = false;
  uint64_t awakeOrder = 0;  // the arrival number of the request that set awake
  uint64_t requests = 0;  // the page's requests counted as they arrive
};

}  // namespace dorvo
