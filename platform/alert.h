// Seam: NSAlert with its buttons, NSFont's system fonts and NSApp's
// activation.
//
// May live here: building a modal alert (texts, buttons, key equivalents,
// the suppression checkbox), running it, and making the application the
// active one. Alerts, buttons, cells and fonts are platform objects, reached
// through these functions only. The stand-in journals every alert it shows
// with all its texts, buttons, key equivalents and checkbox, and every
// answer (platform/standin/alerts.h).
#pragma once

#include <string>

#include "platform/objects.h"

namespace pf {

namespace alert {
// [[NSAlert alloc] init]
Ref<Object> allocInit();
void setMessageText(Object* alert, const std::string& text);
void setInformativeText(Object* alert, const std::string& text);
// The new button, owned by the alert. As on the platform, the first button
// answers Return and a button titled "Cancel" answers Escape.
Object* addButtonWithTitle(Object* alert, const std::string& title);
void setShowsSuppressionButton(Object* alert, bool shows);
// The checkbox, owned by the alert; it exists whether shown or not.
Object* suppressionButton(Object* alert);
// Shows the alert and waits for the answer: NSAlertFirstButtonReturn (1000)
// + the index of the button chosen. An alert without buttons shows the platform's
// single "OK". 0 for nil.
long runModal(Object* alert);
}  // namespace alert

namespace button {
void setKeyEquivalent(Object* button, const std::string& key);
// The button's cell, owned by the button.
Object* cell(Object* button);
// NSControlStateValue: off 0, on 1.
long state(Object* button);
}  // namespace button

namespace buttonCell {
// NSControlSize: regular 0, small 1, mini 2.
void setControlSize(Object* cell, long size);
void setFont(Object* cell, Object* font);
}  // namespace buttonCell

namespace font {
// [NSFont systemFontOfSize:]
Ref<Object> systemFontOfSize(double pointSize);
// [NSFont smallSystemFontSize]
double smallSystemFontSize();
}  // namespace font

namespace application {
// NSApp isActive
bool isActive();
// NSApp activateIgnoringOtherApps:
void activateIgnoringOtherApps(bool ignoringOtherApps);
}  // namespace application

}  // namespace pf
