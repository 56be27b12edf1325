/*
 * Tests the path helpers and the choice of the data folder, using real folders below a temporary
 * one. cleanPath, joinPath, baseName, dirName and samePath work on text alone. isWritableDir
 * creates the folder and tries a probe file in it, and chooseDataPaths decides between the folder
 * beside the program and the per-user ones. A full disk is imitated by planting a link to
 * /dev/full where the probe will be written.
 */
#include "paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "testutil.h"

namespace dorvo {
namespace {

using test::TempDir;

TEST(CleanPath, Lexical) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},           {"/", "/"},           {"a/b/", "a/b"},       {"/a//b/./c", "/a/b/c"},
      {"/a/b/../c", "/a/c"}, {"/../a", "/a"},    {"../a/..", ".."},     {"a/../..", ".."},
      {"./", "."},         {"/a/b/../../..", "/"}, {"ui/../../x", "../x"}, {"//x//", "/x"},
  };
  // Each ".." removes the name before it. At the root there is nothing left to remove, so it is
  // dropped: "/../a" gives "/a". A relative path keeps it: in "ui/../../x" the first one cancels
  // "ui" and the second stays, giving "../x".
  for (auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
  EXPECT_EQ(joinPath("/opt/dorvo/bin", "../dev-home"), "/opt/dorvo/dev-home");
  EXPECT_EQ(joinPath("/home/u", "docs/a.pdf"), "/home/u/docs/a.pdf");
  EXPECT_EQ(baseName("/home/u/Report.PDF"), "Report.PDF");
  EXPECT_EQ(baseName("Report.PDF"), "Report.PDF");
  EXPECT_EQ(dirName("/home/u/Report.PDF"), "/home/u");
  EXPECT_EQ(dirName("/a"), "/");
}

TEST(SamePath, CaseCountsOnLinuxOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/docs/a.pdf", "/docs/a.pdf", true},
      {"/docs/a.pdf", "/docs/b.pdf", false},
      {"/docs/a.pdf", "/docs/a.pdf2", false},
#ifdef _WIN32
      {"/docs/A.pdf", "/DOCS/a.PDF", true},
#else
      {"/docs/A.pdf", "/DOCS/a.PDF", false},
#endif
  };
  for (auto& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Has to give the same name as the probe in isWritableDir, process id included. If the two differ,
// the planted link is never opened and the disk no longer looks full.
std::string probeIn(const std::string& dir) { return dir + "/.write-test-" + std::to_string(getpid()); }

// A full disk: the probe can be made but not written. /dev/full answers every write that way.
void fillDisk(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::filesystem::create_symlink("/dev/full", probeIn(dir));
}

TEST(IsWritableDir, CreatesTheFolderAndLeavesNoProbe) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is a link to /dev/full";
#endif
  TempDir dir;
  std::string target = dir / "a/b/Dorvo Data";
  EXPECT_TRUE(isWritableDir(target));
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_TRUE(std::filesystem::is_empty(target));

  test::spit(dir / "file", "x");
  // A plain file stands where a parent folder is needed, which fails for root too, unlike missing
  // write permission.
  EXPECT_FALSE(isWritableDir(dir / "file/Dorvo Data"));

  std::string full = dir / "full";
  fillDisk(full);
  EXPECT_FALSE(isWritableDir(full));
  // The probe has to go after a failed write as well, and here that means the planted link.
  EXPECT_TRUE(std::filesystem::is_empty(full));
}

TEST(ChooseDataPaths, PortableDevelopmentAndPerUser) {
#ifdef _WIN32
  GTEST_SKIP() << "the table's per-user folders are the XDG ones and its full disk /dev/full";
#endif
  TempDir dir;
  std::string exeDir = dir / "app/bin";
  std::string lockedExeDir = dir / "blocker/bin";  // below a plain file: nothing can be created
  test::spit(dir / "blocker", "x");

  // The release case sets DORVO_HOME and still expects the folder beside the program, as only a
  // development build follows that variable. An empty DORVO_HOME counts as unset, and a relative
  // XDG folder is passed over for the one below HOME. On a full disk the program's folder is kept
  // if it already holds library.json or settings.json, so the user's data is not left behind; a
  // log alone does not hold it there.
  struct Case {
    const char* label;
    std::string exe;
    bool dev;
    std::map<std::string, std::string> env;
    DataPaths want;
    bool diskFull = false;
    const char* holds = nullptr;  // a file already in the program's data folder
  } cases[] = {
      {"release beside the program", exeDir, false, {{"DORVO_HOME", dir / "home"}},
       {exeDir + "/Dorvo Data", exeDir + "/Dorvo Data/webview", true}},
      {"development in dev-home", exeDir, true, {},
       {dir / "app/dev-home/Dorvo Data", dir / "app/dev-home/Dorvo Data/webview", true}},
      {"development in DORVO_HOME", exeDir, true, {{"DORVO_HOME", dir / "home/./x/.."}},
       {dir / "home/Dorvo Data", dir / "home/Dorvo Data/webview", true}},
      {"development, empty DORVO_HOME", exeDir, true, {{"DORVO_HOME", ""}},
       {dir / "app/dev-home/Dorvo Data", dir / "app/dev-home/Dorvo Data/webview", true}},
      {"read-only program folder", lockedExeDir, false,
       {{"XDG_CONFIG_HOME", dir / "cfg"}, {"XDG_DATA_HOME", dir / "share"}, {"HOME", dir / "u"}},
       {dir / "cfg/Dorvo", dir / "share/Dorvo/webview", false}},
      {"read-only, folders from HOME", lockedExeDir, false,
       {{"HOME", dir / "u"}, {"XDG_CONFIG_HOME", "relative/ignored"}},
       {dir / "u/.config/Dorvo", dir / "u/.local/share/Dorvo/webview", false}},
      {"full disk, the folder holds the library", dir / "full/bin", false, {{"HOME", dir / "u"}},
       {dir / "full/bin/Dorvo Data", dir / "full/bin/Dorvo Data/webview", true}, true, "library.json"},
      {"full disk, the folder holds the settings", dir / "full2/bin", false, {{"HOME", dir / "u"}},
       {dir / "full2/bin/Dorvo Data", dir / "full2/bin/Dorvo Data/webview", true}, true, "settings.json"},
      {"full disk, the folder holds only a log", dir / "full3/bin", false, {{"HOME", dir / "u"}},
       {dir / "u/.config/Dorvo", dir / "u/.local/share/Dorvo/webview", false}, true, "error.log"},
  };
  for (auto& c : cases) {
    std::string own = c.exe + "/Dorvo Data";
    // Comes before the file is placed, because it creates the folder. The file itself can still be
    // written, as only the probe's name leads to /dev/full.
    if (c.diskFull) fillDisk(own);
    if (c.holds) test::spit(own + "/" + c.holds, "{}");
    DataPaths got = chooseDataPaths(c.exe, c.dev, test::envOf(c.env));
    EXPECT_EQ(got.dataDir, c.want.dataDir) << c.label;
    EXPECT_EQ(got.webviewDir, c.want.webviewDir) << c.label;
    EXPECT_EQ(got.portable, c.want.portable) << c.label;
    // Both folders have to exist on return, not merely be named.
    EXPECT_TRUE(std::filesystem::is_directory(got.dataDir)) << c.label;
    EXPECT_TRUE(std::filesystem::is_directory(got.webviewDir)) << c.label;
    // is_symlink looks at the link itself and does not follow it to the device.
    EXPECT_FALSE(std::filesystem::is_symlink(probeIn(own))) << c.label;
  }
}

}  // namespace
}  // namespace dorvo
