// Stand-in for /usr/bin/hdiutil over Linux loop devices: every attached loop
// device is a disk image, its backing file the image file.
//
//   hdiutil info [-plist]              the attached images and their entities
//   hdiutil detach [-force] [-quiet] DEVICE
//                                      unmounts the device and its partitions,
//                                      then detaches the loop device
#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/loop.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "platform/standin/mount_table.h"
#include "platform/standin/objects.h"
#include "platform/standin/property_list.h"
#include "platform/standin/scripting.h"

namespace {

struct Entity {
  std::string devEntry;  // /dev/loopN or /dev/loopNpM
  std::string device;    // its "major:minor"
  std::optional<standin::Mount> mount;
};

struct Image {
  int number = -1;
  std::string imagePath;
  bool writeable = true;
  std::vector<Entity> entities;
};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// A device number as the mount table writes it, "major:minor".
std::string deviceNumber(dev_t device) {
  return std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

// The number N of a name "loopN"; -1 for any other name.
int loopNumber(const std::string& name) {
  if (name.compare(0, 4, "loop") != 0 || name.size() == 4) return -1;
  int n = 0;
  for (size_t i = 4; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9' || n > 1000000) return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

// The partition names (loopNpM) of a loop device, by partition number.
std::vector<std::string> partitionsOf(const std::string& name) {
  std::vector<std::pair<int, std::string>> found;
  std::string prefix = name + "p";
  if (DIR* d = opendir(("/sys/block/" + name).c_str())) {
    while (dirent* e = readdir(d)) {
      std::string entry = e->d_name;
      if (entry.compare(0, prefix.size(), prefix) != 0 || entry.size() == prefix.size()) continue;
      std::string digits = entry.substr(prefix.size());
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 6) continue;
      found.emplace_back(std::stoi(digits), entry);
    }
    closedir(d);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [n, entry] : found) names.push_back(entry);
  return names;
}

// The device numbers listed by a sysfs folder whose entries are block devices.
std::vector<std::string> devicesListedIn(const std::string& folder) {
  std::vector<std::string> devices;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (auto dev = standin::readFile(folder + "/" + e->d_name + "/dev")) devices.push_back(trimmed(*dev));
    }
    closedir(d);
  }
  return devices;
}

// Every block device that a mounted btrfs lies on: the kernel keeps a sysfs
// folder for each mounted btrfs, named by its fsid, listing its devices.
std::set<std::string> btrfsMemberDevices() {
  std::set<std::string> members;
  if (DIR* d = opendir("/sys/fs/btrfs")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.')
        for (auto& dev : devicesListedIn(std::string("/sys/fs/btrfs/") + e->d_name + "/devices")) members.insert(dev);
    closedir(d);
  }
  return members;
}

// The kernel's ID of the mount that `path` (not a link's target) lies on;
// -1 where it cannot be had. Only the mount is asked for, so cached
// attributes do and a FUSE server is not waited on.
long mountIdAt(int dirfd, const char* path, int flags) {
  struct statx sx {};
  if (::statx(dirfd, path, flags | AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &sx) != 0 ||
      !(sx.stx_mask & STATX_MNT_ID))
    return -1;
  return static_cast<long>(sx.stx_mnt_id);
}

// What one btrfs mount lies on, asked through the mount itself: opened at
// its path and checked by mount ID to be that very mount (not one laid over
// it), its fsid from the file system, then the devices sysfs lists for that
// fsid, which are the block devices themselves. Not the paths
// BTRFS_IOC_DEV_INFO gives (the text a device was scanned by: a link, or a
// name since reused), nor statfs's f_fsid (a fold of the fsid); the mount
// table's super options name no device. Nothing when it cannot be asked:
// covered by another mount, or a volume root we may not read.
std::optional<std::vector<std::string>> btrfsDevicesOf(const standin::Mount& m) {
  if (m.id < 0 || mountIdAt(AT_FDCWD, m.mountPoint.c_str(), 0) != m.id) return std::nullopt;
  int fd = ::open(m.mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct statfs fs {};
  btrfs_ioctl_fs_info_args fsInfo{};
  bool asked = mountIdAt(fd, "", AT_EMPTY_PATH) == m.id && ::fstatfs(fd, &fs) == 0 && fs.f_type == BTRFS_SUPER_MAGIC &&
               ::ioctl(fd, BTRFS_IOC_FS_INFO, &fsInfo) == 0;
  ::close(fd);
  if (!asked) return std::nullopt;
  char fsid[37];
  const unsigned char* u = fsInfo.fsid;
  std::snprintf(fsid, sizeof fsid, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", u[0], u[1],
                u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13], u[14], u[15]);
  return devicesListedIn(std::string("/sys/fs/btrfs/") + fsid + "/devices");
}

// The block devices ("major:minor") the file system of mounts[i] lies on,
// as the kernel tells them; never the mount's source, which is only the
// text it was given. A block device's file system has that device's number
// in the table. btrfs has an anonymous number there instead (and another
// for each subvolume in stat), and may lie on several devices, so it is
// asked; every mount of one file system has the same number in the table,
// so any of them that can be asked answers for all.
std::vector<std::string> blockDevicesOf(const std::vector<standin::Mount>& mounts, size_t i) {
  const standin::Mount& m = mounts[i];
  if (m.fsType != "btrfs") return {m.device};
  for (auto& sibling : mounts)
    if (sibling.fsType == "btrfs" && sibling.device == m.device)
      if (auto devices = btrfsDevicesOf(sibling)) return *devices;
  return {};
}

bool listed(const std::vector<std::string>& devices, const Entity& entity) {
  return !entity.device.empty() && std::find(devices.begin(), devices.end(), entity.device) != devices.end();
}

// Whether a file system on `devices` lies on the image.
bool liesOn(const Image& image, const std::vector<std::string>& devices) {
  return std::any_of(image.entities.begin(), image.entities.end(), [&](const Entity& e) { return listed(devices, e); });
}

// Whether some mounted btrfs lies on the image.
bool inBtrfs(const Image& image) {
  auto members = btrfsMemberDevices();
  return liesOn(image, std::vector<std::string>(members.begin(), members.end()));
}

std::optional<Image> attachedImage(int number) {
  std::string name = "loop" + std::to_string(number);
  auto backing = standin::readFile("/sys/block/" + name + "/loop/backing_file");
  if (!backing) return std::nullopt;  // not attached
  Image image;
  image.number = number;
  image.imagePath = trimmed(*backing);
  if (auto ro = standin::readFile("/sys/block/" + name + "/ro")) image.writeable = trimmed(*ro) != "1";
  std::vector<std::string> devices{name};
  for (auto& p : partitionsOf(name)) devices.push_back(p);
  for (auto& dev : devices) {
    std::string sys = "/sys/block/" + name + (dev == name ? "" : "/" + dev);
    image.entities.push_back({"/dev/" + dev, trimmed(standin::readFile(sys + "/dev").value_or("")), std::nullopt});
  }
  return image;
}

std::vector<Image> attachedImages() {
  std::vector<int> numbers;
  if (DIR* d = opendir("/sys/block")) {
    while (dirent* e = readdir(d))
      if (int n = loopNumber(e->d_name); n >= 0) numbers.push_back(n);
    closedir(d);
  }
  std::sort(numbers.begin(), numbers.end());
  std::vector<Image> images;
  for (int n : numbers)
    if (auto image = attachedImage(n)) images.push_back(std::move(*image));
  if (images.empty()) return images;
  // A btrfs mount is asked what it lies on only when some image is part of
  // a mounted btrfs, and each file system once.
  bool btrfs = std::any_of(images.begin(), images.end(), [](const Image& i) { return inBtrfs(i); });
  auto mounts = standin::readMountTable();
  std::map<std::string, std::vector<std::string>> btrfsDevices;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const standin::Mount& m = mounts[i];
    if (m.fsType == "btrfs" && !btrfs) continue;
    if (m.fsType == "btrfs" && !btrfsDevices.count(m.device)) btrfsDevices[m.device] = blockDevicesOf(mounts, i);
    const std::vector<std::string> devices = m.fsType == "btrfs" ? btrfsDevices[m.device] : blockDevicesOf(mounts, i);
    // The first mount in the table is the one reported.
    for (auto& image : images)
      for (auto& entity : image.entities)
        if (!entity.mount && listed(devices, entity)) entity.mount = m;
  }
  return images;
}

