#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "include/orvane/orvane.h"
#include "platform/events.h"
#include "platform/standin/objects.h"
#include "tests/orvane/desktop_fixture.h"

namespace {

// The callback has no context pointer, so what it sees goes to globals.
struct Seen {
  OVObject* event;
  long retainCountDuringCall;
};
std::vector<Seen> gSeen;

void remember(OVObject* event) {
  gSeen.push_back({event, OVRetainCount(event)});
}

class KeyMonitor : public DesktopServices {
 protected:
  void SetUp() override {
    DesktopServices::SetUp();
    gSeen.clear();
  }
  static size_t post(unsigned type, unsigned keyCode = 0) {
    auto event = pf::Event::make(type, keyCode);
    return standin::postEvent(event.get());
  }
};

TEST_F(KeyMonitor, TwoMonitorsForOneCallbackEachGetEveryKeyDownOnly) {
  OVObject* first = addKeyboardMonitor(remember);
  OVObject* second = addKeyboardMonitor(remember);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);

  auto monitors = standin::installedMonitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[0].token, first) << "the token is the platform's, unchanged";
  EXPECT_EQ(monitors[1].token, second);
  for (auto& m : monitors) EXPECT_EQ(m.mask, 1024u);
  for (auto& c : standin::calls("NSEvent addGlobalMonitorForEventsMatchingMask")) EXPECT_EQ(c.args[0], "1024");

  EXPECT_EQ(post(pf::Event::kKeyUp), 0u);
  EXPECT_EQ(post(pf::Event::kFlagsChanged), 0u);
  EXPECT_TRUE(gSeen.empty());

  auto event = pf::Event::make(pf::Event::kKeyDown, 12, "q");
  EXPECT_EQ(standin::postEvent(event.get()), 2u);
  ASSERT_EQ(gSeen.size(), 2u);
  for (auto& s : gSeen) {
    EXPECT_EQ(s.event, event.get()) << "the very event the platform handed over";
    EXPECT_EQ(s.retainCountDuringCall, 2) << "held for the length of the call";
  }
  EXPECT_EQ(event->retainCount(), 1) << "and given up after it";
}

TEST_F(KeyMonitor, RemovingOneMonitorLeavesTheOther) {
  OVObject* first = addKeyboardMonitor(remember);
  OVObject* second = addKeyboardMonitor(remember);
  removeMonitor(first);

  ASSERT_EQ(standin::installedMonitors().size(), 1u);
  EXPECT_EQ(standin::installedMonitors()[0].token, second);
  EXPECT_EQ(post(pf::Event::kKeyDown, 1), 1u);
  EXPECT_EQ(gSeen.size(), 1u);

  removeMonitor(second);
  EXPECT_EQ(post(pf::Event::kKeyDown, 2), 0u);
  EXPECT_EQ(gSeen.size(), 1u);
  EXPECT_EQ(standin::calls("NSEvent removeMonitor").size(), 2u);
}

TEST_F(KeyMonitor, ATokenThatIsNoMonitorChangesNothing) {
  OVObject* token = addKeyboardMonitor(remember);
  auto stranger = pf::makeString("not a monitor");
  ::removeMonitor(stranger.get());  // the export, not the seam
  removeMonitor(nullptr);
  EXPECT_EQ(stranger->retainCount(), 1);
  EXPECT_EQ(post(pf::Event::kKeyDown), 1u);
  auto removals = standin::calls("NSEvent removeMonitor");
  ASSERT_EQ(removals.size(), 2u) << "both were handed to the platform";
  removeMonitor(token);
}

