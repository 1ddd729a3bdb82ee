// Which disk image the bundle runs from: the report walk, the operation with
// a scripted tool and mount table, and real loop-mounted images.
#include "relocation/disk_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/standin/journal.h"
#include "platform/standin/mount_table.h"
#include "platform/standin/property_list.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeFile;

std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">" +
         body + "</plist>\n";
}

std::string entity(const std::string& dev) {
  return "<dict><key>content-hint</key><string>Apple_HFS</string><key>dev-entry</key><string>" + dev +
         "</string></dict>";
}

std::string image(const std::string& entities) {
  return "<dict><key>image-path</key><string>/Users/u/Downloads/Tool.dmg</string>"
         "<key>system-entities</key><array>" +
         entities + "</array></dict>";
}

std::string report(const std::string& images) {
  return plist("<dict><key>framework</key><string>671</string><key>images</key><array>" + images + "</array></dict>");
}

constexpr const char* kDevice = "/dev/disk4s1";

struct WalkCase {
  const char* name;
  std::string xml;
  bool found;
};

const WalkCase kWalkCases[] = {
    {"match", report(image(entity("/dev/disk4") + entity("/dev/disk4s1"))), true},
    {"match in a later image", report(image(entity("/dev/disk3s1")) + image(entity("/dev/disk4s1"))), true},
    {"match followed by a non-dictionary", report(image(entity("/dev/disk4s1") + "<string>junk</string>")), true},
    {"match followed by an image of the wrong kind", report(image(entity("/dev/disk4s1")) + "<integer>1</integer>"),
     true},
    {"no image", report(""), false},
    {"no entity matches", report(image(entity("/dev/disk4") + entity("/dev/disk4s2"))), false},
    {"letter case differs", report(image(entity("/dev/Disk4s1"))), false},
    {"the whole disk is not its volume", report(image(entity("/dev/disk4s10"))), false},
    {"root is an array", plist("<array>" + image(entity("/dev/disk4s1")) + "</array>"), false},
    {"root is a string", plist("<string>/dev/disk4s1</string>"), false},
    {"images missing", plist("<dict><key>imagez</key><array>" + image(entity("/dev/disk4s1")) + "</array></dict>"),
     false},
    {"images is a dictionary", plist("<dict><key>images</key>" + image(entity("/dev/disk4s1")) + "</dict>"), false},
    {"first image lacks system-entities",
     report("<dict><key>image-path</key><string>/a.dmg</string></dict>" + image(entity("/dev/disk4s1"))), false},
    {"first image is not a dictionary", report("<string>image</string>" + image(entity("/dev/disk4s1"))), false},
    {"system-entities is a dictionary", report("<dict><key>system-entities</key>" + entity("/dev/disk4s1") + "</dict>"),
     false},
    {"first entity lacks dev-entry",
     report(image("<dict><key>mount-point</key><string>/Volumes/Tool</string></dict>" + entity("/dev/disk4s1"))),
     false},
    {"first entity is not a dictionary", report(image("<array/>" + entity("/dev/disk4s1"))), false},
    {"dev-entry is a number", report(image("<dict><key>dev-entry</key><integer>4</integer></dict>")), false},
    {"dev-entry is data", report(image("<dict><key>dev-entry</key><data>L2Rldi9kaXNrNHMx</data></dict>")), false},
    {"key letter case differs", report(image("<dict><key>Dev-Entry</key><string>/dev/disk4s1</string></dict>")), false},
};

TEST(FindDiskImageDevice, WalkEndsAtTheFirstWrongKind) {
  for (auto& c : kWalkCases) {
    SCOPED_TRACE(c.name);
    auto parsed = pf::propertyListWithData(c.xml);
    ASSERT_TRUE(parsed) << c.xml;
    auto found = ov::FindDiskImageDevice(parsed.get(), kDevice);
    if (c.found)
      EXPECT_EQ(found, kDevice);
    else
      EXPECT_EQ(found, std::nullopt);
  }
  EXPECT_EQ(ov::FindDiskImageDevice(nullptr, kDevice), std::nullopt);
}

