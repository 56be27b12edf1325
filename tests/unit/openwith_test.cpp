/*
 * Tests the decision when to register the program for PDF files, and the Windows registration
 * itself, without a real registry. syncOpenWith takes the decision and calls an OpenWithStore; the
 * spy store records those calls. For the registry tests, RegistryOpenWith turns them into
 * operations on MemRegistry, an in-memory map that also counts writes and change notices. The
 * tests then compare the whole map with the full expected registration, so a missing key and a
 * surplus one both fail.
 */
#include "openwith.h"

#include <gtest/gtest.h>

#include <sstream>

#include "log.h"
#include "settings.h"
#include "testutil.h"

namespace dorvo {
namespace {

using Values = std::map<std::string, std::string>;
using Keys = std::map<std::string, Values>;

// Records the calls the sync makes; isCurrent answers as told.
struct SpyStore : OpenWithStore {
  bool current = false;
  // One text per call, in order, so a single comparison covers which calls were made, with what
  // arguments and in what sequence.
  std::vector<std::string> calls;
  bool isCurrent(const std::string& exePath) override {
    calls.push_back("isCurrent " + exePath);
    return current;
  }
  std::string write(const std::string& name, const std::string& exePath) override {
    calls.push_back("write " + name + " " + exePath);
    return "";
  }
  void remove() override { calls.push_back("remove"); }
};

TEST(SyncOpenWith, WritesOnlyWhenNeededAndRemovesOnlyWhenForced) {
  using V = std::vector<std::string>;
  // Unforced, the sync asks isCurrent first and writes only on a no. Forced, it writes or removes
  // without asking. With the setting off and no force it makes no call at all, so a mere start
  // never removes a registration.
  struct Case {
    const char* label;
    bool on, force, current;
    V want;
  } cases[] = {
      {"start, registered already", true, false, true, {"isCurrent /opt/d"}},
      {"start, not registered", true, false, false, {"isCurrent /opt/d", "write Dorvo /opt/d"}},
      {"forced, registered already", true, true, true, {"write Dorvo /opt/d"}},
      {"start with the setting off", false, false, true, {}},
      {"switched off", false, true, true, {"remove"}},
  };
  for (auto& c : cases) {
    SpyStore store;
    store.current = c.current;
    syncOpenWith(store, false, c.on, "Dorvo", "/opt/d", c.force);
    EXPECT_EQ(store.calls, c.want) << c.label;
  }
  // A development build leaves the installed program's registration alone, whatever is asked.
  for (bool on : {false, true}) {
    for (bool force : {false, true}) {
      SpyStore store;
      syncOpenWith(store, true, on, "Dorvo", "/opt/d", force);
      EXPECT_EQ(store.calls, V{}) << "on " << on << " force " << force;
    }
  }
}

// Keys by path with their values; deleting a tree takes the keys below it too.
struct MemRegistry : Registry {
  Keys keys;
  std::map<std::string, std::string> failing;  // key → its error
  int setCalls = 0;
  int valuesSet = 0;
  int assocChanges = 0;

