// Seam: small desktop services (NSSound, SMLoginItemSetEnabled).
//
// May live here: services the application helpers call once each. The
// stand-in: a sound object exists only for a readable audio file; a login
// item is an XDG autostart entry for a helper bundle inside the main bundle's
// Contents/Library/LoginItems.
#pragma once

#include "platform/objects.h"

namespace pf {

class Sound : public Object {
 public:
  // initWithContentsOfFile:byReference:; nil when no sound can be made.
  static Ref<Sound> initWithContentsOfFile(const Object* path, bool byReference);
  // Starts playback and returns at once.
  bool play();
  const std::string& path() const { return path_; }
  const char* className() const override { return "NSSound"; }

 private:
  explicit Sound(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

// SMLoginItemSetEnabled: true when the request succeeded.
bool SMLoginItemSetEnabled(const Object* identifier, bool enabled);

}  // namespace pf
