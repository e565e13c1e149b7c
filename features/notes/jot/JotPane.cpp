/*
 * Builds the writing pane and the saved receipt from presenter state. The writing pane reads
 * stage, draft, destination and failure, lays out header, field and foot, and sends edits and
 * clicks back through weak pointers, so a closure that outlives the presenter does nothing. The
 * field's height comes from a separate line count, which must agree with the editor's font and
 * wrap width. The foot's hints are chosen from the state, then cut into shorter variants for the
 * row to fit. The receipt needs no presenter: its words, glyph and undo callback are handed in.
 */
#include "features/notes/jot/JotPane.hpp"

#include "features/notes/jot/QuickNoteIsland.hpp"

#include <algorithm>
#include <cmath>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ProgressRing.hpp"
#include "kit/ShortcutBook.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "ui/Controls.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The Return key's cap in the foot's hints.
constexpr std::string_view kJotReturnCap = "\u23CE";

// Return with the modifiers the editor answers it with (Super: a to-do; Shift: a new line):
// the modifiers as the key tables name them on this desktop, then the Return cap.
std::vector<std::string> jotChord(std::uint32_t modifiers) {
  auto caps = KeyNames::modifierSymbols(modifiers);
  caps.emplace_back(kJotReturnCap);
  return caps;
}

constexpr double kPaneWidth = 520;     // points: the writing island
constexpr double kFieldMinHeight = 40;  // points
constexpr int kFieldLines = 4;          // the field grows to this many lines, then scrolls
constexpr double kFocusDelay = 0.12;   // seconds from the pane showing to the keyboard in its field
constexpr double kWingMin = 104;       // points: the narrowest wing

const HalvoType& fieldType() {
  static const HalvoType t = HalvoType::rowLabel;
  return t;
}

// The field's lines stand a whole point apart: the type's measured line, rounded up.
double jotFieldLineHeight() { return std::ceil(fieldType().measuredLineHeight()); }

// The spacing makes up what rounding adds: a measured height of 15.6 becomes a 16-point line with
// 0.4 of spacing. The editor draws with this font while the pane sizes the field by the rounded
// height, so the two must change together.
ui::Font jotFieldFont() {
  ui::Font f = fieldType().font();
  f.lineSpacing = jotFieldLineHeight() - fieldType().measuredLineHeight();
  return f;
}

Color withAlpha(const PaletteColor& c, double alpha) { return Color(c.red(), c.green(), c.blue(), alpha); }

// The focus-in delays of the pane's parts in order (title, caps, field, foot), by how the
// island changed.
double entranceDelay(int part, FocusIn::Change change) {
  // Parts follow one another by 0.026 seconds: while growing, the title starts at 0.06 and the
  // foot, part 3, at 0.138; with no change of size they start at 0 and 0.078.
  const double base = change == FocusIn::Change::growing ? 0.06 : change == FocusIn::Change::shrinking ? 0.03 : 0;
  return base + 0.026 * part;
}

