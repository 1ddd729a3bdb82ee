// NSAlert without a window server: drawn in the terminal when there is one
// (terminal_prompt.cc), answered from a script otherwise, and journaled
// either way.
#include "platform/standin/alert.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/standin/alerts.h"
#include "platform/standin/fork_safety.h"
#include "platform/standin/journal.h"
#include "platform/standin/scripted_value.h"
#include "platform/standin/terminal_prompt.h"

namespace standin {
namespace {

constexpr char kSuppressionTitle[] = "Do not show this message again";
constexpr char kDefaultButtonTitle[] = "OK";

// Never destroyed: exit() runs static destructors while other threads of the
// host may still be inside a platform call.
struct State {
  ForkSafeMutex mutex;
  bool answersSet = false;
  std::vector<AlertAnswer> answers;
  size_t nextAnswer = 0;  // into the in-process answers, or the environment's
  ScriptedValue<bool> active{"ORVANE_APP_ACTIVE"};
  bool activated = false;  // by activateIgnoringOtherApps:, until scripted anew
};
State& state() {
  static State& s = *new State();
  return s;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\n");
  return s.substr(b, e - b + 1);
}

std::string fontSizeText(double size) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", size);
  return buf;
}

}  // namespace

void setAlertAnswers(std::optional<std::string> script) {
  std::lock_guard lock(state().mutex);
  state().answersSet = script.has_value();
  state().answers = script ? parseAlertAnswers(*script) : std::vector<AlertAnswer>{};
  state().nextAnswer = 0;
}

void setApplicationActive(std::optional<bool> active) {
  state().active.set(active);
  std::lock_guard lock(state().mutex);
  state().activated = false;
}

