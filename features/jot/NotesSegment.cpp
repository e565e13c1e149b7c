// The notes segment's views: the composer or its receipt, the category bar, the note cards
// (or the empty state), one note's editor and the mirror line.
#include "features/jot/NotesSegment.hpp"

#include <algorithm>
#include <cmath>

#include "features/clipboard/ClipAge.hpp"
#include "features/notes/ListContinuation.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/WellChrome.hpp"
#include "kit/style/Palette.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using jot::fieldOptions;
using jot::icon;
using jot::plainButton;
using jot::words;
using Model = NotesSegmentModel;
using Note = QuickNotesStore::Note;

namespace {

// The composer's category field, in points.
constexpr double kComposerCategoryMinWidth = 44;
constexpr double kComposerCategoryMaxWidth = 110;
// Added to the measured text width before clamping, so it makes no difference to text that ends up
// at either limit.
constexpr double kComposerCategoryCaretRoom = 2;  // after the last character, for the caret

const std::vector<std::string> kNoteIcon{"M3 4h18v12a2 2 0 0 1-2 2h-9l-6 4z"};
const std::vector<std::string> kFolderIcon{
    "M4 20h16a2 2 0 0 0 2-2V8a2 2 0 0 0-2-2h-7.93a2 2 0 0 1-1.66-.9l-.82-1.2A2 2 0 0 0 7.93 3H4a2 2 0 0 0-2 2v13c0 1.1.9 2 2 2z"};
const std::vector<std::string> kBackIcon{"M15 18l-6-6 6-6"};

// A note's category, on its card and over the open note: 18 points high, 7 either side.
constexpr ChipStyle kNoteCategoryChip{18, 7, 7, std::nullopt};

// A mode chip of the composer: chosen on the brighter fill, else an outline.
View modeChip(const std::string& label, bool selected, bool disabled, std::function<void()> action) {
  constexpr ChipStyle modeStyle{.height = 24, .leading = 8, .trailing = 8, .radius = std::nullopt, .edge = 1, .vertical = 0,
                                .minWidth = std::nullopt, .edgeCentred = true};
  View chip = kitChip(words(label, 10, Font::semibold, selected ? jot::bright : jot::faint).lineLimit(1), modeStyle,
                      selected ? std::optional<Color>(jot::chipFill) : std::nullopt,
                      selected ? std::nullopt : std::optional<Color>(Palette::wash085));
  return plainButton(chip.contentShape(Shape::capsule()), std::move(action))
      .accessibilityLabel(label)
      .disabled(disabled)
      .opacity(disabled ? 0.4 : 1)
      .fixedSize();
}

// The draft lives in the store's jot box, not in view state, so it does not depend on this view,
// which body swaps for the receipt or an open note.
View composer(Ctx& ctx, const std::shared_ptr<Model>& m) {
  auto box = m->store()->jot;
  const auto& draft = box->draft.get();
  Binding<std::string> text([box] { return box->draft.get().text; },
                            [box](std::string v) {
                              // The draft is set as a whole: copy it, change one field, put it
                              // back. Building a fresh draft here would drop the category, just as
                              // the category binding would drop the text.
                              auto d = box->draft.peek();
                              d.text = std::move(v);
                              box->draft.set(std::move(d));
                            });
  Binding<std::string> category([box] { return box->draft.get().category; },
                                [box](std::string v) {
                                  auto d = box->draft.peek();
                                  d.category = std::move(v);
                                  box->draft.set(std::move(d));
                                });
  Binding<bool> focus([m] { return m->jotFocused.get(); }, [m](bool v) { m->jotFocused.set(v); });
  const bool appending = m->isAppending();
  // None when there is no note to append to. The Append chip is then disabled, and its help text
  // must not read the target's title.
  const auto target = m->appendTarget();
  std::vector<View> items{
      icon(kNoteIcon, 11, 1.9, jot::faint),
      TextField(text, "Jot it down\u2026", fieldOptions())
          .font(Font::system(11.5))
          .foregroundColor(jot::bright)
          .focused(focus)
          .onSubmit([m] { m->commit(); })
          .accessibilityLabel("Jot it down\u2026")
          .frame(FrameSpec().maxWidth(infinity)),
      modeChip("New", !appending, false, [m] { m->setMode(JotModeStore::Mode::newNote); }),
      modeChip(m->appendChipLabel(), appending, !target, [m] { m->setMode(JotModeStore::Mode::append); })
          .help(target ? "Append to \u201C" + target->title(Model::helpTitleLimit) + "\u201D" : "Nothing to append to yet")};
  // A category is chosen only for a new note. While appending, the divider, the dot menu and the
  // category field are all left out.
  if (!appending) {
    items.push_back(Shape::rect().fill(Palette::wash12).frame(1, 14));
    // The circle is 7 points wide but sits in an 18-point frame with a rectangular content shape,
    // so the whole square takes the click.
    View dot = Shape::circle().fill(jot::faint).frame(7, 7).frame(18, 18).contentShape(Shape::rect());
    // Picking from the menu writes to the same draft field as typing, so the text field beside it
    // shows the choice and can still edit it.
    items.push_back(jot::menuButton(ctx, dot, "jot-category", m->store()->categories(),
                           [box](const std::string& c) {
                             auto d = box->draft.peek();
                             d.category = c;
                             box->draft.set(std::move(d));
                           })
                        .help("Choose a category")
                        .accessibilityLabel("Choose a category")
                        .fixedSize());
    const std::string& f = m->filter.get();
    // With a category filter on, the empty field suggests that category; under the no-filter value
    // it suggests the general one. This is display text only and is not written to the draft.
    const std::string placeholder = f != Model::all ? f : Model::general;
    const Font categoryFont = Font::system(10, Font::semibold);
    View field = TextField(category, placeholder, fieldOptions())
                     .font(categoryFont)
                     .multilineTextAlignment(TextAlignment::trailing)
                     .foregroundColor(jot::soft)
                     .onSubmit([m] { m->commit(); })
                     .accessibilityLabel("Category");
    // Only what is typed counts here, not the placeholder. "Projects" has 8 characters and goes to
    // the measured branch; "Marketing" has 9 and takes the fixed-width one, which does not yield
    // to its neighbours.
    if (platform::characterCount(draft.category) > 8) {
      items.push_back(field.frame(FrameSpec().minWidth(kComposerCategoryMinWidth).maxWidth(kComposerCategoryMaxWidth)).fixedSize(true, false));
    } else {
      // A short category yields to its neighbours, but takes no more than it shows: room it
      // left empty would cut the jot field's placeholder beside it.
      const std::string& shown = draft.category.empty() ? placeholder : draft.category;
      // Rounded up so that the last glyph is not cut, then given caret room. A run 60.4 wide needs
      // 61 + 2 = 63, which becomes the maximum width; one 30.2 wide needs 33 and is raised to 44.
      const double fits = std::ceil(TextMeasure::runWidth(shown, categoryFont)) + kComposerCategoryCaretRoom;
      items.push_back(field.frame(FrameSpec()
                                      .minWidth(kComposerCategoryMinWidth)
                                      .maxWidth(std::clamp(fits, kComposerCategoryMinWidth, kComposerCategoryMaxWidth))));
    }
  }
  // The pill appears as soon as the draft holds any character, a space included. Return in either
  // field commits too, without this check.
  if (!draft.text.empty())
    items.push_back(Button(jot::addPillLabel(), [m] { m->commit(); }).buttonStyle(CapButtonStyle{7}).accessibilityLabel("Add"));
  return fieldWell(HStack(VAlign::center, 7, std::move(items)).padding(Edge::horizontal, 10).frame(std::nullopt, 30),
                   Shape::capsule())
      .id(ViewId("jot-composer"));
}

// Takes the composer's place in the column with the same 30-point height, side padding and
// capsule, so the rows below do not move when one replaces the other. Its own id keeps the two
// distinct as views.
View receiptBar(const std::string& message) {
  return fieldWell(HStack(VAlign::center, 8,
                          {words("\u2713", 12, Font::semibold, jot::green), words(message, 11.5, Font::regular, jot::soft).lineLimit(1),
                           Spacer(0)})
                       .padding(Edge::horizontal, 10)
                       .frame(std::nullopt, 30),
                   Shape::capsule())
      .accessibilityLabel(message)
      .id(ViewId("jot-receipt"));
}

// The no-filter chip comes first, then the store's categories in the order it returns them. The
// row scrolls sideways, so long or numerous names do not widen the segment.
View filterBar(Ctx& ctx, const std::shared_ptr<Model>& m) {
  std::vector<std::string> chips{Model::all};
  for (const auto& c : m->store()->categories()) chips.push_back(c);
  std::vector<View> row;
  for (const auto& c : chips) {
    const bool on = m->filter.get() == c;
    View label = kitChip(words(c, 10, Font::semibold, on ? jot::bright : jot::soft).lineLimit(1),
                         ChipStyle{22, 10, 10, std::nullopt}, on ? jot::chipFill : jot::dimFill);
    if (on) label = jot::withBar(label);
    // "All" is the reserved no-filter value, whatever a note's category says.
    View chip = plainButton(label.contentShape(Shape::capsule()), [m, c] { m->chooseFilter(c == Model::all ? Model::all : c); })
                    .accessibilityLabel(c)
                    .fixedSize();
    // The no-filter value and the general category get no menu, so neither can be deleted from
    // here. The action captures `c` by value because the loop's string is gone by the time the
    // menu is used.
    if (c != Model::all && c != Model::general)
      chip = jot::withMenu(ctx, chip, "category:" + c,
                           {{"Delete \u201C" + c + "\u201D and its notes", [m, c] { m->deleteCategory(c); }, true}});
    row.push_back(chip);
  }
  return ScrollView(HStack(VAlign::center, 5, std::move(row)), Axis::horizontal).frame(std::nullopt, 24).id(ViewId("category-bar"));
}

// Only the width is fixed. Used as an overlay, the bar stretches to the height of the card or
// editor under it, less 7 points at the top and bottom.
View accentBar() {
  return Shape::roundedRect(1).fill(jot::faint).frame(2, std::nullopt).padding(Edge::vertical, 7);
}

// One tickable line of a note. It passes on the line's index in the full text, not its position on
// the card, as blank lines are dropped from the card: in "- [ ] a\n\n- [ ] b" the second row sends
// 2, not 1.
View checkboxRow(const std::shared_ptr<Model>& m, const platform::Uuid& id, const PreviewLine& line) {
  const Color ink = line.ticked ? jot::green : jot::faint;
  std::vector<View> box{Shape::roundedRect(3.5).strokeBorder(ink, StrokeStyle{1.3, LineCap::butt, LineJoin::miter, 10, {}, 0}).frame(13, 13)};
  if (line.ticked) box.push_back(icon(jot::checkIcon, 8, 2.6, jot::green));
  // An item with no label is drawn as one space, so the row still has a text to lay out. The
  // accessibility label below uses the real, empty label.
  TextSpan label(line.label.empty() ? " " : line.label);
  if (line.ticked) label.strikethrough = jot::faint;
  // The spacer and the rectangular content shape make the full width of the row clickable, not
  // just the box and the words.
  View row = HStack(VAlign::center, 7,
                    {ZStack(std::move(box)).frame(13, 13),
                     Text({label}).font(NotePreview::font()).foregroundColor(line.ticked ? jot::faint : jot::soft).lineLimit(1),
                     Spacer(0)})
                 .frame(std::nullopt, 24)
                 .contentShape(Shape::rect());
  return plainButton(row, [m, id, at = line.id] { m->tick(id, at); })
      .help(line.ticked ? "Mark not done" : "Mark done")
      .accessibilityLabel((line.ticked ? "Mark not done: " : "Mark done: ") + line.label);
}

// Clicks mean different things by row: a checkbox row ticks its item in place, while a text row or
// the "more" line opens the note. The handlers hold the note's id, not the reference, which need
// not outlive this call.
View checklist(const std::shared_ptr<Model>& m, const Note& note, const std::vector<PreviewLine>& lines) {
  std::vector<View> column;
  auto expand = [m, id = note.id] { m->expand(id); };
  // The limit applies to the parsed lines, which hold no blank ones, and counts text and checkbox
  // rows alike.
  for (std::size_t i = 0; i < lines.size() && i < NotePreview::shownLines; ++i) {
    const auto& line = lines[i];
    if (line.kind == PreviewLine::Kind::checkbox) {
      column.push_back(checkboxRow(m, note.id, line));
      continue;
    }
    column.push_back(plainButton(Text(line.text)
                                     .font(NotePreview::font())
                                     .foregroundColor(jot::bright)
                                     .lineLimit(1)
                                     .frame(FrameSpec().minHeight(18).maxWidth(infinity).alignment(Alignment::leading()))
                                     .contentShape(Shape::rect()),
                                 expand));
  }
  // With 9 lines, six are shown and this reads "+3 more"; with exactly 6 it is left out. The
  // subtraction is unsigned, so it relies on this test.
  if (lines.size() > NotePreview::shownLines) {
    Font digits = Font::system(9);
    digits.tabularDigits = true;
    // Piece by piece: g++ 12 at -O3 warns falsely of `"…" + std::string`.
    std::string more = "+";
    more += std::to_string(lines.size() - NotePreview::shownLines);
    more += " more";
    column.push_back(plainButton(Text(more).font(digits).foregroundColor(jot::faint).frame(FrameSpec().minHeight(16)), expand)
                         .accessibilityLabel(more));
  }
  return VStack(HAlign::leading, 1, std::move(column)).frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()));
}

