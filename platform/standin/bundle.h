// The stand-in's NSBundle and what only the stand-in and its tests read of
// bundles (Info.plist values, the language list, strings tables), behind
// the free functions of platform/bundle.h.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/bundle.h"
#include "platform/standin/objects.h"
#include "platform/standin/strings_table.h"

// A class record: the stand-in's Class. It lives in the image that defines
// the class, as the platform's class objects do, so the image is found from
// the record's own address.
struct pf::OVClassRecord {
  const char* name;
};

namespace pf {

class Bundle : public Object {
 public:
  const std::string& bundlePath() const { return path_; }
  // localizedStringForKey:value:table: - the table's entry for the key in
  // the first preferred language whose table the bundle carries; without
  // one, the value when it is not empty, else the key. An empty table name
  // means "Localizable".
  std::string localizedStringForKey(const std::string& key, const std::string& value, const std::string& table) const;
  const char* className() const override { return "NSBundle"; }
  std::string description() const override;

 private:
  friend Bundle* bundleAtPath(const std::string&);
  explicit Bundle(std::string path) : path_(std::move(path)) {}
  std::string path_;
};

// The one bundle object for a path, kept for the life of the process as the
// platform keeps them.
Bundle* bundleAtPath(const std::string& path);

}  // namespace pf

namespace pf::bundle {

// A value of a bundle's Contents/Info.plist; nil when absent.
Ref<Object> infoValue(const std::string& bundlePath, const std::string& key);

// The bundle's executable, Contents/MacOS/<CFBundleExecutable>, or without
// that key the bundle's name less ".app"; nothing when the key holds
// anything but a file name there ("..", a path), which could lead out of
// the bundle.
std::optional<std::string> executableInBundle(const std::string& bundlePath);

// mainBundle: never nil; a process outside any bundle gets the folder of
// its executable, as the platform does.
Bundle* mainBundle();

// The languages a table is looked up in, in order: ORVANE_LANGUAGE (a list
// separated by ":"), else the one of LANG, then "en" and "Base".
std::vector<std::string> preferredLocalizations();

}  // namespace pf::bundle
