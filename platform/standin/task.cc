// NSTask on Linux: the journal keeps the command line exactly as the library
// built it, while macOS-only programs and /bin/sh map to the stand-in's own.
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/standin/journal.h"
#include "platform/standin/programs.h"

extern char** environ;

namespace pf {

Task Task::launch(const std::string& path, const std::vector<std::string>& args, Output output) {
  std::vector<std::string> journal{path};
  journal.insert(journal.end(), args.begin(), args.end());
  standin::record("launch", journal);

  std::string program = standin::programFor(path);
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  if (path == "/bin/sh") {
    program = standin::shellProgram();  // argv[0] stays "/bin/sh": bash then keeps to POSIX mode
    if (argv.size() == 3 && argv[1] == "-c") argv[2] = standin::mapShellCommand(argv[2]);
  }
  return spawn(program, std::move(argv), output, environ);
}

}  // namespace pf
