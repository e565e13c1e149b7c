// The tasks segment's views: the add row or the new-list row, the list-and-due panel, and
// the to-dos by list (or the access notice, or the empty state).
#include "features/jot/TasksSegment.hpp"

#include <algorithm>

#include "features/clipboard/ClipAge.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/HalvoTimeField.hpp"
#include "kit/controls/InsetTextEditor.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/MiniMonthGrid.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Controls.hpp"
#include "ui/EdgeMove.hpp"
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
using DueChoice = TodoDraft::DueChoice;

namespace {

constexpr double kTickEase = 0.2;  // seconds
constexpr double kDragStartPoints = 6;  // a press moves this far before it drags the row

// The panel's list and due chips: 22 points high, 9 either side.
constexpr ChipStyle kTasksChoiceChip{22, 9, 9, std::nullopt};
// The wide buttons under the panel's rows (Set, Delete): 26 points high, 12 either side.
constexpr ChipStyle kTasksWideChip{26, 12, 12, std::nullopt};

Color colourOf(const std::optional<platform::CalendarColor>& c) {
  // A list without a known colour gets the faint grey of the icons. A known one is always drawn
  // opaque, as alpha is fixed at 1.
  return c ? Color{c->red, c->green, c->blue, 1} : jot::faint;
}

View failureBorder(View v, bool failed) {
  // The border is there in both states and only its colour changes, so a failure moves nothing in
  // the row. Hit testing is off because the overlay lies on top of the field and buttons and would
  // otherwise take their clicks.
  return v.overlay(Shape::capsule().strokeBorder(failed ? jot::red.opacity(0.7) : Color(Palette::clear), 1).allowsHitTesting(false));
}

View addRow(const std::shared_ptr<TasksSegmentModel>& m) {
  auto store = m->store();
  auto box = store->composer;
  const auto& draft = box->draft.get();
  const bool granted = store->access.get() == RemindersStore::Access::granted;
  const bool picking = m->pickingDetails.get();
  // The setter copies the whole draft, replaces the text and sets it back, so the list and due
  // date chosen in the panel survive each keystroke. It reads the draft afresh on each call, as
  // the one seen while building may be out of date by then. The closures hold the composer by
  // shared_ptr, which keeps it alive as long as the field.
  Binding<std::string> text([box] { return box->draft.get().text; },
                            [box](std::string v) {
                              auto d = box->draft.peek();
                              d.text = std::move(v);
                              box->draft.set(std::move(d));
                            });
  Binding<bool> focus([m] { return m->addFieldFocused.get(); }, [m](bool v) { m->addFieldFocused.set(v); });
  View field = TextField(text, "Add a task\u2026", fieldOptions())
                   .font(Font::system(11.5))
                   .foregroundColor(jot::bright)
                   .focused(focus)
                   .onSubmit([m] { m->submit(); })
                   .accessibilityLabel("Add a task\u2026")
                   .frame(FrameSpec().maxWidth(infinity));
  // The chip sums up the draft's list and due date and opens or closes the panel. Its dot follows
  // the draft's list, and the chevron turns by 180 degrees while the panel is open.
  View chipLabel = kitChip(HStack(VAlign::center, 5,
                                  {Shape::circle().fill(colourOf(m->listColour(draft.list))).frame(6, 6),
                                   words(m->chipText(), 9.5, Font::semibold, picking ? jot::bright : jot::soft).lineLimit(1),
                                   icon(jot::chevronDownIcon, 7, 2.4, jot::faint).rotationEffect(Angle::degrees(picking ? 180 : 0))}),
                           ChipStyle{22, 8, 8, std::nullopt}, jot::chipFill)
                       .contentShape(Shape::capsule());
  std::vector<View> items{icon(jot::listIcon, 11, 1.9, jot::faint), field,
                          plainButton(picking ? jot::withBar(chipLabel) : chipLabel, [m] { m->togglePanel(); })
                              .help("Choose list and due date")
                              .fixedSize()
                              .id(ViewId("list-due-chip"))};
  // The pill depends on the raw text, so a draft of blanks alone shows it too. It calls the same
  // submit as the Return key, which leaves the decision about what counts as a task to the model.
  if (!draft.text.empty())
    items.push_back(Button(jot::addPillLabel(), [m] { m->submit(); }).buttonStyle(CapButtonStyle{7}).accessibilityLabel("Add"));
  View row = fieldWell(HStack(VAlign::center, 7, std::move(items)).padding(Edge::horizontal, 10).frame(std::nullopt, 30),
                       Shape::capsule());
  // Every access state but granted dims and disables the row, not just denied. The notice in place
  // of the list is for denied alone, so before access is settled the row can be dimmed with no
  // notice below it.
  return failureBorder(row, m->addFailed.get()).opacity(granted ? 1 : 0.5).disabled(!granted).id(ViewId("add-row"));
}

View newListRow(const std::shared_ptr<TasksSegmentModel>& m) {
  Binding<std::string> name([m] { return m->newListName.get(); }, [m](std::string v) { m->newListName.set(std::move(v)); });
  Binding<bool> focus([m] { return m->listFieldFocused.get(); }, [m](bool v) { m->listFieldFocused.set(v); });
  const std::string typed = m->newListName.get();
  // Spaces of every width count as blank, as the store's own trim does.
  const bool blank = platform::trimmedOfSpaces(typed).empty();
  View create = kitChip(words("Create", 10, Font::semibold, blank ? jot::faint : jot::bright), jot::actionChip,
                        blank ? Palette::clear : jot::chipFill);
  std::vector<View> items{
      icon(jot::plusIcon, 11, 1.9, jot::faint),
      TextField(name, "New list name\u2026", fieldOptions())
          .font(Font::system(11.5))
          .foregroundColor(jot::bright)
          .focused(focus)
          .onSubmit([m] { m->createList(); })
          .accessibilityLabel("New list name\u2026")
          .frame(FrameSpec().maxWidth(infinity)),
      plainButton(blank ? create : jot::withBar(create), [m] { m->createList(); }).disabled(blank).accessibilityLabel("Create"),
      plainButton(icon(jot::crossIcon, 10, 2, jot::faint).frame(26, 26).contentShape(Shape::rect()), [m] { m->cancelNewList(); })
          .help("Cancel")
          .accessibilityLabel("Cancel")};
  View row = fieldWell(HStack(VAlign::center, 7, std::move(items)).padding(Edge::horizontal, 10).frame(std::nullopt, 30),
                       Shape::capsule());
  // Shares the addFailed flag with the add row, so a failure shows its red border on whichever of
  // the two rows is on screen. The separate id keeps the two apart when one replaces the other.
  return failureBorder(row, m->addFailed.get()).id(ViewId("new-list-row"));
}

View rowLabel(const std::string& title) {
  // The fixed width of 30 points makes the chips of the List and Due rows start at the same place,
  // whatever the length of the label.
  return words(title, 10, Font::medium, jot::faint).frame(30, std::nullopt, Alignment::leading());
}

View listChip(Ctx& ctx, const std::shared_ptr<TasksSegmentModel>& m, const std::optional<std::string>& list, const std::string& title) {
  // No list stands for the default Reminders list, shown as Inbox. The same optional is passed to
  // chooseList, so choosing Inbox clears the list name instead of storing the title.
  const bool on = m->chosen(list);
  View label = jot::chipSurface(kitChip(HStack(VAlign::center, 5,
                                          {Shape::circle().fill(list ? colourOf(m->listColour(list)) : jot::faint).frame(6, 6),
                                           words(title, 10, Font::semibold, on ? jot::bright : jot::soft).lineLimit(1)}),
                                   kTasksChoiceChip, std::nullopt),
                           on)
                   .contentShape(Shape::capsule());
  View chip = plainButton(label, [m, list] { m->chooseList(list); })
                  .help(list ? "Right-click to delete this list" : "The default Reminders list")
                  .accessibilityLabel(title)
                  .fixedSize();
  // The default list has no name to delete by, so its chip ends here and gets no menu.
  if (!list) return chip;
  std::string item = "Delete \u201C" + *list + "\u201D\u2026";
  // The menu does not delete at once: it sets off the question that the panel shows in place of
  // its rows. The name is copied into the action, which runs long after this build's references
  // are gone.
  return jot::withMenu(ctx, chip, "list:" + *list, {{item, [m, name = *list] { m->askToDeleteList(name); }, true}});
}

View dueRow(const std::shared_ptr<TasksSegmentModel>& m) {
  std::vector<View> row{rowLabel("Due")};
  const auto current = m->store()->composer->draft.get().due;
  // This order is the order on screen. Each choice is compared with the draft's due, so exactly
  // one chip is lit when the draft holds one of these five.
  for (auto choice : {DueChoice::none, DueChoice::today, DueChoice::tomorrow, DueChoice::nextWeek, DueChoice::custom}) {
    const bool on = choice == current;
    // The model supplies the custom chip's title, while the others use their fixed names. The same
    // title serves as the accessibility label, so what is read aloud matches what is shown.
    const std::string title = choice == DueChoice::custom ? m->customDueLabel() : std::string(TodoDraft::toString(choice));
    View label = jot::chipSurface(kitChip(words(title, 10, Font::semibold, on ? jot::bright : jot::soft).lineLimit(1),
                                          kTasksChoiceChip, std::nullopt),
                             on)
                     .contentShape(Shape::capsule());
    View chip = plainButton(label, [m, choice] { m->chooseDue(choice); }).accessibilityLabel(title).fixedSize();
    if (choice == DueChoice::custom) chip = chip.help("Pick an exact day and time");
    row.push_back(chip);
  }
  return HStack(VAlign::center, 5, std::move(row));
}

View customDuePicker(const std::shared_ptr<TasksSegmentModel>& m) {
  // The model keeps the draft as seconds in a double, while the controls want a Date. Reading
  // casts to the clock's own ticks, which cuts off any smaller fraction, and writing turns the
  // ticks back into seconds. Both directions count from the same epoch, so there is no offset to
  // add.
  Binding<Date> draft([m] { return Date(std::chrono::duration_cast<platform::Clock::Duration>(
                                     std::chrono::duration<double>(m->customDueDraft.get()))); },
                      [m](Date d) { m->customDueDraft.set(std::chrono::duration<double>(d.time_since_epoch()).count()); });
  // One calendar serves the time field and the month grid, so both read the draft in the same time
  // zone. With different zones, a time near midnight could fall on one day in the grid and on
  // another in the field.
  GridCalendar calendar{m->services().locale, m->services().calendar.timeZone};
  HalvoTimeField time{draft, calendar, m->services().locale};
  View set = jot::withBar(kitChip(words("Set", 10.5, Font::semibold, jot::bright), kTasksWideChip, std::nullopt))
                 .contentShape(Shape::capsule());
  // Taken from the model's clock at each build and handed to the grid alone; the time field is
  // given no such bound.
  const Date lower(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(m->now())));
  MiniMonthGrid grid{draft, lower, jot::amber, [m] { m->closeCustomDue(); }, calendar};
  // The field and the grid edit the same draft, so a day picked in one and a time typed in the
  // other add up to one moment. These edits reach only customDueDraft; Set is what calls
  // setCustomDue.
  return VStack(HAlign::center, 6,
                {HStack(VAlign::center, 8,
                        {words("Due", 10, Font::medium, jot::faint), View(time), Spacer(),
                         Button(set, [m] { m->setCustomDue(); }).buttonStyle(CapButtonStyle{7}).accessibilityLabel("Set")}),
                 View(grid)});
}

