// Seam: NSBundle.
//
// May live here: finding bundles (the main one, the one holding a class) and
// reading their localised strings. The stand-in's main bundle is the .app
// folder around the running executable, or ORVANE_MAIN_BUNDLE when set.
#pragma once

#include <optional>
#include <string>

#include "platform/objects.h"

namespace pf {

// A class, as the platform names it: a Class on macOS, the stand-in's class
// record on Linux. Opaque: only passed on.
struct OVClassRecord;
using Class = const OVClassRecord*;

}  // namespace pf

namespace pf::bundle {

// mainBundle.bundlePath; nullopt when the process runs from no bundle.
std::optional<std::string> mainBundlePath();

// bundleForClass:: the bundle around the image (executable or shared
// library) that holds the class, or the main bundle when that image lies in
// no bundle. Never nil; kept by the platform, not owned by the caller.
Object* bundleForClass(Class cls);

// localizedStringForKey:value:table: - the table's entry for the key in the
// first preferred language whose table the bundle carries; without one, the
// value when it is not empty, else the key. An empty table name means
// "Localizable". Empty for a nil bundle.
std::string localizedStringForKey(const Object* bundle, const std::string& key, const std::string& value,
                                  const std::string& table);

}  // namespace pf::bundle