  // Adds to the key's values rather than replacing them, so values of other programs survive. A
  // failing key counts as a call but stores nothing and adds nothing to valuesSet.
  std::string setValues(const std::string& key, const Values& values) override {
    ++setCalls;
    if (auto it = failing.find(key); it != failing.end()) return it->second;
    for (auto& [name, data] : values) keys[key][name] = data;
    valuesSet += int(values.size());
    return "";
  }
  // The default value is the one with the empty name. A missing key and a key without that value
  // give the same answer.
  std::optional<std::string> readDefault(const std::string& key) override {
    auto k = keys.find(key);
    if (k == keys.end()) return std::nullopt;
    auto v = k->second.find("");
    if (v == k->second.end()) return std::nullopt;
    return v->second;
  }
  // The backslash in the prefix keeps siblings alive: deleting Dorvo.PDF takes Dorvo.PDF\shell but
  // would not take Dorvo.PDF2.
  void deleteTree(const std::string& key) override {
    std::erase_if(keys, [&](const auto& kv) { return kv.first == key || kv.first.starts_with(key + "\\"); });
  }
  // The key itself stays, even when its last value goes.
  void deleteValue(const std::string& key, const std::string& name) override {
    if (auto k = keys.find(key); k != keys.end()) k->second.erase(name);
  }
  void assocChanged() override { ++assocChanges; }
};

const std::string kPersian = "دوروو";
const std::string kExe = R"(C:\Program Files\Dorvo\Dorvo.exe)";

// The registration as the Windows shell reads it, written out in full.
Keys registered(const std::string& name, const std::string& exe) {
  // The path is quoted because it may hold spaces, and the 0 after the comma picks the first icon
  // in the program. In the command, the quotes around %1 keep a document path with spaces together
  // as one argument.
  std::string icon = "\"" + exe + "\",0";
  std::string command = "\"" + exe + "\" \"%1\"";
  return {
      {R"(Software\Classes\Dorvo.PDF)", {{"", "PDF Document"}, {"FriendlyTypeName", "PDF Document"}}},
      {R"(Software\Classes\Dorvo.PDF\DefaultIcon)", {{"", icon}}},
      {R"(Software\Classes\Dorvo.PDF\shell\open)", {{"FriendlyAppName", name}}},
      {R"(Software\Classes\Dorvo.PDF\shell\open\command)", {{"", command}}},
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
}

class RegistryOpenWithTest : public ::testing::Test {
 protected:
  void SetUp() override { setLogFile(dir / "error.log"); }
  void TearDown() override { setLogFile(""); }
  // One sync of a release build with the given setting, as start-up (unforced) or a change (forced).
  void sync(bool on, const std::string& name, const std::string& exe, bool force) {
    // A new store for each sync, so nothing but the registry carries over from one simulated start
    // to the next.
    RegistryOpenWith store(reg);
    syncOpenWith(store, false, on, name, exe, force);
  }
  std::vector<std::string> logLines() {
    std::vector<std::string> lines;
    std::istringstream in(test::slurp(dir / "error.log"));
    // Cuts the time stamp off, so "[time] open with: x" becomes "open with: x".
    for (std::string l; std::getline(in, l);) lines.push_back(l.substr(l.find("] ") + 2));
    return lines;
  }
  test::TempDir dir;
  MemRegistry reg;
};

TEST_F(RegistryOpenWithTest, FirstStartRegistersAndTheNextStartWritesNothing) {
  // Taken from the default settings, so this test also requires the registration to be on for a
  // new user.
  bool on = Settings{}.OpenWith;
  sync(on, kPersian, kExe, false);
  EXPECT_EQ(reg.keys, registered(kPersian, kExe));
  // The registration has 12 keys with one setValues call each. Ten of them hold one value,
  // Dorvo.PDF holds two and Capabilities three: 10 + 2 + 3 = 15. The shell is notified once for
  // the whole set.
  EXPECT_EQ(reg.valuesSet, 15);
  EXPECT_EQ(reg.setCalls, 12);
  EXPECT_EQ(reg.assocChanges, 1);

  sync(on, kPersian, kExe, false);
  // The path in other letter case is the same program to Windows.
  sync(on, kPersian, R"(c:\program files\dorvo\DORVO.EXE)", false);
  EXPECT_EQ(reg.setCalls, 12);
  EXPECT_EQ(reg.assocChanges, 1);
  EXPECT_EQ(logLines(), std::vector<std::string>{});
}

TEST_F(RegistryOpenWithTest, AMovedProgramIsRegisteredAgainWithItsNewPath) {
  sync(true, kPersian, kExe, false);
  std::string moved = R"(D:\Apps\Dorvo 2\Dorvo.exe)";
  // No force is needed, as isCurrent finds the old path and says no. All 12 keys are set again,
  // which makes 24 calls. Both paths end in Dorvo.exe, so the key names are the same and no old
  // key is left behind.
  sync(true, kPersian, moved, false);
  EXPECT_EQ(reg.keys, registered(kPersian, moved));
  EXPECT_EQ(reg.setCalls, 24);
}

TEST_F(RegistryOpenWithTest, TheLanguageSwitchRewritesTheNames) {
  sync(true, kPersian, kExe, false);
  // Forced, because the program path has not changed and an unforced sync would find the
  // registration current.
  sync(true, "Dorvo", kExe, true);
  EXPECT_EQ(reg.keys, registered("Dorvo", kExe));
}

TEST_F(RegistryOpenWithTest, SwitchingOffRemovesOnlyOurs) {
  // OpenWithProgids and RegisteredApplications are shared keys. Removal may take only its own
  // value from them, while keys that belong to the program alone go as whole trees.
  reg.keys[R"(Software\Classes\.pdf\OpenWithProgids)"] = {{"Other.PDF", ""}};
  reg.keys[R"(Software\RegisteredApplications)"] = {{"Other", R"(Software\Other\Capabilities)"}};
  reg.keys[R"(Software\Classes\Applications\Other.exe\shell\open\command)"] = {{"", "other"}};
  Keys before = reg.keys;
  sync(true, kPersian, kExe, false);

  sync(false, kPersian, kExe, false);  // a start with the setting off changes nothing
  EXPECT_EQ(reg.keys.count(R"(Software\Dorvo\Capabilities)"), 1u);
  EXPECT_EQ(reg.assocChanges, 1);

  sync(false, kPersian, kExe, true);
  EXPECT_EQ(reg.keys, before);
  EXPECT_EQ(reg.assocChanges, 2);
}

TEST_F(RegistryOpenWithTest, AFailingKeyDoesNotStopTheOthersAndIsLogged) {
  const std::string progids = R"(Software\Classes\.pdf\OpenWithProgids)";
  reg.failing[progids] = "set " + progids + ": access is denied";
  sync(true, kPersian, kExe, false);
  Keys want = registered(kPersian, kExe);
  // The other 11 keys have to be complete, and the change notice is still sent after a partial
  // failure.
  want.erase(progids);
  EXPECT_EQ(reg.keys, want);
  EXPECT_EQ(reg.assocChanges, 1);
  EXPECT_EQ(logLines(),
            std::vector<std::string>{R"(open with: set Software\Classes\.pdf\OpenWithProgids: access is denied)"});

  // Every failure is answered, one per line, in the order of the keys.
  reg.failing[R"(Software\RegisteredApplications)"] = "third";
  reg.failing[R"(Software\Classes\Dorvo.PDF\DefaultIcon)"] = "first";
  reg.failing[progids] = "second";
  RegistryOpenWith store(reg);
  // Called directly, since the returned text is what counts here. Sorted by name, the .pdf key
  // would come before Dorvo.PDF; "first" leading shows that the errors follow the order in which
  // write sets the keys.
  EXPECT_EQ(store.write(kPersian, kExe), "first\nsecond\nthird");
}

}  // namespace
}  // namespace dorvo
