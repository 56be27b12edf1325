#pragma once
// The registry store of "Open with": keys of HKEY_CURRENT_USER, so no administrator is needed.
#include <string>

#include "openwith.h"

namespace dorvo::win32 {

class UserRegistry final : public Registry {
 public:
  // Every key is taken below root, a key of HKEY_CURRENT_USER ("" for HKEY_CURRENT_USER itself);
  // tests give a root of their own so that they never touch the user's associations.
  explicit UserRegistry(std::string root = "") : root_(std::move(root)) {}

  std::string setValues(const std::string& key, const std::map<std::string, std::string>& values) override;
  std::optional<std::string> readDefault(const std::string& key) override;
  void deleteTree(const std::string& key) override;
  void deleteValue(const std::string& key, const std::string& name) override;
  void assocChanged() override;

 private:
  std::wstring path(const std::string& key) const;

  std::string root_;
};

}  // namespace dorvo::win32
