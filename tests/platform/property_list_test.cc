// Property lists from disk, hostile ones included: every reader gets a
// defined answer, never an abort inside the parser.
#include "platform/standin/property_list.h"

#include <gtest/gtest.h>

#include "platform/standin/bundle.h"
#include "platform/standin/user_defaults.h"
#include "relocation/disk_image.h"
#include "tests/support/binary_plist.h"
#include "tests/support/bundles.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using namespace std::string_literals;

// A marker with the count in its low half, or after it as a one-byte integer.
std::string marker(int kind, size_t count) {
  if (count < 15) return std::string(1, static_cast<char>(kind | count));
  return std::string{static_cast<char>(kind | 0xF), '\x10', static_cast<char>(count)};
}
std::string ascii(const std::string& s) {
  return marker(0x50, s.size()) + s;
}
std::string utf16(const std::u16string& s) {
  std::string out = marker(0x60, s.size());
  for (char16_t u : s) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}
std::string dict(const std::vector<std::pair<char, char>>& refs) {
  std::string keys, values;
  for (auto [k, v] : refs) {
    keys += k;
    values += v;
  }
  return marker(0xD0, refs.size()) + keys + values;
}
std::string array(const std::string& refs) {
  return marker(0xA0, refs.size()) + refs;
}
std::string xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

struct Fixture {
  const char* name;
  std::string bytes;
  std::optional<std::string> value;  // of key "k"; nullopt: the file is unreadable
};

const Fixture kFixtures[] = {
    {"binary UTF-16 value with U+0000", binaryPlist({dict({{1, 2}}), ascii("k"), utf16(u"y\0\u00e9"s)}),
     "y\0\xC3\xA9"s},
    {"binary UTF-16 value, plain", binaryPlist({dict({{1, 2}}), ascii("k"), utf16(u"y\u00e9")}), "y\xC3\xA9"},
    {"binary UTF-16 key with U+0000", binaryPlist({dict({{1, 2}, {3, 2}}), ascii("k"), ascii("y"), utf16(u"k\0"s)}),
     std::nullopt},
    // The platform's writer keeps U+0000 in an ASCII string; libplist alone
    // would read it cut short, and the key as another key.
    {"binary ASCII value with U+0000", binaryPlist({dict({{1, 2}}), ascii("k"), ascii("y\0z"s)}), "y\0z"s},
    // Around the length from which a string's count follows its marker.
    {"binary ASCII value with U+0000, 15 long", binaryPlist({dict({{1, 2}}), ascii("k"), ascii("0123456789abc\0z"s)}),
     "0123456789abc\0z"s},
    {"binary ASCII value with U+0000, 16 long", binaryPlist({dict({{1, 2}}), ascii("k"), ascii("0123456789abcd\0z"s)}),
     "0123456789abcd\0z"s},
    {"binary ASCII key with U+0000", binaryPlist({dict({{1, 2}, {3, 2}}), ascii("k"), ascii("y"), ascii("k\0"s)}),
     std::nullopt},
    {"binary key with U+0000 in a nested dictionary",
     binaryPlist(
         {dict({{1, 2}, {3, 4}}), ascii("k"), ascii("y"), ascii("a"), array("\x05"), dict({{6, 2}}), utf16(u"\0"s)}),
     std::nullopt},
    {"XML value with a NUL byte", xml("<dict><key>k</key><string>y\0z</string></dict>"s), std::nullopt},
    {"XML key with a NUL byte", xml("<dict><key>k</key><string>y</string><key>a\0</key><true/></dict>"s), std::nullopt},
    {"XML, plain", xml("<dict><key>k</key><string>y</string></dict>"), "y"},
};

class HostileFile : public testing::TestWithParam<Fixture> {};

TEST_P(HostileFile, PropertyListReadsTheTextWithItsNulOrNothing) {
  auto plist = pf::propertyListWithData(GetParam().bytes);
  auto* root = pf::as<pf::Dictionary>(plist.get());
  if (!GetParam().value) {
    EXPECT_FALSE(plist);
    return;
  }
  ASSERT_TRUE(root);
  EXPECT_EQ(pf::stringValue(root->objectForKey("k")), GetParam().value);
}

TEST_P(HostileFile, InfoPlistOfABundle) {
  TempDir dir;
  makeBundle(dir / "A.app", "org.example.a");
  writeFile(dir / "A.app/Contents/Info.plist", GetParam().bytes);
  EXPECT_EQ(pf::stringValue(pf::bundle::infoValue(dir / "A.app", "k").get()), GetParam().value);
}

