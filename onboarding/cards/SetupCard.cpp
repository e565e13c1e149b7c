/*
 * Draws the setup card, one step at a time, and applies each pick at once to the settings, modes,
 * snapper and agent hooks. `setupWelcomeBody` decides whether the card is drawn; `body` then picks
 * the step from the session's record and wraps every control in a closure that holds the welcome
 * open and animates the change. Picks go through a `SetupApplier` built at the press, while Back,
 * Next, Skip and Use recommended go to the session. Because picks are already stored when the
 * footer is pressed, ending the setup only closes the record. `endCheck` then judges whether the
 * welcome card itself may go.
 */
#include "onboarding/cards/SetupCard.hpp"

#include "kit/controls/ValueControls.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settingkeys/SettingRead.hpp"
#include "settings/store/SettingsStore.hpp"
#include "features/agents/AgentPromptSwitch.hpp"
#include "kit/controls/KitLook.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/MockChoiceCard.hpp"
#include "kit/controls/Pills.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/SetupSketch.hpp"
#include "notch/SnapSeam.hpp"
#include "pager/HomeGridStore.hpp"
#include "pager/ModeStore.hpp"
#include "pager/NotchTab.hpp"
#include "platform/Log.hpp"
#include "platform/UserDefaults.hpp"
#include "settings/MusicStylePicker.hpp"
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

constexpr double kHoverOpenDelay = 0.81;  // seconds, when hover opening is first chosen
// Limits the icons on a mode's card only; its caption is still made from every seat's title.
constexpr std::size_t kModeIcons = 5;
constexpr double kRowWidth = 560;  // points, an extras row at most

const ui::Color kThirdInk = Palette::faintInk;

const std::vector<std::string> kSparkle = {
    "M12 3l1.9 5.8a2 2 0 0 0 1.3 1.3L21 12l-5.8 1.9a2 2 0 0 0-1.3 1.3L12 21l-1.9-5.8a2 2 0 0 0-1.3-1.3L3 12l5.8-1.9a2 2 0 0 0 "
    "1.3-1.3z"};
const std::vector<std::string> kSnapGlyph = {"M3 3h18v18H3z", "M12 3v18", "M3 12h9"};
const std::vector<std::string> kAgentGlyph = {"M8 9l-3 3 3 3", "M16 9l3 3-3 3", "M13.5 7l-3 10"};

// The card redraws when the settings store announces a change.
struct SettingsWatch {
  platform::Subscription subscription;
  int count = 0;
};

// Writes the flag only when there is a welcome card that is not held yet, so repeated drag events
// during one press do not set it again.
void hold(NotchViewModel& vm) {
  if (vm.welcomeCard() && !vm.welcomeHeld) vm.welcomeHeld = true;
}


// The card's header: its glyph and title, the step counter at the end.
// Drawn as the stage cards' header rows are.
View headerRow(SetupStep step) {
  return HStack(VAlign::center, 8,
                {View(LucideIcon{kSparkle, 15, 1.8}).foregroundColor(Palette::normalInk).frame(15, 15),
                 plainText("Set up Halvo", 13, Font::semibold, Palette::strongInk).lineLimit(1), Spacer(8),
                 plainText(SetupSteps::counterText(step), 10.5, Font::regular, kThirdInk).lineLimit(1)})
      .frame(FrameSpec().maxWidth(infinity).minHeight(28).maxHeight(28))
      .padding(EdgeInsets{0, 0, 8, 0});
}

View dots(SetupStep current) {
  std::vector<View> caps;
  // Caps up to and including the current one are filled, and the current one is wider. At index 2,
  // the first three are filled, the third is 12 points wide and the others 5.
  for (int i = 0; i < SetupSteps::kCount; ++i) {
    const bool here = i == SetupSteps::index(current);
    caps.push_back(View(Shape::capsule().fill(i <= SetupSteps::index(current) ? Palette::normalInk : Palette::fillSoft))
                       .frame(here ? 12 : 5, 5));
  }
  return HStack(VAlign::center, 4, std::move(caps))
      .padding(EdgeInsets{0, 0, 0, 4})
      .accessibilityLabel(SetupSteps::counterText(current));
}

}  // namespace

