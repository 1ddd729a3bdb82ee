#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "include/orvane/orvane.h"
#include "platform/standin/journal.h"
#include "platform/standin/objects.h"
#include "platform/standin/property_list.h"
#include "platform/standin/scripting.h"
#include "tests/support/binary_plist.h"
#include "tests/support/bundles.h"
#include "tests/support/test_support.h"

namespace {

using namespace testing_support;
using namespace std::string_literals;

class ApplicationHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::clearJournal();
    standin::clearLog();
  }
  void TearDown() override {
    standin::setFrontmostApplication(std::nullopt);
    unsetenv("ORVANE_MAIN_BUNDLE");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CONFIG_DIRS");
  }
};

TEST_F(ApplicationHelpers, FrontmostComparesIdentifiersExactly) {
  struct Case {
    const char* name;
    std::optional<std::string> frontmost;  // nullopt: none; "": one without identifier
    std::optional<std::string> argument;   // nullopt: nil
    OVBool expected;
  } cases[] = {
      {"same identifier", "com.example.Host", "com.example.Host", 1},
      {"other letter case", "com.example.Host", "com.example.host", 0},
      {"other application", "com.apple.finder", "com.example.Host", 0},
      {"nil argument", "com.example.Host", std::nullopt, 0},
      {"no frontmost application", std::nullopt, "com.example.Host", 0},
      {"frontmost without identifier", "", "com.example.Host", 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::setFrontmostApplication(c.frontmost);
    auto arg = pf::makeStringOrNil(c.argument);
    EXPECT_EQ(isFrontMostApplication(arg.get()), c.expected);
  }
  // No caching: every call asked the workspace.
  EXPECT_EQ(standin::calls("NSWorkspace frontmostApplication").size(), std::size(cases));
}

TEST_F(ApplicationHelpers, LoginItemIsAnAutostartEntryForTheHelperBundle) {
  TempDir dir;
  makeBundle(dir / "Host.app", "com.example.Host");
  std::string helperExe = makeBundle(dir / "Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
  setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  auto helper = pf::makeString("com.example.Helper");
  std::string entry = dir / "config/autostart/com.example.Helper.desktop";

  EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
  auto text = readFile(entry);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"" + helperExe + "\""), std::string::npos) << *text;
  // Any non-zero byte is YES.
  EXPECT_EQ(loginItemSetEnabled(helper.get(), static_cast<OVBool>(0x40)), 1);

  EXPECT_EQ(loginItemSetEnabled(helper.get(), 0), 1);
  EXPECT_FALSE(exists(entry));

  auto unknown = pf::makeString("com.example.Nobody");
  EXPECT_EQ(loginItemSetEnabled(unknown.get(), 1), 0);
  EXPECT_EQ(loginItemSetEnabled(nullptr, 1), 0);
  EXPECT_TRUE(standin::logLines().empty());
  auto requests = standin::calls("SMLoginItemSetEnabled");
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].args, (std::vector<std::string>{"com.example.Helper", "YES"}));
  EXPECT_EQ(requests[2].args, (std::vector<std::string>{"com.example.Helper", "NO"}));
}