TEST_F(KeyMonitor, ASecondRemovalOfATokenChangesNothing) {
  OVObject* first = addKeyboardMonitor(remember);
  OVObject* second = addKeyboardMonitor(remember);
  ::removeMonitor(first);
  ::removeMonitor(first);  // the export holds the token before the platform looks at it
  EXPECT_STREQ(OVClassName(first), "NSEventGlobalMonitor") << "a removed token is still an object";
  ASSERT_EQ(standin::installedMonitors().size(), 1u);
  EXPECT_EQ(standin::installedMonitors()[0].token, second);
  EXPECT_EQ(post(pf::Event::kKeyDown), 1u);
  auto removals = standin::calls("NSEvent removeMonitor");
  ASSERT_EQ(removals.size(), 2u);
  EXPECT_EQ(removals[1].args[0], "(not a monitor)");

  // A new monitor may get the token back; the old holder's second removal
  // then is that monitor's removal, as with any reused address.
  OVObject* third = addKeyboardMonitor(remember);
  EXPECT_EQ(post(pf::Event::kKeyDown), 2u);
  ::removeMonitor(third);
  ::removeMonitor(second);
  EXPECT_TRUE(standin::installedMonitors().empty());
  EXPECT_EQ(post(pf::Event::kKeyDown), 0u);
}

TEST_F(KeyMonitor, ANullCallbackIsInstalledButNeverCalled) {
  OVObject* token = addKeyboardMonitor(nullptr);
  ASSERT_NE(token, nullptr);
  EXPECT_EQ(post(pf::Event::kKeyDown), 1u);
  removeMonitor(token);
  EXPECT_TRUE(standin::installedMonitors().empty());
}

// Events may come on another thread (the stand-in posts them on the caller's).
// Once removeMonitor has returned, the callback is not running anywhere, so a
// host may let go of what the callback uses.
std::atomic<bool> gCallbackEntered{false};
std::atomic<bool> gRemovalReturned{false};
std::atomic<bool> gRanPastRemoval{false};

void slowCallback(OVObject*) {
  gCallbackEntered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (gRemovalReturned) gRanPastRemoval = true;
}

TEST_F(KeyMonitor, RemovalWaitsForTheCallbackRunningOnAnotherThread) {
  gCallbackEntered = gRemovalReturned = gRanPastRemoval = false;
  OVObject* token = addKeyboardMonitor(slowCallback);
  std::thread poster([] { post(pf::Event::kKeyDown); });
  while (!gCallbackEntered) std::this_thread::yield();
  removeMonitor(token);
  gRemovalReturned = true;
  poster.join();
  EXPECT_FALSE(gRanPastRemoval) << "the callback still ran after removeMonitor returned";
  EXPECT_EQ(post(pf::Event::kKeyDown), 0u);
}

// The wait leaves out the removing thread's own callbacks: a callback may
// remove its own monitor, on the main thread or on another.
OVObject* gSelfRemovingToken = nullptr;
std::atomic<int> gSelfRemovals{0};

void removeOwnMonitor(OVObject*) {
  removeMonitor(gSelfRemovingToken);
  ++gSelfRemovals;
}

TEST_F(KeyMonitor, ACallbackMayRemoveItsOwnMonitor) {
  gSelfRemovals = 0;
  gSelfRemovingToken = addKeyboardMonitor(removeOwnMonitor);
  EXPECT_EQ(post(pf::Event::kKeyDown), 1u);
  gSelfRemovingToken = addKeyboardMonitor(removeOwnMonitor);
  std::thread poster([] { EXPECT_EQ(post(pf::Event::kKeyDown), 1u); });
  poster.join();
  EXPECT_EQ(gSelfRemovals, 2);
  EXPECT_TRUE(standin::installedMonitors().empty());
}

// Callbacks on several threads, each removing the next one's monitor while
// all of them run: each removal would wait for a callback that waits in its
// own removal. Run in a child so a hang shows as a failure.
constexpr int kMaxRing = 3;
OVObject* gRingTokens[kMaxRing] = {};
int gRingSize = 0;
std::atomic<int> gRingEntered{0};
thread_local int tCrossRole = -1;

