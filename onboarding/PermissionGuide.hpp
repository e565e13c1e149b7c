#pragma once
// The system permissions Halvo asks for, and the guide's memory of asking: a grant that
// applies only after a relaunch is looked at again once per launch, so a stale grant is
// told apart from one never given.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DBus.hpp"
#include "platform/Observation.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {

enum class PermissionKind {
  calendar, reminders, accessibility, screenRecording, microphone, speech, fullDisk, bluetooth, downloads, automation
};
std::string_view toString(PermissionKind kind);
// The kind its text names exactly ("screenRecording"); none for any other text, a title or another case.
std::optional<PermissionKind> permissionKindFromString(std::string_view text);
// The permission's name as the permission screens show it.
std::string_view title(PermissionKind kind);
// The privacy pane's anchor and what the permission is for.
std::string_view settingsAnchor(PermissionKind kind);
std::string_view purpose(PermissionKind kind);
const std::vector<PermissionKind>& allPermissionKinds();

// Where a permission stands, as the permission help shows it.
enum class PermissionPhase { fresh, granted, needsRelaunch, stale, resetting, resetDone, resetFailed };
std::string_view toString(PermissionPhase phase);

// A button that fixes a permission.
struct PermissionFix {
  enum class Act { relaunch, reset, openPane };
  std::string title;
  Act act = Act::openPane;
  bool busy = false;
  bool operator==(const PermissionFix&) const = default;
  // The one fix a phase offers; none for fresh and granted.
  static std::optional<PermissionFix> buttonTitle(PermissionPhase phase);
};

struct PermissionGrantMemory {
  platform::UserDefaults& defaults;

  struct Launch {
    enum class Case { staleAfterRelaunch, granted, notGranted };
    Case kind = Case::notGranted;
    bool resetTried = false;  // staleAfterRelaunch
    bool operator==(const Launch&) const = default;
  };
  static std::string askedKey(PermissionKind kind);
  static std::string resetTriedKey(PermissionKind kind);
  void markResetTried(PermissionKind kind);
};

class PermissionGuide {
 public:
  // The guide's hands on the system. `runReset` may answer later, from the main loop:
  // none when the reset worked, else why it failed.
  struct System {
    using ResetDone = std::function<void(std::optional<std::string> failure)>;
    std::function<bool(PermissionKind)> isGranted;
    std::function<void(const std::string& service, const std::string& bundleID, ResetDone done)> runReset;
    std::function<void(PermissionKind)> askAgain, openPane;
    std::function<void()> relaunch;
    std::function<std::optional<std::string>()> bundleID;
  };
  struct ResetStep {
    enum class Case { running, done, failed };
    Case kind = Case::running;
    std::string why;  // failed
    bool operator==(const ResetStep&) const = default;
  };

  PermissionGuide(PermissionGrantMemory memory, System system, std::function<void(const std::string&)> log,
                  std::optional<bool> recordsOverride = std::nullopt);

  // The kinds whose grant applies only after a relaunch, in declaration order.
  static const std::vector<PermissionKind>& relaunchKinds();

  // The advice for a kind in a phase; none for fresh and granted.
  static std::optional<std::string> guidance(PermissionKind kind, PermissionPhase phase);

  // Once per process: what each relaunch kind looks like at this launch.
  void start();
  // After the guide asked: a relaunch kind still off is remembered as awaiting a launch.
  void noteAsked(PermissionKind kind);

  // The service the system's reset tool knows a kind by.
  static std::string_view tccService(PermissionKind kind);
  // Where a kind stands, told whether it is granted now.
  PermissionPhase phase(PermissionKind kind, bool granted) const;
  PermissionPhase phase(PermissionKind kind) const;
  // Runs a fix's act for a kind.
  void perform(PermissionFix::Act act, PermissionKind kind);
  // Resets a stale kind and asks for it again; anything else is refused with a line.
  void reset(PermissionKind kind);
  void relaunch(const std::string& reason);
  // Published: a view that drew a kind's phase is drawn again when its reset moves on.
  const std::map<PermissionKind, ResetStep>& resets() const { return resets_.get(); }

  const std::map<PermissionKind, bool>& grantedAtLaunch() const { return grantedAtLaunch_; }
  const std::map<PermissionKind, PermissionGrantMemory::Launch>& launches() const { return launches_; }
  bool started() const { return started_; }
  PermissionGrantMemory& memory() { return memory_; }

 private:
  PermissionGrantMemory memory_;
  System system_;
  std::optional<bool> recordsOverride_;
  std::function<void(const std::string&)> log_;
  std::map<PermissionKind, bool> grantedAtLaunch_;
  std::map<PermissionKind, PermissionGrantMemory::Launch> launches_;
  bool records() const;
  void setReset(PermissionKind kind, ResetStep step);
  platform::Published<std::map<PermissionKind, ResetStep>> resets_;
  bool started_ = false;
  std::set<PermissionKind> askedThisLaunch_;
};

// Whether the session's accessibility bus answers: on X11 that is what granting
// accessibility comes to. Screen recording and full disk access need no grant here.
class PermissionSystemProbe {
 public:
  // Asks the bus once; `isGranted` answers from the reply as it comes.
  explicit PermissionSystemProbe(platform::DBus* session);
  bool isGranted(PermissionKind kind) const;

 private:
  std::shared_ptr<bool> answered_ = std::make_shared<bool>(false);
  platform::Subscription call_;
};

}  // namespace halvo