// Builds one card. Hover and the parsed preview are kept in state keyed by the note's id, so they
// stay with their note when filtering or a new order moves it to another row.
View noteRow(Ctx& ctx, const std::shared_ptr<Model>& m, const Note& note) {
  const std::string key = note.id.toString();
  auto hovering = ctx.state<bool>("hover:" + key, false);
  // The rendered preview, parsed again only when the note's text changes.
  auto cache = ctx.state<std::shared_ptr<const NoteRender>>("render:" + key, nullptr);
  std::shared_ptr<const NoteRender> render = cache.get();
  // Null on the first build. The cache is compared by text alone, so a change of category or hover
  // does not parse again, while a ticked box does, since it alters the text.
  if (!render || render->text != note.text) {
    render = std::make_shared<const NoteRender>(NoteRender::of(note.text));
    cache.set(render);
  }
  const bool hover = hovering.get();
  const bool copied = m->copied.get().contains(note.id);
  // The accessibility label at the end belongs to the plain-text button only; a checklist's rows
  // carry their own labels. Both forms open the note through its id.
  View preview = render->lines ? checklist(m, note, *render->lines) : plainButton(Text(render->spans)
                                 .font(Font::system(11.5))
                                 .foregroundColor(jot::bright)
                                 .lineLimit(2)
                                 .fixedSize(false, true)
                                 .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                                 .contentShape(Shape::rect()),
                             [m, id = note.id] { m->expand(id); })
                     .accessibilityLabel(note.title(40));
  std::vector<View> items{preview, Spacer(4)};
  // The age is in the row only under the pointer. It fades because the hover flag is set inside
  // jot::animated at the end of this function; a plain set would not run in that animation.
  if (hover)
    items.push_back(Text(relativeAgo(jot::wallTime(note.updatedAt), jot::wallTime(m->now())))
                        .font([] { Font f = Font::system(9); f.tabularDigits = true; return f; }())
                        .foregroundColor(jot::faint)
                        .transition(Transition::opacity()));
  // This handler holds a copy of the whole note, so it hands over the text as it was when the row
  // was built. The category menu and delete below keep only the id and act on the store.
  items.push_back(View(QuietIconButton{copied ? jot::checkIcon : jot::copyIcon, 26, hover, "Copy note text", [m, note] { m->copy(note); }}).accessibilityLabel("Copy note text"));
  // At rest the general category is drawn in clear ink and others faintly, with no fill behind
  // either. The chip itself stays in the row, so showing it on hover does not add an item to the
  // layout.
  const Color chipInk = hover ? jot::soft : (note.category == Model::general ? Palette::clear : jot::faint);
  View chip = kitChip(words(note.category, 9, Font::medium, chipInk).lineLimit(1), kNoteCategoryChip,
                      jot::chipFill.opacity(hover ? 1 : 0));
  auto store = m->store();
  // The menu takes clicks only while the card is hovered, so a chip that is not visible cannot be
  // opened by accident.
  items.push_back(jot::menuButton(ctx, chip, "note-category:" + key, store->categories(),
                         [store, id = note.id](const std::string& c) { store->setCategory(id, c); })
                      .allowsHitTesting(hover)
                      .fixedSize());
  items.push_back(View(DestructiveIconButton{jot::trashIcon, 26, hover, "Delete note", [store, id = note.id] { store->remove(id); }}).accessibilityLabel("Delete note"));
  View card = HStack(VAlign::top, 8, std::move(items))
                  .padding(EdgeInsets{7, 11, 7, 9})
                  .background(Shape::roundedRect(9).fill(Palette::wash04))
                  .overlay(accentBar(), Alignment::leading());
  // The handler outlives this call, so it captures the state handle by value. The inner lambda can
  // capture by reference only if it runs before the handler returns.
  return kitHover(card, true, false, [hovering](bool in) { jot::animated([&] { hovering.set(in); }); }).id(ViewId("note:" + key));
}

