#pragma once
// The one-time card that introduces the two-factor codes on the open notch and offers to
// put the Authenticator widget on Home or Work. The gate decides on which open it shows,
// keeps it from showing again, records the answer and adds the widget; each panel's
// hooks reach it through the card gate registered for that panel. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/UpdateChecker.hpp"
#include "notch/ModeStore.hpp"
#include "notch/PanelModelHooks.hpp"
#include "vault/VaultStoreError.hpp"

namespace halvo {

class SpacesStore;
namespace platform {
class UserDefaults;
}

enum class CodesCardAnswer { addToHome, addToWork, notNow, firstRun, notNeeded };
std::string_view toString(CodesCardAnswer answer);
std::optional<CodesCardAnswer> codesCardAnswerFromString(std::string_view text);

namespace CodesCardRule {

// The facts of one open.
struct Moment {
  bool shown = false;
  std::optional<std::string> answer;
  bool codesStore = false;
  bool codesKept = false;
  std::optional<std::string> onPage;  // the title of a page that has the Authenticator
  bool firstRunOverAtLaunch = false;
  bool firstRunActive = false;
  bool tourHolds = false;
  bool homeRestoreOwed = false;
  bool byHover = false;
  bool agentWaiting = false;
  std::optional<std::string> busy;  // what else this open shows
  bool otherDisplay = false;
  bool operator==(const Moment&) const = default;
};

struct Hold {
  enum class Kind {
    shown, answered, noStore, codesKept, onPage, firstRunNotOver, firstRunActive, tourHolds, homeRestoreOwed,
    byHover, agentWaiting, busy, otherDisplay
  };
  Kind kind = Kind::shown;
  std::string text;  // answered, onPage, busy
  std::string reason() const;
  bool operator==(const Hold&) const = default;
};

// The first hold that applies, or none: the card shows.
std::optional<Hold> decide(const Moment& moment);

}  // namespace CodesCardRule

struct CodesCardFix {
  enum class Kind { arrange, gallery, retry };
  Kind kind = Kind::retry;
  std::string pageID, title;  // arrange
  bool operator==(const CodesCardFix&) const = default;
};

struct CodesCardOutcome {
  enum class Kind { added, alreadyThere, full, unreadableSave, pageNotFound, tourRestoring, failed };
  Kind kind = Kind::added;
  std::string pageID;  // full, unreadableSave, failed
  std::string page;    // the page's title
  std::string message() const;
  std::optional<CodesCardFix> followUp() const;
  bool operator==(const CodesCardOutcome&) const = default;
};

class LiveCodesCardGate {
 public:
  enum class Target { home, work };

  struct Seams {
    platform::UserDefaults* defaults = nullptr;
    std::function<void(const std::string&)> log;
    // The widget pages of a panel's stage; none: the panel has no pages.
    std::function<SpacesStore*(const NotchViewModel&)> spaces;
    // A codes vault is registered, its store's status, and whether it holds stored codes.
    std::function<bool()> codesStore = [] { return false; };
    std::function<std::optional<VaultStoreStatus::Case>()> storeStatus = [] { return std::nullopt; };
    std::function<bool()> hasStoredCodes = [] { return false; };
    // Whether the tour still owes Home a put-back; the tour's own put-back comes with it.
    std::function<bool(const NotchViewModel&)> owesHomePutBack = [](const NotchViewModel&) { return false; };
  };

  explicit LiveCodesCardGate(Seams seams) : s_(std::move(seams)) {}
  // The application gives the shared gate its live seams once.
  void configure(Seams seams) { s_ = std::move(seams); }
  // The desktop gives it the panels' widget pages when it opens.
  void setSpaces(std::function<SpacesStore*(const NotchViewModel&)> spaces) { s_.spaces = std::move(spaces); }
  const Seams& seams() const { return s_; }

  // Registers the panel and the card gate its hooks ask; agentWaiting tells whether an
  // agent's question waits for an answer.
  void install(const std::shared_ptr<NotchViewModel>& panel, std::function<bool()> agentWaiting);
  void registerPanel(const std::shared_ptr<NotchViewModel>& panel);

  void launched(bool launchedBefore, bool tourOwed, bool firstRunActive);
  CodesCardRule::Moment moment(const NotchViewModel& panel, bool byHover, bool agentWaiting,
                               std::optional<std::string> busy) const;
  bool due(CodesCardRule::Moment moment, const std::shared_ptr<NotchViewModel>& panel);
  void notShownAfterAll(const std::string& what, const NotchViewModel& panel);
  void drawn(const NotchViewModel& panel);
  CodesCardOutcome add(Target target, const NotchViewModel& panel);
  void answer(CodesCardAnswer answer);
  void dismissAll();
  // One line through the gate's log.
  void log(const std::string& line) const {
    if (s_.log) s_.log(line);
  }
  // The panel's widget pages, in order.
  std::vector<HalvoMode> pages(const NotchViewModel& panel) const;

  static void firstRunOffered(platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log);
  static AppcastProductState::CodesCard state(const platform::UserDefaults& defaults);
  // The vault store statuses that mean codes are kept on this Mac (none: ask the vault).
  static std::optional<bool> keptFor(std::optional<VaultStoreStatus::Case> status);

  const std::optional<bool>& firstRunOverAtLaunch() const { return firstRunOverAtLaunch_; }

 private:
  bool isPending(const NotchViewModel& panel) const;

  Seams s_;
  std::optional<std::string> lastSkipLine_;
  std::optional<bool> firstRunOverAtLaunch_;
  std::weak_ptr<NotchViewModel> pendingOn_;
  bool pendingDrawn_ = false;
  std::vector<std::weak_ptr<NotchViewModel>> panels_;
};

}  // namespace halvo
