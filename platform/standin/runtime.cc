// The stand-in's process-wide services: log, AppKit version, main thread and
// queue, exit, and the journal that tests read.
#include "platform/runtime.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <utility>

#include "platform/standin/fork_safety.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripted_value.h"

namespace standin {
namespace {

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call, recording it.
struct Journal {
  ForkSafeMutex mutex{LockRank::Leaf};
  std::vector<Call> calls;
  std::vector<std::string> log;
  std::vector<std::pair<std::string, long>> argumentRetainCounts;
};
Journal& journal() {
  static Journal& j = *new Journal();
  return j;
}

std::atomic<bool> gKeepRecords{false};

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
ScriptedValue<double>& appKitVersion() {
  static auto& value = *new ScriptedValue<double>("ORVANE_APPKIT_VERSION");
  return value;
}

std::string escapeField(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += s[i];
    }
  }
  return out;
}

void appendToFile(const Call& c) {
  const char* path = std::getenv("ORVANE_JOURNAL");
  if (!path || !*path) return;
  std::string line = escapeField(c.name);
  for (auto& a : c.args) line += "\t" + escapeField(a);
  line += "\n";
  // One write with O_APPEND keeps lines from several processes whole.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line.data(), line.size());
  (void)ignored;
  ::close(fd);
}

}  // namespace

void keepRecords(bool keep) {
  gKeepRecords = keep;
}

bool recordsKept() {
  return gKeepRecords;
}

void record(std::string name, std::vector<std::string> args) {
  Call c{std::move(name), std::move(args)};
  appendToFile(c);
  if (!gKeepRecords) return;
  std::lock_guard lock(journal().mutex);
  journal().calls.push_back(std::move(c));
}

std::vector<Call> calls() {
  std::lock_guard lock(journal().mutex);
  return journal().calls;
}

std::vector<Call> calls(std::string_view name) {
  std::lock_guard lock(journal().mutex);
  std::vector<Call> out;
  for (auto& c : journal().calls)
    if (c.name == name) out.push_back(c);
  return out;
}

void clearJournal() {
  std::lock_guard lock(journal().mutex);
  journal().calls.clear();
  journal().argumentRetainCounts.clear();
}

void recordArgumentRetainCount(std::string call, long retainCount) {
  if (!gKeepRecords) return;
  std::lock_guard lock(journal().mutex);
  journal().argumentRetainCounts.emplace_back(std::move(call), retainCount);
}

std::vector<long> argumentRetainCounts(std::string_view call) {
  std::lock_guard lock(journal().mutex);
  std::vector<long> out;
  for (auto& [name, count] : journal().argumentRetainCounts)
    if (name == call) out.push_back(count);
  return out;
}

std::vector<Call> readJournalFile(const std::string& path) {
  std::vector<Call> out;
  std::ifstream in(path);
  std::string line;
  // A line without its newline is a record still being written by another
  // process: a reader that took it would see its arguments cut short.
  while (std::getline(in, line) && !in.eof()) {
    Call c;
    size_t start = 0;
    bool first = true;
    while (true) {
      size_t tab = line.find('\t', start);
      std::string field = unescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (first) {
        c.name = field;
        first = false;
      } else {
        c.args.push_back(field);
      }
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<std::string> logLines() {
  std::lock_guard lock(journal().mutex);
  return journal().log;
}

void clearLog() {
  std::lock_guard lock(journal().mutex);
  journal().log.clear();
}

void setAppKitVersionNumber(std::optional<double> v) {
  appKitVersion().set(v);
}

}  // namespace standin

namespace pf {

namespace {
// The C library's time zone and syslog locks are not made usable again in a
// forked child; one thread at a time logs, and never while a host forks.
standin::ForkSafeMutex& logLock() {
  static auto& lock = *new standin::ForkSafeMutex(standin::LockRank::Leaf);
  return lock;
}
}  // namespace

void NSLog(const std::string& line) {
  std::unique_lock writing(logLock());
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  const char* name = program_invocation_short_name;
  std::fprintf(stderr, "%s.%03ld %s[%d:%ld] %s\n", stamp, static_cast<long>(tv.tv_usec / 1000), name,
               static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)), line.c_str());
  std::fflush(stderr);
  syslog(LOG_USER | LOG_NOTICE, "%s", line.c_str());
  writing.unlock();
  if (standin::gKeepRecords) {
    std::lock_guard lock(standin::journal().mutex);
    standin::journal().log.push_back(line);
  }
  standin::record("NSLog", {line});
}

double appKitVersionNumber() {
  auto version = standin::appKitVersion().get([](const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<double>(std::strtod(text.c_str(), nullptr));
  });
  return version.value_or(standin::kDefaultAppKitVersion);
}

// The main thread is the process's first thread, whose id is the pid.
bool isMainThread() {
  return syscall(SYS_gettid) == getpid();
}

namespace {
struct MainQueue {
  standin::ForkSafeMutex mutex;
  std::deque<void (*)()> work;
};
MainQueue& mainQueue() {
  static MainQueue& q = *new MainQueue();  // never destroyed, as the journal
  return q;
}
}  // namespace

void dispatchAsyncMain(void (*work)()) {
  standin::record("dispatch_async", {"main"});
  std::lock_guard lock(mainQueue().mutex);
  mainQueue().work.push_back(work);
}

int processIdentifier() {
  return static_cast<int>(getpid());
}

void exitProcess(int status) {
  standin::record("exit", {std::to_string(status)});
  std::exit(status);
}

// Runs what was posted, including work posted by the work itself.
size_t drainMainQueue() {
  size_t ran = 0;
  while (true) {
    void (*work)() = nullptr;
    {
      std::lock_guard lock(mainQueue().mutex);
      if (mainQueue().work.empty()) break;
      work = mainQueue().work.front();
      mainQueue().work.pop_front();
    }
    work();
    ++ran;
  }
  return ran;
}

}  // namespace pf

extern "C" size_t OVMainQueueDrain(void) {
  return pf::isMainThread() ? pf::drainMainQueue() : 0;
}