// Kind-of tests: a mutable array is an array.
TEST(FindDiskImageDevice, SubclassesQualify) {
  auto key = pf::makeString("dev-entry");
  auto dev = pf::makeString(kDevice);
  auto e = pf::Dictionary::make({{key.get(), dev.get()}});
  auto entities = pf::MutableArray::make();
  entities->addObject(e.get());
  auto entitiesKey = pf::makeString("system-entities");
  auto img = pf::Dictionary::make({{entitiesKey.get(), entities.get()}});
  auto images = pf::MutableArray::make();
  images->addObject(img.get());
  auto imagesKey = pf::makeString("images");
  auto root = pf::Dictionary::make({{imagesKey.get(), images.get()}});
  EXPECT_EQ(ov::FindDiskImageDevice(root.get(), kDevice), kDevice);
}

std::vector<standin::Call> launches() {
  return standin::calls("launch");
}
const standin::Call kToolLaunch{"launch", {"/usr/bin/hdiutil", "info", "-plist"}};

TEST(ContainingDiskImageDevice, RootFileSystemStartsNoProgram) {
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  standin::clearJournal();
  EXPECT_EQ(ov::ContainingDiskImageDevice("/Tool.app"), std::nullopt);
  EXPECT_EQ(standin::calls("statfs"), (std::vector<standin::Call>{{"statfs", {"/"}}}));
  EXPECT_EQ(ov::ContainingDiskImageDevice("/no/such/folder/Tool.app"), std::nullopt);
  EXPECT_EQ(standin::calls("statfs").back(), (standin::Call{"statfs", {"/no/such/folder"}}));
  EXPECT_TRUE(launches().empty());
}

TEST(ContainingDiskImageDevice, AnotherVolumeRunsTheToolAndFindsNothing) {
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  ScopedEnv tools("ORVANE_STANDIN_BIN", std::nullopt);
  standin::clearJournal();
  EXPECT_EQ(ov::ContainingDiskImageDevice("/proc/Tool.app"), std::nullopt);
  EXPECT_EQ(launches(), std::vector<standin::Call>{kToolLaunch});
}

// A sandbox whose folder vol is mounted from /dev/disk4s1, with a disk-image
// tool that writes a scripted report, ends with a scripted status, and
// leaves a line in `ran` each time it runs.
class ScriptedImage : public ::testing::Test {
 protected:
  void SetUp() override {
    t = testing_support::realPath(tmp.path());
    testing_support::makeDirs(t + "/vol/Tool.app");
    writeFile(t + "/mountinfo",
              "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
              "2 1 1:4 / " +
                  testing_support::mountInfoField(t) + "/vol rw - hfs " + kDevice + " rw\n");
    table.emplace("ORVANE_MOUNTINFO", t + "/mountinfo");
    tools.emplace("ORVANE_STANDIN_BIN", t + "/bin");
    standin::clearJournal();
  }
  void TearDown() override { standin::setAppKitVersionNumber(std::nullopt); }

  void script(const std::string& output, int status = 0) {
    writeFile(t + "/report", output);
    writeFile(
        t + "/bin/hdiutil",
        "#!/bin/sh\necho \"$@\" >> '" + t + "/ran'\ncat '" + t + "/report'\nexit " + std::to_string(status) + "\n",
        0755);
  }
  std::string ran() { return testing_support::readFile(t + "/ran").value_or(""); }

  TempDir tmp;
  std::string t;
  std::optional<ScopedEnv> table, tools;
};

TEST_F(ScriptedImage, ParsesAndWalksTheReport) {
  script(report(image(entity("/dev/disk4") + entity(kDevice))));
  standin::setAppKitVersionNumber(950.0);
  EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), kDevice);
  EXPECT_EQ(ran(), "info -plist\n");
  EXPECT_EQ(launches(), std::vector<standin::Call>{kToolLaunch});
}

TEST_F(ScriptedImage, ToolStatusIsNotRead) {
  script(report(image(entity(kDevice))), 1);
  EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), kDevice);
}

TEST_F(ScriptedImage, OldAppKitRunsTheToolButParsesNothing) {
  script(report(image(entity(kDevice))));
  standin::setAppKitVersionNumber(949.5);
  EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), std::nullopt);
  EXPECT_EQ(ran(), "info -plist\n");
}

