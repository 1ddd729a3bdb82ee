// CopyBundle against `cp -a` and DeleteOrTrash against `rm -rf`, each side a
// whole process of its own (this program, started again with --copy or
// --remove), timed round by round in turns, so that a change in the
// machine's load falls on both sides alike. Beside the wall time: the CPU
// time and the peak resident memory of each process.
//
// Workloads: a bundle-like tree (frameworks with versioned links, hard
// links, a sparse file, extended attributes, other owners when root), 50,000
// small files in 250 folders, one 2 GiB file, a 1 GiB file with 8 KiB of
// data, and 100,000 small files for memory; each within one volume (the file
// system of $TMPDIR, and, as root, loop-mounted btrfs and xfs images, where
// a copy can clone) and across volumes (from the xfs image to $TMPDIR).
// Removal: the bundle tree on each volume and one folder of 50,000 files.
//
// Every copy, of either side, is compared with its source: types, modes,
// owners, modification times, extended attributes, bytes, link targets,
// hard-link groups and allocated blocks. Access times are left out: reading
// the source moves them.
//
// Each timed run starts with the volumes synced, so that writing back an
// earlier run's pages never lands inside a later one.
//
//   file_operations_bench [--rounds N] [--only WORD] [--quick] [--against OTHER-BUILD]
//
// --quick makes every workload small, for a smoke run. --against puts
// another build of this program (an older one, say) in the place of cp -a
// and rm -rf; the table still names them so.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/tree_comparison.h"
#include "platform/standin/install_scripting.h"
#include "relocation/file_operations.h"
#include "tests/support/spawn_arguments.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

bool gQuick = false;
std::string gSelf;     // this program, for the children
std::string gWork;     // everything the benchmark makes lies in here
std::string gAgainst;  // another build of this program, in place of cp -a and rm -rf

// ---- processes

struct Measure {
  double wall = 0, cpu = 0;  // seconds
  long peakKb = -1;          // not known
  bool ok = false;
};

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// ---- stopping
//
// A stop by a signal ends the child in hand, then removes the work folder
// (the images and trees, several GiB) and ends by that signal. The cleaning
// runs where the main line is, never in the handler: the handler only
// notes the signal, and a wait it breaks into ends the child's group.

volatile sig_atomic_t gStopSignal = 0;
bool gStopping = false;  // cleaning up: the runs it needs go on

void noteStop(int sig) {
  gStopSignal = sig;
}

void cleanUp();

[[noreturn]] void stopNow(int sig) {
  cleanUp();
  std::signal(sig, SIG_DFL);
  ::raise(sig);
  std::_Exit(128 + sig);
}

void stopIfAsked() {
  if (gStopSignal != 0 && !gStopping) stopNow(gStopSignal);
}

// Not a signal ignored on entry (a background job's SIGINT): whoever
// started us meant it to pass.
void catchStops() {
  // SIGPIPE too: the reader of the output gone (a `| head` done) ends the
  // run as a stop does, its writes failing until then.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = noteStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(sig, &sa, nullptr);
  }
  // The children run in groups of their own, in the terminal's background:
  // one with a word to say on the terminal (cp's error) would be stopped
  // there under `stty tostop`, and the bench with it. Ignored, it is let
  // through; children inherit that.
  std::signal(SIGTTOU, SIG_IGN);
}

// Each child leads a process group of its own, so that a stop ends it with
// all it started (/usr/bin/time's child, a copy's helpers) and a terminal's
// signal reaches them only through us.
Measure runProgram(std::vector<std::string> args, bool quiet = false) {
  stopIfAsked();
  testing_support::CStringArray argv(std::move(args));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  Measure m;
  double start = now();
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv.data()[0], &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return m;
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return m;
    if (gStopSignal != 0 && !gStopping) ::kill(-pid, SIGKILL);
  }
  // The group may outlive its leader (a helper the child left behind).
  if (gStopSignal != 0 && !gStopping) ::kill(-pid, SIGKILL);
  stopIfAsked();
  m.wall = now() - start;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  m.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.peakKb = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// A timed run. Peak memory and CPU come from /usr/bin/time, which starts
