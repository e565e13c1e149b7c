// The to-do page's views: the pills, the list and its rows, the composer with its refusal
// line and details sheet, the trash and the foot.
#include "features/todos/RemindersScreen.hpp"

#include <algorithm>

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/RollingText.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/CircleButton.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/TimeField.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PopUpButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/SegmentPills.hpp"
#include "kit/layouts/FadingScroll.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Events.hpp"
#include "ui/LazyStack.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Item = RemindersScreenRows::Item;
using SmartList = RemindersStore::SmartList;

namespace {

// The dot of the composer's list chip falls back to this when the list has no colour of its own.
// The channels are fractions of one, so 235 of 255 comes to about 0.92.
constexpr PaletteColor kLabelGrey{235 / 255.0, 235 / 255.0, 245 / 255.0, 1};
constexpr int kRemindersDueStepMinutes = 15;  // minutes the due time field's buttons move it
// The module panel the page's ceiling is measured against, and what the band, the plate's
// insets and the page's own header take of it (points).
constexpr double kShortestPanel = 622;
constexpr double kPanelOverModule = 50;
constexpr double kAboveList = 37 + 6 + 14 + 36;

// A right click opens a menu of these items through the window's presenter.
struct MenuItem {
  // The titles go to the presenter and the actions stay here. The presenter answers with an index
  // into the same order, so the two must not be sorted or filtered apart.
  std::string title;
  std::function<void()> action;
  bool destructive = false;
};
// Gives the content back unchanged when the window has no presenter or there is nothing to show,
// so a caller need not check first. Otherwise the content is wrapped twice: once to keep its frame
// up to date, once to build and send a request on a right click.
View withMenu(Ctx& ctx, View content, std::vector<MenuItem> items) {
  const auto presenter = ctx.env(popUpMenuPresenter);
  auto frame = ctx.state<Rect>("menuAnchor", Rect{});
  if (!presenter || items.empty()) return content;
  // The frame is stored on layout but read only at the click, so the menu opens where the view
  // stands then, not where it stood when it was built. The items are captured by value because the
  // click comes after this call has returned.
  return content.onFrame([frame](Rect r) { frame.set(r); }).onSecondaryClick([presenter, frame, items] {
    PopUpMenuRequest request;
    for (const auto& i : items) {
      // Titles and flags are pushed in pairs, so entry n of one array always belongs to entry n of
      // the other.
      request.titles.push_back(i.title);
      request.destructive.push_back(i.destructive);
    }
    request.anchor = frame.get();
    request.choose = [items](int index) {
      // An index below zero or past the end runs nothing, and so does an item whose action is
      // empty. The sign is tested before the cast, since -1 turned into an unsigned size would be
      // a huge number.
      if (index >= 0 && std::size_t(index) < items.size() && items[std::size_t(index)].action) items[std::size_t(index)].action();
    };
    (*presenter)(request);
  });
}

// A row or heading collapsing out: no height, no ink, no input.
View todoLeave(View content, bool leaving, EdgeInsets padding, bool hairline) {
  // The side padding is applied apart from the top and bottom padding, so that only the height
  // goes when the row leaves. With 8, 4, 8, 4 the row keeps its 4 points at the sides while the
  // two 8s fall to 0, and the text does not shift sideways.
  View v = content.padding(EdgeInsets{0, padding.left, 0, padding.right})
               .padding(EdgeInsets{leaving ? 0 : padding.top, 0, leaving ? 0 : padding.bottom, 0});
  // A zero height alone would still let the content paint outside its frame; the clip after it
  // cuts that off. The clip comes before the hairline, so the line is laid over the clipped row
  // and is not itself cut.
  if (leaving) v = v.frame(std::nullopt, 0, Alignment::top());
  v = v.clipped();
  if (hairline)
    v = v.overlay(Shape::rect().fill(Color(Palette::hairline)).frame(std::nullopt, 0.5), Alignment::bottom());
  // This only fades the view out. Taking the input away is left to the callers, which add
  // allowsHitTesting(!leaving) to the result.
  return v.opacity(leaving ? 0 : 1);
}

// The tick: a ring, the accent disc and the drawn mark.
struct TodoTick {
  // An arriving tick belongs to a to-do that was just filed; it starts small and springs up when
  // it appears, apart from the pop that marks a change of done.
  bool done = false, arriving = false;
  // Three movements meet here. The ring, disc and mark follow done by their own animations; the
  // pop on being ticked runs through scale and pops; the arrival runs through scale from onAppear.
  // Under reduce motion neither scale movement takes place, and the others use a short spring.
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    // The first value counts only when the state is made: 0.3 for an arriving tick, 1 for others.
    // Reduce motion must start at 1, because onAppear then returns early and nothing would bring
    // 0.3 back up.
    auto scale = ctx.state<double>("scale", arriving && !reduce ? 0.3 : 1.0);
    auto lastDone = ctx.state<bool>("lastDone", done);
    // The pop shrinks the tick at once and springs it back on a timer's next turn, so the
    // small scale is drawn first; reduce motion is read again when the spring starts.
    auto pops = ctx.state<int>("pops", 0);
    // The timer's closure holds this shared box rather than a copied bool. The body writes the
    // present setting into it on each pass, so a setting changed after the closure was made still
    // counts.
    auto reduceNow = ctx.state<std::shared_ptr<bool>>("reduceNow", std::make_shared<bool>(reduce)).get();
    *reduceNow = reduce;
    // The body compares done with the value it last recorded, which is how it notices a change.
    // The writes to state are posted, so they happen after this pass and not in the middle of it.
    if (lastDone.get() != done) {
      const bool popping = done && !reduce;
      ctx.post([lastDone, scale, pops, popping, d = done] {
        // Recorded before the early return, so that unticking is remembered too. Otherwise the
        // change would be found again on the next pass, and a later tick would look like no change
        // at all.
        lastDone.set(d);
        if (!popping) return;
        withoutAnimation([&] { scale.set(0.7); });
        // The counter is the task's key further down. Raising it is what starts the task again, so
        // a second tick pops just as the first did.
        pops.set(pops.get() + 1);
      });
    }
    View mark = Shape::custom([](Rect r) {
                  // The mark is drawn on a grid of 24 units and scaled to the frame. At 14 points
                  // a unit is about 0.58, so the stroke begins near (3.8, 7.3). The line width is
                  // scaled in the same way: 2.8 units come to about 1.6 points.
                  const double u = r.width() / 24;
                  Path p;
                  p.move({r.minX() + 6.5 * u, r.minY() + 12.5 * u});
                  p.line({r.minX() + 10.1 * u, r.minY() + 16.1 * u});
                  p.line({r.minX() + 17.5 * u, r.minY() + 8.6 * u});
                  return p;
                })
                    .trim(0, done ? 1 : 0)
                    .stroke(Color(Palette::ink), StrokeStyle{2.8 * 14 / 24, LineCap::round, LineJoin::round, 10, {}, 0})
                    .frame(14, 14)
                    .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84).delayed(0.05), done);
    // The ring and the disc are both present at all times and change places by opacity. Swapping
    // one view for the other would leave the animation no common view to work on.
    return ZStack({Shape::circle().strokeBorder(Color(Palette::inkMuted42), 1.6).opacity(done ? 0 : 1),
                   Shape::circle().fill(Color(Palette::blue)).opacity(done ? 1 : 0), mark})
        .animation(todoSpring(reduce), done)
        .frame(20, 20)
        .scaleEffect(scale.get())
        .task(pops.get(), [scale, reduceNow, popped = pops.get() > 0](TaskScope& t) {
          // The task also runs when the tick first appears, with the counter at 0. Without this
          // check it would spring the scale to 1 then and cut into the arrival animation.
          if (!popped) return;
          t.after(0, [scale, reduceNow] {
            withAnimation(*reduceNow ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.56), [&] { scale.set(1.0); });
          });
        })
        .onAppear([scale, reduce, arriving = arriving] {
          // Brings the 0.3 an arriving tick began with up to 1, a moment after the row itself
          // starts to come in. Other ticks are at 1 already.
          if (!arriving || reduce) return;
          withAnimation(Animation::spring(0.46, 0.56).delayed(0.08), [&] { scale.set(1.0); });
        })
        .accessibilityHidden();
  }
};

