#pragma once
// Plain file operations with errors as texts ("" on success), worded like "open PATH: reason".
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace dorvo {

// "op path: reason" for an errno value, the reason in lower case as the system words it.
std::string osError(std::string_view op, std::string_view path, int err);

std::string readFile(const std::string& path, std::string& out);

// Creates or truncates the file with the given mode and writes all bytes; flushes to disk when asked.
std::string writeFile(const std::string& path, std::string_view data, unsigned mode, bool sync = false);

// The same, with the bytes as next gives them, piece by piece, until it gives none; next stops the
// writing by setting err, which becomes the answer.
using NextPiece = std::function<std::string_view(std::string& err)>;
std::string writeFileFrom(const std::string& path, const NextPiece& next, unsigned mode, bool sync = false);

// Creates the folder and its parents with the given mode.
std::string mkdirAll(const std::string& path, unsigned mode);

// Adds the bytes at the end of the file, creating it when missing.
std::string appendFile(const std::string& path, std::string_view data);

// The file's size in bytes, -1 when it cannot be read.
int64_t fileSize(const std::string& path);

// Removes the file; a missing one is no error.
void removeFile(const std::string& path);

// Renames from to to, replacing a file that is there.
std::string replaceFile(const std::string& from, const std::string& to);

}  // namespace dorvo
