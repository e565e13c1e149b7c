#pragma once
// The Drop screen of the open notch. Without an account it asks for the sign-in, before
// a name it asks for one; signed in it is the home column: who asks to add you, your
// friends and groups as faces (a file let go on one is sent to it), what was sent and
// received lately, and your own handle with its copy buttons.
#include <functional>
#include <memory>
#include <string>

#include "drop/model/DropRecords.hpp"
#include "drop/service/DropService.hpp"
#include "drop/screens/DropCardParts.hpp"
#include "drop/screens/DropNav.hpp"
#include "platform/Observation.hpp"
#include "ui/View.hpp"

namespace halvo {

class DropStore;

class ScreenIntroCardState;

namespace quorvo {
class QuorvoSignInFlow;
}

namespace platform {
class RunLoop;
class UserDefaults;
}

// What the screen reads between two looks: the store's changes as a revision its body
// depends on, and the two "copied" marks of the footer (cleared each time it appears).
class DropScreenLive {
 public:
  struct Deps {
    DropStore* store = nullptr;
    DropNav* nav = nullptr;  // none: one of the screen's own
    platform::RunLoop* loop = nullptr;  // where sends from the faces run
    std::function<DropDate()> now{};
    // Where the first-open card's answer is kept (none: no card) and how its help page
    // opens (true when a program took the link).
    platform::UserDefaults* defaults = nullptr;
    std::function<bool(const std::string&)> openURL{};
    std::function<void(const std::string&)> log{};
    // The browser sign-in the account keeps (none: the doors start nothing), the account
    // page its sentences name, and how the settings window opens at a section.
    std::shared_ptr<quorvo::QuorvoSignInFlow> signIn{};
    // Whether the account holds a session on this Mac: Drop's own then failed to start,
    // and the pane says it can't reach Drop rather than asking for a sign-in.
    std::function<bool()> accountSignedIn{};
    std::string accountPage = "halvo.app/account";
    std::function<void(const std::string&)> openSettings{};
    // Shows a saved file in the file manager.
    std::function<void(const std::string&)> reveal{};
    // Where the failure banner's fixes reach (settings open through `openSettings`).
    std::function<void()> openWiFiSettings{};
    std::function<void()> openDownloads{};
    // The camera notch's width, which pane headers keep clear of (none: 200 points).
    std::function<double()> notchWidth{};
    // The desktop's file chooser of the cards' "Send a file" (none: nothing is chosen).
    DropChooseFiles chooseFiles{};
  };
  explicit DropScreenLive(Deps deps);
  DropScreenLive(const DropScreenLive&) = delete;
  DropScreenLive& operator=(const DropScreenLive&) = delete;

  const Deps& deps() const { return deps_; }
  DropDate now() const;
  DropNav& nav() const { return *deps_.nav; }
  // The first-open card at the top of the home column.
  const std::shared_ptr<ScreenIntroCardState>& intro() const { return intro_; }
  platform::Published<int> revision{0};
  platform::Published<bool> copiedHandle{false};
  platform::Published<bool> copiedInvite{false};

  void appeared();
  // The tab went away: the next look starts at home (a picked handle stays).
  void disappeared();
  // The You pane's "Done".
  void done();
  // A file let go on a face: sent from "the Drop screen"; false when nothing was sent.
  bool sendTo(DropPaths files, DropRecipient to);
  void copyHandle();
  void copyInvite();

 private:
  // A "copied" mark belongs to the pane it was made on: a move to another pane clears it,
  // whether the route moved or the session put another kind of pane in front.
  void watchPanes();
  void clearCopied();
  void noteShownKind();

  std::unique_ptr<DropNav> ownNav_;
  Deps deps_;
  std::optional<DropShownPane::Kind> shownKind_;
  std::shared_ptr<ScreenIntroCardState> intro_;
  platform::Subscription changes_;
  platform::Tracking paneWatch_;
};

// Signed out: Apple or Google in the browser, or e-mail in Settings; while a browser
// sign-in is out, what it waits for.
struct DropSignInPane {
  std::shared_ptr<DropScreenLive> live;
  enum class Door { apple, google, email };
  ui::View body(ui::Ctx& ctx) const;
};

// Where a name is picked: checked as typed, sent to the store, and on success handed to
// the navigation as the picked handle (the You pane shows it). `renaming` for a new name.
struct DropNamePane {
  std::shared_ptr<DropScreenLive> live;
  bool renaming = false;
  ui::View body(ui::Ctx& ctx) const;
};

// Where a friend request goes out to a typed name#tag (or the invite link is copied).
struct DropAddPane {
  std::shared_ptr<DropScreenLive> live;
  // What the typed text reads as: a hint shows only after Return on text that is no handle.
  enum class Reading { empty, typing, wrong, handle };
  static Reading reading(const std::string& typed, bool pressed);
  ui::View body(ui::Ctx& ctx) const;
};

struct DropScreenPage {
  std::shared_ptr<DropScreenLive> live;
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
