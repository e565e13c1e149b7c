#include "features/assistant/screens/ZeruziScreen.hpp"

#include <algorithm>
#include <chrono>

#include "features/assistant/screens/ZeruziField.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

View line(std::string text, const HalvoType& style) {
  return styledText(std::move(text), style).frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()));
}

Transition leavesFocusingOut(bool reduce, Transition in) { return zeruziLeavesFocusingOut(reduce, std::move(in)); }

const char* routeTitle(ZeruziRoute r) {
  switch (r) {
    case ZeruziRoute::automatic: return "Auto";
    case ZeruziRoute::act: return "Do";
    case ZeruziRoute::ask: return "Ask";
  }
  return "Auto";
}

const char* routeName(ZeruziRoute r) {
  switch (r) {
    case ZeruziRoute::automatic: return "auto";
    case ZeruziRoute::act: return "do";
    case ZeruziRoute::ask: return "ask";
  }
  return "auto";
}

View routeChips(const std::shared_ptr<ZeruziSession>& session, const std::shared_ptr<ZeruziHitMap>& hits, bool reduce) {
  std::weak_ptr<ZeruziSession> weak = session;
  std::vector<View> chips;
  const auto route = session->route.get();
  const auto routedTo = session->routedTo.get();
  for (auto r : {ZeruziRoute::automatic, ZeruziRoute::act, ZeruziRoute::ask}) {
    const bool chosen = route == r;
    const bool routedHere = route == ZeruziRoute::automatic && r != ZeruziRoute::automatic && routedTo == r;
    std::vector<View> label{halvoType(Text(routeTitle(r)), HalvoType::pill)};
    if (routedHere)
      label.push_back(halvoType(Text("routed"), textStyle(10, HalvoType::Weight::semibold, 1.0, 0, Palette::inkTertiary)));
    chips.push_back(Button(kitChip(HStack(VAlign::center, 5, std::move(label))
                                       .foregroundColor(chosen ? kZeruziAccentInk : Palette::inkSecondary),
                                   zeruzilook::pillChip, chosen ? kZeruziAccentWash : Palette::hairline)
                               .contentShape(Shape::capsule())
                               .modifier(FocusRing{Shape::capsule()}),
                           [weak, r] {
                             if (auto s = weak.lock()) s->route.set(r);
                           })
                        .buttonStyle(PressStyle{0.95})
                        .help(ZeruziScreen::routeLine(r))
                        .accessibilityLabel(routeTitle(r))
                        .fixedSize()
                        .id(ViewId(std::string("route-") + routeName(r))));
    if (chosen) chips.back() = chips.back().accessibilityAddTraits(AccessibilityTrait::selected);
    chips.back() = hitTarget(chips.back(), std::string("route-") + routeName(r), hits);
  }
  const Animation spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  return HStack(VAlign::center, 6, std::move(chips)).animation(spring, route).animation(spring, routedTo);
}

Animation conversationSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// While the tool is looked for: a spinner over a line.
View checkingView() {
  return VStack(HAlign::center, 10,
                {View(BusySpinner{Palette::inkTertiary, 18}),
                 halvoType(Text("Looking for Zeruzi Code on this Mac."), HalvoType::stateBody)})
      .frame(FrameSpec{}.maxWidth(infinity).minHeight(180))
      .id(ViewId("zeruzi.checking"));
}

