// The stand-in's ORVANE_* settings, read from the environment at each use:
// the first byte picks the variable, the rest (to a NUL) is its value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/paths.h"
#include "platform/runtime.h"
#include "platform/standin/alerts.h"
#include "platform/standin/bundle.h"
#include "platform/standin/desktop_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripting.h"

namespace {

// Each reader, by the variable it reads. Only settings that steer answers:
// the ones naming files or programs (journal, programs, mount table, main
// bundle) would let the input reach the machine.
const char* const kVariables[] = {
    "ORVANE_AUTOMATION", "ORVANE_FINDER_SELECTION", "ORVANE_ALERT_ANSWERS", "ORVANE_APPKIT_VERSION", "ORVANE_LANGUAGE",
    "ORVANE_ROOT",       "ORVANE_FRONTMOST",        "ORVANE_AX_TRUSTED",
};
constexpr size_t kCount = sizeof kVariables / sizeof kVariables[0];

void read(size_t which, const std::string& value) {
  switch (which) {
    case 0:
      standin::automationStatus(std::string("com.apple.finder"));
      standin::automationStatus(std::nullopt);
      break;
    case 1: {
      auto paths = standin::finderSelection();
      std::string joined;
      for (size_t i = 0; i < paths.size(); ++i) joined += (i ? ":" : "") + paths[i];
      if (joined != value) std::abort();  // the selection is the value, split at ":"
      break;
    }
    case 2:
      standin::parseAlertAnswers(value);
      break;
    case 3:
      pf::appKitVersionNumber();
      break;
    case 4:
      if (pf::bundle::preferredLocalizations().empty()) std::abort();
      break;
    case 5:
      pf::NSSearchPathForDirectoriesInDomains(pf::NSApplicationDirectory, pf::NSAllDomainsMask, true);
      break;
    case 6:
      if (standin::frontmostApplication() != value) std::abort();
      break;
    case 7:
      if (standin::accessibilityTrusted() != (value == "1")) std::abort();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t which = data[0] % kCount;
  std::string value(reinterpret_cast<const char*>(data + 1), size - 1);
  value = value.substr(0, value.find('\0'));
  // putenv with storage of our own: setenv keeps every value it was given.
  static std::string entry;
  entry = std::string(kVariables[which]) + "=" + value;
  ::putenv(entry.data());
  read(which, value);
  ::unsetenv(kVariables[which]);
  standin::clearJournal();
  return 0;
}
