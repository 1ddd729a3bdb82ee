#include "platform/standin/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>

namespace {

using namespace pf;

TEST(Objects, NilAnswersNilNoOrZero) {
  EXPECT_EQ(retain(nullptr), nullptr);
  release(nullptr);
  EXPECT_EQ(autorelease(nullptr), nullptr);
  EXPECT_EQ(retainCount(nullptr), 0);
  EXPECT_EQ(describe(nullptr), "(null)");
  EXPECT_EQ(stringValue(nullptr), std::nullopt);
  EXPECT_EQ(urlPath(nullptr), std::nullopt);
  EXPECT_EQ(OVStringUTF8(nullptr), nullptr);
  EXPECT_EQ(OVArrayCount(nullptr), 0u);
  EXPECT_EQ(OVArrayGet(nullptr, 0), nullptr);
  EXPECT_EQ(OVClassName(nullptr), nullptr);
  EXPECT_EQ(OVNumberLongLong(nullptr), 0);
}

// A real read from a property list may lie beyond long long's range; its
// integer value saturates instead of being undefined.
TEST(Objects, RealsBeyondTheIntegerRangeSaturate) {
  struct Case {
    double real;
    long long integer;
  } cases[] = {
      {2.75, 2},
      {-2.75, -2},
      {1e25, std::numeric_limits<long long>::max()},
      {-1e25, std::numeric_limits<long long>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<long long>::max()},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.real);
    auto n = Number::makeReal(c.real);
    EXPECT_EQ(OVNumberLongLong(n.get()), c.integer);
  }
}

TEST(Objects, KindTestsKeepKindsApart) {
  auto s = makeString("x");
  auto a = Array::make({s.get()});
  auto m = MutableArray::make();
  EXPECT_NE(as<String>(s.get()), nullptr);
  EXPECT_EQ(as<Array>(s.get()), nullptr);
  EXPECT_EQ(as<Dictionary>(a.get()), nullptr);
  EXPECT_NE(as<Array>(m.get()), nullptr) << "a mutable array is an array";
  EXPECT_EQ(OVStringUTF8(a.get()), nullptr);
  EXPECT_EQ(OVArrayCount(s.get()), 0u);
}

TEST(Objects, ContainersHoldTheirElements) {
  auto s = makeString("kept");
  EXPECT_EQ(s->retainCount(), 1);
  {
    auto a = Array::make({s.get(), s.get()});
    EXPECT_EQ(s->retainCount(), 3);
    auto key = makeString("k");
    auto d = Dictionary::make({{key.get(), s.get()}});
    EXPECT_EQ(s->retainCount(), 4);
    EXPECT_EQ(d->objectForKey("k"), s.get());
    EXPECT_EQ(d->objectForKey(key.get()), s.get());
    EXPECT_EQ(d->objectForKey("missing"), nullptr);
    EXPECT_EQ(a->objectAtIndex(5), nullptr);
  }
  EXPECT_EQ(s->retainCount(), 1);
}

TEST(Objects, AutoreleasePoolReleasesOnPop) {
  auto s = makeString("pooled");
  void* outer = OVAutoreleasePoolPush();
  autorelease(s->retain());
  void* inner = OVAutoreleasePoolPush();
  autorelease(s->retain());
  EXPECT_EQ(s->retainCount(), 3);
  OVAutoreleasePoolPop(inner);
  EXPECT_EQ(s->retainCount(), 2);
  OVAutoreleasePoolPop(outer);
  EXPECT_EQ(s->retainCount(), 1);
}

TEST(Objects, PoppingAnOuterPoolDrainsInnerOnes) {
  auto s = makeString("pooled");
  void* outer = OVAutoreleasePoolPush();
  OVAutoreleasePoolPush();
  autorelease(s->retain());
  OVAutoreleasePoolPop(outer);
  EXPECT_EQ(s->retainCount(), 1);
}

// A pool token names one pool of one thread. A token from another thread,
// or from a pool already popped, drains nothing: the objects of this
// thread's pools stay until their own pool goes.
TEST(Objects, APoolTokenThatIsNotThisThreadsDrainsNothing) {
  void* otherThreads = nullptr;
  std::thread([&] { otherThreads = OVAutoreleasePoolPush(); }).join();
  void* popped = OVAutoreleasePoolPush();
  OVAutoreleasePoolPop(popped);

  struct Case {
    const char* name;
    void* token;
  } cases[] = {{"another thread's pool", otherThreads}, {"a pool already popped", popped}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = makeString("pooled");
    void* pool = OVAutoreleasePoolPush();
    autorelease(s->retain());
    OVAutoreleasePoolPop(c.token);
    EXPECT_EQ(s->retainCount(), 2) << "still in this thread's pool";
    OVAutoreleasePoolPop(pool);
    EXPECT_EQ(s->retainCount(), 1);
  }
}

// A thread that ends drains the pools it left open, as the platform's
// threads do; an object autoreleased with no pool at all stays, as there.
TEST(Objects, AThreadThatEndsDrainsThePoolsItLeftOpen) {
  auto s = makeString("pooled");
  std::thread([&] {
    OVAutoreleasePoolPush();
    autorelease(s->retain());
    OVAutoreleasePoolPush();
    autorelease(s->retain());
  }).join();
  EXPECT_EQ(s->retainCount(), 1);

  std::thread([&] { autorelease(s->retain()); }).join();
  EXPECT_EQ(s->retainCount(), 2) << "no pool, nothing to drain";
  s->release();
}

