// The relocation pass against a recording fake of everything it uses: what
// it asks, in what order, and what it does with each answer.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "include/orvane/QJMoveApplication.h"
#include "platform/paths.h"
#include "relocation/move_driver.h"

namespace {

using Calls = std::vector<std::string>;

// The settings FakeServices answers from. The defaults describe a pass that gets as far as the
// prompt: a bundle in Downloads, a writable install folder and nothing at the target. A test
// changes only what its case needs. FakeServices keeps its own copy, and its copy, rename and
// delete calls change that copy, so one test cannot disturb another.
struct World {
  bool mainThread = true;
  bool suppressed = false;
  std::optional<std::string> bundle = "/Users/u/Downloads/Tool.app";
  bool nested = false;
  bool inApplications = false;
  bool inDownloads = true;
  std::optional<std::string> device;
  std::optional<std::string> installFolder = "/Applications";
  bool installFolderInHome = false;
  // Looked up by exact path. The install folder alone is writable by default, so a target that
  // exists leads to the administrator route unless the test adds the target here too.
  std::set<std::string> writable = {"/Applications"};
  // The source bundle is not listed by default. It still has an identity, because
  // identityOfItemAtPath accepts the bundle path itself, and DeleteOrTrash answers YES for a path
  // that is not here.
  std::set<std::string> existing;
  std::deque<bool> running;           // answers in order; then NO
  std::set<std::string> undeletable;  // DeleteOrTrash answers NO
  bool copySucceeds = true;
  bool failedCopyLeavesItsPart = false;   // as a copy may on the platform
  bool sourceReplacedDuringCopy = false;  // another folder put at its path
  std::set<std::string> immovable;        // moveItemAtPath answers NO
  // Another path naming the same item (a case-insensitive volume, a hard
  // link); and where a symbolic link leads.
  std::map<std::string, std::string> sameItem;
  std::map<std::string, std::string> links;
  // Becomes the number at the end of the staging names, so it must agree with the 4242 in kNew and
  // kOld.
  int pid = 4242;
  bool authorizedInstallSucceeds = true;
  bool authorizationCanceled = false;
  // The alerts of a pass share this one queue: the prompt takes the first entry and any later
  // alert the next. A case that ends in the failure alert leaves nothing for it, which is why
  // failureAlert expects 1001.
  std::deque<std::pair<long, long>> answers;  // runModal result, checkbox state; then "Do Not Move"
  bool active = false;
  // A key without an entry comes back unchanged, so tests that set no translations compare against
  // the English texts.
  std::map<std::string, std::string> translations;
};

// FakeAlert holds a reference to this class before it is defined, so the FakeAlert methods that
// reach into it are defined after both classes.
class FakeServices;

// Writes what it is told into the calls of its FakeServices, with the alert's number in front.
// Alert steps and service calls thus form one sequence, and a test can check their order against
// each other.
class FakeAlert : public ov::MoveAlert {
 public:
  FakeAlert(FakeServices& s, int n) : s_(s), n_(n) {}
  void setMessageText(const std::string& t) override { rec("message " + t); }
  void setInformativeText(const std::string& t) override { rec("informative " + t); }
  // Hands out 0, 1, 2 in the order the buttons are added. The caller passes that index back to
  // setKeyEquivalent, so "key 1 ESC" in an expected list means the second button.
  size_t addButtonWithTitle(const std::string& t) override {
    rec("button " + t);
    return buttons_++;
  }
  // The escape character is written as ESC to keep it readable in a failed comparison; other keys
  // appear as they are.
  void setKeyEquivalent(size_t b, const std::string& k) override {
    rec("key " + std::to_string(b) + (k == "\x1b" ? " ESC" : " " + k));
  }
  void setShowsSuppressionButton(bool shows) override {
    rec(std::string("suppression ") + (shows ? "shown" : "hidden"));
  }
  void setSuppressionButtonControlSize(long size) override { rec("suppression size " + std::to_string(size)); }
  void setSuppressionButtonSmallSystemFont() override { rec("suppression small system font"); }
  long runModal() override;
  long suppressionButtonState() override;

 private:
  void rec(const std::string& what);
  FakeServices& s_;
  int n_;
  size_t buttons_ = 0;
  // Filled by runModal from the same entry that gave the result, so the checkbox state belongs to
  // the answer just given. It stays 0 when the queue was empty.
  long state_ = 0;
};

// Answers from the World and records the questions as text in calls. The identity, link, process
// number and translation queries leave no entry there, so the expected lists do not depend on how
// often they are made.
class FakeServices : public ov::MoveServices {
 public:
  explicit FakeServices(World w) : w(std::move(w)) {}
  World w;
  Calls calls;
  int alerts = 0;
  // Kept apart from calls: only the localisation test looks at key, value and table, and the other
  // tests need not list the lookups.
  std::vector<std::tuple<std::string, std::string, std::string>> lookups;
  std::vector<std::pair<std::string, size_t>> identities;  // path, calls made before
  // Added to the file number of the bundle path. Raising it makes the item at that path look like
  // a different one while the path stays the same.
  unsigned long long sourceGeneration = 0;

  void rec(std::string c) { calls.push_back(std::move(c)); }
  static std::string yn(bool b) { return b ? "YES" : "NO"; }

