// The stand-in's one home-folder lookup, and the places that build on it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/standin/files.h"
#include "platform/standin/paths.h"
#include "platform/standin/user_defaults.h"
#include "tests/support/probe_helpers.h"

namespace {

using testing_support::ScopedEnv;

std::string passwordDatabaseHome() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : "/";
}

TEST(HomeFolder, HomeWhenSetElseThePasswordDatabase) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::optional<std::string> xdgConfig;
    std::string expectedHome;
    std::string expectedAutostart;
  } cases[] = {
      {"HOME set", "/home/me", std::nullopt, "/home/me", "/home/me/.config/autostart"},
      {"HOME unset", std::nullopt, std::nullopt, passwordDatabaseHome(), passwordDatabaseHome() + "/.config/autostart"},
      {"HOME empty", "", std::nullopt, passwordDatabaseHome(), passwordDatabaseHome() + "/.config/autostart"},
      // A relative HOME would put the defaults and the user's Applications
      // folder wherever the process happens to run.
      {"HOME relative is ignored", "home/me", std::nullopt, passwordDatabaseHome(),
       passwordDatabaseHome() + "/.config/autostart"},
      {"HOME \".\" is ignored", ".", std::nullopt, passwordDatabaseHome(),
       passwordDatabaseHome() + "/.config/autostart"},
      {"XDG_CONFIG_HOME absolute", "/home/me", "/cfg", "/home/me", "/cfg/autostart"},
      {"XDG_CONFIG_HOME relative is ignored", "/home/me", "cfg", "/home/me", "/home/me/.config/autostart"},
      {"HOME unset, XDG_CONFIG_HOME empty", std::nullopt, "", passwordDatabaseHome(),
       passwordDatabaseHome() + "/.config/autostart"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv home("HOME", c.home);
    ScopedEnv config("XDG_CONFIG_HOME", c.xdgConfig);
    EXPECT_EQ(standin::homeFolder(), c.expectedHome);
    EXPECT_EQ(standin::autostartFolder(), c.expectedAutostart);
    EXPECT_EQ(pf::path::stringByExpandingTildeInPath("~/x"), c.expectedHome + "/x");
    EXPECT_EQ(pf::NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSUserDomainMask, true),
              std::vector<std::string>{pf::path::stringByStandardizingPath(c.expectedHome + "/Applications")});
    EXPECT_EQ(pf::userDefaults::standardDefaultsPath().rfind(c.expectedHome + "/Library/Preferences/", 0), 0u)
        << pf::userDefaults::standardDefaultsPath();
  }
}

}  // namespace
