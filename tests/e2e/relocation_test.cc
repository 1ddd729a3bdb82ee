// The relocation end to end: a host process started in a sandbox that stands
// for a whole machine, checked from outside by its exit status, the journal
// of platform calls and log lines, what is left on disk, and what was
// relaunched after it ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/standin/property_list.h"
#include "relocation/move_driver.h"
#include "tests/support/probe_helpers.h"
#include "tests/support/sandbox.h"

namespace {

using namespace testing_support;
using standin::Call;

const std::string kFirst = ov::kPromptInformative;
const std::string kDownloadsText = kFirst + " " + ov::kPromptDownloadsNote;
const std::string kAdminText = kFirst + " " + ov::kPromptAdminNote;

// Where a record stands in the journal; -1 when absent.
long indexOf(const std::vector<Call>& journal, const std::function<bool(const Call&)>& match, size_t from = 0) {
  for (size_t i = from; i < journal.size(); ++i)
    if (match(journal[i])) return static_cast<long>(i);
  return -1;
}
std::function<bool(const Call&)> named(const std::string& name) {
  return [name](const Call& c) { return c.name == name; };
}
std::function<bool(const Call&)> named(const std::string& name, const std::string& first) {
  return [name, first](const Call& c) { return c.name == name && !c.args.empty() && c.args[0] == first; };
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
size_t count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// One host in one sandbox, and the bundle it was started from as it was.
struct Scene {
  Sandbox box;
  std::string source;
  Tree before;

  std::string target() const { return box.applications() + "/" + Sandbox::kBundleName; }

  void place(const std::string& folder) {
    source = folder + "/" + Sandbox::kBundleName;
    box.makeHostBundle(source);
    before = snapshotTree(source);
  }

  HostRun run(const std::string& answers = {}, const std::map<std::string, std::string>& env = {},
              const std::vector<std::string>& args = {}) {
    auto r = box.runBundle(source, answers, env, args);
    EXPECT_FALSE(r.timedOut) << r.err;
    return r;
  }

  std::vector<std::string> log() const { return box.logLines(); }
  std::string journalText() const {
    std::string text = "journal:\n" + readFile(box.journalPath()).value_or("");
    for (auto& e : std::filesystem::directory_iterator(box.root()))
      if (e.path().extension() == ".err") text += e.path().string() + ":\n" + readFile(e.path()).value_or("");
    return text;
  }
  std::vector<standin::ShownAlert> alerts() const { return box.alertsShown(); }

  // The pass returned: the host went on from where it was, the flag NO, the
  // source exactly as it was.
  void expectRunsOn(const HostRun& r) const {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto journal = box.journal();
    EXPECT_EQ(indexOf(journal, named("exit")), -1) << "the library ended the process";
    long ran = indexOf(journal, named("host running from", source));
    ASSERT_GE(ran, 0) << "the host did not run on\n" << r.err;
    EXPECT_EQ(journal[ran].args.at(1), std::to_string(r.pid));
    EXPECT_EQ(journal[ran].args.at(2), "NO") << "QJMoveIsInProgress after the pass";
    EXPECT_EQ(treeDifference(before, snapshotTree(source)), "") << "the source changed";
  }

  // The pass moved the bundle: exit 0 from inside it, the target a faithful
  // copy, and the copy relaunched once the host had ended.
  void expectMoved(const HostRun& r, const std::string& where, bool sourceStays = false) const {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(treeDifference(before, snapshotTree(where)), "") << "the copy at " << where;
    if (sourceStays)
      EXPECT_EQ(treeDifference(before, snapshotTree(source)), "") << "the source changed";
    else
      EXPECT_FALSE(exists(source)) << "the source is still there";
    ASSERT_TRUE(box.waitForRecord("host running from", where)) << "no relaunch from " << where << "\n"
                                                               << r.err << journalText();
    auto journal = box.journal();
    long ended = indexOf(journal, named("exit", "0"));
    long opened = indexOf(journal, named("open", where));
    long relaunched = indexOf(journal, named("host running from", where));
    ASSERT_GE(ended, 0) << "the library did not end the process";
    EXPECT_GT(opened, ended) << "opened before the host had ended";
    EXPECT_GT(relaunched, opened);
    EXPECT_NE(journal[relaunched].args.at(1), std::to_string(r.pid));
    EXPECT_EQ(indexOf(journal, named("host running from", source)), -1) << "the host ran on after the move";
  }

  // The prompt, as the user saw it.
  void expectPrompt(const standin::ShownAlert& a, const std::string& message, const std::string& informative) const {
    EXPECT_EQ(a.message, message);
    EXPECT_EQ(a.informative, informative);
    ASSERT_EQ(a.buttons.size(), 2u);
    EXPECT_EQ(a.buttons[0], (standin::AlertButtonInfo{ov::kPromptMoveButton, "\r"}));
    EXPECT_EQ(a.buttons[1], (standin::AlertButtonInfo{ov::kPromptDoNotMoveButton, "\x1b"}));
    EXPECT_TRUE(a.showsSuppression);
    EXPECT_EQ(a.suppressionControlSize, 1);
    EXPECT_EQ(a.suppressionFontSize, 11);
  }

  void expectFailureAlert(const standin::ShownAlert& a) const {
    EXPECT_EQ(a.message, ov::kFailureMessage);
    EXPECT_EQ(a.informative, "");
    EXPECT_EQ(a.buttons, (std::vector<standin::AlertButtonInfo>{{"OK", "\r"}}));
    EXPECT_FALSE(a.showsSuppression);
  }

  bool preferenceStored() const {
    auto bytes = readFile(box.preferencesFile());
    if (!bytes) return false;
    auto plist = pf::propertyListWithData(*bytes);
    auto* dict = pf::as<pf::Dictionary>(plist.get());
    auto* value = dict ? pf::as<pf::Number>(dict->objectForKey(ov::AlertSuppressKey)) : nullptr;
    return value && value->boolValue();
  }

  // What the Applications folder holds, by name.
  std::vector<std::string> applicationsListing() const {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(box.applications())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // An older copy at the target: the host bundle with a marker of its own.
  Tree placeOldTarget() {
    box.makeHostBundle(target());
    writeFile(target() + "/Contents/Resources/old-version", "1.0\n");
    return snapshotTree(target());
  }
};

enum class Needs { Nothing, Root, LoopDevices };

struct Row {
  const char* name;
  Needs needs;
  std::function<void(Scene&)> body;
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

// Typing into the terminal once the journal shows `alerts` alerts.
void typeAtAlert(Sandbox& box, HostProcess& host, size_t alerts, const std::string& keys) {
  ASSERT_TRUE(waitFor([&] { return box.alertsShown().size() >= alerts; }, 15)) << "alert " << alerts << " not shown";
  host.type(keys);
}

std::vector<Row> rows() {
  return {
      {"Moved", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         auto r = s.run("move");
         s.expectMoved(r, s.target());
         auto alerts = s.alerts();
         ASSERT_GE(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kDownloadsText);
         EXPECT_EQ(alerts.size(), 1u) << "the relaunched copy asked again";
         EXPECT_TRUE(contains(s.log(), ov::kLogMoving));
       }},
      {"DanglingLinkAtTheTargetIsReplaced", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         std::string nowhere = s.box.root() + "/nowhere.app";
         ASSERT_EQ(::symlink(nowhere.c_str(), s.target().c_str()), 0);
         s.expectMoved(s.run("move"), s.target());
         struct stat st {};
         ASSERT_EQ(::lstat(s.target().c_str(), &st), 0);
         EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the link is still at the target";
         EXPECT_FALSE(exists(nowhere)) << "the copy went where the link pointed";
       }},
      {"RefusedWithTheCheckboxIsNotAskedAgain", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.expectRunsOn(s.run("do not move+suppress"));
         EXPECT_EQ(s.alerts().size(), 1u);
         EXPECT_TRUE(s.preferenceStored());
         s.box.clearJournal();
         s.expectRunsOn(s.run());
         EXPECT_EQ(s.alerts().size(), 0u) << "a second launch asked again";
       }},
      {"RefusedWithoutTheCheckboxIsAskedAgain", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.expectRunsOn(s.run("do not move"));
         EXPECT_FALSE(s.preferenceStored());
         s.box.clearJournal();
         s.expectRunsOn(s.run());
         EXPECT_EQ(s.alerts().size(), 1u) << "a second launch did not ask";
       }},
      {"AcceptedWithTheCheckboxStoresNothing", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.expectMoved(s.run("move+suppress"), s.target());
         EXPECT_FALSE(s.preferenceStored());
       }},
      {"AlreadyInPlace", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.applications());
         s.expectRunsOn(s.run("move"));
         EXPECT_EQ(s.alerts().size(), 0u);
         EXPECT_EQ(s.log(), std::vector<std::string>{});
       }},
      {"NestedInsideAnApplicationInApplicationsIsOffered", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.applications() + "/Suite.app/Contents/Library");
         s.expectRunsOn(s.run());
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kFirst);
       }},
      {"DownloadsNote", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.expectRunsOn(s.run());
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kDownloadsText);
       }},
      {"FirstSentenceAlone", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.home() + "/Desktop");
         s.expectRunsOn(s.run());
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kFirst);
       }},
      {"TextsFromTheBundlesTable", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         writeFile(s.source + "/Contents/Resources/de.lproj/MoveApplication.strings",
                   "/* German */\n\"Move to Applications folder?\" = \"In den Programme-Ordner bewegen?\";\n"
                   "\"Do Not Move\" = \"Nicht bewegen\";\n");
         s.before = snapshotTree(s.source);
         s.expectRunsOn(s.run("nicht", {{"ORVANE_LANGUAGE", "de"}}));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 1u);
         EXPECT_EQ(alerts[0].message, "In den Programme-Ordner bewegen?");
         EXPECT_EQ(alerts[0].informative, kDownloadsText) << "keys the table lacks stay English";
         ASSERT_EQ(alerts[0].buttons.size(), 2u);
         EXPECT_EQ(alerts[0].buttons[0].title, ov::kPromptMoveButton);
         EXPECT_EQ(alerts[0].buttons[1].title, "Nicht bewegen");
       }},
      {"AdminNoteEvenInDownloads", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         ASSERT_TRUE(s.box.lockAgainstThisUser(s.box.applications()));
         s.expectRunsOn(s.run());
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kAdminText);
       }},
      {"HomeFolderMessageAndMoveIntoIt", Needs::Nothing,
       [](Scene& s) {
         makeDirs(s.box.userApplications() + "/Other.app");
         s.place(s.box.downloads());
         auto r = s.run("move");
         auto alerts = s.alerts();
         ASSERT_GE(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessageHome, kDownloadsText);
         s.expectMoved(r, s.box.userApplications() + "/" + Sandbox::kBundleName);
       }},
      {"OldTargetNotRunningIsReplaced", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.placeOldTarget();
         s.expectMoved(s.run("move"), s.target());
       }},
      {"OldTargetNotRemovableFailsAndStaysAlone", Needs::Root,
       [](Scene& s) {
         s.place(s.box.downloads());
         Tree old = s.placeOldTarget();
         // Append-only throughout: still writable, but nothing in it can go,
         // nor can it be moved aside or to the trash.
         ASSERT_TRUE(s.box.setAttribute(s.target(), "+a", true));
         s.expectRunsOn(s.run("move"));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectFailureAlert(alerts[1]);
         EXPECT_EQ(treeDifference(old, snapshotTree(s.target())), "") << "the old copy changed";
         // The copy went to a staging name and is gone again.
         EXPECT_EQ(s.applicationsListing(), std::vector<std::string>{Sandbox::kBundleName});
       }},
      {"OldTargetStaysWhenTheCopyFails", Needs::Root,
       [](Scene& s) {
         s.place(s.box.downloads());
         // Room for the old copy and half of another.
         unsigned kib = 0;
         for (auto& [rel, entry] : s.before) kib += static_cast<unsigned>(entry.content.size() / 1024 + 4);
         ASSERT_TRUE(s.box.mountSmallFileSystem(s.box.applications(), kib * 3 / 2));
         Tree old = s.placeOldTarget();
         s.expectRunsOn(s.run("move"));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectFailureAlert(alerts[1]);
         EXPECT_TRUE(contains(s.log(), "ERROR -- Could not copy myself to " + s.target()));
         EXPECT_EQ(treeDifference(old, snapshotTree(s.target())), "") << "the old copy changed";
         EXPECT_EQ(s.applicationsListing(), std::vector<std::string>{Sandbox::kBundleName});
       }},
      {"KilledDuringTheCopyLeavesAWholeApplication", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         // A large file makes the copy last long enough to be killed inside.
         std::string big = s.source + "/Contents/Resources/big.bin";
         int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
         ::close(fd);
         s.before = snapshotTree(s.source);
         Tree old = s.placeOldTarget();
         auto env = s.box.environment();
         env["ORVANE_ALERT_ANSWERS"] = "move";
         HostProcess host(s.box, Sandbox::executableOf(s.source), {}, env, false);
         bool copying = false;
         for (int i = 0; i < 15000 && !copying; ++i) {
           copying = readFile(s.box.journalPath()).value_or("").find("copyItemAtPath") != std::string::npos;
           if (!copying) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
         ASSERT_TRUE(copying) << s.journalText();
         ::kill(host.pid(), SIGKILL);
         host.wait(30);
         // Whenever the kill came, the target's name holds one whole
         // application: the old one, or the new one once renamed into place.
         Tree now = snapshotTree(s.target());
         std::string asOld = treeDifference(old, now), asNew = treeDifference(s.before, now);
         EXPECT_TRUE(asOld.empty() || asNew.empty()) << "against the old copy:\n"
                                                     << asOld << "against the new one:\n"
                                                     << asNew;
       }},
      {"NestedInAnApplicationOfTheSameNameRemovesNothing", Needs::Nothing,
       [](Scene& s) {
         s.box.makeHostBundle(s.target());
         s.place(s.target() + "/Contents/Library");
         Tree outer = snapshotTree(s.target());
         s.expectRunsOn(s.run("move"));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kFirst);
         s.expectFailureAlert(alerts[1]);
         EXPECT_EQ(treeDifference(outer, snapshotTree(s.target())), "") << "the outer application changed";
         EXPECT_EQ(indexOf(s.box.journal(), named("removeItemAtPath")), -1);
       }},
      {"BundlePathOfTheRootRemovesNothing", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.placeOldTarget();
         makeDirs(s.box.applications() + "/Other.app/Contents");
         Tree applications = snapshotTree(s.box.applications());
         s.expectRunsOn(s.run("move", {{"ORVANE_MAIN_BUNDLE", "/"}}));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectFailureAlert(alerts[1]);
         EXPECT_EQ(treeDifference(applications, snapshotTree(s.box.applications())), "")
             << "the Applications folder changed";
         EXPECT_EQ(indexOf(s.box.journal(), named("removeItemAtPath")), -1);
       }},
      {"RunningTargetContinueShowsTheAlertAgainCancelOpensIt", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         Tree old = s.placeOldTarget();
         auto running = startRunningCopy(s.target());
         old = snapshotTree(s.target());
         auto r = s.run("move;continue;cancel");
         EXPECT_EQ(r.exitCode, 0) << r.err;
         auto alerts = s.alerts();
         ASSERT_GE(alerts.size(), 3u);
         for (size_t i : {1u, 2u}) {
           EXPECT_EQ(alerts[i].message, ov::kRunningCopyMessage);
           EXPECT_EQ(alerts[i].informative, "");
           EXPECT_EQ(alerts[i].buttons,
                     (std::vector<standin::AlertButtonInfo>{{"Continue", "\r"}, {"Cancel", "\x1b"}}));
           EXPECT_FALSE(alerts[i].showsSuppression);
         }
         EXPECT_EQ(count(s.log(), ov::kLogSwitchingToRunningCopy), 2u);
         auto journal = s.box.journal();
         long launched = indexOf(journal, [&](const Call& c) {
           return c.name == "launch" && c.args == std::vector<std::string>{"/usr/bin/open", s.target()};
         });
         long opened = indexOf(journal, named("open launched"));
         long ended = indexOf(journal, named("exit", "0"));
         ASSERT_GE(launched, 0);
         EXPECT_GT(opened, launched);
         EXPECT_GT(ended, opened) << "ended before open had";
         EXPECT_EQ(indexOf(journal, named("copyItemAtPath")), -1) << "copied anyway";
         EXPECT_EQ(treeDifference(s.before, snapshotTree(s.source)), "");
         EXPECT_EQ(treeDifference(old, snapshotTree(s.target())), "") << "the running copy changed";
       }},
      {"RunningTargetContinueAfterItQuitReplacesIt", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.placeOldTarget();
         auto running = startRunningCopy(s.target());
         HostProcess host(s.box, Sandbox::executableOf(s.source), {}, s.box.environment(), true);
         typeAtAlert(s.box, host, 1, "1");
         typeAtAlert(s.box, host, 2, "1");  // still running: asked again
         ASSERT_TRUE(waitFor([&] { return s.box.alertsShown().size() >= 3; }, 15));
         running->stop();
         host.type("1");
         auto r = host.wait(30);
         s.expectMoved(r, s.target());
         EXPECT_EQ(count(s.log(), ov::kLogSwitchingToRunningCopy), 2u);
         auto screen = host.terminalOutput();
         EXPECT_NE(screen.find(ov::kRunningCopyMessage), std::string::npos) << screen;
         EXPECT_NE(screen.find("1) Move to Applications Folder"), std::string::npos) << screen;
         EXPECT_NE(screen.find("2) Do Not Move   [Esc]"), std::string::npos) << screen;
       }},
      {"TerminalEscapeWithTheCheckboxChecked", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         HostProcess host(s.box, Sandbox::executableOf(s.source), {}, s.box.environment(), true);
         typeAtAlert(s.box, host, 1, "s");
         host.type("\x1b");
         auto r = host.wait(30);
         s.expectRunsOn(r);
         EXPECT_TRUE(s.preferenceStored());
         auto journal = s.box.journal();
         long answered = indexOf(journal, named(standin::kAlertAnswerRecord));
         ASSERT_GE(answered, 0);
         EXPECT_EQ(journal[answered].args, (std::vector<std::string>{"1001", "1", "terminal"}));
       }},
      {"AuthorizationCanceled", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         ASSERT_TRUE(s.box.lockAgainstThisUser(s.box.applications()));
         s.expectRunsOn(s.run("move", {{"ORVANE_AUTH", "cancel"}}));
         EXPECT_TRUE(contains(s.log(), ov::kLogAuthorizationCanceled));
         EXPECT_EQ(s.alerts().size(), 1u) << "a failure alert after a cancel";
       }},
      {"AuthorizationDenied", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         ASSERT_TRUE(s.box.lockAgainstThisUser(s.box.applications()));
         s.expectRunsOn(s.run("move", {{"ORVANE_AUTH", "deny"}}));
         EXPECT_TRUE(contains(s.log(), ov::kLogAuthorizedCopyFailed));
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectFailureAlert(alerts[1]);
       }},
      {"AuthorizationGranted", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         // The old copy is a link to a locked folder: this user cannot
         // replace it, an administrator's removal takes the link away.
         std::string locked = s.box.root() + "/Locked/" + Sandbox::kBundleName;
         s.box.makeHostBundle(locked);
         ASSERT_TRUE(s.box.lockAgainstThisUser(locked));
         Tree lockedBefore = snapshotTree(locked);
         ASSERT_EQ(::symlink(locked.c_str(), s.target().c_str()), 0);
         auto r = s.run("move", {{"ORVANE_AUTH", "grant"}});
         auto alerts = s.alerts();
         ASSERT_GE(alerts.size(), 1u);
         s.expectPrompt(alerts[0], ov::kPromptMessage, kAdminText);
         s.expectMoved(r, s.target());
         EXPECT_EQ(treeDifference(lockedBefore, snapshotTree(locked)), "");
       }},
      {"DiskImageSourceStaysAndTheImageIsDetached", Needs::LoopDevices,
       [](Scene& s) {
         std::string volume = s.box.root() + "/Volumes/Orvane Demo";
         auto device = s.box.attachDiskImage(volume);
         ASSERT_TRUE(device);
         s.place(volume);
         auto r = s.run("move");
         auto ended = std::chrono::steady_clock::now();
         EXPECT_TRUE(s.box.diskImageAttached(*device)) << "detached at once";
         s.expectMoved(r, s.target(), true);
         auto journal = s.box.journal();
         long detach = indexOf(journal, [&](const Call& c) {
           return c.name == "launch" && c.args == std::vector<std::string>{"/bin/sh", "-c", ov::DetachCommand(*device)};
         });
         EXPECT_GE(detach, 0) << "no detach command for " << *device;
         EXPECT_LT(detach, indexOf(journal, named("exit", "0")));
         ASSERT_TRUE(waitFor([&] { return !s.box.diskImageAttached(*device); }, 15)) << "never detached\n"
                                                                                     << s.journalText();
         double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - ended).count();
         EXPECT_GT(after, 3.5) << "detached too early";
       }},
      {"NestedSourceOnADiskImageIsNeitherRemovedNorDetached", Needs::LoopDevices,
       [](Scene& s) {
         std::string volume = s.box.root() + "/Volumes/Orvane Demo";
         auto device = s.box.attachDiskImage(volume);
         ASSERT_TRUE(device);
         s.place(volume + "/Suite.app/Contents/Library");
         s.expectMoved(s.run("move"), s.target(), true);
         auto journal = s.box.journal();
         EXPECT_EQ(indexOf(journal,
                           [](const Call& c) {
                             return c.name == "launch" && c.args.size() == 3 &&
                                    c.args[2].find("hdiutil detach") != std::string::npos;
                           }),
                   -1);
         EXPECT_EQ(indexOf(journal, named("removeItemAtPath", s.source)), -1);
         EXPECT_TRUE(s.box.diskImageAttached(*device));
       }},
      {"CopyFailureOnAFullFileSystem", Needs::Root,
       [](Scene& s) {
         s.place(s.box.downloads());
         ASSERT_TRUE(s.box.mountSmallFileSystem(s.box.applications(), 256));
         auto r = s.run("move");
         s.expectRunsOn(r);
         auto log = s.log();
         // The copy's own line names the staging name beside the target.
         std::string staged = s.box.applications() + "/." + Sandbox::kBundleName + ".new-" + std::to_string(r.pid);
         std::string copyLine = "ERROR -- Could not copy '" + s.source + "' to '" + staged + "' (";
         long own = -1, driver = -1;
         for (size_t i = 0; i < log.size(); ++i) {
           if (log[i].rfind(copyLine, 0) == 0) own = static_cast<long>(i);
           if (log[i] == "ERROR -- Could not copy myself to " + s.target()) driver = static_cast<long>(i);
         }
         EXPECT_GE(own, 0) << "the copy's own line";
         EXPECT_GT(driver, own);
         auto alerts = s.alerts();
         ASSERT_EQ(alerts.size(), 2u);
         s.expectFailureAlert(alerts[1]);
       }},
      {"UnderALowDescriptorLimit", Needs::Nothing,
       [](Scene& s) {
         // A host that may open only twelve files: the copy makes do with
         // what is left to it instead of failing with EMFILE.
         s.place(s.box.downloads());
         auto env = s.box.environment();
         env["ORVANE_ALERT_ANSWERS"] = "move";
         HostProcess host(s.box, "/bin/sh", {"-c", "ulimit -n 12 && exec \"$0\"", Sandbox::executableOf(s.source)}, env,
                          false);
         auto r = host.wait(30);
         EXPECT_FALSE(r.timedOut) << r.err;
         EXPECT_GE(indexOf(s.box.journal(), named(standin::kAlertShownRecord)), 0) << r.err;
         s.expectMoved(r, s.target());
       }},
      {"CalledOffTheMainThread", Needs::Nothing,
       [](Scene& s) {
         s.place(s.box.downloads());
         s.expectRunsOn(s.run({}, {}, {"move-from-thread"}));
         auto journal = s.box.journal();
         long posted = indexOf(journal, named("dispatch_async", "main"));
         long returned = indexOf(journal, named("host move returned off the main thread"));
         long shown = indexOf(journal, named(standin::kAlertShownRecord));
         ASSERT_GE(posted, 0);
         EXPECT_GT(returned, posted);
         EXPECT_GT(shown, returned) << "the prompt came before the call returned";
         EXPECT_EQ(journal[returned].args.at(0), "NO") << "in progress before the pass ran";
         EXPECT_EQ(indexOf(journal, named("NSUserDefaults boolForKey:")) > returned, true)
             << "the pass began on the calling thread";
       }},
  };
}

