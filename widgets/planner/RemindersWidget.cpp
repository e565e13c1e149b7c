/*
 * Draws the reminders card and carries a tick through to the store. A drawing first looks at the
 * access: unknown and denied give a card with a button, granted gives the rows. A tick goes to the
 * store at once, but the card then draws from a frozen copy of the rows, so the ticked row stays
 * in place. A delayed task drops that copy, clears the ticks and raises the generation, which
 * replaces the content with the store's current list.
 */
#include "widgets/planner/RemindersWidget.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "kit/FocusIn.hpp"
#include "kit/controls/PressStyle.hpp"
#include "features/notes/JotModeStore.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/LocaleFormat.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/ControlsParts.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using Reminder = RemindersStore::Reminder;
using RemindersReading::SmartList;

namespace {

// The machine's own zone, read at each build: the day "today" means follows it.
DueParser::Calendar remindersWidgetCalendar() {
  const std::string name = platform::systemTimeZone();
  // A system without a zone name is read as UTC, and the fixed locale keeps the calendar
  // independent of the user's language.
  return DueParser::Calendar::of(name.empty() ? "UTC" : name, "en_US_POSIX");
}

// Reduced motion ignores the response and damping passed in and uses one short spring with damping
// 1, which doesn't overshoot.
Animation springOr(bool reduce, double response, double damping) {
  return reduce ? Animation::spring(0.16, 1.0) : Animation::spring(response, damping);
}

// The list and its rows are kept together, so the heading's name and count stay true to the rows
// below it while the store moves on.
struct Frozen {
  SmartList list = SmartList::all;
  std::vector<Reminder> rows;
  bool operator==(const Frozen&) const = default;
};
}  // namespace

std::string RemindersReading::name(SmartList list) {
  switch (list) {
    case SmartList::today: return "Today";
    case SmartList::scheduled: return "Schedule";
    case SmartList::all: return "All";
  }
  return "All";
}

// This limits only the rows drawn; the heading counts the whole list.
int RemindersReading::rows(WidgetSize size) {
  switch (size) {
    case WidgetSize::small: return 2;
    case WidgetSize::medium: return 3;
    case WidgetSize::large:
    case WidgetSize::wide: return 6;
  }
  return 3;
}

View RemindersWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto store = services && services->feeds ? services->feeds->reminders : nullptr;
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const bool reduce = ctx.env(ui::env::reduceMotion);
  // These four states make up one swap: the frozen rows, the ids ticked among them, the time the
  // swap is due, and a count of swaps done. The first three are set by a tick and cleared together
  // by the task at the end.
  auto frozen = ctx.state("frozen", std::optional<Frozen>{});
  auto ticked = ctx.state("ticked", std::set<std::string>{});
  auto swapAt = ctx.state("swapAt", std::optional<double>{});
  auto generation = ctx.state("generation", 0);
  const WidgetLabel label{"Reminders", Glyph::list};
  const auto fill = FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading());
  // Button actions hold weak pointers and lock them when tapped, so a drawn card doesn't keep the
  // view model, the store or the focus object alive.
  std::weak_ptr<NotchViewModel> weakVm = vm;

  const auto todoFocus = services ? services->todoFocus : nullptr;
  // A focus request for the to-do page's jot field, which the page takes as it shows.
  auto newTodo = [weakVm, editing, weakFocus = std::weak_ptr<TodoJotFocus>(todoFocus)] {
    if (editing) return;
    // The request is made before the tab opens, so it is already waiting when the page shows.
    if (auto focus = weakFocus.lock()) focus->request();
    if (auto v = weakVm.lock()) v->openTab(WidgetKind::reminders);
  };
  auto stateView = [&](SurfaceState s) {
    if (size == WidgetSize::small) {
      if (s.action) {
        // The first action is copied out before it is replaced; the wrapper would otherwise call
        // itself. The wrapper drops the tap while the space is being edited.
        auto perform = s.action->perform;
        s.action->perform = [perform, editing] {
          if (!editing) perform();
        };
      }
      return View(SurfaceStateView{std::move(s), SurfaceStateView::Layout::tile, label}).modifier(WidgetHoldEdits{});
    }
    return widgetStateCard(size, label, std::move(s));
  };

  View content;
  // A missing store counts as unknown access. The last branch below relies on this, as it uses the
  // store without a null check.
  const auto access = store ? store->access.get() : RemindersStore::Access::unknown;
  if (access == RemindersStore::Access::unknown) {
    content = stateView({SurfaceState::Kind::needsPermission, Glyph::permission, "Halvo can't see your to-dos yet.",
                         SurfaceState::Action{"Turn on Reminders access", [weakStore = std::weak_ptr<RemindersStore>(store)] {
                                                if (auto st = weakStore.lock())
                                                  st->requestAccess();
                                                else
                                                  platform::Log::line("Halvo pages: Reminders access can't be asked for here");
                                              }}});
  } else if (access == RemindersStore::Access::denied) {
    auto seams = ctx.env(widgetenv::controlsSeams);
    // The seam logs a panel that did not open; the card says it in place of its sentence.
    auto unopened = ctx.state("privacyUnopened", false);
    content = stateView({SurfaceState::Kind::needsPermission, Glyph::permission,
                         unopened.get() ? "Nothing opened: this computer has no privacy settings for Reminders."
                                        : "Halvo can't see your to-dos.",
                         SurfaceState::Action{"Open Privacy Settings", [seams, unopened] {
                                                // Both ways of not opening change the card's
                                                // sentence, but only a missing seam is logged here.
                                                if (!seams || !seams->openPrivacy) {
                                                  platform::Log::line("Halvo pages: the reminders privacy settings did not open");
                                                  unopened.set(true);
                                                } else if (!seams->openPrivacy(PermissionKind::reminders)) {
                                                  unopened.set(true);
                                                }
                                              }}});
  } else {
    const double now = widgetNow(ctx);
    // While rows are held, both the list and its rows come from the copy. Choosing the list afresh
    // could switch it after a tick, for example from Today to All once today's last to-do is done.
    const auto held = frozen.get();
    const auto calendar = remindersWidgetCalendar();
    const SmartList list = held ? held->list : RemindersStore::defaultSmartList(store->reminders.get(), now, calendar);
    const auto rows = held ? held->rows
                           : RemindersStore::orderedTodos(store->reminders.get(), list, now, calendar, store->manualOrder.get());
    if (rows.empty()) {
      content = stateView({SurfaceState::Kind::empty, Glyph::done, "All clear. Nothing on your list.",
                           SurfaceState::Action{"New to-do", newTodo}});
    } else {
      // This is the full number, not the number drawn: nine to-dos at the medium size show 9 above
      // three rows. While rows are frozen it still includes the ticked ones.
      const std::string count = std::to_string(rows.size());
      View header = size == WidgetSize::small
                        ? VStack(HAlign::leading, 2,
                                 {textStyle(28, W::semibold, 1.0, 0, Palette::blue, true).apply(Text(count)),
                                  textStyle(13, W::semibold, 1.0, 0, Palette::blue).apply(Text(RemindersReading::name(list)))})
                              .padding(Edge::bottom, 6)
                        : HStack(VAlign::firstTextBaseline, 8,
                                 {textStyle(13, W::semibold, 1.0, 0, Palette::blue).apply(Text(RemindersReading::name(list))), Spacer(4),
                                  textStyle(13, W::semibold, 1.0, 0, Palette::inkSecondary, true).apply(Text(count))})
                              .padding(Edge::bottom, 8);
      std::vector<View> stack{header.accessibilityElement(AccessibilityChildren::combine)};
      // The smaller of the two keeps the index inside the rows when the list is shorter than the
      // size allows.
      const auto shown = std::min<std::size_t>(rows.size(), static_cast<std::size_t>(RemindersReading::rows(size)));
      std::weak_ptr<RemindersStore> weakStore = store;
      for (std::size_t i = 0; i < shown; ++i) {
        const Reminder r = rows[i];
        const bool isTicked = ticked.get().contains(r.id);
        const std::string title = plainLine(r.title);
        // The swap is timed from the tap, not from the face's last build: a second tick
        // before a rebuild would otherwise settle on the first one's time.
        auto tick = [=, clock = &ctx.clock(), builtAt = ctx.clock().now(), hostNow = ctx.now()] {
          // A ticked row ignores further taps until the swap, since another call to
          // toggleCompleted could turn the to-do back.
          if (editing || ticked.get().contains(r.id)) return;
          auto st = weakStore.lock();
          const auto& current = st ? st->reminders.peek() : std::vector<Reminder>{};
          // The store leaves a to-do it no longer holds: that is a refusal.
          const bool holds = st && std::any_of(current.begin(), current.end(), [&](const Reminder& x) { return x.id == r.id; });
          // A refused tick returns here, before any state is set: the row stays unticked, no swap
          // is planned and a toast says why.
          if (!holds || !st->toggleCompleted(r)) return sayOnWidgetToasts(weakVm.lock(), RemindersReading::kRefused);
          // Only the first tick of a series freezes. The rows are the ones captured when the card
          // was built, so they still hold this to-do although the store has already changed.
          if (!frozen.get()) frozen.set(Frozen{list, rows});
          auto t = ticked.get();
          t.insert(r.id);
          ticked.set(std::move(t));
          // The time since the build is added to the host time of the build. With a build at 100
          // and a tap 2.5 s later this gives 102.5, and the swap is due at 103.4.
          const double tappedAt = hostNow + std::chrono::duration<double>(clock->now() - builtAt).count();
          swapAt.set(tappedAt + RemindersReading::kSettle);
        };
        // The title is measured before the spacer, which would otherwise take half the row.
        View labelRow = HStack(VAlign::center, 8,
                               {View(WidgetTick{isTicked}),
                                textStyle(size == WidgetSize::small ? 11 : 12, W::medium, 1.2)
                                    .apply(Text(title))
                                    .foregroundColor(isTicked ? Palette::inkTertiary : Palette::ink)
                                    .animation(springOr(reduce, 0.3, 0.84), isTicked)
                                    .lineLimit(1)
                                    .truncationMode(TruncationMode::tail)
                                    .layoutPriority(1),
                                Spacer(0)})
                            .padding(EdgeInsets{4, 0, 4, 0})
                            .contentShape(Shape::rect());
        // The row's id is the reminder's own and not its position, so a row keeps its identity
        // when the order changes.
        stack.push_back(Button(labelRow, tick)
                            .buttonStyle(NoPressStyle{})
                            .modifier(WidgetHoldEdits{})
                            .modifier(WidgetOwnTap{})
                            .help(title)
                            .accessibilityLabel(isTicked ? title + ", done" : "Tick " + title + " done")
                            .id(ViewId(r.id)));
      }
      // Only the large size has this row; the others offer a new to-do just from the empty state.
      if (size == WidgetSize::large)
        stack.push_back(Button(HStack(VAlign::center, 8,
                                      {glyphs::view(Glyph::plus, 13, Font::medium, 13).accessibilityHidden().frame(14, 14),
                                       textStyle(12, W::medium, 1.2).apply(Text("New to-do")).layoutPriority(1),
                                       Spacer(0)})
                                   .foregroundColor(Palette::inkSecondary)
                                   .padding(EdgeInsets{4, 0, 4, 0})
                                   .contentShape(Shape::rect()),
                               newTodo)
                            .buttonStyle(NoPressStyle{})
                            .modifier(WidgetHoldEdits{})
                            .modifier(WidgetOwnTap{}));
      content = VStack(HAlign::leading, 0, std::move(stack)).padding(12).frame(fill);
    }
  }
  // The first content appears without the effect; it is added only once a swap has happened.
  if (generation.get() != 0) content = content.modifier(FocusInEffect{0.04, 0, 0.985, SpringConfig{0.46, 0.84}});
  // A new generation gives the content a new id, such as gen-1 after gen-0, so it is replaced as a
  // whole and the transition runs instead of the rows changing one by one.
  content = content.id(ViewId("gen-" + std::to_string(generation.get()))).transition(FaceSwapOut::transition(reduce));
  // The due time also serves as the task's key below, with -1 for no swap planned, so each later
  // tick brings a new key.
  const auto due = swapAt.get();
  // Each time the face comes on screen it reads where the access stands; it never asks.
  View face = ZStack(Alignment::topLeading(), {content}).frame(fill);
  return face
      .onAppear([weakStore = std::weak_ptr<RemindersStore>(store)] {
        if (auto st = weakStore.lock()) st->syncAccess();
      })
      .task(due ? *due : -1.0, [due, frozen, ticked, swapAt, generation, reduce](TaskScope& scope) {
        if (!due) return;
        scope.after(RemindersReading::kSettle, [=] {
          // A wait that belongs to an earlier tick ends here. Ticks at 10.0 and 10.5 set 10.9 and
          // then 11.4; the wait begun for 10.9 finds 11.4 and leaves the rows frozen.
          if (swapAt.get() != due) return;
          withAnimation(springOr(reduce, 0.3, 0.84), [&] {
            // All four change in one animation. Clearing the ticks without the frozen rows would
            // show done to-dos as open again, and a swapAt left behind would keep the finished
            // swap's key.
            frozen.set(std::nullopt);
            ticked.set({});
            swapAt.set(std::nullopt);
            generation.set(generation.get() + 1);
          });
        });
      });
}

}  // namespace halvo