void liveSetSnapping(SettingsStore& settings, SnapMac* snapper, platform::UserDefaults& defaults, bool on) {
  // The switch is stored before anything is asked, so it stays on even when Accessibility is
  // refused or there is no snapper. Turning it off stops here and leaves the permission alone.
  settings.setWrapped(Settings::windowSnapping, on);
  if (!on) return;
  // Noted even without a snapper, since the early return below comes after it.
  defaults.set(Settings::snappingAccessibilityAskedKey, true);
  if (!snapper) return;
  // Trust is refreshed before it is read, so a permission granted meanwhile does not lead to
  // another request. Only an untrusted snapper is told to ask on a drag and to watch for the
  // grant.
  snapper->refreshAccessibilityTrust();
  if (!snapper->accessibilityTrusted()) {
    snapper->askForAccessibilityOnDrag();
    snapper->watchAccessibilityTrust();
  }
}

// The closures keep plain pointers to the settings, snapper, modes and defaults, so all of these
// must outlive the returned applier. The agent paths are copied.
SetupApplier liveSetupApplier(SettingsStore& settings, SnapMac* snapper, ModeStore& modes,
                              platform::UserDefaults& defaults, const std::optional<AgentPaths>& agents,
                              const AgentSwitchTies& ties) {
  SetupApplier a;
  auto* store = &settings;
  auto* userDefaults = &defaults;
  a.setOpenOnHover = [store, userDefaults](bool on) {
    store->set(Settings::openOnHoverKey, platform::PlistValue(on));
    // The delay is written only when none is stored, so a delay the user has already set survives
    // choosing Hover again. Turning hover off leaves it in place too.
    if (on && !userDefaults->object(Settings::openHoverDelay.key)) store->setOpenHoverDelay(kHoverOpenDelay);
  };
  a.setMusicInNotch = [store](bool on) { store->setWrapped(Settings::showMusicInNotch, on); };
  a.selectMode = [m = &modes](const std::string& id) {
    // An unknown id is refused before auto is switched off; otherwise a bad pick would leave
    // automatic modes off with nothing chosen in their place.
    if (!m->mode(id)) {
      std::string line = "Halvo setup: no mode '";
      line += id;
      line += "' to start in; the mode is unchanged";
      platform::Log::line(line);
      return;
    }
    // Both writes are needed: the mode step marks a card as chosen only when auto is off and the
    // manual id is its own.
    m->setAuto(false);
    m->setManual(id);
  };
  a.setSnapping = [store, userDefaults, snapper](bool on) { liveSetSnapping(*store, snapper, *userDefaults, on); };
  if (agents) {
    a.agentSwitch = AgentPromptSwitch::standard(
        *agents, [userDefaults](bool on) { userDefaults->set(Settings::answerPromptsOnNotch.key, on); },
        [userDefaults] { return Settings::read(*userDefaults, Settings::answerPromptsOnNotch); }, ties.policy, ties.hooksChanged);
  } else {
    // Without agent paths there is nowhere to install hooks, so the install step answers false and
    // touches nothing.
    a.agentSwitch.installAll = [] { return false; };
  }
  a.readAgentPrompts = [userDefaults, agents] { return answerPromptsOrHookInstalled(*userDefaults, agents); };
  return a;
}

// A row without a `control` keeps its title and caption and draws an empty view in the switch's
// place. The agents row uses this when its caption says the switch is not available.
View CardSwitchRow::body(Ctx&) const {
  return HStack(VAlign::center, 8,
                {View(LucideIcon{glyph, 13, 1.8}).foregroundColor(kThirdInk),
                 VStack(HAlign::leading, 1,
                        {plainText(title, 11, Font::medium, Palette::strongInk),
                         plainText(caption, 10, Font::medium, captionTint).lineLimit(1)})
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                 control ? control() : View(EmptyView())})
      .frame(FrameSpec().maxWidth(kRowWidth).minHeight(30).alignment(Alignment::leading()));
}

