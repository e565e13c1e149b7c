#include "widgets/dev/ZeruziWidget.hpp"

#include <cctype>
#include <cmath>

#include "features/assistant/CopilotPlanner.hpp"
#include "features/assistant/CopilotStore.hpp"
#include "features/assistant/ZeruziCodeClient.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "pager/WidgetAccent.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;

namespace {

View line(const std::string& text, const HalvoType& type, Color ink, std::optional<int> lines) {
  View t = Text(text);
  if (lines) t = t.lineLimit(*lines);
  return halvoType(t, type).foregroundColor(ink).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
}

const HalvoType& readingMono() {
  static const HalvoType t = mono(textStyle(11.5, HalvoType::Weight::regular, 1.4));
  return t;
}

// The one line the small, medium and wide faces show; never the question.
View compactLine(const ZeruziWidgetReading& r) {
  using K = ZeruziWidgetReading::Kind;
  const auto body = textStyle(12.5, HalvoType::Weight::regular, 1.35);
  const auto small = textStyle(11.5, HalvoType::Weight::regular, 1.3);
  switch (r.kind) {
    case K::thinking: return View(ShimmerText{"Zeruzi is thinking"});
    case K::answer: return line(r.text, body, Palette::ink, 2);
    case K::failed: return line(r.text, small, Palette::red, 2);
    case K::plan: return line(ZeruziWidgetReading::planLine(r.count), body, Palette::inkSecondary, std::nullopt);
    case K::results: return line(r.text, body, Palette::inkSecondary, std::nullopt);
    case K::idle: return line(r.text, small, Palette::inkTertiary, 1);
    case K::checking:
    case K::missing: break;
  }
  return View(EmptyView());
}

// The large face's card: the question line over the reading's text.
View readingCard(const ZeruziWidgetReading& r, const std::string& lastQuestion) {
  using K = ZeruziWidgetReading::Kind;
  std::vector<View> rows;
  const auto question = [&](const std::string& q) {
    if (q.empty()) return;
    std::string text = "\u203A ";
    text += q;
    rows.push_back(line(text, readingMono(), Palette::inkTertiary, 1));
  };
  switch (r.kind) {
    case K::thinking:
      question(r.question);
      rows.push_back(View(ShimmerText{"Zeruzi is thinking"}));
      break;
    case K::answer:
      question(r.question);
      rows.push_back(line(r.text, readingMono(), Palette::ink, 7));
      break;
    case K::failed:
      question(r.question);
      rows.push_back(line(r.text, readingMono(), Palette::red, 7));
      break;
    case K::plan:
      question(lastQuestion);
      rows.push_back(line(ZeruziWidgetReading::planLine(r.count), readingMono(), Palette::ink, std::nullopt));
      break;
    case K::results: rows.push_back(line(r.text, readingMono(), Palette::ink, std::nullopt)); break;
    case K::idle:
      rows.push_back(line("Nothing asked yet. Answers land here.", textStyle(11, HalvoType::Weight::medium, 1.3), Palette::inkTertiary,
                          std::nullopt));
      break;
    case K::checking:
    case K::missing: break;
  }
  return VStack(HAlign::leading, 4, std::move(rows))
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .padding(10)
      .background(Shape::roundedRect(14).fill(Palette::hairline));
}

// Each appearance asks again whether the tool is installed and counts a watcher; leaving
// gives the watch back and lets go of a panel the field held open.
View zeruziWidgetWatched(View face, const std::shared_ptr<ZeruziSession>& session, const ZeruziWidgetActions& acts,
                         State<bool> holdsPanel) {
  const std::weak_ptr<ZeruziSession> weak = session;
  return face
      .onAppear([weak] {
        auto s = weak.lock();
        if (!s) return;
        if (s->copilot) s->copilot->refreshZeruziAvailability();
        s->watch();
      })
      .onDisappear([weak, acts, holdsPanel] {
        if (auto s = weak.lock()) s->unwatch();
        bool holds = holdsPanel.get();
        acts.focusChanged(false, holds);
        holdsPanel.set(holds);
      });
}

}  // namespace

std::string ZeruziWidgetReading::planLine(int count) {
  if (count == 1) return "A plan to review";
  std::string s = "A plan of ";
  s += std::to_string(count);
  s += " to review";
  return s;
}

