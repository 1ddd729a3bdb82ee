// The stand-in's object runtime: reference counts, autorelease pools and the
// object kinds, with descriptions shaped like the platform's.
#include "platform/standin/objects.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <sstream>

#include "platform/standin/journal.h"
#include "platform/standin/percent_encoding.h"

namespace {
std::atomic<long> gLiveObjects{0};
}  // namespace

OVObject::OVObject() {
  gLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

OVObject::~OVObject() {
  gLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

long standin::liveObjectCount() {
  return gLiveObjects.load(std::memory_order_relaxed);
}

void OVObject::release() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) dealloc();
}

void OVObject::dealloc() {
  delete this;
}

std::string OVObject::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "<%s: %p>", className(), static_cast<const void*>(this));
  return buf;
}

namespace pf {

Object* retain(Object* o) {
  return o ? o->retain() : nullptr;
}
void release(Object* o) {
  if (o) o->release();
}
long retainCount(const Object* o) {
  return o ? o->retainCount() : 0;
}
void noteArgumentRetainCount(const char* call, const Object* argument) {
  standin::recordArgumentRetainCount(call, retainCount(argument));
}
std::string describe(const Object* o) {
  return o ? o->description() : "(null)";
}

namespace {

// The characters a property list leaves a string bare with, as the strings
// tables' reader takes them.
bool isPlainWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

std::string quotedInPropertyList(const std::string& text) {
  if (!text.empty() && std::all_of(text.begin(), text.end(), isPlainWordCharacter)) return text;
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// NSArray's and NSDictionary's description: a property list, four spaces a
// level, a dictionary whose keys are all strings in ascending order of its
// keys (byte order of UTF-8, which is the platform's for all but characters
// beyond U+FFFF).
std::string describeInPropertyList(const Object* o, int level) {
  if (auto* s = as<String>(o)) return quotedInPropertyList(s->utf8());
  const std::string inner(static_cast<size_t>(level + 1) * 4, ' ');
  const std::string outer(static_cast<size_t>(level) * 4, ' ');
  if (auto* a = as<Array>(o)) {
    std::string out = "(\n";
    const auto& items = a->items();
    for (size_t i = 0; i < items.size(); ++i)
      out += inner + describeInPropertyList(items[i], level + 1) + (i + 1 < items.size() ? ",\n" : "\n");
    return out + outer + ")";
  }
  if (auto* d = as<Dictionary>(o)) {
    Dictionary::Entries entries = d->entries();
    if (std::all_of(entries.begin(), entries.end(), [](const auto& e) { return isString(e.first); }))
      std::stable_sort(entries.begin(), entries.end(), [](const auto& l, const auto& r) {
        return as<String>(l.first)->utf8() < as<String>(r.first)->utf8();
      });
    std::string out = "{\n";
    for (const auto& [k, v] : entries)
      out += inner + describeInPropertyList(k, level + 1) + " = " + describeInPropertyList(v, level + 1) + ";\n";
    return out + outer + "}";
  }
  return describe(o);
}

}  // namespace

namespace {
// Per-thread stack of pools; each pool is a list of pending releases. A pool
// is named by a number no other pool of the process gets, so a token from
// another thread, or from a pool already popped, names none of this stack.
struct Pool {
  std::uintptr_t id;
  std::vector<Object*> pending;
};
using PoolStack = std::vector<Pool>;
std::atomic<std::uintptr_t> gNextPool{1};

// Releases what the pools above `depth` hold, innermost first.
void drainDownTo(PoolStack& pools, size_t depth) {
  while (pools.size() > depth) {
    auto pending = std::move(pools.back().pending);
    pools.pop_back();
    for (auto* o : pending) o->release();
  }
}

// A thread's stack is made with its first pool. A thread that ends drains
// the pools it left open, as the platform's threads do; exit() ends no
// thread, so the pools of the one that calls it stay, as there.
thread_local PoolStack* tPools = nullptr;

void drainAtThreadEnd(void* stack) {
  auto* pools = static_cast<PoolStack*>(stack);
  drainDownTo(*pools, 0);
  tPools = nullptr;
  delete pools;
}

PoolStack& threadPools() {
  static const pthread_key_t key = [] {
    pthread_key_t k;
    pthread_key_create(&k, drainAtThreadEnd);
    return k;
  }();
  if (!tPools) {
    tPools = new PoolStack();
    pthread_setspecific(key, tPools);
  }
  return *tPools;
}
}  // namespace

Object* autorelease(Object* o) {
  if (!o) return nullptr;
  if (!tPools || tPools->empty()) return o;  // no pool: kept, as the platform leaks it
  tPools->back().pending.push_back(o);
  return o;
}

AutoreleasePool::AutoreleasePool() : token_(OVAutoreleasePoolPush()) {}
AutoreleasePool::~AutoreleasePool() {
  OVAutoreleasePoolPop(token_);
}

// ---- String

Ref<String> String::make(std::string text) {
  return Ref<String>::adopt(new String(std::move(text)));
}
bool String::isEqual(const Object* other) const {
  auto* s = as<String>(other);
  return s && s->text_ == text_;
}
bool isString(const Object* o) {
  return as<String>(o) != nullptr;
}
std::optional<std::string> stringValue(const Object* o) {
  if (auto* s = as<String>(o)) return s->utf8();
  return std::nullopt;
}
Ref<Object> makeString(std::string text) {
  return String::make(std::move(text));
}
Ref<Object> makeStringOrNil(const std::optional<std::string>& text) {
  return text ? makeString(*text) : nullptr;
}
bool isEqualToString(const Object* string, const Object* other) {
  noteArgumentRetainCount("NSString isEqualToString", other);
  auto* a = as<String>(string);
  auto* b = as<String>(other);
  return a && b && a->utf8() == b->utf8();
}

// ---- Array

Array::Array(const std::vector<Object*>& items) : items_(items) {
  for (auto* o : items_) o->retain();
}
Array::~Array() {
  for (auto* o : items_) o->release();
}
Ref<Array> Array::make(const std::vector<Object*>& items) {
  std::vector<Object*> kept;
  for (auto* o : items)
    if (o) kept.push_back(o);
  return Ref<Array>::adopt(new Array(kept));
}
std::string Array::description() const {
  return describeInPropertyList(this, 0);
}

Ref<MutableArray> MutableArray::make() {
  return Ref<MutableArray>::adopt(new MutableArray());
}
void MutableArray::addObject(Object* o) {
  if (o) items_.push_back(o->retain());
}

bool isArray(const Object* o) {
  return as<Array>(o) != nullptr;
}
std::size_t arrayCount(const Object* array) {
  auto* a = as<Array>(array);
  return a ? a->count() : 0;
}
Object* arrayObjectAtIndex(const Object* array, std::size_t index) {
  auto* a = as<Array>(array);
  return a ? a->objectAtIndex(index) : nullptr;
}
Ref<Object> makeMutableArray() {
  return MutableArray::make();
}
void arrayAddObject(Object* mutableArray, Object* object) {
  if (auto* a = as<MutableArray>(mutableArray)) a->addObject(object);
}

// ---- Dictionary

Dictionary::Dictionary(const Entries& entries) : entries_(entries) {
  for (auto& [k, v] : entries_) {
    k->retain();
    v->retain();
  }
}
Dictionary::~Dictionary() {
  for (auto& [k, v] : entries_) {
    k->release();
    v->release();
  }
}
Ref<Dictionary> Dictionary::make(const std::vector<std::pair<Object*, Object*>>& entries) {
  Entries kept;
  for (auto& e : entries)
    if (e.first && e.second) kept.push_back(e);
  return Ref<Dictionary>::adopt(new Dictionary(kept));
}
Object* Dictionary::objectForKey(const Object* key) const {
  if (!key) return nullptr;
  for (auto& [k, v] : entries_)
    if (key->isEqual(k)) return v;
  return nullptr;
}
Object* Dictionary::objectForKey(const std::string& key) const {
  for (auto& [k, v] : entries_)
    if (auto* s = as<String>(k); s && s->utf8() == key) return v;
  return nullptr;
}
bool isDictionary(const Object* o) {
  return as<Dictionary>(o) != nullptr;
}
Object* dictionaryObjectForKey(const Object* dictionary, const std::string& key) {
  auto* d = as<Dictionary>(dictionary);
  return d ? d->objectForKey(key) : nullptr;
}
Ref<Object> makeDictionary(const std::vector<std::pair<Object*, Object*>>& entries) {
  return Dictionary::make(entries);
}

std::string Dictionary::description() const {
  return describeInPropertyList(this, 0);
}

// ---- Number

Ref<Number> Number::makeBool(bool v) {
  return Ref<Number>::adopt(new Number(Kind::Bool, v ? 1 : 0, v ? 1 : 0));
}
Ref<Number> Number::makeInteger(long long v) {
  return Ref<Number>::adopt(new Number(Kind::Integer, v, static_cast<double>(v)));
}
// A real beyond long long's range (or NaN) has no integer value in C++;
// saturate instead, so a property list holding 1e25 reads as a number.
static long long integerPart(double v) {
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (std::isnan(v)) return 0;
  if (v >= kTwoTo63) return std::numeric_limits<long long>::max();
  if (v < -kTwoTo63) return std::numeric_limits<long long>::min();
  return static_cast<long long>(v);
}
Ref<Number> Number::makeReal(double v) {
  return Ref<Number>::adopt(new Number(Kind::Real, integerPart(v), v));
}
bool Number::boolValue() const {
  return kind_ == Kind::Real ? d_ != 0 : i_ != 0;
}
long long Number::longLongValue() const {
  return i_;
}
double Number::doubleValue() const {
  return d_;
}
std::string Number::description() const {
  if (kind_ == Kind::Real) {
    std::ostringstream o;
    o << d_;
    return o.str();
  }
  return std::to_string(i_);
}
bool Number::isEqual(const Object* other) const {
  auto* n = as<Number>(other);
  return n && n->d_ == d_ && n->i_ == i_;
}
Ref<Object> numberWithBool(bool value) {
  return Number::makeBool(value);
}

// ---- URL

Ref<URL> URL::fileURLWithPath(const std::string& path) {
  return Ref<URL>::adopt(new URL("file://" + standin::percentEncodePath(path), true, path));
}
Ref<URL> URL::URLWithString(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return nullptr;
  bool file = text.compare(0, 7, "file://") == 0;
  std::string path;
  if (file) {
    path = standin::percentDecode(text.substr(7));
  } else {
    auto rest = text.substr(colon + 1);
    if (rest.compare(0, 2, "//") == 0) {
      auto slash = rest.find('/', 2);
      rest = slash == std::string::npos ? "" : rest.substr(slash);
    }
    path = standin::percentDecode(rest.substr(0, rest.find_first_of("?#")));
  }
  return Ref<URL>::adopt(new URL(text, file, path));
}
bool URL::isEqual(const Object* other) const {
  auto* u = as<URL>(other);
  return u && u->text_ == text_;
}
std::optional<std::string> urlPath(const Object* o) {
  if (auto* u = as<URL>(o)) return u->path();
  return std::nullopt;
}
Ref<Object> fileURLWithPath(const std::string& path) {
  return URL::fileURLWithPath(path);
}
Ref<Object> URLWithString(const std::string& text) {
  return URL::URLWithString(text);
}

// ---- Data

Ref<Data> Data::make(std::string bytes) {
  return Ref<Data>::adopt(new Data(std::move(bytes)));
}
std::string Data::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "{length = %zu, bytes = ...}", bytes_.size());
  return buf;
}

