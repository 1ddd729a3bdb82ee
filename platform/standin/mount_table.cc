#include "platform/standin/mount_table.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace standin {
namespace {

// mountinfo writes space, tab, newline and backslash as \ooo.
std::string unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' &&
        field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

bool hasOption(const std::string& options, const std::string& want) {
  std::istringstream in(options);
  std::string opt;
  while (std::getline(in, opt, ','))
    if (opt == want) return true;
  return false;
}

// A mount ID: decimal digits; -1 for anything else.
long mountId(const std::string& field) {
  if (field.empty() || field.size() > 9 || field.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stol(field);
}

}  // namespace

std::vector<Mount> readMountTable(const std::string& mountInfoPath) {
  std::vector<Mount> mounts;
  std::ifstream in(mountInfoPath);
  std::string line;
  // id parent major:minor root mount-point options [optional...] - type source super-options,
  // one space apart; a source given as empty text is an empty field.
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream words(line);
    for (std::string word; std::getline(words, word, ' ');) fields.push_back(word);
    size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 2 >= fields.size()) continue;
    Mount m;
    m.id = mountId(fields[0]);
    m.mountPoint = unescape(fields[4]);
    m.fsType = unescape(fields[dash + 1]);
    m.source = unescape(fields[dash + 2]);
    m.device = fields[2];
    m.readOnly = hasOption(fields[5], "ro");
    mounts.push_back(std::move(m));
  }
  return mounts;
}

bool mountHolds(const std::string& mountPoint, const std::string& path) {
  if (mountPoint == "/") return !path.empty() && path.front() == '/';
  return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
         (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

}  // namespace standin