View ghostCard(double top, double bottom, double opacity) {
  auto bar = [](double w) { return Shape::capsule().fill(jot::chipFill).frame(w, 5); };
  return HStack(VAlign::top, 8, {VStack(HAlign::leading, 4, {bar(top), bar(bottom)}), Spacer(0)})
      .padding(EdgeInsets{9, 11, 9, 11})
      .background(Shape::roundedRect(9).fill(Palette::wash04))
      .overlay(accentBar(), Alignment::leading())
      .frame(210, std::nullopt)
      .opacity(opacity);
}

View emptyState() {
  // Rendered once, on the first call, and reused afterwards. It goes through the same renderer as
  // the notes, so the sample is styled the way a typed note would be.
  static const std::vector<TextSpan> hint =
      NotePreview::render("Type above and press Return. Markdown works: **bold**, `code`, [links].");
  return VStack(HAlign::center, 8,
                {Spacer(),
                 VStack(HAlign::center, 5, {ghostCard(110, 74, 1), ghostCard(88, 120, 0.55), ghostCard(128, 60, 0.25)}),
                 words("Jot your first note", 13, Font::semibold, jot::bright).padding(Edge::top, 4),
                 Text(hint).font(Font::system(10.5)).foregroundColor(jot::faint).multilineTextAlignment(TextAlignment::center)
                     .fixedSize(false, true).frame(FrameSpec().maxWidth(280)),
                 words("Or say it to Zeruzi \u2726: \u201Cnote that the deck needs a pricing slide\u201D", 9.5, Font::regular, jot::faint.opacity(0.8))
                     .multilineTextAlignment(TextAlignment::center)
                     .fixedSize(false, true)
                     .frame(FrameSpec().maxWidth(280)),
                 Spacer()})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .id(ViewId("notes-empty"));
}

