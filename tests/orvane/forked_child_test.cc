// A host that forks without exec while its other threads are inside the
// library, and goes on calling it in the child.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "include/orvane/orvane.h"
#include "tests/orvane/desktop_fixture.h"

namespace {

void ignoreKey(OVObject*) {}

// One round of the desktop exports, inside a pool of its own.
void callExports(OVObject* id) {
  void* pool = OVAutoreleasePoolPush();
  checkSIPforAppIdentifier(id, 0);
  checkAccessibilityEnabled(0);
  getFinderSelectedFiles();
  OVObject* token = addKeyboardMonitor(ignoreKey);
  OVPostKeyEvent(10, 1);
  removeMonitor(token);
  showNotification(id, id);
  isFrontMostApplication(id);
  loginItemSetEnabled(id, 0);
  OVAutoreleasePoolPop(pool);
}

using ForkedChild = DesktopServices;

TEST_F(ForkedChild, CallsTheExportsThatOtherThreadsWereInsideAtTheFork) {
#if defined(__SANITIZE_ADDRESS__)
  // This toolchain's AddressSanitizer does not take its allocator's locks
  // across fork, so a child may wait for one another thread held.
  GTEST_SKIP() << "the AddressSanitizer runtime's own locks are not kept usable across fork";
#endif
#if defined(__SANITIZE_THREAD__)
  // Nor does its ThreadSanitizer the lock of the allocator for its own
  // records of the heap: a child's first new may wait for it forever.
  GTEST_SKIP() << "the ThreadSanitizer runtime's own locks are not kept usable across fork";
#endif
  setenv("ORVANE_FINDER_SELECTION", "", 1);
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      OVObject* id = OVStringCreate("com.example.busy");
      while (!stop) {
        callExports(id);
        ++rounds;
      }
      OVRelease(id);
    });
  while (rounds < 64) std::this_thread::yield();

  int forks = 0, finished = 0;
  for (; forks < 40; ++forks) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(10);  // a child left waiting for a lock ends here
      OVObject* id = OVStringCreate("com.example.child");
      callExports(id);
      OVRelease(id);
      ::_exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) break;
    ++finished;
  }
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(finished, forks) << "child " << forks << " did not finish";
  EXPECT_EQ(forks, 40);
}

}  // namespace
