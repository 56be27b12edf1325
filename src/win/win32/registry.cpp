/*
 * Keeps text values in the current user's registry, with every key resolved through path() so that
 * a root can redirect all of them. Writes report the first failure as text, reads answer nothing
 * on failure, and deletions ignore their result. No key handle outlives a call.
 */
#include "win/win32/registry.h"

#include <windows.h>
#include <shlobj.h>

#include "fileutil.h"
#include "win/win32/wide.h"

namespace dorvo::win32 {
namespace {

std::string failure(std::string_view op, const std::string& key, LSTATUS status) {
  return osError(op, "HKCU\\" + key, errnoOf(DWORD(status)));
}

}  // namespace

// With root "Test", key "A\B" becomes "Test\A\B"; an empty root adds no leading backslash.
std::wstring UserRegistry::path(const std::string& key) const {
  return widen(root_.empty() ? key : root_ + "\\" + key);
}

// Creates the key when it is missing. The first failure stops the loop, and values written before
// it stay; "" means all were written.
std::string UserRegistry::setValues(const std::string& key, const std::map<std::string, std::string>& values) {
  HKEY hkey = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                   &hkey, nullptr);
  if (status != ERROR_SUCCESS) return failure("create key", key, status);
  std::string err;
  for (const auto& [name, data] : values) {
    std::wstring wideName = widen(name), wideData = widen(data);
    // The size is in bytes and includes the terminator: "abc" takes (3 + 1) * 2 = 8. A null name
    // addresses the key's default value.
    status = RegSetValueExW(hkey, name.empty() ? nullptr : wideName.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(wideData.c_str()),
                            DWORD((wideData.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS) {
      err = failure("set value", key + "\\" + (name.empty() ? "(default)" : name), status);
      break;
    }
  }
  RegCloseKey(hkey);
  return err;
}

std::optional<std::string> UserRegistry::readDefault(const std::string& key) {
  std::wstring full = path(key);
  // The value may grow between asking its size and reading it: asked again then.
  for (;;) {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, full.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // One spare character: 8 bytes reported give 5 characters, so 10 bytes are offered.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(data.size() * sizeof(wchar_t));
    LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, full.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data.data(), &size);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return std::nullopt;
    // Cuts the terminator and the spare character, which would otherwise stay in the string.
    data.resize(wcsnlen(data.c_str(), data.size()));
    return narrow(data);
  }
}

void UserRegistry::deleteTree(const std::string& key) { RegDeleteTreeW(HKEY_CURRENT_USER, path(key).c_str()); }

void UserRegistry::deleteValue(const std::string& key, const std::string& name) {
  std::wstring wideName = widen(name);
  RegDeleteKeyValueW(HKEY_CURRENT_USER, path(key).c_str(), name.empty() ? nullptr : wideName.c_str());
}

// The shell caches associations, so this belongs after the last change.
void UserRegistry::assocChanged() { SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr); }

}  // namespace dorvo::win32
