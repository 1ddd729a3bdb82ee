// platform/process.h on macOS: the program runs as named, with the host's
// environment read through _NSGetEnviron (a dylib cannot link against
// `environ`).
#include "platform/process.h"

#include <crt_externs.h>

#include <utility>

namespace pf {

Task Task::launch(const std::string& path, const std::vector<std::string>& args, Output output) {
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(path, std::move(argv), output, *_NSGetEnviron());
}

}  // namespace pf