// How many lines `text` takes at `width`: one per typed line at least, more as one wraps.
int jotWrappedLines(const std::string& text, const Font& font, double width) {
  // A line's wrapped height is divided by the height of one line and rounded to absorb small
  // measuring differences: 47 over 15.6 is about 3.01, so 3 lines. An empty line counts as 1
  // unmeasured, and so does any line when the single height isn't positive, which avoids dividing
  // by zero.
  const double one = TextMeasure::size("Ag", font).height;
  int lines = 0;
  std::size_t from = 0;
  while (true) {
    const std::size_t to = text.find('\n', from);
    const std::string_view line = std::string_view(text).substr(from, to == std::string::npos ? std::string::npos : to - from);
    lines += line.empty() || one <= 0 ? 1 : std::max(1, static_cast<int>(std::lround(TextMeasure::size(line, font, width).height / one)));
    // The exit comes after the count, so what follows the last newline counts even when empty: "a"
    // and a newline give 2, and empty text gives 1.
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return lines;
}

// The parts share one spring, so the delay alone staggers them. SavedWings::body repeats these
// numbers for its words; change both together to keep the panes moving alike.
View entrance(const View& v, int part, FocusIn::Change change) {
  return focusIn(v, entranceDelay(part, change), -3, 0.965, SpringConfig{0.46, 0.84});
}

View hintView(const QuickNoteHint& h, const std::function<void()>& flip) {
  const Color ink = h.warns ? Color(Palette::orange) : Color(Palette::inkSecondary);
  View group = HStack(VAlign::center, 4,
                      {View(KeyCaps{h.keys}), View(HalvoType::buttonSmall.textRun(h.words).foregroundColor(ink))
                                                  .lineLimit(1)
                                                  .fixedSize()});
  // A hint without an act stays plain, while a flip hint becomes a button. A missing callback is
  // replaced by an empty one, so a click then does nothing.
  if (h.act != QuickNoteHint::Act::flip) return group;
  return Button(group.contentShape(Shape::rect()), flip ? flip : std::function<void()>([] {}))
      .buttonStyle(PressStyle{0.94})
      .help(h.words);
}

// Without a shortcut book the action's default binding supplies the caps.
std::vector<std::string> shortcutCaps(const std::shared_ptr<ShortcutBook>& book, Hotkey action) {
  const auto binding = book ? book->binding(action) : ShortcutBinding::defaultBinding(action);
  return KeyNames::caps(binding);
}

}  // namespace

// Joins caps and words, as in "esccloses", to identify the hint's view in its row. Two hints with
// the same caps and words would share an id.
std::string QuickNoteHint::id() const {
  std::string joined;
  for (const auto& k : keys) joined += k;
  joined += words;
  return joined;
}

// Order matters: variants() keeps the first two hints when room is short, so the plain Return hint
// leads and the Return with a modifier follows. A to-do destination returns early and gets no Tab
// hint.
std::vector<QuickNoteHint> QuickNoteHint::hints(JotPresenter::Destination destination, bool appendMode,
                                                const std::optional<std::string>& appendTitle, bool hasNotes,
                                                const std::optional<std::string>& listName) {
  std::vector<QuickNoteHint> out;
  if (destination == JotPresenter::Destination::todo) {
    if (listName) {
      std::string words = "adds to \u201C";
      words += *listName;
      words += "\u201D";
      out.push_back({jotChord(0), std::move(words)});
    } else {
      out.push_back({jotChord(0), "Reminders has no default list", Act::none, true});
    }
    out.push_back({jotChord(shortcut_masks::shift), "a to-do per line"});
    out.push_back({{"esc"}, "closes"});
    return out;
  }
  // Append mode without a title is worded as saving a new note, so the title is dereferenced only
  // when present.
  const bool appending = appendMode && appendTitle.has_value();
  if (appending) {
    std::string words = "adds to \u201C";
    words += *appendTitle;
    words += "\u201D";
    out.push_back({jotChord(0), std::move(words)});
  } else {
    out.push_back({jotChord(0), "saves to Notes"});
  }
  out.push_back({jotChord(shortcut_masks::command), "makes it a to-do"});
  out.push_back({{"esc"}, "closes"});
  if (hasNotes) out.push_back({{"tab"}, appending ? "new note" : "appends", Act::flip});
  return out;
}

// Four note hints give lists of 4, 3 and 2. Three hints ending in "esc" give just 3 and 2, because
// dropping "esc" and taking the first two make the same list, and a repeat of the last one kept is
// skipped. No hints give no lists.
std::vector<std::vector<QuickNoteHint>> QuickNoteHint::variants(const std::vector<QuickNoteHint>& hints) {
  using List = std::vector<QuickNoteHint>;
  List withoutEscape;
  for (const auto& h : hints)
    if (h.keys != std::vector<std::string>{"esc"}) withoutEscape.push_back(h);
  const List firstTwo = hints.size() >= 3 ? List(hints.begin(), hints.begin() + 2) : hints;
  std::vector<std::vector<QuickNoteHint>> kept;
  for (const List* candidate : std::initializer_list<const List*>{&hints, &withoutEscape, &firstTwo})
    if (!candidate->empty() && (kept.empty() || kept.back() != *candidate)) kept.push_back(*candidate);
  return kept;
}

