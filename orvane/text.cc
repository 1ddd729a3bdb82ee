#include "orvane/text.h"

#include <cmath>

#include "orvane/system.h"

namespace ov {

std::string format(std::string_view fmt, const std::vector<std::string>& values) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == '@') {
      out += next < values.size() ? values[next] : "(null)";
      ++next;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

bool IsAppKitLaterThan10_5(double appKitVersionNumber) {
  return std::floor(appKitVersionNumber) > kAppKitVersion10_5;
}

}  // namespace ov
