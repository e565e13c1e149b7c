#include "onboarding/cards/CodesCardGate.hpp"

#include <algorithm>
#include <array>

#include "notch/FirstRunSession.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SpacesStore.hpp"
#include "notch/TourSession.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {
constexpr WrappedSetting<bool> kShown = Settings::codesCardShown;
constexpr std::string_view kAnswer = Settings::codesCardAnswerKey;
constexpr std::array<std::string_view, 5> kAnswers{"add-to-home", "add-to-work", "not-now", "first-run", "not-needed"};
const std::string kPrefix = "Halvo codes card: ";

// The card marks a title's own angle brackets as single guillemets too.
std::string markedTitle(const std::string& title) {
  std::string out = "\u2039";
  for (char c : title) {
    if (c == '<') out += "\u2039";
    else if (c == '>') out += "\u203A";
    else out += c;
  }
  return out + "\u203A";
}
}  // namespace

std::string_view toString(CodesCardAnswer answer) { return kAnswers[static_cast<std::size_t>(answer)]; }

std::optional<CodesCardAnswer> codesCardAnswerFromString(std::string_view text) {
  for (std::size_t i = 0; i < kAnswers.size(); ++i)
    if (kAnswers[i] == text) return static_cast<CodesCardAnswer>(i);
  return std::nullopt;
}

// ---- The rule

std::string CodesCardRule::Hold::reason() const {
  switch (kind) {
    case Kind::shown: return "it was already shown on this Mac";
    case Kind::answered: return "it was already answered on this Mac (" + text + ")";
    case Kind::noStore: return "no Authenticator store is running";
    case Kind::codesKept: return "the Authenticator is set up on this Mac, so the card is not needed";
    case Kind::onPage: return "the Authenticator is already on " + text + ", so the card is not needed";
    case Kind::firstRunNotOver: return "the first run was not over when this launch began; it waits for a later launch";
    case Kind::firstRunActive: return "the first run is under way";
    case Kind::tourHolds: return "the tour, its offer or You're set is on the notch; it waits for an open after it";
    case Kind::homeRestoreOwed: return "the tour still owes Home a put-back; it waits until Home is back";
    case Kind::byHover: return "this open was a hover glance; it waits for an open somebody meant";
    case Kind::agentWaiting: return "an agent's question is waiting; it waits for the next open";
    case Kind::busy: return "this open already shows " + text + "; it waits for the next open";
    case Kind::otherDisplay: return "it is up on another display's notch";
  }
  return {};
}

std::optional<CodesCardRule::Hold> CodesCardRule::decide(const Moment& m) {
  using K = Hold::Kind;
  if (m.shown) return Hold{K::shown, {}};
  if (m.answer) return Hold{K::answered, *m.answer};
  if (!m.codesStore) return Hold{K::noStore, {}};
  if (m.codesKept) return Hold{K::codesKept, {}};
  if (m.onPage) return Hold{K::onPage, *m.onPage};
  if (!m.firstRunOverAtLaunch) return Hold{K::firstRunNotOver, {}};
  if (m.firstRunActive) return Hold{K::firstRunActive, {}};
  if (m.tourHolds) return Hold{K::tourHolds, {}};
  if (m.homeRestoreOwed) return Hold{K::homeRestoreOwed, {}};
  if (m.byHover) return Hold{K::byHover, {}};
  if (m.agentWaiting) return Hold{K::agentWaiting, {}};
  if (m.busy) return Hold{K::busy, *m.busy};
  if (m.otherDisplay) return Hold{K::otherDisplay, {}};
  return std::nullopt;
}

// ---- Outcomes

