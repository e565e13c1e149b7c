#include "features/notes/screens/NotesScreen.hpp"

#include <algorithm>

#include "features/notes/NotesDesk.hpp"
#include "features/notes/NotesMirror.hpp"
#include "features/notes/screens/Checklist.hpp"
#include "features/notes/screens/NoteEditorKeys.hpp"
#include "features/notes/screens/NotesMenu.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/views/SurfaceState.hpp"
#include "platform/Log.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
constexpr PaletteColor kRing{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.45};
constexpr PaletteColor kYellow{1, 214 / 255.0, 10 / 255.0, 1};
constexpr PaletteColor kDoneLabel{235 / 255.0, 235 / 255.0, 245 / 255.0, 0.36};
constexpr PaletteColor kSelectionWash{1, 214 / 255.0, 10 / 255.0, 0.16};
constexpr PaletteColor kHoverWash{1, 1, 1, 0.05};
// The blank a marker leaves: the 16-point box at its start, 9 points before the label.
constexpr double kMarkerWidth = 25;
constexpr double kBox = 16;
constexpr double kBoxHitGrowth = 3;
constexpr double kDisarmSeconds = 3;  // the armed bin turns back after this long
constexpr PaletteColor kRed{1, 69 / 255.0, 58 / 255.0, 1};
constexpr PaletteColor kFaintWhite{1, 1, 1, 0.07};

// A box: the grey ring while open, the yellow disc with its tick once done. A tick fades the
// ring into the disc and pops the box from 70 % of its size past full and back.
struct ChecklistBox {
  bool done = false;
  bool operator==(const ChecklistBox&) const = default;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    auto fill = ctx.state<double>("fill", done ? 1.0 : 0.0);
    auto scale = ctx.state<double>("scale", 1.0);
    auto lastDone = ctx.state<bool>("lastDone", done);
    if (lastDone.get() != done) {
      ctx.post([lastDone, fill, scale, reduce, d = done] {
        lastDone.set(d);
        if (reduce) {
          withoutAnimation([&] { fill.set(d ? 1.0 : 0.0); });
          return;
        }
        withoutAnimation([&] { scale.set(0.7); });
        withAnimation(Animation::spring(0.46, 0.56), [&] { scale.set(1.0); });
        withAnimation(Animation::spring(0.3, 0.84), [&] { fill.set(d ? 1.0 : 0.0); });
      });
    }
    const double f = std::clamp(fill.get(), 0.0, 1.0);
    View tick = Shape::custom([](Rect r) {
                  Path p;
                  p.move({r.minX() + 4.2, r.midY() + 0.3});
                  p.line({r.minX() + 6.9, r.midY() + 2.9});
                  p.line({r.maxX() - 4, r.minY() + 5});
                  return p;
                })
                    .stroke(Color(Palette::black), StrokeStyle{2, LineCap::round, LineJoin::round, 10, {}, 0});
    return ZStack({Shape::circle().inset(0.75).strokeBorder(Color(kRing), 1.5).opacity(1 - f),
                   Shape::circle().fill(Color(kYellow)).opacity(f), View(tick).opacity(f)})
        .frame(kBox, kBox)
        .scaleEffect(scale.get());
  }
};

HalvoType type(double size, W weight, double lineHeight, std::optional<PaletteColor> ink = std::nullopt) {
  HalvoType t;
  t.size = size;
  t.weight = weight;
  t.lineHeight = lineHeight;
  t.ink = ink;
  return t;
}

// One filter chip; the categories a user made also offer their deletion on a right click.
View categoryChip(Ctx& ctx, const std::string& title, bool chosen, std::function<void()> choose,
                  std::function<void()> remove) {
  View chip = Button(View(type(11, W::semibold, 1.0).apply(Text(title)))
                         .foregroundColor(chosen ? kYellow : Palette::inkSecondary)
                         .lineLimit(1)
                         .fixedSize()
                         .padding(Edge::horizontal, 9)
                         .frame(std::nullopt, 22)
                         .background(Shape::capsule().fill(Color(chosen ? kSelectionWash : kFaintWhite)))
                         .contentShape(Shape::capsule()),
                     std::move(choose))
                  .buttonStyle(NoPressStyle{});
  const auto presenter = ctx.env(popUpMenuPresenter);
  if (!remove || !presenter) return chip;
  auto frame = ctx.state<Rect>("chip:" + title, Rect{});
  return chip.onFrame([frame](Rect r) { frame.set(r); }).onSecondaryClick([presenter, frame, title, remove] {
    PopUpMenuRequest request;
    std::string item = "Delete \u201C";
    item += title;
    item += "\u201D and its notes";
    request.titles.push_back(std::move(item));
    request.anchor = frame.get();
    request.choose = [remove](int index) {
      if (index == 0) remove();
    };
    (*presenter)(std::move(request));
  });
}

