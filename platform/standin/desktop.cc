#include "platform/standin/desktop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/standin/bundle.h"
#include "platform/standin/files.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripting.h"

namespace pf {
namespace {

// The formats the platform's sound class reads, by their leading bytes.
bool looksLikeAudio(const std::string& head) {
  auto at = [&](size_t off, const char* magic) { return head.compare(off, std::strlen(magic), magic) == 0; };
  if (at(0, "RIFF") && at(8, "WAVE")) return true;
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;
  if (at(0, ".snd")) return true;  // NeXT/Sun
  if (at(0, "caff") || at(0, "fLaC") || at(0, "OggS") || at(0, "ID3")) return true;
  // The ISO media file (m4a); its major brand tells the still images that
  // share the container (HEIF, AVIF) from the sounds.
  if (head.size() >= 12 && at(4, "ftyp")) {
    for (const char* image : {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"})
      if (at(8, image)) return false;
    return true;
  }
  if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
      (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)
    return true;  // an MPEG audio frame
  return false;
}

}  // namespace

Ref<Sound> Sound::initWithContentsOfFile(const Object* path, bool byReference) {
  auto p = stringValue(path);
  noteArgumentRetainCount("NSSound initWithContentsOfFile", path);
  standin::record("NSSound initWithContentsOfFile", {p ? *p : "(nil)", byReference ? "YES" : "NO"});
  // A path holding U+0000 names no file; cut short there, it would name
  // another.
  if (!p || p->find('\0') != std::string::npos) return nullptr;
  // Without O_NONBLOCK a named pipe would hold the open until a writer came,
  // and without O_NOCTTY a terminal would become the controlling terminal of
  // a host that leads its own session; only a regular file holds a sound.
  int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  char head[16];
  ssize_t n = ::read(fd, head, sizeof head);
  ::close(fd);
  if (n < 12 || !looksLikeAudio(std::string(head, static_cast<size_t>(n)))) return nullptr;
  return Ref<Sound>::adopt(new Sound(*p));
}

// No audio device is assumed: playback is recorded and returns at once.
bool Sound::play() {
  standin::record("NSSound play", {path_});
  return true;
}

namespace sound {
Ref<Object> initWithContentsOfFile(const Object* path, bool byReference) {
  return Sound::initWithContentsOfFile(path, byReference);
}
bool play(Object* sound) {
  auto* s = as<Sound>(sound);
  return s && s->play();
}
}  // namespace sound

namespace {}  // namespace
}  // namespace pf

namespace standin {
std::string autostartFolder() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return std::string(x) + "/autostart";
  return homeFolder() + "/.config/autostart";
}

std::vector<std::string> systemAutostartFolders() {
  std::vector<std::string> folders;
  const char* dirs = std::getenv("XDG_CONFIG_DIRS");
  std::string list = dirs ? dirs : "";
  for (size_t start = 0; start <= list.size();) {
    size_t end = std::min(list.find(':', start), list.size());
    if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start) + "/autostart");
    start = end + 1;
  }
  if (folders.empty()) folders.push_back("/etc/xdg/autostart");
  return folders;
}
}  // namespace standin

namespace pf {
namespace {

// A desktop entry's string value: one line, its backslashes and line
// breaks escaped, so no text can end the line and start a key of its own.
std::string entryValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    switch (c) {
      case '\\':
        value += "\\\\";
        break;
      case '\n':
        value += "\\n";
        break;
      case '\r':
        value += "\\r";
        break;
      default:
        value += c;
    }
  }
  return value;
}

// Well-formed UTF-8: no stray or missing continuation byte, no overlong
// form, no surrogate, nothing past U+10FFFF.
bool isUTF8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3F);
    }
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

// Quoting for the Exec key of a desktop entry: a double-quoted argument with
// its reserved characters escaped and a literal '%' doubled, so no part of a
// path reads as a field code the launcher would expand; then the value's own
// escaping.
std::string execArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entryValue(quoted);
}

std::optional<std::string> loginItemBundle(const std::string& identifier) {
  auto main = bundle::mainBundlePath();
  if (!main) return std::nullopt;
  std::string dir = *main + "/Contents/Library/LoginItems";
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".app") != 0) continue;
    std::string path = dir + "/" + name;
    if (stringValue(bundle::infoValue(path, "CFBundleIdentifier").get()) == identifier) {
      found = path;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

bool SMLoginItemSetEnabled(const Object* identifier, bool enabled) {
  auto id = stringValue(identifier);
  noteArgumentRetainCount("SMLoginItemSetEnabled", identifier);
  standin::record("SMLoginItemSetEnabled", {id ? *id : "(nil)", enabled ? "YES" : "NO"});
  // The identifier names the entry's file: one holding '/' would reach
  // another folder, one holding U+0000 a path cut short there.
  if (!id || id->empty() || id->find('/') != std::string::npos || id->find('\0') != std::string::npos) return false;
  auto helper = loginItemBundle(*id);
  if (!helper) return false;
  std::string dir = standin::autostartFolder();
  std::string entry = dir + "/" + *id + ".desktop";
  std::string name = helper->substr(helper->rfind('/') + 1);
  if (!enabled) {
    // A system-wide entry of the same name would still start the helper:
    // the user's own entry hides it, as the autostart rules have it.
    for (const auto& folder : standin::systemAutostartFolders()) {
      struct stat st {};
      if (::stat((folder + "/" + *id + ".desktop").c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!standin::makeFolders(dir, 0700)) return false;
      return standin::replaceFileAtomically(
          entry,
          "[Desktop Entry]\nType=Application\nName=" + entryValue(name.substr(0, name.size() - 4)) + "\nHidden=true\n",
          0644);
    }
    return ::unlink(entry.c_str()) == 0 || errno == ENOENT;
  }

  // An entry that would start anything but the helper's own executable is
  // no login item for it.
  auto exe = bundle::executableInBundle(*helper);
  // An entry is UTF-8 text; a launcher drops one whose Exec is not, and the
  // item would never start.
  if (!exe || !isUTF8(*exe)) return false;
  // The user's configuration folders are the user's alone (0700, as the
  // XDG base directories have it for a folder that has to be created).
  if (!standin::makeFolders(dir, 0700)) return false;
  std::string text = "[Desktop Entry]\nType=Application\nName=" + entryValue(name.substr(0, name.size() - 4)) +
                     "\nExec=" + execArgument(*exe) + "\nX-GNOME-Autostart-enabled=true\n";
  return standin::replaceFileAtomically(entry, text, 0644);
}

}  // namespace pf