// Without the tool: the invite to install it; the screen looks again when it is shown anew.
View installInvite(const std::function<void(const std::string& url)>& openURL, const std::shared_ptr<ZeruziHitMap>& hits) {
  AgentOrb orb;
  orb.size = 30;
  HalvoButton install;
  install.title = "Install Zeruzi Code";
  install.kind = HalvoButton::Kind::primary();
  install.action = [open = openURL] {
    if (open) open(std::string(kZeruziInstallPage));
  };
  return VStack(HAlign::center, 12,
                {View(orb),
                 halvoType(Text("Zeruzi runs on your own Zeruzi"), HalvoType::headline).foregroundColor(Palette::ink),
                 halvoType(Text("Install Zeruzi Code and sign in with your Zeruzi subscription, no API key. Then ask, "
                                "plan your day by talking, or go covert, right from the notch."),
                           HalvoType::body)
                     .multilineTextAlignment(TextAlignment::center)
                     .fixedSize(false, true)
                     .frame(FrameSpec{}.maxWidth(380)),
                 hitTarget(View(install).fixedSize().id(ViewId("install")), "install", hits).padding(Edge::top, 2)})
      .padding(Edge::vertical, 18)
      .frame(FrameSpec{}.maxWidth(infinity))
      .id(ViewId("zeruzi.missing"));
}

// The conversation's rows, top to bottom, over one session.
struct Conversation {
  const ZeruziScreen& screen;
  std::weak_ptr<ZeruziSession> weak;
  CopilotStore* copilot;
  std::weak_ptr<CopilotStore> weakCopilot;
  std::shared_ptr<ZeruziHitMap> hits;
  FocusIn::Change change;
  bool reduce;

  ZeruziSession& session() const { return *screen.session; }
  View enter(const View& v, int order) const { return focusIn(v, order, change); }

  View controlsRow(const std::function<void()>& closeHere) const;
  View routeSentence() const;
  std::optional<View> unreadableRow() const;
  View inputField(const std::function<void()>& send, const std::function<void(bool)>& pin) const;
  View micAndSend(const std::function<void()>& send) const;
  std::optional<View> languageRow() const;
  std::optional<View> readingContent(zeruzireading::Showing showing, const State<std::optional<std::string>>& offer,
                                     FocusIn::Change readingChange, int readingOrder,
                                     const std::function<void()>& closeHere) const;
  std::optional<View> readingArea(const State<std::optional<std::string>>& offer, bool settled,
                                  const std::function<void()>& closeHere) const;
  View engineFoot(zeruzireading::Engine engine) const;
  View column(zeruzireading::Engine engine, const State<std::optional<std::string>>& offer, bool settled,
              const std::function<void()>& closeHere, const std::function<void(bool)>& pin) const;
};

