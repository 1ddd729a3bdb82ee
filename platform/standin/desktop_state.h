// Inside the stand-in only: state the desktop services share with their
// scripting, and clearing it.
#pragma once

#include "platform/standin/desktop_scripting.h"

namespace standin::detail {

FinderReply finderReply();

void resetScripting();
void resetEventMonitors();
void resetNotificationCenter();

}  // namespace standin::detail
