/*
 * Handles Windows processes and the environment they inherit: clears engine variables, reads free
 * memory, and waits for, lists, ends and starts processes. Process ids are turned into handles,
 * which the function that opened them closes again; NotedProcesses instead holds its handles until
 * end() or destruction. Lookups that fail give an empty list, string or optional. startProgram
 * works the other way round: an empty string means success, other text is the reason for the
 * failure.
 */
#include "process.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cwctype>

#include "win/win32/wide.h"

namespace dorvo {

void cleanWebviewEnv() {
  std::vector<std::wstring> names;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      std::wstring_view entry(e);
      // The search starts at index 1, so "=C:=C:\dir" gives the name "=C:" and not an empty one.
      size_t eq = entry.find(L'=', 1);  // "=C:" style entries start with '='
      std::wstring name(entry.substr(0, eq));
      // Windows ignores case in variable names, so the prefix is compared on an upper-case copy
      // while the name itself is kept as found.
      std::wstring upper = name;
      for (wchar_t& c : upper) c = wchar_t(std::towupper(c));
      if (upper.starts_with(L"WEBVIEW2_")) names.push_back(name);
    }
    FreeEnvironmentStringsW(block);
  }
  for (auto& n : names) SetEnvironmentVariableW(n.c_str(), nullptr);
}

std::optional<uint64_t> availableMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return std::nullopt;
  return status.ullAvailPhys;
}

void waitForExit(std::string_view pidText, std::chrono::milliseconds limit) {
  long long pid = 0;
  auto [end, ec] = std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid);
  // The whole text must be a number from 1 to UINT32_MAX: "12x" stops before the end and "-5" is
  // not positive, so both return without waiting.
  if (ec != std::errc() || end != pidText.data() + pidText.size() || pid <= 0 || pid > UINT32_MAX) return;
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
  if (!h) return;
  WaitForSingleObject(h, DWORD(std::max<long long>(limit.count(), 0)));
  CloseHandle(h);
}

std::vector<pid_t> childProcesses(pid_t parent) {
  std::vector<pid_t> out;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return out;
  PROCESSENTRY32W e{};
  // Process32FirstW fails unless dwSize is set beforehand.
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (pid_t(e.th32ParentProcessID) == parent && e.th32ProcessID != 0) out.push_back(pid_t(e.th32ProcessID));
  }
  CloseHandle(snap);
  return out;
}

std::string processExe(pid_t pid) {
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
  if (!h) return "";
  std::wstring name(32768, L'\0');
  // Goes in as the buffer's size and comes back as the path's length without the terminator.
  DWORD n = DWORD(name.size());
  bool ok = QueryFullProcessImageNameW(h, 0, name.data(), &n);
  CloseHandle(h);
  return ok ? win32::narrow(std::wstring_view(name.data(), n)) : "";
}

// An open handle keeps Windows from giving the id to another process, so end() acts on the very
// processes noted here. Those that can't be opened are left out, and end() does not count them.
NotedProcesses::NotedProcesses(const std::vector<pid_t>& pids) {
  for (pid_t pid : pids) {
    if (HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, DWORD(pid))) held_.push_back(intptr_t(h));
  }
}

NotedProcesses::~NotedProcesses() {
  for (intptr_t h : held_) CloseHandle(HANDLE(h));
}

// Windows has no polite signal for a process without a window: each gets the limit to end on its
// own (the engine's processes follow their browser process), then it is terminated.
bool NotedProcesses::end(std::chrono::milliseconds limit) {
  // One deadline is shared by the whole list: with a limit of 2000 ms, if the first process takes
  // 1500 ms, the second has 500 ms left. Once it has passed, the wait is 0 ms, which still
  // recognises a process that has already ended.
  auto deadline = std::chrono::steady_clock::now() + limit;
  bool all = true;
  for (intptr_t held : held_) {
    HANDLE h = HANDLE(held);
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (WaitForSingleObject(h, DWORD(std::max<long long>(left.count(), 0))) != WAIT_OBJECT_0) {
      all = false;
      TerminateProcess(h, 1);
    }
    CloseHandle(h);
  }
  // The handles are closed by now; without this the destructor would close them a second time.
  held_.clear();
  return all;
}

bool endProcesses(const std::vector<pid_t>& pids, std::chrono::milliseconds limit) {
  return NotedProcesses(pids).end(limit);
}

namespace {

// One argument quoted the way CommandLineToArgvW and the C runtime read it back.
std::wstring quoteArg(const std::wstring& arg) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t slashes = 0;  // backslashes just before the current character
  for (wchar_t c : arg) {
    if (c == L'"') {
      // The backslashes before a quote are already in out; as many again plus one make the quote
      // literal. For a\"b one is there and two are added, and three read back as one backslash and
      // a quote.
      out.append(slashes + 1, L'\\');
      slashes = 0;
    } else {
      slashes = c == L'\\' ? slashes + 1 : 0;
    }
    out += c;
  }
  // Doubles trailing backslashes so that the last one does not escape the closing quote.
  out.append(slashes, L'\\');
  return out + L"\"";
}

}  // namespace

std::string startProgram(const std::string& path, const std::vector<std::string>& args) {
  std::wstring program = win32::widePath(path);
  std::wstring line = quoteArg(program);
  for (const auto& a : args) line += L" " + quoteArg(win32::widen(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets line's own buffer.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    wchar_t* text = nullptr;
    // GetLastError must be read before another system call can replace it. The system allocates
    // text, hence the LocalFree below.
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string reason = text ? win32::narrow(text) : "could not start";
    LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
    return reason;
  }
  // Closing these handles does not end the new process, which runs on by itself.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return "";
}

// No symbol names without debug information in the program, so no stacks: the fatal and the
// watchdog's lines say what happened without one.
std::string stackTrace() { return ""; }
void watchThreadStack() {}
std::string threadStack() { return ""; }

}  // namespace dorvo
