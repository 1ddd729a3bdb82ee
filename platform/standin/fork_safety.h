// Locks of the stand-in's shared state, kept usable in a child that a host
// forks while another of its threads holds one: the forking thread takes
// every such lock first and both sides let them go, so the child never
// waits for a thread it does not have.
#pragma once

#include <mutex>

namespace standin {

// The order the forking thread takes them in: a leaf lock is never held
// while another lock is taken; an outer lock is never held while another
// outer lock is taken.
enum class LockRank { Outer, Leaf };

// `inChild` runs in the child while the lock is still held (it must not take
// it): state that only the parent's other threads could have ended, such as
// their waits, is put right there.
void guardAcrossFork(std::mutex& mutex, LockRank rank, void (*inChild)() = nullptr);
void unguardAcrossFork(std::mutex& mutex);

// A std::mutex guarded from its construction to its destruction.
class ForkSafeMutex {
 public:
  explicit ForkSafeMutex(LockRank rank = LockRank::Outer) { guardAcrossFork(mutex_, rank); }
  ~ForkSafeMutex() { unguardAcrossFork(mutex_); }
  ForkSafeMutex(const ForkSafeMutex&) = delete;
  ForkSafeMutex& operator=(const ForkSafeMutex&) = delete;
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

}  // namespace standin
