// The stand-in /usr/bin/xattr program.
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "platform/standin/journal.h"
#include "platform/standin/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

constexpr const char* kQuarantine = "user.com.apple.quarantine";

bool has(const std::string& path, const char* name = kQuarantine) {
  return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

void mark(const std::string& path, const char* name = kQuarantine) {
  ASSERT_EQ(::setxattr(path.c_str(), name, "0081;1", 6, 0), 0) << path;
}

class XattrTool : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::writeFile(dir / "B.app/Contents/MacOS/B", "b", 0755);
    testing_support::writeFile(dir / "B.app/Contents/Info.plist", "i");
    for (auto rel : {"B.app", "B.app/Contents", "B.app/Contents/MacOS/B", "B.app/Contents/Info.plist"}) mark(dir / rel);
    mark(dir / "B.app", "user.other");
  }
  testing_support::ProcessResult xattr(const std::vector<std::string>& args) {
    return testing_support::run(standin::programFor("/usr/bin/xattr"), args, {{"ORVANE_JOURNAL", dir / "journal"}});
  }
  TempDir dir;
};

TEST_F(XattrTool, RemovesFromTheFolderAloneOrFromEverythingInside) {
  auto r = xattr({"-d", "com.apple.quarantine", dir / "B.app"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(has(dir / "B.app"));
  EXPECT_TRUE(has(dir / "B.app", "user.other"));
  EXPECT_TRUE(has(dir / "B.app/Contents/MacOS/B"));

  r = xattr({"-d", "-r", "com.apple.quarantine", dir / "B.app"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (auto rel : {"B.app/Contents", "B.app/Contents/MacOS/B", "B.app/Contents/Info.plist"})
    EXPECT_FALSE(has(dir / rel)) << rel;
  EXPECT_TRUE(has(dir / "B.app", "user.other"));

  auto journal = standin::readJournalFile(dir / "journal");
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[1].name, "xattr");
  EXPECT_EQ(journal[1].args, (std::vector<std::string>{"-d", "-r", "com.apple.quarantine", dir / "B.app"}));
}

TEST_F(XattrTool, ReportsWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  } cases[] = {
      {{"-d", "com.apple.nothing", dir / "B.app"}, 1},      {{"-d", "-r", "com.apple.nothing", dir / "B.app"}, 0},
      {{"-d", "com.apple.quarantine", dir / "missing"}, 1}, {{"-d"}, 2},
      {{"-x", "com.apple.quarantine", dir / "B.app"}, 2},   {{"com.apple.quarantine", dir / "B.app"}, 2},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(xattr(c.args).exitCode, c.exitCode);
  }
  EXPECT_TRUE(has(dir / "B.app"));
}

}  // namespace
