// The journal, reachable from a C host.
#include "include/orvane/standin.h"
#include "platform/standin/journal.h"

extern "C" void OVJournalRecord(const char* name, const char* const* args, size_t count) {
  std::vector<std::string> values;
  for (size_t i = 0; args && i < count; ++i) values.emplace_back(args[i] ? args[i] : "(null)");
  standin::record(name ? name : "(null)", std::move(values));
}