  bool isMainThread() override {
    rec("isMainThread");
    return w.mainThread;
  }
  // Only records the request and does not run the work. A null function gets a text of its own, so
  // the off-main-thread case fails if the pass forgets to hand on the function it was given.
  void dispatchAsyncMain(void (*work)()) override { rec(work ? "dispatchAsyncMain" : "dispatchAsyncMain (null)"); }
  bool boolForKey(const std::string& key) override {
    rec("boolForKey " + key);
    return w.suppressed;
  }
  void setBoolForKey(bool value, const std::string& key) override { rec("setBoolForKey " + yn(value) + " " + key); }
  std::optional<std::string> mainBundlePath() override {
    rec("mainBundlePath");
    return w.bundle;
  }
  bool IsApplicationAtPathNested(const std::string& p) override {
    rec("IsApplicationAtPathNested " + p);
    return w.nested;
  }
  bool IsInApplicationsFolder(const std::string& p) override {
    rec("IsInApplicationsFolder " + p);
    return w.inApplications;
  }
  bool IsInDownloadsFolder(const std::string& p) override {
    rec("IsInDownloadsFolder " + p);
    return w.inDownloads;
  }
  std::optional<std::string> ContainingDiskImageDevice(const std::string& p) override {
    rec("ContainingDiskImageDevice " + p);
    return w.device;
  }
  // Records the flag before writing it. The expected "flag before NO" therefore proves that the
  // pass sets its variable to NO first and does not rely on this call to do so.
  std::optional<std::string> PreferredInstallLocation(bool* inHome) override {
    rec(std::string("PreferredInstallLocation flag before ") + (inHome ? yn(*inHome) : "null"));
    if (inHome) *inHome = w.installFolderInHome;
    return w.installFolder;
  }
  // Uses up one answer per question, which lets a case make the target start or quit between two
  // questions of the same pass.
  bool IsApplicationAtPathRunning(const std::string& p) override {
    rec("IsApplicationAtPathRunning " + p);
    if (w.running.empty()) return false;
    bool r = w.running.front();
    w.running.pop_front();
    return r;
  }
  bool isWritableFileAtPath(const std::string& p) override {
    rec("isWritableFileAtPath " + p);
    return w.writable.count(p) > 0;
  }
  bool fileExistsAtPath(const std::string& p) override {
    rec("fileExistsAtPath " + p);
    return w.existing.count(p) > 0;
  }
  // Items are those in `existing` and every folder on the way to the bundle
  // and the install folder; queries are not calls the user could notice, so
  // they are kept apart, with where in the calls they came.
  std::optional<ov::ItemIdentity> identityOfItemAtPath(const std::string& p) override {
    identities.emplace_back(p, calls.size());
    // The path is standardised first, so spellings that standardise alike share one identity, and
    // sameItem is then searched with the standardised form.
    std::string key = pf::path::stringByStandardizingPath(p);
    if (auto same = w.sameItem.find(key); same != w.sameItem.end()) key = same->second;
    // The slash added to the key keeps a folder from matching a longer name: "/App" is not on the
    // way to "/Applications/Tool.app". The root needs its own test because "/" plus a slash would
    // match nothing, and an empty key is shut out because a lone slash would match every absolute
    // path.
    auto onTheWay = [&](const std::optional<std::string>& to) {
      return to && !key.empty() && (*to == key || key == "/" || to->rfind(key + "/", 0) == 0);
    };
    // The bundle path and its parents count as present whatever the calls did, so the source keeps
    // an identity even after DeleteOrTrash.
    if (!w.existing.count(key) && !onTheWay(w.bundle) && !onTheWay(w.installFolder)) return std::nullopt;
    // The hash gives equal keys equal numbers. Two paths that sameItem maps to one key are
    // therefore the same item to the pass.
    unsigned long long file = std::hash<std::string>{}(key);
    if (w.bundle && key == *w.bundle) file += sourceGeneration;
    return ov::ItemIdentity{1, file};
  }
  std::string stringByResolvingSymlinksInPath(const std::string& p) override {
    auto link = w.links.find(p);
    return link == w.links.end() ? p : link->second;
  }
  // Refuses a missing source and a name already taken. A pass that renamed the new copy before
  // moving the old one aside would fail here. Immovable items are matched by the path they leave,
  // so with kNew immovable the old copy can still be moved back from kOld.
  bool moveItemAtPath(const std::string& from, const std::string& to) override {
    rec("moveItemAtPath " + from + " " + to);
    if (w.immovable.count(from) || !w.existing.count(from) || w.existing.count(to)) return false;
    w.existing.erase(from);
    w.existing.insert(to);
    return true;
  }
  int processIdentifier() override { return w.pid; }
  // The attempt is recorded before the answer is decided, so a refused deletion leaves the same
  // entry as a successful one. A test sees the difference only in what the pass does next.
  bool DeleteOrTrash(const std::string& p) override {
    rec("DeleteOrTrash " + p);
    if (w.undeletable.count(p)) return false;
    w.existing.erase(p);
    return true;
  }
  // The source is replaced while the copy runs, before the answer is given, so an identity taken
  // after this call differs from one taken before it. A failed copy leaves something at its
  // destination only when the World says so.
  bool CopyBundle(const std::string& s, const std::string& d) override {
    rec("CopyBundle " + s + " " + d);
    if (w.sourceReplacedDuringCopy) ++sourceGeneration;
    if (w.copySucceeds || w.failedCopyLeavesItsPart) w.existing.insert(d);
    return w.copySucceeds;
  }
  // Canceled is written on every call and is YES only together with a NO answer. The destination
  // is not added to existing, as the tests look only at the calls.
  bool AuthorizedInstall(const std::string& s, const std::string& d, bool* canceled) override {
    rec("AuthorizedInstall " + s + " " + d);
    if (w.sourceReplacedDuringCopy) ++sourceGeneration;
    *canceled = !w.authorizedInstallSucceeds && w.authorizationCanceled;
    return w.authorizedInstallSucceeds;
  }
  void Relaunch(const std::string& d) override { rec("Relaunch " + d); }
  // Notes the full lookup before answering; the answer depends on the key alone, not on the value
  // or table.
  std::string localizedString(const std::string& key, const std::string& value, const std::string& table) override {
    lookups.emplace_back(key, value, table);
    auto t = w.translations.find(key);
    return t == w.translations.end() ? key : t->second;
  }
  // Numbers start at 1. The prompt is the first alert of a pass, so a running-copy or failure
  // alert that follows it is alert 2 or later.
  std::unique_ptr<ov::MoveAlert> newAlert() override { return std::make_unique<FakeAlert>(*this, ++alerts); }
  bool isActive() override {
    rec("isActive");
    return w.active;
  }
  void activateIgnoringOtherApps(bool b) override { rec("activateIgnoringOtherApps " + yn(b)); }
  void log(const std::string& line) override { rec("log " + line); }
  // Joins program and arguments with blanks, so the record shows their order and text but not
  // where one argument ends and the next begins.
  void launch(const std::string& program, const std::vector<std::string>& args, bool wait) override {
    std::string c = "launch " + program;
    for (auto& a : args) c += " " + a;
    rec(c + (wait ? " (wait)" : " (no wait)"));
  }
  // Returns, unlike a real exit, so whatever the pass did afterwards would show up as extra calls.
  // It also records the flag at this moment: the expected "in progress NO" means the flag is
  // lowered before the process is ended.
  void exitProcess(int status) override {
    rec("exit " + std::to_string(status) + " in progress " + yn(ov::MoveIsInProgress()));
  }
};

void FakeAlert::rec(const std::string& what) {
  s_.rec("alert " + std::to_string(n_) + " " + what);
}
// With no answer queued the result is 1001, the refusal, so a test that says nothing about answers
// moves nothing. The flag is recorded here to show that it is YES while an alert is up.
long FakeAlert::runModal() {
  long result = 1001;
  if (!s_.w.answers.empty()) {
    std::tie(result, state_) = s_.w.answers.front();
    s_.w.answers.pop_front();
  }
  rec("runModal in progress " + FakeServices::yn(ov::MoveIsInProgress()) + " -> " + std::to_string(result));
  return result;
}
long FakeAlert::suppressionButtonState() {
  rec("suppression state " + std::to_string(state_));
  return state_;
}

// Only has to be a function that is not null, to be handed to dispatchAsyncMain. The fake does not
// call it.
void mainQueueWork() {}

// Runs one whole pass and returns a copy of the calls; identities and lookups are read from the
// fake itself afterwards.
Calls run(FakeServices& s) {
  ov::RunMovePass(s, &mainQueueWork);
  return s.calls;
}

const std::string kSource = "/Users/u/Downloads/Tool.app";
const std::string kTarget = "/Applications/Tool.app";
// Beside the target: the new copy on its way in, the old one on its way out.
const std::string kNew = "/Applications/.Tool.app.new-4242";
// Both names start with a dot, carry the process number from World::pid and lie in the target's
// own folder. A staging name already in use gets "-2" at its end, as StagingNamesTakenAreSkipped
// expects.
const std::string kOld = "/Applications/.Tool.app.old-4242";

// What every pass that gets past the placement test asks first.
Calls planCalls(const std::string& source = kSource, const std::string& folder = "/Applications",
                bool targetExists = false, const std::string& target = kTarget) {
  // The order matters, since the comparison is exact. A bundle that is nested or outside the
  // Applications folder gets past the fifth entry; one already in place stops there.
  Calls c = {"isMainThread",
             "boolForKey moveToApplicationsFolderAlertSuppress",
             "mainBundlePath",
             "IsApplicationAtPathNested " + source,
             "IsInApplicationsFolder " + source,
             "ContainingDiskImageDevice " + source,
             "PreferredInstallLocation flag before NO",
             "isWritableFileAtPath " + folder,
             "fileExistsAtPath " + target};
  // The target's own writability is asked about only when the target exists and the folder is
  // writable. A folder that is not writable settles the need for a password, so such callers pass
  // NO here even if a target exists.
  if (targetExists) c.push_back("isWritableFileAtPath " + target);
  return c;
}

// The texts are set, then the buttons in the order accept, refuse. The first button therefore
// answers 1000 and the second 1001, and Escape belongs to the refusal. The suppression box is set
// up before the alert runs.
Calls promptCalls(const std::string& message, const std::string& informative, long answer, bool activates = true) {
  Calls c = {"alert 1 message " + message,
             "alert 1 informative " + informative,
             "alert 1 button Move to Applications Folder",
             "alert 1 button Do Not Move",
             "alert 1 key 1 ESC",
             "alert 1 suppression shown",
             "alert 1 suppression size 1",
             "alert 1 suppression small system font",
             "isActive"};
  // Left out when the application is already active, since the pass then has no need to bring it
  // forward.
  if (activates) c.push_back("activateIgnoringOtherApps YES");
  c.push_back("alert 1 runModal in progress YES -> " + std::to_string(answer));
  return c;
}

// Puts expected sequences together in order. C++ does not allow a bare braced list as an operand,
// hence the Calls in front of each list in the cases.
Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Must stay above the texts built from it: constants in one source file are initialised from top
// to bottom, and a later kFirst would still be unconstructed when they use it.
const std::string kFirst = "I can move myself to the Applications folder if you'd like.";
const std::string kDownloads = kFirst + " This will keep your Downloads folder uncluttered.";
const std::string kAdmin = kFirst + " Note that this will require an administrator password.";
const std::string kMessage = "Move to Applications folder?";

// The failure alert gets a message and nothing else, no button or informative text. The number is
// 2 right after the prompt and higher if running-copy alerts came between.
Calls failureAlert(int n) {
  auto a = "alert " + std::to_string(n);
  return {a + " message Could not move to Applications folder", a + " runModal in progress YES -> 1001"};
}

// The log line comes before the alert. An answer of 1000 makes the pass ask about the target
// again; 1001 ends it by opening the running copy.
Calls runningAlert(int n, long answer) {
  auto a = "alert " + std::to_string(n);
  return {"log INFO -- Switching to an already running version",
          a + " message Application is running please quite application before continue or cancel installation",
          a + " button Continue", a + " button Cancel", a + " runModal in progress YES -> " + std::to_string(answer)};
}

// The copy to its staging name, the target asked about again, and the
// renames that put the copy in its place; an old copy goes aside first and
// is removed last.
Calls copiedIntoPlace(bool oldCopy, const std::string& source = kSource) {
  // Three calls without an old copy, six with one. The old copy is deleted only after the new one
  // holds the name, because until then it may have to be moved back.
  Calls c = {"CopyBundle " + source + " " + kNew, "fileExistsAtPath " + kTarget};
  if (oldCopy) c.insert(c.end(), {"IsApplicationAtPathRunning " + kTarget, "moveItemAtPath " + kTarget + " " + kOld});
  c.push_back("moveItemAtPath " + kNew + " " + kTarget);
  if (oldCopy) c.push_back("DeleteOrTrash " + kOld);
  return c;
}

// The end of a pass whose source may be removed: neither nested nor on a disk image, and still the
// item that was copied. Other endings are spelled out in their cases.
Calls movedCalls(const std::string& source = kSource, const std::string& target = kTarget) {
  return {"DeleteOrTrash " + source, "Relaunch " + target, "exit 0 in progress NO"};
}

// An older copy at the target that this user may replace, and the prompt
// answered with "Move to Applications Folder".
void withOldCopy(World& w) {
  // The target has to be both existing and writable. Without the second entry the pass would take
  // the administrator route and never reach the staging steps.
  w.existing = {kTarget};
  w.writable.insert(kTarget);
  w.answers = {{1000, 0}};
}

// Everything up to the acceptance, with an older copy at the target.
Calls acceptedOverOldCopy() {
  return planCalls(kSource, "/Applications", true) + Calls{"IsInDownloadsFolder " + kSource} +
         promptCalls(kMessage, kDownloads, 1000) + Calls{"log INFO -- Moving myself to the Applications folder"};
}

// The setup changes a default World, and expected is the complete list of calls from start to end,
// so a call that is missing, extra or out of place fails the case.
struct Case {
  const char* name;
  std::function<void(World&)> setUp;
  Calls expected;
};

std::vector<Case> cases() {
  // Follows an accepted prompt on either install route. Cases with an old copy get it through
  // acceptedOverOldCopy and must not add it again.
  const Calls accepted = {"log INFO -- Moving myself to the Applications folder"};
  return {
      {"OffTheMainThreadOnlyPosts", [](World& w) { w.mainThread = false; }, {"isMainThread", "dispatchAsyncMain"}},
      {"SuppressedDoesNothing",
       [](World& w) { w.suppressed = true; },
       {"isMainThread", "boolForKey moveToApplicationsFolderAlertSuppress"}},
      {"NoBundleNothingToMove",
       [](World& w) { w.bundle = std::nullopt; },
       {"isMainThread", "boolForKey moveToApplicationsFolderAlertSuppress", "mainBundlePath"}},
      {"AlreadyInPlace",
       [](World& w) {
         w.bundle = kTarget;
         w.inApplications = true;
       },
       {"isMainThread", "boolForKey moveToApplicationsFolderAlertSuppress", "mainBundlePath",
        "IsApplicationAtPathNested " + kTarget, "IsInApplicationsFolder " + kTarget}},
      {"NestedInsideApplicationsIsOffered",
       [](World& w) {
         // Being inside the Applications folder does not end the pass when the bundle is nested in
         // another application. The placement question is still asked, and its YES is outweighed.
         w.bundle = "/Applications/Suite.app/Contents/Tool.app";
         w.nested = true;
         w.inApplications = true;
         w.inDownloads = false;
       },
       planCalls("/Applications/Suite.app/Contents/Tool.app") +
           Calls{"IsInDownloadsFolder /Applications/Suite.app/Contents/Tool.app"} +
           promptCalls(kMessage, kFirst, 1001) + Calls{"alert 1 suppression state 0"}},
      {"RefusedUncheckedStoresNothing", [](World&) {},
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1001) +
           Calls{"alert 1 suppression state 0"}},
      {"RefusedCheckedStoresThePreference",
       [](World& w) {
         // The checkbox counts only with a refusal: state 1 stores the preference, while state 0
         // in the case above stores nothing.
         w.answers = {{1001, 1}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1001) +
           Calls{"alert 1 suppression state 1", "setBoolForKey YES moveToApplicationsFolderAlertSuppress"}},
      {"AnyOtherResultIsARefusal",
       [](World& w) {
         // 1002 belongs to neither button. Only 1000 starts the move; any other result is handled
         // like "Do Not Move", including the look at the checkbox.
         w.answers = {{1002, 0}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1002) +
           Calls{"alert 1 suppression state 0"}},
      {"AcceptedCheckedStoresNothingAndMoves",
       [](World& w) {
         // After an acceptance the checkbox state is not even read, so there is no "suppression
         // state" entry.
         w.answers = {{1000, 1}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1000) + accepted +
           Calls{"fileExistsAtPath " + kTarget} + copiedIntoPlace(false) + movedCalls()},
      {"AlreadyActiveIsNotActivated",
       [](World& w) {
         w.active = true;
         w.inDownloads = false;
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kFirst, 1001, false) +
           Calls{"alert 1 suppression state 0"}},
      {"HomeFolderMessage",
       [](World& w) {
         w.installFolder = "/Users/u/Applications";
         w.installFolderInHome = true;
         // Replaces the default set, because writability is matched by exact path and the folder
         // in the home directory would otherwise lead to the password text.
         w.writable = {"/Users/u/Applications"};
       },
       planCalls(kSource, "/Users/u/Applications", false, "/Users/u/Applications/Tool.app") +
           Calls{"IsInDownloadsFolder " + kSource} +
           promptCalls("Move to Applications folder in your Home folder?", kDownloads, 1001) +
           Calls{"alert 1 suppression state 0"}},
      {"FolderNotWritableNeedsAdminAndSkipsTheDownloadsTest",
       [](World& w) {
         // Needing a password decides the informative text, so whether the bundle is in Downloads
         // no longer matters and is not asked. The authorized install is given the final target,
         // not a staging name, and no renames follow.
         w.writable = {};
         w.answers = {{1000, 0}};
       },
       planCalls() + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget} + movedCalls()},
      {"TargetNotWritableNeedsAdmin",
       [](World& w) {
         // The folder is writable but the old copy in it is not, which is enough to need a
         // password.
         w.existing = {kTarget};
         w.answers = {{1000, 0}};
       },
       planCalls(kSource, "/Applications", true) + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget} + movedCalls()},
      {"AuthorizationCanceled",
       [](World& w) {
         // A canceled authorization ends the pass with a log line and no failure alert, unlike the
         // failed one in the next case.
         w.writable = {};
         w.answers = {{1000, 0}};
         w.authorizedInstallSucceeds = false;
         w.authorizationCanceled = true;
       },
       planCalls() + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget,
                 "log INFO -- Not moving because user canceled authorization"}},
      {"AuthorizationFailed",
       [](World& w) {
         w.writable = {};
         w.answers = {{1000, 0}};
         w.authorizedInstallSucceeds = false;
       },
       planCalls() + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget,
                 "log ERROR -- Could not copy myself to /Applications with authorization"} +
           failureAlert(2)},
      {"NoInstallFolderFailsThroughTheAuthorizedInstall",
       [](World& w) {
         // Without a folder there is nothing to test for writability, so those questions drop out
         // and the prompt asks for a password. The entry ending in a blank shows that the
         // destination is empty.
         w.installFolder = std::nullopt;
         w.answers = {{1000, 0}};
         w.authorizedInstallSucceeds = false;
       },
       Calls{"isMainThread", "boolForKey moveToApplicationsFolderAlertSuppress", "mainBundlePath",
             "IsApplicationAtPathNested " + kSource, "IsInApplicationsFolder " + kSource,
             "ContainingDiskImageDevice " + kSource, "PreferredInstallLocation flag before NO"} +
           promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " ",
                 "log ERROR -- Could not copy myself to /Applications with authorization"} +
           failureAlert(2)},
      {"OldTargetReplacedOnlyOnceTheCopyStands", [](World& w) { withOldCopy(w); },
       acceptedOverOldCopy() + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           copiedIntoPlace(true) + movedCalls()},
      {"OldTargetThatCannotGoAsideFailsAndStays",
       [](World& w) {
         // The first rename is refused, so the old copy never leaves its name. The staged copy has
         // to be deleted, or it would stay behind as a hidden folder beside the target.
         withOldCopy(w);
         w.immovable = {kTarget};
       },
       acceptedOverOldCopy() +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "CopyBundle " + kSource + " " + kNew, "fileExistsAtPath " + kTarget,
                 "IsApplicationAtPathRunning " + kTarget, "moveItemAtPath " + kTarget + " " + kOld,
                 "DeleteOrTrash " + kNew, "log ERROR -- Could not copy myself to " + kTarget} +
           failureAlert(2)},
      {"NewCopyThatCannotTakeTheNamePutsTheOldOneBack",
       [](World& w) {
         // The old copy has gone aside, then the new one is refused the target name. The old one
         // is moved back before the staged copy is deleted, so the application is in place again
         // when the failure is reported.
         withOldCopy(w);
         w.immovable = {kNew};
       },
       acceptedOverOldCopy() +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "CopyBundle " + kSource + " " + kNew, "fileExistsAtPath " + kTarget,
                 "IsApplicationAtPathRunning " + kTarget, "moveItemAtPath " + kTarget + " " + kOld,
                 "moveItemAtPath " + kNew + " " + kTarget, "moveItemAtPath " + kOld + " " + kTarget,
                 "DeleteOrTrash " + kNew, "log ERROR -- Could not copy myself to " + kTarget} +
           failureAlert(2)},
      {"OldCopyThatStaysAfterTheMoveIsNoFailure",
       [](World& w) {
         // The refused deletion leaves the same entry as a granted one, so the list equals that of
         // the plain replacement: no log line and no alert follow.
         withOldCopy(w);
         w.undeletable = {kOld};
       },
       acceptedOverOldCopy() + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           copiedIntoPlace(true) + movedCalls()},
      {"StagingNamesTakenAreSkipped",
       [](World& w) {
         // The new copy goes to the name with "-2", and neither item already there is moved or
         // deleted. The taken old name plays no part, because nothing stands at the target to be
         // put aside.
         w.existing = {kNew, kOld};
         w.answers = {{1000, 0}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1000) + accepted +
           Calls{"fileExistsAtPath " + kTarget, "CopyBundle " + kSource + " " + kNew + "-2",
                 "fileExistsAtPath " + kTarget, "moveItemAtPath " + kNew + "-2 " + kTarget} +
           movedCalls()},
      {"RunningTargetContinueTwiceThenReplaced",
       [](World& w) {
         withOldCopy(w);
         // Three answers for four questions. The first two bring up alerts 2 and 3, the third lets
         // the copy start, and the question after the copy finds the queue empty and gets NO.
         w.running = {true, true, false};
         w.answers = {{1000, 0}, {1000, 0}, {1000, 0}};
       },
       acceptedOverOldCopy() + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           runningAlert(2, 1000) + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           runningAlert(3, 1000) + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           copiedIntoPlace(true) + movedCalls()},
      {"RunningTargetCancelOpensItAndEnds",
       [](World& w) {
         withOldCopy(w);
         // Cancel ends the pass before any copy is made: the running version is opened, the
         // process exits, and the source stays where it is.
         w.running = {true};
         w.answers = {{1000, 0}, {1001, 0}};
       },
       acceptedOverOldCopy() + Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget} +
           runningAlert(2, 1001) + Calls{"launch /usr/bin/open " + kTarget + " (wait)", "exit 0 in progress NO"}},
      {"StartedDuringTheCopyIsAskedAboutAgainCancelDropsTheCopy",
       [](World& w) {
         withOldCopy(w);
         // NO before the copy, YES after it: the target was started while the copy was being made.
         // The staged copy is deleted before the running version is opened, as nothing would
         // remove it after the exit.
         w.running = {false, true};
         w.answers = {{1000, 0}, {1001, 0}};
       },
       acceptedOverOldCopy() +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "CopyBundle " + kSource + " " + kNew, "fileExistsAtPath " + kTarget,
                 "IsApplicationAtPathRunning " + kTarget} +
           runningAlert(2, 1001) +
           Calls{"DeleteOrTrash " + kNew, "launch /usr/bin/open " + kTarget + " (wait)", "exit 0 in progress NO"}},
      {"StartedDuringTheCopyContinueReplacesItOnceQuit",
       [](World& w) {
         withOldCopy(w);
         // After Continue, existence and running are asked again and the renames follow at once.
         // There is no second CopyBundle: the staged copy is kept while the user quits the
         // application.
         w.running = {false, true, false};
         w.answers = {{1000, 0}, {1000, 0}};
       },
       acceptedOverOldCopy() +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "CopyBundle " + kSource + " " + kNew, "fileExistsAtPath " + kTarget,
                 "IsApplicationAtPathRunning " + kTarget} +
           runningAlert(2, 1000) +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "moveItemAtPath " + kTarget + " " + kOld, "moveItemAtPath " + kNew + " " + kTarget,
                 "DeleteOrTrash " + kOld} +
           movedCalls()},
      {"CopyFailure",
       [](World& w) {
         // The failed copy left nothing at the staging name, so no deletion is expected. The next
         // case has a part to remove.
         w.copySucceeds = false;
         w.answers = {{1000, 0}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1000) + accepted +
           Calls{"fileExistsAtPath " + kTarget, "CopyBundle " + kSource + " " + kNew,
                 "log ERROR -- Could not copy myself to " + kTarget} +
           failureAlert(2)},
      {"CopyFailureRemovesWhatItLeftAndKeepsTheOldCopy",
       [](World& w) {
         // Only the staging name has been written to when the copy fails, so removing the part is
         // enough and the old copy needs no restoring.
         withOldCopy(w);
         w.copySucceeds = false;
         w.failedCopyLeavesItsPart = true;
       },
       acceptedOverOldCopy() +
           Calls{"fileExistsAtPath " + kTarget, "IsApplicationAtPathRunning " + kTarget,
                 "CopyBundle " + kSource + " " + kNew, "DeleteOrTrash " + kNew,
                 "log ERROR -- Could not copy myself to " + kTarget} +
           failureAlert(2)},
      {"SourceNotRemovedIsOnlyAWarning",
       [](World& w) {
         // The new copy already stands at the target, so a source that cannot be deleted must not
         // stop the relaunch.
         w.undeletable = {kSource};
         w.answers = {{1000, 0}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1000) + accepted +
           Calls{"fileExistsAtPath " + kTarget} + copiedIntoPlace(false) +
           Calls{"DeleteOrTrash " + kSource,
                 "log WARNING -- Could not delete application after moving it to Applications folder",
                 "Relaunch " + kTarget, "exit 0 in progress NO"}},
      {"SourceReplacedDuringTheCopyIsNotRemoved",
       [](World& w) {
         // The generation goes from 0 to 1 during the copy, so the item at the source path is no
         // longer the one copied. The pass logs the same warning as for a refused deletion, but
         // does not attempt one.
         w.sourceReplacedDuringCopy = true;
         w.answers = {{1000, 0}};
       },
       planCalls() + Calls{"IsInDownloadsFolder " + kSource} + promptCalls(kMessage, kDownloads, 1000) + accepted +
           Calls{"fileExistsAtPath " + kTarget} + copiedIntoPlace(false) +
           Calls{"log WARNING -- Could not delete application after moving it to Applications folder",
                 "Relaunch " + kTarget, "exit 0 in progress NO"}},
      {"SourceReplacedDuringTheAuthorizedInstallIsNotRemoved",
       [](World& w) {
         // The same rule on the administrator route, where AuthorizedInstall raises the
         // generation.
         w.writable = {};
         w.sourceReplacedDuringCopy = true;
         w.answers = {{1000, 0}};
       },
       planCalls() + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget,
                 "log WARNING -- Could not delete application after moving it to Applications folder",
                 "Relaunch " + kTarget, "exit 0 in progress NO"}},
      // Without the source's identity at the copy, nothing shows that the
      // bundle there afterwards is the one copied.
      {"SourceWithoutAnIdentityIsNotRemoved",
       [](World& w) {
         w.writable = {};
         // "/nowhere" neither exists nor lies on the way to the bundle or the install folder, so
         // the source has no identity at any time.
         w.sameItem = {{kSource, "/nowhere"}};
         w.answers = {{1000, 0}};
       },
       planCalls() + promptCalls(kMessage, kAdmin, 1000) + accepted +
           Calls{"AuthorizedInstall " + kSource + " " + kTarget,
                 "log WARNING -- Could not delete application after moving it to Applications folder",
                 "Relaunch " + kTarget, "exit 0 in progress NO"}},
      {"NestedUnderAnotherNameIsMoved",
       [](World& w) {
         // The source sits inside Suite.app and the target beside it, so the move can go ahead. A
         // nested source is not deleted, and no warning is logged, since it is part of the
         // application around it.
         w.bundle = "/Applications/Suite.app/Contents/Tool.app";
         w.nested = true;
         w.inApplications = true;
         w.inDownloads = false;
         w.answers = {{1000, 0}};
       },
       planCalls("/Applications/Suite.app/Contents/Tool.app") +
           Calls{"IsInDownloadsFolder /Applications/Suite.app/Contents/Tool.app"} +
           promptCalls(kMessage, kFirst, 1000) + accepted + Calls{"fileExistsAtPath " + kTarget} +
           copiedIntoPlace(false, "/Applications/Suite.app/Contents/Tool.app") +
           Calls{"Relaunch " + kTarget, "exit 0 in progress NO"}},
      {"DiskImageSourceStaysAndIsDetached",
       [](World& w) {
         // A source on a disk image is not deleted. The image is detached instead, by a background
         // shell that sleeps 5 seconds first; the launch does not wait for it, and the exit
         // follows at once.
         w.bundle = "/Volumes/Tool/Tool.app";
         w.inDownloads = false;
         w.device = "/dev/disk4s1";
         w.answers = {{1000, 0}};
       },
       planCalls("/Volumes/Tool/Tool.app") + Calls{"IsInDownloadsFolder /Volumes/Tool/Tool.app"} +
           promptCalls(kMessage, kFirst, 1000) + accepted + Calls{"fileExistsAtPath " + kTarget} +
           copiedIntoPlace(false, "/Volumes/Tool/Tool.app") +
           Calls{"Relaunch " + kTarget,
                 "launch /bin/sh -c (/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/disk4s1') & (no wait)",
                 "exit 0 in progress NO"}},
      {"NestedSourceOnADiskImageNeitherRemovedNorDetached",
       [](World& w) {
         // Nesting outweighs the device: with both set, the pass neither deletes the source nor
         // detaches the image it lies on.
         w.bundle = "/Volumes/Tool/Suite.app/Tool.app";
         w.nested = true;
         w.inDownloads = false;
         w.device = "/dev/disk4s1";
         w.answers = {{1000, 0}};
       },
       planCalls("/Volumes/Tool/Suite.app/Tool.app") + Calls{"IsInDownloadsFolder /Volumes/Tool/Suite.app/Tool.app"} +
           promptCalls(kMessage, kFirst, 1000) + accepted + Calls{"fileExistsAtPath " + kTarget} +
           copiedIntoPlace(false, "/Volumes/Tool/Suite.app/Tool.app") +
           Calls{"Relaunch " + kTarget, "exit 0 in progress NO"}},
  };
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case. Without it a
// failing parameter would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class PassTest : public testing::TestWithParam<Case> {};

