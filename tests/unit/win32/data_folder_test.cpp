// The data folder on Windows: beside the program when it can be written there (or already is),
// else the roaming and local application data, in the program's path form ("C:/…").
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "paths.h"
#include "testutil.h"
#include "win/win32/wide.h"

namespace dorvo {
namespace {

// Asks Windows itself, to have the expected answer for when the environment gives no usable
// folder. Returns "" on failure, which the test's assertions stop on. The buffer is freed on both
// outcomes, as the call requires.
std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) out = std::filesystem::path(path).generic_string();
  CoTaskMemFree(path);
  return out;
}

// Environment variables on Windows use backslashes, while the expected results have forward
// slashes, so the conversion is tested too.
std::string backslashed(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

TEST(Win32DataFolder, BesideTheProgramElsePerUser) {
  test::TempDir dir;
  const std::string exeDir = dir / "برنامه‌ها/Dorvo 1";
  const std::string lockedExeDir = dir / "blocker/bin";  // below a plain file: nothing can be made
  test::spit(dir / "blocker", "x");
  // A folder holding the user's data that cannot be written now: its probe cannot be made.
  const std::string heldExeDir = dir / "پوشه نگه‌داشته";
  const std::string probe = "/Dorvo Data/.write-test-" + std::to_string(GetCurrentProcessId());
  // A folder takes the exact name of the probe file, process id included, so creating that file
  // fails without changing permissions. The settings file written next marks the place as already
  // in use.
  std::filesystem::create_directories(test::fsPath(heldExeDir + probe));
  test::spit(heldExeDir + "/Dorvo Data/settings.json", "{}");

  const std::string roaming = knownFolder(FOLDERID_RoamingAppData), local = knownFolder(FOLDERID_LocalAppData);
  ASSERT_FALSE(roaming.empty());
  ASSERT_FALSE(local.empty());
  struct Case {
    const char* label;
    std::string exe;
    bool dev;
    // The variables the choice sees. A release build must ignore DORVO_HOME, and a relative
    // APPDATA must be passed over in favour of the system's folder.
    std::map<std::string, std::string> env;
    DataPaths want;
  } cases[] = {
      {"release beside the program", exeDir, false, {{"DORVO_HOME", dir / "home"}},
       {exeDir + "/Dorvo Data", exeDir + "/Dorvo Data/webview", true}},
      {"development in dev-home", exeDir, true, {},
       {dir / "برنامه‌ها/dev-home/Dorvo Data", dir / "برنامه‌ها/dev-home/Dorvo Data/webview", true}},
      {"development in DORVO_HOME", exeDir, true, {{"DORVO_HOME", dir / "خانه"}},
       {dir / "خانه/Dorvo Data", dir / "خانه/Dorvo Data/webview", true}},
      {"the program's folder cannot be written", lockedExeDir, false,
       {{"APPDATA", backslashed(dir / "Roaming")}, {"LOCALAPPDATA", backslashed(dir / "Local")}},
       {dir / "Roaming/Dorvo", dir / "Local/Dorvo/webview", false}},
      {"the same, folders known to the system", lockedExeDir, false, {{"APPDATA", "relative\\ignored"}},
       {roaming + "/Dorvo", local + "/Dorvo/webview", false}},
      {"the folder holds the settings but cannot be written", heldExeDir, false, {},
       {heldExeDir + "/Dorvo Data", heldExeDir + "/Dorvo Data/webview", true}},
  };
  // The cases share exeDir, and the first leaves its data folder there; development must still
  // choose dev-home, next to the program's folder.
  for (auto& c : cases) {
    DataPaths got = chooseDataPaths(c.exe, c.dev, test::envOf(c.env));
    EXPECT_EQ(got.dataDir, c.want.dataDir) << c.label;
    EXPECT_EQ(got.webviewDir, c.want.webviewDir) << c.label;
    EXPECT_EQ(got.portable, c.want.portable) << c.label;
    // Both folders must exist on return, not merely be named. With the system's folders that means
    // the real profile of whoever runs the test.
    EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(got.dataDir))) << c.label;
    EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(got.webviewDir))) << c.label;
    // In the held folder the probe's name is the folder made above. Elsewhere a probe still there
    // would mean the write test did not tidy up.
    if (c.exe != heldExeDir) {
      EXPECT_FALSE(test::exists(got.dataDir + probe)) << c.label;
    }
  }
}

}  // namespace
}  // namespace dorvo