// The chips, the files and model pills, Go covert; in voice mode the listening badge.
View Conversation::controlsRow(const std::function<void()>& closeHere) const {
  const auto& d = screen.desk;
  const View chips = routeChips(screen.session, hits, reduce);
  std::optional<View> badge;
  if (session().voiceMode.get())
    badge = zeruziListeningBadge(session().dictation && zeruzireading::micHot(session().dictation->state.get()));
  std::vector<View> top{Spacer(6)};
  const auto contexts = copilot ? copilot->contexts.get() : std::vector<CopilotContextItem>{};
  std::string names;
  for (const auto& c : contexts) names += (names.empty() ? "" : ", ") + c.name;
  std::vector<View> files{zeruziSmallPill(zeruzireading::filesTitle(contexts.size()), Glyph::doc,
                                          contexts.empty()
                                              ? "Give Zeruzi context: a PDF, a document, notes. Files stay on your Mac."
                                              : names,
                                          [weakCopilot = weakCopilot, pick = d.pickFiles] {
                                            auto c = weakCopilot.lock();
                                            if (c && pick) pick(c, nullptr);
                                          })
                              .id(ViewId("files"))};
  files.back() = hitTarget(files.back(), "files", hits);
  if (!contexts.empty())
    files.push_back(zeruziIconButton(Glyph::xmark, "Clear the files", 11, Palette::inkTertiary, [weakCopilot = weakCopilot] {
                      if (auto c = weakCopilot.lock()) {
                        c->contexts.set({});
                        c->unreadable.set({});
                      }
                    }).id(ViewId("files-clear")));
  if (!contexts.empty()) files.back() = hitTarget(files.back(), "files-clear", hits);
  top.push_back(HStack(VAlign::center, 2, std::move(files)));
  if (copilot)
    top.push_back(zeruziSmallPill(std::string(zeruziModelTitle(copilot->model.get())), Glyph::sparkles,
                                  "Zeruzi Code's model: click to switch",
                                  [weakCopilot = weakCopilot] {
                                    if (auto c = weakCopilot.lock()) c->setModel(nextZeruziModel(c->model.peek()));
                                  })
                      .id(ViewId("model")));
  if (copilot) top.back() = hitTarget(top.back(), "model", hits);
  top.push_back(zeruziIconButton(Glyph::eyeSlash, "Go covert: this conversation moves to the strip under the notch", 15,
                                 Palette::inkSecondary,
                                 [d, closeHere] {
                                   closeHere();
                                   if (d.goCovert) d.goCovert();
                                 })
                    .id(ViewId("covert")));
  top.back() = hitTarget(top.back(), "covert", hits);
  // The badge fades in and out as voice mode turns on and off.
  if (badge) badge = badge->transition(Transition::opacity());
  std::vector<View> row{chips};
  if (badge) row.push_back(badge->padding(Edge::leading, 4));
  row.insert(row.end(), top.begin(), top.end());
  View topRow = HStack(VAlign::center, 8, std::move(row));
  // With a question routed, the badge no longer fits beside the chips and pills in the
  // column: it takes a line of its own under the chips.
  if (badge) {
    std::vector<View> pills{chips};
    pills.insert(pills.end(), top.begin(), top.end());
    topRow = ViewThatFits({topRow, VStack(HAlign::leading, 6, {HStack(VAlign::center, 8, std::move(pills)), *badge})},
                          Axis::horizontal);
  }
  return topRow.animation(conversationSpring(reduce), session().voiceMode.get());
}

View Conversation::routeSentence() const {
  return line(ZeruziScreen::routeLine(session().route.get()), HalvoType::captionFaint)
      .lineLimit(2);
}

// The files that gave no text, with a button that dismisses the notice.
std::optional<View> Conversation::unreadableRow() const {
  if (!copilot) return std::nullopt;
  auto notice = zeruzireading::unreadableNotice(copilot->unreadable.get());
  if (!notice) return std::nullopt;
  const View row = HStack(VAlign::firstTextBaseline, 8,
                          {glyphs::view(Glyph::warning, 8.4, Font::medium, 12)
                               .frame(12, 12)
                               .foregroundColor(Palette::orange)
                               .accessibilityHidden(true),
                           line(*notice, HalvoType::caption)
                               .layoutPriority(1)
                               .id(ViewId("unreadable-text")),
                           // However long the notice, it wraps short of the dismiss button.
                           Spacer(4),
                           hitTarget(zeruziIconButton(Glyph::xmark, "Dismiss", 10, Palette::inkTertiary,
                                                      [weakCopilot = weakCopilot] {
                                                        if (auto c = weakCopilot.lock()) c->unreadable.set({});
                                                      })
                                         .frame(22, 22)
                                         .id(ViewId("unreadable-dismiss")),
                                     "unreadable-dismiss", hits)})
                       .id(ViewId("unreadable"))
                       .transition(leavesFocusingOut(reduce, Transition::opacity()));
  return hitTarget(row, "unreadable", hits);
}

// The field: Return sends when there is something to send and nothing runs.
View Conversation::inputField(const std::function<void()>& send, const std::function<void(bool)>& pin) const {
  Binding<std::string> text([weak = weak] { auto s = weak.lock(); return s ? s->input.get() : std::string(); },
                            [weak = weak](std::string v) {
                              if (auto s = weak.lock()) s->input.set(std::move(v));
                            });
  ZeruziField field;
  field.text = text;
  field.placeholder = session().voiceMode.get() ? "Listening. Ask anything." : "Type it or say it";
  field.ring = kZeruziAccent.opacity(0.5);
  // The screen comes on under the pointer too: the field takes the keys only when clicked.
  field.focusOnAppear = false;
  field.onSubmit = send;
  field.onEditing = [hold = pin](bool on) {
    if (hold) hold(on);
  };
  field.textWidth = screen.width - 2 * ZeruziField::kSideInset;
  return hitTarget(View(field).id(ViewId("zeruzi.field")), "field", hits);
}

