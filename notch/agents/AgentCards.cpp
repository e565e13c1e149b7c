/*
 * Chooses which agent card the notch shows and builds it: permission sheet, question, working card
 * or a note that the prompt was already answered. The permission sheet sits in AgentCardHold,
 * which mounts it with the monitor, lends it the keys and keeps the open notch pinned. A decision
 * runs from a button or key into AllowSheetModel, waits a short delay and goes out through the
 * activities; the outcome closes the notch or lets the user choose again. The monitor's record of
 * the mounted card is shared state: the surface functions consult it first, so mounts and unmounts
 * must stay paired.
 */
#include "notch/agents/AgentCards.hpp"

#include <cmath>
#include <memory>

#include "activity/LiveActivityCoordinator.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Choices.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/SharedFlight.hpp"
#include "notch/faces/CompactWings.hpp"
#include "notch/agents/AgentOrbFlight.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/agents/AllowWell.hpp"
#include "notch/agents/QuestionCard.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "platform/LocaleFormat.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

using PanelState = NotchViewModel::PanelState;

HalvoType secondaryType() {
  HalvoType t;
  t.size = 12;
  t.weight = HalvoType::Weight::medium;
  t.ink = Palette::inkSecondary;
  return t;
}
HalvoType noteType() {
  HalvoType t;
  t.size = 12.5;
  t.lineHeight = 1.35;
  t.ink = Palette::inkSecondary;
  return t;
}

int waitingCount(const AgentMonitor& agents) { return static_cast<int>(agents.pendingNotTyped().size()); }

// The result points at an element of the list that pending() gives, so use or copy it before that
// list changes. Null means that no pending prompt has this id.
const PendingApproval* findPending(const AgentMonitor& agents, const std::string& id) {
  for (const auto& p : agents.pending())
    if (p.id == id) return &p;
  return nullptr;
}

}  // namespace

namespace {

// The island's orb model, told after each change of the notch which surface now shows.
void bringBackOrb(const std::shared_ptr<IslandModel>& island, const NotchViewModel& vm, const std::string& owner) {
  if (!island) return;
  const auto surface = vm.shellSurface();
  // A closed notch brings the orb back to the closed face, and the owner's own card brings it to
  // the card. On another surface, such as a different prompt's card, the orb is left alone.
  if (surface.kind == ShellSurface::Kind::closed)
    AgentOrbFlight::flight(island)->bringBack(owner, AgentOrbFlight::Surface::closedFace);
  else if (surface.kind == ShellSurface::Kind::card && surface.id == owner)
    AgentOrbFlight::flight(island)->bringBack(owner, AgentOrbFlight::Surface::card);
}

void retireOrb(const std::shared_ptr<IslandModel>& island, const std::string& owner) {
  if (island) AgentOrbFlight::flight(island)->retire(owner);
}

}  // namespace

// ---- Which card

