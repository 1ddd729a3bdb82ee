// Seam: accessibility trust (ApplicationServices AXIsProcessTrustedWithOptions).
//
// May live here: the trust question and the keys of its options dictionary.
// The stand-in's trust answer is scripted (standin/desktop_scripting.h).
#pragma once

#include "platform/objects.h"

namespace pf {

// kAXTrustedCheckOptionPrompt: the options key asking the platform to prompt
// the user when untrusted. The platform's own constant, not owned.
Object* kAXTrustedCheckOptionPrompt();

// AXIsProcessTrustedWithOptions: true when the process is trusted. nil
// options are allowed.
bool AXIsProcessTrustedWithOptions(const Object* options);

}  // namespace pf