ZeruziWidgetReading ZeruziWidgetReading::of(const ZeruziSession& s, const CopilotStore* copilot) {
  ZeruziWidgetReading r;
  const auto available = copilot ? copilot->zeruziAvailable.get() : std::optional<bool>();
  if (!available) return r;  // checking
  if (!*available) {
    r.kind = Kind::missing;
    return r;
  }
  if (const auto& results = s.actionResults.get()) {
    r.kind = Kind::results;
    r.text = progressText(*results);
    return r;
  }
  if (const auto& pending = s.pendingActions.get(); !pending.empty()) {
    r.kind = Kind::plan;
    r.count = static_cast<int>(pending.size());
    return r;
  }
  if (const auto& error = s.errorText.get(); error && !error->empty()) {
    r.kind = Kind::failed;
    r.question = s.lastQuestion.get();
    r.text = *error;
    return r;
  }
  const auto& answer = s.answer.get();
  if (platform::isBlank(answer)) {
    if (s.running.get()) {
      r.kind = Kind::thinking;
      r.question = s.lastQuestion.get();
      return r;
    }
    r.kind = Kind::idle;
    r.text = zeruzireading::statusLine(false, s.lastQuestion.get());
    return r;
  }
  r.kind = Kind::answer;
  r.question = s.lastQuestion.get();
  r.text = answer;
  return r;
}

bool ZeruziWidgetActions::ask(std::string& draft, bool& sentHere) const {
  if (!session || session->running.peek() || platform::isBlank(draft)) return false;
  sentHere = true;
  const std::string question = draft;
  draft.clear();
  session->ask(question, false);
  return true;
}

bool ZeruziWidgetActions::sendOrStop(std::string& draft, bool& sentHere) const {
  if (session && session->running.peek()) {
    session->stop();
    return false;
  }
  return ask(draft, sentHere);
}

void ZeruziWidgetActions::focusChanged(bool focused, bool& holdsPanel) const {
  auto panel = vm.lock();
  if (focused) {
    if (!panel || panel->pinnedOpen.peek()) return;
    panel->pinnedOpen.set(true);
    holdsPanel = true;
    return;
  }
  if (!holdsPanel) return;
  holdsPanel = false;
  if (panel && panel->pinnedOpen.peek()) panel->pinnedOpen.set(false);
}

void ZeruziWidgetActions::runningEnded(bool& sentHere) const {
  if (!sentHere) return;
  sentHere = false;
  if (!session || session->pendingActions.peek().empty()) return;
  if (auto panel = vm.lock()) (void)panel->openTab(WidgetKind::zeruzi);
}

