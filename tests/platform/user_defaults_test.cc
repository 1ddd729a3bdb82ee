// The stand-in's standard user defaults: one property list per application
// identifier, read at each use, replaced atomically.
#include "platform/user_defaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/objects.h"
#include "platform/property_list.h"
#include "tests/support/bundles.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

class UserDefaults : public testing::Test {
 protected:
  TempDir dir;
  std::string home = dir / "home";
  ScopedEnv homeEnv{"HOME", home};
  ScopedEnv bundleEnv{"ORVANE_MAIN_BUNDLE", dir / "Tool.app"};
  std::string file = home + "/Library/Preferences/org.example.tool.plist";

  void SetUp() override { makeBundle(dir / "Tool.app", "org.example.tool"); }
};

TEST_F(UserDefaults, MissingReadsNoAndAWriteLastsInAPropertyList) {
  EXPECT_EQ(pf::userDefaults::standardDefaultsPath(), file);
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  EXPECT_FALSE(exists(file)) << "reading writes nothing";
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_TRUE(pf::userDefaults::boolForKey("flag"));
  auto plist = pf::propertyListWithData(readFile(file).value_or(""));
  auto* dict = pf::as<pf::Dictionary>(plist.get());
  ASSERT_TRUE(dict);
  auto* value = pf::as<pf::Number>(dict->objectForKey("flag"));
  ASSERT_TRUE(value);
  EXPECT_EQ(value->kind(), pf::Number::Kind::Bool);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (auto& e : std::filesystem::directory_iterator(home + "/Library/Preferences"))
    EXPECT_EQ(e.path().string(), file) << "a temporary file was left behind";
}

TEST_F(UserDefaults, OtherKeysStayAndStoredValuesReadAsThePlatformReadsThem) {
  writeFile(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>t</key><true/><key>f</key><false/><key>one</key><integer>1</integer>"
            "<key>zero</key><integer>0</integer><key>yes</key><string>YES</string>"
            "<key>no</key><string>no</string><key>num</key><string> 007</string>"
            "<key>data</key><data>AQ==</data></dict></plist>\n");
  struct Row {
    const char* key;
    bool value;
  } rows[] = {{"t", true},   {"f", false},  {"one", true},   {"zero", false},  {"yes", true},
              {"no", false}, {"num", true}, {"data", false}, {"absent", false}};
  for (auto& r : rows) EXPECT_EQ(pf::userDefaults::boolForKey(r.key), r.value) << r.key;
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "f"));
  for (auto& r : rows) EXPECT_EQ(pf::userDefaults::boolForKey(r.key), r.value || std::string(r.key) == "f") << r.key;
}

TEST_F(UserDefaults, ReadersNeverSeeAHalfWrittenFile) {
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "seed"));
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 200; ++i) pf::userDefaults::setBoolForKey(i % 2 == 0, "k" + std::to_string(i % 7));
    done = true;
  });
  int reads = 0;
  while (!done) {
    auto plist = pf::propertyListWithData(readFile(file).value_or(""));
    auto* dict = pf::as<pf::Dictionary>(plist.get());
    ASSERT_TRUE(dict) << "read a file that does not parse";
    ASSERT_TRUE(dict->objectForKey("seed"));
    ++reads;
  }
  writer.join();
  EXPECT_GT(reads, 0);
}

TEST_F(UserDefaults, AnUnwritableHomeFailsQuietly) {
  writeFile(home + "/Library", "not a folder");
  EXPECT_FALSE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
}

TEST(UserDefaultsDomain, OutsideABundleTheExecutableNamesTheFile) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path());
  ScopedEnv bundle("ORVANE_MAIN_BUNDLE", std::nullopt);
  EXPECT_EQ(pf::userDefaults::standardDefaultsPath(),
            dir.path() + "/Library/Preferences/" + program_invocation_short_name + ".plist");
}

}  // namespace
