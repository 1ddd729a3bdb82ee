#include "relocation/disk_image.h"

#include <cstring>
#include <vector>

#include "orvane/system.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/property_list.h"
#include "platform/runtime.h"
#include "platform/statfs.h"

namespace ov {
namespace {

constexpr const char* kDiskImageTool = "/usr/bin/hdiutil";
// Plain literals: a namespace-scope std::vector would be built at load time.
constexpr const char* kInfoArgument = "info";
constexpr const char* kPlistArgument = "-plist";

constexpr const char* kImagesKey = "images";
constexpr const char* kSystemEntitiesKey = "system-entities";
constexpr const char* kDevEntryKey = "dev-entry";

}  // namespace

std::optional<std::string> FindDiskImageDevice(const pf::Object* report, const std::string& device) {
  if (!pf::isDictionary(report)) return std::nullopt;
  pf::Object* images = pf::dictionaryObjectForKey(report, kImagesKey);
  if (!pf::isArray(images)) return std::nullopt;
  for (std::size_t i = 0, n = pf::arrayCount(images); i < n; ++i) {
    pf::Object* image = pf::arrayObjectAtIndex(images, i);
    if (!pf::isDictionary(image)) return std::nullopt;
    pf::Object* entities = pf::dictionaryObjectForKey(image, kSystemEntitiesKey);
    if (!pf::isArray(entities)) return std::nullopt;
    for (std::size_t j = 0, m = pf::arrayCount(entities); j < m; ++j) {
      pf::Object* entity = pf::arrayObjectAtIndex(entities, j);
      if (!pf::isDictionary(entity)) return std::nullopt;
      auto devEntry = pf::stringValue(pf::dictionaryObjectForKey(entity, kDevEntryKey));
      if (!devEntry) return std::nullopt;
      if (*devEntry == device) return device;
    }
  }
  return std::nullopt;
}

std::optional<std::string> ContainingDiskImageDevice(const std::string& path) {
  std::string folder = pf::path::stringByDeletingLastPathComponent(path);
  // The startup volume is the common case: one statfs, no program started.
  auto fs = pf::statfs(folder);
  if (!fs || (fs->f_flags & pf::kStatFsRootFileSystem)) return std::nullopt;
  std::string device =
      pf::fileManager::stringWithFileSystemRepresentation(fs->f_mntfromname, std::strlen(fs->f_mntfromname));

  auto task = pf::Task::launch(kDiskImageTool, {kInfoArgument, kPlistArgument}, pf::Task::Output::Capture);
  std::string bytes = task.readOutputToEnd();
  task.waitUntilExit();

  pf::Ref<pf::Object> report;
  // From the AppKit after 10.5 on, the report is parsed.
  if (IsAppKitLaterThan10_5(pf::appKitVersionNumber())) report = pf::propertyListWithData(bytes);
  return FindDiskImageDevice(report.get(), device);
}

}  // namespace ov
