// One scripted answer of the stand-in: a value a test sets in this process
// wins; without one, the environment variable named here, read at each use,
// so a host process can be steered from outside.
#pragma once

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/standin/fork_safety.h"

namespace standin {

template <class T>
class ScriptedValue {
 public:
  explicit ScriptedValue(const char* variable) : variable_(variable) {}
  ScriptedValue(const ScriptedValue&) = delete;
  ScriptedValue& operator=(const ScriptedValue&) = delete;

  // nullopt goes back to the environment.
  void set(std::optional<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }

  // The value set in this process; else `read` of the variable's text when
  // the variable is set; else nullopt. `read` may answer nullopt too.
  template <class Read>
  std::optional<T> get(Read read) const {
    {
      std::lock_guard lock(mutex_);
      if (value_) return value_;
    }
    const char* text = std::getenv(variable_);
    if (!text) return std::nullopt;
    return read(std::string(text));
  }

 private:
  const char* variable_;
  mutable ForkSafeMutex mutex_{LockRank::Leaf};
  std::optional<T> value_;
};

// A flag the variable sets when it holds exactly `word`.
inline auto isWord(const char* word) {
  return [word](const std::string& text) -> std::optional<bool> { return text == word; };
}

}  // namespace standin