// the program from a process of its own: what a child of ours reports would
// carry this process's own peak (the kernel keeps the larger over exec).
// Without time, or without its report of this run, the peak is not known.
Measure measured(std::vector<std::string> args) {
  static const bool haveTime = ::access("/usr/bin/time", X_OK) == 0;
  if (!haveTime) {
    Measure m = runProgram(std::move(args), true);
    m.peakKb = -1;
    return m;
  }
  std::string report = gWork + "/time.out";
  ::unlink(report.c_str());  // not an earlier run's
  args.insert(args.begin(), {"/usr/bin/time", "-f", "%M %U %S", "-o", report});
  Measure m = runProgram(std::move(args), true);
  m.peakKb = -1;
  if (FILE* f = std::fopen(report.c_str(), "r")) {
    long kb = 0;
    double user = 0, sys = 0;
    // The CPU time wait4 gave covers time's child and is finer than its
    // report.
    if (std::fscanf(f, "%ld %lf %lf", &kb, &user, &sys) == 3) m.peakKb = kb;
    std::fclose(f);
  }
  return m;
}

// Only trees of our own making. Not as root, rm -rf cannot empty the
// bundle's read-only folder, so its folders are made writable first (chmod
// -R follows no link it meets inside; a link as `path` is not handed to it).
// True when nothing is left.
bool removeQuietly(const std::string& path) {
  struct stat st {};
  if (::geteuid() != 0 && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    runProgram({"chmod", "-R", "u+w", path}, true);
  runProgram({"rm", "-rf", path}, true);
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

void syncVolume(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::syncfs(fd);
    ::close(fd);
  }
}

// ---- trees

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", what.c_str(), std::strerror(errno));
  cleanUp();
  std::exit(1);
}

void writeFile(const std::string& path, size_t size, unsigned seed, mode_t mode = 0644) {
  // Making 100,000 files takes a while: a stop is seen here too.
  stopIfAsked();
  static std::vector<unsigned> block(1 << 18);  // 1 MiB
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) fatal(path);
  unsigned x = seed * 2654435761u + 1;
  for (size_t done = 0; done < size;) {
    size_t n = std::min(size - done, block.size() * sizeof(unsigned));
    for (size_t i = 0; i < (n + 3) / 4; ++i) block[i] = (x = x * 1664525u + 1013904223u);
    if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) fatal(path);
    done += n;
  }
  ::close(fd);
}

// `size` bytes, of which only `chunks` pieces of 4 KiB hold data.
void writeSparse(const std::string& path, off_t size, int chunks) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::ftruncate(fd, size) != 0) fatal(path);
  std::string data(4096, 'd');
  for (int i = 0; i < chunks; ++i) {
    off_t at = size / chunks * i;
    if (::pwrite(fd, data.data(), data.size(), at) != static_cast<ssize_t>(data.size())) fatal(path);
  }
  ::close(fd);
}

void setAttribute(const std::string& path, const char* name, const std::string& value) {
  if (::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) != 0) fatal("setxattr " + path);
}

