// The relocation probes against what a user would reach for instead:
//  - finding a running copy by the workspace's running applications, against
//    the ps | grep pipeline of older systems, with a few hundred extra
//    processes on the machine;
//  - reading a disk-image report of 1,000 images (parse, then walk), against
//    a plain text search of the same bytes.
//
// The scans' ratios come from rounds in turns, each in another order, so
// that a change in the machine's load falls on all sides alike;
// each round times a batch of calls of one side, its wall time and its CPU
// time with that of the processes it waited for (the pipeline's shell, ps
// and greps). Ratios of the minimum and of the median batch.
//
//   probes_bench [--rounds N] [benchmark options]
//
// --rounds 0 leaves the rounds out.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/standin/journal.h"
#include "platform/standin/property_list.h"
#include "relocation/disk_image.h"
#include "relocation/running_copy.h"
#include "tests/support/spawn_arguments.h"

extern char** environ;

namespace {

constexpr int kExtraProcesses = 300;
constexpr int kReportImages = 1000;

// What a stop by a signal has to undo, where the handler reaches it
// without allocating: the scene's processes and files.
struct SceneRecord {
  pid_t pids[kExtraProcesses + 1];
  volatile sig_atomic_t count = 0;
  char paths[5][PATH_MAX];  // the executable, then its folders, the innermost first
  volatile sig_atomic_t pathCount = 0;
};
SceneRecord gRecord;
// SIGPIPE too: the reader of the output gone (a `| head` done).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];
struct sigaction gEntryActions[kStopSignalCount];

void undoScene() {
  for (int i = 0; i < gRecord.count; ++i) kill(gRecord.pids[i], SIGKILL);
  for (int i = 0; i < gRecord.pathCount; ++i) i == 0 ? unlink(gRecord.paths[i]) : rmdir(gRecord.paths[i]);
}

void stopScene(int sig) {
  undoScene();
  signal(sig, SIG_DFL);
  raise(sig);  // once this handler returns
}

// Until the bench ends, however it ends: the kernel ends each when the bench
// does, also when the bench is killed outright.
pid_t spawn(const std::string& program, std::vector<std::string> args) {
  auto argv = testing_support::argvFor(program, args);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : kStopSignals) signal(sig, SIG_DFL);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(127);
    execve(program.c_str(), argv.data(), environ);
    _exit(127);
  }
  return pid;
}

int processCount() {
  int n = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d))
      if (std::atoi(e->d_name) > 0) ++n;
    closedir(d);
  }
  return n;
}

// A machine with several hundred extra processes and one application running
// from a bundle in a temporary folder; all of it gone at the end.
class Scene {
 public:
  Scene() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/orvane-bench-XXXXXX";
    if (tmpl.size() >= PATH_MAX - 40 || !mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    std::string exe = dir_ + "/Tool.app/Contents/MacOS/Tool";
    int n = 0;
    for (const std::string& p :
         {exe, dir_ + "/Tool.app/Contents/MacOS", dir_ + "/Tool.app/Contents", dir_ + "/Tool.app", dir_})
      std::snprintf(gRecord.paths[n++], PATH_MAX, "%s", p.c_str());
    gRecord.pathCount = n;
    struct sigaction sa {};
    sa.sa_handler = stopScene;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < kStopSignalCount; ++i) {
      sigaction(kStopSignals[i], nullptr, &gEntryActions[i]);
      // Not one ignored on entry (a background job's SIGINT).
      if (gEntryActions[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &sa, nullptr);
    }
    std::filesystem::create_directories(dir_ + "/Tool.app/Contents/MacOS");
    std::filesystem::copy_file("/bin/sleep", exe);
    // Until killed: a run longer than a sleep (many repetitions, say) would
    // otherwise lose the scene, the extra processes as zombies no scan sees.
    for (int i = 0; i <= kExtraProcesses; ++i) {
      pid_t pid = spawn(i < kExtraProcesses ? "/bin/sleep" : exe, {"infinity"});
      if (pid <= 0) continue;
      pids_.push_back(pid);
      gRecord.pids[gRecord.count] = pid;
      gRecord.count = gRecord.count + 1;
    }
  }
  ~Scene() {
    if (!dir_.empty())
      for (int i = 0; i < kStopSignalCount; ++i) sigaction(kStopSignals[i], &gEntryActions[i], nullptr);
    gRecord.count = 0;
    gRecord.pathCount = 0;
    for (pid_t p : pids_) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  std::string runningBundle() const { return dir_ + "/Tool.app"; }
  std::string absentBundle() const { return dir_ + "/Absent.app"; }

 private:
  std::string dir_;
  std::vector<pid_t> pids_;
};

Scene* gScene = nullptr;

void runningCopy(benchmark::State& state, double appKit, bool present) {
  standin::setAppKitVersionNumber(appKit);
  std::string path = present ? gScene->runningBundle() : gScene->absentBundle();
  if (ov::IsApplicationAtPathRunning(path) != present)
    state.SkipWithError(present ? "the running copy was not found" : "an absent copy was found");
  // The CPU column is this process's alone; the pipeline's shell, ps and
  // greps are counted beside it.
  auto childrenCpuUs = [] {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec));
  };
  double before = childrenCpuUs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(ov::IsApplicationAtPathRunning(path));
    standin::clearJournal();
  }
  state.counters["children_cpu_us"] = benchmark::Counter(childrenCpuUs() - before, benchmark::Counter::kAvgIterations);
  standin::setAppKitVersionNumber(std::nullopt);
}

