// The "Open with" store against the real registry (Wine's under test), below a key of the test's
// own so that the user's associations are never touched.
#include "win/win32/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "win/win32/wide.h"

namespace dorvo::win32 {
namespace {

// A fresh key below HKEY_CURRENT_USER, removed with everything in it at the end.
class RegistryTest : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, widen(root).c_str()); }

  // What the registry holds, read without the store: a REG_SZ value, or none.
  std::optional<std::string> value(const std::string& key, const std::string& name) {
    wchar_t buf[1024];
    DWORD size = sizeof buf, type = 0;
    std::wstring wideName = widen(name);
    if (RegGetValueW(HKEY_CURRENT_USER, widen(root + "\\" + key).c_str(), name.empty() ? nullptr : wideName.c_str(),
                     RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS ||
        type != REG_SZ) {
      return std::nullopt;
    }
    return narrow(std::wstring(buf, size / sizeof(wchar_t) - 1));
  }
  bool keyExists(const std::string& key) {
    HKEY h;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, widen(root + "\\" + key).c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
    RegCloseKey(h);
    return true;
  }

  const std::string root = "Software\\DorvoTests\\" + std::to_string(GetCurrentProcessId()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
  UserRegistry registry{root};
};

TEST_F(RegistryTest, WritesReadsBackAndRemoves) {
  const std::string name = "درو خوان";
  EXPECT_EQ(registry.setValues(R"(A\B\C)", {{"", "C:/Program Files/درو/Dorvo.exe"}, {"Name", name}, {"Empty", ""}}), "");
  EXPECT_EQ(value(R"(A\B\C)", ""), "C:/Program Files/درو/Dorvo.exe");
  EXPECT_EQ(value(R"(A\B\C)", "Name"), name);
  EXPECT_EQ(value(R"(A\B\C)", "Empty"), "");
  EXPECT_EQ(registry.readDefault(R"(A\B\C)"), "C:/Program Files/درو/Dorvo.exe");
  // A key without a default value, and no key at all.
  EXPECT_EQ(registry.readDefault(R"(A\B)"), std::nullopt);
  EXPECT_EQ(registry.readDefault(R"(A\Missing)"), std::nullopt);

  // Writing again replaces.
  EXPECT_EQ(registry.setValues(R"(A\B\C)", {{"Name", "Dorvo"}}), "");
  EXPECT_EQ(value(R"(A\B\C)", "Name"), "Dorvo");

  registry.deleteValue(R"(A\B\C)", "Name");
  EXPECT_EQ(value(R"(A\B\C)", "Name"), std::nullopt);
  EXPECT_EQ(value(R"(A\B\C)", ""), "C:/Program Files/درو/Dorvo.exe");
  registry.deleteValue(R"(A\B\C)", "");
  EXPECT_EQ(registry.readDefault(R"(A\B\C)"), std::nullopt);
  registry.deleteValue(R"(A\Missing)", "Name");  // nothing there: nothing happens

  EXPECT_EQ(registry.setValues(R"(A\Sibling)", {{"", "kept"}}), "");
  registry.deleteTree(R"(A\B)");
  EXPECT_FALSE(keyExists(R"(A\B)"));
  EXPECT_FALSE(keyExists(R"(A\B\C)"));
  EXPECT_EQ(value(R"(A\Sibling)", ""), "kept");
  registry.deleteTree(R"(A\B)");  // gone already
}

TEST_F(RegistryTest, AKeyThatCannotBeMadeIsAnError) {
  // No key name is longer than 255 characters.
  std::string key = "A\\" + std::string(300, 'k');
  std::string err = registry.setValues(key, {{"", "x"}});
  EXPECT_TRUE(err.starts_with("create key HKCU\\A\\kkk")) << err;
}

TEST_F(RegistryTest, OpenWithEndToEnd) {
  const std::string exe = "C:/Program Files/Dorvo App/Dorvo.exe";
  // Another program's entries beside ours.
  ASSERT_EQ(registry.setValues(R"(Software\Classes\.pdf\OpenWithProgids)", {{"Other.PDF", ""}}), "");
  ASSERT_EQ(registry.setValues(R"(Software\RegisteredApplications)", {{"Other", R"(Software\Other\Capabilities)"}}), "");

  RegistryOpenWith store(registry);
  EXPECT_FALSE(store.isCurrent(exe));
  EXPECT_EQ(store.write("درو", exe), "");
  const std::string command = "\"" + exe + "\" \"%1\"";
  EXPECT_EQ(value(R"(Software\Classes\Dorvo.PDF\shell\open\command)", ""), command);
  EXPECT_EQ(value(R"(Software\Classes\Dorvo.PDF\shell\open)", "FriendlyAppName"), "درو");
  EXPECT_EQ(value(R"(Software\Classes\Applications\Dorvo.exe\DefaultIcon)", ""), "\"" + exe + "\",0");
  EXPECT_EQ(value(R"(Software\Classes\.pdf\OpenWithProgids)", "Dorvo.PDF"), "");
  EXPECT_EQ(value(R"(Software\Dorvo\Capabilities\FileAssociations)", ".pdf"), "Dorvo.PDF");
  EXPECT_EQ(value(R"(Software\RegisteredApplications)", "Dorvo"), R"(Software\Dorvo\Capabilities)");
  // Windows paths do not depend on case; a moved program is no longer the registered one.
  EXPECT_TRUE(store.isCurrent("c:/program files/dorvo app/DORVO.EXE"));
  EXPECT_FALSE(store.isCurrent("D:/Dorvo/Dorvo.exe"));

  store.remove();
  EXPECT_FALSE(store.isCurrent(exe));
  EXPECT_FALSE(keyExists(R"(Software\Classes\Dorvo.PDF)"));
  EXPECT_FALSE(keyExists(R"(Software\Classes\Applications\Dorvo.exe)"));
  EXPECT_FALSE(keyExists(R"(Software\Dorvo)"));
  EXPECT_EQ(value(R"(Software\Classes\.pdf\OpenWithProgids)", "Dorvo.PDF"), std::nullopt);
  EXPECT_EQ(value(R"(Software\RegisteredApplications)", "Dorvo"), std::nullopt);
  EXPECT_EQ(value(R"(Software\Classes\.pdf\OpenWithProgids)", "Other.PDF"), "");
  EXPECT_EQ(value(R"(Software\RegisteredApplications)", "Other"), R"(Software\Other\Capabilities)");
}

}  // namespace
}  // namespace dorvo::win32