View ZeruziWidget::body(Ctx& ctx) const {
  if (!session) return leastWidgetFace(WidgetKind::zeruzi, size);
  const ZeruziWidgetActions acts{session, ctx.envObjectPtr<NotchViewModel>()};
  auto draft = ctx.state<std::string>("draft", std::string());
  auto sentHere = ctx.state("sentHere", false);
  auto holdsPanel = ctx.state("holdsPanel", false);
  auto focused = ctx.state("focused", false);
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const bool reduce = ctx.env(env::reduceMotion);
  const auto reading = ZeruziWidgetReading::of(*session, session->copilot.get());
  const bool running = session->running.get();
  using K = ZeruziWidgetReading::Kind;

  std::vector<View> header{View(WidgetLabel{"Zeruzi", glyph(WidgetKind::zeruzi)}), Spacer(0)};
  if (session->voiceMode.get()) header.push_back(zeruziListeningBadge(true));
  std::vector<View> column{HStack(VAlign::center, 5, std::move(header))};

  if (reading.kind == K::checking) {
    column.push_back(line("Looking for Zeruzi Code on this Mac.", textStyle(11.5, HalvoType::Weight::regular, 1.3),
                          Palette::inkSecondary, std::nullopt)
                         .padding(EdgeInsets{8, 0, 0, 0}));
    column.push_back(Spacer());
  } else if (reading.kind == K::missing) {
    SurfaceState state;
    state.kind = SurfaceState::Kind::empty;
    state.glyph = glyph(WidgetKind::zeruzi);
    state.sentence = "Install Zeruzi Code to ask.";
    state.action = SurfaceState::Action{"Install Zeruzi Code", [open = desk.openURL] {
                                          if (open) open(std::string(kZeruziInstallPage));
                                        }};
    // The widget kit's state card: compact beside the label, the tile layout on a small card,
    // where the compact sentence and button would not fit. Voice mode runs without the tool,
    // so its badge stays in the header.
    std::optional<View> badge;
    // Beside the tile's label a small card has room for the badge's dot, not its word.
    if (session->voiceMode.get())
      badge = size == WidgetSize::small ? View(Shape::circle().fill(Palette::red).frame(6, 6)).accessibilityLabel("listening")
                                        : zeruziListeningBadge(true);
    // Still watched and probed on each appearance: installing the tool later shows the field.
    return zeruziWidgetWatched(widgetStateCard(size, WidgetLabel{"Zeruzi", glyph(WidgetKind::zeruzi)}, std::move(state), std::move(badge)),
                               session, acts, holdsPanel);
  } else {
    if (size == WidgetSize::large)
      column.push_back(readingCard(reading, session->lastQuestion.get()).padding(EdgeInsets{10, 0, 0, 0}));
    else
      column.push_back(compactLine(reading).padding(EdgeInsets{8, 0, 0, 0}));
    column.push_back(Spacer(8));

    // The ask row: the field and the send button on a capsule.
    const std::string value = draft.get();
    const bool canSend = zeruzireading::canSend(value, running);
    Binding<std::string> text([draft] { return draft.get(); }, [draft](std::string v) { draft.set(std::move(v)); });
    Binding<bool> focus([focused] { return focused.get(); },
                        [focused, holdsPanel, acts](bool on) {
                          if (focused.get() == on) return;
                          focused.set(on);
                          bool holds = holdsPanel.get();
                          acts.focusChanged(on, holds);
                          holdsPanel.set(holds);
                        });
    const auto ask = [acts, draft, sentHere] {
      std::string d = draft.get();
      bool sent = sentHere.get();
      if (acts.ask(d, sent)) {
        draft.set(d);
        sentHere.set(sent);
      }
    };
    TextFieldOptions options;
    options.caretColor = Palette::ink;
    options.placeholderColor = Palette::clear;
    const auto fieldType = HalvoType::label;
    View field = halvoType(TextField(text, "", options).focused(focus).onSubmit(ask), fieldType).foregroundColor(Palette::ink);
    if (value.empty()) {
      HalvoType faint = fieldType;
      faint.ink = Palette::inkTertiary;
      field = field.overlay(halvoType(Text("Ask Zeruzi").lineLimit(1), faint).allowsHitTesting(false).accessibilityHidden(true),
                            Alignment::leading());
    }
    field = hitTarget(field.accessibilityLabel("Ask Zeruzi"), "widget-field", desk.hitMap);
    const bool lit = canSend || running;
    const auto press = [acts, draft, sentHere] {
      std::string d = draft.get();
      bool sent = sentHere.get();
      acts.sendOrStop(d, sent);
      draft.set(d);
      sentHere.set(sent);
    };
    const Color fill = canSend ? Color(kZeruziAccent) : Color(Palette::fill);
    const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
    const char* sendLabel = running ? "Stop the answer" : "Send to Zeruzi";
    View send = View(CircleButton{.diameter = 22,
                                  .fill = fill,
                                  .glyph = running ? Glyph::stop : Glyph::up,
                                  .glyphSize = running ? 9.0 : 11.0,
                                  .ink = lit ? Color(Palette::ink) : Color(Palette::inkTertiary),
                                  .glyphPoints = running ? 6.3 : 7.7,
                                  .pressScale = 0.85,
                                  .help = sendLabel,
                                  .label = sendLabel,
                                  .action = press})
                    .disabled(!canSend && !running)
                    .animation(spring, canSend);
    send = hitTarget(send, "widget-send", desk.hitMap);
    View row = HStack(VAlign::center, 6, {field.frame(FrameSpec().maxWidth(infinity)), send})
                   .padding(EdgeInsets{0, 11, 0, 4})
                   .frame(std::nullopt, 30.0)
                   .background(Shape::capsule().fill(Palette::hairline));
    if (editing) row = row.allowsHitTesting(false);
    column.push_back(row);
  }

  return zeruziWidgetWatched(
      VStack(HAlign::leading, 0, std::move(column))
          .padding(12)
          .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
          .onChange<bool>(running, std::function<void(const bool&, const bool&)>([acts, sentHere](const bool&, const bool& now) {
                            if (now) return;
                            bool sent = sentHere.get();
                            acts.runningEnded(sent);
                            sentHere.set(sent);
                          })),
      session, acts, holdsPanel);
}

}  // namespace halvo
