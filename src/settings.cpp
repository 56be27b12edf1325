/*
 * Converts the settings to and from JSON and keeps their values within bounds. Field tables drive
 * both directions, while "tools" and "windowBounds" are handled by hand because they can be unset.
 * A page's patch takes the same road as the file: mergePatch encodes the current settings, lays
 * the patch over them, decodes the result and sanitizes it, so wrong types are caught by the same
 * readers.
 */
#include "settings.h"

#include <algorithm>
#include <vector>

namespace dorvo {
namespace {

// The plain fields in file order; "tools" and "windowBounds" follow them.
constexpr Field<Settings> kSettingsFields[] = {
    {"language", &Settings::Language}, {"night", &Settings::Night},
    {"darkPages", &Settings::DarkPages}, {"layout", &Settings::Layout},
    {"rtl", &Settings::RTL},           {"resume", &Settings::Resume},
    {"keepOn", &Settings::KeepOn},     {"pageNum", &Settings::PageNum},
    {"handle", &Settings::Handle},     {"autoHide", &Settings::AutoHide},
    {"recents", &Settings::Recents},   {"goTo", &Settings::GoTo},
    {"bookmarks", &Settings::Bookmarks}, {"showFolder", &Settings::ShowFolder},
    {"search", &Settings::Search},     {"print", &Settings::Print},
    {"select", &Settings::Select},     {"links", &Settings::Links},
    {"newWindow", &Settings::NewWindow}, {"openWith", &Settings::OpenWith},
    {"edit", &Settings::Edit},         {"highlight", &Settings::Highlight},
    {"pen", &Settings::Pen},           {"text", &Settings::Text},
    {"forms", &Settings::Forms},       {"undoSteps", &Settings::UndoSteps},
    {"panel", &Settings::Panel},       {"panelWidth", &Settings::PanelWidth},
};

constexpr Field<Bounds> kBoundsFields[] = {
    {"x", &Bounds::X},
    {"y", &Bounds::Y},
    {"width", &Bounds::Width},
    {"height", &Bounds::Height},
    {"maximized", &Bounds::Maximized},
};

// A default ojson is null, which stands for no tools; an empty object counts as set and is written
// out. Discarded is what a failed parse leaves, and it has no valid JSON text.
bool toolsEmpty(const ojson& tools) { return tools.is_null() || tools.is_discarded(); }

}  // namespace

ojson settingsJSON(const Settings& s) {
  ojson j = ojson::object();
  writeFields<Settings>(j, s, kSettingsFields);
  if (!toolsEmpty(s.Tools)) j["tools"] = s.Tools;
  if (s.WindowBounds) {
    ojson& bounds = j["windowBounds"] = ojson::object();
    writeFields<Bounds>(bounds, *s.WindowBounds, kBoundsFields);
  }
  return j;
}

bool decodeSettings(const ojson& j, Settings& s) {
  std::vector<FieldReader> fields = fieldReaders<Settings>(s, kSettingsFields);
  fields.push_back({"tools", [&s](const ojson& v) {
                      s.Tools = v;
                      return true;
                    }});
  fields.push_back({"windowBounds", [&s](const ojson& v) {
                      if (v.is_null()) {
                        s.WindowBounds.reset();
                        return true;
                      }
                      // Works on a copy, so a bad value leaves the bounds in s as they were.
                      Bounds b = s.WindowBounds.value_or(Bounds{});
                      if (!readFields<Bounds>(v, b, kBoundsFields)) return false;
                      s.WindowBounds = b;
                      return true;
                    }});
  return readObject(j, fields);
}

std::string encodeSettings(const Settings& s) { return encodeJSON(settingsJSON(s)); }

// Text and step values outside their choices fall back to a default, so UndoSteps 30 becomes 50.
// PanelWidth moves to the nearest limit: 600 becomes 480 and 100 becomes 180.
void Settings::sanitize() {
  if (Language != "en") Language = "fa";
  if (Night != "on" && Night != "off" && Night != "system") Night = "off";
  if (Layout != "single") Layout = "continuous";
  if (std::find(undoChoices.begin(), undoChoices.end(), UndoSteps) == undoChoices.end()) UndoSteps = 50;
  PanelWidth = std::clamp(PanelWidth, kPanelWidthMin, kPanelWidthMax);
  // Tools over the limit are dropped whole, as JSON cut short could not be read back.
  if (!toolsEmpty(Tools) && Tools.dump().size() > kToolsLimit) Tools = nullptr;
}

Settings mergePatch(const ojson& patch, const Settings& current) {
  if (!patch.is_object()) return current;
  ojson merged = settingsJSON(current);
  for (auto& [key, value] : patch.items()) {
    if (key == "windowBounds") continue;
    // settingsJSON leaves out empty tools, so "tools" has to be let through by name. With
    // {"panelWidth": 900, "foo": 1}, foo is skipped here and the width ends at 480 after sanitize.
    if (merged.contains(key) || key == "tools") merged[key] = value;
  }
  Settings next;
  // Decoding into a fresh record keeps a partly filled one from reaching the caller.
  if (!decodeSettings(merged, next)) return current;
  next.WindowBounds = current.WindowBounds;
  next.sanitize();
  return next;
}

}  // namespace dorvo
