#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/standin/objects.h"
#include "platform/standin/property_list.h"
#include "tests/support/spawn_arguments.h"

extern char** environ;

namespace fs = std::filesystem;

namespace testing_support {
namespace {

std::atomic<int> gCounter{0};

std::string firstExisting(std::initializer_list<const char*> paths) {
  for (auto* p : paths)
    if (::access(p, X_OK) == 0) return p;
  return *paths.begin();
}

bool ok(const ProcessResult& r) {
  return r.exitCode == 0;
}

void copyFile(const std::string& from, const std::string& to, unsigned mode) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  ::chmod(to.c_str(), mode);
}

std::string realPathOf(const std::string& p) {
  char buf[PATH_MAX];
  return ::realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// Mounts made in a mount namespace of this test's own: other tests that take
// a namespace of their own at the same time would otherwise copy them, and
// hold a mounted image busy after its detach. Children (the host, its
// programs) share the namespace, so they see and unmount these mounts.
bool ownMountNamespace() {
  static const bool own =
      ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return own;
}

}  // namespace

bool runningAsRoot() {
  return ::geteuid() == 0;
}

Tree snapshotTree(const std::string& root) {
  Tree tree;
  auto add = [&](const std::string& path, const std::string& rel) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return;
    TreeEntry e;
    e.mode = st.st_mode & 07777;
    if (S_ISDIR(st.st_mode)) {
      e.kind = 'd';
    } else if (S_ISREG(st.st_mode)) {
      e.kind = 'f';
      e.content = readFile(path).value_or("<unreadable>");
    } else if (S_ISLNK(st.st_mode)) {
      e.kind = 'l';
      char buf[PATH_MAX];
      ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
      e.content = n >= 0 ? std::string(buf, static_cast<size_t>(n)) : "<unreadable>";
    }
    tree[rel] = e;
  };
  if (!exists(root)) return tree;
  add(root, ".");
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    add(it->path().string(), it->path().lexically_relative(root).string());
  }
  return tree;
}

std::string treeDifference(const Tree& expected, const Tree& actual) {
  std::string out;
  int shown = 0;
  auto note = [&](const std::string& line) {
    if (shown++ < 6) out += line + "\n";
  };
  for (auto& [path, e] : expected) {
    auto it = actual.find(path);
    if (it == actual.end())
      note("missing: " + path);
    else if (!(it->second == e))
      note("differs: " + path + " (kind " + std::string(1, e.kind) + "/" + std::string(1, it->second.kind) + ", mode " +
           std::to_string(e.mode) + "/" + std::to_string(it->second.mode) + ")");
  }
  for (auto& [path, e] : actual)
    if (!expected.count(path)) note("extra: " + path);
  return out;
}

// ---- HostProcess

HostProcess::HostProcess(Sandbox& sandbox, const std::string& executable, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, bool withTerminal) {
  int n = ++gCounter;
  outPath_ = sandbox.root() + "/host-" + std::to_string(n) + ".out";
  errPath_ = sandbox.root() + "/host-" + std::to_string(n) + ".err";

  auto envp = envpFor(env);
  auto argv = argvFor(executable, args);

  int input = -1;
  if (withTerminal) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      if (const char* name = ::ptsname(master_)) input = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  } else {
    input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, input, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&fa, out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&fa, err, STDERR_FILENO);
  if (input < 0 || out < 0 || err < 0 ||
      posix_spawn(&pid_, executable.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0)
    pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  for (int fd : {input, out, err})
    if (fd >= 0) ::close(fd);
  result_.pid = pid_;
}

HostProcess::~HostProcess() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (master_ >= 0) ::close(master_);
}

void HostProcess::drainTerminal() {
  if (master_ < 0) return;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n <= 0) break;
    terminal_.append(buf, static_cast<size_t>(n));
  }
}

void HostProcess::type(const std::string& keys) {
  drainTerminal();
  if (master_ >= 0) {
    ssize_t ignored = ::write(master_, keys.data(), keys.size());
    (void)ignored;
  }
}

std::string HostProcess::terminalOutput() {
  drainTerminal();
  return terminal_;
}