TEST(Objects, FileURLsRoundTripPaths) {
  for (std::string path : {"/a b/c.app", "/q'uote/\"d\"", "/%25/é", "/"}) {
    SCOPED_TRACE(path);
    auto u = URL::fileURLWithPath(path);
    EXPECT_TRUE(u->isFileURL());
    EXPECT_EQ(u->path(), path);
    auto back = URL::URLWithString(u->absoluteString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path(), path);
  }
  EXPECT_FALSE(URL::URLWithString("no scheme here"));
  auto web = URL::URLWithString("x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility");
  ASSERT_TRUE(web);
  EXPECT_FALSE(web->isFileURL());
}

// A host reads the paths of several URLs before it uses them: each path
// stays that URL's while the URL lives, whatever is asked of another one.
TEST(Objects, AURLsPathStaysItsOwnWhileTheURLLives) {
  const std::string longPath = "/Volumes/Some Disk/Applications/An Application With A Long Name.app";
  struct Case {
    const char* name;
    std::string first, second;
  } cases[] = {
      {"then a shorter path", longPath, "/b"},
      {"then a longer path", longPath, longPath + "/Contents/Resources/and/further/down/still.aiff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = URL::fileURLWithPath(c.first);
    auto second = URL::fileURLWithPath(c.second);
    const char* firstPath = OVURLPath(first.get());
    const char* secondPath = OVURLPath(second.get());
    ASSERT_NE(firstPath, nullptr);
    ASSERT_NE(secondPath, nullptr);
    EXPECT_EQ(std::string(firstPath), c.first);
    EXPECT_EQ(std::string(secondPath), c.second);
  }
}

// A length no buffer can have (a negative count turned unsigned, say) makes
// no string: the host gets nil instead of the end of its process.
TEST(Objects, ALengthNoBufferCanHaveMakesNoString) {
  const std::size_t lengths[] = {
      SIZE_MAX,
      static_cast<std::size_t>(-4096),
      static_cast<std::size_t>(PTRDIFF_MAX) + 1,
  };
  for (std::size_t length : lengths) {
    SCOPED_TRACE(length);
    EXPECT_EQ(OVStringCreateWithBytes("x", length), nullptr);
  }
  OVObject* nul = OVStringCreateWithBytes("a\0b", 3);
  ASSERT_NE(nul, nullptr);
  EXPECT_EQ(std::memcmp(OVStringUTF8(nul), "a\0b", 4), 0) << "the bytes as given, U+0000 included";
  OVRelease(nul);
}

// A collection describes itself as a property list: string keys in ascending
// order, a string in quotes unless it is one plain word, four spaces a level.
TEST(Objects, CollectionsDescribeThemselvesAsPropertyLists) {
  auto s = [](const char* text) { return makeString(text); };
  auto b = s("b"), a = s("a"), c = s("c"), x = s("x"), y = s("y"), z = s("z");
  auto words = s("two words"), quoted = s("say \"hi\" \\ now"), empty = s(""), lines = s("one\ntwo\tthree");
  auto path = s("/Applications/Tool.app");
  auto number = Number::makeInteger(-1728);
  auto inner = Array::make({x.get(), words.get()});
  auto nested = Dictionary::make({{b.get(), inner.get()}, {a.get(), y.get()}});
  auto one = Number::makeInteger(1), two = Number::makeInteger(2);
  struct Case {
    const char* name;
    Ref<Object> object;
    std::string description;
  } cases[] = {
      {"keys in ascending order", Dictionary::make({{b.get(), y.get()}, {c.get(), z.get()}, {a.get(), x.get()}}),
       "{\n    a = x;\n    b = y;\n    c = z;\n}"},
      {"quoted where a word is not plain",
       Dictionary::make({{words.get(), quoted.get()}, {x.get(), empty.get()}, {y.get(), lines.get()}}),
       "{\n    \"two words\" = \"say \\\"hi\\\" \\\\ now\";\n    x = \"\";\n    y = \"one\\ntwo\\tthree\";\n}"},
      {"plain words and numbers bare", Dictionary::make({{path.get(), number.get()}}),
       "{\n    /Applications/Tool.app = -1728;\n}"},
      {"an array's elements", Array::make({words.get(), x.get()}), "(\n    \"two words\",\n    x\n)"},
      {"nesting indents", Array::make({nested.get()}),
       "(\n    {\n        a = y;\n        b = (\n            x,\n            \"two words\"\n        );\n    }\n)"},
      {"keys not all strings keep their order", Dictionary::make({{two.get(), x.get()}, {one.get(), y.get()}}),
       "{\n    2 = x;\n    1 = y;\n}"},
      {"empty", Dictionary::make({}), "{\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(c.object.get()), c.description);
  }
  EXPECT_EQ(describe(words.get()), "two words") << "a string by itself is its own text";
}

TEST(Objects, ErrorsDescribeLikeThePlatform) {
  auto e = Error::fromErrno(EEXIST, "/Applications/Tool.app", 516);
  EXPECT_EQ(e->code(), 516);
  EXPECT_EQ(e->domain(), "NSCocoaErrorDomain");
  EXPECT_NE(e->description().find("Error Domain=NSCocoaErrorDomain Code=516"), std::string::npos);
  EXPECT_NE(e->description().find("NSFilePath=/Applications/Tool.app"), std::string::npos);
  EXPECT_NE(e->localizedDescription().find("File exists"), std::string::npos);
}

}  // namespace