View deleteConfirmation(const std::shared_ptr<TasksSegmentModel>& m, const std::string& name) {
  View cancel = kitChip(words("Cancel", 10.5, Font::semibold, jot::soft), ChipStyle{26, 11, 11, std::nullopt}, jot::dimFill)
                    .contentShape(Shape::capsule());
  View remove = jot::withBar(kitChip(words("Delete", 10.5, Font::semibold, jot::bright), kTasksWideChip, jot::chipFill), jot::red)
                    .contentShape(Shape::capsule());
  // The name in the question is the one captured by the Delete button, so the list deleted is the
  // one the user read, even if the model's state changes in between. Cancel needs no name, as it
  // only takes back the pending question.
  return HStack(VAlign::center, 8,
                {icon(jot::trashIcon, 12, 2, jot::red),
                 words("Delete \u201C" + name + "\u201D and all its tasks?", 11, Font::semibold, jot::bright).lineLimit(1),
                 Spacer(6), plainButton(cancel, [m] { m->cancelListDeletion(); }).accessibilityLabel("Cancel"),
                 plainButton(remove, [m, name] { m->deleteList(name); }).accessibilityLabel("Delete")})
      .frame(std::nullopt, 30);
}

View panel(Ctx& ctx, const std::shared_ptr<TasksSegmentModel>& m) {
  View content = EmptyView();
  // The three contents exclude each other, and the order sets the priority: a pending deletion
  // hides the date picker even if both flags are set. Once the deletion is settled, the picker
  // shows again if its flag is still on.
  if (const auto& name = m->deletingList.get()) {
    content = deleteConfirmation(m, *name);
  } else if (m->pickingCustomDue.get()) {
    content = customDuePicker(m);
  } else {
    // Inbox comes first, outside the store's lists, so there is a chip to choose even when the
    // store has none.
    std::vector<View> chips{listChip(ctx, m, std::nullopt, "Inbox")};
    // The id is made from the name, which lets a chip keep its identity when lists before it come
    // or go.
    for (const auto& list : m->store()->lists.get()) chips.push_back(listChip(ctx, m, list, list).id(ViewId("chip:" + list)));
    // The dashed outline, 3 points drawn and 2.5 left open, sets this chip apart from the lists:
    // it starts the new-list row and chooses nothing.
    View newLabel = kitChip(HStack(VAlign::center, 3, {icon(jot::plusIcon, 8, 2.6, jot::soft), words("New", 10, Font::semibold, jot::soft)}),
                            kTasksChoiceChip, std::nullopt)
                        .background(Shape::capsule().strokeBorder(jot::faint, StrokeStyle{1, LineCap::butt, LineJoin::miter, 10, {3, 2.5}, 0}))
                        .contentShape(Shape::capsule());
    chips.push_back(plainButton(newLabel, [m] { m->startNewList(); }).help("Create a new Reminders list").accessibilityLabel("New").fixedSize());
    // Only the list chips scroll sideways. The label stays outside the scroll view, and the due
    // row below has a fixed set of chips.
    content = VStack(HAlign::leading, 7,
                     {HStack(VAlign::center, 5, {rowLabel("List"), ScrollView(HStack(VAlign::center, 5, std::move(chips)), Axis::horizontal)}),
                      dueRow(m)});
  }
  // The padding, fill and id are put around whichever content was picked, so changing between the
  // rows, the picker and the question keeps the panel's identity, and the transition belongs to
  // the panel as a whole.
  return content.padding(EdgeInsets{9, 10, 9, 10})
      .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading()))
      .background(Shape::roundedRect(9).fill(jot::panelFill))
      .transition(Transition::opacity().combined(moveTransition(Edge::top)))
      .id(ViewId("list-due-panel"));
}

