// Bundles as the relocation texts find them: strings tables in both of the
// platform's forms, the language a table is taken in, and the bundle that
// holds a class.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "include/orvane/QJMoveApplication.h"
#include "platform/standin/bundle.h"
#include "platform/standin/files.h"
#include "platform/standin/strings_table.h"
#include "tests/support/bundles.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using Entries = std::vector<std::pair<std::string, std::string>>;

TEST(StringsTable, ParseTable) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<Entries> entries;
  } rows[] = {
      {"classic", "/* a comment */\n\"Do Not Move\" = \"Nicht bewegen\";\n// line comment\n\"k\"=\"v\";",
       Entries{{"Do Not Move", "Nicht bewegen"}, {"k", "v"}}},
      {"escapes", R"("a\"b" = "c\\d\ne\tf";)", Entries{{"a\"b", "c\\d\ne\tf"}}},
      {"unicode escapes", R"("x" = "\U00e9\u00FC";)", Entries{{"x", "\xC3\xA9\xC3\xBC"}}},
      {"surrogate pair", R"("x" = "\UD83D\UDE00";)", Entries{{"x", "\xF0\x9F\x98\x80"}}},
      {"bare words and key alone", "key = value.1;\n\"solo\";", Entries{{"key", "value.1"}, {"solo", "solo"}}},
      {"empty", "", Entries{}},
      {"UTF-8 mark", "\xEF\xBB\xBF\"a\" = \"b\";", Entries{{"a", "b"}}},
      {"UTF-16LE", std::string("\xFF\xFE\"\0a\0\"\0=\0\"\0\xE9\0\"\0;\0", 18), Entries{{"a", "\xC3\xA9"}}},
      {"XML property list",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
       Entries{{"a", "b"}}},
      {"classic, <plist in a comment", "/* <plist version=\"1.0\"> */\n\"a\" = \"b\";", Entries{{"a", "b"}}},
      {"classic, <?xml in a line comment", "// <?xml version=\"1.0\"?>\n\"a\" = \"<plist>\";",
       Entries{{"a", "<plist>"}}},
      {"XML after a UTF-8 mark and blank lines",
       "\xEF\xBB\xBF\n\n  <?xml version=\"1.0\"?><plist "
       "version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
       Entries{{"a", "b"}}},
      {"XML without a declaration", "<plist version=\"1.0\"><dict><key>a</key><string>b</string></dict></plist>",
       Entries{{"a", "b"}}},
      {"escapes at the edges of each UTF-8 length", R"("x" = "\U007F\U0080\U07FF\U0800\UFFFD";)",
       Entries{{"x", "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBD"}}},
      {"high surrogate before another character", R"("x" = "\UD83D\U0041";)", std::nullopt},
      {"low surrogate alone", R"("x" = "\UDE00";)", std::nullopt},
      {"UTF-16BE", std::string("\xFE\xFF\0\"\0a\0\"\0=\0\"\0\xE9\0\"\0;", 18), Entries{{"a", "\xC3\xA9"}}},
      {"UTF-16 of an odd length", std::string("\xFF\xFE\"\0a\0\"\0;\0;", 11), std::nullopt},
      {"escape with a letter past f", R"("x" = "\U00eg";)", std::nullopt},
      {"missing semicolon", "\"a\" = \"b\"", std::nullopt},
      {"unclosed quote", "\"a\" = \"b;", std::nullopt},
      {"unclosed comment", "\"a\" = \"b\"; /* ", std::nullopt},
      {"broken pair", R"("x" = "\UD83D";)", std::nullopt},
      {"XML that is not a dictionary", "<?xml version=\"1.0\"?><plist><array/></plist>", std::nullopt},
  };
  for (auto& r : rows) EXPECT_EQ(pf::bundle::parseStringsTable(r.bytes), r.entries) << r.name;
}

