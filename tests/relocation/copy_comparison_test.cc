// The file operations bench calls a copy identical when its comparison finds
// nothing; here each way a copy can differ from its source is made by hand
// in a copy from cp -a, and the comparison has to name it.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/tree_comparison.h"
#include "tests/support/sandbox.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// ASSERT_TRUE returns from this helper only, so a caller goes on after a failed check unless it
// tests for the failure, as the test does around makeSource. errno is read just when `ok` is
// false.
void check(bool ok, const std::string& what) {
  ASSERT_TRUE(ok) << what << ": " << std::strerror(errno);
}

// Runs `change` on an entry of the copy and gives the entry (when it is
// still there) and its folder back their times, so that only the change
// itself tells the copy from its source.
void alter(const std::string& entry, const std::function<void()>& change) {
  std::string folder = entry.substr(0, entry.rfind('/'));
  struct stat se {
  }, sf{}, now{};
  // lstat takes a link's own times, not its target's. An entry the change is about to create, such
  // as c.strings, has none to save, and its new times are left alone.
  bool had = ::lstat(entry.c_str(), &se) == 0;
  check(::lstat(folder.c_str(), &sf) == 0, folder);
  change();
  // This second lstat only asks whether the entry is still there; the times written back are those
  // saved in `se`, even when the change put a new file under the old name.
  if (had && ::lstat(entry.c_str(), &now) == 0) {
    timespec t[2] = {se.st_atim, se.st_mtim};
    check(::utimensat(AT_FDCWD, entry.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0, entry);
  }
  // Adding or removing an entry moves its folder's modification time, so the folder's times go
  // back after the change. Otherwise a row could be answered by the folder's time instead of its
  // own difference.
  timespec t[2] = {sf.st_atim, sf.st_mtim};
  check(::utimensat(AT_FDCWD, folder.c_str(), t, AT_SYMLINK_NOFOLLOW) == 0, folder);
}

// A small bundle with what a copy most easily loses.
void makeSource(const std::string& root) {
  writeFile(root + "/Contents/Info.plist", std::string(2048, 'i'));
  writeFile(root + "/Contents/MacOS/App", "app bytes", 0755);
  // Both names share one inode, so the attribute set on App below shows under App Helper too.
  check(::link((root + "/Contents/MacOS/App").c_str(), (root + "/Contents/MacOS/App Helper").c_str()) == 0, "link");
  // Two files alike but for their names.
  timespec t[2] = {{1700000000, 0}, {1700000000, 0}};
  // Equal bytes and equal fixed times leave the hard-link group as the difference when a row joins
  // these two.
  for (const char* name : {"a.strings", "b.strings"}) {
    writeFile(root + "/Contents/Resources/" + name, "s = 1;");
    check(::utimensat(AT_FDCWD, (root + "/Contents/Resources/" + name).c_str(), t, 0) == 0, name);
  }
  check(::symlink("../MacOS/App", (root + "/Contents/Resources/App").c_str()) == 0, "symlink");
  // ftruncate sets the length to 16 << 20 = 16777216 bytes without writing them, and pwrite fills
  // just the first four, so the rest can stay a hole.
  int fd = ::open((root + "/Contents/Resources/sparse.dat").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  check(fd >= 0 && ::fchmod(fd, 0644) == 0 && ::ftruncate(fd, 16 << 20) == 0 && ::pwrite(fd, "data", 4, 0) == 4,
        "sparse file");
  ::close(fd);
  // Modes of their own, whatever the umask, so that a row's change is one.
  for (const char* folder : {"", "/Contents", "/Contents/MacOS", "/Contents/Resources"})
    check(::chmod((root + folder).c_str(), 0755) == 0, root + folder);
  check(::setxattr((root + "/Contents").c_str(), "user.note", "folder", 6, 0) == 0, "setxattr");
  check(::setxattr((root + "/Contents/MacOS/App").c_str(), "user.q", "0081", 4, 0) == 0, "setxattr");
}

// One row of the table: `change` gets both roots because some rows need the source as well, to
// link to it or to add an entry on both sides.
struct Seeded {
  const char* name;
  std::function<void(const std::string& source, const std::string& copy)> change;
  std::string found;  // how the comparison's answer begins; empty for no answer
  // Set for rows whose calls need privileges: changing owner or group, making a device node,
  // setting a trusted attribute.
  bool rootOnly = false;
};

TEST(CopyComparison, NamesEachDifferenceSeededIntoACopy) {
  // The new bytes, "s = 9;", are as long as the old and alter puts the time back, so size and time
  // cannot give the change away.
  auto rewrite = [](const std::string& path, const std::string& bytes) {
    alter(path, [&] { writeFile(path, bytes); });
  };
  std::vector<Seeded> table = {
      {"an untouched copy", [](auto&, auto&) {}, ""},
      {"bytes", [&](auto&, auto& c) { rewrite(c + "/Contents/Resources/a.strings", "s = 9;"); },
       "Contents/Resources/a.strings: bytes"},
      {"a file's mode",
       [](auto&, auto& c) {
         alter(c + "/Contents/Info.plist", [&] { ::chmod((c + "/Contents/Info.plist").c_str(), 0600); });
       },
       "Contents/Info.plist: mode"},
      {"a folder's mode",
       [](auto&, auto& c) { alter(c + "/Contents/MacOS", [&] { ::chmod((c + "/Contents/MacOS").c_str(), 0700); }); },
       "Contents/MacOS: mode"},
      {"a folder's time",
       [](auto&, auto& c) {
         // Set directly, since alter would put the old time back. UTIME_OMIT leaves the access
         // time as it is.
         timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
         ::utimensat(AT_FDCWD, (c + "/Contents/Resources").c_str(), t, 0);
       },
       "Contents/Resources: modification time"},
      {"a link's time",
       [](auto&, auto& c) {
         // Without AT_SYMLINK_NOFOLLOW the time would land on MacOS/App, the file the link points
         // to.
         timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 5}};
         ::utimensat(AT_FDCWD, (c + "/Contents/Resources/App").c_str(), t, AT_SYMLINK_NOFOLLOW);
       },
       "Contents/Resources/App: modification time"},
      {"a folder's attribute",
       [](auto&, auto& c) { alter(c + "/Contents", [&] { ::removexattr((c + "/Contents").c_str(), "user.note"); }); },
       "Contents: extended attributes"},
      {"a file's attribute",
       [](auto&, auto& c) {
         std::string app = c + "/Contents/MacOS/App";
         // Same name and same length, 0081 to 0082, so only comparing the values finds it.
         alter(app, [&] { ::setxattr(app.c_str(), "user.q", "0082", 4, 0); });
       },
       "Contents/MacOS/App: extended attributes"},
      {"a link's target",
       [](auto&, auto& c) {
         std::string link = c + "/Contents/Resources/App";
         // A link's target cannot be edited in place, so the link is made anew and alter gives it
         // the old one's times.
         alter(link, [&] {
           ::unlink(link.c_str());
           ::symlink("../MacOS/App Helper", link.c_str());
         });
       },
       "Contents/Resources/App: link target"},
      {"a file missing",
       [](auto&, auto& c) {
         // The answer names the folder that lost the entry, not the missing file.
         std::string f = c + "/Contents/Resources/b.strings";
         alter(f, [&] { ::unlink(f.c_str()); });
       },
       "Contents/Resources: folder contents"},
      {"a file too many",
       [](auto&, auto& c) {
         std::string f = c + "/Contents/Resources/c.strings";
         alter(f, [&] { writeFile(f, "s = 1;"); });
       },
       "Contents/Resources: folder contents"},
      {"a hard-link group split",
       [](auto&, auto& c) {
         std::string helper = c + "/Contents/MacOS/App Helper";
         // The new file gets the old one's bytes, mode, attribute and times back; what differs is
         // that App and App Helper are now two inodes.
         alter(helper, [&] {
           ::unlink(helper.c_str());
           writeFile(helper, "app bytes", 0755);
           ::setxattr(helper.c_str(), "user.q", "0081", 4, 0);
         });
       },
       "Contents/MacOS/App: hard-link group"},
      {"two files joined",
       [](auto&, auto& c) {
         std::string b = c + "/Contents/Resources/b.strings";
         alter(b, [&] {
           ::unlink(b.c_str());
           ::link((c + "/Contents/Resources/a.strings").c_str(), b.c_str());
         });
       },
       "Contents/Resources/a.strings: hard-link group"},
      // Not a copy at all: writing to it writes to the source.
      {"a file that is the source's own",
       [](auto& s, auto& c) {
         std::string a = c + "/Contents/Resources/a.strings";
         // Both trees now name one inode, so content and metadata agree by necessity and only the
         // file's identity tells. The link works because both trees lie in one sandbox folder.
         alter(a, [&] {
           ::unlink(a.c_str());
           ::link((s + "/Contents/Resources/a.strings").c_str(), a.c_str());
         });
       },
       "Contents/Resources/a.strings: the source's own file, not a copy"},
      {"a file linked to one outside the copy",
       [](auto& s, auto& c) { ::link((c + "/Contents/Resources/a.strings").c_str(), (s + ".elsewhere").c_str()); },
       "Contents/Resources/a.strings: hard-link group"},
      {"the holes filled",
       [](auto&, auto& c) {
         std::string f = c + "/Contents/Resources/sparse.dat";
         alter(f, [&] {
           // Zeros written out read the same as a hole, and replacing four bytes by four keeps the
           // length, so only the space taken on disk differs.
           std::string bytes(16 << 20, '\0');
           bytes.replace(0, 4, "data");
           writeFile(f, bytes);
         });
       },
       "Contents/Resources/sparse.dat: allocated blocks"},
      {"an owner",
       [](auto&, auto& c) {
         std::string f = c + "/Contents/Resources/b.strings";
         alter(f, [&] { ::lchown(f.c_str(), 65534, 65534); });
       },
       "Contents/Resources/b.strings: owner", true},
      {"a file's type",
       [](auto&, auto& c) {
         std::string f = c + "/Contents/Resources/b.strings";
         // Opening a FIFO to read waits for a writer, and there is none here, so the type has to
         // be settled before the contents are read.
         alter(f, [&] {
           ::unlink(f.c_str());
           ::mkfifo(f.c_str(), 0644);
         });
       },
       "Contents/Resources/b.strings: type"},
      {"a time's nanoseconds alone",
       [](auto&, auto& c) {
         // The source's time is 1700000000 s and 0 ns; a comparison in whole seconds would miss
         // this.
         timespec t[2] = {{0, UTIME_OMIT}, {1700000000, 1}};
         ::utimensat(AT_FDCWD, (c + "/Contents/Resources/a.strings").c_str(), t, 0);
       },
       "Contents/Resources/a.strings: modification time"},
      {"a group alone",
       [](auto&, auto& c) {
         std::string f = c + "/Contents/Resources/b.strings";
         // An id of -1 leaves the user unchanged, so only the group differs.
         alter(f, [&] { ::lchown(f.c_str(), static_cast<uid_t>(-1), 65534); });
       },
       "Contents/Resources/b.strings: owner", true},
      {"a device's number",
       [](auto& s, auto& c) {
         std::string d = s + "/Contents/Resources/null", e = c + "/Contents/Resources/null";
         // The node is added on both sides, or the folder contents would differ first. The two
         // share type and permissions and differ in the minor number, 3 against 5.
         alter(d, [&] { ::mknod(d.c_str(), S_IFCHR | 0644, makedev(1, 3)); });
         alter(e, [&] { ::mknod(e.c_str(), S_IFCHR | 0644, makedev(1, 5)); });
         // Both new entries take the time of the source's.
         struct stat st {};
         ::lstat(d.c_str(), &st);
         // The nodes were made at different moments, and that difference in time could be reported
         // instead of the device.
         timespec t[2] = {st.st_atim, st.st_mtim};
         ::utimensat(AT_FDCWD, e.c_str(), t, AT_SYMLINK_NOFOLLOW);
       },
       "Contents/Resources/null: device", true},
      {"an attribute of a link",
       [](auto&, auto& c) {
         std::string link = c + "/Contents/Resources/App";
         // Linux refuses user attributes on symbolic links, hence the trusted one, which needs
         // root.
         alter(link, [&] { ::lsetxattr(link.c_str(), "trusted.note", "link", 4, 0); });
       },
       "Contents/Resources/App: extended attributes", true},
  };
  for (auto& row : table) {
    SCOPED_TRACE(row.name);
    if (row.rootOnly && !testing_support::runningAsRoot()) continue;
    // A fresh sandbox for each row keeps one row's change out of the next.
    TempDir dir;
    std::string source = dir / "Source.app", copy = dir / "Copy.app";
    ASSERT_NO_FATAL_FAILURE(makeSource(source));
    // Copy.app must not exist yet: cp would otherwise put the source inside it instead of copying
    // onto that name.
    auto cp = testing_support::run("/bin/cp", {"-a", source, copy});
    ASSERT_EQ(cp.exitCode, 0) << cp.err;
    row.change(source, copy);
    std::string problem = bench::TreeComparison().compare(source, copy);
    // The untouched copy needs its own test, because an empty prefix would match whatever the
    // comparison answered.
    if (row.found.empty())
      EXPECT_EQ(problem, "");
    else
      EXPECT_EQ(problem.substr(0, row.found.size()), row.found) << problem;
  }
}

}  // namespace