View reminderRow(Ctx& ctx, const std::shared_ptr<TasksSegmentModel>& m, const RemindersStore::Reminder& r) {
  // The state's key holds the reminder's id and not its position, so the hover stays with its
  // to-do when rows are reordered.
  auto hovering = ctx.state<bool>("hover:" + r.id, false);
  const bool hover = hovering.get();
  const bool open = m->expanded.get().contains(r.id);
  const bool copied = m->copied.get().contains(r.id);
  // The circle is always drawn and at most one check lies over it: green for a completed to-do,
  // otherwise a smaller, softer one as a hint while the pointer is over the row. Completed is
  // tested first, so hovering does not change a ticked row.
  std::vector<View> ring{fieldWell(Shape::circle().fill(Palette::clear).frame(18, 18), Shape::circle())};
  if (r.completed) ring.push_back(icon(jot::checkIcon, 10, 3, jot::green));
  else if (hover) ring.push_back(icon(jot::checkIcon, 9, 2.2, jot::soft));
  // The check comes and goes on a short ease-out as the to-do is ticked or opened again.
  View tick = plainButton(ZStack(std::move(ring)).frame(28, 28).contentShape(Shape::rect()).animation(Animation::easeOut(kTickEase), r.completed),
                          [m, r] { m->tick(r); })
                  .accessibilityLabel(r.completed ? "Mark open" : "Mark done");
  TextSpan title(r.title);
  if (r.completed) title.strikethrough = jot::faint;
  // An open row drops the line limit and takes its full height, so a long title wraps. A closed
  // one is cut to a single line. Only the height is fixed; the width still follows the row.
  View titleText = Text({title})
                       .font(Font::system(11.5))
                       .foregroundColor(r.completed ? jot::faint : jot::bright)
                       .lineLimit(open ? std::nullopt : std::optional<int>(1))
                       .fixedSize(false, open);
  std::vector<View> text{titleText.id(ViewId("title:" + r.id))};
  // A completed to-do shows no due line, even if it has a date. For an open one due at 1000, the
  // line is red at 1060 and faint at 940; at exactly 1000 it is still faint, because the
  // comparison is strict.
  if (r.due && !r.completed) {
    const double now = m->now();
    Font digits = Font::system(9.5);
    digits.tabularDigits = true;
    text.push_back(Text(relativeAgo(jot::wallTime(*r.due), jot::wallTime(now))).font(digits).foregroundColor(*r.due < now ? jot::red.opacity(0.9) : jot::faint));
  }
  // Everything under the title and due line is one button that opens or closes the row. The tick,
  // copy and delete buttons are its siblings, so pressing them does not toggle the row.
  View column = plainButton(VStack(HAlign::leading, 1, std::move(text)).contentShape(Shape::rect()), [m, r] { m->toggleExpanded(r); });
  // The dragged to-do stays in the list, faded to 0.45, while it is moved about, so the user sees
  // the place it would take.
  View row = HStack(VAlign::center, 7,
                    {tick, column, Spacer(10),
                     View(QuietIconButton{copied ? jot::checkIcon : jot::copyIcon, 32, hover, "Copy task text", [m, r] { m->copy(r); }}).accessibilityLabel("Copy task text"),
                     View(DestructiveIconButton{jot::trashIcon, 32, true, "Delete reminder", [m, r] { m->trash(r); }}).accessibilityLabel("Delete reminder")})
                 .padding(Edge::horizontal, 8)
                 .padding(Edge::vertical, 4)
                 .background(Shape::roundedRect(7).fill(Palette::wash04))
                 .opacity(m->draggingTaskID.get() == r.id ? 0.45 : 1);
  // Set without animation, so the hover look changes at once as the pointer runs over many rows.
  row = kitHover(row, true, false, [hovering](bool in) { withoutAnimation([&] { hovering.set(in); }); });
  std::vector<jot::MenuEntry> menu{{"Copy", [m, r] { m->copy(r); }}};
  // A completed row is neither a drag source nor a drop target and cannot go to the top.
  // Reordering therefore starts from open to-dos and lands only on open ones.
  if (!r.completed) {
    menu.push_back({"Move to top", [m, r] { m->moveToTop(r); }});
    // Dragged as its id in plain text; each open row it enters is a drop target that
    // moves the dragged to-do to its place.
    auto targeted = ctx.state<bool>("dropTarget:" + r.id, false);
    Binding<bool> over([targeted] { return targeted.get(); }, [targeted, m, id = r.id](bool on) {
      targeted.set(on);
      // The move happens on entering a row, not on the drop. Dragging A over B and then C calls
      // dropEntered for B and then for C, so the list is already in its new order when the button
      // is let go. Leaving a row only clears its flag.
      if (on) m->dropEntered(id);
    });
    row = row.onDragSource(
                 [m, id = r.id] {
                   // The model must know which to-do is moving before any row is entered, since
                   // dropEntered passes only the target's id.
                   m->dragStarted(id);
                   DropPayload p;
                   p.text = id;
                   return p;
                 },
                 [m](bool) { m->dragEnded(); }, kDragStartPoints)
              .onDrop({DropType::plainText}, over, [m](const DropPayload&, Point) {
                // The payload goes unread, as the order was settled while dragging. The drag
                // source's own end handler calls dragEnded too and ignores its flag, so a drag
                // dropped outside any row is also ended. The model's dragEnded has to bear being
                // called twice for one drag.
                m->dragEnded();
                return true;
              });
  }
  // The menu wraps the finished row, drag and drop included, and the id goes on last so that it
  // names the whole.
  return jot::withMenu(ctx, row, "row:" + r.id, std::move(menu)).id(ViewId("todo:" + r.id));
}