// The title with its strike line across the first line.
View struckTitle(const std::string& title, bool done, bool expanded, bool reduce) {
  // The strike is laid over the text as a line whose width goes from 0 to the text's own when done
  // turns true. The text keeps its size throughout, so ticking does not move the row.
  const auto t = textStyle(13.5, W::medium, 1.3);
  View text = t.apply(Text(title)).foregroundColor(done ? Palette::inkTertiary : Palette::ink);
  // Expanded, the title takes the width it is offered and as much height as it needs; otherwise it
  // is held to one line and cut at the end.
  text = expanded ? text.fixedSize(false, true) : text.lineLimit(1).truncationMode(TruncationMode::tail);
  text = text.animation(todoSpring(reduce), done);
  const Animation strike = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.38, 0.9).delayed(0.08);
  // The reader supplies the laid-out width, which is not known while the view is being built. The
  // line sits 13.5 × 1.3 × 0.52, about 9.1 points down: just past the middle of a 17.55-point
  // line, and on the first line even when the title wraps.
  View line = GeometryReader([done](const GeometryProxy& g) {
                return Shape::rect()
                    .fill(Color(Palette::inkMuted55))
                    .frame(done ? g.size.width : 0, 1.5)
                    .offset(0, 13.5 * 1.3 * 0.52)
                    .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
              })
                  .allowsHitTesting(false)
                  .animation(strike, done);
  return text.overlay(line, Alignment::topLeading());
}

}  // namespace

// Puts the row together from the tick, a column of title and due label, and a cluster of buttons
// and flag. The wrapping order matters: the collapse comes first, then the hover tracking, and
// last the menu, so hover and right click cover the full row including its padding.
View TodoRowView::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto hovering = ctx.state<bool>("hovering", false);
  const std::string mark = done ? "Mark " + reminder.title + " not done" : "Mark " + reminder.title + " done";
  // The 20-point tick stands in a 22-point column, the same width the composer gives its plus
  // circle, so titles and the text field start at the same place.
  View tick = Button(View(TodoTick{done, arriving}).frame(22, std::nullopt).contentShape(Shape::rect()), onTick)
                  .buttonStyle(PressStyle{0.85})
                  .accessibilityLabel(mark);
  std::vector<View> column;
  View title = struckTitle(reminder.title, done, expanded, reduce).contentShape(Shape::rect()).onTapGesture(onExpand);
  // Only a collapsed title can be cut short, so only then is the full text given as help.
  if (!expanded) title = title.help(reminder.title);
  column.push_back(title);
  if (dueLabel) {
    // Done is tested first: a completed to-do that was overdue shows a grey label, not a red one.
    PaletteColor ink = Palette::inkSecondary;
    if (done) ink = Palette::inkTertiary;
    else if (dueState == RemindersStore::DueState::today) ink = Palette::orange;
    else if (dueState == RemindersStore::DueState::overdue) ink = Palette::red;
    column.push_back(styledText(*dueLabel, textStyle(11.5, W::medium, 1.2)).foregroundColor(ink).lineLimit(1));
  }
  std::vector<View> cluster;
  // The buttons are built only while the pointer is over the row, and not for a row on its way
  // out. The cluster around them keeps a height of 20 in either case, so the row does not grow
  // when they come.
  if (hovering.get() && !leaving) {
    cluster.push_back(View(IconButton{copied ? Glyph::check : Glyph::copy, copied ? "Copied" : "Copy",
                                      IconButton::Size::regular, 13, Font::medium, Palette::inkSecondary, onCopy}));
    cluster.push_back(View(IconButton{Glyph::trash, "Delete", IconButton::Size::regular, 13, Font::medium,
                                      Palette::inkSecondary, onDelete}));
  }
  // Priorities 1 to 4 carry the flag. A priority of 0, or of 5 and above, shows nothing.
  if (reminder.priority >= 1 && reminder.priority <= 4)
    cluster.push_back(glyphs::view(Glyph::flag, 8.4, Font::semibold, 12)
                          .frame(12, 12)
                          .foregroundColor(Palette::orange)
                          .accessibilityHidden()
                          .help("High priority"));
  View row = HStack(VAlign::center, 12,
                    {tick,
                     VStack(HAlign::leading, 2, std::move(column))
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                     HStack(VAlign::center, 0, std::move(cluster)).frame(std::nullopt, 20).animation(todoSpring(reduce), hovering.get())});
  row = todoLeave(row, leaving, EdgeInsets{8, 4, 8, 4}, true).contentShape(Shape::rect()).allowsHitTesting(!leaving);
  // The hover flag is set without animation, and the cluster has its own animation keyed on that
  // flag, so the hover moves the cluster and does not animate the rest of the row.
  row = kitHover(row, true, false, [hovering](bool inside) { withoutAnimation([&] { hovering.set(inside); }); });
  std::vector<MenuItem> menu{{"Copy", onCopy}};
  // The item needs both a callback and an open to-do. The screen passes an empty callback outside
  // the All list, which is how the item stays out of the other lists.
  if (onMoveToTop && !done) menu.push_back({"Move to top", onMoveToTop});
  menu.push_back({"Delete", onDelete, true});
  return withMenu(ctx, row, std::move(menu));
}

