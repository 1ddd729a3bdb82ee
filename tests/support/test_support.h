// Shared helpers for the tests: temporary folders, files, and child
// processes whose status and output are read back.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A fresh folder under $TMPDIR (or /tmp), removed with all its contents.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

std::string buildPath(const std::string& rel);   // inside the build tree
std::string sourcePath(const std::string& rel);  // inside the source tree

void writeFile(const std::string& path, const std::string& contents, unsigned mode = 0644);
std::optional<std::string> readFile(const std::string& path);
void makeDirs(const std::string& path);
void removeTree(const std::string& path);
bool exists(const std::string& path);  // without following a last symbolic link
// A path as the kernel's mount table writes it: space, tab, newline and
// backslash as \ooo.
std::string mountInfoField(const std::string& path);

struct ProcessResult {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs a program to its end, with extra environment variables (an empty
// value removes one), standard input from `input`, and both outputs captured.
ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& input = {});

// Runs `body` in a forked child and answers the status it exits with, or -1
// when the child ends by a signal (or cannot start).
int exitStatusInChild(const std::function<int()>& body);

// In a child: drops every group and becomes `id` as user and group; false
// when the process may not.
bool becomeUser(unsigned id);

// Polls until `done` holds or `seconds` pass; answers whether it held.
bool waitFor(const std::function<bool()>& done, double seconds);

}  // namespace testing_support
