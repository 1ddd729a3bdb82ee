// The driver's services in the library: each platform call the pass names
// reaches the platform, with what the pass gave it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/standin/alerts.h"
#include "platform/standin/journal.h"
#include "relocation/move_driver.h"

namespace {

class PlatformServices : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::clearJournal();
    standin::clearLog();
    standin::setApplicationActive(false);
  }
  void TearDown() override { standin::setApplicationActive(std::nullopt); }
  std::unique_ptr<ov::MoveServices> services_ = ov::MakePlatformMoveServices();
};

TEST_F(PlatformServices, ActivationReachesTheApplication) {
  struct Case {
    bool ignoringOtherApps;
    const char* recorded;
  } cases[] = {{true, "YES"}, {false, "NO"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    standin::setApplicationActive(false);
    standin::clearJournal();
    EXPECT_FALSE(services_->isActive());
    services_->activateIgnoringOtherApps(c.ignoringOtherApps);
    auto calls = standin::calls("NSApp activateIgnoringOtherApps:");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{c.recorded});
    EXPECT_TRUE(services_->isActive()) << "the application is the active one now";
  }
}

TEST_F(PlatformServices, IsActiveAsksTheApplication) {
  standin::setApplicationActive(true);
  EXPECT_TRUE(services_->isActive());
  standin::setApplicationActive(false);
  EXPECT_FALSE(services_->isActive());
  EXPECT_EQ(standin::calls("NSApp isActive").size(), 2u);
}

TEST_F(PlatformServices, LogLinesGoToTheSystemLogUnchanged) {
  services_->log("INFO -- a line with %@ left as it is");
  EXPECT_EQ(standin::logLines(), std::vector<std::string>{"INFO -- a line with %@ left as it is"});
}

}  // namespace
