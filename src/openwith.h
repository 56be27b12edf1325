#pragma once
// "Open with": the program offered to the user's desktop as a handler of PDF files, kept in line
// with the OpenWith setting.
#include <map>
#include <optional>
#include <string>

namespace dorvo {

// Where the registration lives: the registry on Windows, a desktop entry on Linux.
class OpenWithStore {
 public:
  virtual ~OpenWithStore() = default;
  // The registration is there and starts this program.
  virtual bool isCurrent(const std::string& exePath) = 0;
  // Registers the program under its name in the current language; "" or the error text.
  virtual std::string write(const std::string& name, const std::string& exePath) = 0;
  // Takes the registration away; failures are ignored.
  virtual void remove() = 0;
};

// Brings the registration in line with the setting. A development build never touches it. An
// unforced call (start-up) writes only when the store does not name this program, and never
// removes; a forced one (the setting or the language changed) writes or removes regardless.
// A failed write goes to the error log.
void syncOpenWith(OpenWithStore& store, bool devBuild, bool settingOn, const std::string& name,
                  const std::string& exePath, bool force);

// The registry as the Windows store uses it: keys below HKEY_CURRENT_USER written with
// backslashes, all values strings, "" naming a key's default value.
class Registry {
 public:
  virtual ~Registry() = default;
  // Creates the key as needed and sets the values; "" or the error text.
  virtual std::string setValues(const std::string& key, const std::map<std::string, std::string>& values) = 0;
  virtual std::optional<std::string> readDefault(const std::string& key) = 0;
  // The key with every key below it.
  virtual void deleteTree(const std::string& key) = 0;
  virtual void deleteValue(const std::string& key, const std::string& name) = 0;
  // Tells the shell that file associations changed.
  virtual void assocChanged() = 0;
};

// A ProgID for PDF files, the program under Applications, and its capabilities in
// RegisteredApplications, so that it appears in "Open with" and in the default-apps settings.
class RegistryOpenWith final : public OpenWithStore {
 public:
  explicit RegistryOpenWith(Registry& registry) : registry_(registry) {}
  bool isCurrent(const std::string& exePath) override;
  std::string write(const std::string& name, const std::string& exePath) override;
  void remove() override;

 private:
  Registry& registry_;
};

}  // namespace dorvo
