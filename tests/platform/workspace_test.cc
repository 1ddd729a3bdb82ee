// The stand-in workspace's running applications, among real processes.
#include "platform/workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/standin/workspace.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::Child;
using testing_support::TempDir;

std::string infoPlist(const std::string& identifier) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
         "<string>" +
         identifier + "</string></dict></plist>\n";
}

// The application of ours among the running ones, found by its process.
pf::Ref<> applicationOf(pid_t pid) {
  for (auto& app : pf::workspace::runningApplications()) {
    auto* a = pf::as<pf::RunningApplication>(app.get());
    if (a && a->processIdentifier() == pid) return app;
  }
  return nullptr;
}

// Starts a copy of a real program as the bundle's executable and waits
// until the system shows it running from there.
std::unique_ptr<Child> startInBundle(const std::string& bundle) {
  std::string exe = bundle + "/Contents/MacOS/Tool";
  testing_support::makeDirs(bundle + "/Contents/MacOS");
  std::filesystem::copy_file("/bin/sleep", exe);
  auto child = std::make_unique<Child>(exe, std::vector<std::string>{"600"});
  std::error_code ec;
  std::string link = "/proc/" + std::to_string(child->pid()) + "/exe";
  if (!child->started() ||
      !testing_support::waitFor([&] { return std::filesystem::read_symlink(link, ec) == exe; }, 10))
    return nullptr;
  return child;
}

// An application's identifier is read from its bundle when asked for, not
// while the list is made: a bundle whose Info.plist changes (or first
// appears) between the two answers with what it holds when asked.
TEST(RunningApplications, ReadTheIdentifierWhenAskedFor) {
  TempDir tmp;
  std::string root = testing_support::realPath(tmp.path());
  struct Case {
    const char* name;
    std::optional<std::string> atListing;  // nullopt: no Info.plist yet
    std::string whenAsked;
  } cases[] = {
      {"Changed", "com.example.before", "com.example.after"},
      {"Appeared", std::nullopt, "com.example.late"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bundle = root + "/" + c.name + ".app";
    if (c.atListing) testing_support::writeFile(bundle + "/Contents/Info.plist", infoPlist(*c.atListing));
    auto child = startInBundle(bundle);
    ASSERT_TRUE(child);

    pf::Ref<> app = applicationOf(child->pid());
    ASSERT_TRUE(app);
    EXPECT_EQ(pf::urlPath(pf::runningApplication::bundleURL(app.get())), bundle);
    testing_support::writeFile(bundle + "/Contents/Info.plist", infoPlist(c.whenAsked));
    EXPECT_EQ(pf::stringValue(pf::runningApplication::bundleIdentifier(app.get())), c.whenAsked);
    // Once read, it stays what it was.
    testing_support::writeFile(bundle + "/Contents/Info.plist", infoPlist("com.example.later"));
    EXPECT_EQ(pf::stringValue(pf::runningApplication::bundleIdentifier(app.get())), c.whenAsked);
  }
}

TEST(RunningApplications, ABundleWithoutIdentifierAnswersNil) {
  TempDir tmp;
  auto child = startInBundle(testing_support::realPath(tmp.path()) + "/Plain.app");
  ASSERT_TRUE(child);
  pf::Ref<> app = applicationOf(child->pid());
  ASSERT_TRUE(app);
  EXPECT_EQ(pf::runningApplication::bundleIdentifier(app.get()), nullptr);
  EXPECT_EQ(pf::runningApplication::bundleIdentifier(nullptr), nullptr);
  EXPECT_EQ(pf::runningApplication::bundleURL(nullptr), nullptr);
}

}  // namespace
