/*
 * Draws the first run's card on the open notch and carries out what its buttons and keys ask. The
 * card reads the current step from the session and builds that step's rows; a press runs a driver
 * method, which changes the session or calls a seam, and the session's changes signal draws the
 * card again. The card holds the panel's Return and Escape from appearing to disappearing, under
 * one owner token. The driver keeps only a weak hold on the panel and the island, so a method that
 * needs either locks it first and does without it when it is gone.
 */
#include "onboarding/cards/FirstRunCard.hpp"

#include <algorithm>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/FirstRunRow.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NoticeCard.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/TourSession.hpp"
#include "platform/Log.hpp"

namespace halvo {

using namespace ui;

namespace {

using Change = FocusIn::Change;
using W = HalvoType::Weight;

View styled(std::string text, double size, W weight, double lineHeight, std::optional<PaletteColor> ink = std::nullopt,
            double tracking = 0) {
  return styledText(std::move(text), textStyle(size, weight, lineHeight, tracking, ink));
}

View firstRunCardTitle(std::string t) { return styled(std::move(t), 18, W::semibold, 1.28, std::nullopt, -0.012); }
View caption(std::string t) {
  return styled(std::move(t), 12.5, W::regular, 1.35, Palette::inkSecondary).fixedSize(false, true);
}

// A kind with no case of its own, such as codes, gets the grid glyph. Because of the default, a
// new WidgetKind compiles without a warning here and shows as a grid until it is given a case.
Glyph glyphFor(WidgetKind kind) {
  switch (kind) {
    case WidgetKind::music: return Glyph::play;
    case WidgetKind::agents: return Glyph::sparkle;
    case WidgetKind::calendar: return Glyph::calendar;
    case WidgetKind::weather: return Glyph::cloudSun;
    case WidgetKind::reminders: return Glyph::list;
    case WidgetKind::notes: return Glyph::note;
    case WidgetKind::shelf: return Glyph::tray;
    case WidgetKind::clipboard: return Glyph::copy;
    case WidgetKind::system: return Glyph::cpu;
    case WidgetKind::focus: return Glyph::timer;
    default: return Glyph::grid;
  }
}

HalvoButton button(std::string titleText, bool primary, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(titleText);
  b.kind = primary ? HalvoButton::Kind::primary() : HalvoButton::Kind::secondary();
  // Only the main button carries the Return hint, and key() keeps that promise: Return runs
  // buildHome on the picks step and agentsPrimary on the agents step, the same calls as the main
  // buttons make. Change one together with the other.
  if (primary) b.keyHint = "\u23CE";
  b.action = std::move(action);
  return b;
}

// Wraps a press so that the view tree never owns the driver through its buttons; a press that
// arrives after the driver is gone does nothing. The lock lasts for the whole call, so the driver
// outlives an f that closes the panel, as putAway does. f must be copyable, since it ends up in a
// std::function.
template <class F>
std::function<void()> on(const std::shared_ptr<FirstRunDriver>& driver, F f) {
  std::weak_ptr<FirstRunDriver> weak = driver;
  return [weak, f] {
    if (auto d = weak.lock()) f(*d);
  };
}

// A row with at most one fix.
View firstRunCardRow(View lead, std::string rowTitle, std::string rowCaption, std::optional<bool> switchedOn,
                     std::function<void()> press, std::optional<FirstRunFix> fix = std::nullopt) {
  FirstRunRow row{std::move(rowTitle), std::move(rowCaption), switchedOn, std::move(press), {}, [lead] { return lead; }};
  if (fix) row.fixes.push_back(std::move(*fix));
  return View(std::move(row));
}

View switchLead(bool isOn) { return View(FirstRunSwitch{isOn}); }

View actions(const std::string& mainTitle, std::function<void()> main, std::optional<std::string> wayOutTitle,
             std::function<void()> wayOut) {
  // The leading spacer pushes the buttons to the trailing edge, with the way out before the main
  // button. Without a title for the way out its action is dropped and the main button stands
  // alone.
  std::vector<View> parts{Spacer()};
  if (wayOutTitle) parts.push_back(View(button(*wayOutTitle, false, std::move(wayOut))).fixedSize());
  parts.push_back(View(button(mainTitle, true, std::move(main))).fixedSize());
  return HStack(VAlign::center, 8, std::move(parts));
}

// Builds the picks step. The numbers handed to focusIn count up from first, so each part has its
// own place in the order: with first = 1 the title is 1, the caption 2, the chips start at 3 and
// the snapping row is 13. That leaves ten places for chips; an eleventh would share the snapping
// row's.
std::vector<View> picksStep(const std::shared_ptr<FirstRunDriver>& driver, int first, Change change) {
  const auto& session = driver->session();
  const auto& record = session->record;
  const bool rerun = record && record->rerun;
  std::vector<View> out;
  out.push_back(focusIn(firstRunCardTitle("What should live here?"), first, change));
  out.push_back(focusIn(caption(rerun ? "Pick what you use. Home is built again from these."
                                      : "Pick what you use. Nothing else takes space.")
                            .padding(EdgeInsets{4, 0, 0, 0}),
                        first + 1, change));
  std::vector<View> chips;
  int i = 0;
  for (const auto& choice : firstRunChoices()) {
    const WidgetKind kind = choice.kind;
    std::weak_ptr<FirstRunDriver> weak = driver;
    // The chip reads and writes the session's picks at the moment of use, not a value copied while
    // drawing, so it can't drift from picks changed elsewhere.
    Binding<bool> picked(
        [weak, kind] {
          auto d = weak.lock();
          return d && d->session()->pickedKinds().contains(kind);
        },
        [weak, kind](bool want) {
          auto d = weak.lock();
          // togglePick flips whatever is there, so a request for the state the chip already has
          // must stop here: wanting true for a picked kind would otherwise take the pick away.
          if (!d || d->session()->pickedKinds().contains(kind) == want) return;
          d->touch();
          d->session()->togglePick(kind);
        });
    // Five chips across the card leave a row's title no room: each stands stacked.
    chips.push_back(focusIn(View(ToggleChip{std::string(choice.title), glyphFor(kind), picked, std::nullopt,
                                            ToggleChip::Arrangement::stacked}),
                            first + 2 + i, change));
    ++i;
  }
  out.push_back(Grid(5, 8, 8, std::move(chips)).padding(EdgeInsets{14, 0, 0, 0}));
  const bool snapping = driver->seams().snappingOn && driver->seams().snappingOn();
  const bool trusted = driver->accessibilityTrusted();
  // The guide is asked for its phase only while snapping is on and trust is lacking. In the other
  // cases the row is worked out from the fresh phase.
  const auto phase = snapping && !trusted && driver->seams().applier.accessibilityGuide
                         ? driver->seams().applier.accessibilityGuide(trusted)
                         : PermissionPhase::fresh;
  const auto snapRow = FirstRunFlow::snappingRow(snapping, trusted, phase);
  std::function<void()> snapFix;
  if (snapRow.fix) {
    const PermissionFix fix = *snapRow.fix;
    snapFix = on(driver, [fix, guided = snapRow.guided](FirstRunDriver& d) {
      // performAccessibilityFix calls touch itself, so only the unguided route below does it here.
      if (guided) return d.performAccessibilityFix(fix);
      d.touch();
      if (d.seams().applier.openAccessibility) d.seams().applier.openAccessibility();
    });
  }
  out.push_back(focusIn(firstRunCardRow(switchLead(snapping), "Snap windows to the notch", snapRow.caption, snapping,
                                        on(driver, [snapping](FirstRunDriver& d) { d.setSnapping(!snapping); }),
                                        snapRow.fix ? std::optional<FirstRunFix>(FirstRunFix{snapRow.fix->title, std::move(snapFix)}) : std::nullopt)
                            .padding(EdgeInsets{12, 0, 0, 0}),
                        first + 12, change));
  // The authenticator row takes a place only when it is offered, so the buttons come at first + 14
  // with it and at first + 13 without it.
  int next = first + 13;
  if (record && record->offersCodes) {
    const bool codes = session->pickedKinds().contains(WidgetKind::codes);
    out.push_back(focusIn(firstRunCardRow(switchLead(codes), "Authenticator",
                              codes ? "On. Your two-factor codes, small on Home, one click to copy."
                                    : "Off. Add it any time from the gallery.",
                              codes, on(driver, [](FirstRunDriver& d) {
                                d.touch();
                                d.session()->togglePick(WidgetKind::codes);
                              }))
                              .padding(EdgeInsets{12, 0, 0, 0}),
                          next++, change));
  }
  out.push_back(focusIn(actions("Build my Home", on(driver, [](FirstRunDriver& d) { d.buildHome(); }),
                                rerun ? "Cancel" : "Not now", on(driver, [](FirstRunDriver& d) { d.wayOut(); }))
                            .padding(EdgeInsets{18, 0, 0, 0}),
                        next, change));
  return out;
}

// How often the agents step reads Accessibility trust again while answering waits for it.
constexpr double kAccessibilityRecheckSeconds = 3;

// The switch has no default on purpose of the compiler's check: an enumerator added later can be
// warned about here. The return after it serves a value outside the enum.
Glyph agentGlyph(FirstRunFlow::AgentCLI agent) {
  switch (agent) {
    case FirstRunFlow::AgentCLI::zeruzi: return Glyph::zeruzi;
    case FirstRunFlow::AgentCLI::codex: return Glyph::codex;
    case FirstRunFlow::AgentCLI::copilot: return Glyph::copilot;
  }
  return Glyph::zeruzi;
}

// Builds the agents step: one row for each agent, the Accessibility row, then the buttons. The
// fixed places first + 5 and first + 6 leave room for three agent rows after the title and
// caption; a fourth agent needs both moved on.
std::vector<View> agentsStep(const std::shared_ptr<FirstRunDriver>& driver, int first, Change change) {
  const auto& session = driver->session();
  const auto& record = session->record;
  // Taken once for the whole draw, so the rows, the captions and the main button's title all speak
  // of the same moment.
  const auto state = session->agentsState(driver->accessibilityTrusted());
  std::vector<View> out;
  out.push_back(focusIn(firstRunCardTitle("Connect your agents"), first, change));
  out.push_back(focusIn(caption("Their questions and permission asks show here, and your answer goes back to the "
                                "terminal.")
                            .padding(EdgeInsets{4, 0, 0, 0}),
                        first + 1, change));
  int i = 0;
  for (auto agent : FirstRunFlow::agentCLIs()) {
    const Glyph glyph = agentGlyph(agent);
    View lead = glyphs::view(glyph, 10.5 * glyphs::sizeFactor(glyph), Font::medium, 15).frame(15, 15).accessibilityHidden();
    // Connecting is one act for all agents, so after a failure the press on any of these rows runs
    // the whole connect again. An agent that was not found gets no button.
    const bool retry = state.answering == FirstRunFlow::Answering::failed && state.found.contains(agent);
    View r = firstRunCardRow(std::move(lead), std::string(FirstRunFlow::displayName(agent)), FirstRunFlow::agentCaption(agent, state),
                             std::nullopt, {},
                             retry ? std::optional<FirstRunFix>(FirstRunFix{"Try again", on(driver, [](FirstRunDriver& d) { d.connect(); })})
                                   : std::nullopt);
    out.push_back(focusIn(r.padding(EdgeInsets{i == 0 ? 14.0 : 8.0, 0, 0, 0}), first + 2 + i, change));
    ++i;
  }
  const auto phase = driver->seams().applier.accessibilityGuide
                         ? driver->seams().applier.accessibilityGuide(state.accessibilityTrusted)
                         : PermissionPhase::fresh;
  const auto access = FirstRunFlow::accessibilityRow(state, phase);
  std::function<void()> fixPress;
  if (access.fix) {
    const PermissionFix fix = *access.fix;
    // In the fresh and granted phases the press opens Accessibility's settings directly; in the
    // other phases it performs the act that the guide's phase put on the button.
    const bool guided = phase != PermissionPhase::fresh && phase != PermissionPhase::granted;
    fixPress = on(driver, [fix, guided](FirstRunDriver& d) {
      if (guided) return d.performAccessibilityFix(fix);
      d.touch();
      if (d.seams().applier.openAccessibility) d.seams().applier.openAccessibility();
      d.seams().log("Halvo first run: Accessibility not granted after Connect; System Settings opens at Accessibility");
    });
  }
  View keyboard = glyphs::view(Glyph::keyboard, 10.5, Font::medium, 15).frame(15, 15).accessibilityHidden();
  out.push_back(focusIn(firstRunCardRow(std::move(keyboard), "Type answers into the terminal", access.caption, std::nullopt, {},
                                        access.fix ? std::optional<FirstRunFix>(FirstRunFix{access.fix->title, std::move(fixPress)}) : std::nullopt)
                            .padding(EdgeInsets{8, 0, 0, 0})
                            // While answering waits for Accessibility, trust is read again every 3 s.
                            .task(state.answering == FirstRunFlow::Answering::on && !state.accessibilityTrusted,
                                  [weak = std::weak_ptr<FirstRunDriver>(driver),
                                   waiting = state.answering == FirstRunFlow::Answering::on && !state.accessibilityTrusted](
                                      TaskScope& scope) {
                                    // The task is attached to the row whether or not anything is
                                    // awaited, so without a wait it ends here and sets no timer.
                                    // The timer holds the driver weakly and doesn't keep it alive.
                                    if (!waiting) return;
                                    scope.every(kAccessibilityRecheckSeconds, [weak] {
                                      auto d = weak.lock();
                                      if (d && d->seams().applier.recheckAccessibility) d->seams().applier.recheckAccessibility();
                                    });
                                  }),
                        first + 5, change));
  const std::string main = FirstRunFlow::agentsMainTitle(state, record && record->tourFollows);
  std::optional<std::string> skip;
  // Without a title the actions row leaves the skip button out, though its action is still passed.
  if (FirstRunFlow::agentsOffersSkip(state)) skip = "Skip";
  out.push_back(focusIn(actions(main, on(driver, [](FirstRunDriver& d) { d.agentsPrimary(); }), skip,
                                on(driver, [](FirstRunDriver& d) { d.leaveAgents("Skip"); }))
                            .padding(EdgeInsets{18, 0, 0, 0})
                            // Halvo coming to the front reads trust again, for as long as the step shows.
                            .task([weak = std::weak_ptr<FirstRunDriver>(driver),
                                   becameActive = driver->seams().becameActive](TaskScope& scope) {
                              if (!becameActive) return;
                              // The subscription is owned by the cancel handler below: it must
                              // outlive this function to go on listening, and it ends when the
                              // step's task is cancelled.
                              auto watch = std::make_shared<platform::Subscription>(becameActive([weak] {
                                auto d = weak.lock();
                                if (d && d->seams().applier.recheckAccessibility) d->seams().applier.recheckAccessibility();
                              }));
                              scope.onCancel([watch] { watch->reset(); });
                            }),
                        first + 6, change));
  return out;
}

}  // namespace

std::optional<std::string> firstRunStepLabel(FirstRunStep step, bool agentsStep) {
  if (!agentsStep) return std::nullopt;
  return std::string(step == FirstRunStep::picks ? "1" : "2") + " of 2";
}

FirstRunDriver::FirstRunDriver(std::shared_ptr<FirstRunSession> session, FirstRunCardSeams seams,
                               std::weak_ptr<NotchViewModel> vm)
    : session_(std::move(session)), seams_(std::move(seams)), vm_(std::move(vm)) {
  // Filled in once here, so the methods below call seams_.log without testing it. The other seams
  // may be empty and are tested before each call.
  if (!seams_.log) seams_.log = [](const std::string& l) { platform::Log::line(l); };
}

// Both flags are written only when they would change. The card flag is read back before the hold
// is set, so the hold is not put on a panel that did not take the card.
void FirstRunDriver::holdWelcome(NotchViewModel& vm) {
  if (!vm.welcomeCard()) vm.setWelcomeCard(true);
  if (vm.welcomeCard() && !vm.welcomeHeld) vm.welcomeHeld = true;
}

// Marks the user as engaged with the run, and is called at the start of most presses. Unlike
// stepAppeared it holds the welcome on a panel opened by hover too, because a press shows that the
// user means to stay. The hold needs an open panel whose run still has a surface.
void FirstRunDriver::touch() {
  auto vm = vm_.lock();
  if (!vm) return;
  session_->watch(vm);
  if (vm->state() == NotchViewModel::PanelState::open && firstRunSurface(*vm)) holdWelcome(*vm);
  if (vm->requestKey) vm->requestKey();
}

void FirstRunDriver::startAgentCheck() {
  if (session_->detecting || session_->agentCheckDone || !seams_.detectAgents) return;
  // Raised before the call: if the check answered from within it, raising the flag afterwards
  // would mark a finished check as still running. With agentCheckDone it keeps a step that appears
  // again from starting a second check.
  session_->detecting = true;
  seams_.detectAgents(session_);
}

void FirstRunDriver::dimIsland() {
  if (auto island = island_.lock()) island->setGlow(0, false);
}

void FirstRunDriver::stepAppeared(FirstRunStep step) {
  if (auto vm = vm_.lock()) {
    session_->watch(vm);
    // A panel that merely opened under a passing pointer is not held; the first touch does that.
    if (vm->state() == NotchViewModel::PanelState::open && firstRunSurface(*vm) && !vm->openedByHover) holdWelcome(*vm);
  }
  if (auto island = island_.lock()) island->setGlow(kGlow, false, Palette::wash70);
  // Started on the picks step already, so the answers can be there by the time the agents step
  // comes up. Later calls return at once while the check runs or when it is done.
  startAgentCheck();
  if (step == FirstRunStep::agents) {
    session_->refreshAnswering(seams_.applier);
    if (seams_.applier.recheckAccessibility) seams_.applier.recheckAccessibility();
  }
}

bool FirstRunDriver::accessibilityTrusted() const {
  // With no seam to ask, the answer is untrusted.
  return seams_.applier.accessibilityTrusted && seams_.applier.accessibilityTrusted();
}

void FirstRunDriver::connect() {
  touch();
  if (!session_->connectAgents(seams_.applier))
    seams_.log("Halvo first run: Connect pressed with no run on the agents step; nothing was connected");
}

void FirstRunDriver::performAccessibilityFix(const PermissionFix& fix) {
  touch();
  // Read before the act is performed, so the log line tells the phase in which the button was
  // pressed.
  const auto phase = seams_.applier.accessibilityGuide ? seams_.applier.accessibilityGuide(accessibilityTrusted())
                                                       : PermissionPhase::fresh;
  seams_.log("Halvo first run: " + fix.title + " pressed on an Accessibility row (" + std::string(toString(phase)) + ")");
  if (seams_.applier.performAccessibilityFix) seams_.applier.performAccessibilityFix(fix.act);
}

void FirstRunDriver::stepDisappeared() {
  auto vm = vm_.lock();
  // Only the card's own glow goes; a glow something else set since stays, and so does the
  // next step's, whose card came up while this one was still leaving.
  const bool nextStepUp =
      vm && vm->state() == NotchViewModel::PanelState::open && vm->shellSurface().kind == ShellSurface::Kind::firstRun;
  // The glow's target is compared, as the value itself may still be moving towards it.
  if (auto island = island_.lock(); island && !nextStepUp && island->glowSpring().target() == kGlow)
    island->setGlow(0, false);
  // The session hears of this even when the next step is already up, and gets a null pointer when
  // the panel is gone.
  session_->panelWentAway(vm.get());
}

void FirstRunDriver::setSnapping(bool onNow) {
  touch();
  if (seams_.setSnapping) seams_.setSnapping(onNow);
  seams_.log(std::string("Halvo first run: window snapping ") + (onNow ? "on (Accessibility asked)" : "off"));
  // The row reads the setting: draw the card again.
  session_->changes.set(session_->changes.peek() + 1);
}

void FirstRunDriver::buildHome() {
  touch();
  finish(session_->buildHome(seams_.applier));
}

// Acts on where the session says the run goes. Nothing means that no step was completed, and
// agents means that the run goes on in this card, so both leave the panel as it is. Any other
// answer ends the card: Home is shown first, and only then is the tour handed the notch, with the
// welcome card already down.
void FirstRunDriver::finish(std::optional<FirstRunFlow::Next> next) {
  if (!next || *next == FirstRunFlow::Next::agents) return;
  showHome();
  if (*next == FirstRunFlow::Next::tour && seams_.handOverToTour)
    if (auto vm = vm_.lock()) seams_.handOverToTour(vm);
}

void FirstRunDriver::stepChanged() {
  if (auto vm = vm_.lock()) vm->surfaceRevision.set(vm->surfaceRevision.peek() + 1);
}

// Ends the card but leaves the panel open on Home, where putAway closes it. The island is dimmed
// even when the panel is gone.
void FirstRunDriver::showHome() {
  dimIsland();
  auto vm = vm_.lock();
  if (!vm) return;
  session_->beginReveal(vm);
  if (vm->welcomeCard()) vm->setWelcomeCard(false);
}

// Return and the main button both come here. Example: answering off with one agent found connects,
// and so does off with the check still running; off with none found after the check leaves the
// step. A failed connect also leaves by this way, since trying again is offered on the agents' own
// rows.
void FirstRunDriver::agentsPrimary() {
  const auto state = session_->agentsState(accessibilityTrusted());
  if (state.answering == FirstRunFlow::Answering::off && (!state.found.empty() || state.checking)) {
    connect();
    return;
  }
  const auto& record = session_->record;
  leaveAgents(record && record->tourFollows ? "Continue" : "Show my Home");
}

void FirstRunDriver::leaveAgents(const std::string& who) {
  touch();
  // Trust is read at the press, not taken from the last draw, as it may have been granted in
  // between.
  finish(session_->leaveAgents(who, accessibilityTrusted()));
}

// Closes the panel without declining a new user's run, which then comes back on the next open; a
// rerun is given up instead. Escape comes here for both kinds, so for a new user Escape postpones
// while the Not now button declines.
void FirstRunDriver::putAway(const std::string& reason) {
  dimIsland();
  // Read before abandonRerun, which may end the run that the step belongs to.
  const auto step = session_->currentStep();
  const std::string stepText = step ? std::string(toString(*step)) : "none";
  if (!session_->abandonRerun(reason))
    seams_.log("Halvo first run: put away at '" + stepText + "' (" + reason + "); it comes back on the next open");
  if (auto vm = vm_.lock()) vm->close();
}

// Splits on the same rerun flag that titles the button in picksStep, so Cancel and Not now each do
// what they say.
void FirstRunDriver::wayOut() {
  if (session_->record && session_->record->rerun)
    putAway("Cancel");
  else
    notNow();
}

void FirstRunDriver::notNow() {
  dimIsland();
  // The session decides whether there is anything to decline. When it refuses, the panel and the
  // welcome card stay as they are.
  if (!session_->notNow()) {
    seams_.log("Halvo first run: Not now pressed with no new user's run on its picks step; nothing was declined");
    return;
  }
  auto vm = vm_.lock();
  if (!vm) return;
  // The decline is already recorded by now, so it holds even when the panel has gone.
  if (vm->welcomeCard()) vm->setWelcomeCard(false);
  // A declined run still closes on You're set; the panel stays open for it.
  if (TourSession::of(vm.get())->youreSetAfterFirstRun(vm->geometry().kind, "Not now on the first run")) {
    vm->storesRevision.set(vm->storesRevision.peek() + 1);
    return;
  }
  vm->close();
}

// Returns true when the key was used up and false to leave it to the notch. For example, Return on
// the picks step builds Home, on the agents step it connects or leaves, and Escape puts the card
// away on either.
bool FirstRunDriver::key(const KeyRouter::Key& k) {
  const bool escape = std::holds_alternative<KeyRouter::Escape>(k);
  if (!escape && !std::holds_alternative<KeyRouter::Return>(k)) return false;
  auto vm = vm_.lock();
  // The panel's own surface: a snap picker or camera check over the run keeps its keys.
  if (!vm || vm->state() != NotchViewModel::PanelState::open || vm->shellSurface().kind != ShellSurface::Kind::firstRun)
    return false;
  const auto step = session_->currentStep();
  if (!step) return false;
  if (escape)
    putAway("Escape");
  else if (*step == FirstRunStep::picks)
    buildHome();
  else
    agentsPrimary();
  return true;
}

View FirstRunCard::body(Ctx& ctx) const {
  if (!driver) return View();
  const auto& session = driver->session();
  (void)session->changes.get();  // drawn again on every change of the run
  // ...and of the settings, where the snapping switch may be flipped from Settings.
  struct SettingsWatch {
    platform::Subscription change;
  };
  auto settingsTick = ctx.state("settingsTick", 0);
  // Kept with the card's state, so drawing again adds no further listener. The subscription ends
  // with this object.
  ctx.object<SettingsWatch>("settingsWatch", [&] {
    auto* w = new SettingsWatch;
    if (auto* changed = driver->seams().settingsChanged)
      w->change = changed->connect([settingsTick] { settingsTick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)settingsTick.get();
  // Handed over on each draw and so before onAppear, where stepAppeared lights the island.
  driver->setIsland(ctx.env(shellenv::islandModel));
  const auto step = session->currentStep().value_or(FirstRunStep::picks);
  const Change change = ctx.env(kitenv::surfaceChange);
  const auto label = firstRunStepLabel(step, session->pickedKinds().contains(WidgetKind::agents));
  // The label, when there is one, takes place 0 and moves the rest on by one. It follows the live
  // picks: picking the agents chip brings up "1 of 2" and unpicking it removes the label.
  const int first = label ? 1 : 0;
  std::vector<View> band;
  if (label) band.push_back(focusIn(styled(*label, 12, W::medium, 1.0, Palette::inkSecondary).lineLimit(1), 0, change));
  band.push_back(Spacer());
  auto content = step == FirstRunStep::picks ? picksStep(driver, first, change) : agentsStep(driver, first, change);
  // Made once for the card's identity: a rebuilt card still gives back the keys it took.
  auto owner = ctx.state<NotchViewModel::SurfaceKeysOwner>("keysOwner", freshKeysOwner("first run"));
  std::weak_ptr<FirstRunDriver> weak = driver;
  std::weak_ptr<NotchViewModel> panel = driver->panel();
  return VStack(HAlign::leading, 0,
                {HStack(VAlign::center, 0, std::move(band)).padding(EdgeInsets{0, 14, 0, 14}).frame(std::nullopt, 37),
                 VStack(HAlign::leading, 0, std::move(content)).padding(EdgeInsets{4, 22, 20, 22})})
      .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()))
      .foregroundColor(Palette::ink)
      .id(std::string(toString(step)))
      .onAppear([driver = driver, panel, owner, step] {
        // The card takes Return and Escape while it is up; the handler holds the driver
        // of this appearance, the panel only weakly.
        if (auto p = panel.lock()) p->lendSurfaceKeys(owner.get(), [driver](const KeyRouter::Key& key) { return driver->key(key); });
        driver->stepAppeared(step);
      })
      .onDisappear([weak, panel, owner] {
        // Told before the keys are released: the lent handler owns the driver, and letting go of
        // it first could destroy the driver before it has dimmed the island.
        if (auto d = weak.lock()) d->stepDisappeared();
        if (auto p = panel.lock()) p->releaseSurfaceKeys(owner.get());
      })
      // Moved on (picks to agents): the shell works out the step's surface again.
      .onChange(static_cast<int>(step), std::function<void(const int&, const int&)>([weak](const int&, const int&) {
                  if (auto d = weak.lock()) d->stepChanged();
                }));
}

std::optional<ShellSurface> firstRunSurface(const NotchViewModel& panel) {
  return FirstRunSession::of(&panel)->surface();
}

OpenViewMaker withFirstRunCard(OpenViewMaker inner,
                               std::function<FirstRunCardSeams(const std::shared_ptr<NotchViewModel>&)> seams) {
  return [inner = std::move(inner), seams = std::move(seams)](
             const ShellSurface& surface, const std::shared_ptr<NotchViewModel>& vm) -> std::optional<ui::View> {
    if (vm && surface.kind == ShellSurface::Kind::firstRun) {
      // A new driver is made each time the view is made, while the session is looked up by panel.
      // Progress must therefore live in the session, not in the driver. Other surfaces, and a null
      // panel, go to the inner maker.
      auto driver = std::make_shared<FirstRunDriver>(FirstRunSession::of(vm.get()), seams ? seams(vm) : FirstRunCardSeams{},
                                                     vm);
      return ui::View(FirstRunCard{driver});
    }
    return inner ? inner(surface, vm) : std::nullopt;
  };
}

}  // namespace halvo
