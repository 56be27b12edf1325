/*
 * Checks the registration of the program on a Linux desktop: one desktop entry plus a PNG icon per
 * size, all below a data folder. The fixture places that folder inside a temporary one, so write,
 * isCurrent and remove work on real files that the tests then read, edit or delete. desktopEntry
 * is also tested alone, as it turns a name and a program path into the entry's text without
 * touching the disk. Failures are expected as returned text, where an empty answer means success.
 */
#include "openwith_desktop.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "testutil.h"

namespace dorvo {
namespace {

using test::TempDir;

// Returns the whole line including "key=", or "" if there is none. The leading newline in the
// search ties the key to the start of a line, so "Name" does not match inside "FullName", and the
// very first line of the text is never found.
std::string lineOf(const std::string& text, const std::string& key) {
  size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return "";
  size_t start = at + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// A set, since a directory is listed in no fixed order. The iterator throws if the folder is
// missing.
std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DesktopEntryTest : public ::testing::Test {
 protected:
  TempDir dir;  // first: the paths below are made from it
  std::string home = dir / "share";
  std::string entry = home + "/applications/dorvo.desktop";
  std::string icon(int size) {
    return home + "/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) + "/apps/dorvo.png";
  }
  DesktopEntryOpenWith store{home};
};

TEST_F(DesktopEntryTest, WritesTheEntryAndCreatesTheFolders) {
  // Only the temporary folder exists so far, so write has to create the data folder and the whole
  // path below it.
  ASSERT_FALSE(test::exists(home));
  EXPECT_EQ(store.write("دوروو", "/opt/dorvo/dorvo"), "");
  EXPECT_EQ(test::slurp(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=دوروو\n"
            "Comment=PDF reader\n"
            "Exec=/opt/dorvo/dorvo %f\n"
            "Icon=dorvo\n"
            "MimeType=application/pdf;\n"
            "Terminal=false\n"
            "Categories=Office;Viewer;\n");
  EXPECT_EQ(filesIn(home + "/applications"), std::set<std::string>{"dorvo.desktop"});  // no ".tmp" left
}

TEST_F(DesktopEntryTest, InstallsTheIconAtEverySize) {
  ASSERT_EQ(store.write("Dorvo", "/opt/dorvo/dorvo"), "");
  for (int size : kIconSizes) {
    auto png = iconPng(size);
    ASSERT_TRUE(png) << size;
    // The PNG signature, then the header chunk with width and height as big-endian numbers.
    ASSERT_GT(png->size(), 24u) << size;
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n") << size;
    // Reads four bytes as one number, so 00 00 01 00 gives 1 << 8 = 256. The unsigned bytes
    // matter: a negative char would spread its sign bits over the result. Width stands at 16,
    // after the 8-byte signature and the chunk's 4-byte length and 4-byte type, and height follows
    // at 20.
    auto number = [&](size_t at) {
      auto b = reinterpret_cast<const unsigned char*>(png->data()) + at;
      return int(b[0]) << 24 | int(b[1]) << 16 | int(b[2]) << 8 | int(b[3]);
    };
    EXPECT_EQ(number(16), size);
    EXPECT_EQ(number(20), size);
    EXPECT_EQ(test::slurp(icon(size)), *png) << size;
  }
}

TEST(DesktopEntry, ExecQuotesAndEscapesThePath) {
  // Two escapes apply in turn. Inside the quotes a backslash goes before the double quote,
  // backtick, dollar sign and backslash; then the entry's own string rule doubles each backslash.
  // One backslash in the path therefore ends as four, and $ as \\$. Tab, newline and carriage
  // return pass only the second step and become \t, \n and \r. A percent sign is doubled, quoted
  // or not, because a single one starts a field code such as %f.
  struct Case {
    std::string path;
    std::string want;  // the line as it stands in the file
  } cases[] = {
      {"/opt/dorvo/dorvo", "Exec=/opt/dorvo/dorvo %f"},
      {"/opt/a=b,c+d@e/dorvo", "Exec=/opt/a=b,c+d@e/dorvo %f"},
      {"/home/u/My Apps/dorvo", R"(Exec="/home/u/My Apps/dorvo" %f)"},
      {"/home/u/it's/dorvo", R"(Exec="/home/u/it's/dorvo" %f)"},
      {R"(/home/u/say "hi"/dorvo)", R"(Exec="/home/u/say \\"hi\\"/dorvo" %f)"},
      {"/home/u/$HOME/dorvo", R"(Exec="/home/u/\\$HOME/dorvo" %f)"},
      {"/home/u/a`b`/dorvo", R"(Exec="/home/u/a\\`b\\`/dorvo" %f)"},
      {R"(/home/u/a\b/dorvo)", R"(Exec="/home/u/a\\\\b/dorvo" %f)"},
      {"/home/u/100%/dorvo", "Exec=/home/u/100%%/dorvo %f"},
      {"/home/u/100% sure/dorvo", R"(Exec="/home/u/100%% sure/dorvo" %f)"},
      {"/home/u/~(1)#;&|<>*?/dorvo", R"(Exec="/home/u/~(1)#;&|<>*?/dorvo" %f)"},
      {"/home/u/tab\there/dorvo", R"(Exec="/home/u/tab\there/dorvo" %f)"},
      {"/home/u/line\nbreak/dorvo", R"(Exec="/home/u/line\nbreak/dorvo" %f)"},
      {"/home/u/cr\rx/dorvo", R"(Exec=/home/u/cr\rx/dorvo %f)"},
      {"/home/u/برنامه‌ها/dorvo", "Exec=/home/u/برنامه‌ها/dorvo %f"},
      {"/home/u/برنامه های من/dorvo", R"(Exec="/home/u/برنامه های من/dorvo" %f)"},
  };
  for (auto& c : cases) EXPECT_EQ(lineOf(desktopEntry("Dorvo", c.path), "Exec"), c.want) << c.path;
  // Each reserved character alone is enough to need the quotes.
  for (char c : std::string_view(" \t\n\"'\\><~|&;$*?#()`")) {
    // The character comes after "/opt/a", so the expected start of the line is the same for each
    // of them, whatever its own escape looks like.
    std::string line = lineOf(desktopEntry("Dorvo", std::string("/opt/a") + c + "b/dorvo"), "Exec");
    EXPECT_TRUE(line.starts_with("Exec=\"/opt/a")) << line;
  }
}

// A raw newline in the name would end the line and let the rest be read as another key. A leading
// space is written as \s, since readers drop blanks after the equals sign.
TEST(DesktopEntry, NameIsEscapedOnOneLine) {
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"Dorvo", "Name=Dorvo"},
      {"Dor\nvo", R"(Name=Dor\nvo)"},
      {"Dor\\vo", R"(Name=Dor\\vo)"},
      {" Dorvo", R"(Name=\sDorvo)"},
      {"Dorvo [PDF]; %f", "Name=Dorvo [PDF]; %f"},
  };
  for (auto& c : cases) EXPECT_EQ(lineOf(desktopEntry(c.name, "/opt/d"), "Name"), c.want) << c.name;
}

TEST_F(DesktopEntryTest, IsCurrentOnlyForTheWrittenProgramWithItsIcon) {
  const std::string exe = "/home/u/My Apps/dorvo";
  // The name plays no part in the answer. The program path has to match to the letter, it has to
  // stand in the main group, and the icon file has to be there.
  struct Case {
    const char* label;
    std::function<void()> change;
    std::string asked;
    bool want;
  } cases[] = {
      {"as written", [] {}, exe, true},
      {"another name", [&] { test::spit(entry, desktopEntry("دوروو", exe)); }, exe, true},
      {"moved", [] {}, "/opt/dorvo/dorvo", false},
      {"other letter case", [] {}, "/home/u/my apps/dorvo", false},
      {"entry missing", [&] { ::unlink(entry.c_str()); }, exe, false},
      {"Exec edited", [&] { test::spit(entry, "[Desktop Entry]\nExec=/usr/bin/other %f\nIcon=dorvo\n"); }, exe, false},
      {"Exec only in another group",
       [&] { test::spit(entry, "[Desktop Entry]\nName=x\n\n[Desktop Action a]\nExec=\"/home/u/My Apps/dorvo\" %f\n"); },
       exe, false},
      {"icon missing", [&] { ::unlink(icon(256).c_str()); }, exe, false},
  };
  for (auto& c : cases) {
    // Written anew for each case, which repairs what the case before edited or deleted.
    ASSERT_EQ(store.write("Dorvo", exe), "");
    c.change();
    EXPECT_EQ(store.isCurrent(c.asked), c.want) << c.label;
  }
  EXPECT_FALSE(DesktopEntryOpenWith("").isCurrent(exe));
}

TEST_F(DesktopEntryTest, RemoveTakesOnlyOurFiles) {
  ASSERT_EQ(store.write("Dorvo", "/opt/dorvo/dorvo"), "");
  test::spit(home + "/applications/other.desktop", "[Desktop Entry]\n");
  test::spit(home + "/icons/hicolor/256x256/apps/other.png", "png");
  store.remove();
  // These folders are shared with other programs, so remove has to pick its own files by name and
  // leave the folders standing.
  EXPECT_EQ(filesIn(home + "/applications"), std::set<std::string>{"other.desktop"});
  for (int size : kIconSizes) EXPECT_FALSE(test::exists(icon(size))) << size;
  EXPECT_TRUE(test::exists(home + "/icons/hicolor/256x256/apps/other.png"));
  EXPECT_FALSE(store.isCurrent("/opt/dorvo/dorvo"));
  store.remove();  // nothing left to remove is no failure
}

TEST_F(DesktopEntryTest, TheLanguageSwitchRewritesTheName) {
  syncOpenWith(store, false, true, "دوروو", "/opt/dorvo/dorvo", false);
  EXPECT_EQ(lineOf(test::slurp(entry), "Name"), "Name=دوروو");
  // Unforced, the sync only asks isCurrent, which ignores the name, so the old name stays in the
  // file. The forced call below writes without that question and brings the new name in.
  syncOpenWith(store, false, true, "Dorvo", "/opt/dorvo/dorvo", false);  // a start: registered already
  EXPECT_EQ(lineOf(test::slurp(entry), "Name"), "Name=دوروو");
  syncOpenWith(store, false, true, "Dorvo", "/opt/dorvo/dorvo", true);
  EXPECT_EQ(lineOf(test::slurp(entry), "Name"), "Name=Dorvo");
}

TEST_F(DesktopEntryTest, FailuresAreAnswered) {
  test::spit(dir / "file", "x");
  struct Case {
    const char* label;
    std::string home;
    std::string exe;
    std::string wantPart;
  } cases[] = {
      {"data folder is a file", dir / "file", "/opt/d", dir / "file"},
      {"no data folder", "", "/opt/d", "XDG_DATA_HOME"},
      {"relative program path", home, "dorvo", R"("dorvo")"},
      {"unknown program path", home, "", R"("")"},
  };
  // Each answer has to name what was wrong. Program paths are shown in quotes, so that an empty
  // one is still visible as "".
  for (auto& c : cases) {
    std::string err = DesktopEntryOpenWith(c.home).write("Dorvo", c.exe);
    EXPECT_NE(err.find(c.wantPart), std::string::npos) << c.label << ": " << err;
  }
  // The last two cases use this folder, so a bad program path has to be refused before any folder
  // is created.
  EXPECT_FALSE(test::exists(home));
}

TEST_F(DesktopEntryTest, AReadOnlyFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Mode 0555 allows listing and entering the folder but not creating anything in it.
  ASSERT_EQ(::mkdir(home.c_str(), 0555), 0);
  std::string err = store.write("Dorvo", "/opt/dorvo/dorvo");
  EXPECT_NE(err.find("permission denied"), std::string::npos) << err;
  ::chmod(home.c_str(), 0755);
}

}  // namespace
}  // namespace dorvo