std::vector<AlertAnswer> parseAlertAnswers(const std::string& script) {
  std::vector<AlertAnswer> out;
  size_t start = 0;
  while (start <= script.size()) {
    size_t end = script.find(';', start);
    std::string item = trim(script.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? script.size() + 1 : end + 1;
    if (item.empty()) continue;
    AlertAnswer a;
    if (auto plus = item.rfind('+'); plus != std::string::npos && lower(trim(item.substr(plus + 1))) == "suppress") {
      a.suppress = true;
      item = trim(item.substr(0, plus));
    }
    std::string word = lower(item);
    bool digits = !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
    if (digits) {
      a.pick = AlertAnswer::Pick::Number;
      a.number = static_cast<size_t>(std::strtoul(word.c_str(), nullptr, 10));
    } else if (word == "return") {
      a.pick = AlertAnswer::Pick::Return;
    } else if (word == "escape") {
      a.pick = AlertAnswer::Pick::Escape;
    } else {
      a.pick = AlertAnswer::Pick::Title;
      a.title = item;
    }
    out.push_back(a);
  }
  return out;
}

std::optional<size_t> buttonForAnswer(const AlertAnswer& answer, const std::vector<AlertButtonInfo>& buttons) {
  switch (answer.pick) {
    case AlertAnswer::Pick::Number:
      if (answer.number >= 1 && answer.number <= buttons.size()) return answer.number - 1;
      return std::nullopt;
    case AlertAnswer::Pick::Return:
    case AlertAnswer::Pick::Escape: {
      const char* key = answer.pick == AlertAnswer::Pick::Return ? kReturnKey : kEscapeKey;
      for (size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].keyEquivalent == key) return i;
      return std::nullopt;
    }
    case AlertAnswer::Pick::Title: {
      std::string wanted = lower(answer.title);
      if (wanted.empty()) return std::nullopt;
      for (size_t i = 0; i < buttons.size(); ++i)
        if (lower(buttons[i].title) == wanted) return i;
      for (size_t i = 0; i < buttons.size(); ++i)
        if (lower(buttons[i].title).rfind(wanted, 0) == 0) return i;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

size_t refusalButton(const std::vector<AlertButtonInfo>& buttons) {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i].keyEquivalent == kEscapeKey) return i;
  return buttons.empty() ? 0 : buttons.size() - 1;
}

std::vector<std::string> describeShownAlert(const ShownAlert& a) {
  std::vector<std::string> out{a.message, a.informative};
  for (auto& b : a.buttons) {
    out.push_back("button");
    out.push_back(b.title);
    out.push_back(b.keyEquivalent);
  }
  out.push_back("suppression");
  out.push_back(a.showsSuppression ? "YES" : "NO");
  out.push_back(a.suppressionTitle);
  out.push_back(std::to_string(a.suppressionControlSize));
  out.push_back(fontSizeText(a.suppressionFontSize));
  return out;
}

std::optional<ShownAlert> parseShownAlert(const Call& call) {
  if (call.name != kAlertShownRecord || call.args.size() < 7) return std::nullopt;
  ShownAlert a;
  a.message = call.args[0];
  a.informative = call.args[1];
  size_t i = 2;
  while (i + 2 < call.args.size() && call.args[i] == "button") {
    a.buttons.push_back({call.args[i + 1], call.args[i + 2]});
    i += 3;
  }
  if (i + 5 != call.args.size() || call.args[i] != "suppression") return std::nullopt;
  a.showsSuppression = call.args[i + 1] == "YES";
  a.suppressionTitle = call.args[i + 2];
  a.suppressionControlSize = std::strtol(call.args[i + 3].c_str(), nullptr, 10);
  a.suppressionFontSize = std::strtod(call.args[i + 4].c_str(), nullptr);
  return a;
}

std::optional<AlertResponse> parseAlertResponse(const Call& call) {
  if (call.name != kAlertAnswerRecord || call.args.size() != 3) return std::nullopt;
  return AlertResponse{std::strtol(call.args[0].c_str(), nullptr, 10), std::strtol(call.args[1].c_str(), nullptr, 10),
                       call.args[2]};
}

namespace {

struct Choice {
  size_t button = 0;
  bool suppress = false;
  std::string source;
};

Choice refusal(const std::vector<AlertButtonInfo>& buttons) {
  return {refusalButton(buttons), false, "refusal"};
}

Choice fromAnswer(const std::optional<AlertAnswer>& answer, const std::vector<AlertButtonInfo>& buttons,
                  bool showsSuppression) {
  if (!answer) return refusal(buttons);
  auto button = buttonForAnswer(*answer, buttons);
  if (!button) {
    std::fprintf(stderr, "alert: the scripted answer names no button here; refusing\n");
    return refusal(buttons);
  }
  return {*button, answer->suppress && showsSuppression, "script"};
}

std::optional<AlertAnswer> nextScriptedAnswer(bool& scripted) {
  std::lock_guard lock(state().mutex);
  if (state().answersSet) {
    scripted = true;
    if (state().nextAnswer < state().answers.size()) return state().answers[state().nextAnswer++];
    return std::nullopt;
  }
  scripted = false;
  return std::nullopt;
}

std::optional<AlertAnswer> nextEnvironmentAnswer() {
  const char* script = std::getenv("ORVANE_ALERT_ANSWERS");
  if (!script) return std::nullopt;
  auto answers = parseAlertAnswers(script);
  std::lock_guard lock(state().mutex);
  if (state().nextAnswer < answers.size()) return answers[state().nextAnswer++];
  return std::nullopt;
}

}  // namespace
}  // namespace standin

