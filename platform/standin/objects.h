// The stand-in's object runtime: OVObject completed, and the C++ classes of
// the object kinds (string, array, dictionary, number, URL, data, date,
// error, event). Private to the stand-in and its tests: the logic sees only the
// opaque type and the free functions of platform/objects.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/objects.h"

// The root of every stand-in object: the seam's opaque OVObject, completed
// here. Declared as an opaque struct in the C header, so hosts and C++ share
// one type without casts.
struct OVObject {
  OVObject();  // counted until destroyed: see standin::liveObjectCount
  OVObject(const OVObject&) = delete;
  OVObject& operator=(const OVObject&) = delete;

  OVObject* retain() {
    refs_.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release();
  long retainCount() const { return refs_.load(std::memory_order_relaxed); }

  virtual const char* className() const { return "NSObject"; }
  virtual std::string description() const;
  virtual bool isEqual(const OVObject* other) const { return this == other; }

 protected:
  virtual ~OVObject();
  // Called when the last reference goes; frees the object unless a kind
  // keeps its memory for reuse.
  virtual void dealloc();

 private:
  std::atomic<long> refs_{1};
};

namespace pf {

using Object = OVObject;

// isKindOfClass: nullptr when the object is nil or of another kind.
template <class T>
T* as(Object* o) {
  return dynamic_cast<T*>(o);
}
template <class T>
const T* as(const Object* o) {
  return dynamic_cast<const T*>(o);
}

template <class T>
T* as(const Ref<Object>& o) {
  return as<T>(o.get());
}

bool isString(const Object* o);
// nil for nullopt.
Ref<Object> makeStringOrNil(const std::optional<std::string>& text);

// retainCount; 0 for nil.
long retainCount(const Object* o);

// Notes the retain count of an object argument as the platform call `call`
// receives it (standin::argumentRetainCounts reads them back).
void noteArgumentRetainCount(const char* call, const Object* argument);

class AutoreleasePool {
 public:
  AutoreleasePool();
  ~AutoreleasePool();
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  void* token_;
};

class String : public Object {
 public:
  static Ref<String> make(std::string text);
  const std::string& utf8() const { return text_; }
  const char* className() const override { return "NSString"; }
  std::string description() const override { return text_; }
  bool isEqual(const Object* other) const override;

 private:
  explicit String(std::string t) : text_(std::move(t)) {}
  std::string text_;
};

class Array : public Object {
 public:
  static Ref<Array> make(const std::vector<Object*>& items = {});
  size_t count() const { return items_.size(); }
  // nil when out of range.
  Object* objectAtIndex(size_t i) const { return i < items_.size() ? items_[i] : nullptr; }
  const std::vector<Object*>& items() const { return items_; }
  const char* className() const override { return "NSArray"; }
  std::string description() const override;
  ~Array() override;

 protected:
  explicit Array(const std::vector<Object*>& items);
  std::vector<Object*> items_;  // each retained
};

class MutableArray : public Array {
 public:
  static Ref<MutableArray> make();
  void addObject(Object* o);  // nil is ignored (the platform would raise)
  const char* className() const override { return "NSMutableArray"; }

 private:
  MutableArray() : Array({}) {}
};

class Dictionary : public Object {
 public:
  using Entries = std::vector<std::pair<Object*, Object*>>;
  static Ref<Dictionary> make(const std::vector<std::pair<Object*, Object*>>& entries = {});
  Object* objectForKey(const Object* key) const;
  Object* objectForKey(const std::string& key) const;
  size_t count() const { return entries_.size(); }
  const Entries& entries() const { return entries_; }
  const char* className() const override { return "NSDictionary"; }
  std::string description() const override;
  ~Dictionary() override;

