/*
 * Turns a request path into an answer with bytes, content type and a found flag. serveUI cleans
 * the path, then tries the bridge script, open documents and embedded page files in that order;
 * what matches none is returned with found false. Page files are served as views of the embedded
 * data, but index.html is rebuilt in memory to carry the security policy and the tag that loads
 * the bridge script.
 */
#include "resources.h"

#include <array>
#include <utility>

#include "embedded.h"
#include "paths.h"

namespace dorvo {

// serveUI puts this unescaped into a double-quoted attribute, so it must not contain a double
// quote itself.
const std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data: blob:; "
    "connect-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'none'; frame-src 'none'";

namespace {

// Extensions must be in lower case, since contentType lowers the path's before comparing. Engines
// refuse module scripts without a JavaScript type, so ".mjs" needs its row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 17> mimeTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".woff2", "font/woff2"},
    {".json", "application/json"},
    {".ico", "image/x-icon"},
    {".webp", "image/webp"},
    {".jpg", "image/jpeg"},
    {".wasm", "application/wasm"},
    {".bcmap", "application/octet-stream"},
    {".pfb", "application/octet-stream"},
    {".ttf", "font/ttf"},
    {".icc", "application/octet-stream"},
    {".txt", "text/plain; charset=utf-8"},
}};

constexpr std::string_view kOctets = "application/octet-stream";

}  // namespace

std::string_view contentType(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a folder: in "/a.b/file" the dot is at 2 and the slash
  // at 4, so the file has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return kOctets;
  std::string ext(path.substr(dot));
  for (char& c : ext) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (auto& [e, type] : mimeTypes) {
    if (e == ext) return type;
  }
  return kOctets;
}

std::string bridgeScript(std::string_view kind, bool nativeRegions, bool resizable) {
  std::string script(embeddedFile("bridge.js").value_or(""));
  ojson shell{{"kind", kind}, {"nativeRegions", nativeRegions}, {"resizable", resizable}};
  // 9 is the length of "__SHELL__"; only its first occurrence is replaced.
  if (auto at = script.find("__SHELL__"); at != std::string::npos) script.replace(at, 9, shell.dump());
  return script;
}

Resource serveUI(std::string_view rawPath, const std::function<std::string()>& bridge, Documents& docs) {
  std::string p = cleanPath("/" + std::string(rawPath));
  Resource r;
  if (p == "/__bridge/main.js") {
    r.owned = bridge();
    r.isOwned = true;
    r.type = contentType(".js");
    r.found = true;
    return r;
  }
  if (p.starts_with("/doc/")) {
    r.doc = docs.docFile(std::string_view(p).substr(5));
    if (!r.doc) return r;
    r.type = "application/pdf";
    r.found = true;
    return r;
  }
  if (p.find("..") != std::string::npos || !p.starts_with("/ui/")) return r;
  // Embedded names have no leading slash: "/ui/index.html" is looked up as "ui/index.html".
  auto file = embeddedFile(std::string_view(p).substr(1));
  if (!file) return r;
  r.file = *file;
  r.type = contentType(p);
  r.found = true;
  if (baseName(p) == "index.html") {
    // The tags go directly after "<head>" (6 characters), because a policy in a meta tag governs
    // only what follows it and the bridge must run before the page's own head scripts.
    if (auto at = file->find("<head>"); at != std::string_view::npos) {
      r.owned.reserve(file->size() + 512);
      r.owned.append(file->substr(0, at + 6));
      r.owned.append("<meta http-equiv=\"Content-Security-Policy\" content=\"");
      r.owned.append(kContentSecurityPolicy);
      r.owned.append("\"><script src=\"/__bridge/main.js\"></script>");
      r.owned.append(file->substr(at + 6));
      r.isOwned = true;
    }
  }
  return r;
}

}  // namespace dorvo
