// platform/objects.h over Foundation's objects.
#include "platform/objects.h"

#include "platform/macos/bridge.h"

namespace pf {
using namespace mac;

Object* retain(Object* o) {
  return OBJ([ID(o) retain]);
}
void release(Object* o) {
  [ID(o) release];
}
Object* autorelease(Object* o) {
  return OBJ([ID(o) autorelease]);
}

std::string describe(const Object* o) {
  if (!o) return "(null)";
  return text([ID(o) description]).value_or("");
}

std::optional<std::string> stringValue(const Object* o) {
  return text(ID(o));
}
// Owned from the start: nothing goes through the caller's autorelease pool.
Ref<Object> makeString(std::string t) {
  return adopted([[NSString alloc] initWithBytes:t.data() length:t.size() encoding:NSUTF8StringEncoding]);
}
bool isEqualToString(const Object* string, const Object* other) {
  if (!isString(string) || !isString(other)) return false;
  return [(NSString*)ID(string) isEqualToString:(NSString*)ID(other)];
}

bool isArray(const Object* o) {
  return [ID(o) isKindOfClass:[NSArray class]];
}
std::size_t arrayCount(const Object* array) {
  return isArray(array) ? [(NSArray*)ID(array) count] : 0;
}
Object* arrayObjectAtIndex(const Object* array, std::size_t index) {
  if (index >= arrayCount(array)) return nullptr;
  return OBJ([(NSArray*)ID(array) objectAtIndex:index]);
}
Ref<Object> makeMutableArray() {
  return adopted([[NSMutableArray alloc] init]);
}
void arrayAddObject(Object* mutableArray, Object* object) {
  if (!object || ![ID(mutableArray) isKindOfClass:[NSMutableArray class]]) return;
  [(NSMutableArray*)ID(mutableArray) addObject:ID(object)];
}

bool isDictionary(const Object* o) {
  return [ID(o) isKindOfClass:[NSDictionary class]];
}
Object* dictionaryObjectForKey(const Object* dictionary, const std::string& key) {
  NSString* k = NSStr(key);
  if (!k || !isDictionary(dictionary)) return nullptr;
  return OBJ([(NSDictionary*)ID(dictionary) objectForKey:k]);
}
Ref<Object> makeDictionary(const std::vector<std::pair<Object*, Object*>>& entries) {
  std::vector<id<NSCopying>> keys;
  std::vector<id> values;
  for (const auto& [key, value] : entries) {
    if (!key || !value) continue;
    keys.push_back(ID(key));
    values.push_back(ID(value));
  }
  return retained([NSDictionary dictionaryWithObjects:values.data() forKeys:keys.data() count:keys.size()]);
}

Ref<Object> numberWithBool(bool value) {
  return retained([NSNumber numberWithBool:value ? YES : NO]);
}

Ref<Object> fileURLWithPath(const std::string& path) {
  // The platform takes no empty path (nor nil): it would raise.
  if (path.empty()) return nullptr;
  NSString* p = NSStr(path);
  if (!p) return nullptr;
  return retained([NSURL fileURLWithPath:p]);
}
Ref<Object> URLWithString(const std::string& t) {
  NSString* s = NSStr(t);
  if (!s) return nullptr;
  return retained([NSURL URLWithString:s]);
}
std::optional<std::string> urlPath(const Object* o) {
  if (![ID(o) isKindOfClass:[NSURL class]]) return std::nullopt;
  return text([(NSURL*)ID(o) path]);
}

std::optional<std::string> errorLocalizedDescription(const Object* error) {
  if (![ID(error) isKindOfClass:[NSError class]]) return std::nullopt;
  return text([(NSError*)ID(error) localizedDescription]);
}

}  // namespace pf
