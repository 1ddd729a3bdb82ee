// Seam: small desktop services (NSSound, SMLoginItemSetEnabled).
//
// May live here: services the application helpers call once each. The
// stand-in: a sound object exists only for a readable audio file; a login
// item is an XDG autostart entry for a helper bundle inside the main bundle's
// Contents/Library/LoginItems.
#pragma once

#include "platform/objects.h"

namespace pf {

namespace sound {
// [[NSSound alloc] initWithContentsOfFile:byReference:]; nil when no sound
// can be made.
Ref<Object> initWithContentsOfFile(const Object* path, bool byReference);
// play: starts playback and returns at once; NO for nil.
bool play(Object* sound);
}  // namespace sound

// SMLoginItemSetEnabled: true when the request succeeded.
bool SMLoginItemSetEnabled(const Object* identifier, bool enabled);

}  // namespace pf