TEST_P(PassTest, AsksAndActsInOrder) {
  World w;
  GetParam().setUp(w);
  // The flag is global to the process, so a pass that left it YES would spoil later tests; both
  // the C++ and the C query are checked after the run.
  FakeServices s(w);
  EXPECT_EQ(run(s), GetParam().expected);
  EXPECT_FALSE(ov::MoveIsInProgress()) << "every end leaves the flag NO";
  EXPECT_EQ(QJMoveIsInProgress(), 0);
}

// The name field becomes part of the test's name, so a new case needs one that is unique, not
// empty and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Driver, PassTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Targets that are, or hold, what must stay: the pass ends in the failure
// alert before anything is removed or copied, on either install path.
struct UnsafeTarget {
  const char* name;
  std::string bundle;
  // The install folder joined with the bundle's last component, spelled as the calls and the log
  // show it. A bundle path of "/" or "" gives "/Applications" itself, and one ending in ".." gives
  // "/Applications/..".
  std::string target;
  std::function<void(World&)> setUp;
};

std::vector<UnsafeTarget> unsafeTargets() {
  // This path lies inside kTarget, so moving the target aside would take the source along. One
  // entry uses it directly, another reaches it through a symbolic link from the Desktop.
  const std::string nested = "/Applications/Tool.app/Contents/Library/Tool.app";
  return {
      {"NestedInAnApplicationOfTheSameName", nested, kTarget,
       [](World& w) {
         w.nested = true;
         w.inApplications = true;
       }},
      {"BundlePathIsTheRoot", "/", "/Applications", [](World&) {}},
      {"BundlePathIsEmpty", "", "/Applications", [](World&) {}},
      {"BundlePathEndsInDot", "/Users/u/Downloads/.", "/Applications/.", [](World&) {}},
      {"BundlePathEndsInDotDot", "/Users/u/Downloads/..", "/Applications/..", [](World&) {}},
      {"TargetIsTheSourceUnderAnotherName", kSource, kTarget, [](World& w) { w.sameItem[kTarget] = kSource; }},
      {"TargetHoldsTheSourceThroughALink", "/Users/u/Desktop/Tool.app", kTarget,
       [nested](World& w) { w.links["/Users/u/Desktop/Tool.app"] = nested; }},
      {"TargetIsTheInstallFolderUnderAnotherName", kSource, kTarget,
       [](World& w) { w.sameItem[kTarget] = "/Applications"; }},
  };
}

