// The Foundation services of the seam: paths (platform/paths.h), the file
// manager (file_manager.h), user defaults (user_defaults.h), bundles
// (bundle.h) and property lists (property_list.h).
#include "platform/bundle.h"
#include "platform/file_manager.h"
#include "platform/macos/bridge.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

namespace pf {
using namespace mac;

// ---- paths.h: NSString's path methods. A text that is not UTF-8 has no
// string, and every answer for it is empty.
namespace path {

std::vector<std::string> pathComponents(const std::string& p) {
  return texts([NSStr(p) pathComponents]);
}
std::string pathExtension(const std::string& p) {
  return text([NSStr(p) pathExtension]).value_or("");
}
std::string lastPathComponent(const std::string& p) {
  return text([NSStr(p) lastPathComponent]).value_or("");
}
std::string stringByDeletingLastPathComponent(const std::string& p) {
  return text([NSStr(p) stringByDeletingLastPathComponent]).value_or("");
}
std::string stringByAppendingPathComponent(const std::string& p, const std::string& component) {
  NSString* base = NSStr(p);
  NSString* c = NSStr(component);
  if (!base || !c) return "";
  return text([base stringByAppendingPathComponent:c]).value_or("");
}
std::string stringByStandardizingPath(const std::string& p) {
  return text([NSStr(p) stringByStandardizingPath]).value_or("");
}
std::string stringByResolvingSymlinksInPath(const std::string& p) {
  return text([NSStr(p) stringByResolvingSymlinksInPath]).value_or("");
}

}  // namespace path

std::vector<std::string> NSSearchPathForDirectoriesInDomains(int directory, unsigned domainMask, bool expandTilde) {
  return texts(::NSSearchPathForDirectoriesInDomains(static_cast<NSSearchPathDirectory>(directory), domainMask,
                                                     expandTilde ? YES : NO));
}

// ---- file_manager.h
namespace fileManager {
namespace {
NSFileManager* manager() {
  return [NSFileManager defaultManager];
}
void keepError(NSError* error, Ref<Object>* out) {
  if (out) *out = retained(error);
}
}  // namespace

bool fileExistsAtPath(const std::string& path, bool* isDirectory) {
  NSString* p = NSStr(path);
  BOOL folder = NO;
  bool exists = p && [manager() fileExistsAtPath:p isDirectory:&folder];
  if (isDirectory) *isDirectory = exists && folder;
  return exists;
}

bool isWritableFileAtPath(const std::string& path) {
  NSString* p = NSStr(path);
  return p && [manager() isWritableFileAtPath:p];
}

std::optional<std::vector<std::string>> contentsOfDirectoryAtPath(const std::string& path, Ref<Object>* error) {
  NSString* p = NSStr(path);
  if (!p) return std::nullopt;
  NSError* e = nil;
  NSArray* names = [manager() contentsOfDirectoryAtPath:p error:&e];
  if (!names) {
    keepError(e, error);
    return std::nullopt;
  }
  return texts(names);
}

bool copyItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error) {
  NSString* s = NSStr(source);
  NSString* d = NSStr(destination);
  if (!s || !d) return false;
  NSError* e = nil;
  BOOL done = [manager() copyItemAtPath:s toPath:d error:&e];
  if (!done) keepError(e, error);
  return done;
}

bool removeItemAtPath(const std::string& path, Ref<Object>* error) {
  NSString* p = NSStr(path);
  if (!p) return false;
  NSError* e = nil;
  BOOL done = [manager() removeItemAtPath:p error:&e];
  if (!done) keepError(e, error);
  return done;
}

bool moveItemAtPath(const std::string& source, const std::string& destination, Ref<Object>* error) {
  NSString* s = NSStr(source);
  NSString* d = NSStr(destination);
  if (!s || !d) return false;
  NSError* e = nil;
  BOOL done = [manager() moveItemAtPath:s toPath:d error:&e];
  if (!done) keepError(e, error);
  return done;
}

std::optional<ItemIdentity> attributesOfItemAtPath(const std::string& path, Ref<Object>* error) {
  NSString* p = NSStr(path);
  if (!p) return std::nullopt;
  NSError* e = nil;
  NSDictionary* attributes = [manager() attributesOfItemAtPath:p error:&e];
  if (!attributes) {
    keepError(e, error);
    return std::nullopt;
  }
  id volume = [attributes objectForKey:NSFileSystemNumber];
  id file = [attributes objectForKey:NSFileSystemFileNumber];
  if (![volume isKindOfClass:[NSNumber class]] || ![file isKindOfClass:[NSNumber class]]) return std::nullopt;
  return ItemIdentity{[(NSNumber*)volume unsignedLongLongValue], [(NSNumber*)file unsignedLongLongValue]};
}

bool trashItemAtURL(const Object* url, Ref<Object>* resultingURL, Ref<Object>* error) {
  if (![ID(url) isKindOfClass:[NSURL class]]) return false;
  NSURL* result = nil;
  NSError* e = nil;
  BOOL done = [manager() trashItemAtURL:(NSURL*)ID(url) resultingItemURL:&result error:&e];
  if (done && resultingURL) *resultingURL = retained(result);
  if (!done) keepError(e, error);
  return done;
}

std::string stringWithFileSystemRepresentation(const char* bytes, size_t length) {
  if (!bytes) return "";
  return text([manager() stringWithFileSystemRepresentation:bytes length:length]).value_or("");
}

}  // namespace fileManager

// ---- user_defaults.h
namespace userDefaults {

bool boolForKey(const std::string& key) {
  NSString* k = NSStr(key);
  return k && [[NSUserDefaults standardUserDefaults] boolForKey:k];
}

// setBool:forKey: answers nothing and writes to disk when the system
// decides; the value is in the defaults once the call returns.
bool setBoolForKey(bool value, const std::string& key) {
  NSString* k = NSStr(key);
  if (!k) return false;
  [[NSUserDefaults standardUserDefaults] setBool:value ? YES : NO forKey:k];
  return true;
}

}  // namespace userDefaults

// ---- bundle.h
namespace bundle {

std::optional<std::string> mainBundlePath() {
  // A plain tool's main bundle is the folder it lies in, which is no bundle
  // to offer to move: only an executable in <bundle>/Contents/MacOS counts.
  NSBundle* main = [NSBundle mainBundle];
  auto bundle = text([main bundlePath]);
  auto executable = text([main executablePath]);
  if (!bundle || !executable) return std::nullopt;
  const std::string folder = *bundle + "/Contents/MacOS/";
  if (executable->compare(0, folder.size(), folder) != 0 || executable->size() == folder.size() ||
      executable->find('/', folder.size()) != std::string::npos)
    return std::nullopt;
  return bundle;
}

Object* bundleForClass(Class cls) {
  if (!cls) return nullptr;
  return OBJ([NSBundle bundleForClass:(::Class)cls]);
}

std::string localizedStringForKey(const Object* bundle, const std::string& key, const std::string& value,
                                  const std::string& table) {
  if (![ID(bundle) isKindOfClass:[NSBundle class]]) return "";
  NSString* t = table.empty() ? nil : NSStr(table);
  return text([(NSBundle*)ID(bundle) localizedStringForKey:NSStr(key) value:NSStr(value) table:t]).value_or("");
}

}  // namespace bundle

// ---- property_list.h
Ref<Object> propertyListWithData(const std::string& bytes) {
  NSData* data = [NSData dataWithBytes:bytes.data() length:bytes.size()];
  return retained([NSPropertyListSerialization propertyListWithData:data options:0 format:nullptr error:nullptr]);
}

}  // namespace pf
