// Shell words: a text that a POSIX shell reads back as exactly that text.
#pragma once

#include <string>

namespace ov {

// Every "'" becomes "'\''", then the whole is wrapped in single quotes:
// abc gives 'abc', it's gives 'it'\''s', the empty text gives ''.
std::string ShellQuotedString(const std::string& text);

}  // namespace ov
