#include "features/notes/screens/NotesScreen.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "features/notes/NotesDesk.hpp"
#include "features/notes/NoteParts.hpp"
#include "features/notes/NotesMirror.hpp"
#include "features/notes/screens/Checklist.hpp"
#include "features/notes/screens/NoteEditor.hpp"
#include "features/notes/screens/NotesMenu.hpp"
#include "kit/Glyph.hpp"
#include "kit/KeyNames.hpp"
#include "kit/ShortcutBook.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "ui/Controls.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr PaletteColor kSelectionWash{1, 214 / 255.0, 10 / 255.0, 0.16};
// The blank a marker leaves: the 16-point box at its start, 9 points before the label.
constexpr double kMarkerWidth = 25;
constexpr double kBox = 16;
constexpr double kBoxHitGrowth = 3;
constexpr PaletteColor kAccentWash{1, 214 / 255.0, 10 / 255.0, 0.14};
constexpr double kChipFadeWidth = 22;  // points, the widest an edge fade of the chips grows
constexpr double kColumnWidth = 205;  // the list's column
constexpr double kDeskHeight = 312;
constexpr double kDeskOverhang = 18;  // the desk reaches this far past its container each side

// A box: the grey ring while open, the yellow disc with its tick once done. A tick fades the
// ring into the disc and pops the box from 70 % of its size past full and back.
struct ChecklistBox {
  static inline const Animation kPop = Animation::spring(0.46, 0.56);
  static inline const Animation kFill = Animation::spring(0.3, 0.84);
  bool done = false;
  bool animate = true;  // false: a change shows at once (an undo, a text from elsewhere)
  bool operator==(const ChecklistBox&) const = default;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion) || !animate;
    auto fill = ctx.state<double>("fill", done ? 1.0 : 0.0);
    auto scale = ctx.state<double>("scale", 1.0);
    auto lastDone = ctx.state<bool>("lastDone", done);
    // Set once the box stands at 70 %: the pop and the fill then start in an update of
    // their own, or the jump and the grow would cancel out within one.
    auto popping = ctx.state<bool>("popping", false);
    if (lastDone.get() != done) {
      ctx.post([lastDone, fill, scale, popping, reduce, d = done] {
        if (lastDone.get() == d) return;
        lastDone.set(d);
        if (reduce) {
          withoutAnimation([&] { fill.set(d ? 1.0 : 0.0); });
          return;
        }
        withoutAnimation([&] {
          scale.set(0.7);
          popping.set(true);
        });
      });
    }
    if (popping.get()) {
      ctx.post([fill, scale, popping, lastDone] {
        if (!popping.get()) return;
        withoutAnimation([&] { popping.set(false); });
        withAnimation(kPop, [&] { scale.set(1.0); });
        withAnimation(kFill, [&] { fill.set(lastDone.get() ? 1.0 : 0.0); });
      });
    }
    const double f = std::clamp(fill.get(), 0.0, 1.0);
    // The tick is two bars, a short and a long one, turned a quarter back about a point just
    // above the box's middle.
    View tick = Shape::custom([](Rect r) {
                  const double c = std::cos(-std::numbers::pi / 4), s = std::sin(-std::numbers::pi / 4);
                  const Point middle{r.midX(), r.midY() - 1};
                  auto place = [&](double x, double y) { return Point{middle.x + x * c - y * s, middle.y + x * s + y * c}; };
                  Path p;
                  for (const Rect bar : {Rect{-3.5, -1.75, 2, 3.5}, Rect{-3.5, -0.25, 7, 2}}) {
                    p.move(place(bar.minX(), bar.minY()));
                    p.line(place(bar.maxX(), bar.minY()));
                    p.line(place(bar.maxX(), bar.maxY()));
                    p.line(place(bar.minX(), bar.maxY()));
                    p.close();
                  }
                  return p;
                })
                    .fill(Color(Palette::black));
    // Each in a scope of its own: the two writes share the box's one update, and the
    // last would otherwise move both.
    // The ring's line is centred 0.75 in from the box's edge, so it reaches the full 16.
    return ZStack({Shape::circle().inset(0.75).stroke(Color(Palette::inkMuted45), 1.5).opacity(1 - f),
                   Shape::circle().fill(Color(Palette::noteYellow)).opacity(f), View(tick).opacity(f)})
        .animation(kFill, fill.get())
        .frame(kBox, kBox)
        .scaleEffect(scale.get())
        .animation(kPop, scale.get());
  }
};