// The view holds no text of its own. The field reads and writes the shared draft, and the chips
// and refusal marks come from values the page has worked out, so whatever changes the draft
// elsewhere shows here too.
View TodoComposer::body(Ctx&) const {
  const auto& draft = composer->draft.get();
  // The closures below outlive this call and may outlive this view value, so they hold copies of
  // its members rather than reaching them through the view. The focus binding and the escape
  // callback are copied for the same reason.
  auto box = composer;
  Binding<std::string> text([box] { return box->draft.get().text; },
                            [box](std::string v) {
                              // The whole draft is copied, its text replaced and the draft put
                              // back, so typing leaves the chosen list and due alone.
                              auto d = box->draft.peek();
                              d.text = std::move(v);
                              box->draft.set(std::move(d));
                            });
  const std::string placeholder = "New to-do, like: call the bank tomorrow 9am";
  TextFieldOptions options;
  options.caretColor = Color(Palette::ink);
  options.placeholderColor = Color(Palette::inkTertiary);
  auto focusBinding = focus;
  // The 20-point circle sits in a frame two points wider, the row's column for it, and
  // the whole frame takes the clicks.
  View plus = View(CircleButton{.diameter = 20,
                                .fill = Color(Palette::blue.opacity(0.2)),
                                .glyph = Glyph::plus,
                                .ink = Palette::blueLight,
                                .hitWidth = 22,
                                .label = "New to-do",
                                .action = [focusBinding] { focusBinding.set(true); }});
  auto escape = onEscape;
  View field = textStyle(13.5, W::medium, 1.3)
                   .apply(TextField(text, placeholder, options))
                   .foregroundColor(Palette::ink)
                   .focused(focus)
                   .onSubmit(onSubmit)
                   .onKeyPress([escape](const KeyEvent& e) {
                     // Answering false passes the key on, so ordinary typing still reaches the
                     // field. Escape counts as handled even when no callback was given.
                     if (e.key != Key::escape) return false;
                     if (escape) escape();
                     return true;
                   })
                   .accessibilityLabel(placeholder)
                   .frame(FrameSpec().minWidth(120).maxWidth(infinity));
  std::vector<View> line{plus, field};
  const auto chipStyle = HalvoType::tag;
  // Present only when the page has a due to show. The fixed size further down keeps the due from
  // being squeezed; where room is short the field and the list chip have to give way.
  if (chip) {
    View label = HStack(VAlign::center, 5,
                        {glyphs::view(Glyph::calendar, 11 * 0.7 * glyphs::sizeFactor(Glyph::calendar), Font::semibold, 11)
                             .accessibilityHidden(),
                         chipStyle.apply(Text(*chip)).lineLimit(1)})
                     .foregroundColor(Palette::orangeLight);
    label = kitChip(label, ChipStyle{22, 9, 9, std::nullopt}, Color(Palette::orange.opacity(0.18))).contentShape(Shape::capsule());
    line.push_back(Button(label, onChooseDue)
                       .buttonStyle(PressStyle{0.95})
                       .help("Change the due")
                       .modifier(FocusInEffect{0, 0, 0.8, SpringConfig{0.46, 0.56}})
                       .fixedSize()
                       .id(ViewId("due-chip")));
  }
  if (composing) {
    // A refusal marks one place. Any kind but save reddens the edge of this chip; a save refusal
    // reddens the edge of the whole composer instead.
    const bool listRefused = refusal && refusal->kind != TodoRefusal::Kind::save;
    // As wide as the name, up to 140 points; a longer name is cut inside. The 9 points
    // either side are inside that width, so the chip's own sides are none.
    View label = hugUpTo(140, {HStack(VAlign::center, 5,
                                      {Shape::circle().fill(Color(Tint::of((listColour ? *listColour : kLabelGrey).opacity(1)))).frame(6, 6),
                                       chipStyle.apply(Text(listName)).lineLimit(1).truncationMode(TruncationMode::tail)})
                                   .padding(Edge::horizontal, 9)})
                     .foregroundColor(Palette::inkSecondary);
    // The edge is drawn at all times and goes from opacity 0 to 0.7 when the list is refused, so
    // the chip keeps its size as the mark comes and goes.
    label = kitChip(label, ChipStyle{22, 0, 0, std::nullopt, 1.5}, Color(Palette::hairline), Color(Palette::red.opacity(listRefused ? 0.7 : 0)))
                .contentShape(Shape::capsule());
    line.push_back(Button(label, onChooseList)
                       .buttonStyle(PressStyle{0.95})
                       .help(listName)
                       .modifier(FocusInEffect{0, 0, 0.8, SpringConfig{0.46, 0.56}})
                       .layoutPriority(1)
                       .id(ViewId("list-chip")));
  }
  (void)draft;
  // Without a refusal both this and the chip's test are false and neither edge shows. The
  // composer's edge lies over the field and takes no clicks, so the text stays reachable under it.
  const bool saveRefused = refusal && refusal->kind == TodoRefusal::Kind::save;
  return HStack(VAlign::center, 12, std::move(line))
      .padding(EdgeInsets{8, 4, 8, 4})
      .overlay(Shape::roundedRect(12).strokeBorder(Color(Palette::red.opacity(saveRefused ? 0.7 : 0)), 1.5).allowsHitTesting(false))
      .opacity(enabled ? 1 : 0.32)
      .disabled(!enabled);
}

