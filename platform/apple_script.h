// Seam: NSAppleScript and the result descriptor it hands back.
//
// May live here: compiling a script from source and running it. The stand-in
// understands the one script the library sends (Finder moving a file to the
// trash) and carries it out for real; anything else fails with an error
// dictionary, as a script the platform cannot run does.
#pragma once

#include <string>

#include "platform/objects.h"

namespace pf::appleScript {

// [[NSAppleScript alloc] initWithSource:]
Ref<Object> initWithSource(const std::string& source);

// executeAndReturnError: - the result descriptor, or nil with *errorInfo set
// to the error dictionary. errorInfo may be null; nil for a nil script.
Ref<Object> executeAndReturnError(Object* script, Ref<Object>* errorInfo);

}  // namespace pf::appleScript