// A box in the editor's line: a click flips it through the editor it stands in.
struct ChecklistPiece {
  bool done = false, animate = false;
  std::function<void(const EditorEdits*)> flip;
  View body(Ctx& ctx) const {
    return View(ChecklistBox{done, animate})
        .contentShape(Shape::rect().inset(-kBoxHitGrowth))
        .onTapGesture([flip = flip, edits = ctx.env(env::editorEdits)] { flip(edits.get()); })
        .accessibilityLabel(done ? "Mark not done" : "Mark done")
        .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
  }
};

// A chip's title ink, grey when not chosen and yellow when chosen, blended between them
// while the choice animates.
struct ChipInk {
  double chosen = 0;
  bool operator==(const ChipInk&) const = default;
  void animatableData(std::vector<double>& out) const { out.push_back(chosen); }
  void setAnimatableData(const std::vector<double>& in) {
    if (!in.empty()) chosen = in.front();
  }
  View body(Ctx&, View content) const {
    return content.foregroundColor(Color(Palette::inkSecondary).blended(std::clamp(chosen, 0.0, 1.0), Color(Palette::yellow)));
  }
};

// One filter chip; the categories a user made also offer their deletion on a right click.
View categoryChip(Ctx& ctx, const std::string& title, bool chosen, std::function<void()> choose,
                  std::function<void()> remove) {
  const auto chipSpring = ctx.env(env::reduceMotion) ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84);
  View chip = Button(kitChip(View(textStyle(11, W::semibold).apply(Text(title)))
                                 .modifier(ChipInk{chosen ? 1.0 : 0.0})
                                 .lineLimit(1)
                                 .fixedSize(),
                             ChipStyle{22, 9, 9, std::nullopt}, Color(chosen ? kSelectionWash : Palette::hairline))
                         .contentShape(Shape::capsule())
                         .animation(chipSpring, chosen),
                     std::move(choose))
                  .buttonStyle(NoPressStyle{})
                  .accessibilityAddTraits(chosen ? AccessibilityTrait::button | AccessibilityTrait::selected
                                                 : AccessibilityTrait::button);
  const auto presenter = ctx.env(popUpMenuPresenter);
  if (!remove || !presenter) return chip;
  auto frame = ctx.state<Rect>("chip:" + title, Rect{});
  return chip.onFrame([frame](Rect r) { frame.set(r); }).onSecondaryClick([presenter, frame, title, remove](const PressLocation& press) {
    PopUpMenuRequest request;
    request.at = press.inWindow;  // a context menu opens at the pointer
    std::string item = "Delete \u201C";
    item += title;
    item += "\u201D and its notes";
    request.titles.push_back(std::move(item));
    request.destructive = {true};  // it takes the category's notes with it
    request.anchor = frame.get();
    request.choose = [remove](int index) {
      if (index == 0) remove();
    };
    (*presenter)(std::move(request));
  });
}

// The chip strip scrolls sideways; a side where chips are cut off fades into the ground,
// as wide as what is hidden there up to 22 points.
View categoryChips(Ctx& ctx, const std::vector<std::string>& categories, const std::string& chosen,
                   std::function<void(const std::string&)> choose, std::function<void(const std::string&)> remove) {
  std::vector<View> chips;
  for (const auto& c : categories) {
    std::function<void()> removeThis;
    if (c != NotesDesk::all && c != "General") removeThis = [remove, c] { remove(c); };
    chips.push_back(categoryChip(ctx, c, c == chosen, [choose, c] { choose(c); }, std::move(removeThis)).id(ViewId(c)));
  }
  auto shown = ctx.state<Rect>("chipsShown", Rect{});
  auto strip = ctx.state<Rect>("chipsStrip", Rect{});
  auto hidden = ctx.state<ChipsHiddenRun>("chipsHidden", ChipsHiddenRun{});
  // Written back only when it changed: a scroll that hides nothing new redraws nothing.
  auto measure = [shown, strip, hidden] { hidden.set(ChipsHiddenRun::of(shown.get(), strip.get())); };
  const auto run = hidden.get();
  const Color ground(Palette::surface), clear(Palette::surface.r, Palette::surface.g, Palette::surface.b, 0);
  auto fade = [](Color from, Color to, double width) {
    return View(Shape::rect().fill(LinearGradient{Gradient::of({from, to}), UnitPoint::leading(), UnitPoint::trailing()}))
        .frame(FrameSpec().minWidth(width).maxWidth(width).maxHeight(infinity));
  };
  View fades = HStack(VAlign::center, 0,
                      {fade(ground, clear, std::min(run.before, kChipFadeWidth)).id(ViewId("chips-fade-leading")), Spacer(0),
                       fade(clear, ground, std::min(run.after, kChipFadeWidth)).id(ViewId("chips-fade-trailing"))})
                   .allowsHitTesting(false);
  return ScrollView(HStack(VAlign::center, 5, std::move(chips)).onFrame([strip, measure](Rect r) {
                      strip.set(r);
                      measure();
                    }),
                    Axis::horizontal)
      .onFrame([shown, measure](Rect r) {
        shown.set(r);
        measure();
      })
      .frame(std::nullopt, 22)
      .overlay(fades);
}