namespace AgentCardSurfaces {

ShellSurface workingSurface() { return ShellSurface::card(workingID, "working"); }

// The mounted id alone is not enough: it may be the working card's, or belong to a prompt that has
// since left the waiting list. Both give nullopt.
std::optional<PendingApproval> shownPending(const NotchViewModel& vm, const AgentMonitor& agents) {
  const auto mounted = agents.mountedPrompt(&vm);
  if (!mounted) return std::nullopt;
  for (const auto& p : agents.pendingNotTyped())
    if (p.id == *mounted) return p;
  return std::nullopt;
}

// The mounted id is an optional, so with no card mounted the comparison is false. The face is
// checked too, because it can go while the card is still mounted.
bool workingCardShown(const NotchViewModel& vm, const AgentMonitor& agents) {
  return agents.mountedPrompt(&vm) == workingID && agents.workingFace().has_value();
}

namespace {
// AgentCard singles out just the "working" kind; between question and allow it asks the pending
// prompt itself.
ShellSurface cardOf(const PendingApproval& p) { return ShellSurface::card(p.id, p.isQuestion() ? "question" : "allow"); }
}  // namespace

// The mounted card wins, so a newer prompt does not replace the one being read. With A mounted and
// B requested, A stays; once A leaves the waiting list, B can follow.
std::optional<ShellSurface> openSurface(const NotchViewModel& vm, const AgentMonitor& agents) {
  if (auto shown = shownPending(vm, agents)) return cardOf(*shown);
  if (workingCardShown(vm, agents)) return workingSurface();
  // From here on no mounted card applies, so one is offered only while the agents widget is the
  // notch's screen.
  if (vm.screen() != WidgetKind::agents) return std::nullopt;
  const auto waiting = agents.pendingNotTyped();
  // A requested id that is no longer waiting matches nothing and falls through to the first
  // waiting prompt.
  if (const auto& requested = agents.requestedCard())
    for (const auto& p : waiting)
      if (p.id == *requested) return cardOf(p);
  if (!waiting.empty()) return cardOf(waiting.front());
  // The working card comes last: a request for it has no effect while a prompt waits or when there
  // is no face to draw.
  if (agents.requestedWorking() && agents.workingFace()) return workingSurface();
  return std::nullopt;
}

// Considers a single prompt: the mounted one, else the first that waits. Unlike openSurface it
// does not look at the selected screen or at requested cards.
std::optional<ShellSurface> peekSurface(const NotchViewModel& vm, const AgentMonitor& agents,
                                        const std::optional<LiveActivity>& current) {
  auto candidate = shownPending(vm, agents);
  if (!candidate) {
    const auto waiting = agents.pendingNotTyped();
    if (!waiting.empty()) candidate = waiting.front();
  }
  if (candidate) {
    // A question has no peek, and the search ends here: with a question first and a permission
    // second, neither the permission nor the working card is shown.
    if (candidate->isQuestion()) return std::nullopt;
    return ShellSurface::card(candidate->id, "allow");
  }
  // Needs a face in both cases; the current activity can bring the working card up before it has
  // been mounted.
  if ((current && current->id == workingID && agents.workingFace()) || workingCardShown(vm, agents)) return workingSurface();
  return std::nullopt;
}

// Both conditions matter: a card that is the surface while the panel is not fully open takes no
// keys and does not close on a press elsewhere.
bool isLive(const NotchViewModel& vm, const std::string& approvalID) {
  const auto s = vm.shellSurface();
  return vm.state() == PanelState::open && s.kind == ShellSurface::Kind::card && s.id == approvalID;
}

// Prefers the notch's own toast and falls back to the services' when the notch is gone or has no
// toast hook. With neither, the text is dropped.
void say(const NotchViewModel* vm, const AgentCardServices& services, const std::string& text) {
  if (vm && vm->sayToast) vm->sayToast(text);
  else if (services.say) services.say(text);
}

}  // namespace AgentCardSurfaces

// ---- The permission sheet's model

AllowSheetModel::AllowSheetModel(PendingApproval approval, std::shared_ptr<AgentCardServices> services,
                                 std::weak_ptr<NotchViewModel> vm, std::weak_ptr<IslandModel> island)
    : approval_(std::move(approval)), services_(std::move(services)), vm_(std::move(vm)), island_(std::move(island)) {}

// The switch's state lives in the monitor's drafts under the approval's id, not in this model, so
// a sheet built again for the same prompt finds it there.
bool AllowSheetModel::trustSession() const { return services_->agents->drafts().draft(approval_.id, 0).trustSession; }

void AllowSheetModel::setTrustSession(bool on) {
  // The whole draft is read and put back with one field changed, so whatever else it holds is
  // kept.
  auto draft = services_->agents->drafts().draft(approval_.id, 0);
  draft.trustSession = on;
  services_->agents->drafts().put(approval_.id, draft);
}

void AllowSheetModel::decide(Decision d) {
  // The first choice wins. Until apply clears chosen_, further clicks and keys are ignored, so a
  // double click on Allow sends one answer.
  if (chosen_.peek()) return;
  chosen_.set(d);
  using P = ActivityAction::Plain;
  // Settled now, not after the delay, so moving the switch in between changes nothing. Deny
  // ignores the switch, and an allow covers the session only when the switch is on and the choice
  // is offered.
  const P plain = d == Decision::deny ? P::deny : trustSession() && offersSessionTrust() ? P::allowForSession : P::allow;
  // The work item keeps the sheet's model: the answer goes even when the card has left.
  auto self = shared_from_this();
  services_->agents->schedule(decisionDelay, [self, plain] { self->apply(plain); });
}