void BM_RunningApplicationsScan(benchmark::State& state) {
  runningCopy(state, 2487.0, state.range(0) != 0);
}
void BM_ProcessListPipeline(benchmark::State& state) {
  runningCopy(state, 949.5, state.range(0) != 0);
}
// The floor under any scan: one readlink of /proc/<pid>/exe per process.
// How many executables it read.
int bareScan() {
  char link[NAME_MAX + 8], exe[PATH_MAX];
  int found = 0;
  if (DIR* d = opendir("/proc")) {
    while (dirent* e = readdir(d)) {
      if (std::atoi(e->d_name) <= 0) continue;
      std::snprintf(link, sizeof link, "%s/exe", e->d_name);
      if (readlinkat(dirfd(d), link, exe, sizeof exe) > 0) ++found;
    }
    closedir(d);
  }
  return found;
}
void BM_BareExecutableScan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(bareScan());
}
BENCHMARK(BM_RunningApplicationsScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareExecutableScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessListPipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- the scans in turns

constexpr int kBatch = 10;  // calls per round and side

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// This process's CPU time and that of the children it has waited for.
double cpuSoFar() {
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) + seconds(children.ru_stime);
}

double wallSoFar() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Side {
  const char* name;
  std::function<bool()> once;     // false when it gave the wrong answer
  std::vector<double> wall, cpu;  // microseconds per call, one a batch
  bool wrong = false;
};

bool scanOnce(double appKit, bool present) {
  standin::setAppKitVersionNumber(appKit);
  bool found = ov::IsApplicationAtPathRunning(present ? gScene->runningBundle() : gScene->absentBundle()) == present;
  standin::setAppKitVersionNumber(std::nullopt);
  standin::clearJournal();
  return found;
}