// As in a dictionary made from the table, a later entry for a key wins.
TEST(StringsTable, ALaterEntryForAKeyWins) {
  TempDir dir;
  writeFile(dir / "t.strings", "\"k\" = \"one\";\n\"a\" = \"x\";\n\"k\" = \"two\";\n\"k\" = \"three\";\n");
  auto* table = pf::bundle::stringsTableAtPath(dir / "t.strings");
  ASSERT_TRUE(table);
  ASSERT_TRUE(table->find("k"));
  EXPECT_EQ(*table->find("k"), "three");
  ASSERT_TRUE(table->find("a"));
  EXPECT_EQ(*table->find("a"), "x");
  EXPECT_EQ(table->entries.size(), 2u);
}

TEST(StringsTable, LanguageOrder) {
  struct Row {
    std::optional<std::string> orvane, lang;
    std::vector<std::string> order;
  } rows[] = {
      {"de:fr_CA", "es_ES.UTF-8", {"de", "fr_CA", "fr-CA", "fr", "en", "English", "Base"}},
      {std::nullopt, "de_DE.UTF-8@euro", {"de_DE", "de-DE", "de", "en", "English", "Base"}},
      {std::nullopt, "C", {"en", "English", "Base"}},
      {std::nullopt, std::nullopt, {"en", "English", "Base"}},
  };
  for (auto& r : rows) {
    ScopedEnv a("ORVANE_LANGUAGE", r.orvane);
    ScopedEnv b("LANG", r.lang);
    EXPECT_EQ(pf::bundle::preferredLocalizations(), r.order) << r.orvane.value_or("-") << " " << r.lang.value_or("-");
  }
}

TEST(StringsTable, LookupTakesTheFirstLanguageWithATable) {
  TempDir dir;
  std::string bundle = dir / "Tool.app";
  makeBundle(bundle, "org.example.tool");
  writeFile(bundle + "/Contents/Resources/de.lproj/MoveApplication.strings", "\"Do Not Move\" = \"Nicht bewegen\";\n");
  writeFile(bundle + "/Contents/Resources/en.lproj/MoveApplication.strings", "\"Do Not Move\" = \"Leave it\";\n");
  writeFile(bundle + "/Contents/Resources/fr.lproj/MoveApplication.strings", "broken");
  // Folders for a region come spelled either way.
  writeFile(bundle + "/Contents/Resources/pt-BR.lproj/MoveApplication.strings", "\"Do Not Move\" = \"Não mover\";\n");
  writeFile(bundle + "/Contents/Resources/zh_TW.lproj/MoveApplication.strings", "\"Do Not Move\" = \"不要移動\";\n");
  pf::Bundle* b = pf::bundleAtPath(bundle);
  struct Row {
    const char* languages;
    const char* key;
    const char* value;
    const char* table;
    std::string answer;
  } rows[] = {
      {"de", "Do Not Move", "", "MoveApplication", "Nicht bewegen"},
      {"de", "Missing", "", "MoveApplication", "Missing"},
      {"de", "Missing", "Fallback", "MoveApplication", "Fallback"},
      {"fr", "Do Not Move", "", "MoveApplication", "Leave it"},  // a broken table counts as none
      {"ja", "Do Not Move", "", "MoveApplication", "Leave it"},
      {"pt_BR", "Do Not Move", "", "MoveApplication", "Não mover"},
      {"pt-BR", "Do Not Move", "", "MoveApplication", "Não mover"},
      {"zh-TW", "Do Not Move", "", "MoveApplication", "不要移動"},
      {"de", "Do Not Move", "", "Other", "Do Not Move"},
      {"de", "Do Not Move", "", "", "Do Not Move"},  // "Localizable", absent
  };
  for (auto& r : rows) {
    ScopedEnv lang("ORVANE_LANGUAGE", r.languages);
    EXPECT_EQ(b->localizedStringForKey(r.key, r.value, r.table), r.answer) << r.languages << " " << r.key;
  }
  EXPECT_EQ(pf::bundleAtPath(bundle), b) << "one object per bundle";
}

