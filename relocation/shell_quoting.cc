#include "relocation/shell_quoting.h"

namespace ov {

std::string ShellQuotedString(const std::string& text) {
  std::string body;
  body.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\'')
      body += "'\\''";
    else
      body += c;
  }
  return "'" + body + "'";
}

}  // namespace ov