HostRun HostProcess::wait(double seconds) {
  if (reaped_ || pid_ <= 0) return result_;
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (true) {
    drainTerminal();
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() > end) {
      result_.timedOut = true;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  reaped_ = true;
  if (!result_.timedOut && WIFEXITED(status)) result_.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result_.signal = WTERMSIG(status);
  result_.out = readFile(outPath_).value_or("");
  result_.err = readFile(errPath_).value_or("");
  return result_;
}

// ---- Sandbox

Sandbox::Sandbox() {
  for (auto& folder : {applications(), downloads(), home() + "/Desktop", home() + "/Library/Preferences",
                       root() + "/tmp", programsFolder()})
    makeDirs(folder);
  // The machine's own programs (open, hdiutil, xattr) outlive any bundle:
  // the relaunch watcher runs them after the old bundle is gone.
  copyFile(buildPath("lib/libovstandin.so"), programsFolder() + "/../libovstandin.so", 0755);
  for (auto& tool : fs::directory_iterator(buildPath("lib/standin-bin")))
    copyFile(tool.path().string(), programsFolder() + "/" + tool.path().filename().string(), 0755);
}

Sandbox::~Sandbox() {
  const std::string chattr = firstExisting({"/usr/bin/chattr", "/bin/chattr"});
  for (auto it = attributes_.rbegin(); it != attributes_.rend(); ++it)
    run(chattr, {"-" + it->second.substr(1), it->first});
  const std::string umount = firstExisting({"/usr/bin/umount", "/bin/umount"});
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it)
    if (!ok(run(umount, {*it}))) run(umount, {"-l", *it});
  const std::string losetup = firstExisting({"/usr/sbin/losetup", "/sbin/losetup"});
  for (auto& [device, image] : images_)
    if (diskImageAttached(device)) run(losetup, {"-d", device});
}

std::string Sandbox::makeHostBundle(const std::string& path, const std::string& identifier) {
  const std::string macos = path + "/Contents/MacOS";
  makeDirs(macos + "/standin-bin");
  makeDirs(path + "/Contents/Resources/en.lproj");
  makeDirs(path + "/Contents/PlugIns");
  ::chmod((path + "/Contents/PlugIns").c_str(), 0700);

  const std::string exe = executableOf(path);
  copyFile(buildPath("bin/orvane-host"), exe, 0755);
  copyFile(buildPath("lib/liborvane.so"), macos + "/liborvane.so", 0755);
  copyFile(buildPath("lib/libovstandin.so"), macos + "/libovstandin.so", 0755);
  for (auto& tool : fs::directory_iterator(buildPath("lib/standin-bin")))
    copyFile(tool.path().string(), macos + "/standin-bin/" + tool.path().filename().string(), 0755);

  auto k1 = pf::makeString("CFBundleIdentifier");
  auto v1 = pf::makeString(identifier);
  auto k2 = pf::makeString("CFBundleExecutable");
  auto v2 = pf::makeString(kExecutableName);
  auto k3 = pf::makeString("CFBundleName");
  auto v3 = pf::makeString("Orvane Demo");
  auto info = pf::Dictionary::make({{k1.get(), v1.get()}, {k2.get(), v2.get()}, {k3.get(), v3.get()}});
  writeFile(path + "/Contents/Info.plist", pf::xmlPropertyListData(info.get()));
  writeFile(path + "/Contents/Resources/en.lproj/InfoPlist.strings", "\"CFBundleName\" = \"Orvane Demo\";\n");
  writeFile(path + "/Contents/Resources/notes.txt", "kept private\n", 0600);
  writeFile(path + "/Contents/Resources/run.sh", "#!/bin/sh\necho hello\n", 0750);
  ::symlink("en.lproj", (path + "/Contents/Resources/Current").c_str());
  return exe;
}

std::map<std::string, std::string> Sandbox::environment(const std::map<std::string, std::string>& extra) const {
  std::map<std::string, std::string> env;
  const char* path = std::getenv("PATH");
  env["PATH"] = path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = std::getenv(pass)) env[pass] = v;
  env["HOME"] = home();
  env["USER"] = kUser;
  env["ORVANE_ROOT"] = root();
  env["ORVANE_JOURNAL"] = journalPath();
  env["TMPDIR"] = root() + "/tmp";
  env["LANG"] = "C";
  env["ORVANE_STANDIN_BIN"] = programsFolder();
  for (auto& [k, v] : extra) {
    if (v.empty())
      env.erase(k);
    else
      env[k] = v;
  }
  return env;
}

HostRun Sandbox::runBundle(const std::string& bundle, const std::string& answers,
                           const std::map<std::string, std::string>& extra, const std::vector<std::string>& args) {
  auto env = environment(extra);
  if (!answers.empty()) env["ORVANE_ALERT_ANSWERS"] = answers;
  HostProcess host(*this, executableOf(bundle), args, env, false);
  return host.wait(30);
}

std::vector<standin::Call> Sandbox::journal() const {
  return standin::readJournalFile(journalPath());
}

