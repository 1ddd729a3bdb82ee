// The AppKit gate every newer-service choice shares.
#include <gtest/gtest.h>

#include "orvane/system.h"

namespace {

TEST(AppKitGate, LaterThan10_5ByTheFloorOfTheVersionNumber) {
  struct Case {
    double version;
    bool later;
  } cases[] = {{0, false}, {948.9, false}, {949.0, false}, {949.99, false}, {950.0, true}, {2487.0, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(ov::IsAppKitLaterThan10_5(c.version), c.later);
  }
}

}  // namespace
