#include "settings.h"

#include <algorithm>
#include <variant>
#include <vector>

namespace dorvo {
namespace {

using Member = std::variant<std::string Settings::*, bool Settings::*, int64_t Settings::*>;

struct Field {
  std::string_view key;
  Member member;
};

// The plain fields in file order; "tools" and "windowBounds" follow them.
const std::vector<Field>& plainFields() {
  static const std::vector<Field> fields{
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
  };
  return fields;
}

ojson boundsJSON(const Bounds& b) {
  return ojson{{"x", b.X}, {"y", b.Y}, {"width", b.Width}, {"height", b.Height}, {"maximized", b.Maximized}};
}

bool decodeBounds(const ojson& j, Bounds& b) {
  const FieldReader fields[] = {
      {"x", [&](const ojson& v) { return readInt(v, b.X); }},
      {"y", [&](const ojson& v) { return readInt(v, b.Y); }},
      {"width", [&](const ojson& v) { return readInt(v, b.Width); }},
      {"height", [&](const ojson& v) { return readInt(v, b.Height); }},
      {"maximized", [&](const ojson& v) { return readBool(v, b.Maximized); }},
  };
  return readObject(j, fields);
}

bool toolsEmpty(const ojson& tools) { return tools.is_null() || tools.is_discarded(); }

}  // namespace

ojson settingsJSON(const Settings& s) {
  ojson j = ojson::object();
  for (auto& f : plainFields()) {
    std::visit([&](auto member) { j[std::string(f.key)] = s.*member; }, f.member);
  }
  if (!toolsEmpty(s.Tools)) j["tools"] = s.Tools;
  if (s.WindowBounds) j["windowBounds"] = boundsJSON(*s.WindowBounds);
  return j;
}

bool decodeSettings(const ojson& j, Settings& s) {
  std::vector<FieldReader> fields;
  for (auto& f : plainFields()) {
    fields.push_back({f.key, [&s, member = f.member](const ojson& v) {
                        return std::visit(
                            [&](auto m) {
                              using T = std::remove_reference_t<decltype(s.*m)>;
                              if constexpr (std::is_same_v<T, std::string>) return readString(v, s.*m);
                              else if constexpr (std::is_same_v<T, bool>) return readBool(v, s.*m);
                              else return readInt(v, s.*m);
                            },
                            member);
                      }});
  }
  fields.push_back({"tools", [&s](const ojson& v) {
                      s.Tools = v;
                      return true;
                    }});
  fields.push_back({"windowBounds", [&s](const ojson& v) {
                      if (v.is_null()) {
                        s.WindowBounds.reset();
                        return true;
                      }
                      Bounds b = s.WindowBounds.value_or(Bounds{});
                      if (!decodeBounds(v, b)) return false;
                      s.WindowBounds = b;
                      return true;
                    }});
  return readObject(j, fields);
}

std::string encodeSettings(const Settings& s) { return encodeJSON(settingsJSON(s)); }

void Settings::sanitize() {
  if (Language != "en") Language = "fa";
  if (Night != "on" && Night != "off" && Night != "system") Night = "off";
  if (Layout != "single") Layout = "continuous";
  if (std::find(undoChoices.begin(), undoChoices.end(), UndoSteps) == undoChoices.end()) UndoSteps = 50;
  if (!toolsEmpty(Tools) && Tools.dump().size() > kToolsLimit) Tools = nullptr;
}

Settings mergePatch(const ojson& patch, const Settings& current) {
  if (!patch.is_object()) return current;
  ojson merged = settingsJSON(current);
  for (auto& [key, value] : patch.items()) {
    if (key == "windowBounds") continue;
    if (merged.contains(key) || key == "tools") merged[key] = value;
  }
  Settings next;
  if (!decodeSettings(merged, next)) return current;
  next.WindowBounds = current.WindowBounds;
  next.sanitize();
  return next;
}

}  // namespace dorvo
