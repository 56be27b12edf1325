// Single instance on Win32: the named mutex, the hidden window found by class and title, and
// WM_COPYDATA hand-offs between real processes (the second start is dorvo_handoff_child).
#include "win/win32/instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cmdline.h"
#include "fake_win.h"
#include "testutil.h"
#include "win/win32/wide.h"

using namespace std::chrono_literals;

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::widen;

// Dispatches this thread's messages (the instance window's sent messages among them) for a while.
void pump(std::chrono::milliseconds wait) {
  MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(wait.count()), QS_ALLINPUT);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::string childProgram() {
  wchar_t buf[MAX_PATH];
  std::wstring self(buf, GetModuleFileNameW(nullptr, buf, MAX_PATH));
  return narrow(self.substr(0, self.find_last_of(L'\\') + 1)) + "dorvo_handoff_child.exe";
}

// A second start of the program, as its own process.
class Child {
 public:
  Child(const std::vector<std::string>& args) {
    std::wstring line = L"\"" + widen(childProgram()) + L"\"";
    for (const std::string& a : args) line += L" \"" + widen(a) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    started_ = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_);
  }
  ~Child() {
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  bool started() const { return started_; }
  bool ended() const { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
  DWORD code() const {
    DWORD c = 99;
    GetExitCodeProcess(pi_.hProcess, &c);
    return c;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION pi_{};
};

// Serves this thread's messages until every child has ended (or two minutes passed).
void waitForAll(const std::vector<std::unique_ptr<Child>>& children) {
  auto deadline = std::chrono::steady_clock::now() + 2min;
  while (std::chrono::steady_clock::now() < deadline &&
         !std::all_of(children.begin(), children.end(), [](auto& c) { return c->ended(); })) {
    pump(50ms);
  }
}

class Win32Instance : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks().OnInstanceMessage = [this](const std::string& payload) {
      std::lock_guard lock(mu);
      received.push_back(payload);
      cv.notify_all();
    };
  }
  void TearDown() override { hooks().OnInstanceMessage = nullptr; }

  // The instance's hidden application window, found as a second start finds it.
  HWND appWindow() const { return FindWindowW(kAppWindowClass, widen(name).c_str()); }

  // The payloads the hook got, once there are n (or after 20 s).
  std::vector<std::string> waitFor(size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, 20s, [&] { return received.size() >= n; });
    return received;
  }
  std::vector<std::string> got() {
    ui.settle();
    std::lock_guard lock(mu);
    return received;
  }

  // A name of this test's own, so that runs side by side never meet.
  const std::string name = "Dorvo-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  test::FakePlatform ui;
  test::TempDir dir;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> received;
};

TEST_F(Win32Instance, SecondStartsHandOverPathsIntact) {
  InstanceServer first;
  ASSERT_EQ(FindInstance(name, "show", first), Found::Instance);  // nobody runs yet
  first.deliver();
  const std::vector<std::string> files = {"C:/Users/کاربر/My Documents/گزارش سالانه ۱۴۰۳.pdf",
                                          "D:/a b/c.pdf", "//server/share/نامه.pdf"};
  std::vector<std::string> withFiles = {name, dir / "unused", "0"};
  withFiles.insert(withFiles.end(), files.begin(), files.end());
  std::vector<std::unique_ptr<Child>> children;
  children.push_back(std::make_unique<Child>(withFiles));
  ASSERT_TRUE(children.back()->started());
  waitForAll(children);
  children.push_back(std::make_unique<Child>(std::vector<std::string>{name, dir / "unused", "0"}));
  waitForAll(children);
  for (auto& child : children) EXPECT_EQ(child->code(), 0u);
  EXPECT_EQ(waitFor(2), (std::vector<std::string>{handoffPayload(files, kMaxPayload).payload, "show"}));
  EXPECT_FALSE(test::exists(dir / "unused"));
}

// Starts at the same moment with no instance running: exactly one becomes the instance and gets
// every other start's payload.
TEST_F(Win32Instance, SimultaneousStartsMakeOneInstance) {
  constexpr int kStarts = 4;
  std::vector<std::unique_ptr<Child>> children;
  std::vector<std::string> sent;
  for (int i = 0; i < kStarts; ++i) {
    std::string file = "C:/کتاب‌ها/" + std::to_string(i) + " جلد.pdf";
    sent.push_back(handoffPayload({file}, kMaxPayload).payload);
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{name, dir / ("got-" + std::to_string(i)), std::to_string(kStarts - 1), file}));
    ASSERT_TRUE(children.back()->started());
  }
  waitForAll(children);
  int instance = -1;
  for (int i = 0; i < kStarts; ++i) {
    DWORD code = children[i]->code();
    EXPECT_TRUE(code == 0 || code == 2) << "start " << i << " ended with " << code;
    if (code != 2) continue;
    EXPECT_EQ(instance, -1) << "two instances";
    instance = i;
  }
  ASSERT_NE(instance, -1);
  std::vector<std::string> want;
  for (int i = 0; i < kStarts; ++i) {
    if (i != instance) want.push_back(sent[i] + "\n");
  }
  std::string out = test::slurp(dir / ("got-" + std::to_string(instance)));
  std::vector<std::string> lines;
  for (size_t at = 0; at < out.size();) {
    size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end + 1 - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(lines, want);
}

