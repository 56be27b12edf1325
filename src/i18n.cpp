/*
 * Pulls quoted key/text pairs out of a script's source by pattern, without running it, and answers
 * texts from them. loadI18n cuts the source at marker strings, reads the pairs of each block and
 * fills one shared map from language to dictionary. A tr holds only its language code and reads
 * that map at each call, so before a load every text falls back to its key.
 */
#include "i18n.h"

#include <fmt/format.h>

#include <optional>
#include <regex>
#include <utility>

namespace dorvo {
namespace {

// No lock guards this map, so a load must not overlap lookups on other threads; it also ends
// references into the old dictionaries.
std::map<std::string, Dictionary, std::less<>> loaded;

const std::regex& dictEntryPattern() {
  static const std::regex re(R"('([a-zA-Z0-9_.]+)':\s*'((?:[^'\\]|\\.)*)')");
  return re;
}

Dictionary readBlock(std::string_view block) {
  Dictionary d;
  using It = std::string_view::const_iterator;
  for (std::regex_iterator<It> m(block.begin(), block.end(), dictEntryPattern()), end; m != end; ++m) {
    std::string text = (*m)[2].str();
    // Turns \' into a bare quote, so it\'s becomes it's; the search goes on after the quote just
    // written.
    for (size_t pos = text.find("\\'"); pos != std::string::npos; pos = text.find("\\'", pos + 1)) {
      text.replace(pos, 2, "'");
    }
    d[(*m)[1].str()] = std::move(text);
  }
  return d;
}

// The Persian and English blocks between three markers in this order, or nothing.
std::optional<std::pair<Dictionary, Dictionary>> readBlocks(std::string_view text, std::string_view faMarker,
                                                            std::string_view enMarker, std::string_view endMarker) {
  size_t fa = text.find(faMarker);
  size_t en = text.find(enMarker);
  size_t end = text.find(endMarker);
  if (fa == std::string_view::npos || en == std::string_view::npos || end == std::string_view::npos) return {};
  if (!(fa < en && en < end)) return {};
  return std::pair{readBlock(text.substr(fa, en - fa)), readBlock(text.substr(en, end - en))};
}

}  // namespace

void loadI18n(std::string_view text, std::string_view platform) {
  loaded.clear();
  // The space after the name keeps "const fa = {" from matching "const faLinux = {".
  auto texts = readBlocks(text, "const fa = {", "const en = {", "const DICTS");
  if (!texts) return;
  loaded["fa"] = std::move(texts->first);
  loaded["en"] = std::move(texts->second);
  if (platform != "linux") return;
  if (auto words = readBlocks(text, "const faLinux = {", "const enLinux = {", "const LINUX_WORDS")) {
    // Laid over key by key, so a base text with no Linux wording stays.
    for (auto& [key, value] : words->first) loaded["fa"][key] = value;
    for (auto& [key, value] : words->second) loaded["en"][key] = value;
  }
}

const std::map<std::string, Dictionary, std::less<>>& dicts() { return loaded; }

std::string tr::plainNumber(double v) { return fmt::format("{}", v); }

std::string tr::digits(std::string_view text) const {
  if (lang == "en") return std::string(text);
  std::string out;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      // U+06F0 + n in UTF-8: DB B0..B9
      out += '\xDB';
      out += char(0xB0 + (c - '0'));
    } else if (c == '.') {
      // Each dot changes, not only one between digits, so this suits numbers rather than prose.
      out += "\u066B";
    } else {
      out += c;
    }
  }
  return out;
}

std::string tr::lookup(std::string_view key, const std::vector<Value>& values) const {
  std::string text(key);
  auto find = [&](std::string_view language) -> const std::string* {
    auto d = loaded.find(language);
    if (d == loaded.end()) return nullptr;
    auto e = d->second.find(key);
    return e == d->second.end() ? nullptr : &e->second;
  };
  if (auto t = find(lang)) {
    text = *t;
  } else if (auto t = find("en")) {
    text = *t;
  }
  for (size_t i = 0; i + 1 < values.size(); i += 2) {
    std::string name = std::holds_alternative<std::string>(values[i]) ? std::get<std::string>(values[i])
                                                                     : std::to_string(std::get<int64_t>(values[i]));
    // Only integers get local digits here; floating-point values are already text from toValue and
    // go in unchanged, like strings.
    std::string value = std::holds_alternative<int64_t>(values[i + 1])
                            ? digits(std::to_string(std::get<int64_t>(values[i + 1])))
                            : std::get<std::string>(values[i + 1]);
    std::string placeholder = "{" + name + "}";
    // Resuming past the inserted value keeps a value that contains its own placeholder from being
    // expanded forever.
    for (size_t pos = text.find(placeholder); pos != std::string::npos; pos = text.find(placeholder, pos + value.size())) {
      text.replace(pos, placeholder.size(), value);
    }
  }
  return text;
}

}  // namespace dorvo
