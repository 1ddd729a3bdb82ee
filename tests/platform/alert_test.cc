// The stand-in's modal alerts: the answer language, the safe refusal, and
// what the journal keeps of each alert.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/standin/alert.h"
#include "platform/standin/alerts.h"
#include "platform/standin/journal.h"
#include "tests/support/probe_helpers.h"

namespace {

using standin::AlertAnswer;
using standin::AlertButtonInfo;
using Pick = AlertAnswer::Pick;

AlertAnswer answer(Pick pick, size_t number = 0, std::string title = {}, bool suppress = false) {
  AlertAnswer a;
  a.pick = pick;
  a.number = number;
  a.title = std::move(title);
  a.suppress = suppress;
  return a;
}

TEST(AlertAnswers, ParseTable) {
  struct Row {
    const char* script;
    std::vector<AlertAnswer> answers;
  } rows[] = {
      {"move+suppress;continue;cancel",
       {answer(Pick::Title, 0, "move", true), answer(Pick::Title, 0, "continue"), answer(Pick::Title, 0, "cancel")}},
      {" 2 ; escape;;Return+SUPPRESS ",
       {answer(Pick::Number, 2), answer(Pick::Escape), answer(Pick::Return, 0, {}, true)}},
      {"do not move + suppress", {answer(Pick::Title, 0, "do not move", true)}},
      {"", {}},
      {";;", {}},
  };
  for (auto& r : rows) EXPECT_EQ(standin::parseAlertAnswers(r.script), r.answers) << r.script;
}

TEST(AlertAnswers, NameTheirButton) {
  const std::vector<AlertButtonInfo> prompt = {{"Move to Applications Folder", "\r"}, {"Do Not Move", "\x1b"}};
  struct Row {
    const char* script;
    std::optional<size_t> button;
  } rows[] = {
      {"move", 0},   {"do", 1},     {"Do Not Move", 1},       {"MOVE TO APPLICATIONS FOLDER", 0},
      {"1", 0},      {"2", 1},      {"3", std::nullopt},      {"0", std::nullopt},
      {"escape", 1}, {"return", 0}, {"Cancel", std::nullopt}, {"not", std::nullopt},
  };
  for (auto& r : rows) {
    auto parsed = standin::parseAlertAnswers(r.script);
    ASSERT_EQ(parsed.size(), 1u) << r.script;
    EXPECT_EQ(standin::buttonForAnswer(parsed[0], prompt), r.button) << r.script;
  }
  // A whole title wins over a title it begins.
  EXPECT_EQ(standin::buttonForAnswer(answer(Pick::Title, 0, "cancel"), {{"Cancel All", "\r"}, {"Cancel", ""}}), 1u);
}

TEST(AlertAnswers, RefusalIsTheEscapeButtonElseTheLast) {
  EXPECT_EQ(standin::refusalButton({{"Move", "\r"}, {"Do Not Move", "\x1b"}, {"Later", ""}}), 1u);
  EXPECT_EQ(standin::refusalButton({{"Continue", "\r"}, {"Other", ""}}), 1u);
  EXPECT_EQ(standin::refusalButton({{"OK", "\r"}}), 0u);
}

class AlertRun : public testing::Test {
 protected:
  void SetUp() override { standin::clearJournal(); }
  void TearDown() override { standin::setAlertAnswers(std::nullopt); }

  static pf::Ref<pf::Alert> prompt() {
    auto a = pf::Alert::make();
    a->setMessageText("Question?");
    a->setInformativeText("More.");
    a->addButtonWithTitle("Yes");
    a->addButtonWithTitle("No")->setKeyEquivalent("\x1b");
    a->setShowsSuppressionButton(true);
    a->suppressionButton()->cell()->setControlSize(pf::NSControlSizeSmall);
    auto font = pf::Font::systemFontOfSize(pf::Font::smallSystemFontSize());
    a->suppressionButton()->cell()->setFont(font.get());
    return a;
  }
  static std::vector<standin::AlertResponse> responses() {
    std::vector<standin::AlertResponse> out;
    for (auto& c : standin::calls(standin::kAlertAnswerRecord))
      if (auto r = standin::parseAlertResponse(c)) out.push_back(*r);
    return out;
  }
};

TEST_F(AlertRun, ScriptedAnswersAreTakenInOrderThenTheRefusal) {
  standin::setAlertAnswers("yes+suppress;2;nothing-like-it");
  std::vector<std::pair<long, long>> seen;
  for (int i = 0; i < 4; ++i) {
    auto a = prompt();
    long r = a->runModal();
    seen.emplace_back(r, a->suppressionButton()->state());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<long, long>>{{1000, 1}, {1001, 0}, {1001, 0}, {1001, 0}}));
  auto r = responses();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].source, "script");
  EXPECT_EQ(r[2].source, "refusal") << "an answer naming no button";
  EXPECT_EQ(r[3].source, "refusal") << "the script has run out";
}