// Frameworks with versioned links, localised resources, large assets, and
// what a copy most easily loses: hard links, a sparse file, extended
// attributes, read-only entries, other owners.
void makeBundle(const std::string& root) {
  unsigned seed = 1;
  auto file = [&](const std::string& path, size_t size, mode_t mode = 0644) {
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, size, seed++, mode);
  };
  int scale = gQuick ? 8 : 1;
  std::string contents = root + "/Contents";
  file(contents + "/Info.plist", 2048);
  file(contents + "/MacOS/App", (2 << 20) / scale, 0755);
  for (int f = 0; f < 20 / scale; ++f) {
    std::string name = "F" + std::to_string(f);
    std::string fw = contents + "/Frameworks/" + name + ".framework";
    std::string a = fw + "/Versions/A";
    file(a + "/" + name, (12 << 20) / scale, 0755);
    for (int i = 0; i < 40; ++i) file(a + "/Resources/r" + std::to_string(i) + ".nib", 8 << 10);
    for (int i = 0; i < 60; ++i) file(a + "/Headers/h" + std::to_string(i) + ".h", 4 << 10, 0444);
    fs::create_symlink("A", fw + "/Versions/Current");
    fs::create_symlink("Versions/Current/" + name, fw + "/" + name);
    fs::create_symlink("Versions/Current/Resources", fw + "/Resources");
    fs::create_symlink("Versions/Current/Headers", fw + "/Headers");
  }
  for (int l = 0; l < 30; ++l)
    for (int i = 0; i < 30; ++i)
      file(contents + "/Resources/L" + std::to_string(l) + ".lproj/s" + std::to_string(i) + ".strings",
           (4 << 10) + static_cast<size_t>(i) * 1024);
  for (int i = 0; i < 40 / scale; ++i)
    file(contents + "/Resources/Assets/asset" + std::to_string(i) + ".car", 3300 << 10);
  // Hard links: in one folder, and from another folder.
  fs::create_directories(contents + "/Helpers");
  fs::create_hard_link(contents + "/MacOS/App", contents + "/MacOS/App Helper");
  fs::create_hard_link(contents + "/Frameworks/F0.framework/Versions/A/F0", contents + "/Helpers/F0");
  fs::create_hard_link(contents + "/Frameworks/F0.framework/Versions/A/F0", contents + "/Helpers/F0 again");
  writeSparse(contents + "/Resources/sparse.dat", 64 << 20, 2);
  setAttribute(contents + "/MacOS/App", "user.com.apple.quarantine", "0081;5f000000;Safari;");
  setAttribute(contents, "user.note", "folder");
  setAttribute(contents + "/Info.plist", "user.big", std::string(3000, 'x'));
  ::chmod((contents + "/Resources/L0.lproj").c_str(), 0555);
  if (::geteuid() == 0) {
    for (auto& e : fs::directory_iterator(contents + "/Resources/L1.lproj"))
      if (::lchown(e.path().c_str(), 65534, 65534) != 0) fatal("chown");
    if (::lchown((contents + "/Frameworks/F1.framework/F1").c_str(), 65534, 65534) != 0) fatal("chown");
    if (::chown((contents + "/Resources/L1.lproj").c_str(), 65534, 65534) != 0) fatal("chown");
  }
}

// `files` files of 1 KiB, `perFolder` to a folder.
void makeSmallFiles(const std::string& root, int files, int perFolder) {
  std::string folder;
  for (int i = 0; i < files; ++i) {
    if (i % perFolder == 0) {
      folder = root + "/d" + std::to_string(i / perFolder);
      fs::create_directories(folder);
    }
    writeFile(folder + "/f" + std::to_string(i), 1024, static_cast<unsigned>(i));
  }
}

// ---- volumes and workloads

struct Volume {
  std::string label;  // file system type and where
  std::string root;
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

std::vector<Volume> gVolumes;

// A loop-mounted image of `type` under the work folder; false when this
// machine will not make one.
bool mountImage(const std::string& type, Volume* v) {
  std::string image = gWork + "/" + type + ".img";
  std::string mnt = gWork + "/" + type;
  fs::create_directories(mnt);
  int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::ftruncate(fd, (gQuick ? 2LL : 9LL) << 30) != 0) return false;
  ::close(fd);
  std::vector<std::string> mkfs = type == "btrfs"
                                      ? std::vector<std::string>{"mkfs.btrfs", "-q", "-f", image}
                                      : std::vector<std::string>{"mkfs.xfs", "-q", "-f", "-m", "reflink=1", image};
  if (!runProgram(mkfs, true).ok) return false;
  if (!runProgram({"mount", "-o", "loop", image, mnt}, true).ok) return false;
  v->label = type;
  v->root = mnt;
  v->mountPoint = mnt;
  return true;
}

