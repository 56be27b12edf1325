#pragma once
// The shell services on Windows: the PDF open and save dialogs, opening paths and addresses with
// their default programs, a file shown in its folder, the light or dark preference and its change
// notice, keeping the display on, the font families, and the message box before any window.
#include <windows.h>

#include <string>
#include <vector>

#include "win/win.h"

namespace dorvo::win::win32 {

// Where Windows keeps the light or dark preference of apps, below HKEY_CURRENT_USER.
inline constexpr wchar_t kPersonalizeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The number "AppsUseLightTheme" of the key is 1; a missing key or value, or another type, is dark.
bool appsUseLightTheme(HKEY root, const wchar_t* key);

// For window procedures, on WM_SETTINGCHANGE: when its text says the colour scheme changed
// ("ImmersiveColorSet"), OnThemeChanged. UI thread.
void settingChanged(LPARAM lp);

class Shell final : public win::Shell {
 public:
  std::string FileDialog(const FileDialogOptions& options) override;
  std::string OpenPath(const std::string& target) override;
  void ShowInFolder(const std::string& path) override;
  std::string OpenDefaultApps() override;
  std::vector<std::string> FontFamilies() override;
  void KeepDisplayOn(bool on) override;
  bool SystemPrefersLight() override;
};

// A message box without owner, in front of other windows; true for OK or Yes. The main thread,
// also before the window layer starts.
bool messageBox(const std::string& title, const std::string& text, bool yesNo, bool rightToLeft);

}  // namespace dorvo::win::win32
