// A clean desktop-service stand-in for each test: no scripted answer, no
// installed monitor, no centre delegate, empty journal and log.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/standin/desktop_scripting.h"
#include "platform/standin/journal.h"

class DesktopServices : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }

  static void reset() {
    for (const char* name : {"ORVANE_AUTOMATION", "ORVANE_AX_TRUSTED", "ORVANE_FINDER_SELECTION"}) unsetenv(name);
    standin::resetDesktopServices();
    standin::clearJournal();
    standin::clearLog();
  }
};
