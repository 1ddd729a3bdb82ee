// The platform under the Mach-O tables: a small object model for the report
// walk and a scripted machine for placement, compiled for macOS like the
// logic they serve. Objects are never freed: the run is short. Only what those tables call is here; under llvm-jitlink
// every other platform call stays unresolved.
#include "tests/macos/mach_o_fakes.h"

#include <map>

#include "platform/file_manager.h"
#include "platform/objects.h"
#include "platform/paths.h"

// The fake's completion of the seam's opaque object.
struct OVObject {
  enum class Kind { String, Array, Dictionary, Number } kind;
  std::string text;
  std::vector<OVObject*> items;
  std::vector<std::pair<std::string, OVObject*>> entries;
};

namespace fake {
namespace {
// Plain pointers, made at first use and kept: no static object with a
// destructor, which the run under llvm-jitlink could not register.
Machine* current = nullptr;
Machine& machine() {
  if (!current) current = new Machine;
  return *current;
}
OVObject* make(OVObject o) {
  return new OVObject(std::move(o));
}
}  // namespace

OVObject* string(const std::string& text) {
  return make({OVObject::Kind::String, text, {}, {}});
}
OVObject* number() {
  return make({OVObject::Kind::Number, "", {}, {}});
}
OVObject* array(std::vector<OVObject*> items) {
  return make({OVObject::Kind::Array, "", std::move(items), {}});
}
OVObject* dictionary(std::vector<std::pair<std::string, OVObject*>> entries) {
  return make({OVObject::Kind::Dictionary, "", {}, std::move(entries)});
}
void setMachine(Machine m) {
  machine() = std::move(m);
}

}  // namespace fake

namespace pf {

bool isDictionary(const Object* o) {
  return o && o->kind == OVObject::Kind::Dictionary;
}
Object* dictionaryObjectForKey(const Object* d, const std::string& key) {
  if (!isDictionary(d)) return nullptr;
  for (const auto& [k, v] : d->entries)
    if (k == key) return v;
  return nullptr;
}
bool isArray(const Object* o) {
  return o && o->kind == OVObject::Kind::Array;
}
std::size_t arrayCount(const Object* a) {
  return isArray(a) ? a->items.size() : 0;
}
Object* arrayObjectAtIndex(const Object* a, std::size_t i) {
  return i < arrayCount(a) ? a->items[i] : nullptr;
}
std::optional<std::string> stringValue(const Object* o) {
  if (!o || o->kind != OVObject::Kind::String) return std::nullopt;
  return o->text;
}

// NSString's path rules, for the absolute paths the tables use.
namespace path {
std::vector<std::string> pathComponents(const std::string& p) {
  std::vector<std::string> out;
  if (!p.empty() && p[0] == '/') out.push_back("/");
  std::string part;
  for (char c : p + "/") {
    if (c != '/') {
      part += c;
    } else if (!part.empty()) {
      out.push_back(part);
      part.clear();
    }
  }
  return out;
}
std::string lastPathComponent(const std::string& p) {
  auto parts = pathComponents(p);
  return parts.empty() ? "" : parts.back();
}
std::string pathExtension(const std::string& p) {
  std::string name = lastPathComponent(p);
  auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot + 1);
}
std::string stringByDeletingLastPathComponent(const std::string& p) {
  auto parts = pathComponents(p);
  if (parts.size() <= 1) return parts.empty() ? "" : parts[0];
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] == "/") {
      out = "/";
      continue;
    }
    if (!out.empty() && out.back() != '/') out += "/";
    out += parts[i];
  }
  return out;
}
std::string stringByResolvingSymlinksInPath(const std::string& p) {
  auto it = fake::machine().links.find(p);
  return it == fake::machine().links.end() ? p : it->second;
}
}  // namespace path

std::vector<std::string> NSSearchPathForDirectoriesInDomains(int directory, unsigned domainMask, bool) {
  auto it = fake::machine().searchPaths.find({directory, domainMask});
  return it == fake::machine().searchPaths.end() ? std::vector<std::string>{} : it->second;
}

namespace fileManager {
bool fileExistsAtPath(const std::string& p, bool* isDirectory) {
  bool folder = fake::machine().folders.count(p) != 0;
  if (isDirectory) *isDirectory = folder;
  return folder;
}
std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& p, Ref<Object>*) {
  auto it = fake::machine().folders.find(p);
  if (it == fake::machine().folders.end()) return std::nullopt;
  return it->second;
}
}  // namespace fileManager

}  // namespace pf