// One line of the foot: a glyph and words in one colour, the whole line a button.
View footLine(Glyph glyph, const std::string& words, const PaletteColor& ink, int lines, const std::string& hint,
              std::function<void()> action) {
  View label = HStack(VAlign::firstTextBaseline, 6,
                      {// A 12-point box whose centre stands 4 points above the words' baseline
                       // (a box's baseline is its bottom edge).
                       glyphs::view(glyph, glyphs::sizeFactor(glyph) * 8.4, Font::medium, 12)
                           .frame(12, 12)
                           .frame(12, 8)
                           .accessibilityHidden(true),
                       View(textStyle(11.5, W::medium).apply(Text(words)))
                           .lineLimit(lines)
                           .truncationMode(TruncationMode::middle)
                           .fixedSize(false, true)
                           .layoutPriority(1),
                       Spacer(0)})
                   .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                   .foregroundColor(Color(ink))
                   .contentShape(Shape::rect());
  return Button(label, std::move(action))
      .buttonStyle(PressStyle{0.94})
      .help(hint)
      .accessibilityLabel(words)
      .accessibilityHint(hint);
}

void revealOrLog(const std::function<void(const std::filesystem::path&)>& reveal, const std::filesystem::path& file) {
  if (reveal)
    reveal(file);
  else
    platform::Log::line("Halvo notes: no file manager to show " + file.string());
}

// The foot: a notes file that failed, with the way to mend it; else where the Markdown
// copies go (or what stops them); else nothing.
View notesFoot(const NotesScreen& screen, const std::shared_ptr<QuickNotesStore>& s) {
  const auto reveal = screen.reveal;
  if (const auto failure = s->failure.get()) {
    const bool unsaved = failure->kind == QuickNotesStore::Failure::Kind::unsaved;
    std::weak_ptr<QuickNotesStore> weak = s;
    return footLine(Glyph::failed, failure->surface.sentence, Palette::red, 3, unsaved ? "Try again" : "Show in Finder",
                    [weak, unsaved, reveal] {
                      auto store = weak.lock();
                      if (!store) return;
                      if (unsaved) return store->saveNow();
                      revealOrLog(reveal, store->setAsideURL().value_or(store->storeURL()));
                    });
  }
  const auto folder = screen.mirrorFolder ? screen.mirrorFolder() : std::nullopt;
  if (!folder || folder->empty()) return EmptyView();
  auto show = [reveal, f = *folder] { revealOrLog(reveal, f); };
  const std::string hint = "Show the folder in Finder";
  if (const auto error = screen.mirror ? screen.mirror->lastError.get() : std::nullopt)
    return footLine(Glyph::failed, *error, Palette::red, 3, hint, show);
  std::string words = "Also saved to ";
  words += abbreviateHomePath(*folder, screen.home);
  return footLine(Glyph::finder, words, Palette::inkTertiary, 1, hint, show);
}
// The preview's inline Markdown drawn: strong, emphasis, code and struck runs in the
// detail's face; links are plain text here.
std::vector<TextSpan> previewSpans(const std::string& day, const std::string& preview, const HalvoType& style) {
  std::vector<TextSpan> spans;
  TextSpan when(day + " ");
  when.color = Color(Palette::inkTertiary);
  spans.push_back(std::move(when));
  const ui::Font base = style.font();
  for (const auto& run : inlineRuns(preview)) {
    TextSpan span(run.text);
    span.color = Color(Palette::inkSecondary);
    if (run.emphasis || run.code) {
      ui::Font f = base;
      f.italic = run.emphasis;
      if (run.code) f.design = ui::Font::Design::mono;
      span.font = f;
    }
    if (run.strong) span.weight = Font::bold;
    if (run.struck) span.strikethrough = Color(Palette::inkSecondary);
    spans.push_back(std::move(span));
  }
  return spans;
}