TEST_F(AlertRun, TheJournalKeepsEveryText) {
  standin::setAlertAnswers("");
  prompt()->runModal();
  auto shown = standin::calls(standin::kAlertShownRecord);
  ASSERT_EQ(shown.size(), 1u);
  auto a = standin::parseShownAlert(shown[0]);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->message, "Question?");
  EXPECT_EQ(a->informative, "More.");
  EXPECT_EQ(a->buttons, (std::vector<AlertButtonInfo>{{"Yes", "\r"}, {"No", "\x1b"}}));
  EXPECT_TRUE(a->showsSuppression);
  EXPECT_EQ(a->suppressionTitle, "Do not show this message again");
  EXPECT_EQ(a->suppressionControlSize, 1);
  EXPECT_EQ(a->suppressionFontSize, 11);
  EXPECT_EQ(standin::describeShownAlert(*a), shown[0].args) << "the record reads back as written";
}

TEST_F(AlertRun, PlatformDefaults) {
  standin::setAlertAnswers("cancel");
  auto plain = pf::Alert::make();
  plain->setMessageText("Failed");
  EXPECT_EQ(plain->runModal(), pf::NSAlertFirstButtonReturn) << "the single OK";
  auto running = pf::Alert::make();
  running->addButtonWithTitle("Continue");
  running->addButtonWithTitle("Cancel");
  EXPECT_EQ(running->buttons()[0]->keyEquivalent(), "\r");
  EXPECT_EQ(running->buttons()[1]->keyEquivalent(), "\x1b") << "Cancel answers Escape";
  EXPECT_EQ(running->runModal(), 1001);
  auto a = standin::parseShownAlert(standin::calls(standin::kAlertShownRecord).at(0));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->buttons, (std::vector<AlertButtonInfo>{{"OK", "\r"}}));
  EXPECT_FALSE(a->showsSuppression);
  EXPECT_EQ(plain->suppressionButton()->state(), 0) << "a hidden checkbox is never checked";
}

TEST_F(AlertRun, EnvironmentScriptWithoutATerminal) {
  if (::isatty(STDIN_FILENO)) GTEST_SKIP() << "standard input is a terminal: the alert would ask there";
  testing_support::ScopedEnv env("ORVANE_ALERT_ANSWERS", "no;yes");
  standin::setAlertAnswers(std::nullopt);
  EXPECT_EQ(prompt()->runModal(), 1001);
  EXPECT_EQ(prompt()->runModal(), 1000);
  EXPECT_EQ(prompt()->runModal(), 1001) << "run out: refusal";
}

// In a child whose standard input is the terminal: asks a Yes/Cancel
// question there, writes the answer to `report` and ends.
[[noreturn]] void askAndReport(const std::string& message, int report) {
  standin::setAlertAnswers(std::nullopt);
  auto a = pf::Alert::make();
  a->setMessageText(message);
  a->addButtonWithTitle("Yes");
  a->addButtonWithTitle("Cancel");
  long r = a->runModal();
  ssize_t ignored = ::write(report, &r, sizeof r);
  (void)ignored;
  ::_exit(0);
}

