#include "features/assistant/screens/ZeruziViews.hpp"

#include <cstdio>

#include "features/assistant/WidgetCatalog.hpp"
#include "features/assistant/screens/QuickAIView.hpp"
#include "features/notes/ListContinuation.hpp"
#include "kit/AgentOrb.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/OutcomeBadge.hpp"
#include "kit/views/WrappingText.hpp"
#include "notch/faces/AgentFaces.hpp"
#include "pager/WidgetAccent.hpp"
#include "ui/Controls.hpp"
#include "kit/FocusIn.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace zeruzilook {

const HalvoType& question() {
  static const HalvoType t = textStyle(12.5, HalvoType::Weight::semibold, 1.3, 0, Palette::inkSecondary);
  return t;
}
const HalvoType& answer() {
  static const HalvoType t = textStyle(13, HalvoType::Weight::regular, 1.45);
  return t;
}
const HalvoType& chip() {
  static const HalvoType t = HalvoType::pill;
  return t;
}

}  // namespace zeruzilook

namespace {

View fullLine(View v) { return v.frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading())); }

View smallButton(std::string title, std::optional<Glyph> glyph, double glyphSize, std::function<void()> action,
                 HalvoButton::Kind kind = HalvoButton::Kind::secondary()) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.glyph = glyph;
  b.glyphSize = glyphSize;
  b.action = std::move(action);
  return View(b).fixedSize();
}

const char* kindLabel(CopilotActionKind k) {
  switch (k) {
    case CopilotActionKind::reminder: return "Reminder";
    case CopilotActionKind::todo: return "To-do";
    case CopilotActionKind::note: return "Note";
    case CopilotActionKind::event: return "Event";
    case CopilotActionKind::open: return "Open";
  }
  return "";
}

}  // namespace

View zeruziQuestionLine(const std::string& question, const HalvoType& style) {
  if (question.empty()) return EmptyView();
  return fullLine(halvoType(Text(question).lineLimit(2), style));
}

double ZeruziAnswer::measuredHeight(const std::string& answer, const HalvoType& style, double width) {
  const auto lines = std::max<std::size_t>(1, TextLines::lineTexts(answer, style, width).size());
  return style.size * style.lineHeight * static_cast<double>(lines);
}

View ZeruziAnswer::body(Ctx& ctx) const {
  const HalvoType look = style.value_or(zeruzilook::answer());
  auto copied = ctx.state("copied", false);
  const Animation spring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  std::vector<View> parts;
  if (!question.empty()) parts.push_back(zeruziQuestionLine(question));
  // The answer can be selected and copied, across its lines too.
  TextFieldOptions selectable;
  selectable.readOnly = true;
  View text = fullLine(halvoType(TextEditor(Binding<std::string>::constant(answer), nullptr, selectable), look)
                           .foregroundColor(Palette::ink)
                           .fixedSize(false, true))
                  .id(ViewId("zeruzi.answer"));
  if (cap < measuredHeight(answer, look, width))
    text = ScrollView(text, Axis::vertical).frame(FrameSpec{}.maxWidth(infinity).minHeight(cap).maxHeight(cap));
  parts.push_back(text);
  if (!running) {
    std::vector<View> row;
    for (const auto id : widgetcatalog::mentionedIDs(answer)) {
      const auto w = widgetcatalog::widget(id);
      if (!w) continue;
      const auto kind = widgetKindFromString(id);
      row.push_back(smallButton("Open " + std::string(w->title), kind ? std::optional(glyph(*kind)) : std::nullopt, 12,
                                [open = open, id = std::string(id)] {
                                  if (open) open(id);
                                })
                        .id(ViewId("open-" + std::string(id))));
      row.back() = hitTarget(row.back(), "open-" + std::string(id), hits);
    }
    row.push_back(Spacer(0));
    const bool isCopied = copied.get();
    row.push_back(smallButton(isCopied ? "Copied" : "Copy", isCopied ? Glyph::check : Glyph::copy, 12,
                              [copy = copy, copied, spring] {
                                if (copy) copy();
                                withAnimation(spring, [&] { copied.set(true); });
                              })
                      .help("Put the answer on the clipboard"));
    // Named by its look, so the target of the other look goes with it.
    row.back() = hitTarget(row.back(), isCopied ? "copied" : "copy", hits).id(ViewId(isCopied ? "copied" : "copy"));
    row.push_back(smallButton("Present", Glyph::play, 11, [present = present] {
                    if (present) present();
                  })
                      .help("Read it under the camera: it scrolls on the strip")
                      .id(ViewId("present")));
    row.back() = hitTarget(row.back(), "present", hits);
    // "Copied" holds a moment, then the button reads "Copy" again.
    parts.push_back(HStack(VAlign::center, 6, std::move(row)).task(isCopied, [copied, isCopied, spring](TaskScope& t) {
      if (isCopied) t.after(kCopiedHold, [copied, spring] { withAnimation(spring, [&] { copied.set(false); }); });
    }));
  }
  return VStack(HAlign::leading, 8, std::move(parts));
}

