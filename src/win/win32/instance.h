#pragma once
// One running instance per instance name and user logon. The name is held by the named mutex
// "Local\NAME" for the instance's whole life, and the instance's hidden top-level window (class
// "DorvoAppWindow", titled NAME) takes hand-offs: WM_COPYDATA tagged "RNDT" carrying the payload
// as UTF-16. A second start sends its payload there, lets the instance take the foreground, and
// ends; the instance passes the payload to the OnInstanceMessage hook on the UI thread.
#include <windows.h>

#include <string>

#include "win/handoff.h"

namespace dorvo::win::win32 {

inline constexpr wchar_t kAppWindowClass[] = L"DorvoAppWindow";
// A hand-off's dwData: the tag's four letters in memory order.
inline constexpr ULONG_PTR kHandoffData = 0x54444E52;
static_assert(kHandoffData == (ULONG_PTR(kHandoffTag[0]) | ULONG_PTR(kHandoffTag[1]) << 8 |
                               ULONG_PTR(kHandoffTag[2]) << 16 | ULONG_PTR(kHandoffTag[3]) << 24));

class InstanceServer {
 public:
  enum class Claim { Won, Taken, Failed };

  InstanceServer() = default;
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;
  ~InstanceServer();

  // Takes the name when no other process holds it (Won: this process is the instance and its
  // window takes hand-offs); Taken: another process holds it; Failed: neither mutex nor window
  // can be made. On the UI thread, whose loop serves the window.
  Claim claim(const std::string& name);
  // Payloads go to OnInstanceMessage from now on, those that arrived before first.
  void deliver();
  // Takes the window away but keeps the name until destroyed: a start meanwhile waits for this
  // process to end (and to have written its files) before it becomes the instance. UI thread.
  void stop();

 private:
  static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

  HANDLE mutex_ = nullptr;
  HWND hwnd_ = nullptr;
  HandoffInbox inbox_;
};

// Hands the payload to the running instance of the name; when none runs, server claims the name.
// Two starts at the same moment: exactly one becomes the instance and the other hands over to it.
Found FindInstance(const std::string& name, const std::string& payload, InstanceServer& server);

}  // namespace dorvo::win::win32
