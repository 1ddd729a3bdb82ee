// Asking the alert's question in the terminal, when standard input is one.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/standin/alerts.h"
#include "platform/standin/journal.h"

namespace standin {

// The key equivalents of the platform's first button and of "Cancel".
inline constexpr char kReturnKey[] = "\r";
inline constexpr char kEscapeKey[] = "\x1b";

struct TerminalChoice {
  std::size_t button;
  bool suppress;  // the checkbox as the user left it
};

// Draws the alert on the terminal, records `shown` once it is on screen and
// waits for a button's number, Return or Escape. nullopt at the end of input.
std::optional<TerminalChoice> askInTerminal(const ShownAlert& alert, const Call& shown);

}  // namespace standin