View ZeruziFailure::body(Ctx&) const {
  std::vector<View> parts;
  if (!question.empty()) parts.push_back(zeruziQuestionLine(question));
  parts.push_back(HStack(VAlign::firstTextBaseline, 8,
                         {glyphs::view(Glyph::warning, 9.1, Font::medium, 13)
                              .frame(13, 13)
                              .foregroundColor(Palette::red)
                              .accessibilityHidden(true),
                          fullLine(halvoType(Text(error),
                                             textStyle(13, HalvoType::Weight::medium, 1.3, 0, Palette::red))
                                       .fixedSize(false, true))}));
  return VStack(HAlign::leading, 8, std::move(parts)).id(ViewId("zeruzi.failed"));
}

void ZeruziHitMap::record(const std::string& name, Rect frame) {
  if (frame.width() > 0 && frame.height() > 0)
    frames[name] = frame;
  else
    frames.erase(name);
}

View hitTarget(const View& content, const std::string& name, const std::shared_ptr<ZeruziHitMap>& map) {
  if (!map) return content;
  std::weak_ptr<ZeruziHitMap> weak = map;
  // Told after each commit that moved it: a control a layout places after measuring it
  // (the example pills' flow) is recorded where it ends up.
  return content
      .onFrame([weak, name](Rect frame) {
        if (auto m = weak.lock()) m->record(name, frame);
      })
      .onDisappear([weak, name] {
        if (auto m = weak.lock()) m->forget(name);
      });
}

namespace {

constexpr double kPlanRowPitch = 62;  // points: a row and the gap under it

Animation planRowSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// A ring while off; a filled disc with a check that pop in, a little past full, when on.
struct ZeruziTick {
  bool on = false;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    const Animation a = reduce ? Animation::spring(0.16, 1.0) : on ? Animation::spring(0.46, 0.56) : Animation::spring(0.3, 0.84);
    return ZStack({View(Shape::circle().strokeBorder(Color(Palette::inkTertiary), 1.6)).opacity(on ? 0 : 1),
                   View(Shape::circle().fill(Color(Palette::ink))).scaleEffect(on ? 1 : 0.55).opacity(on ? 1 : 0),
                   glyphs::view(Glyph::check, 11 * 0.7 * 0.92, Font::semibold, 11)
                       .foregroundColor(Palette::black)
                       .scaleEffect(on ? 1 : 0.55)
                       .opacity(on ? 1 : 0)})
        .frame(20, 20)
        .animation(a, on)
        .accessibilityHidden(true);
  }
};

// One pending action: its kind, its title and facts, and its tick; a click anywhere toggles it.
struct ZeruziPlanRow {
  CopilotAction action;
  bool checked = false;
  std::optional<std::string> landing;
  std::string timeZone;
  std::function<void()> toggle;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    std::vector<View> text{halvoType(Text(action.title), HalvoType::label)
                               .foregroundColor(Color(Palette::ink))
                               .lineLimit(1)};
    std::vector<std::string> details{quickai::whenText(action, "", timeZone), action.notePreview().value_or(""),
                                     landing.value_or("")};
    for (auto& line : details)
      if (!line.empty())
        text.push_back(halvoType(Text(std::move(line)), HalvoType::captionFaint)
                           .lineLimit(1));
    const Shape plate = Shape::roundedRect(14);
    View face = HStack(VAlign::center, 12,
                       {View(TagChip{kindLabel(action.kind), Tint::of(kZeruziAccent)}),
                        fullLine(VStack(HAlign::leading, 2, std::move(text))), View(ZeruziTick{checked})})
                    .padding(EdgeInsets{10, 12, 10, 12})
                    .background(plate.fill(Color(hovering.get() ? Palette::fill : Palette::hairline)).animation(planRowSpring(reduce), hovering.get()))
                    .contentShape(plate);
    std::string label = kindLabel(action.kind);
    label += ": ";
    label += action.title;
    View row = Button(std::move(face), toggle).buttonStyle(PressStyle{0.98}).accessibilityLabel(label);
    if (checked) row = row.accessibilityAddTraits(AccessibilityTrait::selected);
    return kitHover(row, true, false, [hovering](bool in) { hovering.set(in); });
  }
};

}  // namespace