struct Workload {
  std::string name;
  std::function<void(const std::string&)> make;  // builds the source at a path
  bool forMemory = false;                        // on the first volume only, fewer rounds
};

std::vector<Workload> workloads() {
  int small = gQuick ? 2000 : 50000, many = gQuick ? 4000 : 100000;
  off_t big = gQuick ? (64LL << 20) : (2LL << 30);
  return {
      {"bundle tree", [](const std::string& p) { makeBundle(p); }},
      {std::to_string(small) + " small files",
       [small](const std::string& p) { makeSmallFiles(p, small, std::max(small / 250, 1)); }},
      {std::to_string(big >> 20) + " MiB file",
       [big](const std::string& p) {
         fs::create_directories(p);
         writeFile(p + "/big", static_cast<size_t>(big), 7);
       }},
      {"1 GiB sparse file",
       [](const std::string& p) {
         fs::create_directories(p);
         writeSparse(p + "/sparse", 1LL << 30, 2);
       }},
      {std::to_string(many) + " small files", [many](const std::string& p) { makeSmallFiles(p, many, 1000); }, true},
  };
}

// ---- the runs

struct Series {
  std::vector<Measure> runs;
  std::string mismatch;  // the first copy that differed from its source
  int failures = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  if (v.empty()) return 0;
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

struct Row {
  std::string what, where;
  Series ours, theirs;
  const char* theirName;
  const char* okWord;  // what a run that went well shows
};
std::vector<Row> gRows;

std::vector<double> field(const Series& s, double Measure::*f) {
  std::vector<double> v;
  for (auto& m : s.runs)
    if (m.ok) v.push_back(m.*f);
  return v;
}

void printTable() {
  std::printf("\n%-22s %-12s %-9s %9s %9s %8s %8s %8s %9s  %s\n", "workload", "volumes", "side", "min s", "median s",
              "cpu s", "peak MB", "ratio", "ratio", "copy");
  std::printf("%-22s %-12s %-9s %9s %9s %8s %8s %8s %9s\n", "", "", "", "", "", "(median)", "(max)", "min", "median");
  for (auto& r : gRows) {
    for (int side = 0; side < 2; ++side) {
      const Series& s = side == 0 ? r.ours : r.theirs;
      auto wall = field(s, &Measure::wall);
      auto cpu = field(s, &Measure::cpu);
      // time's report of a failed run begins with another line, so its
      // figure is not the one read. One run without a figure, and the
      // largest is not known.
      long peak = 0;
      for (auto& m : s.runs)
        if (m.ok) peak = peak < 0 || m.peakKb < 0 ? -1 : std::max(peak, m.peakKb);
      char peakMb[32] = "-";
      if (peak >= 0) std::snprintf(peakMb, sizeof peakMb, "%.1f", static_cast<double>(peak) / 1024);
      double mn = wall.empty() ? 0 : *std::min_element(wall.begin(), wall.end());
      // A failure hides no difference found in the runs that went well.
      std::string verdict = s.failures ? std::to_string(s.failures) + " failed" : "";
      if (!s.mismatch.empty()) verdict += (verdict.empty() ? "" : "; ") + std::string("DIFFERS: ") + s.mismatch;
      if (verdict.empty()) verdict = r.okWord;
      if (side == 0) {
        auto tw = field(r.theirs, &Measure::wall);
        double tmin = tw.empty() ? 0 : *std::min_element(tw.begin(), tw.end());
        double rmin = tmin > 0 ? mn / tmin : 0, rmed = median(tw) > 0 ? median(wall) / median(tw) : 0;
        std::printf("%-22s %-12s %-9s %9.3f %9.3f %8.3f %8s %7.2fx %8.2fx  %s\n", r.what.c_str(), r.where.c_str(),
                    "ours", mn, median(wall), median(cpu), peakMb, rmin, rmed, verdict.c_str());
      } else {
        double cpuRatio = median(cpu) > 0 ? median(field(r.ours, &Measure::cpu)) / median(cpu) : 0;
        std::printf("%-22s %-12s %-9s %9.3f %9.3f %8.3f %8s %8s %9s  %s   (cpu ratio %.2fx)\n", "", "", r.theirName, mn,
                    median(wall), median(cpu), peakMb, "", "", verdict.c_str(), cpuRatio);
      }
    }
  }
}

// One round of each side in turns, the first side alternating.
void pairedRounds(int rounds, const std::function<Measure(bool ours)>& once, Row& row) {
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 2; ++k) {
      bool ours = (r + k) % 2 == 0;
      Measure m = once(ours);
      Series& s = ours ? row.ours : row.theirs;
      if (!m.ok) ++s.failures;
      s.runs.push_back(m);
    }
  }
}