// The mic and the send button.
View Conversation::micAndSend(const std::function<void()>& send) const {
  return HStack(VAlign::center, 8,
                {hitTarget(zeruziMicButton(session().voiceMode.get(), [weak = weak] {
                                        if (auto s = weak.lock()) s->setVoiceMode(!s->voiceMode.peek());
                                      }),
                                      "mic", hits),
                 Spacer(0), hitTarget(zeruziSendButton(session().running.get(),
                                                       zeruzireading::canSend(session().input.get(), session().running.get()),
                                                       false, send,
                                                       [weak = weak] {
                                                         if (auto s = weak.lock()) s->stop();
                                                       }),
                                      "send", hits)});
}

// The dictation's language, when it hears another than the one wanted.
std::optional<View> Conversation::languageRow() const {
  auto note = zeruzireading::languageNote(session());
  if (!note) return std::nullopt;
  const View row = HStack(VAlign::firstTextBaseline, 8,
                          {glyphs::view(Glyph::globe, 8.988, Font::medium, 12)
                               .frame(12, 12)
                               .foregroundColor(Palette::inkTertiary)
                               .accessibilityHidden(true),
                           line(*note, HalvoType::caption).layoutPriority(1)})
                       .id(ViewId("language-note"))
                       .transition(leavesFocusingOut(reduce, Transition::opacity()));
  return hitTarget(row, "language-note", hits);
}

// The reading area's content for what it shows; the plan, the results and the invite
// stagger their own blocks from `readingOrder`.
std::optional<View> Conversation::readingContent(zeruzireading::Showing showing,
                                                 const State<std::optional<std::string>>& offer,
                                                 FocusIn::Change readingChange, int readingOrder,
                                                 const std::function<void()>& closeHere) const {
  const auto& d = screen.desk;
  const auto question = session().lastQuestion.get();
  switch (showing) {
    case zeruzireading::Showing::invite: {
      ZeruziInvite invite;
      if (session().input.get().empty()) invite.clipboard = offer.get();
      invite.fill = [weak = weak](const std::string& t) {
        if (auto s = weak.lock()) s->input.set(t);
      };
      invite.change = readingChange;
      invite.firstOrder = readingOrder;
      invite.hits = hits;
      return View(invite);
    }
    case zeruzireading::Showing::thinking: return zeruziThinking(question);
    case zeruzireading::Showing::answer: {
      ZeruziAnswer answer;
      answer.question = question;
      answer.answer = session().answer.get();
      answer.running = session().running.get();
      answer.cap = ZeruziScreen::kAnswerCap;
      answer.width = screen.width;
      answer.hits = hits;
      // This notch's screen when the screen set the opener, else the module's tab.
      answer.open = [weak = weak, d](const std::string& id) {
        auto s = weak.lock();
        if (s && s->openWidget)
          s->openWidget(id);
        else if (d.openWidget)
          d.openWidget(id);
      };
      answer.copy = [weak = weak, d] {
        auto s = weak.lock();
        if (s && d.copy) d.copy(s->answer.peek());
      };
      answer.present = [weak = weak, d, closeHere] {
        auto s = weak.lock();
        if (!s) return;
        PrompterStore::Script script{platform::Uuid::random(), ZeruziScreen::scriptTitle(s->lastQuestion.peek()),
                                     s->answer.peek(), s->now ? s->now() : 0};
        closeHere();
        if (d.present) d.present(std::move(script));
      };
      return hitTarget(View(answer).id(ViewId("answer")), "answer", hits);
    }
    case zeruzireading::Showing::failed: return View(ZeruziFailure{question, session().errorText.get().value_or("")});
    case zeruzireading::Showing::plan:
      return zeruziPlan(screen.session, ZeruziScreen::kPlanRows, readingChange, readingOrder, hits, screen.notes.get());
    case zeruzireading::Showing::results:
      return zeruziResults(session().actionResults.get().value_or(std::vector<CopilotActionResult>{}), readingChange,
                           readingOrder,
                           [weak = weak] {
                             if (auto s = weak.lock()) {
                               s->actionResults.set(std::nullopt);
                               s->input.set("");
                             }
                           },
                           hits);
  }
  return std::nullopt;
}

