// Where the stand-in's own programs stand in for the macOS-only ones
// (/usr/bin/open, /usr/bin/hdiutil, /usr/bin/xattr) and for /bin/ps, whose
// Linux form lists names where macOS lists executables' paths.
#pragma once

#include <string>

namespace standin {

// The folder that holds the stand-in programs: ORVANE_STANDIN_BIN when set,
// else "standin-bin" beside the stand-in library.
std::string programsDirectory();

// The program to run for a path the library asked for: the stand-in's own
// for a mapped program, the path itself otherwise.
std::string programFor(const std::string& path);

// The program that runs /bin/sh command lines: bash, started as sh, since
// macOS's /bin/sh is bash in its POSIX mode and the library's command lines
// use its forms (">&file" sends both outputs there; dash rejects it).
// /bin/sh itself where there is no bash.
std::string shellProgram();

// A shell command line with every mapped program that stands as a
// command word outside quotes mapped to the stand-in's own.
std::string mapShellCommand(const std::string& command);

}  // namespace standin