std::optional<std::string> zeruziNoteLanding(const CopilotAction& action, const QuickNotesStore& notes) {
  if (action.kind != CopilotActionKind::note) return std::nullopt;
  const auto place = quickai::noteLandingPlace(action, notes);
  if (!place) return std::nullopt;
  if (!place->appends) return "A new note in " + place->category;
  std::string line = "Adds to \u201c";
  line += place->title;
  line += "\u201d in ";
  line += place->category;
  line += ", as ";
  line += lineRangeLabel(place->first, place->last);
  return line;
}

View zeruziPlan(const std::shared_ptr<ZeruziSession>& session, std::size_t visibleRows, FocusIn::Change change,
                int firstOrder, const std::shared_ptr<ZeruziHitMap>& hits, const QuickNotesStore* notes) {
  std::weak_ptr<ZeruziSession> weak = session;
  const auto& checked = session->checked.get();
  const auto& pending = session->pendingActions.get();
  const std::string zone = session->timeZone ? session->timeZone() : std::string();
  const int shown = static_cast<int>(visibleRows);
  std::vector<View> rows;
  for (const auto& a : pending) {
    const int i = static_cast<int>(rows.size());
    View row = View(ZeruziPlanRow{a, checked.contains(a.id), notes ? zeruziNoteLanding(a, *notes) : std::nullopt, zone,
                                  [weak, id = a.id] {
                                    if (auto s = weak.lock()) s->toggle(id);
                                  }})
                   .id(ViewId("plan." + a.id.toString()));
    std::string name = "plan-";
    name += std::to_string(i);
    rows.push_back(focusIn(hitTarget(row, name, hits), firstOrder + 1 + std::min(shown, i), change));
  }
  View list = VStack(HAlign::center, 6, std::move(rows));
  if (pending.size() > visibleRows)
    list = ScrollView(list, Axis::vertical)
               .frame(FrameSpec{}.maxWidth(infinity).minHeight(kPlanRowPitch * visibleRows - 6).maxHeight(kPlanRowPitch * visibleRows - 6));
  const auto n = checked.size();
  View header = HStack(VAlign::center, 8,
                       {View(AgentOrb{Palette::Agent::zeruzi, 16, AgentOrb::Motion::still, true}),
                        halvoType(Text("Zeruzi will do"), HalvoType::rowTitle), Spacer(0)});
  View cancel = hitTarget(smallButton("Cancel", std::nullopt, 12,
                                      [weak] {
                                        if (auto s = weak.lock()) {
                                          s->pendingActions.set({});
                                          s->checked.set({});
                                        }
                                      }),
                          "cancel", hits);
  View run = hitTarget(smallButton(n ? "Do it (" + std::to_string(n) + ")" : "Do it", std::nullopt, 12,
                                   [weak] {
                                     if (auto s = weak.lock()) s->runChecked();
                                   },
                                   HalvoButton::Kind::primary())
                           .disabled(n == 0)
                           .id(ViewId("zeruzi.doit")),
                       "do-it", hits);
  const int footerOrder = firstOrder + 1 + std::min(shown, static_cast<int>(pending.size()));
  return VStack(HAlign::leading, 10,
                {focusIn(header, firstOrder, change), list,
                 focusIn(HStack(VAlign::center, 8, {Spacer(0), cancel, run}), footerOrder, change)});
}

View zeruziResults(const std::vector<CopilotActionResult>& results, FocusIn::Change change, int firstOrder,
                   std::function<void()> clear, const std::shared_ptr<ZeruziHitMap>& hits) {
  constexpr int kStaggeredEntries = 5;  // entries after the sixth enter with it
  View header = HStack(VAlign::center, 8,
                       {halvoType(Text(progressText(results)), HalvoType::rowTitle),
                        Spacer(0), hitTarget(smallButton("Clear", std::nullopt, 12, std::move(clear)), "clear-results", hits)});
  std::vector<View> entries;
  for (const auto& r : results) {
    const int i = static_cast<int>(entries.size());
    View entry = HStack(VAlign::top, 10,
                        {View(OutcomeBadge{r.ok, 16}).padding(Edge::top, 1),
                         VStack(HAlign::leading, 2,
                                {halvoType(Text(r.action.title), HalvoType::label)
                                     .foregroundColor(Color(Palette::ink))
                                     .lineLimit(1),
                                 halvoType(Text(r.message), HalvoType::captionFaint)
                                     .lineLimit(2)
                                     .fixedSize(false, true)}),
                         Spacer(0)})
                     .id(ViewId("result." + r.id.toString()));
    entries.push_back(focusIn(entry, firstOrder + 1 + std::min(i, kStaggeredEntries), change));
  }
  return VStack(HAlign::leading, 10, {focusIn(header, firstOrder, change), VStack(HAlign::leading, 8, std::move(entries))})
      .id(ViewId("zeruzi.results"));
}

