// Accessibility trust: scripted. The options are recorded entry by entry;
// a prompt the options ask for is recorded too, since no dialog can show.
#include "platform/accessibility.h"

#include "platform/standin/objects.h"

#include "platform/standin/desktop_scripting.h"
#include "platform/standin/journal.h"

namespace pf {

Object* kAXTrustedCheckOptionPrompt() {
  // Made on first use and kept, as the platform's constant lives for the
  // process.
  static Object* const key = String::make("AXTrustedCheckOptionPrompt").leak();
  return key;
}

namespace {

// A boolean number shows as @YES / @NO, so it stays apart from 1 and 0.
std::string journalValue(const Object* o) {
  if (auto* n = as<Number>(o); n && n->kind() == Number::Kind::Bool) return n->boolValue() ? "@YES" : "@NO";
  return describe(o);
}

}  // namespace

bool AXIsProcessTrustedWithOptions(const Object* optionsObject) {
  auto* options = as<Dictionary>(optionsObject);
  std::vector<std::string> entries;
  if (options)
    for (auto& [key, value] : options->entries()) entries.push_back(describe(key) + "=" + journalValue(value));
  standin::record("AXIsProcessTrustedWithOptions", entries);
  bool trusted = standin::accessibilityTrusted();
  auto* prompt = options ? as<Number>(options->objectForKey(kAXTrustedCheckOptionPrompt())) : nullptr;
  if (!trusted && prompt && prompt->boolValue()) standin::record("AX trust prompt shown");
  return trusted;
}

}  // namespace pf