namespace {

// The cast cuts off whatever is finer than the clock's tick. Going to a date and back with the
// function below can therefore lose less than one tick.
Date remindersDateOf(double seconds) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}
// The inverse of the function above: seconds, with their fraction, counted from the same epoch.
double remindersSecondsOf(Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); }

// Only the chosen segment carries a count, and only once access is granted; the other two show
// their title alone. Without access the control is disabled as well.
View segmentPills(const std::shared_ptr<RemindersScreenBody>& page, bool granted) {
  using Pills = SegmentPills<SmartList>;
  const SmartList chosen = page->list.get();
  std::vector<Pills::Segment> segments;
  for (const auto& [value, title] : std::vector<std::pair<SmartList, std::string>>{
           {SmartList::today, "Today"}, {SmartList::scheduled, "Schedule"}, {SmartList::all, "All"}})
    segments.push_back({value, title, value == chosen && granted ? std::optional<long long>(page->segmentCount()) : std::nullopt});
  // A choice goes through the page's choose rather than straight into the list value, so whatever
  // the page does on a change of list happens for a click here as it does for the empty state's
  // button.
  Binding<SmartList> selection([page] { return page->list.get(); }, [page](SmartList v) { page->choose(v); });
  // The page's own reading of reduce motion, which its services give it.
  return View(Pills{std::move(segments), selection, "Lists"}).env(env::reduceMotion, page->reduceMotion()).disabled(!granted);
}

// The heading above one list's to-dos: its dot, its name and its count, with a right-click menu
// that deletes the list's to-dos. It leaves by the same collapse as the rows, without their
// hairline.
struct TodoListHeading {
  std::string name;
  std::optional<PaletteColor> colour;
  int open = 0;
  bool leaving = false;
  std::function<void()> onDeleteAll;
  View body(Ctx& ctx) const {
    auto countStyle = textStyle(12, W::semibold, 1.0, 0, Palette::inkTertiary);
    // Tabular digits share one width, so the count does not jitter as it goes from, say, 11 to 10.
    countStyle.numerals = HalvoType::Numerals::tabular;
    View row = HStack(VAlign::center, 6,
                      {Shape::circle().fill(Color(Tint::of((colour ? *colour : Palette::inkSecondary).opacity(1)))).frame(7, 7),
                       styledText(name, textStyle(12, W::semibold, 1.0, 0, Palette::inkSecondary)).lineLimit(1),
                       styledText(std::to_string(open), countStyle), Spacer(0)});
    row = todoLeave(row, leaving, EdgeInsets{10, 4, 2, 4}, false).contentShape(Shape::rect()).allowsHitTesting(!leaving);
    // For a list called Work the item reads: Delete all in “Work”. The name is captured in the
    // action by the screen, so the menu text and the list acted on come from the same item.
    std::string title = "Delete all in \u201C";
    title += name;
    title += "\u201D";
    return withMenu(ctx, row, {{title, onDeleteAll, true}}).accessibilityElement(AccessibilityChildren::combine);
  }
};

// One frame for the permission and empty messages, so they all take the full width and the same
// space above and below.
View centredState(SurfaceState state) {
  return View(SurfaceStateView{std::move(state), SurfaceStateView::Layout::regular, std::nullopt})
      .frame(FrameSpec().maxWidth(infinity))
      .padding(Edge::vertical, 24);
}

// The message depends on whether an open to-do exists anywhere, not just in the chosen list. With
// three open to-dos and none due, Today says that nothing is due and offers to show all. With
// every to-do completed, the same list says all clear and offers nothing.
View emptyState(const std::shared_ptr<RemindersScreenBody>& page) {
  const auto& all = page->store()->reminders.get();
  const bool open = std::ranges::any_of(all, [](const RemindersStore::Reminder& r) { return !r.completed; });
  const SmartList l = page->list.get();
  auto showAll = SurfaceState::Action{"Show all", [page] { page->choose(SmartList::all); }};
  if (open && l == SmartList::today) return centredState({SurfaceState::Kind::empty, Glyph::done, "Nothing due today.", showAll});
  if (open && l == SmartList::scheduled)
    return centredState({SurfaceState::Kind::empty, Glyph::calendar, "Nothing has a due yet.", showAll});
  return centredState({SurfaceState::Kind::empty, Glyph::done, "All clear. Nothing on your list.", std::nullopt});
}

