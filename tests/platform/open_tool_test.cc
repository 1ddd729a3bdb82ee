// The stand-in /usr/bin/open program.
#include <gtest/gtest.h>

#include "platform/standin/programs.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;

void writeBundle(const std::string& bundle, const std::string* executableName) {
  std::string info = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  if (executableName) info += "<key>CFBundleExecutable</key><string>" + *executableName + "</string>";
  testing_support::writeFile(bundle + "/Contents/Info.plist", info + "</dict></plist>\n");
}

// A program that leaves a file named after itself in `dir` when it runs.
void writeMarker(const std::string& path, const std::string& dir, const std::string& name) {
  testing_support::writeFile(path, "#!/bin/sh\necho ran > '" + dir + "/ran-" + name + "'\n", 0755);
}

// The executable is the file Contents/MacOS/<CFBundleExecutable> names: a
// name, never a path that leads out of that folder.
TEST(OpenTool, StartsOnlyTheExecutableInTheBundle) {
  TempDir dir;
  std::string d = dir.path();
  std::string open = standin::programFor("/usr/bin/open");
  writeMarker(d + "/outside", d, "outside");
  writeMarker(d + "/X.app/Contents/MacOS/outside", d, "inner");
  writeMarker(d + "/X.app/Contents/MacOS/Tool", d, "tool");
  writeMarker(d + "/X.app/Contents/MacOS/X", d, "default");
  for (const std::string& name :
       std::vector<std::string>{"../../../outside", "../MacOS/Tool", "/outside", d + "/outside", "..", ".", ""}) {
    SCOPED_TRACE(name);
    writeBundle(d + "/X.app", &name);
    auto r = testing_support::run(open, {d + "/X.app"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "The application " + d + "/X.app cannot be opened.\n");
  }
  std::string tool = "Tool";
  writeBundle(d + "/X.app", &tool);
  EXPECT_EQ(testing_support::run(open, {d + "/X.app"}).exitCode, 0);
  writeBundle(d + "/X.app", nullptr);
  EXPECT_EQ(testing_support::run(open, {d + "/X.app/"}).exitCode, 0);
  EXPECT_TRUE(testing_support::waitFor(
      [&] { return testing_support::exists(d + "/ran-tool") && testing_support::exists(d + "/ran-default"); }, 20));
  EXPECT_FALSE(testing_support::exists(d + "/ran-outside"));
  EXPECT_FALSE(testing_support::exists(d + "/ran-inner"));
}

}  // namespace