std::vector<View> trashSection(const std::shared_ptr<TasksSegmentModel>& m) {
  const auto& trash = m->store()->trash.get();
  const bool open = m->showTrash.get();
  Font count = Font::system(10, Font::semibold);
  count.tabularDigits = true;
  // The count is shown whether the section is folded or open, so the user can tell what it holds
  // without unfolding it. The chevron points sideways when folded and down when open.
  View fold = HStack(VAlign::center, 6,
                     {icon(jot::trashIcon, 10, 1.9, jot::faint), words("Trash", 10, Font::medium, jot::faint),
                      Text(std::to_string(trash.size())).font(count).foregroundColor(jot::faint),
                      icon(jot::chevronDownIcon, 9, 2, jot::faint).rotationEffect(Angle::degrees(open ? 0 : -90)), Spacer(0)})
                  .frame(std::nullopt, 24)
                  .contentShape(Shape::rect());
  std::vector<View> header{plainButton(fold, [m] { m->toggleTrash(); }).accessibilityLabel("Trash").id(ViewId("trash-fold"))};
  // Emptying is offered only while the entries are in view, and through a pill that asks first. It
  // stands beside the fold button, not inside it, so pressing it does not fold the section.
  if (open) header.push_back(View(ConfirmPill{"Empty", "Empty trash?", [m] { m->emptyTrash(); }}).fixedSize());
  std::vector<View> out{HStack(VAlign::center, 6, std::move(header))};
  // Folded, the section is the header alone and no entry rows are built.
  if (!open) return out;
  for (const auto& entry : trash) {
    View restore = kitChip(words("Restore", 9.5, Font::semibold, jot::bright), ChipStyle{24, 8, 8, std::nullopt}, jot::chipFill)
                       .contentShape(Shape::capsule());
    // Both buttons hold their own copy of the entry. Restoring or deleting changes the trash this
    // loop refers into, so a captured reference could dangle by the time the action runs.
    out.push_back(HStack(VAlign::center, 8,
                         {Text({jot::struck(entry.title)}).font(Font::system(11)).foregroundColor(jot::soft).lineLimit(1)
                              .id(ViewId("trashed-title:" + entry.id)),
                          Spacer(4),
                          plainButton(restore, [m, entry] { m->restore(entry); }).help("Put the task back").accessibilityLabel("Restore"),
                          View(DestructiveIconButton{jot::crossIcon, 26, true, "Delete forever", [m, entry] { m->deleteForever(entry); }})
                              .accessibilityLabel("Delete forever")})
                      .padding(Edge::horizontal, 9)
                      .padding(Edge::vertical, 5)
                      .background(Shape::roundedRect(7).fill(jot::dimFill))
                      .id(ViewId("trashed:" + entry.id)));
  }
  return out;
}