// Emptying takes two clicks. The first only sets confirmsEmpty, which swaps Empty for Cancel and a
// destructive button; that second button empties the store's trash and clears the flag again, so
// the next visit starts with Empty.
View trashPanel(const std::shared_ptr<RemindersScreenBody>& page) {
  auto store = page->store();
  const auto& trash = store->trash.get();
  const bool armed = page->confirmsEmpty.get();
  const bool reduce = page->reduceMotion();
  auto small = [](const char* title, HalvoButton::Kind kind, std::function<void()> action) {
    HalvoButton b;
    b.title = title;
    b.kind = kind;
    b.size = HalvoButton::Size::small;
    b.action = std::move(action);
    return View(b).fixedSize();
  };
  std::vector<View> header{styledText("Trash", HalvoType::sectionLabel), Spacer(8)};
  if (!armed) {
    header.push_back(small("Empty", HalvoButton::Kind::secondary(), [page] { withoutAnimation([&] { page->confirmsEmpty.set(true); }); })
                         .id(ViewId("trash-empty")));
  } else {
    header.push_back(small("Cancel", HalvoButton::Kind::secondary(), [page] { withoutAnimation([&] { page->confirmsEmpty.set(false); }); }));
    header.push_back(small("Empty trash?", HalvoButton::Kind::destructive(), [page, store, reduce] {
                       withAnimation(todoSpring(reduce), [&] {
                         store->emptyTrash();
                         page->confirmsEmpty.set(false);
                       });
                     }).id(ViewId("trash-empty")));
  }
  std::vector<View> rows{HStack(VAlign::center, 8, std::move(header)).padding(EdgeInsets{0, 4, 4, 4})};
  // The button actions below copy the entry. A reference into the trash could dangle by the time
  // of the click, because restoring or forgetting another entry changes the list.
  for (const auto& entry : trash) {
    TextSpan title(entry.title);
    title.strikethrough = Color(Palette::inkMuted55);
    std::vector<View> line{
        textStyle(13.5, W::medium, 1.3, 0, Palette::inkSecondary).apply(Text({title})).lineLimit(1), Spacer(6),
        small("Restore", HalvoButton::Kind::secondary(), [page, store, entry, reduce] {
          // The result is carried out of the animation block in a local, so that the sentence
          // about a failed restore is said after the block and only when the store reports
          // failure.
          bool restored = false;
          withAnimation(todoSpring(reduce), [&] { restored = store->restore(entry); });
          if (!restored) sayOnPage(*page, TodoWords::restoreFailed);
        }),
        View(IconButton{Glyph::xmark, "Delete for good", IconButton::Size::regular, 12, Font::medium, Palette::inkSecondary,
                        [store, entry, reduce] { withAnimation(todoSpring(reduce), [&] { store->forget(entry); }); }})};
    // The prefix keeps the trash rows' ids apart from those of the list's own rows, which share
    // the same scrolling list.
    rows.push_back(HStack(VAlign::center, 8, std::move(line)).padding(EdgeInsets{2, 4, 2, 4}).id(ViewId("trash:" + entry.id)));
  }
  return VStack(HAlign::leading, 0, std::move(rows))
      .padding(8)
      .background(Shape::roundedRect(14).fill(Color(Palette::hairline)))
      .id(ViewId("trash-panel"));
}