TEST_P(HostileFile, HostDefaults) {
  TempDir dir;
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv bundle("ORVANE_MAIN_BUNDLE", dir / "Tool.app");
  makeBundle(dir / "Tool.app", "org.example.tool");
  writeFile(pf::userDefaults::standardDefaultsPath(), GetParam().bytes);
  // Every readable value of "k" begins with y, which reads as YES.
  EXPECT_EQ(pf::userDefaults::boolForKey("k"), GetParam().value.has_value());
}

TEST_P(HostileFile, StringsTable) {
  auto entries = pf::bundle::parseStringsTable(GetParam().bytes);
  if (!GetParam().value) {
    EXPECT_FALSE(entries);
    return;
  }
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (std::vector<std::pair<std::string, std::string>>{{"k", *GetParam().value}}));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HostileFile, testing::ValuesIn(kFixtures), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});

// A date is a date, described as the platform describes one, never a
// string: the stand-in's readers take only strings for text.
TEST(PropertyListDates, AreDatesDescribedAsThePlatformDoes) {
  struct Row {
    const char* stored;
    const char* description;
  } rows[] = {
      {"2021-03-04T05:06:07Z", "2021-03-04 05:06:07 +0000"},
      {"2001-01-01T00:00:00Z", "2001-01-01 00:00:00 +0000"},
      {"0001-01-01T00:00:00Z", "0001-01-01 00:00:00 +0000"},
      {"4001-01-01T00:00:00Z", "4001-01-01 00:00:00 +0000"},
  };
  for (auto& r : rows) {
    auto plist = pf::propertyListWithData(xml("<dict><key>k</key><date>" + std::string(r.stored) + "</date></dict>"));
    auto* root = pf::as<pf::Dictionary>(plist.get());
    ASSERT_TRUE(root) << r.stored;
    pf::Object* date = root->objectForKey("k");
    ASSERT_TRUE(date) << r.stored;
    EXPECT_FALSE(pf::isString(date)) << r.stored;
    EXPECT_EQ(date->description(), r.description);
  }
  // In an array too, in its place.
  auto list = pf::propertyListWithData(xml("<array><string>a</string><date>2021-03-04T05:06:07Z</date></array>"));
  auto* array = pf::as<pf::Array>(list.get());
  ASSERT_TRUE(array && array->count() == 2);
  EXPECT_EQ(array->objectAtIndex(1)->description(), "2021-03-04 05:06:07 +0000");
}

TEST(HostileFile, DiskImageReport) {
  // images / system-entities / dev-entry, then one entity with a key that
  // holds U+0000: the report cannot be read, so no device is found.
  std::vector<std::string> objects = {
      dict({{1, 2}}), ascii("images"), array("\x03"),      dict({{4, 5}}),      ascii("system-entities"),
      array("\x06"),  dict({{7, 8}}),  ascii("dev-entry"), ascii("/dev/loop7"),
  };
  auto report = pf::propertyListWithData(binaryPlist(objects));
  EXPECT_EQ(ov::FindDiskImageDevice(report.get(), "/dev/loop7"), "/dev/loop7");
  objects[6] = dict({{7, 8}, {9, 8}});
  objects.push_back(utf16(u"dev\0"s));
  report = pf::propertyListWithData(binaryPlist(objects));
  EXPECT_FALSE(report);
  EXPECT_EQ(ov::FindDiskImageDevice(report.get(), "/dev/loop7"), std::nullopt);
}

// Arrays nested `depth` deep under the key "k" of the root, the innermost
// holding the string "y". The binary form with references and offsets four
// bytes wide, for many objects.
std::string nestedXml(size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += "<array>";
    close += "</array>";
  }
  return xml("<dict><key>k</key>" + open + "<string>y</string>" + close + "</dict>");
}
std::string nestedBinary(size_t depth) {
  // 0: { 1: 2 }, 1: "k", 2 .. depth+1: arrays, each holding the next, then "y".
  std::vector<std::string> objects = {"\xD1" + bigEndian(1, 4) + bigEndian(2, 4), ascii("k")};
  for (size_t i = 0; i < depth; ++i) objects.push_back("\xA1" + bigEndian(i + 3, 4));
  objects.push_back(ascii("y"));
  return binaryPlist(objects, 4);
}

