// CopyBundle against `cp -a` and DeleteOrTrash against `rm -rf`, on a
// bundle-like tree of about 3,000 files and 400 MB with symbolic links: on
// the file system of $TMPDIR (or /tmp), and, when we may mount, on
// loop-mounted btrfs and xfs images, where a copy can clone extents.
//
// Each timed run starts with the volume synced, so that writing back an
// earlier run's pages never lands inside a later one. Ratios at the end.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "relocation/file_operations.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int runProgram(std::vector<std::string> args, bool quiet = false) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeFile(const std::string& path, size_t size, unsigned seed) {
  static std::vector<unsigned> block(1 << 18);  // 1 MiB
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  unsigned x = seed * 2654435761u + 1;
  for (size_t done = 0; done < size;) {
    size_t n = std::min(size - done, block.size() * sizeof(unsigned));
    for (size_t i = 0; i < (n + 3) / 4; ++i) block[i] = (x = x * 1664525u + 1013904223u);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
      std::perror(path.c_str());
      std::exit(1);
    }
    done += n;
  }
  ::close(fd);
}

struct TreeSize {
  size_t files = 0, links = 0, bytes = 0;
};

// Frameworks with versioned links, localised resources and large assets.
TreeSize makeBundle(const std::string& root) {
  TreeSize t;
  unsigned seed = 1;
  auto file = [&](const std::string& path, size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, size, seed++);
    ++t.files;
    t.bytes += size;
  };
  auto link = [&](const std::string& target, const std::string& path) {
    fs::create_symlink(target, path);
    ++t.links;
  };
  std::string contents = root + "/Contents";
  file(contents + "/Info.plist", 2048);
  file(contents + "/MacOS/App", 2 << 20);
  for (int f = 0; f < 20; ++f) {
    std::string name = "F" + std::to_string(f);
    std::string fw = contents + "/Frameworks/" + name + ".framework";
    std::string a = fw + "/Versions/A";
    file(a + "/" + name, 12 << 20);
    for (int i = 0; i < 40; ++i) file(a + "/Resources/r" + std::to_string(i) + ".nib", 8 << 10);
    for (int i = 0; i < 60; ++i) file(a + "/Headers/h" + std::to_string(i) + ".h", 4 << 10);
    link("A", fw + "/Versions/Current");
    link("Versions/Current/" + name, fw + "/" + name);
    link("Versions/Current/Resources", fw + "/Resources");
    link("Versions/Current/Headers", fw + "/Headers");
  }
  for (int l = 0; l < 30; ++l)
    for (int i = 0; i < 30; ++i)
      file(contents + "/Resources/L" + std::to_string(l) + ".lproj/s" + std::to_string(i) + ".strings",
           (4 << 10) + static_cast<size_t>(i) * 1024);
  for (int i = 0; i < 40; ++i) file(contents + "/Resources/Assets/asset" + std::to_string(i) + ".car", 3300 << 10);
  return t;
}

struct Volume {
  std::string label;  // file system type and where
  std::string root;
  std::string bundle;
  std::string mountPoint;  // when we mounted it
};

std::string fsType(const std::string& path) {
  struct statfs s {};
  if (::statfs(path.c_str(), &s) != 0) return "?";
  switch (static_cast<unsigned long>(s.f_type)) {
    case 0xEF53:
      return "ext4";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    case 0x01021994:
      return "tmpfs";
    default:
      return "fs";
  }
}

void syncVolume(const std::string& root) {
  int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

std::vector<Volume> gVolumes;
std::string gWork;

// A loop-mounted image of `type` under the work folder; false when this
// machine will not make one.
bool mountImage(const std::string& type, Volume* v) {
  std::string image = gWork + "/" + type + ".img";
  std::string mnt = gWork + "/" + type;
  fs::create_directories(mnt);
  if (::truncate(image.c_str(), 0) != 0 && errno != ENOENT) return false;
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, 3LL << 30) != 0) return false;
  ::close(fd);
  std::vector<std::string> mkfs = type == "btrfs"
                                      ? std::vector<std::string>{"mkfs.btrfs", "-q", "-f", image}
                                      : std::vector<std::string>{"mkfs.xfs", "-q", "-f", "-m", "reflink=1", image};
  if (runProgram(mkfs, true) != 0) return false;
  if (runProgram({"mount", "-o", "loop", image, mnt}, true) != 0) return false;
  v->label = type + " (loop image)";
  v->root = mnt;
  v->mountPoint = mnt;
  return true;
}

