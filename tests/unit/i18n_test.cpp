/*
 * Checks how dictionary text is read into per-language tables and how tr looks texts up, fills
 * placeholders and changes digits. loadI18n replaces a dictionary that the whole program shares,
 * which dicts() and tr then read, so a test loads what it needs first and empties it at the end.
 * The first tests use a small sample with known oddities. The last ones load the embedded
 * ui/i18n.js and check its keys and wording for Windows and for Linux.
 */
#include "i18n.h"

#include <gtest/gtest.h>

#include "embedded.h"

namespace dorvo {
namespace {

// A raw string, so the backslashes reach the parser as written. The gaps are deliberate: 'quote'
// is only in fa, 'only.en' and 'size' only in en, and 'dup' stands twice in fa. The Linux tables
// each replace a single key.
const char* kSample = R"(// sample
const fa = {
  'app.name': 'دوروو',
  'pill': '{p} از {n}',
  'quote': 'it\'s',
  'newline': 'a\nb',
  'dup': 'first',
  'dup': 'second',
  'spaced':    'ok',
};
const en = {
  'app.name': 'Dorvo',
  'pill': '{p} / {n}',
  'only.en': 'English only',
  'size': '{n} MB, {x}',
};
const DICTS = { fa, en };

const faLinux = {
  'dup': 'linux',
};
const enLinux = {
  'pill': '{p} of {n}',
};
const LINUX_WORDS = { fa: faLinux, en: enLinux };
)";

class I18nTest : public ::testing::Test {
 protected:
  void SetUp() override { loadI18n(kSample, "windows"); }
  // The dictionary outlives the fixture, so it is emptied for the tests that follow.
  void TearDown() override { loadI18n(""); }
};

TEST_F(I18nTest, ReadsEntriesWithTheirEscapes) {
  EXPECT_EQ(tr{"fa"}.T("quote"), "it's");
  EXPECT_EQ(tr{"fa"}.T("newline"), "a\\nb");  // only \' is resolved
  // Of two entries with the same key the later one wins.
  EXPECT_EQ(tr{"fa"}.T("dup"), "second");
  EXPECT_EQ(tr{"fa"}.T("spaced"), "ok");
  // Just fa and en: the Linux tables do not count as languages of their own.
  EXPECT_EQ(dicts().size(), 2u);
}

TEST_F(I18nTest, FallsBackToEnglishThenToTheKey) {
  // An unknown language such as "de" reads the English texts. The fallback goes one way only:
  // "quote" exists in Persian, yet English answers with the key itself.
  struct Case {
    const char* lang;
    const char* key;
    const char* want;
  } cases[] = {
      {"fa", "app.name", "دوروو"},      {"en", "app.name", "Dorvo"},   {"de", "app.name", "Dorvo"},
      {"fa", "only.en", "English only"}, {"fa", "no.such", "no.such"}, {"en", "quote", "quote"},
  };
  for (auto& c : cases) EXPECT_EQ(tr{c.lang}.T(c.key), c.want) << c.lang << " " << c.key;
}

TEST_F(I18nTest, PlaceholdersAndDigits) {
  // Integer arguments take the digits of the language, so 3 and 12 become Persian ones here and
  // stay as they are in English.
  EXPECT_EQ(tr{"fa"}.T("pill", "p", 3, "n", 12), "۳ از ۱۲");
  EXPECT_EQ(tr{"en"}.T("pill", "p", 3, "n", 12), "3 / 12");
  // 'size' has no Persian text, so the English one is filled in. The string "12.5" and the double
  // 2.5 both keep their digits, though the language is fa.
  EXPECT_EQ(tr{"fa"}.T("size", "n", "12.5", "x", 2.5), "12.5 MB, 2.5");  // not integers: as they are
  EXPECT_EQ(tr{"fa"}.T("pill", "p", 1, "n"), "۱ از {n}");  // an unpaired last value is ignored
  // digits converts a whole string: the point in 12.5 becomes the Persian decimal separator, while
  // letters and the hyphen stay.
  EXPECT_EQ(tr{"fa"}.digits("12.5 of 0-9"), "۱۲٫۵ of ۰-۹");
  // An unknown language gets Persian digits here, although T gives it English texts.
  EXPECT_EQ(tr{"de"}.digits("12.5"), "۱۲٫۵");
  EXPECT_EQ(tr{"en"}.digits("12.5"), "12.5");
}

TEST(LoadI18n, LinuxWordsReplaceTheirKeysOnLinuxOnly) {
  loadI18n(kSample, "linux");
  EXPECT_EQ(tr{"fa"}.T("dup"), "linux");
  EXPECT_EQ(tr{"en"}.T("pill", "p", 3, "n", 12), "3 of 12");
  EXPECT_EQ(tr{"fa"}.T("pill", "p", 3, "n", 12), "۳ از ۱۲");  // the Persian text is not replaced by English words
  // Loading again starts afresh: no Linux word remains from the load before.
  loadI18n(kSample, "windows");
  EXPECT_EQ(tr{"fa"}.T("dup"), "second");
  EXPECT_EQ(tr{"en"}.T("pill", "p", 3, "n", 12), "3 / 12");

  // Without the Linux table (or with its markers out of order) the texts stay as they are.
  std::string sample = kSample;
  size_t table = sample.find("const faLinux");
  // Ends just before faLinux, so fa, en and DICTS are whole and only the Linux part is gone.
  std::string withoutTable = sample.substr(0, table);
  // Puts the LINUX_WORDS marker ahead of both Linux tables, so the end marker comes before the
  // start. Were the table still read, 'dup' would give "linux" instead of "second".
  std::string tableFirst = withoutTable + "const LINUX_WORDS = {};\n" + sample.substr(table, sample.find("const LINUX_WORDS") - table);
  for (const std::string& text : {withoutTable, tableFirst}) {
    loadI18n(text, "linux");
    EXPECT_EQ(tr{"fa"}.T("dup"), "second");
    EXPECT_EQ(tr{"en"}.T("pill", "p", 3, "n", 12), "3 / 12");
  }
  loadI18n("");
}

TEST(LoadI18n, MissingOrMisorderedMarkersLoadNothing) {
  // Nothing at all, a text without en, and one with en ahead of fa. Entries that could be read are
  // dropped too: 'a' gives back the key, neither 'b' nor 'c'.
  for (const char* text : {"", "const fa = { 'a': 'b' }; const DICTS = {};",
                           "const en = { 'a': 'b' };\nconst fa = { 'a': 'c' };\nconst DICTS = { fa, en };"}) {
    loadI18n(text);
    EXPECT_TRUE(dicts().empty()) << text;
    EXPECT_EQ(tr{"en"}.T("a"), "a");
  }
}

// The texts the host takes from the dictionary for itself.
constexpr const char* kHostKeys[] = {"app.name", "boot.noWebView2", "dlg.open", "dlg.save", "dlg.pdfFiles"};

// The dictionary the program carries: both languages complete, the fixed English texts exact.
TEST(RealDictionary, BothLanguagesHaveTheSameKeysAndExactTexts) {
  auto file = embeddedFile("ui/i18n.js");
  // Stops the test here, since the next line dereferences the result.
  ASSERT_TRUE(file.has_value());
  loadI18n(*file, "windows");
  const auto& fa = dicts().at("fa");
  const auto& en = dicts().at("en");
  EXPECT_EQ(fa.size(), en.size());
  // Equal sizes alone would not do: {a, b} and {a, c} have the same size. Checking both directions
  // also names the missing key.
  for (auto& [key, text] : en) EXPECT_TRUE(fa.count(key)) << "Persian lacks " << key;
  for (auto& [key, text] : fa) EXPECT_TRUE(en.count(key)) << "English lacks " << key;
  for (const char* key : kHostKeys) {
    EXPECT_FALSE(fa.at(key).empty()) << key;
    EXPECT_FALSE(en.at(key).empty()) << key;
  }

  // T is called without arguments below, so placeholders such as {n} must come back untouched. A
  // key that is gone fails as well, because T then returns the key instead of the text.
  std::pair<const char*, const char*> exact[] = {
      {"app.name", "Dorvo"},
      {"boot.noWebView2",
       "Dorvo needs a free part of Windows called WebView2, which is missing on this PC. Open its download page?"},
      {"dlg.open", "Open a PDF file"},
      {"dlg.save", "Save the changes as a new file"},
      {"dlg.pdfFiles", "PDF files"},
      {"pill", "{p} / {n}"},
      {"rec.pageOf", "Page {p} of {n}"},
      {"rec.page", "Page {p}"},
      {"bm.page", "Page {p}"},
      {"goto.hint", "1 to {n}"},
      {"find.count", "{c} of {t}"},
      {"find.many", "More than {n}"},
      {"find.none", "Not found"},
      {"find.busy", "Searching…"},
      {"s.undoSteps.n", "{n} steps"},
      {"about.version", "Version {v}"},
      {"about.site", "For more free apps like this, visit the {site} website"},
      {"about.siteName", "Tuvenmor"},
      {"err.open", "This file could not be opened."},
      {"err.gone", "This file is no longer available. It may have been moved or deleted."},
      {"err.big", "This file is too large (more than 1 GB)."},
      {"err.notPdf", "This is not a PDF file, or it is damaged."},
      {"err.onlyPdf", "Only PDF files can be opened."},
      {"lock.title", "This file is locked"},
      {"lock.wrong", "Wrong password. Please try again."},
      {"print.preparing", "Preparing to print…"},
      {"print.failed", "Could not print."},
      {"print.denied", "The maker of this file does not allow printing it."},
      {"save.msg", "The changes are saved as a new file; the original file stays as it is."},
      {"save.flatten", "Make the forms fixed (no longer changeable, and they look the same everywhere)"},
      {"save.failed", "Could not save. Please try again."},
      {"save.same", "The original file is never changed. Choose another name or place to save."},
      {"saving", "Saving…"},
      {"saved", "Saved"},
      {"nothing", "You have not changed anything yet."},
      {"locked", "This file is locked, so it cannot be edited."},
      {"discard.title", "Changes not saved"},
      {"discard.msg", "If you leave editing now, your changes are lost."},
      {"discard.ok", "Leave without saving"},
      {"discard.keep", "Keep editing"},
      {"edited", " (edited)"},
      {"h.noForm", "This file has no fillable form."},
      {"bar.unbookmark", "Remove this page's bookmark"},
      {"text.fontApp", "Vazirmatn (comes with Dorvo)"},
  };
  for (auto& [key, text] : exact) EXPECT_EQ(tr{"en"}.T(key), text) << key;

  std::pair<const char*, const char*> persian[] = {
      {"app.name", "دوروو"}, {"pill", "{p} از {n}"}, {"about.siteName", "توونمور"}, {"edited", " (ویرایش\u200cشده)"},
  };
  for (auto& [key, text] : persian) EXPECT_EQ(tr{"fa"}.T(key), text) << key;
  EXPECT_EQ(tr{"fa"}.T("rec.pageOf", "p", 3, "n", 120), "صفحهٔ ۳ از ۱۲۰");
  loadI18n("");
}

// On Linux no text, the host's own or the page's, speaks of Windows; the keys stay the same.
TEST(RealDictionary, LinuxTextsNeverSpeakOfWindows) {
  auto file = embeddedFile("ui/i18n.js");
  ASSERT_TRUE(file.has_value());
  loadI18n(*file, "windows");
  // A copy, because the next load replaces the shared dictionary.
  auto windowsTexts = dicts();
  loadI18n(*file, "linux");
  for (auto& [lang, texts] : dicts()) {
    // Linux words may replace texts but not add keys: one extra key would make the sizes differ.
    EXPECT_EQ(texts.size(), windowsTexts[lang].size()) << lang;
    for (const char* key : kHostKeys) EXPECT_TRUE(texts.count(key)) << lang << " " << key;
    for (auto& [key, text] : texts) {
      for (const char* word : {"Windows", "ویندوز", "WebView2"}) {
        EXPECT_EQ(text.find(word), std::string::npos) << lang << " " << key << ": " << text;
      }
    }
  }
  // These keys must have wording of their own on Linux, in both languages; the word search above
  // would not notice a text that was left the same but names none of the three words.
  for (const char* key : {"boot.noWebView2", "s.openWith.sum", "s.newWindow.sum", "night.system"}) {
    EXPECT_NE(tr{"en"}.T(key), windowsTexts["en"][key]) << key;
    EXPECT_NE(tr{"fa"}.T(key), windowsTexts["fa"][key]) << key;
  }
  EXPECT_EQ(tr{"en"}.T("night.system"), "Same as the system");
  EXPECT_EQ(tr{"en"}.T("boot.noWebView2").find("\\"), std::string::npos);  // the quote's escape is resolved
  loadI18n("");
}

}  // namespace
}  // namespace dorvo