TEST_F(Win32Instance, TheNameIsHeldUntilTheInstanceGoes) {
  {
    InstanceServer first;
    ASSERT_EQ(first.claim(name), InstanceServer::Claim::Won);
    first.deliver();
    InstanceServer second;
    EXPECT_EQ(second.claim(name), InstanceServer::Claim::Taken);
    EXPECT_EQ(FindInstance(name, "open\x1f" "C:/x.pdf", second), Found::HandedOver);
    InstanceServer dev;  // another build's name is another instance
    EXPECT_EQ(FindInstance(name + "-dev", "show", dev), Found::Instance);
    EXPECT_EQ(waitFor(1), std::vector<std::string>{"open\x1f" "C:/x.pdf"});
  }
  InstanceServer next;
  EXPECT_EQ(next.claim(name), InstanceServer::Claim::Won);
}

TEST_F(Win32Instance, HandOffsBeforeDeliveryAreKept) {
  InstanceServer first;
  ASSERT_EQ(FindInstance(name, "show", first), Found::Instance);
  std::vector<std::unique_ptr<Child>> children;
  children.push_back(std::make_unique<Child>(std::vector<std::string>{name, dir / "unused", "0", "C:/early.pdf"}));
  waitForAll(children);
  EXPECT_EQ(children[0]->code(), 0u);
  EXPECT_TRUE(got().empty());  // the program is still starting
  first.deliver();
  EXPECT_EQ(waitFor(1), std::vector<std::string>{"open\x1f" "C:/early.pdf"});
}

// Messages that are no hand-off, or a broken one, are answered and do nothing; the text of a good
// one ends at its NUL or at the end of its data.
TEST_F(Win32Instance, ForeignAndMalformedMessagesAreIgnored) {
  InstanceServer first;
  ASSERT_EQ(FindInstance(name, "show", first), Found::Instance);
  first.deliver();
  HWND hwnd = appWindow();
  ASSERT_NE(hwnd, nullptr);

  const wchar_t text[] = L"open\x1f" L"C:/a.pdf\0junk";
  const char odd[] = "o\0p\0e";
  struct Case {
    const char* label;
    ULONG_PTR tag;
    const void* data;
    DWORD bytes;
  } cases[] = {
      {"another tag", 0x54444E51, text, sizeof text},
      {"no data", kHandoffData, text, 0},
      {"no pointer", kHandoffData, nullptr, 8},
      {"odd size", kHandoffData, odd, 5},
      {"empty text", kHandoffData, L"", sizeof(wchar_t)},
      {"ends at its NUL", kHandoffData, text, sizeof text},
      {"ends with its data", kHandoffData, L"show me", 4 * sizeof(wchar_t)},
  };
  for (const Case& c : cases) {
    COPYDATASTRUCT cds{c.tag, c.bytes, const_cast<void*>(c.data)};
    EXPECT_EQ(SendMessageW(hwnd, WM_COPYDATA, 0, LPARAM(&cds)), TRUE) << c.label;
  }
  EXPECT_EQ(got(), (std::vector<std::string>{"open\x1f" "C:/a.pdf", "show"}));
}

// The application window passes the colour-scheme notice on to the hook; other settings are no
// change of the theme.
TEST_F(Win32Instance, ColourSchemeNoticeReachesTheHook) {
  InstanceServer first;
  ASSERT_EQ(FindInstance(name, "show", first), Found::Instance);
  HWND hwnd = appWindow();
  ASSERT_NE(hwnd, nullptr);
  int changes = 0;
  hooks().OnThemeChanged = [&] { ++changes; };
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"));
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, LPARAM(L"Environment"));
  hooks().OnThemeChanged = nullptr;
  EXPECT_EQ(changes, 1);
}

// The files are saved when the session really ends, not when its end was called off.
TEST_F(Win32Instance, SessionEndReachesTheHook) {
  InstanceServer first;
  ASSERT_EQ(FindInstance(name, "show", first), Found::Instance);
  HWND hwnd = appWindow();
  ASSERT_NE(hwnd, nullptr);
  int ends = 0;
  hooks().OnSessionEnd = [&] { ++ends; };
  EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE) << "the session may end";
  SendMessageW(hwnd, WM_ENDSESSION, FALSE, 0);
  EXPECT_EQ(ends, 0) << "called off";
  SendMessageW(hwnd, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  hooks().OnSessionEnd = nullptr;
  EXPECT_EQ(ends, 1);
}

}  // namespace
}  // namespace dorvo::win::win32