void PrintTo(const UnsafeTarget& c, std::ostream* os) {
  *os << c.name;
}

class UnsafeTargetTest : public testing::TestWithParam<UnsafeTarget> {};

TEST_P(UnsafeTargetTest, FailsBeforeAnythingIsRemoved) {
  const UnsafeTarget& c = GetParam();
  // Both routes are tried because the check has to come before either of them: CopyBundle without
  // authorization, AuthorizedInstall with it.
  for (bool admin : {false, true}) {
    SCOPED_TRACE(admin ? "with authorization" : "without");
    World w;
    w.bundle = c.bundle;
    w.inDownloads = false;
    w.existing = {c.target};
    if (admin)
      w.writable = {};
    else
      w.writable.insert(c.target);
    w.answers = {{1000, 0}};
    // Runs after the common settings so that what the entry sets has the last word.
    c.setUp(w);
    FakeServices s(w);
    Calls expected = planCalls(c.bundle, "/Applications", !admin, c.target);  // the folder decides first
    if (!admin) expected.push_back("IsInDownloadsFolder " + c.bundle);
    expected = expected + promptCalls(kMessage, admin ? kAdmin : kFirst, 1000) +
               Calls{"log INFO -- Moving myself to the Applications folder",
                     "log ERROR -- Could not copy myself to " + c.target} +
               failureAlert(2);
    // The failure log comes straight after the acceptance, with no question about the target, no
    // copy and no deletion between. Its text is the same on both routes and names the target,
    // unlike the log of a failed authorization.
    EXPECT_EQ(run(s), expected);
    EXPECT_FALSE(ov::MoveIsInProgress());
  }
}