TEST_F(ScriptedImage, ReportThatDoesNotParseIsAbsent) {
  for (std::string output : {std::string("hdiutil: info failed - not a property list\n"), std::string(),
                             report(image(entity(kDevice))).substr(0, 200)}) {
    SCOPED_TRACE(output);
    script(output);
    EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), std::nullopt);
  }
  EXPECT_EQ(ran(), "info -plist\ninfo -plist\ninfo -plist\n");
}

// The report is used only once the tool has ended, and the tool is reaped:
// this one closes its output first and goes on a moment before it ends.
TEST_F(ScriptedImage, ToolHasEndedAndIsReapedBeforeTheReportIsUsed) {
  writeFile(t + "/report", report(image(entity(kDevice))));
  writeFile(t + "/bin/hdiutil", "#!/bin/sh\ncat '" + t + "/report'\nexec >&-\n/bin/sleep 0.3\n: > '" + t + "/ended'\n",
            0755);
  EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), kDevice);
  EXPECT_TRUE(testing_support::exists(t + "/ended"));
  // No child of this process is left, ended or running.
  siginfo_t info = {};
  errno = 0;
  EXPECT_EQ(::waitid(P_ALL, 0, &info, WEXITED | WNOWAIT), -1) << "child " << info.si_pid << " left";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ScriptedImage, ToolThatCannotStartGivesNil) {
  EXPECT_EQ(ov::ContainingDiskImageDevice(t + "/vol/Tool.app"), std::nullopt);  // no tool in bin/
  EXPECT_EQ(launches(), std::vector<standin::Call>{kToolLaunch});
}

// ---- Real disk images on loop devices, where the machine allows them.

// A dictionary's value; nil for anything else, as a message to nil.
pf::Object* valueAt(pf::Object* dict, const char* key) {
  auto* d = pf::as<pf::Dictionary>(dict);
  return d ? d->objectForKey(key) : nullptr;
}

