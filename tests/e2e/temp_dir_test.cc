// The tests' temporary folder is named by its own path, whatever TMPDIR
// looks like: the programs run in it see it by that path, and tests compare
// what they report with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(TempDir, IsNamedByItsOwnPathThoughTmpdirIsALinkOrEndsInASlash) {
  TempDir top;
  testing_support::makeDirs(top / "real");
  ASSERT_EQ(::symlink((top / "real").c_str(), (top / "link").c_str()), 0);
  struct {
    std::string tmpdir, under;
  } rows[] = {
      {top / "link", top / "real/"},
      {top / "real/", top / "real/"},
      {top / "link//", top / "real/"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.tmpdir);
    ScopedEnv tmpdir("TMPDIR", row.tmpdir);
    TempDir dir;
    EXPECT_EQ(dir.path().rfind(row.under + "orvane-test-", 0), 0u) << dir.path();
    EXPECT_EQ(dir.path(), testing_support::realPath(dir.path()));
  }
}

}  // namespace
