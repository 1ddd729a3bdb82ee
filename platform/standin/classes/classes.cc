// The C++ forms of the library's exported classes, NotifyDelegate and
// Wendrel, on the stand-in. Linked into liborvane (not the stand-in's own
// library), since the classes are among its exports; each method calls the
// logic's one definition of what the class does.
#include "platform/classes.h"
#include "include/orvane/QJMoveApplication.h"
#include "orvane/notify_delegate.h"
#include "platform/standin/bundle.h"
#include "platform/standin/classes/notify_delegate.h"
#include "relocation/wendrel.h"

NotifyDelegate::NotifyDelegate() = default;
NotifyDelegate::~NotifyDelegate() = default;

const char* NotifyDelegate::className() const {
  return "NotifyDelegate";
}

bool NotifyDelegate::userNotificationCenterShouldPresentNotification(pf::Object* center, pf::Object* notification) {
  return ov::NotifyDelegateShouldPresentNotification(center, notification);
}

namespace {
// Wendrel's class record, constant data in the library's own image.
constexpr pf::OVClassRecord kWendrelClass{"Wendrel"};
}  // namespace

OVObject* Wendrel::bundle() {
  return ov::WendrelBundle(pf::WendrelClass());
}

namespace pf {

Ref<Object> NotifyDelegateAllocInit() {
  return Ref<Object>::adopt(new NotifyDelegate());
}

Class WendrelClass() {
  return &kWendrelClass;
}

}  // namespace pf
