// The stand-in /usr/bin/open program.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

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

// An application opened from a host that blocks or ignores signals starts
// as one the desktop starts, with none blocked or ignored: it would keep the
// host's blocked SIGTERM and ignored SIGPIPE through the relaunch otherwise.
TEST(OpenTool, OpenedApplicationStartsWithTheDefaultSignalState) {
  TempDir dir;
  std::string d = dir.path();
  std::string name = "X";
  writeBundle(d + "/X.app", &name);
  // What the program itself started with: grep's own status, read after
  // bash hands over to it (dash would clear the mask before).
  testing_support::writeFile(d + "/X.app/Contents/MacOS/X",
                             "#!/bin/bash\nexec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + d + "/state'\n",
                             0755);
  sigset_t blocked, saved;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved), 0);
  struct sigaction ignore {};
  struct sigaction savedPipe {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  auto r = testing_support::run(standin::programFor("/usr/bin/open"), {d + "/X.app"});
  sigaction(SIGPIPE, &savedPipe, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto state = [&] { return testing_support::readFile(d + "/state").value_or(""); };
  ASSERT_TRUE(testing_support::waitFor([&] { return state().find("SigIgn:") != std::string::npos; }, 20));
  // The C library's own signals above 31 keep what they had.
  auto bits = [&](const std::string& field) {
    auto at = state().find(field + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(state().substr(at + field.size() + 2, 16), nullptr, 16);
  };
  EXPECT_EQ(bits("SigBlk"), 0u) << state();
  EXPECT_EQ(bits("SigIgn") & 0x7fffffffu, 0u) << state();
}

}  // namespace
