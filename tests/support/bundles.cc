#include "tests/support/bundles.h"

#include <filesystem>

#include "platform/standin/property_list.h"
#include "tests/support/test_support.h"

namespace testing_support {

std::string makeBundle(const std::string& path, const std::string& identifier, const std::string& program) {
  std::string name = std::filesystem::path(path).stem().string();
  auto k1 = pf::makeString("CFBundleIdentifier");
  auto v1 = pf::makeString(identifier);
  auto k2 = pf::makeString("CFBundleExecutable");
  auto v2 = pf::makeString(name);
  auto info = pf::Dictionary::make({{k1.get(), v1.get()}, {k2.get(), v2.get()}});
  writeFile(path + "/Contents/Info.plist", pf::xmlPropertyListData(info.get()));
  std::string exe = path + "/Contents/MacOS/" + name;
  makeDirs(path + "/Contents/MacOS");
  std::filesystem::copy_file(program, exe, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(exe, std::filesystem::perms(0755));
  return exe;
}

}  // namespace testing_support