// The record is read only while one is in progress; otherwise the card falls back to the first
// step.
SetupStep SetupCard::currentStep(const SetupSession& session) {
  return session.recordInProgress() ? session.record->step : SetupStep::opens;
}

// Built anew at each call, so the snapper is the one present at the press and not the one from
// when the card was drawn. An override replaces everything. `host.settings` must be set unless
// there is an override; `setupWelcomeBody` draws no card without it.
SetupApplier SetupCard::applier() const {
  if (applierOverride) return *applierOverride;
  auto* defaults = host.defaults ? host.defaults : &host.settings->defaults();
  return liveSetupApplier(*host.settings, host.snapper ? host.snapper() : nullptr, vm->modes(), *defaults, host.agents,
                          host.ties);
}

// Returns true even when no record was in progress, so the caller still judges the welcome card.
// `check` is false when the caller runs `endCheck` itself, as the footer does once its animation
// block is done.
bool SetupCard::skip(bool check) const {
  if (session->recordInProgress()) session->finish(SetupRecord::Ending::skipped);
  if (check) endCheck();
  return true;
}

// Applies the recommended picks through a fresh applier and, like `skip`, always reports the setup
// as ended.
bool SetupCard::useRecommended(bool check) const {
  session->useRecommended(applier());
  if (check) endCheck();
  return true;
}

void SetupCard::back() const {
  if (!session->recordInProgress()) return;
  const auto before = SetupSteps::before(session->record->step);
  if (!before) return;
  // The record is copied, changed and stored whole, so the change passes through the session's
  // `store` and is not made behind its back.
  auto next = *session->record;
  next.step = *before;
  session->store(next);
}

// True only when this press ended the setup. From the last step there is no step after, so the
// record is finished; from any other, the next step is stored and the card stays.
bool SetupCard::next(bool check) const {
  if (!session->recordInProgress()) return false;
  const auto after = SetupSteps::after(session->record->step);
  if (!after) {
    session->finish(SetupRecord::Ending::finished);
    if (check) endCheck();
    return true;
  }
  auto next = *session->record;
  next.step = *after;
  session->store(next);
  return false;
}

void SetupCard::readAgentPrompts() const {
  const auto a = applier();
  // The failure mark is passed back unchanged: this reads whether prompts are on and says nothing
  // about the last try, so a failed switch keeps its warning.
  if (a.readAgentPrompts) session->setAgentPrompts(a.readAgentPrompts(), session->agentSwitchFailed);
}

void SetupCard::endCheck() const {
  // With a first run attached, its own progress decides and the setup record is not looked at.
  // Without one, the record decides. While the deciding one is in progress, the welcome card
  // stays.
  if (session->firstRun ? session->firstRun->isInProgress() : session->recordInProgress()) return;
  const bool signedIn = host.accountEmail && host.accountEmail().has_value();
  auto* defaults = host.defaults ? host.defaults : (host.settings ? &host.settings->defaults() : nullptr);
  const bool launchedBefore = Settings::read(defaults, Settings::hasLaunchedBefore);
  // Someone who is neither signed in nor has launched before keeps the welcome card after the
  // setup ends.
  if (signedIn || launchedBefore) vm->dismissWelcomeCard();
}

