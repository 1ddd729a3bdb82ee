#include "platform/runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <thread>

#include "include/orvane/objects.h"
#include "platform/standin/journal.h"

namespace {

int gRuns = 0;
void countRun() {
  ++gRuns;
}
void postAnother() {
  ++gRuns;
  pf::dispatchAsyncMain(countRun);
}

TEST(Runtime, MainThreadIsTheProcessFirstThread) {
  EXPECT_TRUE(pf::isMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = pf::isMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST(Runtime, MainQueueRunsOnlyWhenTheMainThreadDrainsIt) {
  gRuns = 0;
  std::thread([] { pf::dispatchAsyncMain(postAnother); }).join();
  EXPECT_EQ(gRuns, 0) << "posting does not run the work";
  size_t drainedElsewhere = 1;
  std::thread([&] { drainedElsewhere = OVMainQueueDrain(); }).join();
  EXPECT_EQ(drainedElsewhere, 0u);
  EXPECT_EQ(OVMainQueueDrain(), 2u) << "work posted by the work runs in the same drain";
  EXPECT_EQ(gRuns, 2);
  EXPECT_EQ(OVMainQueueDrain(), 0u);
}

TEST(Runtime, AppKitVersionIsReadAtEachUse) {
  standin::setAppKitVersionNumber(std::nullopt);
  unsetenv("ORVANE_APPKIT_VERSION");
  EXPECT_EQ(pf::appKitVersionNumber(), standin::kDefaultAppKitVersion);
  setenv("ORVANE_APPKIT_VERSION", "949.5", 1);
  EXPECT_EQ(pf::appKitVersionNumber(), 949.5);
  standin::setAppKitVersionNumber(1187.0);
  EXPECT_EQ(pf::appKitVersionNumber(), 1187.0) << "a test's setting wins over the environment";
  standin::setAppKitVersionNumber(std::nullopt);
  EXPECT_EQ(pf::appKitVersionNumber(), 949.5);
  unsetenv("ORVANE_APPKIT_VERSION");
}

TEST(Runtime, LogLinesAreCapturedAndJournaled) {
  standin::clearLog();
  standin::clearJournal();
  testing::internal::CaptureStderr();
  pf::NSLog("INFO -- a line with %@ left alone");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(standin::logLines(), std::vector<std::string>{"INFO -- a line with %@ left alone"});
  EXPECT_EQ(standin::calls("NSLog").size(), 1u);
  // The platform's prefix: date, time with milliseconds, process[pid:tid].
  EXPECT_TRUE(err.ends_with("] INFO -- a line with %@ left alone\n")) << err;
  EXPECT_NE(err.find("[" + std::to_string(pf::processIdentifier()) + ":"), std::string::npos) << err;
}

TEST(Journal, FileRecordsSurviveTabsNewlinesAndBackslashes) {
  char path[] = "/tmp/orvane-journal-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("ORVANE_JOURNAL", path, 1);
  standin::record("call\tname", {"a\tb", "line\nbreak", "back\\slash\\n", ""});
  unsetenv("ORVANE_JOURNAL");
  auto calls = standin::readJournalFile(path);
  unlink(path);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], (standin::Call{"call\tname", {"a\tb", "line\nbreak", "back\\slash\\n", ""}}));
}

// A record another process is still writing has no newline yet: it is not
// read until it is whole, so no reader sees its arguments cut short.
TEST(Journal, ARecordWithoutItsNewlineIsNotReadYet) {
  char path[] = "/tmp/orvane-journal-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  std::string text = "whole\targ\nopen launched\t/pa";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  auto calls = standin::readJournalFile(path);
  unlink(path);
  EXPECT_EQ(calls, (std::vector<standin::Call>{{"whole", {"arg"}}}));
}

}  // namespace