// The alert asked in a child whose controlling terminal is a pseudo-terminal
// here: the keys are typed once the prompt shows, then the terminal is hung
// up. The child, ignoring the signal `ignored` (if not 0), reports the
// response, or dies of a signal (-signal).
long askOnTerminal(const std::string& keys, int ignored) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 0;
  std::string slave = ::ptsname(master);
  int report[2];
  if (::pipe(report) != 0) return 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::close(report[0]);
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
    if (tty < 0 || ::dup2(tty, STDIN_FILENO) < 0) ::_exit(100);
    if (ignored) std::signal(ignored, SIG_IGN);
    askAndReport("Question?", report[1]);
  }
  ::close(report[1]);
  std::string screen;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (screen.find("Choose 1-2: ") == std::string::npos && std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    char buf[256];
    if (::poll(&p, 1, 100) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<size_t>(n));
    }
  }
  for (char c : keys) {
    ssize_t ignored = ::write(master, &c, 1);
    (void)ignored;
    ::usleep(50 * 1000);  // one key at a time, as typed
  }
  ::usleep(200 * 1000);
  ::close(master);
  long r = 0;
  pollfd p{report[0], POLLIN, 0};
  bool answered = ::poll(&p, 1, 10000) > 0 && ::read(report[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
  ::close(report[0]);
  int status = 0;
  if (!answered) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status) && !answered) return -WTERMSIG(status);
  return r;
}

TEST(AlertTerminal, KeysAnswerOnlyForTheirButtons) {
  struct Row {
    const char* keys;
    int ignored;
    long response;
    const char* why;
  };
  for (const Row& row : std::vector<Row>{
           {"2", 0, 1001, "the second button"},
           {"09\r", 0, 1000, "0 and 9 name no button; Return the first"},
           {"\x03"
            "1",
            SIGINT, 1000, "an interrupt the host ignores stays ignored"},
           {"\x03", 0, -SIGINT, "an interrupt the host keeps ends it"},
           {"", SIGHUP, 1001, "the terminal hung up, its signal ignored: refusal"},
           {"", 0, -SIGHUP, "the hang-up ends a host that keeps its signal"},
       }) {
    long response = askOnTerminal(row.keys, row.ignored);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer takes every signal into its own handler and may end
    // the child by another of them; it still ends by a signal, not by a
    // report from the handler.
    if (row.response < 0) {
      EXPECT_LT(response, 0) << row.why;
      continue;
    }
#endif
    EXPECT_EQ(response, row.response) << row.why;
  }
}

// Reads the terminal's output until `wanted` shows or the time is up.
bool readUntil(int master, const std::string& wanted, std::chrono::milliseconds limit) {
  std::string screen;
  auto end = std::chrono::steady_clock::now() + limit;
  while (screen.find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{master, POLLIN, 0};
    char buf[4096];
    if (::poll(&p, 1, 50) > 0) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return false;
      screen.append(buf, static_cast<size_t>(n));
    }
  }
  return true;
}

template <class T>
bool readRecord(int fd, T& out, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, timeoutMs) > 0 && ::read(fd, &out, sizeof out) == static_cast<ssize_t>(sizeof out);
}

constexpr tcflag_t kCookedFlags = ICANON | ECHO;

// What a job-control shell sees of the alert's process: how it stopped or
// ended at the key, the terminal's local modes then, and after its end.
struct JobSeen {
  bool stopped = false;
  int signal = 0;            // that ended it, if any
  tcflag_t modesAtStop = 0;  // when it stopped or ended at the key
  tcflag_t modesAfterEnd = 0;
};

// The alert asked in a process group of its own, in the foreground of a
// session whose controlling terminal is a pseudo-terminal here, as a shell
// with job control runs a host. The key `interrupt` is typed once the prompt
// shows; a job it stops is continued in the foreground, where "2" is typed
// once the prompt reads keys one at a time again.
struct JobRun {
  JobSeen seen;
  long response = 0;  // 0: no answer
  bool answeredInKeyMode = false;
};

