// The stand-in's standard user defaults: one property list per application
// identifier, read at each use, replaced atomically.
#include "platform/standin/user_defaults.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>

#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/standin/property_list.h"
#include "tests/support/binary_plist.h"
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
            "<key>T</key><string>T</string><key>true</key><string>true</string><key>signed</key><string>+0001</string>"
            "<key>minus</key><string>-2</string><key>zeros</key><string>-000</string><key>sign</key><string>+</string>"
            "<key>word</key><string>x1</string>"
            "<key>data</key><data>AQ==</data><key>date</key><date>2021-03-04T05:06:07Z</date>"
            "<key>early</key><date>1999-12-31T23:59:59Z</date></dict></plist>\n");
  struct Row {
    const char* key;
    bool value;
  } rows[] = {{"t", true},    {"f", false},     {"one", true},   {"zero", false},  {"yes", true},     {"no", false},
              {"num", true},  {"data", false},  {"date", false}, {"early", false}, {"absent", false}, {"T", true},
              {"true", true}, {"signed", true}, {"minus", true}, {"zeros", false}, {"sign", false},   {"word", false}};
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

// A write that cannot be finished (past the file-size limit here, as on a
// full disk) fails and leaves the file as it was, with nothing beside it.
TEST_F(UserDefaults, AWriteThatCannotFinishLeavesTheFileAsItWas) {
  std::string original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>text</key><string>" +
      std::string(64 << 10, 'x') + "</string><key>flag</key><false/></dict></plist>\n";
  writeFile(file, original);
  int status = exitStatusInChild([] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit small{4096, 4096};
    if (::setrlimit(RLIMIT_FSIZE, &small) != 0) return 2;
    return pf::userDefaults::setBoolForKey(true, "flag") ? 1 : 0;
  });
  EXPECT_EQ(status, 0) << "1: the write reported success";
  EXPECT_EQ(readFile(file), original);
  for (auto& e : std::filesystem::directory_iterator(home + "/Library/Preferences"))
    EXPECT_EQ(e.path().string(), file) << "a temporary file was left behind";
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
}

TEST_F(UserDefaults, AnUnwritableHomeFailsQuietly) {
  writeFile(home + "/Library", "not a folder");
  EXPECT_FALSE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
}

// The write changes one key and keeps every other value, its kind and the
// file's form (XML or binary). Compared through libplist itself, which knows
// every kind a defaults file can hold.
using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

PlistRef parse(const std::string& bytes) {
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  return PlistRef(root, plist_free);
}

std::string serialized(plist_t node, bool binary) {
  char* bytes = nullptr;
  uint32_t length = 0;
  (binary ? plist_to_bin : plist_to_xml)(node, &bytes, &length);
  std::string out(bytes ? bytes : "", bytes ? length : 0);
  std::free(bytes);
  return out;
}

std::string asXml(plist_t node) {
  return serialized(node, false);
}

// Every kind a host's defaults may hold, nested, with the values that were
// lost before: a date, a UID, the largest unsigned integer.
PlistRef richDefaults() {
  auto root = parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>date</key><date>2021-03-04T05:06:07Z</date>"
      "<key>max</key><integer>18446744073709551615</integer>"
      "<key>min</key><integer>-9223372036854775808</integer>"
      "<key>zero</key><integer>0</integer><key>signed</key><integer> +5 </integer>"
      "<key>real</key><real>0.1</real><key>data</key><data>AAEC</data>"
      "<key>text</key><string>caf\u00e9 &lt;&amp;&gt;</string>"
      "<key>\U0001F600 key</key><string>a\U0001F600b</string>"
      "<key>list</key><array><false/><date>1999-12-31T23:59:59Z</date><dict><key>deep</key><dict/></dict></array>"
      "<key>moveToApplicationsFolderAlertSuppress</key><false/></dict></plist>\n");
  plist_dict_set_item(root.get(), "uid", plist_new_uid(42));
  plist_dict_set_item(plist_array_get_item(plist_dict_get_item(root.get(), "list"), 2), "uid", plist_new_uid(0));
  return root;
}

struct KeepCase {
  const char* name;
  bool binary;
  const char* key;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
  *os << c.name;
}

