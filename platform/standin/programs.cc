#include "platform/standin/programs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace standin {
namespace {

// Linux has a ps of its own, but its command column is the process's name,
// not the executable's path.
constexpr std::array<std::string_view, 4> kMapped = {"/usr/bin/open", "/usr/bin/hdiutil", "/usr/bin/xattr", "/bin/ps"};

// The stand-in's folder may hold spaces or quotes (a bundle's own folder
// does), so its programs enter a command line as one shell word.
std::string shellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

bool isCommandBoundary(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '(' || c == ';' || c == '&' || c == '|';
}

}  // namespace

std::string programsDirectory() {
  if (const char* env = std::getenv("ORVANE_STANDIN_BIN"); env && *env) return env;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&programsDirectory), &info) && info.dli_fname) {
    std::string lib = info.dli_fname;
    auto slash = lib.rfind('/');
    return (slash == std::string::npos ? std::string(".") : lib.substr(0, slash)) + "/standin-bin";
  }
  return "standin-bin";
}

std::string programFor(const std::string& path) {
  for (auto m : kMapped)
    if (path == m) return programsDirectory() + "/" + std::string(m.substr(m.rfind('/') + 1));
  return path;
}

std::string shellProgram() {
  return ::access("/bin/bash", X_OK) == 0 ? "/bin/bash" : "/bin/sh";
}

std::string mapShellCommand(const std::string& command) {
  std::string out;
  bool quoted = false;
  for (size_t i = 0; i < command.size();) {
    char c = command[i];
    // Outside quotes a backslash takes the next character as it is, so the
    // '\'' that quotes a single quote does not turn quoting around.
    if (c == '\\' && !quoted && i + 1 < command.size()) {
      out += command.substr(i, 2);
      i += 2;
      continue;
    }
    if (c == '\'') {
      quoted = !quoted;
      out += c;
      ++i;
      continue;
    }
    if (!quoted && (i == 0 || isCommandBoundary(command[i - 1]))) {
      bool replaced = false;
      for (auto m : kMapped) {
        size_t end = i + m.size();
        if (command.compare(i, m.size(), m) == 0 && (end == command.size() || isCommandBoundary(command[end]))) {
          out += shellWord(programFor(std::string(m)));
          i = end;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    out += c;
    ++i;
  }
  return out;
}

}  // namespace standin