std::string CodesCardOutcome::message() const {
  const std::string& p = page;
  switch (kind) {
    case Kind::added: return "Added to " + p + ".";
    case Kind::alreadyThere: return "Already on " + p + ".";
    case Kind::full: return p + " is full. Remove or shrink a widget first.";
    case Kind::unreadableSave:
      return "Halvo could not read all of how " + p + " was saved, so it left " + p + " as it is. Add it from Arrange instead.";
    case Kind::pageNotFound: return "Halvo could not find " + p + ". Add it from the gallery on any page.";
    case Kind::tourRestoring: return "The tour is putting " + p + " back as it was. Try again once it has.";
    case Kind::failed: return "Halvo could not add the Authenticator to " + p + ". Add it from Arrange instead.";
  }
  return {};
}

std::optional<CodesCardFix> CodesCardOutcome::followUp() const {
  switch (kind) {
    case Kind::full:
    case Kind::unreadableSave:
    case Kind::failed: return CodesCardFix{CodesCardFix::Kind::arrange, pageID, page};
    case Kind::pageNotFound: return CodesCardFix{CodesCardFix::Kind::gallery, {}, {}};
    case Kind::tourRestoring: return CodesCardFix{CodesCardFix::Kind::retry, {}, {}};
    case Kind::added:
    case Kind::alreadyThere: return std::nullopt;
  }
  return std::nullopt;
}

// ---- The gate

namespace {
// What one panel's hooks ask: the shared gate, with this panel.
class PanelCodesCardGate final : public CodesCardGate {
 public:
  PanelCodesCardGate(LiveCodesCardGate& gate, std::weak_ptr<NotchViewModel> panel, std::function<bool()> agentWaiting)
      : gate_(gate), panel_(std::move(panel)), agentWaiting_(std::move(agentWaiting)) {}
  bool decide(const NotchViewModel&, bool openedByHover, const std::optional<std::string>& holder) override {
    auto vm = panel_.lock();
    if (!vm) return false;
    const bool waiting = agentWaiting_ && agentWaiting_();
    return gate_.due(gate_.moment(*vm, openedByHover, waiting, holder), vm);
  }
  void yield(const std::string& reason) override {
    if (auto vm = panel_.lock()) gate_.notShownAfterAll(reason, *vm);
  }

 private:
  LiveCodesCardGate& gate_;
  std::weak_ptr<NotchViewModel> panel_;
  std::function<bool()> agentWaiting_;
};
}  // namespace

std::optional<bool> LiveCodesCardGate::keptFor(std::optional<VaultStoreStatus::Case> status) {
  using C = VaultStoreStatus::Case;
  if (!status) return false;
  switch (*status) {
    case C::otherAccount:
    case C::storeUnreadable:
    case C::ready:
    case C::keysMissing: return true;
    case C::notSetUp: return false;
    case C::keychainFailed:
    case C::loading:
    case C::keychainLocked:
    case C::notSignedForKeychain: return std::nullopt;
  }
  return std::nullopt;
}

void LiveCodesCardGate::registerPanel(const std::shared_ptr<NotchViewModel>& panel) {
  std::erase_if(panels_, [](const auto& w) { return w.expired(); });
  for (const auto& w : panels_)
    if (w.lock() == panel) return;
  panels_.push_back(panel);
}

void LiveCodesCardGate::install(const std::shared_ptr<NotchViewModel>& panel, std::function<bool()> agentWaiting) {
  registerPanel(panel);
  // The panel's own hooks ask the gate registered for it.
  CodesCardGate::registerFor(panel, std::make_shared<PanelCodesCardGate>(*this, panel, std::move(agentWaiting)));
}

void LiveCodesCardGate::launched(bool launchedBefore, bool tourOwed, bool firstRunActive) {
  if (!launchedBefore) {
    firstRunOverAtLaunch_ = false;
    log(kPrefix + "the first run is not over at this launch; no card before the next launch");
    return;
  }
  firstRunOverAtLaunch_ = !tourOwed && !firstRunActive;
  if (firstRunActive)
    log(kPrefix + "the first run is not over at this launch; no card before the next launch");
  else if (tourOwed)
    log(kPrefix + "the tour or You're set is still owed at this launch; no card before the next launch");
  else
    log(kPrefix + "the first run was over before this launch; the card may show once");
}

