// The stand-in's NSSound, behind the free functions of platform/desktop.h.
// Private to the stand-in and its tests.
#pragma once

#include <string>

#include "platform/desktop.h"
#include "platform/standin/objects.h"

namespace pf {

class Sound : public Object {
 public:
  // nil when no sound can be made.
  static Ref<Sound> initWithContentsOfFile(const Object* path, bool byReference);
  // Starts playback and returns at once.
  bool play();
  const std::string& path() const { return path_; }
  const char* className() const override { return "NSSound"; }

 private:
  explicit Sound(std::string p) : path_(std::move(p)) {}
  std::string path_;
};

}  // namespace pf
