// The privileged tool's communications pipe, read the same way by both
// backends: byte by byte, so that nothing past a line is taken, and again
// when a host's signal handler interrupts the read, so that a tool that
// still runs is not taken for one that said nothing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/authorization.h"

namespace pf {

bool readLine(std::FILE* pipe, std::string* line) {
  line->clear();
  if (!pipe) return false;
  int fd = ::fileno(pipe);
  for (;;) {
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

void closePipe(std::FILE* pipe) {
  if (pipe) std::fclose(pipe);
}

}  // namespace pf
