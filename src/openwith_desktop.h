#pragma once
// "Open with" on Linux: a desktop entry in the user's data folder, and the program icon in the
// hicolor theme there. Desktops watch both folders, so nothing has to be run after a change.
#include <optional>
#include <string>
#include <string_view>

#include "openwith.h"
#include "paths.h"

namespace dorvo {

// The sizes the build draws the program icon at, largest first.
inline constexpr int kIconSizes[] = {256, 128, 64, 48, 40, 32, 24, 20, 16};

// The program icon as a PNG of size × size pixels, carried in the program.
std::optional<std::string_view> iconPng(int size);

// The entry's text for the program at exePath, named name.
std::string desktopEntry(const std::string& name, const std::string& exePath);

// Writes DATA/applications/dorvo.desktop and DATA/icons/hicolor/NxN/apps/dorvo.png.
class DesktopEntryOpenWith final : public OpenWithStore {
 public:
  explicit DesktopEntryOpenWith(std::string dataHome) : home_(std::move(dataHome)) {}
  bool isCurrent(const std::string& exePath) override;
  std::string write(const std::string& name, const std::string& exePath) override;
  void remove() override;

 private:
  std::string entryPath() const;
  std::string iconPath(int size) const;
  std::string home_;
};

}  // namespace dorvo
