// Seam: NSBundle.
//
// May live here: finding bundles (the main one, the one holding a class) and
// reading what they carry (Info.plist values, localised strings).
// The stand-in's main bundle is the .app folder around the running
// executable, or ORVANE_MAIN_BUNDLE when set.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/objects.h"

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

// mainBundle.bundlePath; nullopt when the process runs from no bundle.
std::optional<std::string> mainBundlePath();

// A value of a bundle's Contents/Info.plist; nil when absent.
Ref<Object> infoValue(const std::string& bundlePath, const std::string& key);

// mainBundle: never nil; a process outside any bundle gets the folder of
// its executable, as the platform does.
Bundle* mainBundle();

// bundleForClass:, the class named by an address of its code: the bundle
// around the image (executable or shared library) that holds the address,
// or the main bundle when that image lies in no bundle. Never nil.
Bundle* bundleForClass(const void* addressInClass);

// The languages a table is looked up in, in order: ORVANE_LANGUAGE (a list
// separated by ":"), else the one of LANG, then "en" and "Base".
std::vector<std::string> preferredLocalizations();

// A strings table: a property list (XML or binary) of strings, or the
// classic text form of "key" = "value"; lines, in UTF-8 or in UTF-16 with
// its byte-order mark. nullopt when it does not parse.
std::optional<std::vector<std::pair<std::string, std::string>>> parseStringsTable(const std::string& bytes);

}  // namespace pf::bundle