// Builds one of four faces by the kind of details and wraps it in the same raised plate. The faces
// lead to one another through the page: choose opens the other three, and their way back is
// showDetails with choose.
View detailsSheet(Ctx& ctx, const std::shared_ptr<RemindersScreenBody>& page, const TodoDetails& details) {
  auto store = page->store();
  auto box = store->composer;
  const auto& draft = box->draft.get();
  // Every change of list or due from this sheet goes through here: copy the draft, change the
  // copy, set it back whole. The text typed so far is carried along unchanged.
  auto setDraft = [box](const std::function<void(TodoDraft&)>& change) {
    auto d = box->draft.peek();
    change(d);
    box->draft.set(std::move(d));
  };
  View face = EmptyView();
  const auto labelStyle = textStyle(11, W::semibold, 1.0, 0, Palette::inkTertiary);
  auto strip = [](std::vector<View> pills) {
    return ScrollView(HStack(VAlign::center, 6, std::move(pills)), Axis::horizontal);
  };
  // An unknown colour stays empty, which leaves the pill to draw itself without one. A known one
  // is made fully opaque.
  auto colourOf = [store](const std::string& name) -> std::optional<PaletteColor> {
    const auto c = store->listColour(name);
    if (!c) return std::nullopt;
    return PaletteColor(c->red, c->green, c->blue, 1);
  };
  switch (details.kind) {
    case TodoDetails::Kind::choose: {
      const auto fallback = page->defaultListName();
      std::vector<View> lists;
      // The first pill stands for the default list. It is on when the draft names no list, and
      // choosing it clears the name rather than writing the default's own, so the draft goes on
      // following the default.
      lists.push_back(View(ChoicePill{fallback.value_or("Default list"), fallback ? colourOf(*fallback) : std::nullopt,
                                      !draft.list, false, std::nullopt,
                                      [setDraft] { setDraft([](TodoDraft& d) { d.list.reset(); }); }}));
      for (const auto& name : store->lists.get()) {
        // Names are compared by their list key, not letter by letter, and the default list is
        // passed over because the first pill already stands for it.
        if (fallback && RemindersStore::listKey(name) == RemindersStore::listKey(*fallback)) continue;
        const bool on = draft.list && RemindersStore::listKey(*draft.list) == RemindersStore::listKey(name);
        View pill = View(ChoicePill{name, colourOf(name), on, false, std::nullopt,
                                    [setDraft, name] { setDraft([&](TodoDraft& d) { d.list = name; }); }})
                        .id(ViewId("list:" + name));
        std::string remove = "Delete \u201C";
        remove += name;
        remove += "\u201D\u2026";
        // The menu does not delete anything. It turns the sheet to the question for this list, and
        // the deletion waits for the button there.
        lists.push_back(withMenu(ctx, pill, {{remove, [page, name] { page->showDetails(TodoDetails::deleteList(name)); }, true}}));
      }
      lists.push_back(View(ChoicePill{"New list", std::nullopt, false, true, Glyph::plus, [page] { page->startNewList(); }}));
      using C = TodoDraft::DueChoice;
      std::vector<View> dues;
      for (const auto& [choice, title] : std::vector<std::pair<C, std::string>>{
               {C::none, "None"}, {C::today, "Today"}, {C::tomorrow, "Tomorrow"}, {C::nextWeek, "Next week"}})
        dues.push_back(View(ChoicePill{title, std::nullopt, draft.due == choice, false, std::nullopt, [setDraft, c = choice] {
          // A fixed choice also drops the picked date. Leaving it would keep a day in the draft
          // that no longer matches the pill that is on.
          setDraft([&](TodoDraft& d) {
            d.due = c;
            d.customDue.reset();
          });
        }}));
      // The day is named only when the draft is set to custom and holds a date; both are tested
      // because the date is optional and is read directly afterwards.
      const std::string custom = draft.due == C::custom && draft.customDue
                                     ? dueDayLabel(*draft.customDue, page->now(), page->services().calendar, page->services().locale)
                                     : "Pick a day";
      dues.push_back(View(ChoicePill{custom, std::nullopt, draft.due == C::custom, false, Glyph::calendar,
                                     [page] { page->startCustomDue(); }}));
      face = VStack(HAlign::leading, 10,
                    {HStack(VAlign::center, 10, {styledText("List", labelStyle).frame(30, std::nullopt, Alignment::leading()), strip(std::move(lists))}),
                     HStack(VAlign::center, 10, {styledText("Due", labelStyle).frame(30, std::nullopt, Alignment::leading()), strip(std::move(dues))})});
      break;
    }
    case TodoDetails::Kind::newList: {
      Binding<std::string> name([page] { return page->newListName.get(); }, [page](std::string v) { page->newListName.set(std::move(v)); });
      Binding<bool> naming([page] { return page->namingList.get(); }, [page](bool v) { page->namingList.set(v); });
      TextFieldOptions options;
      options.caretColor = Color(Palette::ink);
      options.placeholderColor = Color(Palette::inkTertiary);
      HalvoButton create;
      create.title = "Create";
      create.kind = HalvoButton::Kind::primary();
      create.size = HalvoButton::Size::small;
      create.action = [page] { page->submitNewList(); };
      HalvoButton cancel;
      cancel.title = "Cancel";
      cancel.size = HalvoButton::Size::small;
      cancel.action = [page] { page->showDetails(TodoDetails::choose()); };
      const auto typed = page->newListName.get();
      // A name of nothing but spaces or tabs counts as blank and disables Create, just as an empty
      // one does.
      const bool blank = platform::trimmedOfSpacesAndTabs(typed).empty();
      face = HStack(VAlign::center, 8,
                    {textStyle(13.5, W::medium, 1.3)
                         .apply(TextField(name, "New list name", options))
                         .foregroundColor(Palette::ink)
                         .focused(naming)
                         .onSubmit([page] { page->submitNewList(); })
                         .onKeyPress([page](const KeyEvent& e) {
                           // Escape goes back one step, to the list and due choices, and is marked
                           // as handled so that it does not travel on and close more than this
                           // face.
                           if (e.key != Key::escape) return false;
                           page->showDetails(TodoDetails::choose());
                           return true;
                         })
                         .frame(FrameSpec().maxWidth(infinity))
                         .id(ViewId("new-list-name")),
                     View(create).fixedSize().disabled(blank), View(cancel).fixedSize()});
      break;
    }
    case TodoDetails::Kind::deleteList: {
      HalvoButton cancel;
      cancel.title = "Cancel";
      cancel.size = HalvoButton::Size::small;
      cancel.action = [page] { page->showDetails(TodoDetails::choose()); };
      HalvoButton remove;
      remove.title = "Delete";
      remove.kind = HalvoButton::Kind::destructive();
      remove.size = HalvoButton::Size::small;
      // The name is copied into the action, since details is a reference that need not last until
      // the click.
      remove.action = [page, name = details.list] { page->confirmDeleteList(name); };
      std::string question = "Delete \u201C";
      question += details.list;
      question += "\u201D and all its to-dos?";
      face = HStack(VAlign::center, 8,
                    {glyphs::view(Glyph::trash, 9.1, Font::medium, 13).frame(13, 13).foregroundColor(Palette::red).accessibilityHidden(),
                     styledText(question, HalvoType::label).foregroundColor(Palette::ink).lineLimit(2), Spacer(6),
                     View(cancel).fixedSize(), View(remove).fixedSize()});
      break;
    }
    // The grid and the time field edit one value, the page's due draft: the first changes the day,
    // the second the time. The to-do's own draft is not touched until Set calls commitCustomDue.
    case TodoDetails::Kind::pickDue: {
      const auto& s = page->services();
      const double at = page->dueDraft.get();
      // The calendar is built from the page's locale and time zone, and both controls get the same
      // one, so a day picked in the grid and a time set beside it are read in the same zone.
      const GridCalendar calendar{s.locale, s.calendar.timeZone};
      // The draft is held in seconds; the grid and the time field work on dates.
      Binding<Date> dueDate([page] { return remindersDateOf(page->dueDraft.get()); },
                          [page](Date d) { page->dueDraft.set(remindersSecondsOf(d)); });
      HalvoButton set;
      set.title = "Set";
      set.kind = HalvoButton::Kind::primary();
      set.size = HalvoButton::Size::small;
      set.action = [page] { page->commitCustomDue(); };
      // Days before today cannot be picked; a picked day keeps the draft's time.
      View grid = View(MonthGrid{dueDate, remindersDateOf(page->now()), {}, [page] { page->showDetails(TodoDetails::choose()); }, nullptr,
                                 calendar})
                      .frame(234, std::nullopt)
                      .id(ViewId("due-grid"));
      face = HStack(VAlign::top, 16,
                    {grid, VStack(HAlign::leading, 10,
                                  {styledText("Due", labelStyle), View(TimeField{dueDate, kRemindersDueStepMinutes, calendar, s.locale}).fixedSize(),
                                   styledText(dueDayLabel(at, page->now(), s.calendar, s.locale),
                                         HalvoType::caption),
                                   View(set).fixedSize()})});
      break;
    }
  }
  return face.padding(12)
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .background(Shape::roundedRect(16).fill(Color(Palette::surfaceRaised)))
      .id(ViewId("details-sheet"));
}

// With nothing completed the line is just the count, 0 completed, since there is nothing to show
// or clear. With three completed and showing it reads 3 completed · Hide · Clear; hidden, it ends
// after Show.
View foot(const std::shared_ptr<RemindersScreenBody>& page) {
  const int n = page->completedCount();
  const bool shows = page->showCompleted();
  const auto footStyle = HalvoType::captionLabel;
  // The count rolls its digits as to-dos are completed or cleared.
  std::vector<View> parts{footStyle.apply(View(RollingText{std::to_string(n)})), styledText("\u00A0completed", footStyle)};
  if (n > 0) {
    parts.push_back(styledText(" \u00B7 ", footStyle));
    parts.push_back(View(FootLink{shows ? "Hide" : "Show", [page] { page->toggleShowCompleted(); }}));
    if (shows) {
      parts.push_back(styledText(" \u00B7 ", footStyle));
      parts.push_back(View(FootLink{"Clear", [page] { page->clearCompleted(); }}));
    }
  }
  // The spacer takes up the free width, which puts the trash link at the right end. That link
  // appears only while the trash holds something.
  parts.push_back(Spacer(8));
  if (const auto& trash = page->store()->trash.get(); !trash.empty())
    parts.push_back(View(FootLink{"Trash " + std::to_string(trash.size()), [page] { page->toggleTrash(); }}));
  return HStack(VAlign::center, 0, std::move(parts)).padding(EdgeInsets{2, 4, 2, 4}).padding(Edge::top, 8);
}

}  // namespace

