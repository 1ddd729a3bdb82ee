// Scripting the stand-in's trash, Finder script and authorisation answers,
// where Linux has no such service or a test must force a refusal that root
// cannot meet for real. Each setter wins over the environment variable named
// beside it; nullopt goes back to the variable, which is read at each use.
#pragma once

#include <optional>
#include <string>

namespace standin {

// ORVANE_FILEMANAGER_TRASH=refuse: trashItemAtURL refuses (the Finder
// script still trashes for real). A scripted refusal: the real trash is the
// same for both ways.
void setFileManagerTrashRefuses(std::optional<bool> refuses);

// ORVANE_APPLESCRIPT=fail: every script run fails with an error dictionary.
void setAppleScriptFails(std::optional<bool> fails);

// ORVANE_AUTH: the authorisation dialog's answer.
//   grant        rights granted
//   cancel       the user canceled (-60006)
//   deny         authentication failed (-60005); also the answer when unset
//   fail-create  AuthorizationCreate itself fails (-60008)
void setAuthorizationAnswer(std::optional<std::string> answer);

// ORVANE_AUTH_EXEC: the privileged-execution service.
//   missing             the run-time lookup answers null
//   otherwise a comma-separated list of MODE:TOOL, each for one tool path
//   (for "/bin/sh [-p] -c SCRIPT NAME PROGRAM ...", the PROGRAM the shell runs):
//   fail:TOOL           the tool is not started (-60031)
//   signal:TOOL         a child is started that dies by SIGKILL instead
//   no-child:TOOL       reports success without starting anything
//   killed-after:TOOL   the tool runs for real, then its shell dies by
//                       SIGKILL before it says the tool's exit code
//   MODE:TOOL#N         the same for the Nth run of the tool only, counted
//                       from 1 since the script was last set
// Unset or empty: every tool runs for real.
void setPrivilegedExecution(std::optional<std::string> script);

// Authorisation references created and not yet freed.
int liveAuthorizations();

}  // namespace standin