// The platform reads a bundle's table once per language and keeps it: a
// later change to the file is not seen, a table that was missing is looked
// for again.
TEST(StringsTable, ATableIsReadOncePerBundleAndLanguage) {
  TempDir dir;
  std::string bundle = dir / "Tool.app";
  makeBundle(bundle, "org.example.tool");
  std::string de = bundle + "/Contents/Resources/de.lproj/MoveApplication.strings";
  std::string en = bundle + "/Contents/Resources/en.lproj/MoveApplication.strings";
  pf::Bundle* b = pf::bundleAtPath(bundle);
  ScopedEnv lang("ORVANE_LANGUAGE", "de");
  EXPECT_EQ(b->localizedStringForKey("k", "", "MoveApplication"), "k") << "no table yet";
  writeFile(de, "\"k\" = \"eins\";");
  writeFile(en, "\"k\" = \"one\";");
  EXPECT_EQ(b->localizedStringForKey("k", "", "MoveApplication"), "eins");
  writeFile(de, "\"k\" = \"zwei\";");
  EXPECT_EQ(b->localizedStringForKey("k", "", "MoveApplication"), "eins") << "read once";
  ScopedEnv english("ORVANE_LANGUAGE", "en");
  EXPECT_EQ(b->localizedStringForKey("k", "", "MoveApplication"), "one") << "each language its own table";
}

// A bundle's files that are no files (a named pipe no one writes) read as
// absent instead of waiting for a writer.
TEST(BundleFiles, APipeReadsAsNoFile) {
  TempDir dir;
  std::string bundle = dir / "Piped.app";
  makeBundle(bundle, "org.example.piped");
  std::string info = bundle + "/Contents/Info.plist";
  std::string table = bundle + "/Contents/Resources/en.lproj/MoveApplication.strings";
  writeFile(table, "");
  for (auto& path : {info, table}) {
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  }
  auto read = std::async(std::launch::async, [&] {
    ScopedEnv lang("ORVANE_LANGUAGE", "en");
    bool infoIsNil = !pf::bundle::infoValue(bundle, "CFBundleIdentifier");
    return std::make_pair(infoIsNil, pf::bundleAtPath(bundle)->localizedStringForKey("k", "", "MoveApplication"));
  });
  bool done = true;
  for (auto& path : {info, table}) {
    if (read.wait_for(std::chrono::seconds(3)) == std::future_status::ready) break;
    done = false;
    // Let the stuck reader go: a writer that comes and goes gives it the end.
    int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  auto [infoIsNil, text] = read.get();
  EXPECT_TRUE(done) << "waited on a pipe";
  EXPECT_TRUE(infoIsNil);
  EXPECT_EQ(text, "k");
}

// Nor are devices: only a regular file is read, as a device may never end
// (a table linked to /dev/zero would be read until memory runs out).
TEST(BundleFiles, ADeviceReadsAsNoFile) {
  TempDir dir;
  std::string bundle = dir / "Device.app";
  makeBundle(bundle, "org.example.device");
  std::string info = bundle + "/Contents/Info.plist";
  std::string table = bundle + "/Contents/Resources/en.lproj/MoveApplication.strings";
  makeDirs(bundle + "/Contents/Resources/en.lproj");
  ASSERT_EQ(::unlink(info.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", info.c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", table.c_str()), 0);
  EXPECT_FALSE(standin::readFile("/dev/null"));
  EXPECT_FALSE(standin::readFile(info));
  EXPECT_FALSE(pf::bundle::infoValue(bundle, "CFBundleIdentifier"));
  EXPECT_EQ(pf::bundle::stringsTableAtPath(table), nullptr) << "a device is no table";
  EXPECT_EQ(standin::readFile(dir.path()), std::nullopt) << "nor is a folder";
}

// In the test program the class lies in no bundle, so its bundle is the
// main one; inside an application the library's own bundle is checked end
// to end.
TEST(BundleForClass, OutsideABundleIsTheMainBundle) {
  TempDir dir;
  ScopedEnv main("ORVANE_MAIN_BUNDLE", dir / "Host.app");
  auto* b = pf::as<pf::Bundle>(Wendrel::bundle());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundlePath(), dir / "Host.app");
  EXPECT_STREQ(OVClassName(b), "NSBundle");
  ScopedEnv none("ORVANE_MAIN_BUNDLE", std::nullopt);
  auto* bare = pf::as<pf::Bundle>(Wendrel::bundle());
  ASSERT_TRUE(bare) << "never nil";
  EXPECT_EQ(bare->bundlePath() + "/" + program_invocation_short_name, realPath("/proc/self/exe"));
}

}  // namespace