View todoList(Ctx& ctx, const std::shared_ptr<TasksSegmentModel>& m) {
  auto store = m->store();
  // One row a header or task, so a long list builds only the rows in view; a group's top
  // padding makes up the wider gap between groups.
  constexpr double kRowGap = 4;
  constexpr double kGroupGap = 9;
  std::vector<View> rows;
  for (const auto& g : store->groupedByList()) {
    // The header counts open to-dos only: a group of five with two completed shows 3, though all
    // five get a row below.
    const auto open = std::count_if(g.reminders.begin(), g.reminders.end(), [](const auto& r) { return !r.completed; });
    Font count = Font::system(10, Font::semibold);
    count.tabularDigits = true;
    View header = HStack(VAlign::center, 6,
                         {Shape::circle().fill(colourOf(g.colour)).frame(6, 6), words(g.name, 10, Font::medium, jot::faint),
                          Text(std::to_string(open)).font(count).foregroundColor(jot::faint.opacity(0.7)), Spacer()})
                      .contentShape(Shape::rect());
    header = jot::withMenu(ctx, header, "group:" + g.name,
                           {{"Delete all in \u201C" + g.name + "\u201D", [m, name = g.name] { m->deleteAll(name); }, true}});
    // The stack already puts 4 points between rows, so 9 - 4 = 5 points of padding make the gap of
    // 9 before a group. The first header gets none, or the list would start lower than its top
    // edge.
    rows.push_back(header.padding(Edge::top, rows.empty() ? 0 : kGroupGap - kRowGap).id(ViewId("group:" + g.name)));
    for (const auto& r : g.reminders) rows.push_back(reminderRow(ctx, m, r));
  }
  // Looks at all reminders, across the groups, because the one button clears completed tasks in
  // every list. It is left out when there is nothing to clear.
  bool anyDone = false;
  for (const auto& r : store->reminders.get()) anyDone = anyDone || r.completed;
  if (anyDone)
    rows.push_back(plainButton(kitChip(words("Clear completed", 10, Font::semibold, jot::soft), ChipStyle{24, 10, 10, std::nullopt},
                                       jot::chipFill)
                                   .contentShape(Shape::capsule()),
                                   [m] { m->clearCompleted(); })
                           .help("Remove all completed tasks")
                           .accessibilityLabel("Clear completed")
                           .padding(Edge::top, 2 + kGroupGap - kRowGap));
  // The padding is 4 + 9 - 4 = 8 points, which with the row gap of 4 sets the trash 12 points
  // below what comes before. The section is a single row of the list, so its entries are built
  // together, unlike the tasks above.
  if (!store->trash.get().empty())
    rows.push_back(VStack(HAlign::leading, 4, trashSection(m)).padding(Edge::top, 4 + kGroupGap - kRowGap).id(ViewId("trash-section")));
  // Read here so that a change of the id rebuilds the list and reaches onChange below. An id set
  // before the list was on screen would bring no change, so appearing asks for a reveal as well,
  // with false in place of true.
  const std::optional<std::string> reveal = store->revealTaskID.get();
  return ScrollView(ListRows(HAlign::leading, kRowGap, std::move(rows)).padding(Edge::bottom, 4).frame(FrameSpec().maxWidth(infinity)),
                    Axis::vertical, m->scroller())
      .onAppear([m] { m->reveal(false); })
      .onChange<std::optional<std::string>>(reveal, [m](const auto&, const auto&) { m->reveal(true); });
}

