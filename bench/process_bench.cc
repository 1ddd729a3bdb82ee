// Starting and waiting for /bin/true through the library's process facility,
// side by side with a bare posix_spawn + waitpid loop; then again while this
// process holds 1 GiB resident, which a fork-based launcher would pay for.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/standin/journal.h"

extern char** environ;

namespace {

std::unique_ptr<char[]> gBallast;

void holdResident(size_t bytes) {
  if (gBallast) return;
  gBallast.reset(new char[bytes]);
  std::memset(gBallast.get(), 1, bytes);  // touched, so really resident
}

void Facility(benchmark::State& state) {
  if (state.range(0)) holdResident(size_t{1} << 30);
  for (auto _ : state) {
    auto status = pf::Task::launch("/bin/true", {}).waitUntilExit();
    if (!status.succeeded()) state.SkipWithError("/bin/true failed");
    standin::clearJournal();
  }
}

void RawPosixSpawn(benchmark::State& state) {
  if (state.range(0)) holdResident(size_t{1} << 30);
  char prog[] = "/bin/true";
  char* argv[] = {prog, nullptr};
  for (auto _ : state) {
    pid_t pid;
    if (posix_spawn(&pid, prog, nullptr, nullptr, argv, environ) != 0) state.SkipWithError("spawn failed");
    int status;
    waitpid(pid, &status, 0);
  }
}

// Raw first, then the facility, without and then with the ballast.
BENCHMARK(RawPosixSpawn)->Arg(0)->UseRealTime()->MinTime(1.0);
BENCHMARK(Facility)->Arg(0)->UseRealTime()->MinTime(1.0);
BENCHMARK(RawPosixSpawn)->Arg(1)->UseRealTime()->MinTime(1.0);
BENCHMARK(Facility)->Arg(1)->UseRealTime()->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* arg : {"0", "1"}) {
      double raw = times_["RawPosixSpawn/" + std::string(arg) + "/min_time:1.000/real_time"];
      double fac = times_["Facility/" + std::string(arg) + "/min_time:1.000/real_time"];
      if (raw > 0)
        std::printf("facility / raw posix_spawn%s: %.3fx (target at most 1.1x)\n",
                    *arg == '1' ? " with 1 GiB resident" : "", fac / raw);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