INSTANTIATE_TEST_SUITE_P(Driver, UnsafeTargetTest, testing::ValuesIn(unsafeTargets()),
                         [](const testing::TestParamInfo<UnsafeTarget>& i) { return std::string(i.param.name); });

// The source's identity is taken before the copy starts and again before
// the source is removed.
TEST(Driver, SourceIdentityIsTakenBeforeTheCopyAndBeforeTheRemoval) {
  World w;
  w.answers = {{1000, 0}};
  FakeServices s(w);
  auto calls = run(s);
  // Gives the position of a call, or the size of the list when the call is missing.
  auto at = [&](const std::string& call) {
    return static_cast<size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  };
  size_t copy = at("CopyBundle " + kSource + " " + kNew), removal = at("DeleteOrTrash " + kSource);
  // Makes sure the source was removed at all; without that there would be no removal to compare
  // the identity queries with.
  ASSERT_LT(removal, calls.size());
  std::vector<size_t> asked;
  for (auto& [path, before] : s.identities)
    if (path == kSource) asked.push_back(before);
  // The stored number is how many calls came before the query. The copy is entry 23 here and the
  // removal entry 26, so a query with 23 or less came before the copy, and one with 24 to 26 came
  // after it and before the removal.
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](size_t b) { return b <= copy; }));
  EXPECT_TRUE(std::any_of(asked.begin(), asked.end(), [&](size_t b) { return b > copy && b <= removal; }));
}

