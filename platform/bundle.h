// Seam: NSBundle.
//
// May live here: finding bundles (the main one, the one holding a class) and
// reading what they carry (Info.plist values, localised strings).
// The stand-in's main bundle is the .app folder around the running
// executable, or ORVANE_MAIN_BUNDLE when set.
#pragma once

#include <optional>
#include <string>

#include "platform/objects.h"

namespace pf::bundle {

// mainBundle.bundlePath; nullopt when the process runs from no bundle.
std::optional<std::string> mainBundlePath();

// A value of a bundle's Contents/Info.plist; nil when absent.
Ref<Object> infoValue(const std::string& bundlePath, const std::string& key);

}  // namespace pf::bundle