std::vector<HalvoMode> LiveCodesCardGate::pages(const NotchViewModel& panel) const {
  SpacesStore* spaces = s_.spaces ? s_.spaces(panel) : nullptr;
  return spaces ? spaces->pageModes() : std::vector<HalvoMode>{};
}

CodesCardRule::Moment LiveCodesCardGate::moment(const NotchViewModel& panel, bool byHover, bool agentWaiting,
                                            std::optional<std::string> busy) const {
  CodesCardRule::Moment m;
  m.codesStore = s_.codesStore && s_.codesStore();
  if (m.codesStore) {
    const auto status = s_.storeStatus ? s_.storeStatus() : std::nullopt;
    const auto kept = keptFor(status);
    m.codesKept = kept ? *kept : (s_.hasStoredCodes && s_.hasStoredCodes());
  }
  if (SpacesStore* spaces = s_.spaces ? s_.spaces(panel) : nullptr)
    for (const auto& page : spaces->pageModes())
      if (spaces->contains(WidgetKind::codes, page)) {
        m.onPage = page.title;
        break;
      }
  m.firstRunActive = FirstRunSession::of(&panel)->isInProgress();
  m.tourHolds = TourSession::of(&panel)->isOnNotch();
  m.homeRestoreOwed = s_.owesHomePutBack && s_.owesHomePutBack(panel);
  m.byHover = byHover;
  m.agentWaiting = agentWaiting;
  m.busy = std::move(busy);
  return m;
}

bool LiveCodesCardGate::isPending(const NotchViewModel& panel) const {
  auto pending = pendingOn_.lock();
  return pending && pending.get() == &panel;
}

bool LiveCodesCardGate::due(CodesCardRule::Moment m, const std::shared_ptr<NotchViewModel>& panel) {
  if (!s_.defaults) return false;  // not configured: no card
  auto& d = *s_.defaults;
  m.shown = Settings::read(d, kShown);
  m.answer = d.stringForKey(kAnswer);
  m.firstRunOverAtLaunch = firstRunOverAtLaunch_.value_or(false);
  if (auto other = pendingOn_.lock(); other && other != panel)
    m.otherDisplay = other->codesCard.shown.peek() && other->state() == NotchViewModel::PanelState::open;
  const auto hold = CodesCardRule::decide(m);
  if (!hold) {
    registerPanel(panel);
    pendingOn_ = panel;
    pendingDrawn_ = false;
    lastSkipLine_.reset();
    log(kPrefix + "due on this open");
    return true;
  }
  using K = CodesCardRule::Hold::Kind;
  if (hold->kind == K::onPage || hold->kind == K::codesKept) {
    d.set(kAnswer, std::string(toString(CodesCardAnswer::notNeeded)));
    lastSkipLine_.reset();
    log(kPrefix + "not shown and not needed (" + hold->reason() + "); it will not show");
    return false;
  }
  const std::string line = kPrefix + "not shown, " + hold->reason();
  if (line != lastSkipLine_) log(line);
  lastSkipLine_ = line;
  return false;
}

void LiveCodesCardGate::notShownAfterAll(const std::string& what, const NotchViewModel& panel) {
  if (!isPending(panel) || !s_.defaults) return;
  const bool wasDrawn = pendingDrawn_;
  pendingOn_.reset();
  pendingDrawn_ = false;
  if (!wasDrawn && !Settings::read(*s_.defaults, kShown))
    log(kPrefix + "not shown after all, this open went on to " + what + "; it waits for the next open");
}

void LiveCodesCardGate::drawn(const NotchViewModel& panel) {
  if (isPending(panel)) pendingDrawn_ = true;
  if (!s_.defaults) return;
  if (Settings::read(*s_.defaults, kShown)) return;
  s_.defaults->set(kShown.key, true);
  log(kPrefix + "shown; it will not show again on this Mac");
}