View QuickNoteHintRow::body(Ctx&) const {
  std::vector<View> rows;
  int position = 0;
  for (const auto& variant : QuickNoteHint::variants(hints)) {
    std::vector<View> items;
    for (const auto& h : variant) items.push_back(hintView(h, flip).id(ViewId(h.id())));
    rows.push_back(HStack(VAlign::center, 16, std::move(items)).id(ViewId("variant-" + std::to_string(position++))));
  }
  return ViewThatFits(std::move(rows), Axis::horizontal).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
}

// Half of what the 520-point pane has left beside the notch, less 20: a 200-point notch gives (520
// - 200) / 2 - 20 = 140, the same as the fallback for a width that isn't finite. Negative widths
// count as 0 and give 240; from 480 up the result is 0.
double JotPane::headerSide(double housingWidth) {
  if (!std::isfinite(housingWidth)) return 140;
  return std::max((kPaneWidth - std::max(housingWidth, 0.0)) * 0.5 - 20, 0.0);
}

View JotPane::body(Ctx& ctx) const {
  // The strong pointer keeps the presenter alive while its state is read here; the closures below
  // capture the weak one instead.
  const auto held = presenter.lock();
  if (!held) return EmptyView();
  const auto& p = *held;
  const bool todo = p.destination.get() == JotPresenter::Destination::todo;
  const auto change = ctx.env(kitenv::surfaceChange);
  const auto stage = p.stage.get();
  // Once the stage leaves writing, the words come from leavingWords, as in the editor's binding,
  // so the field's height and placeholder match what the editor shows.
  const std::string shown = stage == JotPresenter::Stage::writing ? p.draft.get() : p.leavingWords.get();
  const auto failure = p.failure.get();
  (void)p.refusal.get();
  const auto listName = p.defaultListName.get();
  std::weak_ptr<JotPresenter> weak = presenter;

  // Header, in the notch band: the title at the left end, the shortcut's caps at the right.
  const double side = headerSide(housing.width);
  const PaletteColor accent = todo ? Palette::blueLight : Palette::yellow;
  const Glyph glyph = todo ? Glyph::list : Glyph::pencil;
  View title = HStack(VAlign::center, 8,
                      {glyphs::view(glyph, glyphs::sizeFactor(glyph) * 8.4, Font::semibold, 12)
                           .frame(12, 12)
                           .foregroundColor(Color(accent))
                           .accessibilityHidden(true),
                       View(HalvoType::segment.textRun(todo ? "Quick to-do" : "Quick note")
                                .foregroundColor(Palette::inkSecondary))
                           .lineLimit(1)})
                   .compositingGroup();
  const auto caps = shortcutCaps(shortcuts, todo ? Hotkey::todoJot : Hotkey::jot);
  View capsView = caps.empty() ? View(Palette::clear).frame(1, 1) : View(KeyCaps{caps});
  View header = HStack(VAlign::center, 0,
                       {entrance(title, 0, change).frame(FrameSpec().maxWidth(side).alignment(Alignment::leading())),
                        Spacer(0),
                        entrance(capsView, 1, change).frame(FrameSpec().maxWidth(side).alignment(Alignment::trailing()))})
                    .padding(Edge::horizontal, 14)
                    .frame(std::nullopt, housing.height);

  // The field: Return saves, Command-Return files to-dos, Shift-Return breaks the line.
  auto focus = ctx.state("focus", false);
  auto editorWidth = ctx.state("editorWidth", 0.0);
  auto caret = ctx.state<std::optional<TextFieldOptions::CaretRequest>>("caret", std::nullopt);
  // Raises the last request's serial, starting at 1, so that asking for the end again makes a new
  // request and not one equal to the last.
  auto ask = [focus, caret] {
    caret.set(TextFieldOptions::CaretRequest{caret.get() ? caret.get()->serial + 1 : 1, std::string::npos});
    focus.set(true);
  };
  TextFieldOptions options;
  options.caretColor = Palette::ink;
  options.caretRequest = caret.get();
  auto text = Binding<std::string>([weak] {
    auto s = weak.lock();
    if (!s) return std::string();
    return s->stage.get() == JotPresenter::Stage::writing ? s->draft.get() : s->leavingWords.get();
  }, [weak](std::string t) {
    if (auto s = weak.lock()) s->draft.set(std::move(t));
  });
  View editor = TextEditor(
                    text,
                    [weak](const KeyEvent& e, EditorAccess&) {
                      // Returning false leaves the key to the editor, which is how Shift-Return
                      // breaks the line. Shift, Control and Alt are tested before Super, so
                      // Super-Shift-Return files no to-do.
                      if (e.key != Key::returnKey) return false;
                      if (e.modifiers & (Modifier::shift | Modifier::control | Modifier::alt)) return false;
                      if (auto s = weak.lock()) {
                        if (e.modifiers & Modifier::super)
                          s->submitAsTodo();
                        else
                          s->submit();
                      }
                      return true;
                    },
                    options)
                    .font(jotFieldFont())
                    .foregroundColor(Palette::ink)
                    .focused(focus.binding())
                    // The keyboard comes a beat after the pane shows, with the caret at the end.
                    .task([ask](TaskScope& t) { t.after(kFocusDelay, [ask] { ask(); }); })
                    .onChange<JotPresenter::Destination>(p.destination.get(), [ask](const auto&, const auto&) { ask(); })
                    .onFrame([editorWidth](Rect r) {
                      // This width feeds the line count below, so shifts of half a point or less
                      // are ignored to keep layout jitter from writing the state again and again.
                      if (std::abs(r.width() - editorWidth.get()) > 0.5) editorWidth.set(r.width());
                    });
  const double lineHeight = jotFieldLineHeight();
  // With a 16-point line the padding is (40 - 16) / 2 = 12, so one line fills exactly 40 points
  // and four take 4 * 16 + 24 = 88.
  const double padY = std::max((kFieldMinHeight - lineHeight) / 2, 0.0);
  // Lines as the editor lays them out: each typed line, and a long one as it wraps.
  const double wrapWidth = editorWidth.get() > 0 ? editorWidth.get() : kPaneWidth - 2 * 16 - 2 * 13;
  // Until the editor reports a width, lines wrap at 520 - 32 - 26 = 462; the 16 and 13 behind that
  // are the side paddings of the body and the field below and must change with them.
  const int lines = std::clamp(jotWrappedLines(shown, fieldType().font(), wrapWidth), 1, kFieldLines);
  const double fieldHeight = std::max(kFieldMinHeight, lines * lineHeight + 2 * padY);
  // Past four lines the editor scrolls inside the field, keeping the caret in sight.
  auto scroll = ctx.state<std::shared_ptr<ScrollProxy>>("fieldScroll", std::make_shared<ScrollProxy>());
  const auto proxy = scroll.get();
  // Posted because the caret's place depends on the layout this body is still describing. The
  // count is clamped to four, so four here also stands for any longer text.
  if (lines >= kFieldLines) ctx.post([proxy] { proxy->scrollIntoView(editorCaretId()); });
  std::vector<View> fieldLayers{ScrollView(editor.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())),
                                           Axis::vertical, proxy)};
  // The placeholder lies over the editor, so hit testing is off to let clicks through.
  if (shown.empty())
    fieldLayers.push_back(View(fieldType().textRun(todo ? "Add a to-do" : "Jot something down")
                                   .foregroundColor(Palette::inkTertiary))
                              .lineLimit(1)
                              .allowsHitTesting(false)
                              .accessibilityHidden(true));
  const auto well = Shape::roundedRect(12);
  // Equal minimum and maximum heights pin the field to the computed height, so longer text scrolls
  // and doesn't stretch the pane.
  View field = ZStack(Alignment::topLeading(), std::move(fieldLayers))
                   .padding(EdgeInsets{padY, 13, padY, 13})
                   .frame(FrameSpec().maxWidth(infinity).minHeight(fieldHeight).maxHeight(fieldHeight).alignment(Alignment::topLeading()))
                   .background(View(well.fill(Palette::hairline)))
                   .overlay(well.strokeBorder(withAlpha(todo ? Palette::blue : Palette::yellow, 0.5), 1.5))
                   .accessibilityLabel(todo ? "Quick to-do" : "Quick note");

  // The foot: the hints, or what went wrong with the link that mends it.
  View foot;
  if (failure) {
    foot = HStack(VAlign::center, 8,
                  {glyphs::view(Glyph::failed, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(true),
                   View(HalvoType::buttonSmall.textRun(failure->sentence).foregroundColor(Palette::red))
                       .lineLimit(2)
                       .fixedSize(false, true),
                   Spacer(0),
                   View(LinkButton{p.refusalActionTitle(), std::nullopt, [weak] {
                     if (auto s = weak.lock()) s->performRefusalAction();
                   }})})
               .foregroundColor(Palette::red);
  } else {
    foot = View(QuickNoteHintRow{QuickNoteHint::hints(p.destination.get(), p.appendsToLatestNote(),
                                                      p.appendTargetLabel(), p.canToggleMode(), listName),
                                 [weak] {
                                   if (auto s = weak.lock()) s->toggleMode();
                                 }});
  }

  View body = VStack(HAlign::leading, 10, {entrance(field, 2, change), entrance(foot, 3, change)})
                  .padding(EdgeInsets{2, 16, 16, 16});
  return VStack(HAlign::center, 0, {header, body}).foregroundColor(Palette::ink);
}