class UserDefaultsKeep : public UserDefaults, public testing::WithParamInterface<KeepCase> {};

TEST_P(UserDefaultsKeep, TheWriteChangesOnlyItsKeyAndKeepsTheForm) {
  auto original = richDefaults();
  std::string bytes = serialized(original.get(), GetParam().binary);
  writeFile(file, bytes, 0640);
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, GetParam().key));

  auto expected = richDefaults();
  plist_dict_set_item(expected.get(), GetParam().key, plist_new_bool(1));
  std::string written = readFile(file).value_or("");
  EXPECT_EQ(written.rfind("bplist00", 0) == 0, GetParam().binary) << "the file's form changed";
  auto after = parse(written);
  ASSERT_TRUE(after) << written;
  EXPECT_EQ(asXml(after.get()), asXml(expected.get()));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the file's mode is its owner's";
  EXPECT_TRUE(pf::userDefaults::boolForKey(GetParam().key));
}

const KeepCase kKeepCases[] = {
    {"XmlNewKey", false, "flag"},
    {"XmlExistingKey", false, "moveToApplicationsFolderAlertSuppress"},
    {"BinaryNewKey", true, "flag"},
    {"BinaryExistingKey", true, "moveToApplicationsFolderAlertSuppress"},
};
INSTANTIATE_TEST_SUITE_P(Forms, UserDefaultsKeep, testing::ValuesIn(kKeepCases),
                         [](const auto& info) { return std::string(info.param.name); });

// As a host's tools write them by hand: the kinds the earlier writer lost.
TEST_F(UserDefaults, AHandWrittenFileKeepsItsDatesUidsAndLargeIntegers) {
  writeFile(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>when</key><date>2021-03-04T05:06:07Z</date>"
            "<key>ref</key><dict><key>CF$UID</key><integer>7</integer></dict>"
            "<key>max</key><integer>18446744073709551615</integer>"
            "<key>min</key><integer>-9223372036854775808</integer></dict></plist>\n");
  auto before = parse(readFile(file).value_or(""));
  ASSERT_TRUE(before);
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  plist_dict_set_item(before.get(), "flag", plist_new_bool(1));
  auto after = parse(readFile(file).value_or(""));
  ASSERT_TRUE(after);
  EXPECT_EQ(asXml(after.get()), asXml(before.get()));
  EXPECT_NE(asXml(after.get()).find("<integer>18446744073709551615</integer>"), std::string::npos);
  EXPECT_NE(asXml(after.get()).find("<date>2021-03-04T05:06:07Z</date>"), std::string::npos);
}

// Negative zero keeps its sign in the XML form, at the top and nested; the
// other reals stay as they were.
TEST_F(UserDefaults, NegativeZeroKeepsItsSign) {
  writeFile(file,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
            "<key>a</key><real>-0.0</real><key>b</key><real>0</real><key>c</key><real>-0.5</real>"
            "<key>list</key><array><real>2</real><date>2021-03-04T05:06:07Z</date><real>-0</real></array>"
            "</dict></plist>\n");
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  auto after = parse(readFile(file).value_or(""));
  ASSERT_TRUE(after);
  auto real = [](plist_t node) {
    double d = 1;
    if (plist_get_node_type(node) == PLIST_REAL) plist_get_real_val(node, &d);
    return d;
  };
  plist_t list = plist_dict_get_item(after.get(), "list");
  struct Row {
    const char* name;
    plist_t node;
    double value;
  } rows[] = {
      {"a", plist_dict_get_item(after.get(), "a"), -0.0}, {"b", plist_dict_get_item(after.get(), "b"), 0.0},
      {"c", plist_dict_get_item(after.get(), "c"), -0.5}, {"list[0]", plist_array_get_item(list, 0), 2.0},
      {"list[2]", plist_array_get_item(list, 2), -0.0},
  };
  for (auto& r : rows) {
    EXPECT_EQ(real(r.node), r.value) << r.name;
    EXPECT_EQ(std::signbit(real(r.node)), std::signbit(r.value)) << r.name << "\n" << readFile(file).value_or("");
  }
}