void Sandbox::clearJournal() const {
  ::unlink(journalPath().c_str());
}

std::vector<standin::ShownAlert> Sandbox::alertsShown() const {
  std::vector<standin::ShownAlert> out;
  for (auto& c : journal())
    if (auto a = standin::parseShownAlert(c)) out.push_back(*a);
  return out;
}

std::vector<std::string> Sandbox::logLines() const {
  std::vector<std::string> out;
  for (auto& c : journal())
    if (c.name == "NSLog" && !c.args.empty()) out.push_back(c.args[0]);
  return out;
}

bool Sandbox::waitForRecord(const std::string& name, const std::optional<std::string>& firstArg, double seconds) const {
  return waitFor(
      [&] {
        for (auto& c : journal())
          if (c.name == name && (!firstArg || (!c.args.empty() && c.args[0] == *firstArg))) return true;
        return false;
      },
      seconds);
}

bool Sandbox::setAttribute(const std::string& path, const std::string& attribute, bool everyFolder) {
  if (!runningAsRoot()) return false;
  std::vector<std::string> paths{path};
  if (everyFolder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_directory() && !it->is_symlink()) paths.push_back(it->path().string());
  }
  const std::string chattr = firstExisting({"/usr/bin/chattr", "/bin/chattr"});
  for (auto& p : paths) {
    attributes_.emplace_back(p, attribute);
    if (!ok(run(chattr, {attribute, p}))) return false;
  }
  return true;
}

bool Sandbox::lockAgainstThisUser(const std::string& path) {
  if (runningAsRoot()) return setAttribute(path, "+i");
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // The temporary folder's removal gives write permission back.
  return ::chmod(path.c_str(), st.st_mode & 07555) == 0;
}

bool Sandbox::mountSmallFileSystem(const std::string& path, unsigned kibibytes) {
  if (!runningAsRoot() || !ownMountNamespace()) return false;
  makeDirs(path);
  if (!ok(run(firstExisting({"/usr/bin/mount", "/bin/mount"}),
              {"-t", "tmpfs", "-o", "size=" + std::to_string(kibibytes) + "k", "tmpfs", path})))
    return false;
  mounts_.push_back(path);
  return true;
}

std::optional<std::string> Sandbox::attachDiskImage(const std::string& mountPoint, unsigned mebibytes) {
  if (!runningAsRoot() || ::access("/dev/loop-control", F_OK) != 0 || !ownMountNamespace()) return std::nullopt;
  const std::string mkfs = firstExisting({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"});
  if (::access(mkfs.c_str(), X_OK) != 0) return std::nullopt;
  makeDirs(root() + "/images");
  std::string image = root() + "/images/disk-" + std::to_string(++gCounter) + ".img";
  {
    int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::nullopt;
    bool sized = ::ftruncate(fd, static_cast<off_t>(mebibytes) << 20) == 0;
    ::close(fd);
    if (!sized) return std::nullopt;
  }
  if (!ok(run(mkfs, {"-q", "-F", image}))) return std::nullopt;
  auto attached = run(firstExisting({"/usr/sbin/losetup", "/sbin/losetup"}), {"--find", "--show", image});
  if (!ok(attached)) return std::nullopt;
  std::string device = attached.out.substr(0, attached.out.find('\n'));
  images_.emplace_back(device, realPathOf(image));
  makeDirs(mountPoint);
  if (!ok(run(firstExisting({"/usr/bin/mount", "/bin/mount"}), {"-t", "ext4", device, mountPoint})))
    return std::nullopt;
  mounts_.push_back(mountPoint);
  return device;
}

bool Sandbox::diskImageAttached(const std::string& device) const {
  for (auto& [dev, image] : images_) {
    if (dev != device) continue;
    std::string name = device.substr(device.rfind('/') + 1);
    auto backing = readFile("/sys/block/" + name + "/loop/backing_file");
    if (!backing) return false;
    while (!backing->empty() && backing->back() == '\n') backing->pop_back();
    return *backing == image;
  }
  return false;
}

std::unique_ptr<Child> startRunningCopy(const std::string& bundle) {
  std::string exe = bundle + "/Contents/MacOS/sleeper";
  fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
  ::chmod(exe.c_str(), 0755);
  auto child = std::make_unique<Child>(exe, std::vector<std::string>{"600"});
  EXPECT_TRUE(waitFor([&] { return realPath("/proc/" + std::to_string(child->pid()) + "/exe") == exe; }, 5));
  return child;
}

}  // namespace testing_support