double SavedWings::wing(const std::string& message, bool undoable) {
  return std::max(QuickNoteIsland::receiptSide(message, undoable), kWingMin);
}

View SavedWings::body(Ctx& ctx) const {
  const auto change = ctx.env(kitenv::surfaceChange);
  // The 11 points are the row's outer padding: at the 104-point minimum each side's content gets
  // 93.
  const double w = std::max(wing(receipt.message, receipt.undoable) - 11, 0.0);
  std::vector<View> left{
      glyphs::view(receipt.glyph, glyphs::sizeFactor(receipt.glyph) * 9.8, Font::semibold, 14)
          .frame(14, 14)
          .foregroundColor(Color(Palette::black))
          .accessibilityHidden(true)
          .frame(22, 22)
          .background(View(Shape::roundedRect(6).fill(Color(Palette::yellow))))};
  if (receipt.undoable)
    left.push_back(Button(View(KeyCaps{QuickNoteIsland::undoKeys()}).contentShape(Shape::rect()), undo ? undo : std::function<void()>([] {}))
                       .buttonStyle(PressStyle{0.94})
                       .help("Undo")
                       .accessibilityLabel("Undo"));
  // Cut in the middle, so a long message keeps its start and end; the accessibility label below
  // carries it whole.
  View words = View(HalvoType::faceTitle.textRun(receipt.message).foregroundColor(Palette::ink))
                   .lineLimit(1)
                   .truncationMode(TruncationMode::middle);
  // These delays equal entranceDelay() for part 0.
  View right = HStack(VAlign::center, 7, {View(CheckDisc{18}), focusIn(words, change == FocusIn::Change::growing ? 0.06
                                                                         : change == FocusIn::Change::shrinking ? 0.03
                                                                                                                 : 0.0,
                                                                       -3, 0.965, SpringConfig{0.46, 0.84})});
  return HStack(VAlign::center, 0,
                {HStack(VAlign::center, 7, std::move(left)).frame(w, std::nullopt, Alignment::leading()), Spacer(0),
                 right.frame(w, std::nullopt, Alignment::trailing())})
      .padding(Edge::horizontal, 11)
      .frame(std::nullopt, housing.height)
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel(receipt.message);
}

}  // namespace halvo