// Shows one of two things in the same place: the mirror's last error in red, on up to two lines,
// or the folder's path in faint ink on one. A click asks to reveal the folder in either case.
View mirrorLine(const std::shared_ptr<Model>& m, const std::filesystem::path& folder) {
  const auto& s = m->services();
  const std::optional<std::string> error = s.mirror ? s.mirror->lastError.get() : std::nullopt;
  const Color ink = error ? jot::red : jot::faint;
  // Cutting in the middle keeps both the start of a long path and its last folder readable.
  View text = words(error ? *error : "Also saved to " + abbreviateHomePath(folder, s.home), 10.5, Font::regular, ink)
                  .lineLimit(error ? 2 : 1)
                  .truncationMode(TruncationMode::middle);
  // Copied out because `s` is a reference into the model's services and the click comes later. The
  // callback may be unset, which is why the handler tests it first.
  auto reveal = s.reveal;
  return plainButton(HStack(VAlign::firstTextBaseline, 5, {icon(kFolderIcon, 10, 1.8, ink), text, Spacer(0)})
                         .frame(FrameSpec().minHeight(24).maxWidth(infinity).alignment(Alignment::leading()))
                         .contentShape(Shape::rect()),
                     [reveal, folder] {
                       if (reveal) reveal(folder);
                     })
      .help("Show the folder in Finder")
      .id(ViewId("mirror-line"));
}