// The reading area, one content per showing. Before the screen has settled it follows
// the rows above it.
std::optional<View> Conversation::readingArea(const State<std::optional<std::string>>& offer, bool settled,
                                              const std::function<void()>& closeHere) const {
  const auto showing = zeruzireading::showing(session());
  const FocusIn::Change readingChange = settled ? FocusIn::Change::first : change;
  const int readingOrder = settled ? 0 : 5;
  auto area = readingContent(showing, offer, readingChange, readingOrder, closeHere);
  if (!area) return std::nullopt;
  // The plan and the results stagger their own blocks from the reading area's order.
  const bool staggered = showing == zeruzireading::Showing::plan || showing == zeruzireading::Showing::results ||
                         showing == zeruzireading::Showing::invite;
  if (!staggered) area = focusIn(*area, readingOrder, readingChange);
  area = area->id(ViewId("reading-" + std::to_string(static_cast<int>(showing))))
             .transition(leavesFocusingOut(reduce, Transition::identity()));
  // The area springs as one showing gives way to the next.
  return ZStack({*area})
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))
      .animation(conversationSpring(reduce), static_cast<int>(showing));
}

View Conversation::engineFoot(zeruzireading::Engine engine) const {
  const auto& d = screen.desk;
  return View(ZeruziEngineFoot{engine, zeruzireading::quotas(d.usage ? d.usage() : std::nullopt, engine)});
}

// The conversation's rows in order, each entering in its turn.
View Conversation::column(zeruzireading::Engine engine, const State<std::optional<std::string>>& offer, bool settled,
                          const std::function<void()>& closeHere, const std::function<void(bool)>& pin) const {
  std::vector<View> parts;
  parts.push_back(enter(controlsRow(closeHere), 1));
  parts.push_back(enter(routeSentence(), 2));
  if (auto row = unreadableRow()) parts.push_back(std::move(*row));
  const std::function<void()> send = [weak = weak] {
    auto s = weak.lock();
    if (s && zeruzireading::canSend(s->input.peek(), s->running.peek())) s->ask(s->input.peek(), false);
  };
  parts.push_back(enter(inputField(send, pin), 3));
  parts.push_back(enter(micAndSend(send), 4));
  if (auto row = languageRow()) parts.push_back(std::move(*row));
  if (auto area = readingArea(offer, settled, closeHere)) parts.push_back(std::move(*area));
  parts.push_back(enter(engineFoot(engine), 8));
  // The notice rows come and go on the conversation's own spring.
  const Animation notices = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84);
  return VStack(HAlign::leading, 12, std::move(parts))
      .animation(notices, copilot ? copilot->unreadable.get() : std::vector<std::string>{})
      .animation(notices, zeruzireading::languageNote(session()));
}

// While its field is edited the screen pins the open notch, and lets go only of a pin it
// set itself; a host may hold the panel its own way instead.
std::function<void(bool)> editingPin(Ctx& ctx, const std::function<void(bool)>& holdPanel) {
  if (holdPanel) return holdPanel;
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  if (!vm) return nullptr;
  auto holds = ctx.state("holdsPanel", false);
  return [weakVm = std::weak_ptr<NotchViewModel>(vm), holds](bool editing) {
    auto v = weakVm.lock();
    if (!v) return;
    if (editing) {
      if (v->pinnedOpen.peek()) return;
      v->pinnedOpen.set(true);
      holds.set(true);
      return;
    }
    if (!holds.get()) return;
    holds.set(false);
    if (v->pinnedOpen.peek()) v->pinnedOpen.set(false);
  };
}

}  // namespace