// A pass that ends before an offer is due leaves the flag as it found it:
// run one inside the prompt of another, while the flag is YES.
TEST(Driver, EarlyEndsLeaveTheFlagAlone) {
  // The two rounds stop the inner pass at different points: at the stored preference, and at the
  // finding that the bundle is already in place.
  for (bool suppressed : {true, false}) {
    SCOPED_TRACE(suppressed ? "preference set" : "already in place");
    World inner;
    inner.suppressed = suppressed;
    inner.inApplications = true;
    bool flagAfterInner = false;
    struct Outer : FakeServices {
      using FakeServices::FakeServices;
      World inner;
      bool* after = nullptr;
      // The pass calls this after raising the flag and before running the prompt, so the inner
      // pass runs while the flag is YES. Answering YES also spares the outer pass the activation.
      bool isActive() override {
        FakeServices nested(inner);
        ov::RunMovePass(nested, &mainQueueWork);
        *after = ov::MoveIsInProgress();
        return true;
      }
    } outer{World{}};
    outer.inner = inner;
    outer.after = &flagAfterInner;
    run(outer);
    // YES here shows that the inner pass did not lower a flag it had not raised. The outer pass
    // then lowers it at its own end, as the next check confirms.
    EXPECT_TRUE(flagAfterInner);
    EXPECT_FALSE(ov::MoveIsInProgress());
  }
}