// Return goes on with the list the caret's line is in; an empty item ends the list.
std::optional<InsetTextEditor::SmartReturn> continueList(const std::string& line) {
  // Three outcomes: no marker returns none and this function adds nothing to Return; a marker with
  // no content ends the list; otherwise the next item is inserted at the same indent. An indent of
  // two spaces with next prefix "- " inserts "\n  - ".
  const auto marker = ListContinuation::marker(line);
  if (!marker) return std::nullopt;
  if (marker->content.empty()) return InsetTextEditor::SmartReturn::endList();
  return InsetTextEditor::SmartReturn::insert("\n" + marker->indent + marker->nextPrefix);
}

// The full-height editor for one note. It has no save step: each edit goes to the store through
// the binding, so Back, Command-Return and Escape merely collapse it.
View expandedEditor(Ctx& ctx, const std::shared_ptr<Model>& m, const Note& note) {
  auto store = m->store();
  const platform::Uuid id = note.id;
  // The segment hands in the store's own copy each time, so the category and the age
  // shown here follow the store.
  Binding<std::string> text(
      [store, id] {
        // Looks the note up by id on each read instead of holding a reference, which a change to
        // the list could leave dangling. If the note has been deleted, it reads as empty text.
        for (const auto& n : store->notes.get())
          if (n.id == id) return n.text;
        return std::string();
      },
      [store, id](std::string v) { store->updateText(id, v); });
  const bool empty = note.text.empty();
  constexpr ChipStyle backChip{24, 10, 10, std::nullopt};
  View back = kitChip(HStack(VAlign::center, 5, {icon(kBackIcon, 11, 2, jot::soft), words("Notes", 10, Font::semibold, jot::soft)}),
                      backChip, jot::chipFill)
                  .contentShape(backChip.shape());
  Font ageFont = Font::system(9);
  ageFont.tabularDigits = true;
  View chip = kitChip(words(note.category, 9, Font::medium, jot::soft).lineLimit(1), kNoteCategoryChip, jot::chipFill);
  View header = HStack(VAlign::center, 7,
                       {plainButton(back, [m] { m->collapse(); }).accessibilityLabel("Back to notes").fixedSize(),
                        Text("Edited " + relativeAgo(jot::wallTime(note.updatedAt), jot::wallTime(m->now())))
                            .font(ageFont)
                            .foregroundColor(jot::faint)
                            .lineLimit(1)
                            .padding(Edge::leading, 2),
                        Spacer(),
                        jot::menuButton(ctx, chip, "editor-category:" + id.toString(), store->categories(),
                                        [store, id](const std::string& c) { store->setCategory(id, c); })
                            .accessibilityLabel("Category: " + note.category)
                            .fixedSize(),
                        View(DestructiveIconButton{jot::trashIcon, 26, true, "Delete note", [m, store, id] {
                          // The note goes first, then the editor closes. body finds the open note
                          // by id, so once it is removed the list is shown even if the expanded id
                          // were still set.
                          store->remove(id);
                          m->collapse();
                        }}).accessibilityLabel("Delete note")});
  InsetTextEditor editor;
  editor.text = text;
  // 14 across and 11 down, matching the placeholder's padding below. Change the two together, or
  // the placeholder will no longer line up with the typed text.
  editor.inset = {14, 11};
  editor.focusOnAppear = true;
  editor.onCommandReturn = [m] { m->collapse(); };
  editor.onSmartReturn = continueList;
  // The editor is the bottom layer. The placeholder is stacked above it only while the text is
  // empty and ignores hits, so a click on it still lands in the editor.
  std::vector<View> well{View(editor).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))};
  // The placeholder sits where the first character will be drawn.
  if (empty)
    well.push_back(words("Write\u2026", 12, Font::regular, jot::faint).padding(EdgeInsets{11, 14, 11, 14}).allowsHitTesting(false));
  View area = wellChrome(ZStack(Alignment::topLeading(), std::move(well)).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)), 9)
                  .overlay(accentBar(), Alignment::leading());
  return VStack(HAlign::center, 7, {header, area})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .onKeyPress([m](const KeyEvent& e) {
        // Only Escape is reported as handled. Other keys must return false, or they would be
        // swallowed here.
        if (e.key != Key::escape) return false;
        m->collapse();
        return true;
      })
      .id(ViewId("note-editor:" + id.toString()));
}

}  // namespace