bool bareOnce() {
  return bareScan() > 0;
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double minOf(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

void scansInTurns(int rounds) {
  std::vector<Side> sides = {
      {"running-applications scan, absent copy", [] { return scanOnce(2487.0, false); }, {}, {}},
      {"running-applications scan, running copy", [] { return scanOnce(2487.0, true); }, {}, {}},
      {"ps|grep pipeline, absent copy", [] { return scanOnce(949.5, false); }, {}, {}},
      {"ps|grep pipeline, running copy", [] { return scanOnce(949.5, true); }, {}, {}},
      {"bare /proc/*/exe scan (the floor)", bareOnce, {}, {}},
  };
  // A batch right after a pipeline's runs more slowly (the exited processes'
  // cleaning), so which side comes after which matters as much as which
  // comes first: the orders go round a balanced square (Williams'), in which
  // each side is in each place, and after each other side, equally often.
  size_t n = sides.size();
  std::vector<std::vector<size_t>> orders;
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t> order;
    for (size_t j = 0; j < n; ++j) order.push_back((i + (j % 2 == 0 ? j / 2 : n - (j + 1) / 2)) % n);
    orders.push_back(order);
    if (n % 2 == 1) orders.emplace_back(order.rbegin(), order.rend());
  }
  for (int r = 0; r < rounds; ++r) {
    const auto& order = orders[static_cast<size_t>(r) % orders.size()];
    for (size_t k = 0; k < n; ++k) {
      Side& side = sides[order[k]];
      double wall = wallSoFar(), cpu = cpuSoFar();
      for (int i = 0; i < kBatch; ++i)
        if (!side.once()) side.wrong = true;
      side.wall.push_back((wallSoFar() - wall) / kBatch * 1e6);
      side.cpu.push_back((cpuSoFar() - cpu) / kBatch * 1e6);
    }
  }
  std::printf("\nscans in turns: %d rounds of %d calls per side, in %zu orders\n", rounds, kBatch, orders.size());
  std::printf("%-42s %10s %10s %10s\n", "", "min us", "median us", "cpu us");
  std::printf("%-42s %10s %10s %10s\n", "", "", "", "(median)");
  for (auto& s : sides)
    std::printf("%-42s %10.1f %10.1f %10.1f%s\n", s.name, minOf(s.wall), medianOf(s.wall), medianOf(s.cpu),
                s.wrong ? "  WRONG ANSWER" : "");
  auto ratio = [&](const char* label, size_t a, size_t b) {
    const Side &x = sides[a], &y = sides[b];
    if (minOf(y.wall) <= 0 || medianOf(y.wall) <= 0 || medianOf(y.cpu) <= 0) return;
    std::printf("%-58s %7.2fx min %7.2fx median   (cpu %.2fx)\n", label, minOf(x.wall) / minOf(y.wall),
                medianOf(x.wall) / medianOf(y.wall), medianOf(x.cpu) / medianOf(y.cpu));
  };
  std::printf("\nratios (time per call, in turns):\n");
  ratio("ps|grep pipeline / running-applications scan, absent copy", 2, 0);
  ratio("ps|grep pipeline / running-applications scan, running copy", 3, 1);
  ratio("ps|grep pipeline / bare /proc/*/exe scan (the floor)", 3, 4);
  ratio("running-applications scan / bare /proc/*/exe scan", 1, 4);
}

// A report as the tool writes it: every image with its whole disk and one
// volume, the one looked for in the last image.
std::string bigReport() {
  std::string images;
  for (int i = 0; i < kReportImages; ++i) {
    std::string n = std::to_string(i + 2);
    images +=
        "<dict><key>image-path</key><string>/Users/u/Downloads/Image" + n +
        ".dmg</string><key>image-type</key><string>read-only</string><key>writeable</key><false/>"
        "<key>system-entities</key><array>"
        "<dict><key>content-hint</key><string>GUID_partition_scheme</string><key>dev-entry</key><string>/dev/disk" +
        n +
        "</string><key>potentially-mountable</key><false/></dict>"
        "<dict><key>content-hint</key><string>Apple_HFS</string><key>dev-entry</key><string>/dev/disk" +
        n + "s1</string><key>mount-point</key><string>/Volumes/Image " + n +
        "</string><key>potentially-mountable</key><true/></dict></array></dict>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>framework</key>"
         "<string>671</string><key>images</key><array>" +
         images + "</array></dict></plist>\n";
}
const std::string kLastDevice = "/dev/disk" + std::to_string(kReportImages + 1) + "s1";

void BM_ReportParseAndWalk(benchmark::State& state) {
  std::string bytes = bigReport();
  for (auto _ : state) {
    auto report = pf::propertyListWithData(bytes);
    auto found = ov::FindDiskImageDevice(report.get(), kLastDevice);
    if (!found) state.SkipWithError("device not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
void BM_ReportWalkOnly(benchmark::State& state) {
  auto report = pf::propertyListWithData(bigReport());
  for (auto _ : state) benchmark::DoNotOptimize(ov::FindDiskImageDevice(report.get(), kLastDevice));
}
void BM_ReportTextSearch(benchmark::State& state) {
  std::string bytes = bigReport();
  std::string needle = "<string>" + kLastDevice + "</string>";
  for (auto _ : state) benchmark::DoNotOptimize(bytes.find(needle));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ReportParseAndWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportWalkOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReportTextSearch)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's time per iteration, in microseconds, for the ratios:
// with repetitions, the median of them, not whichever came last.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs) {
      if (r.error_occurred) continue;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[r.run_name.str()] = r.GetAdjustedRealTime();
        medians.insert(r.run_name.str());
      } else if (r.run_type == Run::RT_Iteration && !medians.count(r.benchmark_name())) {
        times[r.benchmark_name()] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

void printRatio(const RatioReporter& r, const char* label, const std::string& a, const std::string& b) {
  auto x = r.times.find(a), y = r.times.find(b);
  if (x == r.times.end() || y == r.times.end() || y->second <= 0) return;
  std::printf("%-58s %10.1f us / %10.1f us = %8.2fx\n", label, x->second, y->second, x->second / y->second);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 15;
  // Ours before the benchmark library sees the rest.
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--rounds") continue;
    if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: %s [--rounds N] [benchmark options]\n", argv[0]);
      return 2;
    }
    rounds = std::max(0, std::atoi(argv[i + 1]));
    for (int j = i; j + 2 <= argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    --i;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Scene scene;
  gScene = &scene;
  std::printf("processes on the machine: %d\n", processCount());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The scans' ratios from the rounds in turns: the benchmarks above run
  // one after another, each side always in its place, and their CPU column
  // leaves out the pipeline's processes.
  if (rounds > 0) scansInTurns(rounds);
  std::printf("\nratios (time per call):\n");
  printRatio(reporter, "parse and walk / text search, 1,000 images", "BM_ReportParseAndWalk", "BM_ReportTextSearch");
  printRatio(reporter, "parse and walk / walk alone, 1,000 images", "BM_ReportParseAndWalk", "BM_ReportWalkOnly");
  benchmark::Shutdown();
  gScene = nullptr;
  return 0;
}