// One line of the foot: a glyph and words in one colour, the whole line a button.
View footLine(Glyph glyph, const std::string& words, const PaletteColor& ink, int lines, const std::string& hint,
              std::function<void()> action) {
  View label = HStack(VAlign::firstTextBaseline, 6,
                      {glyphs::view(glyph, glyphs::sizeFactor(glyph) * 8.4, Font::medium, 12).accessibilityHidden(true),
                       View(type(11.5, W::medium, 1.0).apply(Text(words)))
                           .lineLimit(lines)
                           .truncationMode(TruncationMode::middle)
                           .fixedSize(false, true)
                           .layoutPriority(1),
                       Spacer(0)})
                   .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                   .foregroundColor(Color(ink))
                   .contentShape(Shape::rect());
  return Button(label, std::move(action)).buttonStyle(PressStyle{0.94}).help(hint).accessibilityLabel(words);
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
    return footLine(Glyph::failed, failure->surface.sentence, kRed, 3, unsaved ? "Try again" : "Show in Finder",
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
    return footLine(Glyph::failed, *error, kRed, 3, hint, show);
  std::string words = "Also saved to ";
  words += abbreviateHomePath(*folder, screen.home);
  return footLine(Glyph::finder, words, Palette::inkTertiary, 1, hint, show);
}
// One note in the list: its name, then its day and a preview; a yellow wash while chosen,
// a faint one under the pointer.
struct NoteRow {
  NotesDesk::Row row;
  bool selected = false;
  std::function<void()> choose;
  bool operator==(const NoteRow& o) const { return row == o.row && selected == o.selected; }
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    auto hovering = ctx.state("hovering", false);
    const auto spring = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.24, 0.62);
    const auto shape = Shape::roundedRect(10);
    View label = VStack(HAlign::leading, 3,
                        {type(12.5, W::semibold, 1.2).apply(Text(row.name)).foregroundColor(Palette::ink).lineLimit(1),
                         HStack(VAlign::firstTextBaseline, 4,
                                {type(11, W::regular, 1.2, Palette::inkTertiary).apply(Text(row.day)).lineLimit(1).fixedSize(),
                                 type(11, W::regular, 1.2, Palette::inkSecondary).apply(Text(row.preview)).lineLimit(1)})})
                     .padding(EdgeInsets{8, 10, 8, 10})
                     .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                     .background(ZStack({shape.fill(Color(kHoverWash)).opacity(hovering.get() && !selected ? 1 : 0).animation(spring, hovering.get()),
                                         shape.fill(Color(kSelectionWash)).opacity(selected ? 1 : 0)}))
                     .contentShape(shape);
    return Button(label, choose)
        .buttonStyle(NoPressStyle{})
        .onHover([hovering](bool on) { hovering.set(on); })
        .accessibilityElement(AccessibilityChildren::ignore)
        .accessibilityLabel(row.name + ", " + row.day + ", " + row.preview);
  }
};
}  // namespace

EditorDecor checklistDecor(const std::string& text, std::function<void(const std::string&)> write) {
  EditorDecor decor;
  for (const auto& m : Checklist::scan(text)) {
    auto flip = [write, m, text] {
      if (write) write(Checklist::toggle(m).applied(text));
    };
    decor.pieces.push_back({m.marker.location, m.marker.end(), kMarkerWidth, [done = m.done, flip] {
                              return HStack(VAlign::center, 0,
                                            {View(ChecklistBox{done})
                                                 .contentShape(Shape::rect().inset(-kBoxHitGrowth))
                                                 .onTapGesture(flip)
                                                 .accessibilityLabel(done ? "Mark not done" : "Mark done"),
                                             Spacer()});
                            }});
    if (m.done && m.label.length > 0) decor.inks.push_back({m.label.location, m.label.end(), Color(kDoneLabel)});
  }
  return decor;
}