void prepare() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string tmpl = base + "/orvane-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  gWork = tmpl;
  Volume rootVolume{fsType(gWork) + " (" + base + ")", gWork + "/root", "", ""};
  fs::create_directories(rootVolume.root);
  gVolumes.push_back(rootVolume);
  // Mounts in a namespace of our own vanish with us, whatever happens.
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNS) == 0 &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
    for (const char* type : {"btrfs", "xfs"}) {
      Volume v;
      if (mountImage(type, &v))
        gVolumes.push_back(v);
      else
        std::fprintf(stderr, "(no %s image on this machine)\n", type);
    }
  } else {
    std::fprintf(stderr, "(not root, or no mount namespace: the root file system only)\n");
  }
  for (auto& v : gVolumes) {
    v.bundle = v.root + "/Source.app";
    TreeSize t = makeBundle(v.bundle);
    std::fprintf(stderr, "%s: %zu files, %zu links, %zu MB\n", v.label.c_str(), t.files, t.links, t.bytes >> 20);
    // One untimed round of each, so the first timed one finds the caches as
    // the others do.
    runProgram({"/bin/cp", "-a", v.bundle, v.root + "/Warm.app"});
    runProgram({"/bin/rm", "-rf", v.root + "/Warm.app"});
    ov::CopyBundle(v.bundle, v.root + "/Warm.app");
    ov::DeleteOrTrash(v.root + "/Warm.app");
    syncVolume(v.root);
  }
}

void cleanUp() {
  for (auto& v : gVolumes)
    if (!v.mountPoint.empty()) ::umount2(v.mountPoint.c_str(), MNT_DETACH);
  runProgram({"rm", "-rf", gWork});
}

void removeQuietly(const std::string& path) {
  runProgram({"rm", "-rf", path});
}

void copyWith(benchmark::State& state, const Volume& v, bool ours) {
  std::string target = v.root + "/Copy.app";
  for (auto _ : state) {
    state.PauseTiming();
    removeQuietly(target);
    syncVolume(v.root);
    state.ResumeTiming();
    bool ok = ours ? ov::CopyBundle(v.bundle, target) : runProgram({"/bin/cp", "-a", v.bundle, target}) == 0;
    if (!ok) state.SkipWithError("copy failed");
  }
  removeQuietly(target);
}

void removeWith(benchmark::State& state, const Volume& v, bool ours) {
  std::string target = v.root + "/Old.app";
  for (auto _ : state) {
    state.PauseTiming();
    removeQuietly(target);
    runProgram({"/bin/cp", "-a", v.bundle, target});
    syncVolume(v.root);
    state.ResumeTiming();
    bool ok = ours ? ov::DeleteOrTrash(target) : runProgram({"/bin/rm", "-rf", target}) == 0;
    if (!ok) state.SkipWithError("removal failed");
  }
}

// Keeps each benchmark's median wall time for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (auto& r : runs)
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  prepare();
  // Few runs of a heavy operation: the median of five repetitions keeps
  // one disturbed run from deciding a ratio.
  constexpr int kIterations = 2;
  for (auto& v : gVolumes) {
    benchmark::RegisterBenchmark(("copy/CopyBundle/" + v.label).c_str(),
                                 [&v](benchmark::State& s) { copyWith(s, v, true); })
        ->Iterations(kIterations)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("copy/cp -a/" + v.label).c_str(),
                                 [&v](benchmark::State& s) { copyWith(s, v, false); })
        ->Iterations(kIterations)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("remove/DeleteOrTrash/" + v.label).c_str(),
                                 [&v](benchmark::State& s) { removeWith(s, v, true); })
        ->Iterations(kIterations)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("remove/rm -rf/" + v.label).c_str(),
                                 [&v](benchmark::State& s) { removeWith(s, v, false); })
        ->Iterations(kIterations)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nRatios (ours / theirs; lower is better):\n");
  for (auto& v : gVolumes) {
    bool reflinks = v.label.rfind("btrfs", 0) == 0 || v.label.rfind("xfs", 0) == 0;
    auto ratio = [&](const std::string& ours, const std::string& theirs, const char* what, double target) {
      auto a = reporter.times.find(ours + v.label), b = reporter.times.find(theirs + v.label);
      if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0) return;
      double r = a->second / b->second;
      std::printf("  %-34s %-28s %.2fx  (target at most %.2fx: %s)\n", v.label.c_str(), what, r, target,
                  r <= target ? "met" : "MISSED");
    };
    ratio("copy/CopyBundle/", "copy/cp -a/", "CopyBundle / cp -a", reflinks ? 0.8 : 0.9);
    ratio("remove/DeleteOrTrash/", "remove/rm -rf/", "DeleteOrTrash / rm -rf", 1.05);
  }
  cleanUp();
  benchmark::Shutdown();
  return 0;
}
