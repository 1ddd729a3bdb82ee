// The stand-in's alert objects: NSAlert, NSButton, NSButtonCell and NSFont
// as C++ classes behind the free functions of platform/alert.h. Private to
// the stand-in and its tests.
#pragma once

#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/standin/objects.h"

namespace pf {

// runModal's answer for the first button added; the second answers 1001,
// and so on.
constexpr long NSAlertFirstButtonReturn = 1000;
// NSControlSize
constexpr long NSControlSizeRegular = 0, NSControlSizeSmall = 1, NSControlSizeMini = 2;
// NSControlStateValue
constexpr long NSControlStateValueOff = 0, NSControlStateValueOn = 1;

class Font : public Object {
 public:
  static Ref<Font> systemFontOfSize(double pointSize);
  // [NSFont systemFontSize], which only the stand-in's tests ask.
  static double systemFontSize();
  static double smallSystemFontSize();
  double pointSize() const { return size_; }
  const char* className() const override { return "NSFont"; }
  std::string description() const override;

 private:
  explicit Font(double size) : size_(size) {}
  double size_;
};

class ButtonCell : public Object {
 public:
  static Ref<ButtonCell> make();
  void setControlSize(long size) { controlSize_ = size; }
  long controlSize() const { return controlSize_; }
  void setFont(Font* font) { font_ = Ref<Font>::retain(font); }
  Font* font() const { return font_.get(); }
  const char* className() const override { return "NSButtonCell"; }

 private:
  ButtonCell() = default;
  long controlSize_ = NSControlSizeRegular;
  Ref<Font> font_;
};

class Button : public Object {
 public:
  static Ref<Button> make(std::string title);
  const std::string& title() const { return title_; }
  void setKeyEquivalent(std::string key) { key_ = std::move(key); }
  const std::string& keyEquivalent() const { return key_; }
  ButtonCell* cell() const { return cell_.get(); }
  long state() const { return state_; }
  void setState(long state) { state_ = state; }
  const char* className() const override { return "NSButton"; }

 private:
  explicit Button(std::string title) : title_(std::move(title)), cell_(ButtonCell::make()) {}
  std::string title_;
  std::string key_;
  Ref<ButtonCell> cell_;
  long state_ = NSControlStateValueOff;
};

class Alert : public Object {
 public:
  // [[NSAlert alloc] init]
  static Ref<Alert> make();
  void setMessageText(std::string text) { message_ = std::move(text); }
  const std::string& messageText() const { return message_; }
  void setInformativeText(std::string text) { informative_ = std::move(text); }
  const std::string& informativeText() const { return informative_; }
  // The new button, owned by the alert. As on the platform, the first
  // button answers Return and a button titled "Cancel" answers Escape.
  Button* addButtonWithTitle(std::string title);
  const std::vector<Ref<Button>>& buttons() const { return buttons_; }
  void setShowsSuppressionButton(bool shows) { showsSuppression_ = shows; }
  bool showsSuppressionButton() const { return showsSuppression_; }
  // The checkbox, with the platform's own title; it exists whether shown or
  // not.
  Button* suppressionButton() const { return suppression_.get(); }
  // Shows the alert and waits for the answer: NSAlertFirstButtonReturn + the
  // index of the button chosen. An alert without buttons shows the
  // platform's single "OK".
  long runModal();
  const char* className() const override { return "NSAlert"; }

 private:
  Alert();
  std::string message_;
  std::string informative_;
  std::vector<Ref<Button>> buttons_;
  bool showsSuppression_ = false;
  Ref<Button> suppression_;
};

}  // namespace pf
