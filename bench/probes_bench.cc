// The relocation probes against what a user would reach for instead:
//  - finding a running copy by the workspace's running applications, against
//    the ps | grep pipeline of older systems, with a few hundred extra
//    processes on the machine;
//  - reading a disk-image report of 1,000 images (parse, then walk), against
//    a plain text search of the same bytes.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

pid_t spawn(const std::string& program, std::vector<std::string> args) {
  auto argv = testing_support::argvFor(program, args);
  pid_t pid = -1;
  return posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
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
    char tmpl[] = "/tmp/orvane-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::string exe = dir_ + "/Tool.app/Contents/MacOS/Tool";
    std::filesystem::create_directories(dir_ + "/Tool.app/Contents/MacOS");
    std::filesystem::copy_file("/bin/sleep", exe);
    // Until killed: a run longer than a sleep (many repetitions, say) would
    // otherwise lose the scene, the extra processes as zombies no scan sees.
    for (int i = 0; i < kExtraProcesses; ++i) pids_.push_back(spawn("/bin/sleep", {"infinity"}));
    pids_.push_back(spawn(exe, {"infinity"}));
  }
  ~Scene() {
    for (pid_t p : pids_) {
      if (p <= 0) continue;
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
  for (auto _ : state) {
    benchmark::DoNotOptimize(ov::IsApplicationAtPathRunning(path));
    standin::clearJournal();
  }
  standin::setAppKitVersionNumber(std::nullopt);
}

void BM_RunningApplicationsScan(benchmark::State& state) {
  runningCopy(state, 2487.0, state.range(0) != 0);
}
void BM_ProcessListPipeline(benchmark::State& state) {
  runningCopy(state, 949.5, state.range(0) != 0);
}
// The floor under any scan: one readlink of /proc/<pid>/exe per process.
void BM_BareExecutableScan(benchmark::State& state) {
  char link[NAME_MAX + 8], exe[PATH_MAX];
  for (auto _ : state) {
    int found = 0;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        if (std::atoi(e->d_name) <= 0) continue;
        std::snprintf(link, sizeof link, "%s/exe", e->d_name);
        if (readlinkat(dirfd(d), link, exe, sizeof exe) > 0) ++found;
      }
      closedir(d);
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_RunningApplicationsScan)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareExecutableScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessListPipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Scene scene;
  gScene = &scene;
  std::printf("processes on the machine: %d\n", processCount());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios (time per call):\n");
  printRatio(reporter, "ps|grep pipeline / running-applications scan, absent copy", "BM_ProcessListPipeline/0",
             "BM_RunningApplicationsScan/0");
  printRatio(reporter, "ps|grep pipeline / running-applications scan, running copy", "BM_ProcessListPipeline/1",
             "BM_RunningApplicationsScan/1");
  printRatio(reporter, "ps|grep pipeline / bare /proc/*/exe scan (the floor)", "BM_ProcessListPipeline/1",
             "BM_BareExecutableScan");
  printRatio(reporter, "running-applications scan / bare /proc/*/exe scan", "BM_RunningApplicationsScan/1",
             "BM_BareExecutableScan");
  printRatio(reporter, "parse and walk / text search, 1,000 images", "BM_ReportParseAndWalk", "BM_ReportTextSearch");
  printRatio(reporter, "parse and walk / walk alone, 1,000 images", "BM_ReportParseAndWalk", "BM_ReportWalkOnly");
  benchmark::Shutdown();
  gScene = nullptr;
  return 0;
}