View accessNotice(const std::shared_ptr<TasksSegmentModel>& m) {
  std::vector<View> column{Spacer(), icon(jot::listIcon, 22, 1.6, jot::faint),
                           words("Reminders access needed", 12.5, Font::semibold, jot::soft),
                           plainButton(words("Open Settings \u2192", 10.5, Font::semibold, jot::orange), [m] { m->openPrivacySettings(); })
                               .accessibilityLabel("Open Settings \u2192")};
  // The extra line appears only after the button was pressed, as openPrivacySettings sets this
  // flag. Without it a press would seem to do nothing.
  if (m->privacyUnopened.get())
    column.push_back(words(TasksSegmentModel::privacyUnopenedText, 9.5, Font::regular, jot::faint)
                         .multilineTextAlignment(TextAlignment::center)
                         .fixedSize(false, true)
                         .padding(Edge::horizontal, 12));
  // This spacer matches the one at the start of the column, and the two keep the notice centred in
  // the free height, with or without the extra line.
  column.push_back(Spacer());
  return VStack(HAlign::center, 6, std::move(column)).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

View tasksSegmentEmptyState() {
  return VStack(HAlign::center, 8,
                {Spacer(),
                 fieldWell(icon(jot::checkIcon, 18, 2.6, jot::green).frame(46, 46), Shape::circle()),
                 words("All clear", 13, Font::semibold, jot::bright),
                 words("Nothing on your plate. Add a task above.", 10.5, Font::regular, jot::faint),
                 words("Or say it to Zeruzi \u2726: \u201Cadd finish the deck to my todos\u201D", 9.5, Font::regular, jot::faint.opacity(0.8)),
                 Spacer()})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity));
}

}  // namespace

