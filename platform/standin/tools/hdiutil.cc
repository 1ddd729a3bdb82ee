// Stand-in for /usr/bin/hdiutil over Linux loop devices: every attached loop
// device is a disk image, its backing file the image file.
//
//   hdiutil info [-plist]              the attached images and their entities
//   hdiutil detach [-force] [-quiet] DEVICE
//                                      unmounts the device and its partitions,
//                                      then detaches the loop device
#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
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

std::optional<Image> attachedImage(int number, const std::vector<standin::Mount>& mounts) {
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
    Entity entity{"/dev/" + dev, trimmed(standin::readFile(sys + "/dev").value_or("")), std::nullopt};
    // A mount's source is only the text it was given, which any tmpfs or
    // FUSE mount may set to a loop device's name; its device number is not.
    for (auto& m : mounts) {
      if (!entity.device.empty() && m.device == entity.device) {
        entity.mount = m;
        break;
      }
    }
    image.entities.push_back(std::move(entity));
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
  auto mounts = standin::readMountTable();
  std::vector<Image> images;
  for (int n : numbers)
    if (auto image = attachedImage(n, mounts)) images.push_back(std::move(*image));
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
  auto image = number < 0 ? std::nullopt : attachedImage(number, {});
  if (!image || std::none_of(image->entities.begin(), image->entities.end(),
                             [&](const Entity& e) { return e.devEntry == dev; })) {
    std::fprintf(stderr, "hdiutil: detach failed - No such file or directory\n");
    return 1;
  }
  // Newest mounts first, so a mount on top of another comes off before it.
  auto mounts = standin::readMountTable();
  for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) {
    bool ours = std::any_of(image->entities.begin(), image->entities.end(),
                            [&](const Entity& e) { return !e.device.empty() && e.device == m->device; });
    if (!ours) continue;
    // umount2 takes whatever lies on top at the path: a mount someone put
    // over ours is not ours to take, and ours cannot come off under it.
    struct stat top {};
    int err = 0;
    if (::lstat(m->mountPoint.c_str(), &top) != 0)
      err = errno;
    else if (deviceNumber(top.st_dev) != m->device)
      err = EBUSY;
    else if (::umount2(m->mountPoint.c_str(), (force ? MNT_DETACH : 0) | UMOUNT_NOFOLLOW) != 0)
      err = errno;
    if (err) {
      std::fprintf(stderr, "hdiutil: couldn't unmount \"%s\" - %s\n", name.c_str(), std::strerror(err));
      return 1;
    }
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
