// What the shell services accept and answer on every system.
#include "win/shellrules.h"

#include <gtest/gtest.h>

#include <string>

namespace dorvo::win {
namespace {

using namespace std::string_literals;

#ifdef _WIN32
const std::string kRoot = "C:/";
#else
const std::string kRoot = "/";
#endif

TEST(ShellRules, OpenTargets) {
  struct Case {
    std::string target;
    TargetKind want;
  } cases[] = {
      {"https://example.com/a?b=1", TargetKind::Address},
      {"HTTP://example.com", TargetKind::Address},
      {"mailto:someone@example.com", TargetKind::Address},
      {"ms-settings:defaultapps?registeredAppUser=Dorvo", TargetKind::Address},
      {kRoot + "Users/me/Dorvo Data", TargetKind::Path},
      {kRoot + "کاربر/سند.pdf", TargetKind::Path},
      {"", TargetKind::Refused},
      // Handlers of other schemes may be any program on the system.
      {"file:///etc/passwd", TargetKind::Refused},
      {"javascript:alert(1)", TargetKind::Refused},
      {"ms-msdt:/id PCWDiagnostic", TargetKind::Refused},
      {"search-ms:query=x", TargetKind::Refused},
      // Relative paths depend on the working folder; text with control characters is no target.
      {"Dorvo Data", TargetKind::Refused},
      {"../x.pdf", TargetKind::Refused},
      {"https://example.com/\nother", TargetKind::Refused},
      {"https://example.com/\0x"s, TargetKind::Refused},
      {kRoot + "a\tb", TargetKind::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(openTargetKind(c.target), c.want) << c.target;
}

TEST(ShellRules, FamilyList) {
  EXPECT_EQ(familyList({"Vazirmatn", "@Vazirmatn", "", "arial", "Arial", "Tahoma", "@MS Gothic", "MS Gothic"}),
            (std::vector<std::string>{"Arial", "arial", "MS Gothic", "Tahoma", "Vazirmatn"}));
  EXPECT_TRUE(familyList({"@only vertical", ""}).empty());
}

}  // namespace
}  // namespace dorvo::win