// Dates before the year 1000, the platform's distant past among them, keep
// the four digits of year the form has, as other readers require.
TEST_F(UserDefaults, EarlyDatesKeepTheirFourDigitYears) {
  const char* dates[] = {"0001-01-01T00:00:00Z", "0099-12-31T23:59:59Z", "0999-06-15T12:00:00Z",
                         "1000-01-01T00:00:00Z"};
  std::string body;
  for (size_t i = 0; i < std::size(dates); ++i)
    body += "<key>d" + std::to_string(i) + "</key><date>" + dates[i] + "</date>";
  writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                      "<key>list</key><array><date>0001-01-01T00:00:00Z</date></array></dict></plist>\n");
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  std::string written = readFile(file).value_or("");
  for (auto* date : dates)
    EXPECT_NE(written.find("<date>" + std::string(date) + "</date>"), std::string::npos) << date << "\n" << written;
  EXPECT_EQ(written.find("<date>1-"), std::string::npos) << written;
  EXPECT_TRUE(pf::userDefaults::boolForKey("flag"));
}

// { "k": value } in the XML form.
std::string xml(const std::string& value) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>" + value +
         "</dict></plist>\n";
}

// A file that does not hold a dictionary of defaults is never replaced by
// one holding only our key: the answer reads NO and the write fails, logged.
struct UnusableCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const UnusableCase& c, std::ostream* os) {
  *os << c.name;
}

class UserDefaultsUnusable : public UserDefaults, public testing::WithParamInterface<UnusableCase> {};

TEST_P(UserDefaultsUnusable, IsLeftAsItIsAndTheWriteFailsLogged) {
  writeFile(file, GetParam().bytes, 0600);
  standin::clearLog();
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  EXPECT_FALSE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_EQ(readFile(file), GetParam().bytes) << "the file was overwritten";
  auto lines = standin::logLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(file), std::string::npos) << lines[0];
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  for (auto& e : std::filesystem::directory_iterator(home + "/Library/Preferences"))
    EXPECT_EQ(e.path().string(), file) << "a temporary file was left behind";
}