// Every text of the prompt and the failure alert comes from the table
// "MoveApplication" with an empty value; the running-copy alert's do not.
TEST(Driver, PromptAndFailureTextsAreLocalisedRunningCopyTextsAreNot) {
  World w;
  const std::vector<std::string> keys = {kMessage,
                                         kFirst,
                                         "This will keep your Downloads folder uncluttered.",
                                         "Move to Applications Folder",
                                         "Do Not Move",
                                         "Could not move to Applications folder"};
  // The prefix marks what went through a lookup: a text that bypassed it would appear without
  // "[de]".
  for (auto& k : keys) w.translations[k] = "[de] " + k;
  w.existing = {kTarget};
  w.writable.insert(kTarget);
  w.running = {true, false};
  // With the target running once and then refusing to go aside, one pass shows all three kinds of
  // alert: the prompt as 1, the running copy as 2 and the failure as 3. The two answers below
  // serve the first two.
  w.immovable = {kTarget};
  w.answers = {{1000, 0}, {1000, 0}};
  FakeServices s(w);
  auto calls = run(s);
  for (auto& expect :
       {"alert 1 message [de] " + kMessage,
        "alert 1 informative [de] " + kFirst + " [de] This will keep your Downloads folder uncluttered.",
        std::string("alert 1 button [de] Move to Applications Folder"), std::string("alert 1 button [de] Do Not Move"),
        std::string("alert 2 message ") + ov::kRunningCopyMessage, std::string("alert 2 button Continue"),
        std::string("alert 2 button Cancel"),
        std::string("alert 3 message [de] Could not move to Applications folder")})
    EXPECT_NE(std::find(calls.begin(), calls.end(), expect), calls.end()) << expect;
  // Six keys, six lookups. Looking up the three texts of the running-copy alert as well would make
  // nine, and fetching a text twice would also break the count.
  ASSERT_EQ(s.lookups.size(), keys.size());
  for (auto& [key, value, table] : s.lookups) {
    EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
    EXPECT_EQ(value, "");
    EXPECT_EQ(table, "MoveApplication");
  }
}

