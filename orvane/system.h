// The system's programs and AppKit versions that more than one operation
// names: one definition each.
#pragma once

namespace ov {

inline constexpr char kOpenProgram[] = "/usr/bin/open";
inline constexpr char kShellProgram[] = "/bin/sh";

// NSAppKitVersionNumber10_5, the AppKit of macOS 10.5.
inline constexpr double kAppKitVersion10_5 = 949;

// The gate of the services newer than macOS 10.5: the floor of the running
// AppKit's version number is later than 10.5's.
bool IsAppKitLaterThan10_5(double appKitVersionNumber);

}  // namespace ov