// Runs after the decision delay and builds the activity afresh, with the number of prompts waiting
// at that moment.
void AllowSheetModel::apply(ActivityAction::Plain plain) {
  const auto outcome =
      services_->activities->perform(ActivityAction(plain), waitingActivity(approval_, waitingCount(*services_->agents)));
  // These texts must match the refusals word for word. If the wording changed in one place, a
  // prompt that is already settled would look like a failed answer and its sheet would stay open.
  const bool gone = outcome.refusal && (*outcome.refusal == "the prompt was already answered or handed back" ||
                                        *outcome.refusal == "the activity already left the notch");
  if (outcome.isActed() || gone) {
    if (auto vm = vm_.lock()) vm->close();
    return;
  }
  // After another kind of refusal the sheet stays, and clearing the choice makes its buttons and
  // keys work again.
  chosen_.set(std::nullopt);
}

void AllowSheetModel::handBack() {
  // A decision waiting out its delay blocks this, so one prompt is not both answered and handed
  // back.
  if (chosen_.peek()) return;
  const auto outcome = services_->activities->perform(ActivityAction(ActivityAction::Plain::dismiss),
                                                      waitingActivity(approval_, waitingCount(*services_->agents)));
  auto vm = vm_.lock();
  // The toast and the orb's retirement need a success, but the notch closes either way; apply, by
  // contrast, keeps the sheet after an ordinary refusal.
  if (outcome.isActed()) {
    retireOrb(island_.lock(), approval_.id);
    AgentCardSurfaces::say(vm.get(), *services_, "Handed back to the terminal");
  }
  if (vm) vm->close();
}

// Returns true when the key was used. A sheet that is not live, or whose notch is gone, uses none.
bool AllowSheetModel::handleKey(const KeyRouter::Key& key) {
  auto vm = vm_.lock();
  if (!vm || !AgentCardSurfaces::isLive(*vm, approval_.id)) return false;
  // Delete and D are passed in as the card's extra keys, which the switch below turns into Deny.
  const auto decision =
      cardKeyDecision(key, KeyRouter::Key(KeyRouter::Delete{}), KeyRouter::key(2, std::string_view("d"), 0));
  switch (decision) {
    case CardKeyDecision::returnKey: decide(Decision::allow); return true;
    case CardKeyDecision::extraKey: decide(Decision::deny); return true;
    case CardKeyDecision::escape:
      // Escape goes to an overlay first: if one was dismissed the sheet stays, and the next Escape
      // closes the notch.
      if (vm->dismissOverlay && vm->dismissOverlay()) return true;
      vm->close();
      return true;
    case CardKeyDecision::noMatch: break;
  }
  return false;
}

// ---- The hold


