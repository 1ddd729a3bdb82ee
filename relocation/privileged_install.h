// Replacing the destination bundle with an administrator's authorisation.
#pragma once

#include <string>

namespace ov {

// canceled (may be null) is set to NO on entry, and to YES only when the user
// canceled the authorisation dialog.
bool AuthorizedInstall(const std::string& source, const std::string& destination, bool* canceled);

// Forgets the privileged-execution function found by an earlier call, so a
// test can watch the first lookup again.
void ForgetPrivilegedExecutionLookup();

}  // namespace ov
