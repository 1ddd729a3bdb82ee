// The stand-in for NSAppleScript. It reads the one script the library sends,
//
//   set theFile to POSIX file "<path>"
//   tell application "Finder"
//     move theFile to trash
//   end tell
//
// (keywords in any letter case, any spacing), decodes the string literal and
// really moves the item to the trash. Any other script fails as one that
// does not compile.
#include "platform/standin/apple_script.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/standin/install_scripting.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripted_value.h"
#include "platform/standin/trash.h"

namespace standin {
namespace {
// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
ScriptedValue<bool>& scriptFails() {
  static auto& value = *new ScriptedValue<bool>("ORVANE_APPLESCRIPT");
  return value;
}
}  // namespace

void setAppleScriptFails(std::optional<bool> fails) {
  scriptFails().set(fails);
}

static bool appleScriptFails() {
  return scriptFails().get(isWord("fail")).value_or(false);
}

}  // namespace standin

namespace pf {
namespace {

constexpr long kSyntaxError = -2741;
constexpr long kNoSuchObject = -1728;
constexpr long kAccessDenied = -5000;
constexpr long kHandlerFailed = -10000;

struct Token {
  enum Kind { Word, Text, LineEnd } kind;
  std::string text;
};

// Words, string literals and line ends; nullopt for a literal that does not
// close or holds an escape AppleScript does not know.
std::optional<std::vector<Token>> tokenize(const std::string& source) {
  std::vector<Token> out;
  for (size_t i = 0; i < source.size();) {
    char c = source[i];
    if (c == '\n' || c == '\r') {
      out.push_back({Token::LineEnd, {}});
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;  // blanks, tabs, vertical tabs and form feeds only separate words
    } else if (c == '"') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < source.size()) {
        char d = source[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d != '\\') {
          text += d;
          continue;
        }
        if (i >= source.size()) return std::nullopt;
        char e = source[i++];
        switch (e) {
          case '"':
          case '\\':
            text += e;
            break;
          case 'n':
            text += '\n';
            break;
          case 't':
            text += '\t';
            break;
          case 'r':
            text += '\r';
            break;
          default:
            return std::nullopt;
        }
      }
      if (!closed) return std::nullopt;
      out.push_back({Token::Text, std::move(text)});
    } else {
      std::string word;
      while (i < source.size() && !std::isspace(static_cast<unsigned char>(source[i])) && source[i] != '"')
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(source[i++])));
      out.push_back({Token::Word, std::move(word)});
    }
  }
  return out;
}

// The path of the Finder trash script, or nullopt for any other script.
std::optional<std::string> trashScriptPath(const std::string& source) {
  auto tokens = tokenize(source);
  if (!tokens) return std::nullopt;
  // Lines of tokens, blank lines dropped.
  std::vector<std::vector<Token>> lines(1);
  for (auto& t : *tokens) {
    if (t.kind == Token::LineEnd) {
      if (!lines.back().empty()) lines.emplace_back();
    } else {
      lines.back().push_back(t);
    }
  }
  if (lines.back().empty()) lines.pop_back();
  auto matches = [](const std::vector<Token>& line, const std::vector<const char*>& pattern) {
    if (line.size() != pattern.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
      std::string p = pattern[i];
      if (p == "\"") {
        if (line[i].kind != Token::Text) return false;
      } else if (p == "*") {
        if (line[i].kind != Token::Word) return false;
      } else if (line[i].kind != Token::Word || line[i].text != p) {
        return false;
      }
    }
    return true;
  };
  if (lines.size() != 4) return std::nullopt;
  if (!matches(lines[0], {"set", "*", "to", "posix", "file", "\""})) return std::nullopt;
  if (!matches(lines[1], {"tell", "application", "\""}) || lines[1][2].text != "Finder") return std::nullopt;
  if (!matches(lines[2], {"move", "*", "to", "trash"}) || lines[2][1].text != lines[0][1].text) return std::nullopt;
  if (!matches(lines[3], {"end", "tell"})) return std::nullopt;
  return lines[0][5].text;
}

Ref<Dictionary> errorInfo(long number, const std::string& message) {
  auto k1 = makeString(kAppleScriptErrorMessage);
  auto v1 = makeString(message);
  auto k2 = makeString(kAppleScriptErrorNumber);
  auto v2 = Number::makeInteger(number);
  auto k3 = makeString(kAppleScriptErrorBriefMessage);
  return Dictionary::make({{k1.get(), v1.get()}, {k2.get(), v2.get()}, {k3.get(), v1.get()}});
}

}  // namespace

Ref<ScriptResultDescriptor> ScriptResultDescriptor::make(std::string stringValue) {
  return Ref<ScriptResultDescriptor>::adopt(new ScriptResultDescriptor(std::move(stringValue)));
}

std::string ScriptResultDescriptor::description() const {
  return "<NSAppleEventDescriptor: " + text_ + ">";
}

Ref<AppleScript> AppleScript::initWithSource(const std::string& source) {
  return Ref<AppleScript>::adopt(new AppleScript(source));
}

Ref<ScriptResultDescriptor> AppleScript::executeAndReturnError(Ref<Dictionary>* error) {
  standin::record("NSAppleScript executeAndReturnError", {source_});
  if (error) *error = nullptr;
  auto fail = [&](long number, const std::string& message) {
    if (error) *error = errorInfo(number, message);
    return Ref<ScriptResultDescriptor>();
  };
  if (standin::appleScriptFails()) return fail(kHandlerFailed, "Finder got an error: AppleEvent handler failed.");
  auto path = trashScriptPath(source_);
  if (!path)
    return fail(kSyntaxError, "The stand-in runs only a script that moves one POSIX file to the Finder trash.");
  standin::record("Finder move to trash", {*path});
  auto outcome = standin::moveToTrash(*path);
  if (outcome.error == ENOENT)
    return fail(kNoSuchObject, "Finder got an error: Can\u2019t get POSIX file \"" + *path + "\".");
  if (outcome.error == EACCES || outcome.error == EPERM)
    return fail(kAccessDenied,
                "Finder got an error: The operation can\u2019t be completed because you don\u2019t have "
                "the necessary permission.");
  if (outcome.error) return fail(kHandlerFailed, "Finder got an error: AppleEvent handler failed.");
  return ScriptResultDescriptor::make("file " + outcome.trashedPath);
}

}  // namespace pf

namespace pf::appleScript {
Ref<Object> initWithSource(const std::string& source) {
  return AppleScript::initWithSource(source);
}
Ref<Object> executeAndReturnError(Object* script, Ref<Object>* errorInfo) {
  auto* s = as<AppleScript>(script);
  if (!s) return nullptr;
  Ref<Dictionary> info;
  auto result = s->executeAndReturnError(errorInfo ? &info : nullptr);
  if (errorInfo) *errorInfo = std::move(info);
  return result;
}
}  // namespace pf::appleScript
