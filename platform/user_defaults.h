// Seam: NSUserDefaults, the host application's standard defaults.
//
// May live here: reading and writing values under keys of the standard
// defaults. The stand-in keeps them in a property list named after the main
// bundle's identifier in $HOME/Library/Preferences, read at each use and
// replaced atomically at each write, so a value persists across launches and
// a crash never leaves the file half written.
#pragma once

#include <string>

namespace pf::userDefaults {

// standardUserDefaults boolForKey: - NO for a missing key or a value that is
// neither a number nor a string that reads as YES.
bool boolForKey(const std::string& key);

// standardUserDefaults setBool:forKey: - the other keys stay as they are.
// Answers whether the value reached the disk (the platform's call answers
// nothing; tests look).
bool setBoolForKey(bool value, const std::string& key);

}  // namespace pf::userDefaults
