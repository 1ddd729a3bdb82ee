// A host that calls the exports for weeks does not grow: after thousands of
// calls of each export the live objects and the heap are where they were
// after the first. Only what the export frame says outlives a call stays:
// `delegate` (made by the first notification, before the baseline), an
// installed monitor (each one removed again here), an autoreleased result
// (until its pool drains, at the end of each round).
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);  // the sanitizer runtime's
#endif

#include <cstdlib>
#include <cstring>
#include <functional>

#include "include/orvane/orvane.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "tests/orvane/desktop_fixture.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;

struct Footprint {
  long objects;
  size_t heap;
};

// The bytes in use on the heap; under AddressSanitizer its own allocator
// answers, as malloc's statistics then see nothing.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// malloc's statistics count the blocks a thread keeps freed for reuse (its
// tcache) as in use, and a later malloc moves free blocks there from the
// bins: the heap then seems to grow while nothing was kept. The count is
// exact only in a process whose tcache is off, a setting read at start.
constexpr char kNoTcache[] = "glibc.malloc.tcache_count=0";

bool heapCountIsExact() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  const char* tunables = std::getenv("GLIBC_TUNABLES");
  return tunables && std::strstr(tunables, kNoTcache);
#endif
}

Footprint footprint() {
  return {standin::liveObjectCount(), heapInUse()};
}

struct Export {
  const char* name;
  std::function<void()> call;
  int times;
};

void ignoreKey(OVObject*) {}

// The arguments live for the whole test, as a host's own strings do.
pf::Ref<pf::Object> string(const char* text) {
  return pf::Ref<pf::Object>::adopt(OVStringCreate(text));
}
const auto kIdentifier = string("com.example.Target");
const auto kTitle = string("Title");
const auto kMissingSound = string("/nonexistent/sound.aiff");

const Export kExports[] = {
    {"checkSIPforAppIdentifier", [] { checkSIPforAppIdentifier(kIdentifier.get(), 0); }, 3000},
    {"checkSIPforAppIdentifier_ask", [] { checkSIPforAppIdentifier(kIdentifier.get(), 1); }, 3000},
    {"checkAccessibilityEnabled", [] { checkAccessibilityEnabled(0); }, 3000},
    {"checkAccessibilityEnabled_open", [] { checkAccessibilityEnabled(1); }, 3000},
    {"getFinderSelectedFiles", [] { getFinderSelectedFiles(); }, 3000},
    {"addKeyboardMonitor_removeMonitor", [] { removeMonitor(addKeyboardMonitor(ignoreKey)); }, 3000},
    {"removeMonitor_twice",
     [] {
       OVObject* token = addKeyboardMonitor(ignoreKey);
       removeMonitor(token);
       removeMonitor(token);
     },
     3000},
    {"showNotification", [] { showNotification(kTitle.get(), kTitle.get()); }, 3000},
    {"isFrontMostApplication", [] { isFrontMostApplication(kIdentifier.get()); }, 3000},
    {"loginItemSetEnabled", [] { loginItemSetEnabled(kIdentifier.get(), 1); }, 3000},
    {"playSound", [] { playSound(kMissingSound.get()); }, 3000},
    {"QJMoveIsInProgress", [] { QJMoveIsInProgress(); }, 3000},
    {"moveToApplicationFolder", [] { moveToApplicationFolder(); }, 300},
};

class BoundedMemory : public DesktopServices, public testing::WithParamInterface<Export> {
 protected:
  void SetUp() override {
    DesktopServices::SetUp();
    standin::keepRecords(false);  // as in a host: no test reads them
  }
  void TearDown() override {
    standin::keepRecords(true);
    DesktopServices::TearDown();
  }
  TempDir dir;
  // A machine of its own: the relocation pass finds the bundle in Downloads
  // and, with no answer scripted, is refused.
  ScopedEnv home{"HOME", dir / "home"};
  ScopedEnv root{"ORVANE_ROOT", dir / "root"};
  ScopedEnv bundle{"ORVANE_MAIN_BUNDLE", dir / "home/Downloads/Tool.app"};
  ScopedEnv answers{"ORVANE_ALERT_ANSWERS", std::nullopt};
  ScopedEnv finder{"ORVANE_FINDER_SELECTION", "/a:/b c"};
};

TEST_P(BoundedMemory, ThousandsOfCallsLeaveTheObjectsAndTheHeapAtTheBaseline) {
  if (!heapCountIsExact()) {
    // This test alone, again, in a process of this program whose count is.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string tunables = kNoTcache;
    if (const char* given = std::getenv("GLIBC_TUNABLES")) tunables = std::string(given) + ":" + tunables;
    auto child =
        run(realPath("/proc/self/exe"), {std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()},
            {{"GLIBC_TUNABLES", tunables}});
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test."), std::string::npos) << child.out << child.err;
    return;
  }
  makeDirs(dir / "home/Downloads/Tool.app/Contents/MacOS");
  writeFile(dir / "home/Downloads/Tool.app/Contents/Resources/en.lproj/MoveApplication.strings",
            "\"Do Not Move\" = \"Leave it\";\n");
  makeDirs(dir / "root/Applications");
  auto round = [&] {
    void* pool = OVAutoreleasePoolPush();
    GetParam().call();
    OVAutoreleasePoolPop(pool);
  };
  // First uses make what lives for the process (the delegate, caches).
  for (int i = 0; i < 3; ++i) round();
  Footprint before = footprint();
  for (int i = 0; i < GetParam().times; ++i) round();
  Footprint after = footprint();
  EXPECT_EQ(after.objects, before.objects);
  EXPECT_EQ(after.heap, before.heap) << "grew by " << static_cast<long>(after.heap - before.heap) << " bytes in "
                                     << GetParam().times << " calls";
}

INSTANTIATE_TEST_SUITE_P(Exports, BoundedMemory, testing::ValuesIn(kExports),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
