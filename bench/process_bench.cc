// Starting and waiting for /bin/true through the library's process facility,
// side by side with a bare posix_spawn + waitpid loop; then again while this
// process holds 1 GiB resident, which a fork-based launcher would pay for.
//
// The two sides take turns, round by round, the first of each round
// alternating, so that a change in the machine's load falls on both alike;
// each round times a batch of launches of one side. Ratios of the minimum
// and the median batch.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/standin/journal.h"

extern char** environ;

namespace {

constexpr int kRounds = 20;
constexpr int kBatch = 50;  // launches per round and side

std::unique_ptr<char[]> gBallast;

void holdResident(size_t bytes) {
  if (gBallast) return;
  gBallast.reset(new char[bytes]);
  std::memset(gBallast.get(), 1, bytes);  // touched, so really resident
}

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool facilityOnce() {
  bool ok = pf::Task::launch("/bin/true", {}).waitUntilExit().succeeded();
  standin::clearJournal();
  return ok;
}

bool rawOnce() {
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Microseconds per launch of each batch.
double batch(bool (*once)()) {
  double start = now();
  for (int i = 0; i < kBatch; ++i)
    if (!once()) {
      std::fprintf(stderr, "a launch of /bin/true failed\n");
      std::exit(1);
    }
  return (now() - start) / kBatch * 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void compare(const char* label) {
  std::vector<double> facility, raw;
  for (int r = 0; r < kRounds; ++r) {
    if (r % 2 == 0) {
      raw.push_back(batch(rawOnce));
      facility.push_back(batch(facilityOnce));
    } else {
      facility.push_back(batch(facilityOnce));
      raw.push_back(batch(rawOnce));
    }
  }
  double fMin = *std::min_element(facility.begin(), facility.end());
  double rMin = *std::min_element(raw.begin(), raw.end());
  std::printf(
      "%-22s facility %7.1f us min %7.1f us median | raw posix_spawn %7.1f us min %7.1f us median | ratio "
      "%.3fx min %.3fx median (target at most 1.1x)\n",
      label, fMin, median(facility), rMin, median(raw), fMin / rMin, median(facility) / median(raw));
}

}  // namespace

int main() {
  std::printf("%d rounds of %d launches of /bin/true per side, in turns\n", kRounds, kBatch);
  compare("alone");
  holdResident(size_t{1} << 30);
  compare("with 1 GiB resident");
  return 0;
}
