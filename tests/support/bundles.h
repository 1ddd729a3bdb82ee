// Building application bundles for tests: Contents/Info.plist and an
// executable in Contents/MacOS.
#pragma once

#include <string>

namespace testing_support {

// Writes <path>/Contents/Info.plist with the identifier and executable name,
// and copies `program` (default /bin/sleep) as the executable. Answers the
// executable's path.
std::string makeBundle(const std::string& path, const std::string& identifier,
                       const std::string& program = "/bin/sleep");

}  // namespace testing_support