void copyRows(const std::string& source, const Volume& target, const std::string& what, const std::string& where,
              int rounds) {
  Row row{what, where, {}, {}, "cp -a", "identical"};
  std::string copy = target.root + "/copy";
  pairedRounds(
      rounds,
      [&](bool ours) {
        // A copy left standing would take the next one inside it.
        if (!removeQuietly(copy)) {
          std::fprintf(stderr, "could not clear %s\n", copy.c_str());
          return Measure{};
        }
        syncVolume(target.root);
        syncVolume(source);
        Measure m = ours               ? measured({gSelf, "--copy", source, copy})
                    : gAgainst.empty() ? measured({"/bin/cp", "-a", source, copy})
                                       : measured({gAgainst, "--copy", source, copy});
        Series& s = ours ? row.ours : row.theirs;
        if (m.ok && s.mismatch.empty()) s.mismatch = bench::TreeComparison().compare(source, copy);
        return m;
      },
      row);
  removeQuietly(copy);
  gRows.push_back(row);
  std::fprintf(stderr, "  %s, %s: done\n", what.c_str(), where.c_str());
}

void removeRows(const std::string& source, const Volume& v, const std::string& what, int rounds) {
  Row row{"removal: " + what, v.label, {}, {}, "rm -rf", "removed"};
  std::string old = v.root + "/old";
  pairedRounds(
      rounds,
      [&](bool ours) {
        // Both sides remove the same whole tree, or the round fails.
        if (!removeQuietly(old) || !runProgram({"/bin/cp", "-a", source, old}).ok) {
          std::fprintf(stderr, "could not set up %s\n", old.c_str());
          return Measure{};
        }
        syncVolume(v.root);
        Measure m = ours               ? measured({gSelf, "--remove", old})
                    : gAgainst.empty() ? measured({"/bin/rm", "-rf", old})
                                       : measured({gAgainst, "--remove", old});
        struct stat st {};
        if (m.ok && ::lstat(old.c_str(), &st) == 0) m.ok = false;  // still there
        return m;
      },
      row);
  removeQuietly(old);
  gRows.push_back(row);
  std::fprintf(stderr, "  removal of %s on %s: done\n", what.c_str(), v.label.c_str());
}

void prepareVolumes() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  std::string tmpl = base + "/orvane-bench-XXXXXX";
  if (!::mkdtemp(tmpl.data())) fatal("mkdtemp");
  gWork = tmpl;
  gVolumes.push_back({fsType(gWork), gWork + "/root", ""});
  fs::create_directories(gVolumes.back().root);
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
    std::fprintf(stderr, "(not root, or no mount namespace: the file system of %s only)\n", base.c_str());
  }
}

void cleanUp() {
  gStopping = true;  // a stop now waits for the cleaning to end
  for (auto& v : gVolumes)
    if (!v.mountPoint.empty()) ::umount2(v.mountPoint.c_str(), MNT_DETACH);
  gVolumes.clear();
  if (!gWork.empty()) removeQuietly(gWork);
  gWork.clear();
}