std::string ZeruziScreen::routeLine(ZeruziRoute route) {
  switch (route) {
    case ZeruziRoute::automatic:
      return "You talk or type; Zeruzi answers questions and plans real actions, which you approve.";
    case ZeruziRoute::act:
      return "Turns your words into real reminders, todos, notes and calendar events. You review, then one tap.";
    case ZeruziRoute::ask:
      return "Answers in text: questions, summaries, rewrites, translations. Nothing gets added \u2014 that's Do.";
  }
  return "";
}

std::string ZeruziScreen::scriptTitle(const std::string& question) {
  return zeruzireading::firstCharacters(question, kTitleChars);
}

View ZeruziScreen::body(Ctx& ctx) const {
  if (!session) return EmptyView();
  std::weak_ptr<ZeruziSession> weak = session;
  const auto engine = zeruzireading::engine(session->copilot.get());
  // What was on the clipboard when the screen came on: offered while the field is empty.
  auto offer = ctx.state<std::optional<std::string>>("clipboardOffer", std::nullopt);
  // Which screen set the session's widget opener, so that it only takes back its own.
  const auto owner = ctx.state<platform::Uuid>("opener", platform::Uuid::random()).get();
  // For its first 0.6 s on screen the reading area enters after the rows above it; later
  // a new answer, plan or result enters at once.
  auto settled = ctx.state("settled", false);
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto hits = desk.hitMap;
  // This notch's own panel: closing it or opening a widget on it leaves the other notches be.
  const auto panelHere = ctx.envObjectPtr<NotchViewModel>();
  const std::weak_ptr<NotchViewModel> panel = panelHere;
  const bool onPanel = panelHere != nullptr;
  const auto appear = [weak, offer, clipboard = desk.clipboard, owner, here = desk.openerHere, panel, onPanel] {
    auto s = weak.lock();
    if (!s) return;
    if (s->copilot) s->copilot->refreshZeruziAvailability();
    offer.set(zeruzireading::offered(clipboard ? clipboard() : std::nullopt));
    s->watch();
    s->openerOwner = owner;
    if (onPanel)
      s->openWidget = [panel](const std::string& id) {
        auto vm = panel.lock();
        const auto kind = widgetKindFromString(id);
        if (vm && kind) (void)vm->openTab(*kind);
      };
    else
      s->openWidget = here ? here() : nullptr;
  };
  const std::function<void()> closeHere = [panel, onPanel, close = desk.closePanel] {
    if (!onPanel) {
      if (close) close();
    } else if (auto vm = panel.lock()) {
      vm->close();
    }
  };
  const std::function<void(bool)> pin = editingPin(ctx, holdPanel);
  const auto disappear = [weak, hold = pin, owner] {
    if (auto s = weak.lock()) {
      s->unwatch();
      s->releaseOpener(owner);
    }
    if (hold) hold(false);
  };
  View content;
  if (engine == zeruzireading::Engine::checking) {
    content = focusIn(checkingView(), 1, change);
  } else if (engine == zeruzireading::Engine::missing) {
    content = focusIn(installInvite(desk.openURL, hits), 1, change);
  } else {
    const Conversation talk{*this, weak, session->copilot.get(), session->copilot, hits, change, ctx.env(env::reduceMotion)};
    content = talk.column(engine, offer, settled.get(), closeHere, pin);
  }
  // The chosen view takes all the room offered, from the top leading corner.
  return content.frame(FrameSpec{}.maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .onAppear(appear)
      .onDisappear(disappear)
      .task([settled](TaskScope& t) { t.after(0.6, [settled] { settled.set(true); }); });
}

}  // namespace halvo