View AgentCardHold::body(Ctx& ctx, View content) const {
  // Both ids are kept in view state, so later builds of the body name the same mount and the same
  // keys owner. With fresh ids, the unmount and the release at the end would name something that
  // was never mounted or lent.
  const auto mount = ctx.state<std::string>("mount", platform::Uuid::random().toString());
  const auto owner = ctx.state<std::string>("keysOwner", platform::Uuid::random().toString());
  auto island = ctx.env(shellenv::islandModel);
  auto v = vm.lock();
  const auto state = v ? v->state() : PanelState::closed;
  const AgentMonitor::CardMount record{approvalID, platform::Uuid::parse(mount.get()).value_or(platform::Uuid{})};
  const NotchViewModel::SurfaceKeysOwner keysOwner{owner.get(), "agent card"};
  // The callbacks below can run after the notch or island has gone, so they hold both weakly and
  // look them up again on each call.
  auto weakVm = vm;
  auto agents = services->agents;
  auto storedBool = services->storedBool;
  std::weak_ptr<IslandModel> weakIsland = island;
  auto id = approvalID;
  auto probe = ctx.object<CardKeyboardProbe>("probe", [] { return new CardKeyboardProbe(); });
  auto keyHandler = keys;
  const Tint glowTint = tint;
  // Compared between builds by an onChange below, which retires the orb when the prompt is settled
  // while this card is still on screen.
  const bool stillPending = findPending(*agents, approvalID) != nullptr;
  const auto glowSettings = services->glowSettings ? services->glowSettings->values.get() : AgentGlowSettings::Values{};
  // The pin follows the open state. It is written only when it differs, so repeated calls set off
  // no needless change.
  auto syncPin = [weakVm] {
    if (auto m = weakVm.lock()) {
      const bool open = m->state() == PanelState::open;
      if (m->pinnedOpen.peek() != open) m->pinnedOpen.set(open);
    }
  };
  CardKeyboard keyboard;
  keyboard.probe = probe;
  keyboard.isLive = [weakVm, id] {
    auto n = weakVm.lock();
    return n && AgentCardSurfaces::isLive(*n, id);
  };
  // Calls the notch's requestKey and leaves the prompt as it is, unlike AllowSheetModel::handBack.
  keyboard.handBack = [weakVm] {
    if (auto n = weakVm.lock(); n && n->requestKey) n->requestKey();
  };
  // A press in another program closes the notch while this card is the open surface.
  keyboard.clickedOutside = [weakVm, id] {
    if (auto n = weakVm.lock(); n && AgentCardSurfaces::isLive(*n, id)) n->close();
  };
  // False when the monitor has no isLiveApp hook; the window's hooks below likewise read as false
  // when they are not set.
  keyboard.watchesOtherPrograms = agents->isLiveApp && agents->isLiveApp();
  keyboard.window.isKey = [weakVm] {
    auto n = weakVm.lock();
    return n && n->panelIsKey && n->panelIsKey();
  };
  keyboard.window.editing = [weakVm] {
    auto n = weakVm.lock();
    return n && n->typingInPanel && n->typingInPanel();
  };
  keyboard.window.nextTurn = [agents](std::function<void()> work) { agents->schedule(0, std::move(work)); };
  return content.background(View(keyboard))
      .onAppear([weakVm, agents, record, keysOwner, keyHandler, probe, syncPin, weakIsland, glowTint, storedBool, id] {
        auto m = weakVm.lock();
        if (!m) return;
        agents->mountCard(record, m.get());
        // The handler is optional: without one each key is reported as not used.
        m->lendSurfaceKeys(keysOwner, [keyHandler, probe](const KeyRouter::Key& k) { return keyHandler && keyHandler(k, *probe); });
        // Presses in other programs and the panel's focus reach the card's keyboard view.
        m->surfaceClickedElsewhere = [probe] {
          // The probe holds the keyboard view weakly, so a press that arrives after the view has
          // gone does nothing.
          if (auto kv = probe->view.lock()) kv->clickedElsewhere();
        };
        m->surfaceFocusChanged = [probe] {
          if (auto kv = probe->view.lock()) kv->focusChanged();
        };
        // The handlers below answer later changes, so the pin and the glow for the state at
        // arrival are set here.
        syncPin();
        applyWaitGlow(weakIsland.lock().get(), glowTint, storedBool);
      })
      .onChange<PanelState>(state, [weakVm, agents, record, id, syncPin, weakIsland](const PanelState&, const PanelState& now) {
        auto m = weakVm.lock();
        if (!m) return;
        syncPin();
        // The view can outlive the closing of the notch, so the mount follows the state: closed
        // drops it, and a later state that shows this card mounts the same record again. A record
        // left behind would make openSurface pick this card first.
        if (now == PanelState::closed)
          agents->unmountCard(record, m.get());
        else if (AgentCardSurfaces::isLive(*m, id) || m->shellSurface().id == id)
          agents->mountCard(record, m.get());
        bringBackOrb(weakIsland.lock(), *m, id);
      })
      .onChange<bool>(stillPending, [weakIsland, id](const bool&, const bool& pending) {
        if (!pending) retireOrb(weakIsland.lock(), id);
      })
      .onChange<AgentGlowSettings::Values>(glowSettings, [weakIsland, glowTint, storedBool](const AgentGlowSettings::Values&,
                                                                                          const AgentGlowSettings::Values&) {
        applyWaitGlow(weakIsland.lock().get(), glowTint, storedBool);
      })
      .onDisappear([weakVm, agents, record, keysOwner, weakIsland, storedBool] {
        auto m = weakVm.lock();
        if (!m) return;
        agents->unmountCard(record, m.get());
        m->releaseSurfaceKeys(keysOwner);
        // Asked after this card's own unmount, so a mounted id now belongs to another card. The
        // pin and the glow are then that card's and must not be cleared here.
        if (agents->mountedPrompt(m.get())) return;
        if (m->pinnedOpen.peek()) m->pinnedOpen.set(false);
        auto isl = weakIsland.lock();
        const auto waiting = agents->pendingNotTyped();
        // Prompts may still wait without a card, so the glow takes the tint of the first one's
        // agent and goes out only when none waits.
        if (!waiting.empty())
          applyWaitGlow(isl.get(), agentTint(waiting.front().agent), storedBool);
        else if (isl)
          isl->setGlow(0, false, std::nullopt);
      });
}