void sayOnPage(const RemindersScreenBody& page, const std::string& sentence) { page.say(sentence); }

// Lays out the pills, the content, the composer with its refusal line and sheet, and the foot,
// then caps the whole at a ceiling. The page object holds the state and takes the actions; this
// body reads from it and hands it callbacks.
View RemindersScreen::body(Ctx& ctx) const {
  auto page = model;
  // A model given from outside wins. Otherwise the factory's page is kept under a key in the
  // context, so that rebuilding the view finds the same page and its state. With neither, nothing
  // is drawn.
  if (!page && makeModel) page = ctx.object<RemindersScreenBody>("page", [this] { return makeModel(); });
  if (!page) return EmptyView();
  page->holdOn(ctx.envObjectPtr<NotchViewModel>());
  const bool reduce = page->reduceMotion();
  auto store = page->store();
  const auto access = store->access.get();
  const bool granted = access == RemindersStore::Access::granted;
  const auto items = page->rows();
  // The ids of rows and headings still being shown while they collapse. They are the ids that
  // item.id() gives, so the same test below serves both kinds.
  const auto leavingIDs = page->leavingIDs();
  const double now = page->now();
  const auto& s = page->services();

  std::vector<View> children;
  children.push_back(segmentPills(page, granted)
                         .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
                         .padding(Edge::bottom, 12));

  View content = EmptyView();
  // Access is settled first, because without it an empty list says nothing about the to-dos. After
  // that comes the empty message, and last the list itself.
  if (access == RemindersStore::Access::unknown) {
    content = centredState({SurfaceState::Kind::needsPermission, Glyph::permission, "Halvo can't see your to-dos yet.",
                            SurfaceState::Action{"Turn on Reminders access", [page] { page->requestAccess(); }}});
  } else if (access == RemindersStore::Access::denied) {
    content = centredState({SurfaceState::Kind::needsPermission, Glyph::permission,
                            page->privacyUnopened.get() ? RemindersScreenBody::privacyUnopenedSentence
                                                        : std::string("Halvo can't see your to-dos."),
                            SurfaceState::Action{"Open Privacy Settings", [page] { page->openPrivacySettings(); }}});
  } else if (items.empty() && !(page->showsTrash.get() && !store->trash.get().empty())) {
    content = emptyState(page);
  } else {
    std::vector<View> list;
    // The list can be empty here only because the open trash has entries. The message then stands
    // above the trash panel instead of filling the page.
    if (items.empty()) list.push_back(emptyState(page));
    const bool inAll = page->list.get() == SmartList::all;
    for (const auto& item : items) {
      const std::string id = item.id();
      const bool gone = leavingIDs.contains(id);
      if (item.kind == Item::Kind::heading) {
        list.push_back(View(TodoListHeading{item.name, item.colour, item.open, gone, [page, name = item.name] { page->deleteAll(name); }})
                           .id(ViewId(id))
                           .transition(Transition::identity()));
        continue;
      }
      // A copy, because the row's callbacks hold it and run long after the items of this pass are
      // gone.
      const auto r = item.reminder;
      // Either flag is enough: the item can count as done while its reminder is not marked
      // completed. The same value goes to the tick callback, so the page learns which state the
      // user saw when clicking.
      const bool done = item.done || r.completed;
      const bool arriving = std::ranges::find(page->justFiled.get(), r.id) != page->justFiled.get().end();
      TodoRowView row{r,
                      done,
                      RemindersStore::dueLabel(r, now, s.calendar, s.locale),
                      RemindersStore::dueState(r, now, s.calendar),
                      page->expanded.get().contains(r.id),
                      arriving,
                      page->copied.get() == r.id,
                      gone,
                      [page, r, done] { page->tick(r, done); },
                      [page, r] { page->toggleExpanded(r); },
                      [page, r] { page->copy(r); },
                      [page, r] { page->remove(r); },
                      inAll ? std::function<void()>([page, r] { page->moveToTop(r); }) : std::function<void()>()};
      View v(row);
      if (arriving) v = v.modifier(FocusInEffect{0, -8, 0.98, SpringConfig{0.46, 0.84}});
      // Order can be changed by hand only in All, and only among open to-dos that are staying.
      // Other rows are neither drag sources nor drop targets.
      const bool draggable = inAll && !done && !gone;
      if (draggable) {
        const auto dragging = page->dragging.get();
        // Dragged as its id in plain text; each such row it enters is a drop target that
        // moves the dragged to-do to its place while the drag goes on.
        auto targeted = ctx.state<bool>("dropTarget:" + r.id, false);
        Binding<bool> over([targeted] { return targeted.get(); }, [targeted, page, r](bool on) {
          targeted.set(on);
          // Only entering moves the dragged to-do; leaving a row just clears its flag. Acting on
          // both would move it twice for one row passed.
          if (on) page->dropEntered(r);
        });
        v = v.opacity(dragging == r.id ? 0.45 : 1)
                .onDragSource(
                    [page, id = r.id] {
                      page->dragStarted(id);
                      DropPayload p;
                      p.text = id;
                      return p;
                    },
                    [page](bool) { page->dragEnded(); }, RemindersScreenBody::dragStartPoints)
                .onDrop({DropType::plainText}, over, [page](const DropPayload&, Point) {
                  // The to-do reached its place while rows were being entered, so the drop has
                  // nothing left to move. It ends the drag and reports the drop as accepted. The
                  // source's own end callback calls dragEnded too, so that call has to stand being
                  // repeated.
                  page->dragEnded();
                  return true;
                });
      }
      list.push_back(v.id(ViewId(id)).transition(Transition::identity()));
    }
    if (page->showsTrash.get()) list.push_back(trashPanel(page).padding(Edge::top, 8).transition(Transition::opacity()));
    // The list reveals the store's to-do when it comes (access given, the to-do arrived after
    // the page did) and whenever that to-do changes while it shows.
    content = View(FadingScroll{ListRows(HAlign::center, 0, std::move(list)), page->listProxy})
                  .onAppear([page, store] { page->revealTask(store->revealTaskID.peek()); })
                  .onChange<std::optional<std::string>>(store->revealTaskID.get(),
                                                        [page](const std::optional<std::string>&, const std::optional<std::string>& id) {
                                                          page->revealTask(id);
                                                        });
  }
  // Marks this child for the ceiling layout as the one that scrolls. The pills, composer and foot
  // carry no such mark, so it is the list that gives up height when the page is too tall.
  children.push_back(content.layoutValue(ScrollsUnderCeiling, true));

  std::vector<View> composerSection;
  Binding<bool> focus([page] { return page->composing.get(); },
                      [page](bool v) {
                        // The holding state is worked out after the new focus is stored, since it
                        // may depend on it.
                        page->composing.set(v);
                        page->updateHolding();
                      });
  // The composer counts as composing while it has the focus, while a sheet is open or while it
  // holds text. Clicking into a sheet takes the focus away, yet the list chip stays.
  composerSection.push_back(View(TodoComposer{store->composer, page->dueChip(), page->listChipName(), page->listChipColour(),
                                              page->composing.get() || page->details.get().has_value() ||
                                                  !store->composer->draft.get().text.empty(),
                                              page->refusal.get(), granted, focus, [page] { page->submit(); },
                                              [page] { page->escapeComposer(); },
                                              [page] { page->toggleDetails(TodoDetails::choose()); },
                                              [page] { page->toggleDetails(TodoDetails::choose()); }})
                                .onChange<std::string>(store->composer->draft.get().text, [page](const std::string&, const std::string&) {
                                  page->draftChanged();
                                }));
  if (const auto& refusal = page->refusal.get()) {
    std::vector<View> line{styledText(refusal->sentence(), textStyle(11.5, W::regular, 1.3, 0, Palette::red)).fixedSize(false, true).layoutPriority(1),
                           Spacer()};
    // Only a save refusal gets a button beside its sentence; for the other kinds the marked list
    // chip is already the thing to click.
    if (refusal->kind == TodoRefusal::Kind::save) {
      HalvoButton choose;
      choose.title = "Choose a list";
      choose.size = HalvoButton::Size::small;
      // It opens the list row: a sheet the list chip opened before the refusal stays up.
      choose.action = [page] { page->showDetails(TodoDetails::choose()); };
      line.push_back(View(choose).fixedSize());
    }
    composerSection.push_back(HStack(VAlign::center, 10, std::move(line)).padding(Edge::horizontal, 4).transition(Transition::opacity()).id(ViewId("refusal-line")));
  }
  if (const auto& details = page->details.get())
    composerSection.push_back(detailsSheet(ctx, page, *details).transition(Transition::opacity()));
  // Two animations are needed because the sheet and the refusal line come and go separately, and
  // each animation is keyed on one of the two values.
  children.push_back(VStack(HAlign::leading, 8, std::move(composerSection))
                         .animation(todoSpring(reduce), page->details.get())
                         .animation(todoSpring(reduce), page->refusal.get())
                         .padding(Edge::top, 8));
  if (granted) children.push_back(foot(page));

  const double module = s.modulePanelHeight ? s.modulePanelHeight() : 0;
  // With a module panel of 600 the page may reach 650, and 93 points above the list come off,
  // leaving 557. A module of 500 gives 550, below the shortest panel, so 622 less 93 leaves 529. A
  // missing height callback counts as 0 and also gives 529.
  const double ceiling = std::max(module + kPanelOverModule, kShortestPanel) - kAboveList;
  // The leaving plate is drawn while a height is held, but not while the page reports its plate in
  // flight, so that two plates are not seen at once.
  const bool drawLeave = page->held.get().has_value() && !page->plateFlying();
  // The height is measured inside the holding frame set below. Measured outside it, a held height
  // would be reported back as the page's own and could not shrink again.
  View laid = ceilingLayout(ceiling, std::move(children)).onFrame([page](Rect r) { page->laidOut = r.height(); });
  // The negative inset makes the shape 18 points larger on every side than what it stands behind.
  // Plate and cover are both built on every pass and only their opacity changes, so the layout is
  // the same whether or not they show.
  View leavePlate = Shape::roundedRect(22).inset(-18).fill(Color(Palette::surface)).opacity(drawLeave ? 1 : 0).allowsHitTesting(false).accessibilityHidden();
  View leaveCover = Shape::rect().inset(-18).fill(Color(Palette::black)).opacity(drawLeave ? 1 : 0).allowsHitTesting(false).accessibilityHidden();
  FrameSpec holdSpec = FrameSpec().maxWidth(infinity).alignment(Alignment::top());
  // A least height, not a fixed one: shorter content is held at this height and stays at the top,
  // while taller content can still grow past it.
  if (const auto h = page->held.get()) holdSpec = holdSpec.minHeight(*h);
  // The order sets the layers. The plate lies behind the content at its own height; the frame then
  // stretches to the held height, and the black cover added after it lies behind both and fills
  // that taller area.
  return laid.background(leavePlate, Alignment::top())
      .frame(holdSpec)
      .background(leaveCover, Alignment::top())
      .onChange<std::int64_t>(s.jotFocus ? s.jotFocus->focusRequest.get() : std::int64_t(0), [page](const std::int64_t&, const std::int64_t&) { page->answerJot(); })
      .onAppear([page] { page->appear(); })
      .onDisappear([page] { page->disappear(); })
      .accessibilityElement(AccessibilityChildren::contain);
}

}  // namespace halvo
