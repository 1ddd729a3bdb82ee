// scripts/install-deps.sh on a machine that has none of its packages, as a
// normal user: the install line it prints names a package for every tool the
// README's build, install and consumer commands run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

// The words of the "sudo apt-get install ..." line, after "install".
std::set<std::string> packagesNamed(const std::string& err) {
  const std::string lead = "install them with: sudo apt-get install ";
  auto at = err.find(lead);
  if (at == std::string::npos) return {};
  std::istringstream line(err.substr(at + lead.size(), err.find('\n', at) - at - lead.size()));
  std::set<std::string> out;
  for (std::string word; line >> word;) out.insert(word);
  return out;
}

TEST(InstallDeps, NamesAPackageForEveryToolOfTheReadmesBuilds) {
  TempDir dir;
  // Nothing installed, not root; an apt-get that leaves a mark if run.
  writeFile(dir / "bin/dpkg-query", "#!/bin/sh\nexit 1\n", 0755);
  writeFile(dir / "bin/id", "#!/bin/sh\necho 1000\n", 0755);
  writeFile(dir / "bin/apt-get", "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n", 0755);
  const char* path = std::getenv("PATH");
  auto r = run("/bin/bash", {sourcePath("scripts/install-deps.sh")},
               {{"PATH", dir / "bin" + ":" + (path ? path : "/usr/bin:/bin")}});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_FALSE(exists(dir / "bin/apt-get.ran"));
  auto packages = packagesNamed(r.err);
  // cmake --preset (Ninja), a consumer's cmake with CMake's default
  // generator (make), cc and pkg-config for the pkg-config consumer.
  for (const char* package : {"cmake", "ninja-build", "make", "g++", "pkg-config", "libplist-dev", "libgtest-dev"})
    EXPECT_TRUE(packages.count(package)) << package << " is not named:\n" << r.err;
}

}  // namespace
