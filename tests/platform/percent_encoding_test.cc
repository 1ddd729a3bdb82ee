// The one percent-encoder of file URLs and trash info files.
#include "platform/standin/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(PercentEncoding, PathsKeepSegmentCharactersAndEscapeTheRest) {
  struct Case {
    std::string path;
    std::string encoded;
  } cases[] = {
      {"", ""},
      {"/Applications/Tool.app", "/Applications/Tool.app"},
      {"/a b", "/a%20b"},
      {"/it's (1)!", "/it's%20(1)!"},
      {"/$&*+,;=:@~-._", "/$&*+,;=:@~-._"},
      {"/100%", "/100%25"},
      {"/\"q\"?#[]", "/%22q%22%3F%23%5B%5D"},
      {"/\xc3\xa9", "/%C3%A9"},
      {"/nul\0byte"s, "/nul%00byte"},
      {"/line\nend", "/line%0Aend"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(standin::percentEncodePath(c.path), c.encoded);
    EXPECT_EQ(standin::percentDecode(c.encoded), c.path);
  }
}

TEST(PercentEncoding, DecodingLeavesIncompleteEscapesAlone) {
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {{"%", "%"}, {"%4", "%4"}, {"%zz", "%zz"}, {"a%41", "aA"}, {"%4a%4A", "JJ"}, {"%%41", "%A"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(standin::percentDecode(c.text), c.decoded);
  }
}

}  // namespace