// Nesting beyond what any defaults file holds is refused before libplist
// builds, walks or frees a tree that deep, each of which recurses once per
// level and would run off the stack; a file nested as deep as the bound
// allows still reads.
TEST(HostileFile, NestedTooDeepIsRefusedNotAStackOverflow) {
  struct Case {
    const char* name;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"XML at the bound", nestedXml(pf::kMaxPropertyListNesting - 1), true},
      {"binary at the bound", nestedBinary(pf::kMaxPropertyListNesting - 1), true},
      {"XML one level more", nestedXml(pf::kMaxPropertyListNesting), false},
      {"binary one level more", nestedBinary(pf::kMaxPropertyListNesting), false},
      {"XML a million deep", nestedXml(1000000), false},
      {"binary a million deep", nestedBinary(1000000), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plist = pf::propertyListWithData(c.bytes);
    EXPECT_EQ(static_cast<bool>(plist), c.reads);
    if (!c.reads) continue;
    // Down to the string at the bottom.
    auto* root = pf::as<pf::Dictionary>(plist.get());
    ASSERT_TRUE(root);
    pf::Object* o = root->objectForKey("k");
    for (size_t i = 0; i + 1 < pf::kMaxPropertyListNesting; ++i) {
      auto* a = pf::as<pf::Array>(o);
      ASSERT_TRUE(a && a->items().size() == 1) << "level " << i;
      o = a->items()[0];
    }
    EXPECT_EQ(pf::stringValue(o), "y");
  }
}

// Arrays `levels` deep, each holding the next twice, under the key "k": a
// few hundred bytes that stand for 2^levels objects once every reference is
// followed.
std::string sharedTwiceBinary(size_t levels) {
  std::vector<std::string> objects = {dict({{1, 2}}), ascii("k")};
  for (size_t i = 0; i < levels; ++i) objects.push_back(array(std::string(2, static_cast<char>(i + 3))));
  objects.push_back(ascii("y"));
  return binaryPlist(objects);
}

// libplist builds a tree, copying a container once for every reference to
// it: a file that would make more objects than it has bytes is refused
// rather than filling the memory. Shared strings and numbers, as the
// platform's writer makes them, and a container named twice still read.
TEST(HostileFile, SharedContainersThatWouldMultiplyAreRefused) {
  EXPECT_FALSE(pf::propertyListWithData(sharedTwiceBinary(20)));
  EXPECT_FALSE(pf::propertyListWithData(sharedTwiceBinary(64)));
  auto shared = pf::propertyListWithData(sharedTwiceBinary(1));
  auto* root = pf::as<pf::Dictionary>(shared.get());
  ASSERT_TRUE(root);
  auto* outer = pf::as<pf::Array>(root->objectForKey("k"));
  ASSERT_TRUE(outer && outer->items().size() == 2);
  // { "k": ["y", "y", "y"], "a": ["y", "y", "y"] }: one array named twice,
  // one string named three times.
  auto small = pf::propertyListWithData(
      binaryPlist({dict({{1, 3}, {2, 3}}), ascii("k"), ascii("a"), array("\x04\x04\x04"), ascii("y")}));
  root = pf::as<pf::Dictionary>(small.get());
  ASSERT_TRUE(root);
  for (const char* key : {"k", "a"}) {
    auto* a = pf::as<pf::Array>(root->objectForKey(key));
    ASSERT_TRUE(a && a->items().size() == 3) << key;
    EXPECT_EQ(pf::stringValue(a->items()[2]), "y");
  }
}

// The host's defaults nested too deep, or multiplying, read NO, and a write
// leaves the file as it is.
TEST(HostileFile, HostDefaultsNestedTooDeepOrMultiplyingAreLeftAsTheyAre) {
  TempDir dir;
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv bundle("ORVANE_MAIN_BUNDLE", dir / "Tool.app");
  makeBundle(dir / "Tool.app", "org.example.tool");
  for (const std::string& bytes : {nestedXml(1000000), nestedBinary(1000000), sharedTwiceBinary(64)}) {
    writeFile(pf::userDefaults::standardDefaultsPath(), bytes);
    EXPECT_FALSE(pf::userDefaults::boolForKey("moveToApplicationsFolderAlertSuppress"));
    EXPECT_FALSE(pf::userDefaults::setBoolForKey(true, "moveToApplicationsFolderAlertSuppress"));
    EXPECT_EQ(readFile(pf::userDefaults::standardDefaultsPath()), bytes);
  }
}

}  // namespace
