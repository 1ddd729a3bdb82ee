#include "platform/standin/fork_safety.h"

#include <pthread.h>

#include <algorithm>
#include <vector>

namespace standin {
namespace {

struct Guarded {
  std::mutex* mutex;
  LockRank rank;
  void (*inChild)();
};

// Never destroyed: guarded state outlives static destructors.
struct Registry {
  std::mutex mutex;  // held from before the fork until after it, on both sides
  std::vector<Guarded> locks;
};
Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}

void lockAll() {
  auto& r = registry();
  r.mutex.lock();
  for (LockRank rank : {LockRank::Outer, LockRank::Leaf})
    for (auto& g : r.locks)
      if (g.rank == rank) g.mutex->lock();
}

void unlockAll() {
  auto& r = registry();
  for (auto it = r.locks.rbegin(); it != r.locks.rend(); ++it) it->mutex->unlock();
  r.mutex.unlock();
}

void unlockAllInChild() {
  for (auto& g : registry().locks)
    if (g.inChild) g.inChild();
  unlockAll();
}

}  // namespace

void guardAcrossFork(std::mutex& mutex, LockRank rank, void (*inChild)()) {
  // Registered on first use, not at load time.
  static const int registered = pthread_atfork(lockAll, unlockAll, unlockAllInChild);
  (void)registered;
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.locks.push_back({&mutex, rank, inChild});
}

void unguardAcrossFork(std::mutex& mutex) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.locks.erase(std::remove_if(r.locks.begin(), r.locks.end(), [&](const Guarded& g) { return g.mutex == &mutex; }),
                r.locks.end());
}

}  // namespace standin
