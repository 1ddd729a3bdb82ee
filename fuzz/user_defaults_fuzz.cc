// Any bytes as the host's defaults file. Reading answers without a crash;
// writing the suppress key either leaves the file exactly as it was or makes
// a file that reads back as the old tree with that one key set.
#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/scratch.h"
#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "platform/standin/user_defaults.h"

namespace {

constexpr const char* kKey = "moveToApplicationsFolderAlertSuppress";

const std::string& defaultsFile() {
  static const std::string path = [] {
    std::string home = fuzzing::scratchFolder();
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("ORVANE_MAIN_BUNDLE");
    ::unsetenv("ORVANE_JOURNAL");
    return pf::userDefaults::standardDefaultsPath();
  }();
  return path;
}

using PlistRef = std::unique_ptr<void, decltype(&plist_free)>;

// The tree as XML text, the way to compare two trees; empty for none.
std::string treeText(const std::string& bytes, bool setKey) {
  plist_t root = nullptr;
  if (!bytes.empty()) plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (bytes.empty()) root = plist_new_dict();
  PlistRef keep(root, plist_free);
  if (!root) return {};
  if (setKey) plist_dict_set_item(root, kKey, plist_new_bool(1));
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(root, &xml, &length);
  std::string out(xml ? xml : "", xml ? length : 0);
  std::free(xml);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string& file = defaultsFile();
  if (!standin::replaceFileAtomically(file, bytes, 0600)) std::abort();
  pf::userDefaults::boolForKey("k");
  pf::userDefaults::boolForKey(kKey);
  bool wrote = pf::userDefaults::setBoolForKey(true, kKey);
  auto after = standin::readFile(file);
  if (!after) std::abort();
  if (!wrote) {
    if (*after != bytes) std::abort();  // a failed write changed the file
  } else {
    if (!pf::userDefaults::boolForKey(kKey)) std::abort();
    bool sameForm = (after->rfind("bplist00", 0) == 0) == (bytes.rfind("bplist00", 0) == 0);
    if (!bytes.empty() && !sameForm) std::abort();
    if (treeText(*after, false) != treeText(bytes, true)) std::abort();  // something else changed
  }
  standin::clearJournal();
  standin::clearLog();
  return 0;
}