const UnusableCase kUnusableCases[] = {
    {"ArrayAtTheRoot",
     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>a</string>"
     "<true/></array></plist>\n"},
    {"StringAtTheRoot", "<?xml version=\"1.0\"?><plist version=\"1.0\"><string>x</string></plist>"},
    {"NotAPropertyList", "these are not the defaults you are looking for\n"},
    {"TruncatedXml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><true/>"},
    {"TruncatedBinary", std::string("bplist00\xd1\x01\x02", 11)},
    // { "k": "y\xe9" } as an ASCII string: libplist would write other text.
    {"AsciiTextWithOtherBytes", std::string("bplist00\xd1\x01\x02\x51k\x52y\xe9\x08\x0b\x0d"
                                            "\0\0\0\0\0\0\x01\x01"
                                            "\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x10",
                                            51)},
    // { "k": "\u00e9\u0000" }: libplist would write the text cut short.
    {"TextHoldingNul", std::string("bplist00\xd1\x01\x02\x51k\x62\x00\xe9\x00\x00\x08\x0b\x0d"
                                   "\0\0\0\0\0\0\x01\x01"
                                   "\0\0\0\0\0\0\0\x03\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x12",
                                   53)},
    // { "k": "y\u0000z" } as an ASCII string, as the platform writes it.
    {"AsciiTextHoldingNul", binaryPlist({"\xd1\x01\x02", "\x51k", std::string("\x53y\0z", 4)})},
    // { "k": "\uD800a" } in UTF-16, a high surrogate alone (text cut inside a
    // pair): libplist would write the text without it.
    // { "k": 2^64 } and { "k": -1 } as integers of 16 bytes: libplist keeps
    // the low half only, and would write 0 and 2^64 - 1.
    {"IntegerOf2To64", binaryPlist({"\xd1\x01\x02", "\x51k", "\x14" + bigEndian(1, 8) + bigEndian(0, 8)})},
    {"NegativeIntegerOf16Bytes", binaryPlist({"\xd1\x01\x02", "\x51k", "\x14" + std::string(16, '\xff')})},
    // XML integers libplist reads as other numbers: a leading zero as
    // octal, text past the digits dropped, values beyond 64 bits clamped (the
    // negative one to the largest positive).
    {"XmlIntegerWithALeadingZero", xml("<integer>012</integer>")},
    {"XmlIntegerFollowedByLetters", xml("<integer>12abc</integer>")},
    {"XmlIntegerOf2To64", xml("<integer>18446744073709551616</integer>")},
    {"XmlIntegerBelowTheSmallest", xml("<integer>-9223372036854775809</integer>")},
    {"Utf16TextWithALoneSurrogate", binaryPlist({"\xd1\x01\x02", "\x51k", std::string("\x62\xd8\x00\x00\x61", 5)})},
    // A low surrogate alone, and a high one before a character outside the
    // pair range: libplist drops both.
    {"Utf16TextWithALoneLowSurrogate", binaryPlist({"\xd1\x01\x02", "\x51k", std::string("\x62\xdc\x00\x00\x61", 5)})},
    {"Utf16TextWithAHighSurrogateBeforeAnotherCharacter",
     binaryPlist({"\xd1\x01\x02", "\x51k", std::string("\x62\xd8\x00\xe0\x00", 5)})},
};
INSTANTIATE_TEST_SUITE_P(Files, UserDefaultsUnusable, testing::ValuesIn(kUnusableCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UserDefaults, AFolderInThePlaceOfTheFileIsLeftAndTheWriteFailsLogged) {
  makeDirs(file);
  writeFile(file + "/inside", "kept");
  standin::clearLog();
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  EXPECT_FALSE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_EQ(readFile(file + "/inside"), "kept");
  ASSERT_EQ(standin::logLines().size(), 1u);
}

// A named pipe in the place of the file, or a link to one, holds no
// defaults: it is neither waited on nor replaced, and the write fails.
TEST_F(UserDefaults, APipeInThePlaceOfTheFileIsLeftAndTheWriteFails) {
  makeDirs(home + "/Library/Preferences");
  for (bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link to a pipe" : "a pipe");
    std::string pipe = link ? dir / "pipe" : file;
    ::unlink(file.c_str());
    ::unlink(pipe.c_str());
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    if (link) {
      ASSERT_EQ(::symlink(pipe.c_str(), file.c_str()), 0);
    }
    int status = exitStatusInChild([] {
      ::alarm(10);  // ends a reader that waits on the pipe
      return pf::userDefaults::boolForKey("flag") ? 1 : pf::userDefaults::setBoolForKey(true, "flag") ? 2 : 0;
    });
    EXPECT_EQ(status, 0) << "-1: waited on the pipe, 2: the write reported success";
    struct stat st {};
    ASSERT_EQ(::stat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
    ASSERT_EQ(::lstat(file.c_str(), &st), 0);
    EXPECT_EQ(S_ISLNK(st.st_mode), link);
  }
}

TEST_F(UserDefaults, AnEmptyFileHoldsNothingAndIsWritten) {
  writeFile(file, "", 0600);
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  EXPECT_TRUE(pf::userDefaults::boolForKey("flag"));
}

// A link at the file is kept: the write goes to its target, replaced
// atomically beside the target.
TEST_F(UserDefaults, AWriteGoesThroughALinkToItsTarget) {
  std::string elsewhere = dir / "synced";
  makeDirs(elsewhere);
  std::string target = elsewhere + "/tool.plist";
  writeFile(target,
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>other</key><string>kept</string>"
            "</dict></plist>",
            0644);
  makeDirs(home + "/Library/Preferences");
  ASSERT_EQ(::symlink("../../../synced/tool.plist", file.c_str()), 0);

  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
  auto plist = pf::propertyListWithData(readFile(target).value_or(""));
  auto* dict = pf::as<pf::Dictionary>(plist.get());
  ASSERT_TRUE(dict);
  EXPECT_EQ(pf::stringValue(dict->objectForKey("other")), "kept");
  EXPECT_TRUE(pf::as<pf::Number>(dict->objectForKey("flag")));
  EXPECT_TRUE(pf::userDefaults::boolForKey("flag"));
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  for (auto* folder : {&elsewhere, &home})
    for (auto& e : std::filesystem::recursive_directory_iterator(*folder))
      EXPECT_TRUE(e.path() == target || e.path() == file || e.is_directory()) << e.path() << " was left behind";
}

// A link to nothing holds no defaults: it reads NO and is replaced by the
// file, rather than blocking every write.
TEST_F(UserDefaults, ALinkToNothingIsReplacedByTheFile) {
  makeDirs(home + "/Library/Preferences");
  ASSERT_EQ(::symlink((dir / "gone/tool.plist").c_str(), file.c_str()), 0);
  EXPECT_FALSE(pf::userDefaults::boolForKey("flag"));
  ASSERT_TRUE(pf::userDefaults::setBoolForKey(true, "flag"));
  struct stat st {};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_TRUE(pf::userDefaults::boolForKey("flag"));
  EXPECT_FALSE(exists(dir / "gone")) << "nothing is made where the link pointed";
}

// An identifier holding U+0000 names no file of its own (the path would end
// there, at another file); the executable names the file instead. The value
// in UTF-16, and in ASCII as the platform writes text that fits.
TEST(UserDefaultsDomain, AnIdentifierHoldingNulNamesNoOtherFile) {
  const std::string identifierKey = std::string("\x5f\x10\x12") + "CFBundleIdentifier";
  const std::string infoPlists[] = {
      // {CFBundleIdentifier = "tool\0x"} in the binary form, the value in UTF-16.
      std::string("bplist00\xd1\x01\x02\x5f\x10\x12"
                  "CFBundleIdentifier"
                  "\x66\x00t\x00o\x00o\x00l\x00\x00\x00x\x08\x0b\x20"
                  "\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03"
                  "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x2d",
                  80),
      binaryPlist({"\xd1\x01\x02", identifierKey, std::string("\x56tool\0x", 7)}),
  };
  for (auto& info : infoPlists) {
    TempDir dir;
    ScopedEnv home("HOME", dir / "home");
    ScopedEnv bundle("ORVANE_MAIN_BUNDLE", dir / "Tool.app");
    makeBundle(dir / "Tool.app", "org.example.tool");
    writeFile(dir / "Tool.app/Contents/Info.plist", info);
    // Where the text before U+0000 would lead, with or without the extension.
    const std::string others[] = {dir / "home/Library/Preferences/tool", dir / "home/Library/Preferences/tool.plist"};
    const std::string kept = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>k</key><true/></dict></plist>";
    for (auto& other : others) writeFile(other, kept);
    EXPECT_EQ(pf::userDefaults::standardDefaultsPath(),
              dir / ("home/Library/Preferences/" + std::string(program_invocation_short_name) + ".plist"));
    EXPECT_FALSE(pf::userDefaults::boolForKey("k")) << "another file was read";
    pf::userDefaults::setBoolForKey(true, "k");
    for (auto& other : others) EXPECT_EQ(readFile(other), kept) << "another file was written";
  }
}

// An identifier that is no file name (a path, "." or "..", or none at all)
// names no file elsewhere; the executable names the file instead.
TEST(UserDefaultsDomain, AnIdentifierThatIsNoFileNameNamesNoOtherFile) {
  TempDir dir;
  ScopedEnv home("HOME", dir / "home");
  ScopedEnv bundle("ORVANE_MAIN_BUNDLE", dir / "Tool.app");
  const std::string own = dir / ("home/Library/Preferences/" + std::string(program_invocation_short_name) + ".plist");
  for (const std::string id : {"../../../escaped", "org.example/tool", "/abs", ".", "..", ""}) {
    SCOPED_TRACE(id);
    makeBundle(dir / "Tool.app", id);
    EXPECT_EQ(pf::userDefaults::standardDefaultsPath(), own);
    EXPECT_TRUE(pf::userDefaults::setBoolForKey(true, "k"));
    EXPECT_TRUE(exists(own));
    ::unlink(own.c_str());
  }
  EXPECT_FALSE(exists(dir / "escaped.plist"));
  EXPECT_FALSE(exists(dir / "home/Library/Preferences/org.example"));
}

TEST(UserDefaultsDomain, OutsideABundleTheExecutableNamesTheFile) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path());
  ScopedEnv bundle("ORVANE_MAIN_BUNDLE", std::nullopt);
  EXPECT_EQ(pf::userDefaults::standardDefaultsPath(),
            dir.path() + "/Library/Preferences/" + program_invocation_short_name + ".plist");
}

}  // namespace
