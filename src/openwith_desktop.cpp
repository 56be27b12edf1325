#include "openwith_desktop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "embedded.h"
#include "fileutil.h"
#include "textfmt.h"

namespace dorvo {
namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// One Exec argument: in double quotes when it holds a reserved character, with a backslash before
// each ", `, $ and \ inside them; a literal % doubled so that it is not read as a field code (GLib
// still refuses such an entry: it looks for the program before it undoes the doubling).
std::string execArg(std::string_view arg) {
  bool quoted = arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out = quoted ? "\"" : "";
  for (char c : arg) {
    if (c == '%') {
      out += '%';
    } else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
    }
    out += c;
  }
  if (quoted) out += '"';
  return out;
}

// A value of type string: backslashes and line breaks as escapes, a leading space kept.
std::string stringValue(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    switch (v[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += v[i];
    }
  }
  return out;
}

std::string execLine(const std::string& exePath) { return "Exec=" + stringValue(execArg(exePath) + " %f"); }

// The line stands in the [Desktop Entry] group.
bool entryHasLine(std::string_view text, std::string_view want) {
  bool inEntry = false;
  for (size_t i = 0; i < text.size();) {
    size_t end = text.find('\n', i);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(i, end - i);
    i = end + 1;
    if (line.starts_with('[')) {
      inEntry = line == "[Desktop Entry]";
    } else if (inEntry && line == want) {
      return true;
    }
  }
  return false;
}

// Replaces the file through "PATH.tmp", so that a desktop reading it never sees half of it.
std::string replaceContent(const std::string& path, std::string_view data) {
  if (std::string err = mkdirAll(dirName(path), 0755); !err.empty()) return err;
  std::string tmp = path + ".tmp";
  std::string err = writeFile(tmp, data, 0644);
  if (err.empty() && std::rename(tmp.c_str(), path.c_str()) != 0) err = osError("rename", tmp, errno);
  if (!err.empty()) ::unlink(tmp.c_str());
  return err;
}

}  // namespace

std::optional<std::string_view> iconPng(int size) {
  return embeddedFile("ui/img/icon/" + std::to_string(size) + ".png");
}

std::string desktopEntry(const std::string& name, const std::string& exePath) {
  // The icon by name: the theme lookup takes the drawn size nearest to what is shown.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" + stringValue(name) + "\n"
         "Comment=PDF reader\n" +
         execLine(exePath) + "\n"
         "Icon=dorvo\n"
         "MimeType=application/pdf;\n"
         "Terminal=false\n"
         "Categories=Office;Viewer;\n";
}

std::string DesktopEntryOpenWith::entryPath() const { return joinPath(home_, "applications/dorvo.desktop"); }

std::string DesktopEntryOpenWith::iconPath(int size) const {
  return joinPath(home_, "icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/dorvo.png");
}

bool DesktopEntryOpenWith::isCurrent(const std::string& exePath) {
  // Exact comparison: Linux paths tell case apart.
  std::string text;
  if (home_.empty() || !readFile(entryPath(), text).empty()) return false;
  return entryHasLine(text, execLine(exePath)) && ::access(iconPath(kIconSizes[0]).c_str(), F_OK) == 0;
}

std::string DesktopEntryOpenWith::write(const std::string& name, const std::string& exePath) {
  if (home_.empty()) return "no data folder: neither XDG_DATA_HOME nor HOME is set";
  if (!exePath.starts_with('/')) return "no absolute path for the program: " + quoteText(exePath);
  // The icons first: a desktop looks the icon up as soon as the entry appears.
  for (int size : kIconSizes) {
    auto png = iconPng(size);
    if (!png) return "no " + std::to_string(size) + " px icon in the program";
    if (std::string err = replaceContent(iconPath(size), *png); !err.empty()) return err;
  }
  return replaceContent(entryPath(), desktopEntry(name, exePath));
}

void DesktopEntryOpenWith::remove() {
  if (home_.empty()) return;
  ::unlink(entryPath().c_str());
  for (int size : kIconSizes) ::unlink(iconPath(size).c_str());
}

}  // namespace dorvo
