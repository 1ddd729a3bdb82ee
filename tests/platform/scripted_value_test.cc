// The stand-in's one shape of scripted answer: in-process first, then the
// environment, read at each use.
#include "platform/standin/scripted_value.h"

#include <gtest/gtest.h>

#include "tests/support/probe_helpers.h"

namespace {

using testing_support::ScopedEnv;

TEST(ScriptedValue, SetWinsThenTheEnvironmentAtEachUse) {
  standin::ScriptedValue<bool> flag("ORVANE_TEST_SCRIPTED_FLAG");
  auto read = standin::isWord("on");
  {
    ScopedEnv env("ORVANE_TEST_SCRIPTED_FLAG", std::nullopt);
    EXPECT_EQ(flag.get(read), std::nullopt) << "neither set nor in the environment";
  }
  {
    ScopedEnv env("ORVANE_TEST_SCRIPTED_FLAG", "on");
    EXPECT_EQ(flag.get(read), true);
    setenv("ORVANE_TEST_SCRIPTED_FLAG", "off", 1);
    EXPECT_EQ(flag.get(read), false) << "read again, not cached";
    flag.set(true);
    EXPECT_EQ(flag.get(read), true) << "what the test set wins";
    flag.set(std::nullopt);
    EXPECT_EQ(flag.get(read), false) << "back to the environment";
  }
}

TEST(ScriptedValue, AReaderMayDeclineTheText) {
  standin::ScriptedValue<double> number("ORVANE_TEST_SCRIPTED_NUMBER");
  auto read = [](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<double>(std::stod(text));
  };
  ScopedEnv env("ORVANE_TEST_SCRIPTED_NUMBER", "");
  EXPECT_EQ(number.get(read), std::nullopt);
  setenv("ORVANE_TEST_SCRIPTED_NUMBER", "949.5", 1);
  EXPECT_EQ(number.get(read), 949.5);
}

}  // namespace