// Chooses between the open note's editor and the list column, then attaches the model's hooks to
// whichever was built. Reading the notes, the expanded id, the receipt and the filter through the
// model and store on each build is what keeps the view in step with them.
View NotesSegment::body(Ctx& ctx) const {
  auto m = model;
  auto store = m->store();
  const auto& notes = store->notes.get();
  // A counter watched by the onChange below. Without a jot store it stays 0, so no focus request
  // is ever seen.
  const std::int64_t request = m->services().jotStore ? m->services().jotStore->moduleFocusRequest.get() : 0;
  View content = EmptyView();
  // Points into the store's vector and is used only during this build. It stays null when nothing
  // is expanded or when the expanded id matches no note, and both cases fall through to the list.
  const Note* open = nullptr;
  if (const auto& id = m->expanded.get())
    for (const auto& n : notes)
      if (n.id == *id) open = &n;
  if (open) {
    content = expandedEditor(ctx, m, *open);
  } else {
    std::vector<View> column;
    if (const auto& message = m->receipt.get()) column.push_back(receiptBar(*message));
    else column.push_back(composer(ctx, m));
    // With fewer than two categories there is nothing to choose between, so the bar takes no
    // space.
    if (store->categories().size() >= 2) column.push_back(filterBar(ctx, m));
    const auto visible = m->visibleNotes();
    if (visible.empty()) {
      column.push_back(emptyState());
    } else {
      std::vector<View> rows;
      for (const auto& n : visible) rows.push_back(noteRow(ctx, m, n));
      column.push_back(ScrollView(ListRows(HAlign::center, 6, std::move(rows)).padding(Edge::bottom, 4)).frame(FrameSpec().maxHeight(infinity)));
    }
    // The line is left out in three cases: no folder callback, a callback that returns none, and
    // an empty path. The callback runs on each build of the list, so it should stay cheap.
    if (const auto folder = m->services().mirrorFolder ? m->services().mirrorFolder() : std::nullopt; folder && !folder->empty())
      column.push_back(mirrorLine(m, *folder));
    content = VStack(HAlign::center, 7, std::move(column));
  }
  // The hooks sit on the outer view, not on the list or the editor, so changes to the notes and
  // focus requests reach the model whichever of the two is showing.
  return content.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .onChange<std::vector<Note>>(notes, [m](const std::vector<Note>&, const std::vector<Note>&) { m->notesChanged(); })
      .onChange<std::int64_t>(request, [m](const std::int64_t&, const std::int64_t&) { m->focusRequested(); })
      .onAppear([m] { m->appear(); })
      .accessibilityElement(AccessibilityChildren::contain);
}

}  // namespace halvo
