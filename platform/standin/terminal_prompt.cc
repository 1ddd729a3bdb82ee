// The alert drawn in the terminal: its texts and numbered buttons, the
// checkbox toggled with "s", keys read one at a time with echo off, the
// terminal restored on every way out, a signal included, and while the
// process is stopped.
#include "platform/standin/terminal_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include "platform/standin/journal.h"

namespace standin {
namespace {

termios gSavedTerminal;
termios gKeyTerminal;  // keys one at a time, without echo
std::atomic<bool> gTerminalRaw{false};
std::atomic<bool> gAsking{false};  // the prompt still waits for a key
struct sigaction gPreviousAction[NSIG];
struct sigaction gAskingAction[NSIG];

void restoreTerminal() {
  if (gTerminalRaw.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
}

// A signal while a key is awaited must not leave the terminal without echo;
// it then goes where the host had it go. errno stays the interrupted code's,
// which may be about to read it.
void onSignalWhileAsking(int sig) {
  int savedErrno = errno;
  restoreTerminal();
  ::sigaction(sig, &gPreviousAction[sig], nullptr);
  std::raise(sig);
  errno = savedErrno;
}

// A stop (Ctrl-Z) hands the terminal back as the host had it, stops as the
// host would, and once continued takes keys one at a time again, unless the
// prompt ended meanwhile on another thread.
void onStopWhileAsking(int sig) {
  int savedErrno = errno;
  bool wasRaw = gTerminalRaw.exchange(false);
  if (wasRaw) ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  ::sigaction(sig, &gPreviousAction[sig], nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  std::raise(sig);
  ::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);  // stops here, or runs the host's handler
  ::pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  // Each step is undone when the prompt turns out to have ended meanwhile,
  // since its own restoring may have run before it.
  if (gAsking) {
    ::sigaction(sig, &gAskingAction[sig], nullptr);
    if (!gAsking) ::sigaction(sig, &gPreviousAction[sig], nullptr);
  }
  if (wasRaw && gAsking) {
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &gKeyTerminal) == 0) gTerminalRaw = true;
    if (!gAsking) restoreTerminal();
  }
  errno = savedErrno;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

class TerminalPrompt {
 public:
  TerminalPrompt() {
    const char* name = ::ttyname(STDIN_FILENO);
    out_ = name ? ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
    if (out_ < 0) out_ = ::dup(STDERR_FILENO);
    if (::tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0) {
      termios raw = gSavedTerminal;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      gKeyTerminal = raw;
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) gTerminalRaw = true;
    }
    gAsking = true;
    // The host's own actions, flags and all, come back afterwards; a signal
    // the host ignores stays ignored.
    for (int sig : kSignals) {
      auto& asking = gAskingAction[sig];
      asking = {};
      asking.sa_handler = sig == SIGTSTP ? onStopWhileAsking : onSignalWhileAsking;
      sigemptyset(&asking.sa_mask);
      asking.sa_flags = SA_RESTART;
      auto& previous = gPreviousAction[sig];
      if (::sigaction(sig, nullptr, &previous) != 0) continue;
      if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
      if (::sigaction(sig, &asking, nullptr) == 0) caught_.push_back(sig);
    }
  }
  ~TerminalPrompt() {
    gAsking = false;
    restoreTerminal();
    for (int sig : caught_) ::sigaction(sig, &gPreviousAction[sig], nullptr);
    if (out_ >= 0) ::close(out_);
  }
  TerminalPrompt(const TerminalPrompt&) = delete;
  TerminalPrompt& operator=(const TerminalPrompt&) = delete;

  void write(const std::string& text) const {
    size_t done = 0;
    while (out_ >= 0 && done < text.size()) {
      ssize_t n = ::write(out_, text.data() + done, text.size() - done);
      // A host's handler without SA_RESTART (a window resized, say)
      // interrupts a write that waits for the terminal to take more.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }

  // Whether input comes within `limit`. A signal's handler interrupting the
  // wait ends nothing: the bytes of one key may be there already.
  static bool nextByteWithin(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{STDIN_FILENO, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && (p.revents & POLLIN);
    }
  }

  // A key; nullopt at the end of input. A lone Escape is the Escape key; an
  // escape sequence (an arrow key, say) is swallowed whole.
  std::optional<std::string> key() const {
    unsigned char c = 0;
    while (true) {
      ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      // Input the host made non-blocking has no key yet, which is no end.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      if (n <= 0) return std::nullopt;
      break;
    }
    if (c != 0x1b) return std::string(1, static_cast<char>(c));
    bool sequence = false;
    while (nextByteWithin(std::chrono::milliseconds(30))) {
      unsigned char more = 0;
      if (::read(STDIN_FILENO, &more, 1) <= 0) break;
      sequence = true;
    }
    return sequence ? std::string() : std::string(kEscapeKey);
  }

 private:
  int out_ = -1;
  std::vector<int> caught_;
};

AlertAnswer pickOnly(AlertAnswer::Pick pick) {
  AlertAnswer a;
  a.pick = pick;
  return a;
}

std::string keyName(const std::string& key) {
  if (key == kReturnKey) return "Return";
  if (key == kEscapeKey) return "Esc";
  return key;
}

std::string checkboxLine(const ShownAlert& a, bool checked) {
  return std::string("  [") + (checked ? "x" : " ") + "] " + a.suppressionTitle + "   (s toggles)\n";
}

}  // namespace

std::optional<TerminalChoice> askInTerminal(const ShownAlert& a, const Call& shown) {
  TerminalPrompt tty;
  std::string text = "\n  " + a.message + "\n";
  if (!a.informative.empty()) text += "  " + a.informative + "\n";
  text += "\n";
  for (size_t i = 0; i < a.buttons.size(); ++i) {
    text += "  " + std::to_string(i + 1) + ") " + a.buttons[i].title;
    if (!a.buttons[i].keyEquivalent.empty()) text += "   [" + keyName(a.buttons[i].keyEquivalent) + "]";
    text += "\n";
  }
  bool checked = false;
  if (a.showsSuppression) text += checkboxLine(a, checked);
  text += "  Choose 1-" + std::to_string(a.buttons.size()) + ": ";
  tty.write(text);
  record(shown.name, shown.args);
  while (true) {
    auto key = tty.key();
    if (!key) {
      tty.write("\n");
      return std::nullopt;
    }
    std::optional<size_t> button;
    if (key->size() == 1 && (*key)[0] >= '1' && (*key)[0] <= '9') {
      size_t n = static_cast<size_t>((*key)[0] - '0');
      if (n <= a.buttons.size()) button = n - 1;
    } else if (*key == "\r" || *key == "\n") {
      button = buttonForAnswer(pickOnly(AlertAnswer::Pick::Return), a.buttons);
    } else if (*key == kEscapeKey) {
      button = buttonForAnswer(pickOnly(AlertAnswer::Pick::Escape), a.buttons);
    } else if (a.showsSuppression && (*key == "s" || *key == "S" || *key == " ")) {
      checked = !checked;
      tty.write("\n" + checkboxLine(a, checked) + "  Choose 1-" + std::to_string(a.buttons.size()) + ": ");
    }
    if (button) {
      tty.write(std::to_string(*button + 1) + "\n");
      return TerminalChoice{*button, checked};
    }
  }
}

}  // namespace standin