// The user's configuration folders are private: any the login item has to
// create is made for the user alone, one that exists keeps its mode, and a
// relative XDG_CONFIG_HOME counts as unset.
TEST_F(ApplicationHelpers, LoginItemCreatesMissingConfigurationFoldersForTheUserAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> configHome;  // "/…": inside the test's folder; else as written; nullopt: unset
    std::vector<std::string> created;       // folders that must appear, mode 0700
    std::string entry;
  } cases[] = {
      {"missing folder",
       "/missing/config",
       {"missing", "missing/config", "missing/config/autostart"},
       "missing/config/autostart/com.example.Helper.desktop"},
      {"unset",
       std::nullopt,
       {"home/.config", "home/.config/autostart"},
       "home/.config/autostart/com.example.Helper.desktop"},
      {"relative",
       "relative/config",
       {"home/.config", "home/.config/autostart"},
       "home/.config/autostart/com.example.Helper.desktop"},
  };
  const char* savedHome = std::getenv("HOME");
  std::optional<std::string> home = savedHome ? std::optional<std::string>(savedHome) : std::nullopt;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeBundle(dir / "Host.app", "com.example.Host");
    makeBundle(dir / "Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
    makeDirs(dir / "home");
    setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
    setenv("HOME", (dir / "home").c_str(), 1);
    if (!c.configHome)
      unsetenv("XDG_CONFIG_HOME");
    else if (c.configHome->front() == '/')
      setenv("XDG_CONFIG_HOME", (dir.path() + *c.configHome).c_str(), 1);
    else
      setenv("XDG_CONFIG_HOME", c.configHome->c_str(), 1);
    auto helper = pf::makeString("com.example.Helper");
    EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
    EXPECT_TRUE(exists(dir / c.entry));
    for (auto& folder : c.created) {
      struct stat st {};
      ASSERT_EQ(::lstat((dir / folder).c_str(), &st), 0) << folder;
      EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
    }
    EXPECT_FALSE(exists("relative")) << "a folder made relative to the working folder";
  }
  // A folder that is there already keeps its mode.
  TempDir dir;
  makeBundle(dir / "Host.app", "com.example.Host");
  makeBundle(dir / "Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
  makeDirs(dir / "config");
  ASSERT_EQ(::chmod((dir / "config").c_str(), 0755), 0);
  setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  auto helper = pf::makeString("com.example.Helper");
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
  struct stat st {};
  ASSERT_EQ(::lstat((dir / "config").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  if (home)
    setenv("HOME", home->c_str(), 1);
  else
    unsetenv("HOME");
}

// An entry of the same name in a system-wide autostart folder starts the
// helper too; switching the item off hides it with a Hidden=true entry of
// the user's, the way the autostart rules have a user turn one off. Relative
// folders in XDG_CONFIG_DIRS do not count.
TEST_F(ApplicationHelpers, LoginItemOffHidesASystemWideEntryOfTheSameName) {
  TempDir dir;
  makeBundle(dir / "Host.app", "com.example.Host");
  makeBundle(dir / "Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
  setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  const std::string system = "[Desktop Entry]\nType=Application\nName=Helper\nExec=/opt/helper\n";
  writeFile(dir / "xdg/autostart/com.example.Helper.desktop", system);
  std::string entry = dir / "config/autostart/com.example.Helper.desktop";
  auto helper = pf::makeString("com.example.Helper");
  auto hidden = [&] {
    auto text = readFile(entry);
    return text && text->find("\nHidden=true\n") != std::string::npos;
  };

  setenv("XDG_CONFIG_DIRS", (dir / "none:" + dir.path() + "/xdg").c_str(), 1);
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
  EXPECT_FALSE(hidden());
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 0), 1);
  EXPECT_TRUE(hidden()) << readFile(entry).value_or("(no entry)");
  EXPECT_EQ(readFile(dir / "xdg/autostart/com.example.Helper.desktop"), system)
      << "the system's entry is left as it was";
  // Never on for this user, still hidden.
  ASSERT_EQ(::unlink(entry.c_str()), 0);
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 0), 1);
  EXPECT_TRUE(hidden());
  // On again: the user's entry starts the helper.
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
  EXPECT_FALSE(hidden());

  // Without a system-wide entry of that name there is nothing to hide; "xdg"
  // is read from the test's folder, if relative folders counted.
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_TRUE(cwd);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (const std::string& dirs : {dir / "none", "xdg"s, ""s}) {
    SCOPED_TRACE(dirs);
    setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    EXPECT_EQ(loginItemSetEnabled(helper.get(), 0), 1);
    EXPECT_FALSE(exists(entry)) << readFile(entry).value_or("");
  }
  EXPECT_EQ(::chdir(cwd), 0);
  std::free(cwd);
}

// A binary Info.plist (the form that can hold U+0000 in a string) with
// only CFBundleIdentifier, the identifier as UTF-16.
std::string binaryInfoPlist(const std::u16string& identifier) {
  using testing_support::bigEndian;
  std::string key = "CFBundleIdentifier";
  std::string value;
  for (char16_t c : identifier) value += bigEndian(c, 2);
  // 0: { 1: 2 }, 1: the key, 2: the identifier; lengths above 14 follow
  // their marker as a one-byte integer.
  return testing_support::binaryPlist({"\xD1\x01\x02", "\x5F\x10" + bigEndian(key.size(), 1) + key,
                                       "\x6F\x10" + bigEndian(identifier.size(), 1) + value});
}

