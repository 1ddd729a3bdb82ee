// The library's /bin/sh command lines around any text (a device, a path), as
// the stand-in maps their programs to its own: the text's quoted word comes
// through untouched, and the programs are mapped as for any other text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/standin/programs.h"
#include "relocation/move_driver.h"
#include "relocation/relaunch.h"
#include "relocation/running_copy.h"
#include "relocation/shell_quoting.h"

namespace {

constexpr const char* kPlain = "orvane-plain-word";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

template <class Build>
void check(const std::string& text, Build build) {
  std::string expected =
      replaced(standin::mapShellCommand(build(kPlain)), ov::ShellQuotedString(kPlain), ov::ShellQuotedString(text));
  if (standin::mapShellCommand(build(text)) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  check(text, [](const std::string& t) { return ov::DetachCommand(t); });
  check(text, [](const std::string& t) { return ov::ProcessListCommandLine(t); });
  for (double appKit : {949.0, 2299.0})
    check(text, [&](const std::string& t) { return ov::RelaunchWatcherCommand(4321, appKit, t); });
  return 0;
}
