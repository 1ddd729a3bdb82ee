#include "relocation/file_operations.h"

#include <cmath>

#include "orvane/text.h"
#include "platform/apple_script.h"
#include "platform/file_manager.h"
#include "platform/paths.h"
#include "platform/runtime.h"

namespace ov {
namespace {

constexpr const char* kCopyFailedLine = "ERROR -- Could not copy '%@' to '%@' (%@)";
constexpr const char* kDeleteFailedLine = "WARNING -- Could not delete '%@': %@";
constexpr const char* kTrashScriptFailedLine = "Trash AppleScript error: %@";
constexpr const char* kTrashFailedLine = "ERROR -- Could not trash '%@'";

// Items the platform runs from its translocation area cannot be deleted by
// the user; failing there is expected and not worth a warning.
constexpr const char* kTranslocationMarker = "/AppTranslocation/";

// The AppKit of macOS 10.8, the first whose file manager can trash.
constexpr double kFileManagerTrashAppKit = 1187;

constexpr const char* kFinderTrashScript =
    "set theFile to POSIX file %@\n"
    "tell application \"Finder\"\n"
    "\tmove theFile to trash\n"
    "end tell\n";

// The longest file name the platform's file systems take, in bytes.
constexpr size_t kMaxNameLength = 255;
// Names tried beside one path before giving up.
constexpr int kStagingAttempts = 100;

std::string AppleScriptStringLiteral(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string FinderTrashScript(const std::string& path) {
  return format(kFinderTrashScript, {AppleScriptStringLiteral(path)});
}

std::optional<std::string> StagingPathBeside(const std::string& path, const std::string& role, int pid,
                                             const std::function<bool(const std::string&)>& taken) {
  std::string folder = pf::path::stringByDeletingLastPathComponent(path);
  std::string name = pf::path::lastPathComponent(path);
  for (int attempt = 1; attempt <= kStagingAttempts; ++attempt) {
    std::string suffix = role + "-" + std::to_string(pid) + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    std::string staged = "." + name + "." + suffix;
    if (staged.size() > kMaxNameLength) staged = "." + suffix;
    std::string candidate = pf::path::stringByAppendingPathComponent(folder, staged);
    if (!taken(candidate)) return candidate;
  }
  return std::nullopt;
}

bool CopyBundle(const std::string& source, const std::string& destination) {
  pf::Ref<> error;
  if (pf::fileManager::copyItemAtPath(source, destination, &error)) return true;
  pf::NSLog(format(kCopyFailedLine, {source, destination, pf::describe(error.get())}));
  return false;
}

bool DeleteOrTrash(const std::string& path) {
  pf::Ref<> error;
  if (pf::fileManager::removeItemAtPath(path, &error)) return true;
  if (path.find(kTranslocationMarker) == std::string::npos)
    pf::NSLog(
        format(kDeleteFailedLine, {path, pf::errorLocalizedDescription(error.get()).value_or(pf::describe(nullptr))}));
  return Trash(path);
}

bool Trash(const std::string& path) {
  bool trashed = false;
  if (std::floor(pf::appKitVersionNumber()) >= kFileManagerTrashAppKit) {
    auto url = pf::fileURLWithPath(path);
    trashed = pf::fileManager::trashItemAtURL(url.get(), nullptr, nullptr);
  }
  if (!trashed) {
    auto script = pf::appleScript::initWithSource(FinderTrashScript(path));
    pf::Ref<> errorInfo;
    auto result = pf::appleScript::executeAndReturnError(script.get(), &errorInfo);
    if (!result) pf::NSLog(format(kTrashScriptFailedLine, {pf::describe(errorInfo.get())}));
    trashed = static_cast<bool>(result);
  }
  if (!trashed) pf::NSLog(format(kTrashFailedLine, {path}));
  return trashed;
}

}  // namespace ov