// A row's height times `progress`, from its top edge and clipped there: a row grows in
// downwards and shrinks out upwards.
struct NoteRowReveal {
  static constexpr double kRowHeight = 8 + 12.5 * 1.2 + 3 + 11 * 1.2 + 8;  // points
  double progress = 1;
  bool operator==(const NoteRowReveal&) const = default;
  View body(Ctx&, View content) const {
    return content.frame(std::nullopt, kRowHeight * std::max(progress, 0.0), Alignment::top()).clipped();
  }
  void animatableData(std::vector<double>& out) const { out.push_back(progress); }
  void setAnimatableData(const std::vector<double>& in) {
    if (!in.empty()) progress = in.front();
  }
};

// A row comes and goes with the change that brought it: the new-note spring for a new
// note, the selection spring for a choice, a filter or a deletion. Rows a long list builds
// as it scrolls come with no animation and so stand there at once.
Transition noteRowTransition() {
  return Transition::modifier(NoteRowReveal{0}, NoteRowReveal{1}).combined(Transition::opacity());
}
Animation noteNewNoteSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84); }
Animation noteSelectionSpring(bool reduce) { return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84); }

// One note in the list: its name, then its day and a preview; a yellow wash while chosen,
// a faint one under the pointer. The wash moves with a spring when a click chose the row,
// and at once when a new note took the selection.
struct NoteRow {
  NotesDesk::Row row;
  bool selected = false;
  bool selectionFades = false;
  std::function<void()> choose;
  bool operator==(const NoteRow& o) const {
    return row == o.row && selected == o.selected && selectionFades == o.selectionFades;
  }
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    auto hovering = ctx.state("hovering", false);
    const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.24, 0.62);
    const auto shape = Shape::roundedRect(10);
    const auto detail = textStyle(11, W::regular, 1.2);
    View label = VStack(HAlign::leading, 3,
                        {textStyle(12.5, W::semibold, 1.2).apply(Text(row.name)).foregroundColor(Palette::ink).lineLimit(1),
                         detail.apply(Text(previewSpans(row.day, row.preview, detail))).lineLimit(1)})
                     .padding(EdgeInsets{8, 10, 8, 10})
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                     .background(ZStack({shape.fill(Color(Palette::wash05)).opacity(hovering.get() && !selected ? 1 : 0).animation(spring, hovering.get()),
                                         shape.fill(Color(kSelectionWash))
                                             .opacity(selected ? 1 : 0)
                                             .animation(selectionFades ? std::optional<Animation>(spring) : std::nullopt, selected)}))
                     .contentShape(shape);
    View button = Button(label, choose).buttonStyle(NoPressStyle{});
    return kitHover(button, true, false, [hovering](bool on) { hovering.set(on); })
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(row.name + ", " + row.day + ", " + plainInlineText(row.preview))
        .accessibilityAddTraits(selected ? AccessibilityTrait::button | AccessibilityTrait::selected : AccessibilityTrait::button);
  }
};
// The empty state names the jot shortcut while it is on.
std::string emptySentence(const std::shared_ptr<ShortcutBook>& book) {
  const auto binding = book ? book->binding(Hotkey::jot) : ShortcutBinding::defaultBinding(Hotkey::jot);
  if (!binding.enabled) return "No notes yet. Start one here.";
  std::string sentence = "No notes yet. Start one here, or press ";
  sentence += KeyNames::current().text(binding.combo());
  sentence += " anywhere.";
  return sentence;
}
}  // namespace

ChipsHiddenRun ChipsHiddenRun::of(Rect shown, Rect strip) {
  auto cut = [](double v) { return std::isfinite(v) && v > 0 ? v : 0.0; };
  if (shown.width() <= 0 || strip.width() <= 0) return {};
  return {cut(shown.minX() - strip.minX()), cut(strip.maxX() - shown.maxX())};
}

namespace {
// Line breaks in [from, to) of a note's text, at the ends the editor draws its lines at.
std::size_t checklistBreaksBetween(std::string_view text, std::size_t from, std::size_t to) {
  std::size_t n = 0;
  for (auto brk = nextLineBreak(text, from); brk && brk->end <= to; brk = nextLineBreak(text, brk->end)) ++n;
  return n;
}
}  // namespace

