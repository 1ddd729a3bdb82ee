// A host may unload the library with dlclose. What the library leaves with
// the platform (a key monitor's handler, the centre's delegate, `delegate`
// itself) lives for the process, so the library's code must stay with it,
// as a library with Objective-C classes stays loaded on macOS.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

TEST(Unloading, MonitorsAndTheDelegateOutliveTheHostsDlclose) {
  TempDir dir;
  auto r = run(buildPath("bin/unloading_host"), {buildPath("lib/liborvane.so")}, {{"HOME", dir / "home"}});
  EXPECT_EQ(r.signal, 0) << r.err;
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("after unloading: 1 handlers, 1 calls\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("delegate kept: yes\n"), std::string::npos) << r.out;
}

}  // namespace
