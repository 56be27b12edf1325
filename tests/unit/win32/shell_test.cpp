// The Win32 shell services against Wine: the theme preference in a registry key of the test's
// own, the change notice through a real window, the font families, the display request, what
// OpenPath refuses, and the dialogs and message box answered by a second thread as a user would.
#include "win/win32/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "fileutil.h"
#include "testutil.h"
#include "textfmt.h"
#include "win/win32/loop.h"
#include "win/win32/wide.h"

using namespace std::chrono_literals;

namespace dorvo::win::win32 {
namespace {

using dorvo::win32::narrow;
using dorvo::win32::widen;

std::string testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

TEST(Win32Theme, ReadsTheAppsPreference) {
  const std::wstring key = widen("Software\\DorvoTests\\" + std::to_string(GetCurrentProcessId()) + "-Theme");
  auto set = [&](DWORD type, const void* data, DWORD size) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme", type, data, size), ERROR_SUCCESS);
  };
  EXPECT_FALSE(appsUseLightTheme(HKEY_CURRENT_USER, key.c_str())) << "no key";
  for (DWORD value : {1u, 0u, 2u}) {
    set(REG_DWORD, &value, sizeof value);
    EXPECT_EQ(appsUseLightTheme(HKEY_CURRENT_USER, key.c_str()), value == 1) << value;
  }
  set(REG_SZ, L"1", 4);
  EXPECT_FALSE(appsUseLightTheme(HKEY_CURRENT_USER, key.c_str())) << "a text";
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"AppsUseLightTheme");
  EXPECT_FALSE(appsUseLightTheme(HKEY_CURRENT_USER, key.c_str())) << "no value";
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST(Win32Theme, ColourSchemeNoticeThroughAWindow) {
  ASSERT_TRUE(registerPlainClass(L"DorvoShellTest"));
  HWND hwnd =
      CreateWindowExW(0, L"DorvoShellTest", L"", 0, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(hwnd);
  SetWindowLongPtrW(hwnd, GWLP_WNDPROC, LONG_PTR(+[](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
                      if (msg == WM_SETTINGCHANGE) settingChanged(lp);
                      return DefWindowProcW(h, msg, wp, lp);
                    }));
  int changes = 0;
  hooks().OnThemeChanged = [&] { ++changes; };
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"));
  EXPECT_EQ(changes, 1);
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, LPARAM(L"Environment"));
  SendMessageW(hwnd, WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(changes, 1) << "another setting";
  SendMessageW(hwnd, WM_SETTINGCHANGE, 0, LPARAM(L"ImmersiveColorSet"));
  EXPECT_EQ(changes, 2);
  hooks().OnThemeChanged = nullptr;
  DestroyWindow(hwnd);
}

// Every family the system reports, and whether it came as an outline font.
int CALLBACK noteFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD type, LPARAM seen) {
  auto& [outline, other] = *reinterpret_cast<std::pair<std::set<std::string>, std::set<std::string>>*>(seen);
  (type & TRUETYPE_FONTTYPE ? outline : other).insert(narrow(font->lfFaceName));
  return 1;
}

TEST(Win32Shell, FontFamiliesAreOutlineFontsSortedOnce) {
  std::vector<std::string> families = Shell().FontFamilies();
  ASSERT_FALSE(families.empty());
  std::set<std::string> once;
  for (size_t i = 0; i < families.size(); ++i) {
    EXPECT_FALSE(families[i].empty());
    EXPECT_NE(families[i][0], '@') << families[i];
    EXPECT_TRUE(once.insert(families[i]).second) << families[i] << " twice";
    if (i > 0) {
      EXPECT_LE(toLower(families[i - 1]), toLower(families[i])) << families[i - 1] << " before " << families[i];
    }
  }
  std::pair<std::set<std::string>, std::set<std::string>> seen;
  HDC screen = GetDC(nullptr);
  LOGFONTW every{};
  every.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(screen, &every, noteFamily, LPARAM(&seen), 0);
  ReleaseDC(nullptr, screen);
  for (const std::string& name : seen.second) {
    if (!seen.first.contains(name)) {
      EXPECT_FALSE(once.contains(name)) << name << " is no outline font";
    }
  }
}

// The state the thread asked for, read back by the next request, which clears it.
TEST(Win32Shell, KeepDisplayOnAsksForDisplayAndSystem) {
  Shell shell;
  shell.KeepDisplayOn(true);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
  shell.KeepDisplayOn(true);
  shell.KeepDisplayOn(false);
  EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
}

TEST(Win32Shell, OpenPathRefusesWhatItMustNot) {
  test::TempDir dir;
  ASSERT_EQ(writeFile(dir.path() + "/notes.dorvo-nothing", "x", 0644), "");
  Shell shell;
  // Each would be opened were it not refused: "." as the working folder, the addresses by Wine's
  // handlers, which hand them to the machine's own browser.
  for (const std::string target :
       {"", ".", "notes.pdf", "javascript:alert(1)", "file:///C:/", "search-ms:query=x", "https://example.com/\nx"}) {
    EXPECT_EQ(shell.OpenPath(target), "could not open") << target;
  }
  // No program for the file, or no file.
  EXPECT_EQ(shell.OpenPath(dir.path() + "/notes.dorvo-nothing"), "could not open");
  EXPECT_EQ(shell.OpenPath(dir.path() + "/gone.dorvo-nothing"), "could not open");
}

// The first visible top-level window that matches, waited for up to a minute; none after that.
HWND waitForWindow(const std::function<bool(HWND)>& match) {
  struct Search {
    const std::function<bool(HWND)>* match;
    HWND found = nullptr;
  };
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    Search search{&match};
    EnumWindows(
        [](HWND h, LPARAM s) -> BOOL {
          auto* search = reinterpret_cast<Search*>(s);
          if (!IsWindowVisible(h) || !(*search->match)(h)) return TRUE;
          search->found = h;
          return FALSE;
        },
        LPARAM(&search));
    if (search.found) return search.found;
    std::this_thread::sleep_for(50ms);
  }
  return nullptr;
}