View NotesScreen::body(Ctx& ctx) const {
  auto s = store ? store : std::make_shared<QuickNotesStore>();
  auto desk = s->desk;
  const double at = now ? now() : 0;
  (void)s->notes.get();
  ctx.post([desk, s] { desk->reconcile(*s); });
  const auto rows = desk->rows(*s, at);
  const auto selected = desk->effectiveSelection(*s);
  auto copyText = copy;
  auto sayText = say;

  HalvoButton add;
  add.title = "New note";
  add.size = HalvoButton::Size::small;
  add.glyph = Glyph::plus;
  add.action = [desk] {
    const auto id = desk->startNewNote();
    desk->select(id);
  };
  std::vector<View> list{View(add).fixedSize().padding(Edge::bottom, 8)};
  if (const auto categories = s->categories(); categories.size() >= 2) {
    std::vector<View> chips;
    const auto chosen = desk->filter.get();
    std::vector<std::string> all{NotesDesk::all};
    all.insert(all.end(), categories.begin(), categories.end());
    for (const auto& c : all) {
      std::function<void()> remove;
      if (c != NotesDesk::all && c != "General") remove = [desk, s, c] { desk->removeCategory(c, *s); };
      chips.push_back(categoryChip(ctx, c, c == chosen, [desk, s, c] { desk->setFilter(c, *s); }, std::move(remove)).id(ViewId(c)));
    }
    list.push_back(ScrollView(HStack(VAlign::center, 5, std::move(chips)), Axis::horizontal).frame(std::nullopt, 22).padding(Edge::bottom, 6));
  }
  for (const auto& row : rows)
    list.push_back(View(NoteRow{row, selected == row.id, [desk, id = row.id] { desk->select(id); }}).id(ViewId(row.id.toString())));
  list.push_back(notesFoot(*this, s).padding(Edge::top, 6));
  View left = VStack(HAlign::leading, 2, std::move(list)).frame(FrameSpec().maxWidth(220).alignment(Alignment::topLeading()));

  View right = EmptyView();
  const auto note = desk->selectedNote(*s);
  if (note || desk->isPendingSelected()) {
    Binding<std::string> text([desk, s] {
                                const auto n = desk->selectedNote(*s);
                                return n ? n->text : std::string();
                              },
                              [desk, s](std::string v) { desk->setText(v, *s); });
    auto write = [text](const std::string& v) { text.set(v); };
    TextFieldOptions options;
    options.caretColor = Color(kYellow);
    options.decor = [write](const std::string& t) { return checklistDecor(t, write); };
    std::vector<View> head{Spacer()};
    if (note) {
      // File under a category: the menu of categories, the note's own checked.
      auto fileFrame = ctx.state<Rect>("fileButton", Rect{});
      const auto presenter = ctx.env(popUpMenuPresenter);
      auto naming = ctx.state("naming", false);
      head.push_back(View(IconButton{Glyph::finder, "File under a category", IconButton::Size::regular, 13, Font::medium,
                                     Palette::inkTertiary,
                                     [presenter, fileFrame, desk, s, naming, current = note->category] {
                                       if (!presenter) return;
                                       std::vector<NotesMenu::Item> items;
                                       for (const auto& c : s->categories())
                                         items.push_back({c, c == current, [desk, s, c] { desk->setCategory(c, *s); }});
                                       items.push_back({"", false, nullptr});
                                       items.push_back({"New category\u2026", false, [naming] { naming.set(true); }});
                                       (*presenter)(NotesMenu::request(items, fileFrame.get()));
                                     }})
                         .onFrame([fileFrame](Rect r) { fileFrame.set(r); }));
    }
    if (note) {
      head.push_back(View(IconButton{Glyph::copy, "Copy", IconButton::Size::regular, 13, Font::medium, Palette::inkSecondary,
                                     [copyText, sayText, body = note->text] {
                                       // Said only when the pasteboard took the text.
                                       if (copyText && copyText(body)) {
                                         if (sayText) sayText("Copied");
                                       } else {
                                         platform::Log::line("Halvo notes: a note was not copied (the pasteboard did not take it)");
                                       }
                                     }}));
    }
    auto armed = ctx.state("deleteArmed", false);
    auto arming = ctx.state<int>("deleteArming", 0);
    const bool isArmed = armed.get() && note;
    if (note) {
      head.push_back(View(IconButton{Glyph::trash, isArmed ? "Click the bin again to delete this note" : "Delete note",
                                     IconButton::Size::regular, 13, Font::medium, isArmed ? kRed : Palette::inkTertiary,
                                     [armed, arming, desk, s, sayText, id = note->id] {
                                       arming.set(arming.get() + 1);
                                       if (!armed.get()) return armed.set(true);
                                       armed.set(false);
                                       desk->remove(id, *s);
                                       if (sayText) sayText("Note deleted");
                                     }})
                         .task(std::pair<bool, int>(armed.get(), arming.get()), [armed, on = armed.get()](TaskScope& t) {
                           if (on) t.after(kDisarmSeconds, [armed] { armed.set(false); });
                         }));
    }
    auto focus = ctx.state("editorFocus", true);
    // A new mount puts the caret at the end of the text.
    const auto mount = ctx.state<int>("editorMount", 0).get();
    // The warning wins over the category field; the field comes back once the bin disarms.
    auto naming = ctx.state("naming", false);
    auto typedName = ctx.state<std::string>("categoryName", std::string());
    View warning = EmptyView();
    if (isArmed) {
      warning = View(type(11.5, W::medium, 1.2).apply(Text("Click the bin again to delete this note")))
                    .foregroundColor(Color(kRed))
                    .lineLimit(1);
    } else if (naming.get() && note) {
      auto closeField = [naming, typedName] {
        naming.set(false);
        typedName.set(std::string());
      };
      auto nameFocus = ctx.state("nameFocus", true);
      warning = type(11.5, W::medium, 1.2)
                    .apply(TextField(typedName.binding(), "Name the category"))
                    .foregroundColor(Palette::ink)
                    .focused(nameFocus.binding())
                    .onSubmit([desk, s, typedName, closeField] {
                      desk->setCategory(typedName.get(), *s);
                      closeField();
                    })
                    .onKeyPress([closeField](const KeyEvent& e) {
                      if (e.key != Key::escape) return false;
                      closeField();
                      return true;
                    })
                    .frame(FrameSpec().maxWidth(220).alignment(Alignment::leading()));
    }
    right = VStack(HAlign::leading, 4,
                   {HStack(VAlign::center, 0, std::move(head)), warning,
                    type(13.5, W::regular, 1.6).apply(TextEditor(text, noteEditorKeys(), options))
                        .foregroundColor(Palette::ink)
                        .focused(focus.binding())
                        .frame(FrameSpec().maxWidth(infinity).minHeight(220).alignment(Alignment::topLeading()))
                        .id(ViewId("note-editor:" + std::to_string(mount)))
                        .id(ViewId("note-editor"))});
  } else {
    (void)at;
    SurfaceState state{SurfaceState::Kind::empty, Glyph::note, "No notes yet. Start one here.",
                       SurfaceState::Action{"New note", [desk] { desk->select(desk->startNewNote()); }}};
    if (const auto& failure = s->failure.get(); failure && failure->kind != QuickNotesStore::Failure::Kind::unsaved) {
      state = SurfaceState{SurfaceState::Kind::failed, Glyph::failed, failure->surface.sentence, std::nullopt};
    }
    right = View(SurfaceStateView{state, SurfaceStateView::Layout::regular, std::nullopt}).frame(FrameSpec().maxWidth(infinity)).padding(Edge::vertical, 24);
  }
  auto mounts = ctx.state<int>("editorMount", 0);
  auto answer = [jotStore = jot, desk, s, mounts] {
    if (!jotStore || !jotStore->takeModuleFocus()) return;
    desk->open(jotStore->mode.peek() == JotModeStore::Mode::append, *s);
    mounts.set(mounts.get() + 1);
  };
  View laid = HStack(VAlign::top, 16, {left, right.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))})
                  .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()));
  if (!jot) return laid;
  return laid.onChange<std::int64_t>(jot->moduleFocusRequest.get(), true,
                                     [answer](const std::int64_t&, const std::int64_t&) { answer(); });
}

}  // namespace halvo