// An identifier that holds U+0000 names no login item: cut short there, the
// entry's path would name another application's entry, which switching the
// item off would remove.
TEST_F(ApplicationHelpers, LoginItemWhoseIdentifierHoldsNulNamesNoEntry) {
  TempDir dir;
  makeBundle(dir / "Host.app", "com.example.Host");
  std::string helper = dir / "Host.app/Contents/Library/LoginItems/Helper.app";
  makeBundle(helper, "placeholder");
  const std::u16string identifier = u"com.other.desktop\0x"s;
  writeFile(helper + "/Contents/Info.plist", binaryInfoPlist(identifier));
  setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::string others = dir / "config/autostart/com.other.desktop";
  writeFile(others, "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");

  const std::string bytes = "com.other.desktop\0x"s;
  OVObject* id = OVStringCreateWithBytes(bytes.data(), bytes.size());
  EXPECT_EQ(loginItemSetEnabled(id, 0), 0);
  EXPECT_EQ(loginItemSetEnabled(id, 1), 0);
  OVRelease(id);
  EXPECT_TRUE(exists(others)) << "another application's entry was removed";
  EXPECT_EQ(readFile(others), "[Desktop Entry]\nType=Application\nName=Other\nExec=other\n");
}

// The helper's Info.plist names its executable by a file name in
// Contents/MacOS; a name that leads anywhere else makes no login item, as
// the helper would not be what starts at login.
TEST_F(ApplicationHelpers, LoginItemWhoseExecutableNameLeadsOutOfTheHelperMakesNoEntry) {
  TempDir dir;
  makeBundle(dir / "Host.app", "com.example.Host");
  std::string helper = dir / "Host.app/Contents/Library/LoginItems/Helper.app";
  makeBundle(helper, "com.example.Helper");
  writeFile(dir / "outside", "#!/bin/sh\n", 0755);
  setenv("ORVANE_MAIN_BUNDLE", (dir / "Host.app").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::string entry = dir / "config/autostart/com.example.Helper.desktop";
  auto id = pf::makeString("com.example.Helper");
  auto identifierKey = pf::makeString("CFBundleIdentifier");
  auto executableKey = pf::makeString("CFBundleExecutable");
  for (const std::string& name :
       {"../../../../../../outside"s, "../MacOS/Helper"s, dir / "outside", "/outside"s, ".."s, "."s, ""s}) {
    SCOPED_TRACE(name);
    auto value = pf::makeString(name);
    auto info = pf::Dictionary::make({{identifierKey.get(), id.get()}, {executableKey.get(), value.get()}});
    writeFile(helper + "/Contents/Info.plist", pf::xmlPropertyListData(info.get()));
    EXPECT_EQ(loginItemSetEnabled(id.get(), 1), 0);
    EXPECT_FALSE(exists(entry)) << readFile(entry).value_or("");
    // Switching it off needs no executable.
    writeFile(entry, "left by an earlier run\n");
    EXPECT_EQ(loginItemSetEnabled(id.get(), 0), 1);
    EXPECT_FALSE(exists(entry));
  }
}

// The Exec argument of an autostart entry as a launcher reads it: the
// value's escapes first, then field codes ("%%" is a literal '%', any other
// '%' a code), then one double-quoted argument. nullopt when the text is not
// exactly one argument with no field code.
std::optional<std::string> execArgumentAsLaunched(const std::string& value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      unescaped += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's':
        unescaped += ' ';
        break;
      case 'n':
        unescaped += '\n';
        break;
      case 't':
        unescaped += '\t';
        break;
      case 'r':
        unescaped += '\r';
        break;
      case '\\':
        unescaped += '\\';
        break;
      default:
        return std::nullopt;
    }
  }
  std::string expanded;
  for (size_t i = 0; i < unescaped.size(); ++i) {
    if (unescaped[i] != '%') {
      expanded += unescaped[i];
    } else if (i + 1 < unescaped.size() && unescaped[i + 1] == '%') {
      expanded += '%';
      ++i;
    } else {
      return std::nullopt;
    }
  }
  if (expanded.size() < 2 || expanded.front() != '"' || expanded.back() != '"') return std::nullopt;
  std::string argument;
  for (size_t i = 1; i + 1 < expanded.size(); ++i) {
    char c = expanded[i];
    if (c == '\\') {
      char next = i + 2 < expanded.size() ? expanded[i + 1] : '\0';
      if (next != '"' && next != '`' && next != '$' && next != '\\') return std::nullopt;
      argument += next;
      ++i;
    } else if (c == '"' || c == '`' || c == '$') {
      return std::nullopt;
    } else {
      argument += c;
    }
  }
  return argument;
}