JobRun askAsAJob(char interrupt) {
  JobRun run;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  std::string slave = ::ptsname(master);
  int report[2], seen[2];
  if (::pipe(report) != 0 || ::pipe(seen) != 0) return run;
  pid_t shell = ::fork();
  if (shell == 0) {
    ::close(master);
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);  // the session's controlling terminal
    if (tty < 0) ::_exit(100);
    std::signal(SIGTTOU, SIG_IGN);  // a shell hands the terminal around from the background
    int go[2];
    if (::pipe(go) != 0) ::_exit(101);
    pid_t host = ::fork();
    if (host == 0) {
      ::setpgid(0, 0);
      std::signal(SIGTTOU, SIG_DFL);
      char c;
      if (::read(go[0], &c, 1) != 1 || ::dup2(tty, STDIN_FILENO) < 0) ::_exit(102);
      askAndReport("Question?", report[1]);
    }
    ::setpgid(host, host);
    ::tcsetpgrp(tty, host);
    if (::write(go[1], "g", 1) != 1) ::_exit(103);
    JobSeen s;
    int status = 0;
    ::waitpid(host, &status, WUNTRACED);
    termios t{};
    ::tcgetattr(tty, &t);
    s.modesAtStop = t.c_lflag;
    s.stopped = WIFSTOPPED(status);
    if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
    if (::write(seen[1], &s, sizeof s) != sizeof s) ::_exit(104);
    if (s.stopped) {
      ::tcsetpgrp(tty, host);
      ::kill(-host, SIGCONT);  // fg
      ::waitpid(host, &status, 0);
      if (WIFSIGNALED(status)) s.signal = WTERMSIG(status);
    }
    ::tcgetattr(tty, &t);
    s.modesAfterEnd = t.c_lflag;
    if (::write(seen[1], &s, sizeof s) != sizeof s) ::_exit(105);
    ::_exit(0);
  }
  ::close(report[1]);
  ::close(seen[1]);
  if (readUntil(master, "Choose 1-2: ", std::chrono::seconds(10))) {
    ssize_t ignored = ::write(master, &interrupt, 1);
    (void)ignored;
    if (readRecord(seen[0], run.seen, 10000) && run.seen.stopped) {
      // Continued: the prompt takes keys one at a time again, without echo.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      termios t{};
      while (std::chrono::steady_clock::now() < end) {
        if (::tcgetattr(master, &t) == 0 && !(t.c_lflag & kCookedFlags)) {
          run.answeredInKeyMode = true;
          break;
        }
        ::usleep(10 * 1000);
      }
      ignored = ::write(master, "2", 1);
      readRecord(report[0], run.response, 10000);
    }
    readRecord(seen[0], run.seen, 10000);
  }
  ::close(master);  // hangs up whatever is left
  ::close(report[0]);
  ::close(seen[0]);
  int status = 0;
  ::waitpid(shell, &status, 0);
  return run;
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer holds a signal for its handler until the thread leaves a
// blocking read, which the prompt's read of a key never does by itself.
#define SKIP_WHERE_SIGNALS_WAIT_FOR_THE_READ() GTEST_SKIP() << "signals wait for the read under ThreadSanitizer"
#else
#define SKIP_WHERE_SIGNALS_WAIT_FOR_THE_READ()
#endif

TEST(AlertTerminal, AStopFromTheTerminalGivesItBackCookedAndTheContinuedPromptReadsKeysAgain) {
  SKIP_WHERE_SIGNALS_WAIT_FOR_THE_READ();
  JobRun run = askAsAJob('\x1a');  // Ctrl-Z
  ASSERT_TRUE(run.seen.stopped) << "the job did not stop";
  EXPECT_EQ(run.seen.modesAtStop & kCookedFlags, kCookedFlags) << "stopped with the terminal without echo";
  EXPECT_TRUE(run.answeredInKeyMode) << "continued in line mode";
  EXPECT_EQ(run.response, 1001);
  EXPECT_EQ(run.seen.modesAfterEnd & kCookedFlags, kCookedFlags) << "the prompt left the terminal without echo";
}

TEST(AlertTerminal, AnInterruptThatEndsTheHostLeavesTheTerminalCooked) {
  SKIP_WHERE_SIGNALS_WAIT_FOR_THE_READ();
  JobRun run = askAsAJob('\x03');  // Ctrl-C
  EXPECT_FALSE(run.seen.stopped);
  EXPECT_EQ(run.seen.signal, SIGINT);
  EXPECT_EQ(run.seen.modesAtStop & kCookedFlags, kCookedFlags) << "ended with the terminal without echo";
  EXPECT_EQ(run.response, 0);
}

// The alert with this message asked in a child whose controlling terminal
// is a pseudo-terminal here, the host catching window-size changes without
// SA_RESTART, as a terminal host may; `typing` then drives the terminal.
// Answers the response, 0 for none.
void onResize(int) {}