bool titled(HWND h, const std::wstring& title) {
  wchar_t text[256];
  return GetWindowTextW(h, text, 256) > 0 && title == text;
}

// Presses the buttons of windows as a user would, from a thread of its own: each step finds its
// window and sends the button's command.
class User {
 public:
  struct Step {
    std::function<bool(HWND)> window;
    WPARAM command;
  };
  explicit User(std::vector<Step> steps)
      : ui_(GetCurrentThreadId()), thread_([this, steps = std::move(steps)] {
          for (const Step& step : steps) {
            // A window waiting for a box it owns is disabled until the box has gone.
            HWND h = waitForWindow([&](HWND w) { return IsWindowEnabled(w) && step.window(w); });
            if (!h) return cancelAll();
            PostMessageW(h, WM_COMMAND, step.command, 0);
            ++done_;
          }
        }) {}
  ~User() {
    if (thread_.joinable()) thread_.join();
  }
  // The steps taken, once the last is taken or its window did not come.
  int finish() {
    thread_.join();
    return done_;
  }

 private:
  // A step whose window did not come: every window of the test's thread is told what was there and
  // cancelled, box by box, so that the call under test returns and the test fails instead of hanging.
  void cancelAll() {
    for (int round = 0; round < 20; ++round) {
      std::vector<HWND> open;
      EnumThreadWindows(
          ui_,
          [](HWND h, LPARAM list) -> BOOL {
            if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(h);
            return TRUE;
          },
          LPARAM(&open));
      if (open.empty()) return;
      for (HWND h : open) {
        wchar_t text[256] = L"", kind[64] = L"";
        GetWindowTextW(h, text, 256);
        GetClassNameW(h, kind, 64);
        std::fprintf(stderr, "left open: %s \"%s\" owner %p enabled %d\n", narrow(kind).c_str(), narrow(text).c_str(),
                     static_cast<void*>(GetWindow(h, GW_OWNER)), int(IsWindowEnabled(h)));
        PostMessageW(h, WM_COMMAND, IDCANCEL, 0);
      }
      std::this_thread::sleep_for(500ms);
    }
  }

  const DWORD ui_;
  std::atomic<int> done_{0};
  std::thread thread_;
};

TEST(Win32Shell, MessageBoxAnswers) {
  struct Case {
    bool yesNo;
    WPARAM button;
    bool want;
  } cases[] = {{true, IDYES, true}, {true, IDNO, false}, {false, IDOK, true}};
  for (const auto& c : cases) {
    std::wstring title = widen("Dorvo " + testName() + " " + std::to_string(c.button));
    User user({{[&](HWND h) { return titled(h, title); }, c.button}});
    EXPECT_EQ(messageBox(narrow(title), "درو برای نمایش صفحه‌ها به WebView2 نیاز دارد.",
                         c.yesNo, true),
              c.want)
        << c.button;
    EXPECT_EQ(user.finish(), 1);
  }
}

class Win32Dialog : public ::testing::Test {
 protected:
  FileDialogOptions options(bool save) {
    FileDialogOptions o;
    o.save = save;
    o.title = narrow(title);
    o.filterName = "پرونده‌های PDF";
    o.folder = dir.path();
    return o;
  }
  bool isDialog(HWND h) { return titled(h, title); }
  // The replace question: a box the dialog owns.
  static bool ownedBy(HWND h, HWND owner) { return owner && GetWindow(h, GW_OWNER) == owner; }

  test::TempDir dir;
  const std::wstring title = widen("Dorvo " + testName());
};

TEST_F(Win32Dialog, CancelledAnswersNothing) {
  for (bool save : {false, true}) {
    User user({{[&](HWND h) { return isDialog(h); }, IDCANCEL}});
    EXPECT_EQ(Shell().FileDialog(options(save)), "") << save;
    EXPECT_EQ(user.finish(), 1) << "the dialog showed";
  }
}

TEST_F(Win32Dialog, SaveAddsThePdfExtensionInTheGivenFolder) {
  FileDialogOptions o = options(true);
  o.fileName = "نسخه من";
  User user({{[&](HWND h) { return isDialog(h); }, IDOK}});
  EXPECT_EQ(Shell().FileDialog(o), dir.path() + "/نسخه من.pdf");
  EXPECT_EQ(user.finish(), 1);
}

TEST_F(Win32Dialog, SaveAsksBeforeReplacing) {
  ASSERT_EQ(writeFile(dir.path() + "/old.pdf", "%PDF-1.4", 0644), "");
  FileDialogOptions o = options(true);
  o.fileName = "old";
  HWND dialog = nullptr;
  auto findDialog = [&](HWND h) {
    if (!isDialog(h)) return false;
    dialog = h;
    return true;
  };
  auto question = [&](HWND h) { return ownedBy(h, dialog); };
  User user({{findDialog, IDOK}, {question, IDYES}});
  EXPECT_EQ(Shell().FileDialog(o), dir.path() + "/old.pdf");
  EXPECT_EQ(user.finish(), 2) << "the question was asked";
}

}  // namespace
}  // namespace dorvo::win::win32
