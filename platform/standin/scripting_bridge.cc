// The scripting bridge, playing Finder: its selection is scripted, each item
// answers its URL property with the file URL text Finder reports. Every
// object made here is counted while it lives, so a test sees what was made
// and whether it was given up.
#include "platform/standin/scripting_bridge.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/standin/desktop_state.h"
#include "platform/standin/journal.h"

namespace standin {
namespace {
std::atomic<std::size_t> gLive{0};
}  // namespace

std::size_t liveScriptingBridgeObjects() {
  return gLive.load();
}
}  // namespace standin

namespace pf {

Ref<Object> SBObject::get() {
  return nullptr;
}
Ref<Array> SBElementArray::arrayByApplyingSelector(const Selector&) const {
  return nullptr;
}
Ref<SBObject> SBApplication::selection() {
  return nullptr;
}
Ref<Object> SBApplication::eventDidFail(const char* event) const {
  standin::record("SBApplication eventDidFail", {event, answersNil_ ? "delegate answers nil" : "no delegate"});
  if (answersNil_) return nullptr;
  std::fprintf(stderr, "stand-in: the scripting bridge raised an exception: an error event answered %s\n", event);
  std::abort();
}

namespace {

constexpr char kFinder[] = "com.apple.finder";
constexpr char kURLProperty[] = "URL";

struct Counted {
  Counted() { ++standin::gLive; }
  ~Counted() { --standin::gLive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// The URL Finder reports for an item: a folder's (a disk's, a package's)
// ends with a slash, as a file URL of a folder does. A link is an alias file
// to Finder, not a folder, so it is not followed.
std::string finderURL(const std::string& path) {
  std::string url = URL::fileURLWithPath(path)->absoluteString();
  struct stat st;
  if (url.back() != '/' && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) url += '/';
  return url;
}

class FinderItem : public SBObject {
 public:
  explicit FinderItem(std::string url) : url_(std::move(url)) {}
  const std::string& url() const { return url_; }
  const char* className() const override { return "FinderItem"; }

 private:
  Counted counted_;
  std::string url_;
};

class FinderItems : public SBElementArray {
 public:
  explicit FinderItems(const std::vector<Object*>& items) : SBElementArray(items) {}

  Ref<Array> arrayByApplyingSelector(const Selector& selector) const override {
    standin::record("SBElementArray arrayByApplyingSelector", {selector.name, std::to_string(count())});
    if (standin::detail::finderReply() == standin::FinderReply::NoValues) return nullptr;
    // New value objects on every request, as each answer is a new event reply.
    std::vector<Ref<String>> values;
    for (auto* o : items())
      if (auto* item = as<FinderItem>(o); item && selector.name == kURLProperty)
        values.push_back(String::make(item->url()));
    std::vector<Object*> raw;
    for (auto& v : values) raw.push_back(v.get());
    return Array::make(raw);
  }

 private:
  Counted counted_;
};

class FinderSelection : public SBObject {
 public:
  explicit FinderSelection(SBApplication* application) : application_(Ref<SBApplication>::retain(application)) {}

  Ref<Object> get() override {
    standin::record("SBObject get", {"selection"});
    auto reply = standin::detail::finderReply();
    if (reply == standin::FinderReply::ErrorForGet) return application_->eventDidFail("get");
    if (reply == standin::FinderReply::NoItems) return nullptr;
    std::vector<Ref<FinderItem>> items;
    for (auto& path : standin::finderSelection())
      items.push_back(Ref<FinderItem>::adopt(new FinderItem(finderURL(path))));
    std::vector<Object*> raw;
    for (auto& i : items) raw.push_back(i.get());
    return Ref<Object>::adopt(new FinderItems(raw));
  }
  const char* className() const override { return "SBObject"; }

 private:
  Counted counted_;
  // A reference keeps its application, whose delegate takes its errors.
  Ref<SBApplication> application_;
};

class ScriptedApplication : public SBApplication {
 public:
  explicit ScriptedApplication(std::string id) : id_(std::move(id)) {}

  Ref<SBObject> selection() override {
    standin::record("SBApplication selection", {id_});
    if (id_ != kFinder) return nullptr;
    return Ref<SBObject>::adopt(new FinderSelection(this));
  }

 private:
  Counted counted_;
  std::string id_;
};

}  // namespace

Ref<SBApplication> SBApplication::initWithBundleIdentifier(const Object* bundleIdentifier) {
  auto id = stringValue(bundleIdentifier);
  standin::record("SBApplication initWithBundleIdentifier", {id.value_or("(nil)")});
  if (!id) return nullptr;
  return Ref<SBApplication>::adopt(new ScriptedApplication(*id));
}

}  // namespace pf

namespace pf::sbApplication {
Ref<Object> initWithBundleIdentifier(const Object* bundleIdentifier) {
  return SBApplication::initWithBundleIdentifier(bundleIdentifier);
}
Ref<Object> selection(Object* application) {
  auto* a = as<SBApplication>(application);
  return a ? a->selection() : nullptr;
}
void setDelegateAnsweringNil(Object* application) {
  if (auto* a = as<SBApplication>(application)) a->setDelegateAnsweringNil();
}
}  // namespace pf::sbApplication

namespace pf::sbObject {
Ref<Object> get(Object* reference) {
  auto* o = as<SBObject>(reference);
  return o ? o->get() : nullptr;
}
}  // namespace pf::sbObject

namespace pf::sbElementArray {
Ref<Object> arrayByApplyingSelector(Object* elements, const Selector& selector) {
  auto* e = as<SBElementArray>(elements);
  return e ? e->arrayByApplyingSelector(selector) : nullptr;
}
}  // namespace pf::sbElementArray
