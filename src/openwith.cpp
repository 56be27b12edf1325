/*
 * Decides whether the "Open with" registration must be written or removed, and carries that out
 * for the Windows registry. syncOpenWith sees just the OpenWithStore interface, so the same
 * decision serves each kind of store. In the registry store, write and isCurrent build the command
 * through one helper, which keeps what is checked equal to what is written. remove has to mirror
 * the keys listed in write: a key added there needs its removal here.
 */
#include "openwith.h"

#include <utility>
#include <vector>

#include "log.h"
#include "textfmt.h"

namespace dorvo {
namespace {

// Shared by isCurrent and write, so the check reads the very key that write fills.
const char* const kCommandKey = R"(Software\Classes\Dorvo.PDF\shell\open\command)";

// The quotes keep a path with spaces in one piece, and the shell puts the file's path in place of
// %1. For C:/My Apps/Dorvo.exe the result is "C:/My Apps/Dorvo.exe" "%1".
std::string commandFor(const std::string& exePath) { return "\"" + exePath + "\" \"%1\""; }

}  // namespace

void syncOpenWith(OpenWithStore& store, bool devBuild, bool settingOn, const std::string& name,
                  const std::string& exePath, bool force) {
  // A development build must not take over the installed program's registration.
  if (devBuild) return;
  if (!settingOn) {
    if (force) store.remove();
    return;
  }
  if (!force && store.isCurrent(exePath)) return;
  if (std::string err = store.write(name, exePath); !err.empty()) logf("open with: {}", err);
}

// Compares the command alone, not the display name, so a new name reaches the registry through a
// forced call. A missing key gives false.
bool RegistryOpenWith::isCurrent(const std::string& exePath) {
  // Windows paths do not depend on case, and neither does the shell reading the command.
  auto command = registry_.readDefault(kCommandKey);
  return command && equalFold(*command, commandFor(exePath));
}

std::string RegistryOpenWith::write(const std::string& name, const std::string& exePath) {
  // The ",0" picks the first icon in the program file.
  const std::string icon = "\"" + exePath + "\",0";
  const std::string command = commandFor(exePath);
  // A vector keeps this order when writing: RegisteredApplications comes last, after the
  // Capabilities key it points to.
  const std::vector<std::pair<std::string, std::map<std::string, std::string>>> keys = {
      {R"(Software\Classes\Dorvo.PDF)", {{"", "PDF Document"}, {"FriendlyTypeName", "PDF Document"}}},
      {R"(Software\Classes\Dorvo.PDF\DefaultIcon)", {{"", icon}}},
      {R"(Software\Classes\Dorvo.PDF\shell\open)", {{"FriendlyAppName", name}}},
      {kCommandKey, {{"", command}}},
      {R"(Software\Classes\.pdf\OpenWithProgids)", {{"Dorvo.PDF", ""}}},
      {R"(Software\Classes\Applications\Dorvo.exe)", {{"FriendlyAppName", name}}},
      {R"(Software\Classes\Applications\Dorvo.exe\DefaultIcon)", {{"", icon}}},
      {R"(Software\Classes\Applications\Dorvo.exe\shell\open\command)", {{"", command}}},
      {R"(Software\Classes\Applications\Dorvo.exe\SupportedTypes)", {{".pdf", ""}}},
      {R"(Software\Dorvo\Capabilities)",
       {{"ApplicationDescription", "PDF reader"}, {"ApplicationName", name}, {"ApplicationIcon", icon}}},
      {R"(Software\Dorvo\Capabilities\FileAssociations)", {{".pdf", "Dorvo.PDF"}}},
      {R"(Software\RegisteredApplications)", {{"Dorvo", R"(Software\Dorvo\Capabilities)"}}},
  };
  // Every key is tried: a half registration still offers the program more often than none.
  std::string errors;
  for (auto& [key, values] : keys) {
    std::string err = registry_.setValues(key, values);
    if (err.empty()) continue;
    if (!errors.empty()) errors += '\n';
    errors += err;
  }
  // Told even after errors, because some of the keys may have changed.
  registry_.assocChanged();
  return errors;
}

void RegistryOpenWith::remove() {
  registry_.deleteTree(R"(Software\Classes\Dorvo.PDF)");
  // Other programs keep values under this key and under RegisteredApplications, so just our own
  // value goes, not the tree.
  registry_.deleteValue(R"(Software\Classes\.pdf\OpenWithProgids)", "Dorvo.PDF");
  registry_.deleteTree(R"(Software\Classes\Applications\Dorvo.exe)");
  registry_.deleteValue(R"(Software\RegisteredApplications)", "Dorvo");
  registry_.deleteTree(R"(Software\Dorvo)");
  registry_.assocChanged();
}

}  // namespace dorvo
