// Any text, entered into the Finder trash script with the library's own
// escaping, must come out of the stand-in's AppleScript reader unchanged.
//
// The reader then really asks the trash for that path, so every path tried
// lies under a folder that does not exist: its parent cannot be resolved and
// nothing is ever moved, whatever the text holds ("..", "/", newlines).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/scratch.h"
#include "platform/standin/apple_script.h"
#include "platform/standin/journal.h"
#include "relocation/file_operations.h"

namespace {

constexpr long kSyntaxError = -2741;

const std::string& missingFolder() {
  static const std::string folder = [] {
    std::string home = fuzzing::scratchFolder();
    // The trash of this process lives here, and stays empty.
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("ORVANE_APPLESCRIPT");
    ::unsetenv("ORVANE_JOURNAL");
    standin::keepRecords(true);  // the decoded path is read back from the records
    return home + "/missing/";
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = missingFolder() + std::string(reinterpret_cast<const char*>(data), size);
  standin::clearJournal();
  auto script = pf::AppleScript::initWithSource(ov::FinderTrashScript(path));
  pf::Ref<pf::Dictionary> error;
  if (script->executeAndReturnError(&error)) std::abort();  // nothing can be there to trash
  auto asked = standin::calls("Finder move to trash");
  if (asked.size() != 1 || asked[0].args.size() != 1 || asked[0].args[0] != path) std::abort();
  auto* number = pf::as<pf::Number>(error ? error->objectForKey(pf::kAppleScriptErrorNumber) : nullptr);
  if (!number || number->longLongValue() == kSyntaxError) std::abort();
  standin::clearJournal();
  return 0;
}