class Relocation : public testing::TestWithParam<Row> {};

TEST_P(Relocation, EndToEnd) {
  const Row& row = GetParam();
  if (row.needs == Needs::Root && !runningAsRoot())
    GTEST_SKIP() << "needs root: the immutable or append-only flag, or a small mounted file system";
  if (row.needs == Needs::LoopDevices && !runningAsRoot()) GTEST_SKIP() << "needs root: loop devices";
  if (row.needs == Needs::LoopDevices && ::access("/dev/loop-control", F_OK) != 0)
    GTEST_SKIP() << "no loop devices on this machine";
  Scene scene;
  row.body(scene);
}

INSTANTIATE_TEST_SUITE_P(Sandbox, Relocation, testing::ValuesIn(rows()),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

// The README's first command, with the build already done: the demo,
// answered from its flags, and what it says on each road.
TEST(RelocationDemo, RunsEachRoadFromFlagsAndSaysWhatHappened) {
  struct Road {
    std::vector<std::string> flags;
    std::vector<std::string> expect;
    int status = 0;
  } roads[] = {
      {{"--answer", "move"}, {"== the relaunched copy reports: running from "}},
      {{"--answer", "refuse-suppress"},
       {"== the box \"Do not show this message again\" was ticked",
        "== the preference moveToApplicationsFolderAlertSuppress is stored in ", "it did not ask again"}},
      {{}, {"== no terminal to ask in and no --answer", "scripts/demo.sh --answer move", "== not moved"}},
      {{"--admin", "--auth", "deny", "--answer", "move"},
       {"== the failure alert \"Could not move to Applications folder\" was shown", "== not moved"}},
      {{"--answer"}, {"scripts/demo.sh: --answer needs a value", "usage: scripts/demo.sh [flags]"}, 2},
      {{"--auth"}, {"scripts/demo.sh: --auth needs a value", "usage: scripts/demo.sh [flags]"}, 2},
  };
  for (auto& road : roads) {
    std::string trace;
    for (auto& f : road.flags) trace += f + " ";
    SCOPED_TRACE(trace);
    std::vector<std::string> args{sourcePath("scripts/demo.sh"), "--build-dir", buildPath("")};
    args.insert(args.end(), road.flags.begin(), road.flags.end());
    auto r =
        run("/bin/bash", args, {{"ORVANE_DEMO_NO_BUILD", "1"}, {"ORVANE_ALERT_ANSWERS", ""}, {"ORVANE_JOURNAL", ""}});
    EXPECT_EQ(r.exitCode, road.status) << r.out << r.err;
    for (auto& line : road.expect)
      EXPECT_NE((r.out + r.err).find(line), std::string::npos) << line << "\n" << r.out << r.err;
  }
}

// The sandbox's path is only text to the demo: a temporary folder whose name
// holds pattern characters is reported on as any other, and left empty; one
// named through a link or with a slash at its end is reported on by its own
// path, which is where the application says it runs from.
TEST(RelocationDemo, SaysWhatHappenedWhateverTheTemporaryFolderIsCalled) {
  testing_support::TempDir dir;
  makeDirs(dir / "real tmp");
  ASSERT_EQ(::symlink((dir / "real tmp").c_str(), (dir / "link tmp").c_str()), 0);
  struct {
    const char* name;   // the folder
    const char* given;  // TMPDIR, from dir
  } rows[] = {
      {"tmp [a-z]*", "tmp [a-z]*"}, {"tmp .^$\\", "tmp .^$\\"},  {"tmp it's", "tmp it's"},
      {"real tmp", "link tmp"},     {"tmp slash", "tmp slash/"},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.given);
    std::string tmp = dir / row.name;
    makeDirs(tmp);
    for (const char* answer : {"refuse", "move"}) {
      SCOPED_TRACE(answer);
      auto r = run("/bin/bash", {sourcePath("scripts/demo.sh"), "--build-dir", buildPath(""), "--answer", answer},
                   {{"ORVANE_DEMO_NO_BUILD", "1"},
                    {"ORVANE_ALERT_ANSWERS", ""},
                    {"ORVANE_JOURNAL", ""},
                    {"TMPDIR", dir / row.given}});
      EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
      EXPECT_NE(r.out.find(std::string(answer) == "move" ? "== the relaunched copy reports: running from " + tmp + "/"
                                                         : "== not moved: the application runs on from " + tmp + "/"),
                std::string::npos)
          << r.out << r.err;
      EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the sandbox stays in " << tmp;
    }
  }
}

// --help prints the flags and names the command, before installing or
// building anything: a cmake that leaves a mark if run must not be run.
TEST(RelocationDemo, HelpBuildsNothing) {
  testing_support::TempDir dir;
  writeFile(dir / "bin/cmake", "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n", 0755);
  writeFile(dir / "bin/apt-get", "#!/bin/sh\ntouch \"$0.ran\"\nexit 1\n", 0755);
  const char* path = std::getenv("PATH");
  auto r = run("/bin/bash", {sourcePath("scripts/demo.sh"), "--help"},
               {{"PATH", dir / "bin" + ":" + (path ? path : "/usr/bin:/bin")}, {"ORVANE_DEMO_NO_BUILD", ""}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("usage: scripts/demo.sh [flags]\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("--answer move|refuse|refuse-suppress"), std::string::npos) << r.out;
  EXPECT_FALSE(exists(dir / "bin/cmake.ran"));
  EXPECT_FALSE(exists(dir / "bin/apt-get.ran"));
}

}  // namespace
