// Real means of making file operations fail even for root: the immutable
// flag, and small file systems mounted where a test wants them. Both need
// root; without it they answer why not, for the test's skip message.
#pragma once

#include <string>

namespace testing_support {

// FS_IMMUTABLE_FL (chattr +i): nobody, root included, may change, remove or
// rename the item, or add to or remove from it when it is a folder. Answers
// whether the flag was set; if not, `whyNot` gets the reason a test skips
// with (setting it needs root; some file systems have no such flag).
bool setImmutable(const std::string& path, bool on, std::string* whyNot = nullptr);
// Clears the flag from the item and everything inside it, for teardown.
void clearImmutableTree(const std::string& path);

// A tmpfs of `size` (as mount(8) reads it: "1m"), with further mount
// options if given ("nr_inodes=8"), mounted on an existing folder, in a
// mount namespace of this process's own, so it never shows outside the test
// and is gone when the process ends.
class ScopedTmpfs {
 public:
  ScopedTmpfs(const std::string& path, const std::string& size, const std::string& moreOptions = "");
  ~ScopedTmpfs();
  ScopedTmpfs(const ScopedTmpfs&) = delete;
  ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;
  bool mounted() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }  // why not

 private:
  std::string path_;
  std::string reason_;
};

// The folder `from` bound onto the existing folder `onto` (mount --bind),
// in the same namespace of this process's own as ScopedTmpfs.
class ScopedBindMount {
 public:
  ScopedBindMount(const std::string& from, const std::string& onto);
  ~ScopedBindMount();
  ScopedBindMount(const ScopedBindMount&) = delete;
  ScopedBindMount& operator=(const ScopedBindMount&) = delete;
  bool mounted() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }  // why not

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace testing_support
