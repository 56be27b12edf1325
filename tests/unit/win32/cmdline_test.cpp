// Files on the command line in Windows' forms, as the entry point hands them over: absolute,
// UTF-8 with forward slashes.
#include "cmdline.h"

#include <gtest/gtest.h>

namespace dorvo {
namespace {

TEST(Win32ParseArgs, DrivePathsAreTakenAsTheyAre) {
  std::vector<std::string> waited;
  CommandLine cl = parseArgs({"C:/Users/کاربر/Docs/../گزارش ۱.pdf", "--after=12", "relative.pdf", "d:/x.pdf"}, "",
                             [&](const std::string& pid) { waited.push_back(pid); });
  EXPECT_EQ(cl.files, (std::vector<std::string>{"C:/Users/کاربر/گزارش ۱.pdf", "d:/x.pdf"}));
  EXPECT_EQ(waited, std::vector<std::string>{"12"});
}

}  // namespace
}  // namespace dorvo