namespace {

View invitePill(const std::string& text, std::optional<Glyph> glyph, std::function<void()> action) {
  std::vector<View> label;
  if (glyph)
    label.push_back(glyphs::view(*glyph, glyphs::sizeFactor(*glyph) * 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(true));
  label.push_back(halvoType(Text(text).lineLimit(1), HalvoType::segment));
  return Button(kitChip(HStack(VAlign::center, 6, std::move(label)).foregroundColor(Palette::inkSecondary),
                        zeruzilook::pillChip, Palette::hairline)
                    .contentShape(Shape::capsule())
                    .modifier(FocusRing{Shape::capsule()}),
                std::move(action))
      .buttonStyle(PressStyle{0.95})
      .accessibilityLabel(text);
}

}  // namespace

const std::vector<std::string>& ZeruziInvite::examples() {
  static const std::vector<std::string> list{"remind me to call the bank at 6", "what's a CNAME record?",
                                             "add finish the deck to my todos", "summarize what I just copied"};
  return list;
}

View ZeruziInvite::body(Ctx&) const {
  std::vector<View> blocks;
  if (clipboard) {
    View offer = invitePill("Use what you copied: " + zeruzireading::offerText(*clipboard), Glyph::copy,
                            [fill = fill, text = *clipboard] {
                              if (fill) fill(text);
                            })
                     .help("Put what you copied in the field")
                     .id(ViewId("offer"));
    blocks.push_back(focusIn(hitTarget(offer, "offer", hits), firstOrder, change));
  }
  std::vector<View> pills;
  for (std::size_t i = 0; i < examples().size(); ++i) {
    const std::string name = "example-" + std::to_string(i);
    pills.push_back(hitTarget(invitePill("\u201c" + examples()[i] + "\u201d", std::nullopt,
                                         [fill = fill, text = examples()[i]] {
                                           if (fill) fill(text);
                                         })
                                  .id(ViewId(name)),
                              name, hits));
  }
  // Lines wrap like words, each pill at its line's top; the block takes the width offered.
  constexpr FlowRows kExamplesFlow{.spacing = 6, .align = FlowRows::Align::top, .fillsWidth = true};
  blocks.push_back(focusIn(Layout(kExamplesFlow, std::move(pills)).id(ViewId("invite-examples")), firstOrder + 1, change));
  return VStack(HAlign::leading, 8, std::move(blocks)).id(ViewId("zeruzi.invite"));
}

std::string ZeruziEngineFoot::engineText(zeruzireading::Engine engine) {
  switch (engine) {
    case zeruzireading::Engine::checking: return "Looking for Zeruzi Code on this Mac.";
    case zeruzireading::Engine::zeruziCode: return "Zeruzi, on your subscription. No API key.";
    case zeruzireading::Engine::missing: return "Zeruzi Code is not on this Mac.";
  }
  return "";
}

View ZeruziEngineFoot::body(Ctx&) const {
  const auto foot = textStyle(11.5, HalvoType::Weight::medium, 1.0);
  auto percent = HalvoType::tag;
  percent.numerals = HalvoType::Numerals::tabular;
  std::vector<View> items{glyphs::view(Glyph::sparkle, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(true),
                          halvoType(Text(engineText(engine)).lineLimit(1), foot).fixedSize(), Spacer(8)};
  for (const auto& q : quotas) {
    char figure[16];
    std::snprintf(figure, sizeof figure, "%d%%", q.percent);
    items.push_back(HStack(VAlign::center, 4,
                           {halvoType(Text(q.label), foot),
                            halvoType(Text(figure), percent).foregroundColor(q.hot ? Palette::red : Palette::inkSecondary)})
                        .id(ViewId("quota-" + q.label)));
  }
  return HStack(VAlign::center, 6, std::move(items)).foregroundColor(Palette::inkTertiary).id(ViewId("zeruzi.foot"));
}

View zeruziIconButton(Glyph glyph, std::string label, double glyphSize, PaletteColor ink, std::function<void()> action) {
  IconButton b;
  b.glyph = glyph;
  b.label = std::move(label);
  b.glyphSize = glyphSize;
  b.weight = Font::medium;
  b.ink = ink;
  b.action = std::move(action);
  return View(b);
}

View zeruziSmallPill(const std::string& title, std::optional<Glyph> glyph, const std::string& help,
                     std::function<void()> action) {
  std::vector<View> label;
  if (glyph)
    label.push_back(glyphs::view(*glyph, 0.7 * 12 * glyphs::sizeFactor(*glyph), Font::medium, 12).frame(12, 12).accessibilityHidden(true));
  label.push_back(halvoType(Text(title).lineLimit(1), zeruzilook::chip()).fixedSize());
  return Button(kitChip(HStack(VAlign::center, 5, std::move(label)).foregroundColor(Palette::inkSecondary),
                        ChipStyle{26, 10, 10, std::nullopt}, Palette::hairline)
                    .contentShape(Shape::capsule())
                    .modifier(FocusRing{Shape::capsule()}),
                std::move(action))
      .buttonStyle(PressStyle{0.95})
      .help(help)
      .accessibilityLabel(title)
      .fixedSize();
}

View zeruziSendButton(bool running, bool canSend, bool small, std::function<void()> send, std::function<void()> stop) {
  HalvoButton b;
  b.size = small ? HalvoButton::Size::small : HalvoButton::Size::regular;
  if (running) {
    b.title = "Stop";
    b.glyph = Glyph::stop;
    b.glyphSize = 11;
    b.action = std::move(stop);
    return View(b).fixedSize().help("Stop the answer").id(ViewId("send"));
  }
  b.title = "Send to Zeruzi";
  b.kind = HalvoButton::Kind::tinted(Tint::of(kZeruziAccent));
  b.keyHint = "\u23ce";
  b.action = std::move(send);
  return View(b).fixedSize().disabled(!canSend).id(ViewId("send"));
}

View zeruziThinking(const std::string& question, const HalvoType& questionStyle) {
  std::vector<View> parts;
  if (!question.empty()) parts.push_back(zeruziQuestionLine(question, questionStyle));
  AgentOrb orb;
  orb.agent = Palette::Agent::zeruzi;
  orb.size = 18;
  orb.motion = AgentOrb::Motion::working;
  parts.push_back(HStack(VAlign::center, 9, {View(orb), View(ShimmerText{"Zeruzi is thinking"})})
                      .accessibilityElement(AccessibilityChildren::ignore)
                      .accessibilityLabel("Zeruzi is thinking"));
  return VStack(HAlign::leading, 10, std::move(parts)).id(ViewId("zeruzi.thinking"));
}

namespace {
// The mic's circle turns red and back on the route chips' spring.
struct ZeruziMicButton {
  bool on = false;
  std::function<void()> toggle;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    const char* help = on ? "Turn the mic off"
                          : "Talk instead of typing: the mic stays on and Zeruzi takes each question it hears. Speech "
                            "stays on this Mac.";
    return View(CircleButton{.diameter = 30,
                             .fill = on ? Palette::red : Palette::fill,
                             .glyph = Glyph::mic,
                             .glyphSize = 15,
                             .weight = Font::medium,
                             .ink = Palette::ink,
                             .glyphPoints = 10.5,
                             .pressScale = 0.94,
                             .focusRing = true,
                             .fillAnimation = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84),
                             .help = help,
                             .label = on ? "Turn the mic off" : "Talk to Zeruzi",
                             .action = toggle});
  }
};
}  // namespace

