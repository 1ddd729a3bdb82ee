// Seam: the platform's path rules (NSString's path methods) and its standard
// folders (NSSearchPathForDirectoriesInDomains).
//
// The stand-in's user domain lies under $HOME; the local, network and system
// domains under ORVANE_ROOT (the machine's root when unset), so a sandbox can
// stand for a whole machine in a temporary folder.
#pragma once

#include <string>
#include <vector>

namespace pf {

namespace path {
std::vector<std::string> pathComponents(const std::string& path);  // "/" first for an absolute path
std::string pathExtension(const std::string& path);                // of the last component
std::string lastPathComponent(const std::string& path);
std::string stringByDeletingLastPathComponent(const std::string& path);
std::string stringByAppendingPathComponent(const std::string& path, const std::string& component);
// Tilde expanded, empty and "." components removed, ".." resolved, no
// trailing slash.
std::string stringByStandardizingPath(const std::string& path);
// Symbolic links resolved where they exist.
std::string stringByResolvingSymlinksInPath(const std::string& path);
}  // namespace path

enum SearchPathDirectory { NSApplicationDirectory = 1, NSDownloadsDirectory = 15 };
enum SearchPathDomainMask : unsigned {
  NSUserDomainMask = 1,
  NSLocalDomainMask = 2,
  NSNetworkDomainMask = 4,
  NSSystemDomainMask = 8,
  NSAllDomainsMask = 0xFFFF,
};

// Absolute folder paths in domain order (user, local, network, system).
std::vector<std::string> NSSearchPathForDirectoriesInDomains(int directory, unsigned domainMask, bool expandTilde);

}  // namespace pf