bool selected(const std::string& only, const std::string& what) {
  return only.empty() || what.find(only) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  // The children: one operation each, as the product makes it.
  if (argc == 4 && std::string(argv[1]) == "--copy") return ov::CopyBundle(argv[2], argv[3]) ? 0 : 1;
  if (argc == 3 && std::string(argv[1]) == "--remove") {
    // Where the removal fails, DeleteOrTrash moves the item to the Trash,
    // out of the work folder, and answers YES: a rename timed as a removal.
    // Here the Trash refuses, so such a round shows as failed.
    standin::setFileManagerTrashRefuses(true);
    standin::setAppleScriptFails(true);
    return ov::DeleteOrTrash(argv[2]) ? 0 : 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--start") return 0;

  int rounds = 5;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (a == "--against" && i + 1 < argc) {
      gAgainst = argv[++i];
    } else if (a == "--quick") {
      gQuick = true;
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N] [--only WORD] [--quick] [--against OTHER-BUILD]\n", argv[0]);
      return 2;
    }
  }
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) fatal("/proc/self/exe");
  gSelf.assign(self, static_cast<size_t>(n));

  catchStops();
  // An error thrown on the way (a file system call refused) still takes the
  // work folder with it.
  std::set_terminate([] {
    try {
      if (auto e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& x) {
      std::fprintf(stderr, "%s\n", x.what());
    } catch (...) {
    }
    cleanUp();
    std::abort();
  });
  prepareVolumes();
  // What starting and ending the process costs each side: the floor under
  // the quick workloads.
  {
    Row row{"process start", "", {}, {}, "cp", ""};
    pairedRounds(
        rounds * 4,
        [&](bool ours) {
          return ours               ? measured({gSelf, "--start"})
                 : gAgainst.empty() ? measured({"/bin/cp", "--version"})
                                    : measured({gAgainst, "--start"});
        },
        row);
    gRows.push_back(row);
  }
  const Volume* xfs = nullptr;
  for (auto& v : gVolumes)
    if (v.label == "xfs") xfs = &v;
  for (auto& w : workloads()) {
    bool many = w.forMemory;
    if (!selected(only, w.name)) continue;
    std::fprintf(stderr, "%s:\n", w.name.c_str());
    // Within each volume; the many small files on the first only, for
    // memory.
    for (auto& v : gVolumes) {
      if (many && &v != &gVolumes.front()) continue;
      std::string source = v.root + "/source";
      w.make(source);
      // One untimed copy of each side, so the first timed one finds the
      // caches as the others do.
      if (gAgainst.empty())
        runProgram({"/bin/cp", "-a", source, v.root + "/warm"});
      else
        runProgram({gAgainst, "--copy", source, v.root + "/warm"});
      removeQuietly(v.root + "/warm");
      runProgram({gSelf, "--copy", source, v.root + "/warm"});
      removeQuietly(v.root + "/warm");
      copyRows(source, v, w.name, v.label, many ? std::min(rounds, 3) : rounds);
      if (w.name == "bundle tree") removeRows(source, v, w.name, rounds);
      if (&v != xfs) removeQuietly(source);
    }
    // Across volumes: from the xfs image to the first volume.
    if (xfs && !many) {
      std::string source = xfs->root + "/source";
      copyRows(source, gVolumes.front(), w.name, "xfs -> " + gVolumes.front().label, rounds);
      removeQuietly(source);
    }
  }
  // Removal of one large folder.
  if (selected(only, "one folder")) {
    int files = gQuick ? 2000 : 50000;
    std::string what = std::to_string(files) + " files in one folder";
    std::fprintf(stderr, "%s:\n", what.c_str());
    for (auto& v : gVolumes) {
      if (v.label == "xfs") continue;
      std::string source = v.root + "/source";
      makeSmallFiles(source, files, files);
      removeRows(source, v, what, rounds);
      removeQuietly(source);
    }
  }
  printTable();
  std::fflush(stdout);
  stopIfAsked();  // the table's reader gone
  cleanUp();
  return 0;
}