View zeruziMicButton(bool on, std::function<void()> toggle) { return View(ZeruziMicButton{on, std::move(toggle)}).id(ViewId("mic")); }

View zeruziListeningBadge(bool hot) {
  const PaletteColor faint = Palette::inkTertiary;
  return HStack(VAlign::center, 5,
                {Shape::circle().fill(hot ? Palette::red : faint).frame(6, 6),
                 halvoType(Text(hot ? "listening" : "mic paused"), textStyle(12, HalvoType::Weight::medium, 1.0, 0, faint))
                     .fixedSize()})
      .accessibilityElement(AccessibilityChildren::combine)
      .id(ViewId("listening"));
}

namespace zeruzireading {

bool micHot(const SpeechDictation::State& state) {
  return state.kind == SpeechDictation::State::Kind::idle || state.kind == SpeechDictation::State::Kind::listening;
}

std::optional<std::string> languageNote(const ZeruziSession& session) {
  if (!session.voiceMode.get() || !session.dictation) return std::nullopt;
  const auto& choice = session.dictation->language.get();
  return choice ? choice->note(DictationLanguage::Listener::zeruziMic) : std::nullopt;
}

}  // namespace zeruzireading

Transition zeruziLeavesFocusingOut(bool reduce, Transition in) {
  const auto leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0, 0.05);
  return Transition::asymmetric(std::move(in),
                                Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave));
}

}  // namespace halvo