void LiveCodesCardGate::answer(CodesCardAnswer answer) {
  if (!s_.defaults) return;
  if (!Settings::read(*s_.defaults, kShown)) s_.defaults->set(kShown.key, true);
  s_.defaults->set(kAnswer, std::string(toString(answer)));
}

void LiveCodesCardGate::dismissAll() {
  for (const auto& weak : panels_)
    if (auto vm = weak.lock(); vm && vm->codesCard.shown.peek()) vm->codesCard.shown.set(false);
  pendingOn_.reset();
  pendingDrawn_ = false;
}

CodesCardOutcome LiveCodesCardGate::add(Target target, const NotchViewModel& panel) {
  using O = CodesCardOutcome::Kind;
  const std::string id = target == Target::home ? "home" : "work";
  const std::string plain = target == Target::home ? "Home" : "Work";
  const auto list = pages(panel);
  const auto page = std::find_if(list.begin(), list.end(), [&](const HalvoMode& m) { return m.id == id; });
  if (page == list.end()) {
    log(kPrefix + "Add to " + plain + " found no page (no page has the id '" + id + "')");
    return {O::pageNotFound, {}, plain};
  }
  const std::string marked = markedTitle(page->title);
  const std::string start = kPrefix + "Add to " + marked;
  if (page->id == "home" && s_.owesHomePutBack && s_.owesHomePutBack(panel)) {
    log(start + " waited (the tour still owes " + marked + " a put-back, which would undo it)");
    return {O::tourRestoring, {}, page->title};
  }
  SpacesStore* spaces = s_.spaces ? s_.spaces(panel) : nullptr;
  const auto result = spaces ? spaces->add(WidgetKind::codes, WidgetSize::small, *page, true) : SpacesEditResult::unknownPage;
  auto refused = [&](const std::string& why) { log(start + " refused (" + why + ")"); };
  switch (result) {
    case SpacesEditResult::done:
      log(start + " placed the Authenticator (S) at the end of " + marked + "; nothing else moved");
      answer(target == Target::home ? CodesCardAnswer::addToHome : CodesCardAnswer::addToWork);
      dismissAll();
      return {O::added, {}, page->title};
    case SpacesEditResult::alreadyOnPage:
      log(start + " found the Authenticator already there; nothing was written");
      return {O::alreadyThere, {}, page->title};
    case SpacesEditResult::full:
      refused("the page is full: a fourth row would be needed");
      return {O::full, page->id, page->title};
    case SpacesEditResult::unreadableSave:
      refused("the page's own save does not read in full on this build, so it was not written over");
      return {O::unreadableSave, page->id, page->title};
    case SpacesEditResult::unknownPage:
      refused("the page is not one of the pages any more");
      return {O::pageNotFound, {}, page->title};
    default:
      refused("the store refused an add the card never expects; its own line says which");
      return {O::failed, page->id, page->title};
  }
}

void LiveCodesCardGate::firstRunOffered(platform::UserDefaults& defaults, const std::function<void(const std::string&)>& log) {
  if (defaults.stringForKey(kAnswer)) return;
  defaults.set(kAnswer, std::string(toString(CodesCardAnswer::firstRun)));
  if (log) log(kPrefix + "the first run offered the Authenticator; the card will not show");
}

AppcastProductState::CodesCard LiveCodesCardGate::state(const platform::UserDefaults& defaults) {
  using C = AppcastProductState::CodesCard;
  const auto stored = defaults.stringForKey(kAnswer);
  if (const auto answer = stored ? codesCardAnswerFromString(*stored) : std::nullopt) {
    switch (*answer) {
      case CodesCardAnswer::addToHome: return C::home;
      case CodesCardAnswer::addToWork: return C::work;
      case CodesCardAnswer::notNow: return C::notNow;
      case CodesCardAnswer::firstRun:
      case CodesCardAnswer::notNeeded: return C::none;
    }
  }
  return Settings::read(defaults, kShown) ? C::shown : C::none;
}

}  // namespace halvo