namespace pf {

std::string Font::description() const {
  return "NSFont systemFont " + standin::fontSizeText(size_);
}
Ref<Font> Font::systemFontOfSize(double pointSize) {
  return Ref<Font>::adopt(new Font(pointSize));
}
double Font::systemFontSize() {
  return 13.0;
}
double Font::smallSystemFontSize() {
  return 11.0;
}

Ref<ButtonCell> ButtonCell::make() {
  return Ref<ButtonCell>::adopt(new ButtonCell());
}

Ref<Button> Button::make(std::string title) {
  return Ref<Button>::adopt(new Button(std::move(title)));
}

Alert::Alert() : suppression_(Button::make(standin::kSuppressionTitle)) {}

Ref<Alert> Alert::make() {
  return Ref<Alert>::adopt(new Alert());
}

Button* Alert::addButtonWithTitle(std::string title) {
  auto button = Button::make(std::move(title));
  if (buttons_.empty())
    button->setKeyEquivalent(standin::kReturnKey);
  else if (button->title() == "Cancel")
    button->setKeyEquivalent(standin::kEscapeKey);
  buttons_.push_back(button);
  return button.get();
}

long Alert::runModal() {
  standin::ShownAlert shown;
  shown.message = message_;
  shown.informative = informative_;
  for (auto& b : buttons_) shown.buttons.push_back({b->title(), b->keyEquivalent()});
  if (shown.buttons.empty()) shown.buttons.push_back({standin::kDefaultButtonTitle, standin::kReturnKey});
  shown.showsSuppression = showsSuppression_;
  shown.suppressionTitle = suppression_->title();
  shown.suppressionControlSize = suppression_->cell()->controlSize();
  shown.suppressionFontSize = suppression_->cell()->font() ? suppression_->cell()->font()->pointSize() : 0;
  standin::Call record{standin::kAlertShownRecord, standin::describeShownAlert(shown)};

  standin::Choice choice;
  bool scripted = false;
  auto inProcess = standin::nextScriptedAnswer(scripted);
  if (scripted) {
    standin::record(record.name, record.args);
    choice = standin::fromAnswer(inProcess, shown.buttons, showsSuppression_);
  } else if (::isatty(STDIN_FILENO)) {
    auto answer = standin::askInTerminal(shown, record);
    choice = answer ? standin::Choice{answer->button, answer->suppress, "terminal"} : standin::refusal(shown.buttons);
  } else {
    standin::record(record.name, record.args);
    choice = standin::fromAnswer(standin::nextEnvironmentAnswer(), shown.buttons, showsSuppression_);
  }
  if (showsSuppression_) suppression_->setState(choice.suppress ? NSControlStateValueOn : NSControlStateValueOff);
  long response = NSAlertFirstButtonReturn + static_cast<long>(choice.button);
  standin::record(standin::kAlertAnswerRecord,
                  {std::to_string(response), std::to_string(suppression_->state()), choice.source});
  return response;
}

namespace application {

bool isActive() {
  bool activated;
  {
    std::lock_guard lock(standin::state().mutex);
    activated = standin::state().activated;
  }
  bool active = activated || standin::state().active.get(standin::isWord("1")).value_or(false);
  standin::record("NSApp isActive", {active ? "YES" : "NO"});
  return active;
}

void activateIgnoringOtherApps(bool ignoringOtherApps) {
  standin::record("NSApp activateIgnoringOtherApps:", {ignoringOtherApps ? "YES" : "NO"});
  std::lock_guard lock(standin::state().mutex);
  standin::state().activated = true;
}

}  // namespace application
}  // namespace pf

// ---- The seam's free functions.

namespace pf::alert {
Ref<Object> allocInit() {
  return Alert::make();
}
void setMessageText(Object* alert, const std::string& text) {
  if (auto* a = as<Alert>(alert)) a->setMessageText(text);
}
void setInformativeText(Object* alert, const std::string& text) {
  if (auto* a = as<Alert>(alert)) a->setInformativeText(text);
}
Object* addButtonWithTitle(Object* alert, const std::string& title) {
  auto* a = as<Alert>(alert);
  return a ? a->addButtonWithTitle(title) : nullptr;
}
void setShowsSuppressionButton(Object* alert, bool shows) {
  if (auto* a = as<Alert>(alert)) a->setShowsSuppressionButton(shows);
}
Object* suppressionButton(Object* alert) {
  auto* a = as<Alert>(alert);
  return a ? a->suppressionButton() : nullptr;
}
long runModal(Object* alert) {
  auto* a = as<Alert>(alert);
  return a ? a->runModal() : 0;
}
}  // namespace pf::alert

namespace pf::button {
void setKeyEquivalent(Object* button, const std::string& key) {
  if (auto* b = as<Button>(button)) b->setKeyEquivalent(key);
}
Object* cell(Object* button) {
  auto* b = as<Button>(button);
  return b ? b->cell() : nullptr;
}
long state(Object* button) {
  auto* b = as<Button>(button);
  return b ? b->state() : 0;
}
}  // namespace pf::button

namespace pf::buttonCell {
void setControlSize(Object* cell, long size) {
  if (auto* c = as<ButtonCell>(cell)) c->setControlSize(size);
}
void setFont(Object* cell, Object* font) {
  if (auto* c = as<ButtonCell>(cell)) c->setFont(as<Font>(font));
}
}  // namespace pf::buttonCell

namespace pf::font {
Ref<Object> systemFontOfSize(double pointSize) {
  return Font::systemFontOfSize(pointSize);
}
double smallSystemFontSize() {
  return Font::smallSystemFontSize();
}
}  // namespace pf::font