// ---- The sheet

namespace {

// The whole row is the button, so the label flips the setting as well as the switch. The drawn
// switch takes no hits itself; otherwise it would compete with the button for the same press.
struct SessionSwitchRow {
  std::shared_ptr<AllowSheetModel> model;
  View body(Ctx&) const {
    auto m = model;
    const bool on = m->trustSession();
    Binding<bool> binding([m] { return m->trustSession(); }, [m](bool v) { m->setTrustSession(v); }, m.get());
    return Button(HStack(VAlign::center, 9,
                         {View(HalvoSwitch{binding, "Allow the rest of this session", HalvoSwitch::Look::notch})
                              .allowsHitTesting(false),
                          halvoType(Text("Allow the rest of this session"), secondaryType()).lineLimit(1).fixedSize()})
                      .contentShape(Shape::rect()),
                  [m] { m->setTrustSession(!m->trustSession()); })
        .buttonStyle(PressStyle{0.97})
        .accessibilityLabel("Allow the rest of this session")
        .accessibilityValue(on ? "On" : "Off")
        .accessibilityAddTraits(AccessibilityTrait::toggle)
        .id("session-switch");
  }
};

}  // namespace

// Under a US English locale 12345 reads "12,345".
std::string agentGroupedNumber(long long n, const std::string& locale) {
  // Without the locale's format the digits stay plain rather than grouped the wrong way.
  return platform::formatNumber(static_cast<std::int64_t>(n), platform::NumberStyle{}.grouped(true), locale).value_or(std::to_string(n));
}

