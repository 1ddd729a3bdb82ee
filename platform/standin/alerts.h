// How the stand-in's modal alerts are answered, and how a test reads back
// the alerts a process showed.
//
// Where an answer comes from, first match wins:
//   1. answers set in this process with setAlertAnswers (tests);
//   2. the terminal, when standard input is one: the alert is drawn there and
//      a key answers it (a digit picks a button, Return the button whose key
//      equivalent is Return, Escape the one whose key equivalent is Escape,
//      "s" or space toggles the suppression checkbox);
//   3. ORVANE_ALERT_ANSWERS, read at each alert;
//   4. none of these, or the script has run out: the safe refusal, the button
//      whose key equivalent is Escape or else the last one, checkbox off.
//
// The answer script: answers separated by ";", taken one per alert in the
// order the alerts run (the position lasts for the process). Each answer is
// a button, optionally followed by "+suppress" to check the checkbox first:
//   N            the Nth button, counted from 1
//   return       the button whose key equivalent is Return
//   escape       the button whose key equivalent is Escape
//   any text     the button with that title, or else the first one whose
//                title begins with it; letter case does not matter
// Spaces around an answer are ignored. An answer that names no button of
// its alert is answered as the safe refusal.
// Examples: "move+suppress;continue;cancel", "do not move+suppress",
// "escape", "1;2".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/standin/journal.h"

namespace standin {

// Answers for the alerts of this process, in the language above, from the
// first one; nullopt goes back to the terminal and ORVANE_ALERT_ANSWERS.
void setAlertAnswers(std::optional<std::string> script);

// NSApp isActive: nullopt goes back to ORVANE_APP_ACTIVE ("1" for active);
// without either the application is inactive until it activates itself.
void setApplicationActive(std::optional<bool> active);

struct AlertAnswer {
  enum class Pick { Number, Return, Escape, Title };
  Pick pick = Pick::Title;
  size_t number = 0;  // from 1, for Pick::Number
  std::string title;  // for Pick::Title
  bool suppress = false;
  bool operator==(const AlertAnswer&) const = default;
};
std::vector<AlertAnswer> parseAlertAnswers(const std::string& script);

struct AlertButtonInfo {
  std::string title;
  std::string keyEquivalent;
  bool operator==(const AlertButtonInfo&) const = default;
};
// The index of the button an answer names, or nullopt.
std::optional<size_t> buttonForAnswer(const AlertAnswer& answer, const std::vector<AlertButtonInfo>& buttons);
// The safe refusal's button: the one answering Escape, else the last.
size_t refusalButton(const std::vector<AlertButtonInfo>& buttons);

// One alert as the journal keeps it: the record "NSAlert runModal", written
// when the alert is up and waiting, and the record "NSAlert answer" after.
constexpr char kAlertShownRecord[] = "NSAlert runModal";
constexpr char kAlertAnswerRecord[] = "NSAlert answer";

struct ShownAlert {
  std::string message;
  std::string informative;
  std::vector<AlertButtonInfo> buttons;  // the implicit "OK" included
  bool showsSuppression = false;
  std::string suppressionTitle;
  long suppressionControlSize = 0;
  double suppressionFontSize = 0;  // 0 when the checkbox has no font set
};
std::vector<std::string> describeShownAlert(const ShownAlert& alert);
std::optional<ShownAlert> parseShownAlert(const Call& call);

struct AlertResponse {
  long response = 0;
  long suppressionState = 0;
  std::string source;  // "script", "terminal", "refusal"
};
std::optional<AlertResponse> parseAlertResponse(const Call& call);

}  // namespace standin