EditorDecor checklistDecor(const std::string& text, std::function<std::string()> read,
                           std::function<void(const std::string&)> write, bool reduceMotion,
                           std::shared_ptr<ChecklistTick> tick) {
  EditorDecor decor;
  // Every box shares one copy of the text's reader and writer: copying them per box cost
  // a long note's keystroke thousands of allocations.
  struct TextAccess {
    std::function<std::string()> read;
    std::function<void(const std::string&)> write;
    std::shared_ptr<ChecklistTick> tick;
  };
  const auto access = std::make_shared<const TextAccess>(TextAccess{std::move(read), std::move(write), tick});
  // Only the text a click wrote animates its box; any other text ends the tick.
  if (tick && tick->live && tick->text != text) {
    tick->live = false;
    ++tick->ended;
  }
  const bool ticked = tick && tick->live && !reduceMotion;
  const int generation = tick ? tick->ended : 0;
  std::size_t line = 0, counted = 0;
  for (const auto& m : Checklist::scan(text)) {
    line += checklistBreaksBetween(text, counted, m.marker.location);
    counted = m.marker.location;
    // A line drawn before a later edit keeps this click: it flips the box of its line as
    // the text stands when clicked, through the editor when it offers its edits (one
    // undo step, the caret left where it was).
    auto flip = [access, line](const EditorEdits* edits) {
      const auto& [readText, writeText, ticks] = *access;
      if (!readText || !writeText) return;
      const auto now = readText();
      std::size_t l = 0, c = 0;
      for (const auto& at : Checklist::scan(now)) {
        l += checklistBreaksBetween(now, c, at.marker.location);
        c = at.marker.location;
        if (l > line) return;
        if (l < line) continue;
        const TextEdit edit = Checklist::toggle(now, at);
        if (ticks) *ticks = ChecklistTick{edit.applied(now), line, true};
        if (edits) return edits->replace(edit.from, edit.to, edit.text);
        return writeText(edit.applied(now));
      }
    };
    const bool animate = ticked && tick->line == line;
    decor.pieces.push_back({m.marker.location, m.marker.end(), kMarkerWidth,
                            [done = m.done, animate, flip, generation] {
                              return View(ChecklistPiece{done, animate, flip}).id(ViewId(generation));
                            },
                            (m.done ? "done " : "open ") + std::to_string(generation)});
    // Every label carries the fade, open ones at its start, so a tick blends the label's
    // white toward the faded ink as the box fills.
    if (m.label.length > 0)
      decor.inks.push_back({m.label.location, m.label.end(), Color(Palette::ink), Color(Palette::inkTertiary), m.done ? 1.0 : 0.0,
                            animate ? std::optional<Animation>(ChecklistBox::kFill) : std::nullopt, generation});
  }
  return decor;
}