View SetupCard::body(Ctx& ctx) const {
  (void)session->changes.get();
  auto settingsTick = ctx.state("settingsTick", 0);
  (void)settingsTick.get();
  (void)ctx.object<SettingsWatch>("settingsWatch", [&] {
    auto* w = new SettingsWatch;
    // The count is raised before it is set, so the first notice moves the state from 0 to 1.
    w->subscription = host.settings->changeNotice().connect([w, settingsTick] { settingsTick.set(++w->count); });
    return w;
  });
  const bool reduce = ctx.env(env::reduceMotion);
  const auto animation = kitlook::stateAnimation(reduce);
  // The actions run after this call has returned, so they hold a copy of the card and not `this`.
  const SetupCard self = *this;
  // Every action holds the welcome open and moves the step, dots and rings together.
  auto act = [self, animation](std::function<void(const SetupCard&)> f) {
    return [self, animation, f] {
      hold(*self.vm);
      withAnimation(animation, [&] { f(self); });
    };
  };
  // A footer action that can end the setup: the session moves inside the animation, and
  // whether the welcome card goes is judged after it.
  auto ending = [self, animation](std::function<bool(const SetupCard&)> f) {
    return [self, animation, f] {
      hold(*self.vm);
      // The callback reports through `ended`, since `withAnimation` wraps a block that sets it. A
      // Next that only moves on leaves it false, and no check is made.
      bool ended = false;
      withAnimation(animation, [&] { ended = f(self); });
      if (ended) self.endCheck();
    };
  };
  const SetupStep step = currentStep(*session);
  const auto& agents = session->agents;
  auto& settings = *host.settings;
  const bool physicalNotch = vm->geometry().hasPhysicalNotch;

  View stepBody = EmptyView();
  switch (step) {
    case SetupStep::opens: {
      const bool hover = settings.opensOnHover();
      // Both cards read the one stored value: with hover on, Hover is marked as chosen and Click
      // is not. This closure may use references because it is called only here, while the press
      // action copies `open`.
      auto card = [&](SetupOpen open) {
        const bool isHover = open == SetupOpen::hover;
        return View(MockChoiceCard{isHover ? "Hover" : "Click",
                                   std::string(isHover ? "Rest on it a moment to open" : "A hover peeks, a click opens"),
                                   isHover ? std::optional<std::string>("Recommended") : std::nullopt, hover == isHover,
                                   kPictureHeight,
                                   act([open](const SetupCard& c) { c.applier().applyOpen(open); }),
                                   View(SetupSketch{isHover ? SetupSketch::Kind::hover : SetupSketch::Kind::click,
                                                    physicalNotch})})
            .frame(kChoiceWidth, std::nullopt);
      };
      stepBody = HStack(VAlign::center, 8, {card(SetupOpen::click), card(SetupOpen::hover)});
      break;
    }
    case SetupStep::music: {
      const bool music = settings.wrapped(Settings::showMusicInNotch);
      // The Music card previews the closed notch in the style now in the settings, so it matches
      // what the user would get.
      const auto style = settings.wrapped(Settings::closedMusicStyle);
      auto card = [&](bool answer) {
        return View(MockChoiceCard{answer ? "Music" : "Nothing",
                                   std::string(answer ? "The art and the equalizer" : "The closed notch stays empty"),
                                   answer ? std::optional<std::string>("Recommended") : std::nullopt, music == answer,
                                   kPictureHeight, act([answer](const SetupCard& c) { c.applier().applyMusic(answer); }),
                                   answer ? View(MiniNotch{style})
                                          : View(SetupSketch{SetupSketch::Kind::idle, physicalNotch})})
            .frame(kChoiceWidth, std::nullopt);
      };
      stepBody = HStack(VAlign::center, 8, {card(true), card(false)});
      break;
    }
    case SetupStep::mode: {
      auto& modes = vm->modes();
      const bool automatic = modes.autoOn.get();
      const std::string manual = modes.manualID.get();
      std::vector<View> cards;
      // The cards show the built-in modes with the user's edits applied, so titles and icons
      // follow the seats as they are now.
      for (const auto& mode : ModeStore::builtinModes(modes.editedBuiltinRules())) {
        std::vector<std::string> titles;
        std::vector<View> icons;
        for (const auto& seat : vm->grid().seats(mode)) {
          titles.push_back(moduleTitle(seat.tab));
          // A mode with seven seats gives seven titles to the caption but draws five icons.
          if (icons.size() < kModeIcons)
            icons.push_back(View(LucideIcon{moduleIconPaths(seat.tab), 11, 1.8})
                                .foregroundColor(manual == mode.id ? Palette::normalInk : kThirdInk));
        }
        // Copied because the press action outlives this pass of the loop.
        const std::string id = mode.id;
        cards.push_back(
            View(MockChoiceCard{mode.title, SetupSteps::modeCaption(titles),
                                id == HalvoMode::home().id ? std::optional<std::string>("Recommended") : std::nullopt,
                                !automatic && manual == id, kPictureHeight, act([id](const SetupCard& c) {
                                  const auto a = c.applier();
                                  if (a.selectMode) a.selectMode(id);
                                  a.say(SetupSteps::startsInLine(id));
                                }),
                                HStack(VAlign::center, 7, std::move(icons))})
                .frame(kModeWidth, std::nullopt));
      }
      stepBody = HStack(VAlign::center, 8, std::move(cards));
      break;
    }
    case SetupStep::extras: {
      const bool snapping = settings.wrapped(Settings::windowSnapping);
      auto* snapper = host.snapper ? host.snapper() : nullptr;
      // No snapper counts as trusted, so the amber request for permission appears only when a
      // snapper exists and reports no trust.
      const bool trusted = !snapper || snapper->accessibilityTrusted();
      std::string caption = "Drag a window up to the notch to tile it. Turning it on asks macOS for Accessibility.";
      Color tint = kThirdInk;
      // There are three outcomes: off keeps the invitation above, on with trust explains the
      // gesture, and on without trust points to the system setting in amber.
      if (snapping && trusted) caption = "On. Drag a window up to the notch and drop it on a layout.";
      if (snapping && !trusted) {
        caption = "Allow Halvo in System Settings > Privacy & Security > Accessibility.";
        tint = Palette::amber;
      }
      auto snapToggle = [self, snapping, animation] {
        // The switch shows the value captured at this draw. Pressing it writes through the
        // applier, and the settings notice brings the redraw that shows the new value.
        return View(HalvoToggle{Binding<bool>([snapping] { return snapping; },
                                              [self, animation](bool on) {
                                                hold(*self.vm);
                                                withAnimation(animation, [&] { self.applier().applySnapping(on); });
                                              })})
            .help("Moving other apps' windows needs macOS's Accessibility permission; turning this on asks for it");
      };
      std::vector<View> rows{View(CardSwitchRow{kSnapGlyph, "Snap windows to the notch", caption, tint, snapToggle})};
      // No caption means no agents row at all, while a caption that is not enabled gives a row
      // with its text and no switch.
      if (const auto agentCaption = SetupSteps::agentsCaption(agents, session->agentSwitchFailed)) {
        std::function<View()> control;
        if (agentCaption->enabled) {
          const bool on = session->agentPromptsOn;
          control = [self, on, animation] {
            return View(HalvoToggle{Binding<bool>([on] { return on; },
                                                  [self, animation](bool want) {
                                                    hold(*self.vm);
                                                    withAnimation(animation, [&] {
                                                      // The switch follows the outcome and not the wish.
                                                      // Asking for on and getting `failed` leaves it off
                                                      // with the failure marked; an outcome that is
                                                      // neither `on` nor `failed` clears both.
                                                      const auto outcome = self.applier().agentSwitch.set(want);
                                                      self.session->setAgentPrompts(
                                                          outcome == AgentPromptSwitch::Outcome::on,
                                                          outcome == AgentPromptSwitch::Outcome::failed);
                                                    });
                                                  })})
                .help("The same switch as the Developer module's: it adds Halvo's hooks, and turning it off removes "
                      "them");
          };
        }
        rows.push_back(View(CardSwitchRow{kAgentGlyph, "Answer agent prompts from the notch", agentCaption->text,
                                          agentCaption->warning ? Palette::statusRed : kThirdInk, control}));
      }
      stepBody = VStack(HAlign::leading, 6, std::move(rows));
      break;
    }
  }

  // The footer's endings pass false for `check` because `ending` runs `endCheck` after the
  // animation; passing true would judge the welcome card inside it.
  std::vector<View> footer{dots(step),
                           View(QuietPill{"Skip",
                                          std::string("Keep what you picked so far and finish. Settings > General can "
                                                      "run this again."),
                                          false, ending([](const SetupCard& c) { return c.skip(false); })}),
                           View(QuietPill{"Use recommended", std::nullopt, false,
                                          ending([](const SetupCard& c) { return c.useRecommended(false); })}),
                           Spacer(8)};
  // The first step has index 0 and nothing before it, so Back appears from index 1 on.
  if (SetupSteps::index(step) >= 1)
    footer.push_back(View(QuietPill{"Back", std::nullopt, false, act([](const SetupCard& c) { c.back(); })}));
  footer.push_back(View(AmberPill{SetupSteps::after(step) ? "Next" : "Done", std::nullopt, std::nullopt, false,
                                  ending([](const SetupCard& c) { return c.next(false); })}));

  // The step's body carries the step's name as its id, so a new step replaces the old one with a
  // fade while the header and footer stay. The empty spacer pushes the footer to the bottom.
  View column = VStack(HAlign::leading, 0,
                       {headerRow(step),
                        VStack(HAlign::leading, 2,
                               {plainText(SetupSteps::question(step, agents), 13, Font::semibold, Palette::strongInk),
                                plainText(SetupSteps::hint(step, agents), 11, Font::regular, Palette::normalInk).lineLimit(1)})
                            .padding(EdgeInsets{0, 0, 10, 0}),
                        stepBody.id(ViewId(std::string(toString(step)))).transition(Transition::opacity()),
                        Spacer(0), HStack(VAlign::center, 8, std::move(footer))})
                    .padding(EdgeInsets{10, 22, 14, 22})
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  // A click anywhere on the card holds the welcome open: on its empty space, its texts and
  // dots, and beside its controls' own actions (a press seen alongside whatever takes it).
  auto vmHeld = vm;
  DragGesture anyPress;
  // With no distance required, a press counts without any movement.
  anyPress.minimumDistance = 0;
  anyPress.simultaneous = true;
  anyPress.onChanged = [vmHeld](const DragValue&) { hold(*vmHeld); };
  // The clear rectangle behind the column gives the card's empty space something to hit, so
  // presses there reach the gesture as well.
  return ZStack(Alignment::topLeading(),
                {View(Shape::rect().fill(Palette::clear)).contentShape(Shape::rect()), column})
      .onDrag(anyPress)
      .onAppear([self] {
        // Looks for agents first, then reads the prompt switch from what is known at that moment.
        self.session->detectAgents(false);
        self.readAgentPrompts();
      })
      .onChange(agents.description(), std::function<void(const std::string&, const std::string&)>(
                                          [self](const std::string&, const std::string&) {
                                            // The set of agents can change after the card
                                            // appeared, so the switch is read again whenever their
                                            // description does.
                                            self.readAgentPrompts();
                                          }));
}

std::function<std::optional<View>(const std::shared_ptr<NotchViewModel>&)> setupWelcomeBody(
    std::shared_ptr<SetupSession> session, SetupCardHost host) {
  return [session, host](const std::shared_ptr<NotchViewModel>& vm) -> std::optional<View> {
    (void)session->changes.get();
    // No view is returned without a notch, settings or a setup in progress, which also protects
    // the card's own use of these pointers.
    if (!vm || !host.settings || !session->recordInProgress()) return std::nullopt;
    // While the attached first run is still going, this card gives way, even if a setup record is
    // open.
    if (session->firstRun && session->firstRun->isInProgress()) return std::nullopt;
    return View(SetupCard{vm, session, std::nullopt, host});
  };
}

}  // namespace halvo
