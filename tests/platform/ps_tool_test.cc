// The stand-in /bin/ps program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "platform/standin/journal.h"
#include "platform/standin/programs.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(PsTool, ListsEveryExecutablesPath) {
  TempDir dir;
  std::string exe = testing_support::realPath(dir.path()) + "/A Tool's.app/Contents/MacOS/A Tool's long name";
  testing_support::makeDirs(std::filesystem::path(exe).parent_path());
  std::filesystem::copy_file("/bin/sleep", exe);
  testing_support::Child child(exe, {"600"});
  ASSERT_TRUE(child.started());
  std::error_code ec;
  std::string exeLink = "/proc/" + std::to_string(child.pid()) + "/exe";
  ASSERT_TRUE(testing_support::waitFor([&] { return std::filesystem::read_symlink(exeLink, ec) == exe; }, 10));

  auto r =
      testing_support::run(standin::programFor("/bin/ps"), {"ax", "-o", "comm"}, {{"ORVANE_JOURNAL", dir / "journal"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto listed = lines(r.out);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed[0], "COMM");
  EXPECT_EQ(std::count(listed.begin(), listed.end(), exe), 1);
  EXPECT_NE(std::count(listed.begin(), listed.end(), std::filesystem::read_symlink("/proc/self/exe").string()), 0);
  EXPECT_EQ(standin::readJournalFile(dir / "journal"), (std::vector<standin::Call>{{"ps", {"ax", "-o", "comm"}}}));
}

TEST(PsTool, OtherArgumentsGoToTheSystemsPs) {
  if (::access("/bin/ps", X_OK) != 0) GTEST_SKIP() << "no /bin/ps on this machine (Debian package procps)";
  std::string self = std::to_string(::getpid());
  auto r = testing_support::run(standin::programFor("/bin/ps"), {"-o", "pid=", "-p", self});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  auto start = r.out.find_first_not_of(' ');
  EXPECT_EQ(start == std::string::npos ? r.out : r.out.substr(start), self + "\n");
  auto none = testing_support::run(standin::programFor("/bin/ps"), {"-p", "2147483647"});
  EXPECT_EQ(none.exitCode, 1);
}

}  // namespace
