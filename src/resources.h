#pragma once
// Answers for requests to the app host: the page's files, the bridge script and open documents.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "docs.h"

namespace dorvo {

extern const std::string_view kContentSecurityPolicy;

struct Resource {
  std::string owned;        // the bytes when they were made for this answer
  std::string_view file;    // else a page file carried in the program
  bool isOwned = false;
  std::shared_ptr<FileBody> doc;  // else an open document, read as the engine asks for it
  std::string_view type;
  bool found = false;
  std::string_view body() const { return isOwned ? std::string_view(owned) : file; }
};

// The content type by the path's extension, without regard to case.
std::string_view contentType(std::string_view path);

// The bridge script with the window's settings put in place of "__SHELL__".
std::string bridgeScript(std::string_view kind, bool nativeRegions, bool resizable);

// path: the decoded request path without query. bridge gives the script for this window.
Resource serveUI(std::string_view path, const std::function<std::string()>& bridge, Documents& docs);

}  // namespace dorvo