View NotesScreen::body(Ctx& ctx) const {
  auto s = store ? store : std::make_shared<QuickNotesStore>();
  auto desk = s->desk;
  const double at = now ? now() : 0;
  const auto& notes = s->notes.get();
  const auto rows = desk->rows(*s, at);
  const auto selected = desk->effectiveSelection(*s);
  auto copyText = copy;
  // The toasts of the notch the screen stands in, else the given ones.
  std::function<void(const std::string&)> sayText = say;
  if (auto v = ctx.envObjectPtr<NotchViewModel>(); v && v->sayToast)
    sayText = [weak = std::weak_ptr<NotchViewModel>(v), say = say](const std::string& text) {
      if (auto held = weak.lock(); held && held->sayToast)
        held->sayToast(text);
      else if (say)
        say(text);
    };
  auto focusTarget = ctx.state<std::optional<NoteFocusTarget>>("focusTarget", std::nullopt);
  auto chosenByHand = ctx.state("chosenByHand", false);
  // How the last selection change came about: a click or a delete moves the wash with a
  // spring, a new note or the jot's request moves it at once.
  auto selectionFades = ctx.state("selectionFades", false);
  auto target = [focusTarget](platform::Uuid id, NoteFocusTarget::Place place) {
    const int serial = focusTarget.get() ? focusTarget.get()->serial + 1 : 1;
    focusTarget.set(NoteFocusTarget{id, place, serial});
  };
  // The panel model's keyboard request, unless the screen was given its own.
  const auto vm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  std::function<void()> claim = requestKey;
  if (!claim && vm)
    claim = [weakVm] {
      if (auto v = weakVm.lock(); v && v->requestKey) v->requestKey();
    };
  // While a note is being typed the open notch stays open; the screen lets go only of a pin
  // it set itself.
  auto holdsPanel = ctx.state("holdsPanel", false);
  auto hold = [weakVm, holdsPanel](bool typing) {
    auto v = weakVm.lock();
    if (typing) {
      if (v && !holdsPanel.get() && !v->pinnedOpen.peek()) {
        v->pinnedOpen.set(true);
        holdsPanel.set(true);
      }
    } else if (holdsPanel.get()) {
      holdsPanel.set(false);
      if (v && v->pinnedOpen.peek()) v->pinnedOpen.set(false);
    }
  };
  const bool reduce = ctx.env(env::reduceMotion);
  auto start = [desk, target, chosenByHand, selectionFades, claim, reduce] {
    chosenByHand.set(true);
    selectionFades.set(false);
    platform::Uuid id;
    withAnimation(noteNewNoteSpring(reduce), [&] {
      id = desk->startNewNote();
      desk->select(id);
    });
    if (claim) claim();
    target(id, NoteFocusTarget::Place::title);
  };

  // "New note": a yellow pencil and words across the column on the accent wash.
  View add = Button(HStack(VAlign::center, 7,
                           {glyphs::view(Glyph::pencil, glyphs::sizeFactor(Glyph::pencil) * 9.1, Font::semibold, 13)
                                .frame(13, 13)
                                .accessibilityHidden(true),
                            View(HalvoType::faceTitle.apply(Text("New note"))).lineLimit(1), Spacer()})
                        .foregroundColor(Color(Palette::yellow))
                        .padding(Edge::horizontal, 10)
                        .frame(FrameSpec().maxWidth(infinity).minHeight(30).maxHeight(30))
                        .background(Shape::roundedRect(9).fill(Color(kAccentWash)))
                        .contentShape(Shape::roundedRect(9))
                        .modifier(FocusRing{Shape::roundedRect(9)}),
                    start)
                 .buttonStyle(PressStyle{0.96})
                 .accessibilityLabel("New note");
  std::vector<View> column{add};
  if (const auto categories = s->categories(); categories.size() >= 2) {
    std::vector<std::string> all{NotesDesk::all};
    all.insert(all.end(), categories.begin(), categories.end());
    column.push_back(categoryChips(ctx, all, desk->filter.get(), [desk, s, reduce](const std::string& c) {
                                     withAnimation(noteSelectionSpring(reduce), [&] { desk->setFilter(c, *s); });
                                   },
                                   [desk, s, reduce](const std::string& c) {
                                     withAnimation(noteSelectionSpring(reduce), [&] { desk->removeCategory(c, *s); });
                                   }));
  }
  std::vector<View> list;
  for (const auto& row : rows)
    list.push_back(View(NoteRow{row, selected == row.id, selectionFades.get(), [desk, chosenByHand, selectionFades, reduce, id = row.id] {
                     if (desk->selectedID.peek() == id) return;
                     chosenByHand.set(true);
                     selectionFades.set(true);
                     withAnimation(noteSelectionSpring(reduce), [&] { desk->select(id); });
                   }})
                       .transition(noteRowTransition())
                       .id(ViewId(row.id.toString())));
  column.push_back(ScrollView(ListRows(HAlign::leading, 2, std::move(list)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading())))
                       .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top())));
  column.push_back(notesFoot(*this, s));
  View left = VStack(HAlign::leading, 8, std::move(column))
                  .padding(EdgeInsets{12, 8, 12, 8})
                  .frame(FrameSpec().minWidth(kColumnWidth).maxWidth(kColumnWidth).maxHeight(infinity).alignment(Alignment::topLeading()));

  View right = EmptyView();
  const auto note = desk->selectedNote(*s);
  if (note || desk->isPendingSelected()) {
    NoteEditorView editor;
    if (note) {
      editor.subject = {note->id, note->text, note->updatedAt, note->category, false};
    } else {
      const auto pending = desk->pending.get();
      editor.subject = {pending ? pending->id : *desk->selectedID.peek(), std::string(), at,
                        pending ? pending->category : std::string("General"), true};
    }
    editor.categories = s->categories();
    editor.arrives = chosenByHand.get();
    editor.focusTarget = focusTarget.get();
    editor.consumeFocus = [focusTarget] { focusTarget.set(std::nullopt); };
    editor.write = [desk, s](const std::string& v) { desk->setText(v, *s); };
    editor.file = [desk, s](const std::string& name) { desk->setCategory(name, *s); };
    if (note)
      editor.copy = [copyText, sayText, body = note->text] {
        // Said only when the pasteboard took the text.
        if (copyText && copyText(body)) {
          if (sayText) sayText("Copied");
        } else {
          platform::Log::line("Halvo notes: a note was not copied (the pasteboard did not take it)");
        }
      };
    editor.remove = [desk, s, sayText, chosenByHand, selectionFades, reduce, id = editor.subject.id] {
      chosenByHand.set(true);
      selectionFades.set(true);
      withAnimation(noteSelectionSpring(reduce), [&] { desk->remove(id, *s); });
      if (sayText) sayText("Note deleted");
    };
    editor.finish = claim;
    editor.claimKeyboard = claim;
    editor.editing = hold;
    editor.bodyKeyboard = ctx.object<NoteBodyKeyboard>("bodyKeyboard", [] { return std::make_shared<NoteBodyKeyboard>(); });
    editor.now = at;
    editor.calendar = desk->calendar;
    editor.locale = desk->locale;
    right = View(editor).id(ViewId("note:" + editor.subject.id.toString()));
  } else {
    SurfaceState state{SurfaceState::Kind::empty, Glyph::note, emptySentence(shortcuts),
                       SurfaceState::Action{"New note", start}};
    if (const auto& failure = s->failure.get(); failure && failure->kind != QuickNotesStore::Failure::Kind::unsaved) {
      std::weak_ptr<QuickNotesStore> weak = s;
      state = SurfaceState{SurfaceState::Kind::failed, Glyph::failed, failure->surface.sentence,
                           SurfaceState::Action{"Show in Finder", [weak, reveal = reveal] {
                                                  if (auto held = weak.lock())
                                                    revealOrLog(reveal, held->setAsideURL().value_or(held->storeURL()));
                                                }}};
    }
    right = View(SurfaceStateView{state, SurfaceStateView::Layout::regular, std::nullopt})
                .compositingGroup()
                .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
  }
  // The jot shortcut's request: in append mode (with notes) the latest note with the caret
  // at the end of its body, else a new note with the caret in its title.
  auto answer = [jotStore = jot, desk, s, target, chosenByHand, selectionFades, reduce] {
    if (!jotStore || !jotStore->takeModuleFocus()) return;
    chosenByHand.set(true);
    selectionFades.set(false);
    const bool append = !s->notes.peek().empty() && jotStore->mode.peek() == JotModeStore::Mode::append;
    bool appended = false;
    withAnimation(noteNewNoteSpring(reduce), [&] { appended = desk->open(append, *s); });
    if (const auto id = desk->selectedID.peek())
      target(*id, appended ? NoteFocusTarget::Place::bodyEnd : NoteFocusTarget::Place::title);
  };
  // The desk reaches past the screen's margins to the island's edges.
  View laid = HStack(VAlign::center, 0,
                     {left, View(Color(Palette::hairline)).frame(FrameSpec().minWidth(1).maxWidth(1).maxHeight(infinity)),
                      right.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))})
                  .frame(FrameSpec().maxWidth(infinity).minHeight(kDeskHeight).maxHeight(kDeskHeight))
                  .padding(EdgeInsets{-kDeskOverhang, -kDeskOverhang, -kDeskOverhang, -kDeskOverhang});
  // Leaving the screen gives up the pin and drops a new note that never got text.
  laid = laid.onDisappear([hold, desk] {
    hold(false);
    if (desk->pending.peek() && desk->isPendingSelected()) desk->pending.set(std::nullopt);
  });
  // The selection is reconciled when the desk is shown (after a look for a set-aside file
  // that went) and when the notes change, not on every redraw.
  laid = laid.onAppear([desk, s] {
                s->recheckSetAside();
                desk->reconcile(*s);
              })
             .onChange<std::vector<QuickNotesStore::Note>>(notes, [desk, s](const auto&, const auto&) { desk->reconcile(*s); });
  if (!jot) return laid;
  return laid.onChange<std::int64_t>(jot->moduleFocusRequest.get(), true,
                                     [answer](const std::int64_t&, const std::int64_t&) { answer(); });
}

}  // namespace halvo