Ref<Date> Date::make(std::string description) {
  return Ref<Date>::adopt(new Date(std::move(description)));
}

// ---- Error

Ref<Error> Error::make(std::string domain, long code, std::string text, Ref<Dictionary> info) {
  return Ref<Error>::adopt(new Error(std::move(domain), code, std::move(text), std::move(info)));
}
Ref<Error> Error::fromErrno(int err, const std::string& path, long cocoaCode) {
  auto underlying = Error::make("NSPOSIXErrorDomain", err, std::strerror(err));
  auto key1 = makeString("NSFilePath");
  auto val1 = makeString(path);
  auto key2 = makeString("NSUnderlyingError");
  auto info = Dictionary::make({{key1.get(), val1.get()}, {key2.get(), static_cast<Object*>(underlying.get())}});
  std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  std::string text = "The operation couldn\u2019t be completed. (" + name + ": " + std::strerror(err) + ")";
  return make("NSCocoaErrorDomain", cocoaCode, text, std::move(info));
}
std::optional<std::string> errorLocalizedDescription(const Object* error) {
  if (auto* e = as<Error>(error)) return e->localizedDescription();
  return std::nullopt;
}

std::string Error::description() const {
  std::string s = "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + text_ + "\"";
  if (info_ && info_->count()) {
    s += " UserInfo={";
    bool first = true;
    for (auto& [k, v] : info_->entries()) {
      if (!first) s += ", ";
      first = false;
      s += k->description() + "=" + v->description();
    }
    s += "}";
  }
  return s;
}