View AllowSheet::body(Ctx& ctx) const {
  // Made once for the view and kept across builds, so a choice in progress survives a change in
  // the monitor. AgentCard puts the approval's id into the view's id, so another prompt starts
  // with a fresh model.
  auto model = ctx.object<AllowSheetModel>("model", [&] { return new AllowSheetModel(approval, services, vm, ctx.env(shellenv::islandModel)); });
  (void)services->agents->revision();
  const auto chosen = model->chosen();
  // Each piece enters on its own, staggered by how the card arrived.
  const auto change = ctx.env(shellenv::surfaceChange);
  // The index is the piece's place in the stagger: 1 the headline, 2 the request, 3 the note and
  // the cut notice, 4 the two bottom rows.
  auto enter = [change](const View& v, int index) { return entering(v, index, change); };
  std::vector<View> request{enter(View(AllowWell{approval, services->home}), 2)};
  if (approval.detail) {
    std::optional<std::string> note;
    // Commands give their description and fetches their prompt; other kinds leave the note unset.
    // An empty text counts as none, so no blank row appears.
    if (const auto* c = std::get_if<ApprovalDetail::Command>(&approval.detail->body)) note = c->description;
    if (const auto* f = std::get_if<ApprovalDetail::Fetch>(&approval.detail->body)) note = f->prompt;
    if (note && !note->empty())
      request.push_back(enter(halvoType(Text(*note), noteType())
                                  .fixedSize(false, true)
                                  .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
                              3)
                            .id("note"));
  }
  // Only the request and its note sit in the scroll view. The rows added after it are its siblings
  // in the column, so a long command does not scroll the buttons away.
  std::vector<View> column{
      View(AgentBand{approval.agent, approval.repo, AgentOrb::Motion::waiting, 14, 540.0, approval.id,
                     enter(halvoType(Text(bandHeadline(approval)), secondaryType()).lineLimit(1), 1)
                         .id("band-headline"),
                     change}),
      View(FadingScroll{VStack(HAlign::leading, 10, std::move(request)).padding(EdgeInsets{4, 18, 0, 18})})
          .layoutValue(ScrollsUnderCeiling, true)
          .id("request"),
  };
  // A cut of 0 adds no row. The notice stands outside the scroll view and in the stronger ink, so
  // it is not missed when the shown command looks complete.
  if (approval.detail && approval.detail->commandCut >= 1) {
    HalvoType warn = noteType();
    warn.ink = Palette::ink;
    column.push_back(
        enter(HStack(VAlign::firstTextBaseline, 8,
               {glyphs::view(Glyph::warning, 8.4, Font::medium, 12)
                    .frame(12, 12)
                    .foregroundColor(Palette::orange)
                    .accessibilityHidden(),
                halvoType(Text(agentGroupedNumber(approval.detail->commandCut) +
                               " more characters of this command are not shown. Read it whole in the terminal."),
                          warn)
                    .fixedSize(false, true)
                    .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))})
            .padding(EdgeInsets{10, 18, 0, 18}), 3)
            .id("cut-notice"));
  }
  const auto place = approval.detail ? approval.detail->where_ : std::nullopt;
  auto agents = services->agents;
  const auto asked = approval.ts;
  // Ticks on whole seconds since the ask, so "1 s ago" turns up one second after it.
  const double askedWall = std::chrono::duration<double>(asked.time_since_epoch()).count();
  // The closure ignores the timeline's time and asks the monitor's clock: the timeline decides
  // when the line is redrawn, the monitor how old the ask is.
  View askedLine = View(TimelineView(TimelineSchedule::periodic(1.0, askedWall), [place, asked, agents](double) {
    return halvoType(Text(askedLineText(place, asked, agents->now())), secondaryType())
        .lineLimit(1)
        .truncationMode(TruncationMode::middle);
  }));
  column.push_back(enter(HStack(VAlign::center, 8,
                                // First claim on the row's width, so only a line longer than the
                                // room is truncated (in its middle) and never for the spacer.
                                {askedLine.layoutPriority(1).id("asked-line"), Spacer(8),
                                 View(LinkButton{"Answer in Terminal", Glyph::terminal, [model] { model->handBack(); }}).fixedSize()})
                             .padding(EdgeInsets{4, 18, 0, 14}),
                         4));
  std::vector<View> decisions;
  // decide checks the same condition, so a draft with the switch on has no effect when the row is
  // not offered.
  if (model->offersSessionTrust()) decisions.push_back(SessionSwitchRow{model});
  decisions.push_back(Spacer(8));
  HalvoButton deny;
  deny.title = "Deny";
  deny.kind = HalvoButton::Kind::secondary();
  // Follows the model rather than the button, so a key press marks the same button as a click, and
  // a refusal unmarks it.
  deny.isChosen = chosen == AllowSheetModel::Decision::deny;
  deny.action = [model] { model->decide(AllowSheetModel::Decision::deny); };
  HalvoButton allow;
  allow.title = "Allow";
  allow.kind = HalvoButton::Kind::primary();
  allow.keyHint = "\u23CE";
  allow.isChosen = chosen == AllowSheetModel::Decision::allow;
  allow.action = [model] { model->decide(AllowSheetModel::Decision::allow); };
  decisions.push_back(View(deny).id("deny"));
  decisions.push_back(View(allow).id("allow"));
  column.push_back(enter(HStack(VAlign::center, 8, std::move(decisions)).padding(EdgeInsets{8, 18, 16, 18}), 4));
  // The key handler is lent to the notch, so it holds the model weakly and does not keep a
  // departed sheet alive. With the model gone, the key counts as not used.
  auto weakModel = std::weak_ptr<AllowSheetModel>(model);
  return ceilingLayout(openPanelCeiling(), std::move(column))
      .frame(FrameSpec{}.maxWidth(INFINITY))
      .modifier(AgentCardHold{services, vm, approval.id, agentTint(approval.agent), [weakModel](const KeyRouter::Key& k, const CardKeyboardProbe&) {
                                auto m = weakModel.lock();
                                return m && m->handleKey(k);
                              }});
}

// ---- The working card