// Wherever the user keeps the application, its login item's entry starts
// that helper and nothing else: each line one key, the Exec key the helper's
// path as one argument.
TEST_F(ApplicationHelpers, LoginItemEntryStartsTheHelperWhereverTheBundleLies) {
  const char* folders[] = {"with space",  "say \"hi\"",  "it's",       "cost $HOME",         "back`tick`",
                           "back\\slash", "per%fcent%%", "two\nlines", "a\nExec=/bin/false", "cr\rhere"};
  const std::string gio = "/usr/bin/gio";
  bool canLaunch = ::access(gio.c_str(), X_OK) == 0;
  TempDir dir;
  // The helper notes the path it was started by.
  std::string script = dir / "helper.sh";
  writeFile(script, "#!/bin/sh\nprintf '%s' \"$0\" > \"$ORVANE_TEST_MARKER\"\n", 0755);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  int n = 0;
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    std::string root = dir / std::to_string(n++) + "/" + folder;
    makeBundle(root + "/Host.app", "com.example.Host");
    std::string helperExe =
        makeBundle(root + "/Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper", script);
    setenv("ORVANE_MAIN_BUNDLE", (root + "/Host.app").c_str(), 1);
    auto helper = pf::makeString("com.example.Helper");
    ASSERT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
    std::string entry = dir / "config/autostart/com.example.Helper.desktop";
    auto text = readFile(entry);
    ASSERT_TRUE(text);

    std::vector<std::string> keys;
    std::optional<std::string> exec;
    size_t start = 0;
    while (start < text->size()) {
      size_t end = text->find('\n', start);
      std::string line = text->substr(start, end - start);
      start = end == std::string::npos ? text->size() : end + 1;
      if (line == "[Desktop Entry]") continue;
      auto eq = line.find('=');
      ASSERT_NE(eq, std::string::npos) << "a line that is no key: " << line;
      keys.push_back(line.substr(0, eq));
      if (keys.back() == "Exec") exec = line.substr(eq + 1);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"Type", "Name", "Exec", "X-GNOME-Autostart-enabled"})) << *text;
    ASSERT_TRUE(exec);
    EXPECT_EQ(execArgumentAsLaunched(*exec), helperExe) << *exec;

    // A real launcher, where there is one. GLib will not load an entry whose
    // program path holds '%', escaped or not, so those start nothing there.
    if (!canLaunch || std::string(folder).find('%') != std::string::npos) continue;
    std::string marker = dir / ("started" + std::to_string(n));
    // Its cache in the test's folder, not in the home of whoever runs the tests.
    auto r = run(gio, {"launch", entry}, {{"ORVANE_TEST_MARKER", marker}, {"XDG_CACHE_HOME", dir / "cache"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::optional<std::string> started;
    waitFor([&] { return (started = readFile(marker)) && !started->empty(); }, 10);
    EXPECT_EQ(started, helperExe);
  }
}

// A desktop entry is UTF-8 text: a launcher drops an entry whose Exec is
// not, so a helper whose path holds other bytes cannot be made a login item
// and the request answers NO rather than leave an entry that never starts.
TEST_F(ApplicationHelpers, LoginItemInAFolderThatIsNotUTF8IsRefused) {
  TempDir dir;
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  std::string entry = dir / "config/autostart/com.example.Helper.desktop";
  auto helper = pf::makeString("com.example.Helper");
  for (const char* folder : {"latin-1 \xE9t\xE9", "cut \xC3", "overlong \xC0\xAF", "surrogate \xED\xA0\x80"}) {
    SCOPED_TRACE(folder);
    std::string root = dir / folder;
    makeBundle(root + "/Host.app", "com.example.Host");
    makeBundle(root + "/Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
    setenv("ORVANE_MAIN_BUNDLE", (root + "/Host.app").c_str(), 1);
    EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 0);
    EXPECT_FALSE(exists(entry)) << readFile(entry).value_or("");
    EXPECT_EQ(loginItemSetEnabled(helper.get(), 0), 1);
  }
  // Non-ASCII text that is UTF-8 is an entry like any other.
  std::string root = dir / "caf\xC3\xA9 \xF0\x9F\x8E\xB5";
  std::string helperExe = makeBundle(root + "/Host.app/Contents/Library/LoginItems/Helper.app", "com.example.Helper");
  makeBundle(root + "/Host.app", "com.example.Host");
  setenv("ORVANE_MAIN_BUNDLE", (root + "/Host.app").c_str(), 1);
  EXPECT_EQ(loginItemSetEnabled(helper.get(), 1), 1);
  auto text = readFile(entry);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("Exec=\"" + helperExe + "\""), std::string::npos) << *text;
}