 protected:
  explicit Dictionary(const Entries& entries);
  Entries entries_;  // keys and values retained
};

class Number : public Object {
 public:
  enum class Kind { Bool, Integer, Real };
  static Ref<Number> makeBool(bool v);
  static Ref<Number> makeInteger(long long v);
  static Ref<Number> makeReal(double v);
  Kind kind() const { return kind_; }
  bool boolValue() const;
  long long longLongValue() const;
  double doubleValue() const;
  const char* className() const override { return "NSNumber"; }
  std::string description() const override;
  bool isEqual(const Object* other) const override;

 private:
  Number(Kind k, long long i, double d) : kind_(k), i_(i), d_(d) {}
  Kind kind_;
  long long i_;
  double d_;
};

class URL : public Object {
 public:
  // A file URL for an absolute POSIX path.
  static Ref<URL> fileURLWithPath(const std::string& path);
  // Any URL text; nil when it has no scheme.
  static Ref<URL> URLWithString(const std::string& text);
  const std::string& absoluteString() const { return text_; }
  bool isFileURL() const { return file_; }
  // The path part; for a file URL the POSIX path. Kept with the URL, so a
  // host's pointer to it stays valid while the URL lives.
  const std::string& path() const { return path_; }
  const char* className() const override { return "NSURL"; }
  std::string description() const override { return text_; }
  bool isEqual(const Object* other) const override;

 private:
  URL(std::string text, bool file, std::string path) : text_(std::move(text)), file_(file), path_(std::move(path)) {}
  std::string text_;
  bool file_;
  std::string path_;
};

class Data : public Object {
 public:
  static Ref<Data> make(std::string bytes);
  const std::string& bytes() const { return bytes_; }
  const char* className() const override { return "NSData"; }
  std::string description() const override;

 private:
  explicit Data(std::string b) : bytes_(std::move(b)) {}
  std::string bytes_;
};

// NSDate, as property lists hold them: known by its description, the
// platform's "2001-01-01 00:00:00 +0000".
class Date : public Object {
 public:
  static Ref<Date> make(std::string description);
  const char* className() const override { return "__NSDate"; }
  std::string description() const override { return text_; }

 private:
  explicit Date(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// NSError: described as the platform does, with domain, code and user info.
class Error : public Object {
 public:
  static Ref<Error> make(std::string domain, long code, std::string localizedDescription,
                         Ref<Dictionary> userInfo = nullptr);
  // A POSIX error turned into the platform's file error (NSCocoaErrorDomain
  // code where one fits, the underlying errno in the user info).
  static Ref<Error> fromErrno(int err, const std::string& path, long cocoaCode);
  const std::string& domain() const { return domain_; }
  long code() const { return code_; }
  const std::string& localizedDescription() const { return text_; }
  Dictionary* userInfo() const { return info_.get(); }
  const char* className() const override { return "NSError"; }
  std::string description() const override;

 private:
  Error(std::string d, long c, std::string t, Ref<Dictionary> i)
      : domain_(std::move(d)), code_(c), text_(std::move(t)), info_(std::move(i)) {}
  std::string domain_;
  long code_;
  std::string text_;
  Ref<Dictionary> info_;
};

// NSEvent, as far as the library and hosts look at it.
class Event : public Object {
 public:
  static constexpr unsigned kKeyDown = 10, kKeyUp = 11, kFlagsChanged = 12;
  static Ref<Event> make(unsigned type, unsigned keyCode, std::string characters = {});
  unsigned type() const { return type_; }
  unsigned keyCode() const { return keyCode_; }
  const std::string& characters() const { return chars_; }
  const char* className() const override { return "NSEvent"; }
  std::string description() const override;

 private:
  Event(unsigned t, unsigned k, std::string c) : type_(t), keyCode_(k), chars_(std::move(c)) {}
  unsigned type_;
  unsigned keyCode_;
  std::string chars_;
};

}  // namespace pf

namespace standin {

// The objects of every kind made in this process and not yet destroyed, so
// a test can show that calls leave nothing behind.
long liveObjectCount();

}  // namespace standin