void TasksSegmentModel::openPrivacySettings() {
  // This desktop has no privacy pane for the task lists: the click is noted, nothing opens.
  platform::Log::line("Halvo reminders: no privacy settings to open (" + privacySettingsURL + " has no pane on this desktop)");
  // Makes the access notice add its explaining line, which is the only answer to the press that
  // the user can see.
  privacyUnopened.set(true);
}

View TasksSegment::body(Ctx& ctx) const {
  auto m = model;
  auto store = m->store();
  std::vector<View> column;
  column.push_back(m->creatingList.get() ? newListRow(m) : addRow(m));
  // Naming a new list hides the panel without touching pickingDetails, so the panel is back once
  // the add row returns, provided the flag is still set.
  if (m->pickingDetails.get() && !m->creatingList.get()) column.push_back(panel(ctx, m));
  // Denied access has to be tested before emptiness: with no access the reminders may well be
  // empty, and the user would be told that all is clear.
  if (store->access.get() == RemindersStore::Access::denied)
    column.push_back(accessNotice(m));
  else if (store->reminders.get().empty())
    column.push_back(tasksSegmentEmptyState());
  else
    column.push_back(todoList(ctx, m));
  // Without a focus service the value is 0 on each build, so onChange has no change to report.
  // With one, the handler ignores the numbers and just tells the model that a request came in.
  const std::int64_t request = m->services().todoFocus ? m->services().todoFocus->focusRequest.get() : 0;
  return VStack(HAlign::center, 7, std::move(column))
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::top()))
      .onChange<std::int64_t>(request, [m](const std::int64_t&, const std::int64_t&) { m->focusRequested(); })
      .onAppear([m] { m->appear(); })
      .accessibilityElement(AccessibilityChildren::contain);
}

}  // namespace halvo