// ---- Event

Ref<Event> Event::make(unsigned type, unsigned keyCode, std::string characters) {
  return Ref<Event>::adopt(new Event(type, keyCode, std::move(characters)));
}
std::string Event::description() const {
  return "NSEvent: type=" + std::to_string(type_) + " keyCode=" + std::to_string(keyCode_);
}

}  // namespace pf

// ---- C API for hosts

using namespace pf;

extern "C" {

OVObject* OVRetain(OVObject* o) {
  return retain(o);
}
void OVRelease(OVObject* o) {
  release(o);
}
long OVRetainCount(const OVObject* o) {
  return retainCount(o);
}

void* OVAutoreleasePoolPush(void) {
  auto id = gNextPool.fetch_add(1, std::memory_order_relaxed);
  threadPools().push_back({id, {}});
  return reinterpret_cast<void*>(id);
}
void OVAutoreleasePoolPop(void* pool) {
  if (!pool || !tPools) return;
  auto id = reinterpret_cast<std::uintptr_t>(pool);
  auto it = std::find_if(tPools->rbegin(), tPools->rend(), [id](const Pool& p) { return p.id == id; });
  if (it == tPools->rend()) return;
  // This pool and the ones pushed after it.
  drainDownTo(*tPools, static_cast<size_t>(tPools->rend() - it) - 1);
}
OVObject* OVAutorelease(OVObject* o) {
  return autorelease(o);
}

const char* OVClassName(const OVObject* o) {
  return o ? o->className() : nullptr;
}
char* OVCopyDescription(const OVObject* o) {
  return o ? strdup(o->description().c_str()) : nullptr;
}

// No C++ exception may reach a C host: a length no string can have (a
// negative count turned unsigned, say) or memory that cannot be had makes
// nil, as the platform's string creation answers nil.
OVObject* OVStringCreate(const char* utf8) {
  return utf8 ? OVStringCreateWithBytes(utf8, std::strlen(utf8)) : nullptr;
}
OVObject* OVStringCreateWithBytes(const char* bytes, size_t n) {
  if (!bytes || n > std::string().max_size()) return nullptr;
  try {
    return String::make(std::string(bytes, n)).leak();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
const char* OVStringUTF8(const OVObject* o) {
  auto* s = as<String>(o);
  return s ? s->utf8().c_str() : nullptr;
}

size_t OVArrayCount(const OVObject* o) {
  auto* a = as<Array>(o);
  return a ? a->count() : 0;
}
OVObject* OVArrayGet(const OVObject* o, size_t i) {
  auto* a = as<Array>(o);
  return a ? a->objectAtIndex(i) : nullptr;
}

const char* OVURLPath(const OVObject* o) {
  auto* u = as<URL>(o);
  return u ? u->path().c_str() : nullptr;
}

OVObject* OVNumberCreateBool(OVBool v) {
  return Number::makeBool(v != 0).leak();
}
long long OVNumberLongLong(const OVObject* o) {
  auto* n = as<Number>(o);
  return n ? n->longLongValue() : 0;
}

unsigned OVEventType(const OVObject* o) {
  auto* e = as<Event>(o);
  return e ? e->type() : 0;
}
unsigned OVEventKeyCode(const OVObject* o) {
  auto* e = as<Event>(o);
  return e ? e->keyCode() : 0;
}

}  // extern "C"
