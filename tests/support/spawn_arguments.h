// The NUL-terminated string arrays posix_spawn takes (argv, envp), built
// from strings this object keeps alive for as long as it lives.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testing_support {

class CStringArray {
 public:
  explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (auto& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  CStringArray(const CStringArray&) = delete;
  CStringArray& operator=(const CStringArray&) = delete;
  char* const* data() { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// argv: the program first, then its arguments.
inline CStringArray argvFor(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  return CStringArray(std::move(all));
}

// envp: "NAME=value" for each entry, in the map's order.
inline CStringArray envpFor(const std::map<std::string, std::string>& env) {
  std::vector<std::string> all;
  for (auto& [name, value] : env) all.push_back(name + "=" + value);
  return CStringArray(std::move(all));
}

}  // namespace testing_support