TEST_F(ApplicationHelpers, SoundsPlayOnlyFromReadableAudio) {
  TempDir dir;
  // A minimal RIFF/WAVE header is enough for the platform to accept the file.
  std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');
  writeFile(dir / "ok.wav", wav);
  writeFile(dir / "text.wav", "not audio at all, just words");

  auto missing = pf::makeString(dir / "missing.wav");
  auto text = pf::makeString(dir / "text.wav");
  auto ok = pf::makeString(dir / "ok.wav");
  playSound(missing.get());
  playSound(text.get());
  playSound(nullptr);
  EXPECT_TRUE(standin::calls("NSSound play").empty());

  playSound(ok.get());
  playSound(ok.get());
  auto plays = standin::calls("NSSound play");
  ASSERT_EQ(plays.size(), 2u) << "each call makes and plays its own sound";
  EXPECT_EQ(plays[0].args[0], dir / "ok.wav");
  auto inits = standin::calls("NSSound initWithContentsOfFile");
  ASSERT_EQ(inits.size(), 5u);
  EXPECT_EQ(inits[4].args[1], "NO") << "byReference is NO";
  EXPECT_TRUE(standin::logLines().empty());
}

// Which files make a sound, by what they start with: the formats the
// platform's sound class reads, NeXT's .snd among them, and nothing else.
TEST_F(ApplicationHelpers, SoundsAreMadeFromTheAudioFormatsAlone) {
  // What follows a header: no sound class needs more to accept the file.
  const std::string rest(64, '\0');
  struct Case {
    const char* name;
    std::string bytes;
    bool plays;
  } cases[] = {
      {"WAVE", "RIFF\x24\0\0\0WAVEfmt "s + rest, true},
      {"AIFF", "FORM\0\0\0.AIFFCOMM"s + rest, true},
      {"AIFC", "FORM\0\0\0.AIFCFVER"s + rest, true},
      {"NeXT .snd", ".snd\0\0\0\x18\0\0\0\x08\0\0\0\x03\0\0\x1f\x40\0\0\0\x01"s + rest, true},
      {"Core Audio", "caff\0\x01\0\0desc"s + rest, true},
      {"FLAC", "fLaC\0\0\0\x22\x10\0\x10\0"s + rest, true},
      {"Ogg", "OggS\0\x02\0\0\0\0\0\0"s + rest, true},
      {"MP3 with ID3", "ID3\x04\0\0\0\0\0\0\0\0"s + rest, true},
      {"MPEG audio frame", "\xFF\xFB\x90\x64\0\0\0\0\0\0\0\0"s + rest, true},
      {"MPEG-4 audio", "\0\0\0 ftypM4A \0\0\0\0"s + rest, true},
      {"RIFF that is no WAVE", "RIFF\x24\0\0\0AVI LIST"s + rest, false},
      {"HEIC photo", "\0\0\0\030ftypheic\0\0\0\0mif1heic"s + rest, false},
      {"HEIF image", "\0\0\0\030ftypmif1\0\0\0\0mif1heic"s + rest, false},
      {"AVIF image", "\0\0\0\034ftypavif\0\0\0\0avifmif1"s + rest, false},
      {"text", "just some words here"s + rest, false},
      {"too short", "RIFF"s, false},
  };
  TempDir dir;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    standin::clearJournal();
    std::string file = dir / "sound";
    writeFile(file, c.bytes);
    auto path = pf::makeString(file);
    playSound(path.get());
    EXPECT_EQ(standin::calls("NSSound play").size(), c.plays ? 1u : 0u);
  }
}

