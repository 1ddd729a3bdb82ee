// The export frame's rule for object arguments: the export holds its own
// reference for the length of the call and gives it up before returning.
#pragma once

#include "platform/objects.h"

namespace ov {

class Borrowed {
 public:
  explicit Borrowed(OVObject* o) : o_(pf::retain(o)) {}
  ~Borrowed() { pf::release(o_); }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;

 private:
  OVObject* o_;
};

}  // namespace ov
