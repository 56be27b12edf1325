#pragma once
// The user's settings: the record with its defaults, its file form, repair and patching.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "jsonfile.h"

namespace dorvo {

// Window place and size; width and height are at 96 dots per inch.
struct Bounds {
  int64_t X = 0;
  int64_t Y = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  bool Maximized = false;
  bool operator==(const Bounds&) const = default;
};

inline constexpr std::array<int64_t, 5> undoChoices{10, 20, 50, 100, 200};
inline constexpr size_t kToolsLimit = 4096;
// The reader's side panel: its width in CSS pixels is kept within these.
inline constexpr int64_t kPanelWidthMin = 180;
inline constexpr int64_t kPanelWidthMax = 480;

struct Settings {
  std::string Language = "fa";
  std::string Night = "off";
  bool DarkPages = false;
  std::string Layout = "continuous";
  bool RTL = false;
  bool Resume = true;
  bool KeepOn = true;
  bool PageNum = true;
  bool Handle = true;
  bool AutoHide = true;
  bool Recents = true;
  bool GoTo = true;
  bool Bookmarks = true;
  bool ShowFolder = true;
  bool Search = true;
  bool Print = true;
  bool Select = true;
  bool Links = true;
  bool NewWindow = true;
  bool OpenWith = true;
  bool Edit = false;
  bool Highlight = true;
  bool Pen = true;
  bool Text = true;
  bool Forms = true;
  int64_t UndoSteps = 50;
  bool Panel = false;
  int64_t PanelWidth = 260;
  // The page's own tool preferences, kept as JSON without looking inside; null when empty.
  ojson Tools;
  std::optional<Bounds> WindowBounds;

  // Repairs values out of range in place.
  void sanitize();
  bool operator==(const Settings&) const = default;
};

// The record as the file holds it: keys in field order, "tools" and "windowBounds" only when set.
ojson settingsJSON(const Settings& s);
// Fills s from a JSON object; false (s partly filled) on a value of the wrong type.
bool decodeSettings(const ojson& j, Settings& s);
// The file's text.
std::string encodeSettings(const Settings& s);

// Applies a page's patch (key -> JSON value) to current; answers current unchanged when a value has
// the wrong type. Unknown keys and "windowBounds" are ignored.
Settings mergePatch(const ojson& patch, const Settings& current);

}  // namespace dorvo
