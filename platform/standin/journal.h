// The stand-in's journal and scripting controls, for tests and demos.
//
// Every platform call whose arguments matter is recorded here with what it
// was given. With ORVANE_JOURNAL set to a file, each record is also appended
// to it as one line, so a test can watch a host process from outside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

struct Call {
  std::string name;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};

void record(std::string name, std::vector<std::string> args = {});

// Whether this process keeps what it records (the calls, the NSLog lines,
// the notifications handed to its centre) for calls(), logLines() and the
// centre's readers. Off unless a test asks, so a host that runs for weeks
// does not grow; the ORVANE_JOURNAL file is written either way.
void keepRecords(bool keep);
bool recordsKept();
std::vector<Call> calls();
std::vector<Call> calls(std::string_view name);
// Also forgets the argument retain counts below.
void clearJournal();

// The retain count an object argument had when a platform call received it,
// kept in this process only: a test sees whether an export held its own
// reference to the argument for the call.
void recordArgumentRetainCount(std::string call, long retainCount);
std::vector<long> argumentRetainCounts(std::string_view call);

// Reads a journal file written through ORVANE_JOURNAL.
std::vector<Call> readJournalFile(const std::string& path);

// Lines written through NSLog in this process, without the prefix.
std::vector<std::string> logLines();
void clearLog();

// The AppKit version number; nullopt goes back to ORVANE_APPKIT_VERSION or
// the default.
void setAppKitVersionNumber(std::optional<double> v);
constexpr double kDefaultAppKitVersion = 2487.0;

}  // namespace standin
