// A second start for the hand-off tests, run as a process of its own:
//   dorvo_handoff_child NAME OUTFILE EXPECTED [FILE…]
// It hands "open" and the files (or "show") to the running instance of NAME and ends with 0. When
// it becomes the instance itself, it takes EXPECTED hand-offs (waiting up to a minute), writes
// them to OUTFILE one to a line and ends with 2. No answer from the instance: 3.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fake_win.h"
#include "fileutil.h"
#include "win/win32/instance.h"
#include "win/win32/wide.h"

using namespace dorvo;

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 4;
  std::string name = win32::narrow(argv[1]), outFile = win32::narrow(argv[2]);
  size_t expected = std::stoul(win32::narrow(argv[3]));
  std::vector<std::string> files;
  for (int i = 4; i < argc; ++i) files.push_back(win32::narrow(argv[i]));

  test::FakePlatform ui;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> received;
  win::hooks().OnInstanceMessage = [&](const std::string& payload) {
    std::lock_guard lock(mu);
    received.push_back(payload);
    cv.notify_all();
  };

  win::win32::InstanceServer server;
  switch (win::win32::FindInstance(name, handoffPayload(files, win::kMaxPayload).payload, server)) {
    case win::Found::HandedOver:
      return 0;
    case win::Found::NoAnswer:
      return 3;
    case win::Found::Instance:
      break;
  }
  server.deliver();
  // The window's messages come through this thread's queue; the hook runs on the stand-in's thread.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    {
      std::lock_guard lock(mu);
      if (received.size() >= expected) break;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  std::string out;
  {
    std::lock_guard lock(mu);
    for (const std::string& payload : received) out += payload + "\n";
  }
  win::hooks().OnInstanceMessage = nullptr;
  writeFile(outFile, out, 0644);
  return 2;
}