long askWithAResizeHandler(const std::string& message, const std::function<void(int master, pid_t host)>& typing,
                           void (*prepare)() = nullptr) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 0;
  std::string slave = ::ptsname(master);
  int report[2];
  if (::pipe(report) != 0) return 0;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    int tty = ::open(slave.c_str(), O_RDWR);
    if (tty < 0 || ::dup2(tty, STDIN_FILENO) < 0) ::_exit(100);
    struct sigaction resize {};
    resize.sa_handler = onResize;
    sigemptyset(&resize.sa_mask);
    ::sigaction(SIGWINCH, &resize, nullptr);
    if (prepare) prepare();
    askAndReport(message, report[1]);
  }
  ::close(report[1]);
  typing(master, pid);
  long r = 0;
  readRecord(report[0], r, 10000);
  ::close(master);
  ::close(report[0]);
  int status = 0;
  if (!r) ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return r;
}

TEST(AlertTerminal, ALongMessageIsDrawnWholeThoughSignalsInterruptTheWrites) {
  const std::string message(1 << 20, 'x');
  bool drawn = false;
  long r = askWithAResizeHandler(message, [&](int master, pid_t host) {
    // The terminal is not read for a while, so the prompt's writes wait for
    // room, and the window changes size meanwhile.
    for (int i = 0; i < 50; ++i) {
      ::kill(host, SIGWINCH);
      ::usleep(5 * 1000);
    }
    drawn = readUntil(master, "Choose 1-2: ", std::chrono::seconds(10));
    if (drawn) {
      ssize_t ignored = ::write(master, "2", 1);
      (void)ignored;
    }
  });
  EXPECT_TRUE(drawn) << "the prompt stopped drawing at an interrupted write";
  EXPECT_EQ(r, 1001);
}

TEST(AlertTerminal, AHostsNonBlockingInputStillWaitsForAKey) {
  long r = askWithAResizeHandler(
      "Question?",
      [](int master, pid_t) {
        if (!readUntil(master, "Choose 1-2: ", std::chrono::seconds(10))) return;
        ::usleep(100 * 1000);
        ssize_t ignored = ::write(master, "1", 1);
        (void)ignored;
      },
      [] { ::fcntl(STDIN_FILENO, F_SETFL, ::fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK); });
  EXPECT_EQ(r, 1000) << "taken as the end of input: the refusal";
}

// Whether the process is waiting in poll(2) right now.
bool inPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;
#if defined(SYS_poll)
  if (number == SYS_poll) return true;
#endif
  return number == SYS_ppoll;
}

// Waits up to `limit` for `ready`; answers whether it came.
template <class F>
bool waitFor(F ready, std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!ready())
    if (std::chrono::steady_clock::now() > end) return false;
  return true;
}

TEST(AlertTerminal, AnArrowKeyIsNoEscapeThoughASignalComesBetweenItsBytes) {
  bool caughtInPoll = false;
  long r = askWithAResizeHandler("Question?", [&](int master, pid_t host) {
    if (!readUntil(master, "Choose 1-2: ", std::chrono::seconds(10))) return;
    // The arrow's first byte; while the prompt waits for the rest, the
    // window is resized and the rest comes, both taken at once when the
    // host runs on: the wait ends interrupted with the rest already there.
    ssize_t ignored = ::write(master, "\x1b", 1);
    caughtInPoll = waitFor([&] { return inPoll(host); }, std::chrono::seconds(5));
    ::kill(host, SIGSTOP);
    int status = 0;
    ::waitpid(host, &status, WUNTRACED);
    ::kill(host, SIGWINCH);
    ignored = ::write(master, "[A", 2);
    ::kill(host, SIGCONT);
    ::usleep(100 * 1000);
    ignored = ::write(master, "1", 1);
    (void)ignored;
  });
  if (!caughtInPoll) GTEST_SKIP() << "the prompt was not seen waiting for the sequence's next byte";
  EXPECT_EQ(r, 1000) << "the arrow answered as Escape";
}

TEST(Activation, InactiveUntilActivated) {
  standin::setApplicationActive(false);
  EXPECT_FALSE(pf::application::isActive());
  pf::application::activateIgnoringOtherApps(true);
  EXPECT_TRUE(pf::application::isActive());
  standin::setApplicationActive(true);
  EXPECT_TRUE(pf::application::isActive());
  standin::setApplicationActive(std::nullopt);
}

}  // namespace
