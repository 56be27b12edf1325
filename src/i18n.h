#pragma once
// The host's own texts, read from the page's dictionary file so that both sides say the same.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace dorvo {

using Dictionary = std::map<std::string, std::string, std::less<>>;

// The desktop the program is built for, as the page is told in "app:state".
#ifdef _WIN32
inline constexpr std::string_view kPlatform = "windows";
#else
inline constexpr std::string_view kPlatform = "linux";
#endif

// Reads the Persian and English blocks of i18n.js; leaves the dictionaries empty when a marker
// is missing or out of order. For "linux" the file's Linux words, the same keys said without
// Windows, are laid over them.
void loadI18n(std::string_view text, std::string_view platform = kPlatform);
const std::map<std::string, Dictionary, std::less<>>& dicts();

// Texts in one language.
struct tr {
  std::string lang;

  // The text for key (falling back to English, then to the key itself) with each "{name}" replaced
  // by its value; the further arguments are name/value pairs, integers written with digits().
  template <typename... Args>
  std::string T(std::string_view key, const Args&... args) const {
    std::vector<Value> values{toValue(args)...};
    return lookup(key, values);
  }

  // Persian digits (and the Arabic decimal mark) in every language but English.
  std::string digits(std::string_view text) const;

 private:
  using Value = std::variant<std::string, int64_t>;
  template <typename V>
  static Value toValue(const V& v) {
    if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
      return int64_t(v);
    } else if constexpr (std::is_same_v<V, bool>) {
      return std::string(v ? "true" : "false");
    } else if constexpr (std::is_floating_point_v<V>) {
      return plainNumber(double(v));
    } else {
      return std::string(std::string_view(v));
    }
  }
  static std::string plainNumber(double v);
  std::string lookup(std::string_view key, const std::vector<Value>& values) const;
};

}  // namespace dorvo