namespace {

// Mounts itself instead of using AgentCardHold, so it lends no keys, does not pin the notch and
// sets no waiting glow.
struct WorkingCard {
  std::shared_ptr<AgentCardServices> services;
  std::weak_ptr<NotchViewModel> vm;
  // Weak pointers have no equality of their own. Two share an owner when neither orders before the
  // other, which holds even after the notch is gone and needs no lock.
  bool operator==(const WorkingCard& o) const {
    return services == o.services && !vm.owner_before(o.vm) && !o.vm.owner_before(vm);
  }
  View body(Ctx& ctx) const {
    (void)services->agents->revision();
    const auto mount = ctx.state<std::string>("mount", platform::Uuid::random().toString());
    const AgentMonitor::CardMount record{AgentCardSurfaces::workingID,
                                         platform::Uuid::parse(mount.get()).value_or(platform::Uuid{})};
    auto agents = services->agents;
    auto weakVm = vm;
    std::weak_ptr<IslandModel> weakIsland = ctx.env(shellenv::islandModel);
    const auto& face = agents->workingFace();
    auto v = vm.lock();
    const auto state = v ? v->state() : PanelState::closed;
    View content = EmptyView();
    if (!face) {
      // Without a face a clear strip keeps the card's height while the faceAbsent handler below
      // closes an open notch.
      content = View(Palette::clear).frame(std::nullopt, 37.0);
    } else {
      content = View(AgentWorkingPeek{*face, IslandHousing{}, 440});
    }
    const bool faceAbsent = !face.has_value();
    return content
        .onAppear([agents, weakVm, record] {
          if (auto m = weakVm.lock()) agents->mountCard(record, m.get());
        })
        .onChange<bool>(faceAbsent, [weakVm](const bool&, const bool& gone) {
          // Acts when the face goes away, not when it returns, and leaves a notch that is not open
          // alone.
          if (auto m = weakVm.lock(); m && gone && m->state() == PanelState::open) m->close();
        })
        .onChange<PanelState>(state, [agents, weakVm, record, weakIsland](const PanelState&, const PanelState& now) {
          auto m = weakVm.lock();
          if (!m) return;
          if (now == PanelState::closed) {
            agents->unmountCard(record, m.get());
            // Clearing the request matters as much as the unmount: left set, it would let
            // openSurface choose the working card at the next opening.
            agents->setRequestedWorking(false);
          } else if (m->shellSurface() == AgentCardSurfaces::workingSurface()) {
            agents->mountCard(record, m.get());
          }
          bringBackOrb(weakIsland.lock(), *m, AgentCardSurfaces::workingID);
        })
        .onDisappear([agents, weakVm, record] {
          if (auto m = weakVm.lock()) agents->unmountCard(record, m.get());
          // Outside the check for the notch, because the request is kept in the monitor and would
          // outlast both the view and the notch.
          agents->setRequestedWorking(false);
        });
  }
};

}  // namespace

// ---- The card

View AgentCard::body(Ctx& ctx) const {
  // Decided before the lookup: the working card stands for no pending prompt and would otherwise
  // read as already answered.
  if (kind == "working") return WorkingCard{services, vm};
  (void)services->agents->revision();
  const auto* found = findPending(*services->agents, approvalID);
  View content = EmptyView();
  if (found && found->isQuestion())
    content = View(QuestionCard{services, vm, *found}).id("question:" + approvalID);
  else if (found)
    content = View(AllowSheet{services, vm, *found}).id("allow:" + approvalID);
  else
    content = View(SurfaceStateView{SurfaceState{SurfaceState::Kind::empty, Glyph::done, "This prompt was already answered.",
                                                 std::nullopt},
                                    SurfaceStateView::Layout::regular, std::nullopt})
                  .padding(EdgeInsets{24, 0, 24, 0})
                  .id("answered");
  auto agents = services->agents;
  auto weakVm = vm;
  std::weak_ptr<IslandModel> weakIsland = ctx.env(shellenv::islandModel);
  // Closes an open notch only when no prompt waits any more. With two waiting, settling one leaves
  // the notch open for the other.
  auto promptGone = [agents, weakVm, weakIsland, id = approvalID] {
    auto m = weakVm.lock();
    if (m && m->state() == PanelState::open && agents->pendingNotTyped().empty()) {
      retireOrb(weakIsland.lock(), id);
      m->close();
    }
  };
  const bool absent = found == nullptr;
  return content
      .onChange<bool>(absent, [promptGone](const bool&, const bool& gone) {
        if (gone) promptGone();
      })
      .onDisappear([agents, id = approvalID, promptGone] {
        // The card can leave before the change above is delivered, so the check runs here too. A
        // card that leaves while its prompt is still pending closes nothing.
        if (!findPending(*agents, id)) promptGone();
      });
}

}  // namespace halvo