// Builds a dictionary from key/value pairs, holding every object until done.
class DictBuilder {
 public:
  void set(const std::string& key, pf::Ref<pf::Object> value) {
    keep_.push_back(pf::makeString(key));
    keep_.push_back(std::move(value));
    entries_.emplace_back(keep_[keep_.size() - 2].get(), keep_.back().get());
  }
  pf::Ref<pf::Dictionary> build() const { return pf::Dictionary::make(entries_); }

 private:
  std::vector<pf::Ref<pf::Object>> keep_;
  std::vector<std::pair<pf::Object*, pf::Object*>> entries_;
};

pf::Ref<pf::Array> arrayOf(const std::vector<pf::Ref<pf::Object>>& items) {
  std::vector<pf::Object*> raw;
  for (auto& i : items) raw.push_back(i.get());
  return pf::Array::make(raw);
}

std::string infoPlist(const std::vector<Image>& images) {
  std::vector<pf::Ref<pf::Object>> imageObjects;
  for (auto& image : images) {
    std::vector<pf::Ref<pf::Object>> entityObjects;
    for (auto& entity : image.entities) {
      DictBuilder e;
      e.set("dev-entry", pf::makeString(entity.devEntry));
      if (entity.mount) {
        e.set("mount-point", pf::makeString(entity.mount->mountPoint));
        e.set("volume-kind", pf::makeString(entity.mount->fsType));
      }
      entityObjects.push_back(e.build());
    }
    DictBuilder i;
    i.set("image-path", pf::makeString(image.imagePath));
    i.set("image-type", pf::makeString(image.writeable ? "read/write" : "read-only"));
    i.set("writeable", pf::Number::makeBool(image.writeable));
    i.set("system-entities", arrayOf(entityObjects));
    imageObjects.push_back(i.build());
  }
  DictBuilder root;
  root.set("framework", pf::makeString("orvane stand-in"));
  root.set("images", arrayOf(imageObjects));
  return pf::xmlPropertyListData(root.build().get());
}

