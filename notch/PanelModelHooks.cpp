/*
 * Fills a panel model's callback slots with answers drawn from a bundle of services, and also
 * houses the codes gate registry and the review event sender. The constructor wraps each answer so
 * that it finds the shared State and the panel again on every call, and gives a neutral value when
 * either is gone. The codes, passwords and how-found answers first gather what holds the notch,
 * then leave the decision to their gate. Review events reach the sender here once sendReviewEvents
 * has connected the two.
 */
#include "notch/PanelModelHooks.hpp"

#include <cassert>

#include "activity/LiveActivityCoordinator.hpp"
#include "notch/FirstRunSession.hpp"
#include "notch/TourSession.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

// One table for the whole process, built on first use and shared by registerFor and registered.
PerPanel<CodesCardGate>& codesGates() {
  static PerPanel<CodesCardGate> table;
  return table;
}

// "https://host[:port][/base]" without a trailing slash; none when it is no address.
std::optional<std::string> serviceURL(std::string base, std::string_view path) {
  const auto scheme = base.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  const auto name = base.substr(0, scheme);
  // The comparison is case-sensitive, so only lowercase schemes pass.
  if (name != "https" && name != "http") return std::nullopt;
  const auto rest = base.substr(scheme + 3);
  // A '?' or '#' is refused because the path is appended at the end and would otherwise land
  // inside the query or fragment. Refusing a leading slash guarantees a host character, so the
  // trimming below cannot eat into the "://".
  if (rest.empty() || rest.front() == '/' || rest.find_first_of(" \t\r\n?#") != std::string::npos)
    return std::nullopt;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // The path brings its own leading slash: a base ending in "/base/" is trimmed and becomes
  // "/base/review/ask".
  return base + std::string(path);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& HowFoundGate::answers() {
  static const std::vector<std::pair<std::string, std::string>> all{
      {"google", "Google search"}, {"ai", "ChatGPT or another AI"}, {"reddit", "Reddit"}, {"youtube", "YouTube"},
      {"friend", "A friend"},      {"directory", "A list or directory"}, {"other", "Other"}};
  return all;
}

void CodesCardGate::registerFor(const std::shared_ptr<NotchViewModel>& panel, std::shared_ptr<CodesCardGate> gate) {
  codesGates().set(panel, std::move(gate));
}

std::shared_ptr<CodesCardGate> CodesCardGate::registered(const NotchViewModel* panel) {
  return codesGates().find(panel);
}

void PasswordsFirstRunGate::log(const std::string& line) { platform::Log::line(line); }

ReviewEventSender::ReviewEventSender(std::function<std::string()> address, std::function<std::string()> installID,
                                     std::shared_ptr<ReviewNudger> nudger, platform::Http& http,
                                     platform::Executor& back)
    : address_(std::move(address)),
      installID_(std::move(installID)),
      nudger_(std::move(nudger)),
      http_(http),
      back_(back) {}

// Answers none when the address is missing or unusable, before the install id is asked for.
std::optional<platform::HttpRequest> ReviewEventSender::request(QuorvoReviewAsk::Event event) {
  auto url = serviceURL(address_ ? address_() : std::string(), "/review/ask");
  if (!url) return std::nullopt;
  // The install id is fetched on the first request with a usable address and kept for later ones,
  // even if it came back empty.
  if (!id_) id_ = installID_ ? installID_() : std::string();
  platform::HttpRequest r;
  r.method = "POST";
  r.url = std::move(*url);
  r.timeLimit = timeLimit;
  r.headers = {{"Content-Type", "application/json"}};
  // A body that cannot be made is left out.
  if (nudger_) r.body = nudger_->eventBody(event, *id_).value_or(std::string());
  return r;
}

void ReviewEventSender::operator()(QuorvoReviewAsk::Event event) {
  auto r = request(event);
  if (!r) return;
  // The reply can arrive after the nudger is gone; the weak pointer lets it be dropped instead of
  // keeping the nudger alive.
  std::weak_ptr<ReviewNudger> nudger = nudger_;
  http_.send(std::move(*r), back_, [nudger, event](platform::HttpResult answer) {
    auto n = nudger.lock();
    if (!n) return;
    HttpResult result;
    // Any reply that arrives is passed on with its status unjudged; only a send without a reply
    // fills in the error.
    if (answer) {
      result.status = answer->status;
      result.data = std::move(answer->body);
    } else {
      result.error = answer.error().sentence();
    }
    n->completed(event, result);
  });
}

// What the installed callbacks share. It holds the panel weakly, since the panel stores callbacks
// that lead back here.
struct PanelModelHooks::State {
  std::weak_ptr<NotchViewModel> vm;
  PanelHookServices s;

  // Checked before each installed answer runs, in builds with assertions on; without a loop to
  // compare with, it passes.
  void onMain() const { assert(!s.loop || s.loop->isLoopThread()); }
  SetupSession& setup() const { return *s.setup; }
  bool firstRunInProgress() const { return setup().firstRunInProgress(); }
  bool tourOnNotch(const NotchViewModel& panel) const { return TourSession::of(&panel)->isOnNotch(); }
  bool signInBusy() const { return s.signInBusy && s.signInBusy(); }
  bool signedIn() const { return s.signedIn && s.signedIn(); }
  // The panel's callbacks pass a plain string in which empty means no reason. It must become none
  // here, because holderReason takes any given value, even an empty one, as the holder.
  static std::optional<std::string> reasonOf(const std::string& reason) {
    return reason.empty() ? std::nullopt : std::optional(reason);
  }
  NoticeHolder holder(const NotchViewModel& panel, const std::optional<std::string>& given) const {
    return halvo::noticeHolder(panel, given && given->empty() ? std::nullopt : given, s.holder);
  }
  std::shared_ptr<CodesCardGate> codesGate(const NotchViewModel& panel) const {
    // A gate registered for this panel wins over the one shared through the services; the result
    // is null when there is neither.
    if (auto own = CodesCardGate::registered(&panel)) return own;
    return s.codesGate;
  }

  // Gathers the facts, lets the model decide, and records the outcome either way. The caller must
  // have checked that the passwordsFirstRun service is set.
  bool passwordsFirstRunOnOpen(const std::shared_ptr<NotchViewModel>& panel, bool byHover,
                               const std::string& reason) const {
    auto& model = *s.passwordsFirstRun;
    PasswordsFirstRunOpenFacts facts;
    facts.holder = holder(*panel, reasonOf(reason));
    facts.tourOnNotch = tourOnNotch(*panel);
    facts.firstRunInProgress = firstRunInProgress();
    // Another notch counts only while its card is shown and its panel is open. A card left marked
    // as shown on a closed panel does not block this one.
    if (auto other = model.shownOn(); other && other != panel)
      facts.shownOnAnotherNotch =
          other->passwordsFirstRun.shown.peek() && other->state() == NotchViewModel::PanelState::open;
    // A missing store or a missing value counts as not shown before.
    facts.shownBefore = s.defaults && s.defaults->boolForKey(Settings::passwordsFirstRunShownKey) == true;
    const auto verdict = model.decideOn(facts, panel, byHover);
    if (verdict.show) {
      // A card that is about to show uses up the pending offer and records this panel, which the
      // check on other notches reads back through shownOn.
      model.pendingOffer = false;
      model.noteShownOn(panel);
      return true;
    }
    model.skipped(verdict.reason, panel.get());
    return false;
  }
};

PanelModelHooks::PanelModelHooks(const std::shared_ptr<NotchViewModel>& vm, PanelHookServices services)
    : state_(std::make_shared<State>(State{vm, std::move(services)})) {
  // setup() dereferences this pointer without a check, so a missing session is replaced by a
  // default one before any callback can run.
  if (!state_->s.setup) state_->s.setup = std::make_shared<SetupSession>();
  std::weak_ptr<State> weak = state_;
  // Runs `f` with the live state and panel model, else answers `neutral`.
  auto with = [weak](auto neutral, auto f) {
    // Both returns must deduce the same type, so `neutral` also fixes the type each callback
    // answers with. That is why the optionals are spelled out, and why actions with nothing to
    // report use 0. The weak capture means callbacks left in the panel after this object is
    // destroyed simply answer neutral.
    return [weak, neutral, f](auto&&... args) {
      auto st = weak.lock();
      auto panel = st ? st->vm.lock() : nullptr;
      if (!st || !panel) return neutral;
      st->onMain();
      return f(*st, panel, args...);
    };
  };
  using P = std::shared_ptr<NotchViewModel>;
  const auto& s = state_->s;

  vm->musicPresence = with(MusicPresence::none, [](State& st, const P&) {
    const auto& m = st.s.music;
    // Playing or paused is only told apart within an active session; a missing isPlaying callback
    // reads as paused.
    if (!m.hasActiveSession || !m.hasActiveSession()) return MusicPresence::none;
    return m.isPlaying && m.isPlaying() ? MusicPresence::playing : MusicPresence::paused;
  });
  vm->albumTint = with(std::optional<Tint>{}, [](State& st, const P&) {
    return st.s.music.albumTint ? st.s.music.albumTint() : std::nullopt;
  });
  vm->togglePlayback = with(0, [](State& st, const P&) {
    if (st.s.music.togglePlayPause) st.s.music.togglePlayPause();
    return 0;
  });
  vm->urgentTabProvider = with(std::optional<NotchTab>{}, [](State& st, const P&) {
    return st.s.activities ? st.s.activities->urgentTab() : std::nullopt;
  });
  vm->cameraCheckShowing = with(false, [](State& st, const P&) { return st.s.camera && st.s.camera->isPresented(); });
  // True tells the panel that a showing camera check was sent a close; with none showing, nothing
  // is sent.
  vm->dismissOverlay = with(false, [](State& st, const P&) {
    if (!st.s.camera || !st.s.camera->isPresented()) return false;
    st.s.camera->send(CameraCheck::Event::close());
    return true;
  });
  vm->setupShowing = with(false, [](State& st, const P&) { return st.firstRunInProgress(); });
  vm->welcomeOnOpen = with(false, [](State& st, const P&) {
    const bool launchedBefore = Settings::read(st.s.defaults, Settings::hasLaunchedBefore);
    // Signed out on a never-launched install is enough by itself; in other cases the welcome shows
    // only while the first run is in progress.
    if (!st.signedIn() && !launchedBefore) return true;
    return st.firstRunInProgress();
  });
  vm->welcomeYields = with(false, [](State& st, const P&) { return st.signInBusy(); });
  vm->onWelcomeDismissed = with(0, [](State& st, const P&) {
    if (st.s.defaults) FirstRun::markWelcomeAnswered("not now", *st.s.defaults);
    return 0;
  });
  vm->tourHoldsOpen = with(false, [](State& st, const P& panel) {
    const auto tour = TourSession::of(panel.get());
    // A sign-in under way releases the hold, even while the tour is offered or at its last card.
    return (tour->isYoureSet() || tour->isOffered()) && !st.signInBusy();
  });
  vm->whatsNewOnOpen = with(false, [](State& st, const P& panel) {
    return TourSession::of(panel.get())->shouldShowWhatsNew(st.firstRunInProgress());
  });
  vm->reviewOnOpen = with(false, [](State& st, const P& panel) {
    // Noted before the early returns, so an opening counts as activity even when the tour keeps
    // the review away.
    if (st.s.reviewAsk) st.s.reviewAsk->noteActive();
    if (st.tourOnNotch(*panel)) return false;
    if (!st.s.reviewNudger || !st.s.reviewAsk || !st.s.defaults) return false;
    return st.s.reviewNudger->decide(st.signedIn(), *st.s.defaults, *st.s.reviewAsk);
  });
  vm->onReviewShown = with(0, [](State& st, const P&) {
    if (st.s.reviewAsk) st.s.reviewAsk->noteShown();
    return 0;
  });

  // A notch made today counts today as a day Halvo was in use, opened or not.
  if (s.reviewAsk) s.reviewAsk->noteActive();

  vm->codesCard.onOpen = with(false, [](State& st, const P& panel, bool byHover, const std::string& reason) {
    // The gate is looked up at each opening, so one registered after this constructor ran is still
    // found.
    auto gate = st.codesGate(*panel);
    if (!gate) return false;
    const auto holder = st.holder(*panel, State::reasonOf(reason));
    return gate->decide(*panel, byHover, holder.holder);
  });
  vm->codesCard.onYield = with(0, [](State& st, const P& panel, const std::string& reason) {
    if (auto gate = st.codesGate(*panel)) gate->yield(reason);
    return 0;
  });
  // Installed only when the service exists, since these callbacks use it unchecked; otherwise the
  // panel's own slots stay as they were. The how-found pair below follows the same rule.
  if (s.passwordsFirstRun) {
    vm->passwordsFirstRun.onOpen = with(false, [](State& st, const P& panel, bool byHover, const std::string& reason) {
      return st.passwordsFirstRunOnOpen(panel, byHover, reason);
    });
    vm->passwordsFirstRun.onYield = with(0, [](State& st, const P&, const std::string& reason) {
      st.s.passwordsFirstRun->yield(reason);
      return 0;
    });
  }
  if (s.howFound) {
    vm->howFoundCard.onOpen = with(false, [](State& st, const P& panel, bool byHover, const std::string& reason) {
      HowFoundFacts facts;
      facts.holder = st.holder(*panel, State::reasonOf(reason)).holder;
      facts.firstRunInProgress = st.firstRunInProgress();
      facts.tourOnNotch = st.tourOnNotch(*panel);
      facts.openedByHover = byHover;
      return st.s.howFound->decide(facts);
    });
    vm->howFoundCard.onYield = with(0, [](State& st, const P&, const std::string& reason) {
      st.s.howFound->yield(reason);
      return 0;
    });
  }
}

PanelModelHooks::~PanelModelHooks() = default;

void PanelModelHooks::sendReviewEvents() {
  const auto& s = state_->s;
  // The callback owns a share of the sender, which therefore lives as long as the ask keeps the
  // callback. Calling this again replaces the callback rather than adding a second one.
  if (s.reviewAsk && s.reviewEvents)
    s.reviewAsk->onEvent = [sender = s.reviewEvents](QuorvoReviewAsk::Event e) { (*sender)(e); };
}

NoticeHolder PanelModelHooks::noticeHolder(const std::optional<std::string>& given) const {
  auto panel = state_->vm.lock();
  // With the panel gone, the notch reads as free and the agents as not wanting it.
  if (!panel) return {};
  return state_->holder(*panel, given);
}

std::optional<std::string> PanelModelHooks::holderReason(const std::optional<std::string>& given) const {
  auto panel = state_->vm.lock();
  if (!panel) return std::nullopt;
  return halvo::holderReason(*panel, given && given->empty() ? std::nullopt : given, state_->s.holder);
}

bool PanelModelHooks::tourOnNotch() const {
  auto panel = state_->vm.lock();
  return panel && state_->tourOnNotch(*panel);
}

// Needs only the setup session, so it still answers after the panel is gone.
bool PanelModelHooks::firstRunInProgress() const { return state_->firstRunInProgress(); }

}  // namespace halvo