// The rows show that the password text wins over the Downloads text, and that the home folder
// changes the message but not the informative text.
TEST(Driver, ComposePromptTable) {
  struct Row {
    bool home, admin, downloads;
    const char* message;
    std::string informative;
    bool downloadsAsked;
  } rows[] = {
      {false, false, false, "Move to Applications folder?", kFirst, true},
      {false, false, true, "Move to Applications folder?", kDownloads, true},
      {false, true, true, "Move to Applications folder?", kAdmin, false},
      {false, true, false, "Move to Applications folder?", kAdmin, false},
      {true, false, true, "Move to Applications folder in your Home folder?", kDownloads, true},
      {true, true, false, "Move to Applications folder in your Home folder?", kAdmin, false},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(std::string(r.message) + " admin=" + std::to_string(r.admin) + " dl=" + std::to_string(r.downloads));
    bool asked = false;
    auto texts = ov::ComposePrompt([](const char* k) { return std::string(k); }, r.home, r.admin,
                                   [&] {
                                     // Notes that the Downloads question was put at all.
                                     // ComposePrompt takes it as a function so that it can leave
                                     // it out, which the rows with a password expect.
                                     asked = true;
                                     return r.downloads;
                                   });
    EXPECT_EQ(texts, (ov::PromptTexts{r.message, r.informative}));
    EXPECT_EQ(asked, r.downloadsAsked);
  }
}

// The device is put in single quotes for the shell. A quote inside it is written as '\'' : close,
// an escaped quote, open again, so /dev/it's becomes '/dev/it'\''s'. Blanks and semicolons need no
// change, as the shell takes them literally inside the quotes.
TEST(Driver, DetachCommandQuotesTheDevice) {
  struct Row {
    const char* device;
    const char* command;
  } rows[] = {
      {"/dev/disk4s1", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/disk4s1') &"},
      {"/dev/it's", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/it'\\''s') &"},
      {"", "(/bin/sleep 5 && /usr/bin/hdiutil detach '') &"},
      {"/dev/a b;rm -rf /", "(/bin/sleep 5 && /usr/bin/hdiutil detach '/dev/a b;rm -rf /') &"},
  };
  for (auto& r : rows) EXPECT_EQ(ov::DetachCommand(r.device), r.command) << r.device;
  // The same character that FakeAlert writes as ESC, so the "key 1 ESC" entries in the expected
  // lists rest on this value.
  EXPECT_EQ(ov::EscapeKeyEquivalent(), "\x1b");
}

}  // namespace