template <int Role>
void removeTheNext(OVObject*) {
  if (tCrossRole != Role) return;
  ++gRingEntered;
  while (gRingEntered < gRingSize) std::this_thread::yield();
  removeMonitor(gRingTokens[(Role + 1) % gRingSize]);
}
constexpr OVKeyCallback kRingCallbacks[kMaxRing] = {removeTheNext<0>, removeTheNext<1>, removeTheNext<2>};

// Runs `scenario` in a child process; true when it exits 0 within the time.
template <class F>
bool finishesInChild(F scenario, std::chrono::seconds limit) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(scenario() ? 0 : 1);
  auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(KeyMonitor, CallbacksRemovingEachOthersMonitorsOnSeveralThreadsAllReturn) {
  for (int size : {2, 3}) {
    bool finished = finishesInChild(
        [size] {
          gRingSize = size;
          for (int i = 0; i < size; ++i) gRingTokens[i] = addKeyboardMonitor(kRingCallbacks[i]);
          std::vector<std::thread> threads;
          for (int i = 0; i < size; ++i)
            threads.emplace_back([i] {
              tCrossRole = i;
              post(pf::Event::kKeyDown);
            });
          for (auto& t : threads) t.join();
          return standin::installedMonitors().empty() && post(pf::Event::kKeyDown) == 0;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(finished) << size << " removals waited for each other";
  }
}

// A removal from inside a callback still waits for the other monitor's
// callback when that one is not waiting for it in turn.
std::atomic<bool> gSlowEntered{false};
std::atomic<bool> gSlowDone{false};
OVObject* gSlowToken = nullptr;

void slowUntilDone(OVObject*) {
  if (tCrossRole != 1) return;
  gSlowEntered = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gSlowDone = true;
}

std::atomic<bool> gSawSlowDone{false};
void removeTheSlowOne(OVObject*) {
  if (tCrossRole != 0) return;
  while (!gSlowEntered) std::this_thread::yield();
  removeMonitor(gSlowToken);
  gSawSlowDone = gSlowDone.load();
}

TEST_F(KeyMonitor, ARemovalInsideACallbackWaitsForAnotherThreadsCallback) {
  gSlowEntered = gSlowDone = gSawSlowDone = false;
  OVObject* remover = addKeyboardMonitor(removeTheSlowOne);
  gSlowToken = addKeyboardMonitor(slowUntilDone);
  std::thread slow([] {
    tCrossRole = 1;
    post(pf::Event::kKeyDown);
  });
  tCrossRole = 0;
  post(pf::Event::kKeyDown);
  tCrossRole = -1;
  slow.join();
  EXPECT_TRUE(gSawSlowDone) << "the removal returned while the callback still ran";
  removeMonitor(remover);
}

// A callback that takes another monitor away and installs a new one in
// its place: the new one, though it may get the old one's token back, was
// not installed when the event came.
OVObject* gReplaced = nullptr;
OVObject* gReplacement = nullptr;
int gReplacementCalls = 0;

void countReplacement(OVObject*) {
  ++gReplacementCalls;
}
void replaceTheOther(OVObject*) {
  if (!gReplaced) return;
  removeMonitor(gReplaced);
  gReplaced = nullptr;
  gReplacement = addKeyboardMonitor(countReplacement);
}

TEST_F(KeyMonitor, AMonitorInstalledWhileAnEventIsHandedOutDoesNotGetIt) {
  gReplacementCalls = 0;
  OVObject* replacer = addKeyboardMonitor(replaceTheOther);
  gReplaced = addKeyboardMonitor(remember);
  EXPECT_EQ(post(pf::Event::kKeyDown), 1u);
  EXPECT_EQ(gReplacementCalls, 0) << "the new monitor got the event that came before it";
  EXPECT_TRUE(gSeen.empty()) << "the removed monitor got it";
  EXPECT_EQ(post(pf::Event::kKeyDown), 2u);
  EXPECT_EQ(gReplacementCalls, 1);
  removeMonitor(gReplacement);
  removeMonitor(replacer);
}

}  // namespace