std::string infoText(const std::vector<Image>& images) {
  std::string out = "framework       : orvane stand-in\n";
  for (auto& image : images) {
    out += "================================================\n";
    out += "image-path      : " + image.imagePath + "\n";
    out += "image-type      : " + std::string(image.writeable ? "read/write" : "read-only") + "\n";
    for (auto& entity : image.entities) {
      out += entity.devEntry;
      if (entity.mount) out += "\t" + entity.mount->fsType + "\t" + entity.mount->mountPoint;
      out += "\n";
    }
  }
  return out;
}

int info(const std::vector<std::string>& options) {
  bool plist = false;
  for (auto& o : options) {
    if (o == "-plist") {
      plist = true;
    } else {
      std::fprintf(stderr, "hdiutil: info: unknown option %s\n", o.c_str());
      return 1;
    }
  }
  std::string out = plist ? infoPlist(attachedImages()) : infoText(attachedImages());
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int detach(const std::vector<std::string>& args) {
  bool force = false, quiet = false;
  std::vector<std::string> devices;
  for (auto& a : args) {
    if (a == "-force")
      force = true;
    else if (a == "-quiet")
      quiet = true;
    else
      devices.push_back(a);
  }
  if (devices.size() != 1) {
    std::fprintf(stderr, "Usage: hdiutil detach [-force] [-quiet] <devname>\n");
    return 1;
  }
  // A partition stands for its whole image, as it does on the platform;
  // only a device of an attached image is taken.
  std::string dev = devices[0];
  std::string name = dev.compare(0, 5, "/dev/") == 0 ? dev.substr(5) : "";
  if (auto p = name.find('p', 4); p != std::string::npos) name.resize(p);
  int number = loopNumber(name);
  auto image = number < 0 ? std::nullopt : attachedImage(number);
  if (!image || std::none_of(image->entities.begin(), image->entities.end(),
                             [&](const Entity& e) { return e.devEntry == dev; })) {
    std::fprintf(stderr, "hdiutil: detach failed - No such file or directory\n");
    return 1;
  }
  // Newest mounts first, so a mount on top of another comes off before it;
  // what a mount lies on is asked as it comes, as taking one off may
  // uncover another of the same file system.
  bool btrfs = inBtrfs(*image);
  bool unasked = false;
  auto mounts = standin::readMountTable();
  for (size_t i = mounts.size(); i-- > 0;) {
    const standin::Mount& m = mounts[i];
    if (m.fsType == "btrfs" && !btrfs) continue;
    auto devices = blockDevicesOf(mounts, i);
    if (m.fsType == "btrfs" && devices.empty()) unasked = true;
    if (!liesOn(*image, devices)) continue;
    // umount2 takes whatever lies on top at the path: a mount someone put
    // over ours is not ours to take, and ours cannot come off under it.
    // The mount ID tells which mount that is; where the kernel does not
    // give it, the device number stat gives, which is the table's for a
    // block device's file system (never for btrfs).
    struct statx top {};
    int err = 0;
    if (::statx(AT_FDCWD, m.mountPoint.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_MNT_ID, &top) != 0)
      err = errno;
    else if ((top.stx_mask & STATX_MNT_ID) ? static_cast<long>(top.stx_mnt_id) != m.id
                                           : deviceNumber(makedev(top.stx_dev_major, top.stx_dev_minor)) != m.device)
      err = EBUSY;
    else if (::umount2(m.mountPoint.c_str(), (force ? MNT_DETACH : 0) | UMOUNT_NOFOLLOW) != 0)
      err = errno;
    if (err) {
      std::fprintf(stderr, "hdiutil: couldn't unmount \"%s\" - %s\n", name.c_str(), std::strerror(err));
      return 1;
    }
  }
  // A btrfs of the image still mounted, while a btrfs mount here could not
  // be asked (another mount covers it): that may be ours, left mounted.
  if (unasked && inBtrfs(*image)) {
    std::fprintf(stderr, "hdiutil: couldn't unmount \"%s\" - %s\n", name.c_str(), std::strerror(EBUSY));
    return 1;
  }
  // A device still held elsewhere (every new mount namespace holds a copy
  // of each mount) goes once that lets go of it; the kernel sees to that.
  int fd = ::open(("/dev/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::ioctl(fd, LOOP_CLR_FD, 0) != 0) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    std::fprintf(stderr, "hdiutil: couldn't eject \"%s\" - %s\n", name.c_str(), std::strerror(err));
    return 1;
  }
  ::close(fd);
  if (!quiet) std::printf("\"%s\" ejected.\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  standin::record("hdiutil", args);
  if (args.empty()) {
    std::fprintf(stderr, "Usage: hdiutil <verb> <options>\n");
    return 1;
  }
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "info") return info(rest);
  if (args[0] == "detach") return detach(rest);
  std::fprintf(stderr, "hdiutil: unknown verb %s\n", args[0].c_str());
  return 1;
}