// A path that holds U+0000 names no file: cut short there it would name
// another one, which must not play in its place.
TEST_F(ApplicationHelpers, ASoundPathHoldingNulPlaysNothing) {
  TempDir dir;
  std::string wav = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');
  writeFile(dir / "ok.wav", wav);
  const std::string bytes = dir / "ok.wav\0/other.wav"s;
  OVObject* path = OVStringCreateWithBytes(bytes.data(), bytes.size());
  playSound(path);
  OVRelease(path);
  EXPECT_TRUE(standin::calls("NSSound play").empty());
  EXPECT_EQ(standin::calls("NSSound initWithContentsOfFile").size(), 1u);
}

// A named pipe nobody writes to would hold an open for reading forever; the
// host's thread comes back, and nothing plays.
TEST_F(ApplicationHelpers, ASoundPathThatIsAPipeDoesNotHoldTheCaller) {
  TempDir dir;
  std::string fifo = dir / "chime.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto path = pf::makeString(fifo);
  playSound(path.get());
  EXPECT_TRUE(standin::calls("NSSound play").empty());
  EXPECT_EQ(standin::calls("NSSound initWithContentsOfFile").size(), 1u);
  EXPECT_TRUE(standin::logLines().empty());
}

// The platform's sound never takes a terminal as the host's controlling
// terminal (one opened would, for a host that leads a session of its own,
// as a host started by open does): its hangup would then end the host.
TEST_F(ApplicationHelpers, ASoundPathThatIsATerminalDoesNotBecomeTheHostsTerminal) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) GTEST_SKIP() << "no pseudo-terminals here: " << std::strerror(errno);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  std::string terminal = ::ptsname(master);
  pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own, with no controlling terminal yet.
    if (::setsid() < 0) ::_exit(2);
    auto path = pf::makeString(terminal);
    playSound(path.get());
    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY);
    ::_exit(tty < 0 ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << terminal << " became the controlling terminal";
}

// Every export holds its own reference for the call and gives it back.
TEST_F(ApplicationHelpers, ObjectArgumentsAreBorrowed) {
  TempDir dir;
  auto id = pf::makeString("com.example.Host");
  auto path = pf::makeString(dir / "none.wav");
  standin::setFrontmostApplication("com.example.Host");
  isFrontMostApplication(id.get());
  loginItemSetEnabled(id.get(), 1);
  playSound(path.get());
  EXPECT_EQ(id->retainCount(), 1);
  EXPECT_EQ(path->retainCount(), 1);
}

TEST_F(ApplicationHelpers, RelaunchOpensThePathAndEndsWithStatusZero) {
  TempDir dir;
  std::string journal = dir / "journal";
  std::string path = dir / "My \"Quoted\" App's.app";
  auto r = run(buildPath("bin/orvane-host"), {"relaunch", path}, {{"ORVANE_JOURNAL", journal}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // open was started, not waited for: it may write its record after the host ended.
  std::vector<standin::Call> calls, opens;
  waitFor(
      [&] {
        calls = standin::readJournalFile(journal);
        opens.clear();
        for (auto& c : calls)
          if (c.name == "open") opens.push_back(c);
        return !opens.empty();
      },
      10);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].args, std::vector<std::string>{path}) << "exactly one argument, unchanged";
  auto launch = std::find(calls.begin(), calls.end(), standin::Call{"launch", {"/usr/bin/open", path}});
  auto exit = std::find(calls.begin(), calls.end(), standin::Call{"exit", {"0"}});
  ASSERT_NE(launch, calls.end());
  ASSERT_NE(exit, calls.end());
  EXPECT_LT(launch, exit) << "open is started before the process ends";
}

}  // namespace
