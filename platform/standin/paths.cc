// The platform's path rules on plain strings, and its standard folders laid
// out under $HOME and ORVANE_ROOT.
#include "platform/standin/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>

#include "platform/standin/files.h"
#include "platform/standin/journal.h"

namespace pf {
namespace path {
namespace {

// Runs of slashes collapsed, a trailing slash dropped (the root keeps its own).
std::string fixSlashes(const std::string& p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::vector<std::string> splitNonEmpty(const std::string& p) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t slash = p.find('/', i);
    if (slash == std::string::npos) slash = p.size();
    if (slash > i) parts.push_back(p.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

std::string join(bool absolute, const std::vector<std::string>& parts) {
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Symbolic links followed per component; a link chain this long is a loop.
constexpr int kMaxLinkHops = 40;

}  // namespace

std::vector<std::string> pathComponents(const std::string& p) {
  std::vector<std::string> out;
  if (p.empty()) return out;
  if (p.front() == '/') out.push_back("/");
  auto parts = splitNonEmpty(p);
  out.insert(out.end(), parts.begin(), parts.end());
  // A trailing slash shows as a last "/" component, as the platform has it.
  if (p.size() > 1 && p.back() == '/' && !parts.empty()) out.push_back("/");
  return out;
}

std::string lastPathComponent(const std::string& p) {
  std::string f = fixSlashes(p);
  if (f == "/") return f;
  auto slash = f.rfind('/');
  return slash == std::string::npos ? f : f.substr(slash + 1);
}

std::string pathExtension(const std::string& p) {
  std::string last = lastPathComponent(p);
  auto dot = last.rfind('.');
  // A name whose only full stop leads it (".app", ".profile") is hidden, not
  // extended.
  if (dot == std::string::npos || dot == 0 || last == "/") return "";
  return last.substr(dot + 1);
}

std::string stringByDeletingLastPathComponent(const std::string& p) {
  std::string f = fixSlashes(p);
  if (f == "/") return f;
  auto slash = f.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return f.substr(0, slash);
}

std::string stringByAppendingPathComponent(const std::string& p, const std::string& component) {
  if (p.empty()) return fixSlashes(component);
  return fixSlashes(p + "/" + component);
}

std::string stringByExpandingTildeInPath(const std::string& p) {
  if (p.empty() || p.front() != '~') return p;
  auto slash = p.find('/');
  std::string user = p.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : p.substr(slash);
  std::string home;
  if (user.empty()) {
    home = standin::homeFolder();
  } else {
    passwd* pw = getpwnam(user.c_str());
    if (!pw || !pw->pw_dir) return p;  // an unknown user: left as written
    home = pw->pw_dir;
  }
  return fixSlashes(home + rest);
}

std::string stringByStandardizingPath(const std::string& p) {
  std::string e = stringByExpandingTildeInPath(p);
  bool absolute = !e.empty() && e.front() == '/';
  std::vector<std::string> out;
  for (auto& c : splitNonEmpty(e)) {
    if (c == ".") continue;
    // Only an absolute path knows its parent; resolved on the text alone.
    if (c == ".." && absolute) {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(c);
  }
  return join(absolute, out);
}

std::string stringByResolvingSymlinksInPath(const std::string& p) {
  std::string e = stringByExpandingTildeInPath(p);
  if (e.empty()) return e;
  bool absolute = e.front() == '/';
  auto parts = splitNonEmpty(e);
  std::deque<std::string> queue(parts.begin(), parts.end());
  std::vector<std::string> done;
  int hops = 0;
  while (!queue.empty()) {
    std::string c = std::move(queue.front());
    queue.pop_front();
    if (c == ".") continue;
    if (c == "..") {
      if (!done.empty() && done.back() != "..")
        done.pop_back();
      else if (!absolute)
        done.push_back(c);
      continue;
    }
    done.push_back(c);
    std::string here = join(absolute, done);
    struct stat st {};
    if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
    if (++hops > kMaxLinkHops) return fixSlashes(e);
    char buf[PATH_MAX];
    ssize_t n = ::readlink(here.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) continue;  // unreadable: keep the link's own name
    std::string target(buf, static_cast<size_t>(n));
    done.pop_back();
    if (target.front() == '/') {
      done.clear();
      absolute = true;
    }
    auto more = splitNonEmpty(target);
    queue.insert(queue.begin(), more.begin(), more.end());
  }
  return join(absolute, done);
}

}  // namespace path

namespace {

std::string sandboxRoot() {
  const char* env = std::getenv("ORVANE_ROOT");
  std::string root = env ? env : "";
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace

std::vector<std::string> NSSearchPathForDirectoriesInDomains(int directory, unsigned domainMask, bool expandTilde) {
  standin::record("NSSearchPathForDirectoriesInDomains",
                  {std::to_string(directory), std::to_string(domainMask), expandTilde ? "YES" : "NO"});
  std::string user, local, network, system;
  switch (directory) {
    case NSApplicationDirectory:
      user = "~/Applications";
      local = "/Applications";
      network = "/Network/Applications";
      system = "/System/Applications";
      break;
    case NSDownloadsDirectory:
      user = "~/Downloads";  // the other domains have none
      break;
    default:
      return {};
  }
  std::string root = sandboxRoot();
  std::vector<std::string> out;
  if ((domainMask & NSUserDomainMask) && !user.empty())
    out.push_back(expandTilde ? path::stringByExpandingTildeInPath(user) : user);
  if ((domainMask & NSLocalDomainMask) && !local.empty()) out.push_back(root + local);
  if ((domainMask & NSNetworkDomainMask) && !network.empty()) out.push_back(root + network);
  if ((domainMask & NSSystemDomainMask) && !system.empty()) out.push_back(root + system);
  return out;
}

}  // namespace pf