std::optional<std::string> findProgram(const std::string& name) {
  for (auto dir : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    std::string p = std::string(dir) + "/" + name;
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// A file system to lay on an image: btrfs stands for those whose mount
// table number is an anonymous one, not the loop device's.
struct FileSystem {
  const char* type;
  const char* size;
  std::vector<std::string> mkfsArguments;
};

void PrintTo(const FileSystem& f, std::ostream* os) {
  *os << f.type;
}

// A small image attached to a loop device and mounted on vol, in a mount
// namespace of this process's own (no other process copies the mount, and
// it goes with the process); whatever is left attached or mounted is taken
// down at the end.
class LoopImage : public ::testing::TestWithParam<FileSystem> {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (::access("/dev/loop-control", F_OK) != 0) GTEST_SKIP() << "no /dev/loop-control on this machine";
    std::string mkfsName = std::string("mkfs.") + GetParam().type;
    auto mkfs = findProgram(mkfsName);
    auto losetup = findProgram("losetup");
    if (!mkfs || !losetup) GTEST_SKIP() << mkfsName << " or losetup is missing";
    static const bool ownNamespace =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ASSERT_TRUE(ownNamespace) << "no mount namespace of our own: " << std::strerror(errno);
    mkfs_ = *mkfs;
    losetup_ = *losetup;
    t = testing_support::realPath(tmp.path());
    image = t + "/Tool.img";
    vol = t + "/vol";
    testing_support::makeDirs(vol);
    attach(image, &device);
    if (device.empty()) return;
    if (!mount(device, vol))
      GTEST_SKIP() << "cannot mount a loop device with " << GetParam().type << " here: " << std::strerror(errno);
    testing_support::makeDirs(vol + "/Tool.app/Contents/MacOS");
  }
  void TearDown() override {
    for (auto& m : mountsHere()) ::umount2(m.c_str(), MNT_DETACH);
    for (auto& [loop, file] : attached_) detachIfStillOn(loop, file);
  }
  // Other tests attach loop devices meanwhile, and one may have this
  // number by now: it is detached only while attached to this image. Held
  // open, it stays what it is until closed.
  static void detachIfStillOn(const std::string& loop, const std::string& file) {
    int fd = ::open(loop.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    if (testing_support::readFile(backingFile(loop)) == file + "\n") ::ioctl(fd, LOOP_CLR_FD, 0);
    ::close(fd);
  }
  // A new image file with the file system on it, attached to *loop; the
  // test fails or is skipped where that cannot be done.
  void attach(const std::string& file, std::string* loop) {
    ASSERT_EQ(testing_support::run("/usr/bin/truncate", {"-s", GetParam().size, file}).exitCode, 0);
    auto mkfsArguments = GetParam().mkfsArguments;
    mkfsArguments.push_back(file);
    auto made = testing_support::run(mkfs_, mkfsArguments);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    auto attached = testing_support::run(losetup_, {"--find", "--show", file});
    if (attached.exitCode != 0) GTEST_SKIP() << "no free loop device: " << attached.err;
    *loop = attached.out.substr(0, attached.out.find('\n'));
    attached_.emplace_back(*loop, file);
  }
  static std::string backingFile(const std::string& device) {
    return "/sys/block/" + device.substr(5) + "/loop/backing_file";
  }
  std::string backingFile() const { return backingFile(device); }
  bool mount(const std::string& source, const std::string& target, const char* options = nullptr) const {
    return ::mount(source.c_str(), target.c_str(), GetParam().type, 0, options) == 0;
  }
  // The mount points in the test's folder, newest first.
  std::vector<std::string> mountsHere() const {
    std::vector<std::string> points;
    for (auto& m : standin::readMountTable())
      if (standin::mountHolds(t, m.mountPoint)) points.insert(points.begin(), m.mountPoint);
    return points;
  }

  TempDir tmp;
  std::string t, image, vol, device, mkfs_, losetup_;
  std::vector<std::pair<std::string, std::string>> attached_;  // device, image file
};

INSTANTIATE_TEST_SUITE_P(FileSystems, LoopImage,
                         ::testing::Values(FileSystem{"ext4", "8M", {"-q", "-F"}},
                                           FileSystem{"btrfs", "128M", {"-q", "-f"}}),
                         [](const ::testing::TestParamInfo<FileSystem>& info) { return info.param.type; });

TEST_P(LoopImage, NamesTheLoopDeviceAndDetachesIt) {
  ScopedEnv table("ORVANE_MOUNTINFO", std::nullopt);
  ScopedEnv tools("ORVANE_STANDIN_BIN", std::nullopt);
  standin::setAppKitVersionNumber(std::nullopt);
  EXPECT_EQ(ov::ContainingDiskImageDevice(vol + "/Tool.app"), device);
  EXPECT_EQ(ov::ContainingDiskImageDevice(vol + "/Tool.app/Contents/MacOS/Tool"), device);
  EXPECT_EQ(ov::ContainingDiskImageDevice(vol), std::nullopt);  // only the containing folder counts

  // The tool's own report: the image file, the device and its mount point.
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  auto info = testing_support::run(hdiutil, {"info", "-plist"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  auto parsed = pf::propertyListWithData(info.out);
  auto* images = pf::as<pf::Array>(valueAt(parsed.get(), "images"));
  ASSERT_TRUE(images) << info.out;
  auto ours = std::find_if(images->items().begin(), images->items().end(),
                           [&](pf::Object* i) { return pf::stringValue(valueAt(i, "image-path")) == image; });
  ASSERT_NE(ours, images->items().end()) << info.out;
  auto* entities = pf::as<pf::Array>(valueAt(*ours, "system-entities"));
  ASSERT_TRUE(entities);
  auto* entity = entities->objectAtIndex(0);
  EXPECT_EQ(pf::stringValue(valueAt(entity, "dev-entry")), device);
  EXPECT_EQ(pf::stringValue(valueAt(entity, "mount-point")), vol);

  auto detached = testing_support::run(hdiutil, {"detach", device});
  EXPECT_EQ(detached.exitCode, 0) << detached.err;
  EXPECT_EQ(detached.out, "\"" + device.substr(5) + "\" ejected.\n");
  EXPECT_FALSE(testing_support::exists(vol + "/Tool.app"));
  // The kernel lets the device go once the last opener has closed it; on a
  // loaded machine that can take a while.
  EXPECT_TRUE(testing_support::waitFor([&] { return !testing_support::exists(backingFile()); }, 30));

  // Not detached again: by now another test may have the device.
  auto after = testing_support::run(hdiutil, {"info", "-plist"});
  auto afterReport = pf::propertyListWithData(after.out);
  auto* left = pf::as<pf::Array>(valueAt(afterReport.get(), "images"));
  ASSERT_TRUE(left) << after.out;
  EXPECT_TRUE(std::none_of(left->items().begin(), left->items().end(), [&](pf::Object* i) {
    return pf::stringValue(valueAt(i, "image-path")) == image;
  })) << after.out;
}

// A tmpfs mounted over a folder for as long as it lives; its source is any
// text the mount is given.
class ScopedMount {
 public:
  ScopedMount(const std::string& source, const std::string& target) : target_(target) {
    mounted_ = ::mount(source.c_str(), target.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~ScopedMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_ = false;
};

// The mount point of the entity that names `device` in the tool's report.
std::optional<std::string> reportedMountPoint(const std::string& hdiutil, const std::string& device) {
  auto info = testing_support::run(hdiutil, {"info", "-plist"});
  auto parsed = pf::propertyListWithData(info.out);
  auto* images = pf::as<pf::Array>(valueAt(parsed.get(), "images"));
  if (!images) return std::nullopt;
  for (auto* i : images->items())
    if (auto* entities = pf::as<pf::Array>(valueAt(i, "system-entities")))
      for (auto* e : entities->items())
        if (pf::stringValue(valueAt(e, "dev-entry")) == device)
          return pf::stringValue(valueAt(e, "mount-point")).value_or("(none)");
  return std::nullopt;
}

// Any mount may carry a loop device's name as its source; only the image's
// own file system is reported and taken down with it.
TEST_P(LoopImage, MountsNamedLikeTheDeviceAreNotItsOwn) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  testing_support::makeDirs(t + "/other");
  ASSERT_EQ(::umount2(vol.c_str(), 0), 0);
  ScopedMount other(device, t + "/other");
  ASSERT_TRUE(other.mounted()) << std::strerror(errno);
  writeFile(t + "/other/kept", "kept");
  EXPECT_EQ(reportedMountPoint(hdiutil, device), "(none)");
  ASSERT_TRUE(mount(device, vol)) << std::strerror(errno);
  EXPECT_EQ(reportedMountPoint(hdiutil, device), vol);

  auto detached = testing_support::run(hdiutil, {"detach", device});
  EXPECT_EQ(detached.exitCode, 0) << detached.err;
  EXPECT_FALSE(testing_support::exists(vol + "/Tool.app"));
  EXPECT_EQ(testing_support::readFile(t + "/other/kept"), "kept");
  EXPECT_TRUE(testing_support::waitFor([&] { return !testing_support::exists(backingFile()); }, 30));
}

// Another image's volume, mounted before this one's, is neither reported
// as this one's nor taken down with it.
TEST_P(LoopImage, AnotherImagesVolumeIsNotItsOwn) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  std::string other, otherVol = t + "/other";
  testing_support::makeDirs(otherVol);
  attach(t + "/Other.img", &other);
  if (other.empty()) return;
  ASSERT_EQ(::umount2(vol.c_str(), 0), 0);
  ASSERT_TRUE(mount(other, otherVol)) << std::strerror(errno);
  writeFile(otherVol + "/kept", "kept");
  ASSERT_TRUE(mount(device, vol)) << std::strerror(errno);
  EXPECT_EQ(reportedMountPoint(hdiutil, device), vol);
  EXPECT_EQ(reportedMountPoint(hdiutil, other), otherVol);

  auto detached = testing_support::run(hdiutil, {"detach", device});
  EXPECT_EQ(detached.exitCode, 0) << detached.err;
  EXPECT_EQ(mountsHere(), std::vector<std::string>{otherVol});
  EXPECT_EQ(testing_support::readFile(otherVol + "/kept"), "kept");
  EXPECT_TRUE(testing_support::exists(backingFile(other)));
}

// umount2 takes what lies on top at a path: what someone laid over the
// image's volume stays, and so does the image, with a failure.
TEST_P(LoopImage, DetachLeavesAMountLaidOverTheVolume) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  ScopedMount over("scratch", vol);
  ASSERT_TRUE(over.mounted()) << std::strerror(errno);
  writeFile(vol + "/kept", "kept");
  auto detached = testing_support::run(hdiutil, {"detach", device});
  EXPECT_EQ(detached.exitCode, 1);
  EXPECT_EQ(detached.out, "");
  EXPECT_EQ(detached.err, "hdiutil: couldn't unmount \"" + device.substr(5) + "\" - Device or resource busy\n");
  EXPECT_EQ(testing_support::readFile(vol + "/kept"), "kept");
  EXPECT_TRUE(testing_support::exists(backingFile()));
}

// Every mount of the image's file system comes off: one of a part of it
// elsewhere (a btrfs subvolume, whose stat device number is its own
// again) and one laid over the volume, which uncovers the first.
TEST_P(LoopImage, DetachTakesEveryMountOfTheVolume) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  std::string part = t + "/part";
  testing_support::makeDirs(part);
  if (std::string(GetParam().type) == "btrfs") {
    int fd = ::open(vol.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    btrfs_ioctl_vol_args args{};
    std::strcpy(args.name, "Part");
    int made = ::ioctl(fd, BTRFS_IOC_SUBVOL_CREATE, &args);
    ::close(fd);
    ASSERT_EQ(made, 0) << std::strerror(errno);
    ASSERT_TRUE(mount(device, part, "subvol=Part")) << std::strerror(errno);
  } else {
    testing_support::makeDirs(vol + "/Part");
    ASSERT_EQ(::mount((vol + "/Part").c_str(), part.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  }
  writeFile(part + "/kept", "kept");
  ASSERT_EQ(::mount(vol.c_str(), vol.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  ASSERT_EQ(mountsHere(), (std::vector<std::string>{vol, part, vol}));
  EXPECT_EQ(reportedMountPoint(hdiutil, device), vol);

  auto detached = testing_support::run(hdiutil, {"detach", device});
  EXPECT_EQ(detached.exitCode, 0) << detached.err;
  EXPECT_EQ(mountsHere(), std::vector<std::string>{});
  EXPECT_TRUE(testing_support::waitFor([&] { return !testing_support::exists(backingFile()); }, 30));
}

// A partition stands for its image only when the image has it.
TEST_P(LoopImage, DetachTakesOnlyADeviceTheImageHas) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  for (std::string name : {device + "p", device + "p1", device + "px", device + "p1/../..", device.substr(5),
                           "/dev/." + device.substr(4)}) {
    SCOPED_TRACE(name);
    auto r = testing_support::run(hdiutil, {"detach", name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hdiutil: detach failed - No such file or directory\n");
    EXPECT_TRUE(testing_support::exists(vol + "/Tool.app"));
    EXPECT_TRUE(testing_support::exists(backingFile()));
  }
}

TEST(Hdiutil, RefusesWhatIsNotAnImage) {
  std::string hdiutil = testing_support::buildPath("lib/standin-bin/hdiutil");
  // Neither a disk of another kind nor a loop device no image is on.
  for (std::string name : {"/dev/disk2", "/dev/loop999999"}) {
    SCOPED_TRACE(name);
    auto r = testing_support::run(hdiutil, {"detach", name});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "hdiutil: detach failed - No such file or directory\n");
  }
  EXPECT_EQ(testing_support::run(hdiutil, {}).exitCode, 1);
  EXPECT_EQ(testing_support::run(hdiutil, {"detach"}).exitCode, 1);
  auto info = testing_support::run(hdiutil, {"info", "-plist"});
  EXPECT_EQ(info.exitCode, 0);
  EXPECT_TRUE(pf::as<pf::Array>(valueAt(pf::propertyListWithData(info.out).get(), "images"))) << info.out;
}

}  // namespace
