/*
 * Builds the strip of buttons for the stage, the modules and the arrange switch, and carries out
 * their clicks. items() turns the mode and its seats into an ordered list, activeItem() picks the
 * one to mark, and body() wraps each entry in a DockItemView. The buttons report their measured
 * centres back into shared state, from which body() places the amber dot. Clicks act on the view
 * model, or on the seat grid when a module is added while arranging. Two delayed tasks, the end of
 * a hop and the clearing of the "full" notice, sit in view state so that they can be cancelled.
 */
#include "tiles/Dock.hpp"

#include <algorithm>
#include <set>

#include "kit/controls/Chips.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "pager/PagerSwipe.hpp"
#include "platform/Log.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const std::vector<std::string> kStageIcon = {
    "M4.5 3h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1-1.5 1.5h-4a1.5 1.5 0 0 1-1.5-1.5v-4a1.5 1.5 0 0 1 1.5-1.5z",
    "M15.5 3h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1-1.5 1.5h-4a1.5 1.5 0 0 1-1.5-1.5v-4a1.5 1.5 0 0 1 1.5-1.5z",
    "M4.5 14h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1-1.5 1.5h-4a1.5 1.5 0 0 1-1.5-1.5v-4a1.5 1.5 0 0 1 1.5-1.5z",
    "M15.5 14h4a1.5 1.5 0 0 1 1.5 1.5v4a1.5 1.5 0 0 1-1.5 1.5h-4a1.5 1.5 0 0 1-1.5-1.5v-4a1.5 1.5 0 0 1 1.5-1.5z"};
const std::vector<std::string> kArrangeIcon = {
    "M4.5 3h4a1.5 1.5 0 0 1 1.5 1.5v15a1.5 1.5 0 0 1-1.5 1.5h-4A1.5 1.5 0 0 1 3 19.5v-15A1.5 1.5 0 0 1 4.5 3z",
    "M15.5 3h4a1.5 1.5 0 0 1 1.5 1.5v5a1.5 1.5 0 0 1-1.5 1.5h-4A1.5 1.5 0 0 1 14 9.5v-5A1.5 1.5 0 0 1 15.5 3z",
    "M15.5 15h4a1.5 1.5 0 0 1 1.5 1.5v3a1.5 1.5 0 0 1-1.5 1.5h-4A1.5 1.5 0 0 1 14 19.5v-3A1.5 1.5 0 0 1 15.5 15z"};

// Reduced motion replaces the curve with a short linear one and drops the delay as well, so
// staggered animations then start together.
Animation curveOr(bool reduce, double x1, double y1, double x2, double y2, double duration, double delay = 0) {
  if (reduce) return Animation::linear(0.12);
  auto a = Animation::curve(x1, y1, x2, y2, duration);
  if (delay > 0) a.delay = delay;
  return a;
}

HalvoType labelStyle() {
  HalvoType t;
  t.size = 10.5;
  t.weight = HalvoType::Weight::medium;
  t.ink = PaletteColor(Palette::strongInk);
  return t;
}

// One dock button with its hover label, its add badge and its hop. The dock sets the fields anew
// at each build; what must last between builds (hover, bounce, the pending return) is kept in
// state.
struct DockItemView {
  Dock::Item item;
  bool active = false;
  Alignment labelAlignment = Alignment::bottom();
  std::optional<std::string> notice;
  std::optional<int> addIndex;
  int bounceToken = 0;
  bool reduce = false;
  platform::RunLoop* loop = nullptr;
  std::function<void()> action;
  std::function<void(double midX)> measured;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    auto bounce = ctx.state("bounce", 0.0);
    // Held by shared pointer so that a later build, a new hop and the disappear handler all reach
    // the same pending timer.
    auto bounceReturn = ctx.state<std::shared_ptr<platform::WorkItem>>("bounceReturn", std::make_shared<platform::WorkItem>());
    const bool hover = hovering.get();
    const bool arrangeOn = item.id.kind == Dock::ItemID::Kind::arrange && item.arranging;
    // Amber goes before the active test, since the arrange button is also the active item while
    // arranging.
    const Color ink = arrangeOn ? Palette::amber : (active || hover) ? Palette::strongInk : Palette::faintInk;
    View icon = View(LucideIcon{item.glyph, 14, 1.9}).foregroundColor(ink).frame(14, 14).frame(30, 28);
    if (item.state == Dock::ModuleState::add) {
      View badge = ZStack({Shape::circle().fill(Palette::amber), View(LucideIcon{{"M12 5v14", "M5 12h14"}, 8, 3}).foregroundColor(Palette::amberInk).frame(8, 8)})
                       .frame(12, 12)
                       .padding(1);
      icon = icon.overlay(badge, Alignment::topTrailing());
    }
    // The notice takes the label's place for accessibility too, but on screen the text appears
    // just while the pointer is over the button.
    const std::string text = notice ? *notice : Dock::label(item);
    View button = Button(icon.contentShape(Shape::roundedRect(7)), action)
                      .buttonStyle(NoPressStyle{})
                      .accessibilityLabel(text);
    // Modules already on the stage are dimmed while arranging, where a click on them does nothing.
    // Hovering lifts them from 0.45 to 0.8.
    const double opacity = item.state == Dock::ModuleState::onStage ? (hover ? 0.8 : 0.45) : 1.0;
    View hoverLabel;
    // The label sits above the button and takes no hits, so it cannot catch the pointer or a click
    // meant for what lies under it.
    if (hover) {
      hoverLabel = kitChip(labelStyle().apply(Text(text)).lineLimit(1).fixedSize(), TileKit::overlayLabel, Palette::cardSurface,
                           Palette::wash085)
                       .offset(0, -31)
                       .allowsHitTesting(false)
                       .transition(reduce ? Transition::opacity() : Transition::opacity().combined(Transition::offset(0, 4)))
                       .id(ViewId(std::string("label")));
    }
    const auto quick = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14);
    auto report = measured;
    const std::optional<int> index = addIndex;
    const bool r = reduce;
    platform::RunLoop* runLoop = loop;
    // The hover lift and the hop add up: a hovered button at the top of its hop is 4 units up, 1
    // from hovering and 3 from the bounce.
    return kitHover(button, true, true, [hovering](bool on) { hovering.set(on); })
        .opacity(opacity)
        .offset(0, (hover ? -1.0 : 0.0) + bounce.get())
        .overlay(hoverLabel, labelAlignment)
        .animation(quick, hover)
        .onFrame([report](Rect global) {
          if (report) report(global.midX());
        })
        .onChange(bounceToken, std::function<void(const int&, const int&)>([bounce, bounceReturn, index, r, runLoop](const int&, const int&) {
                    // A change of token makes just the addable modules hop, because the others
                    // have no index. Without a run loop there would be no way back down, so the
                    // hop is skipped.
                    if (!index || !runLoop) return;
                    // The return left from an earlier hop must go first, or it would pull the
                    // button down in the middle of the new one.
                    bounceReturn.get()->cancel();
                    // The return starts when the upward move ends. A delay of 0.1 puts it at 0.26;
                    // with reduced motion there is no delay and it comes at 0.12, the length of
                    // the linear animation.
                    const double delay = r ? 0 : Dock::hopDelay(*index);
                    withAnimation(curveOr(r, 0.2, 0.8, 0.2, 1.0, 0.16, delay), [&] { bounce.set(-3); });
                    *bounceReturn.get() = commonModesTimer(*runLoop, r ? 0.12 : delay + 0.16, [bounce, r] {
                      withAnimation(curveOr(r, 0.2, 0.8, 0.2, 1.0, 0.16), [&] { bounce.set(0); });
                    });
                  }))
        .onDisappear([held = bounceReturn.get()] { held->cancel(); });
  }
};

}  // namespace

// Gives ItemID an order so that it can be the key of the map of centres.
bool Dock::ItemID::operator<(const ItemID& o) const { return key() < o.key(); }

// The leading digit keeps a module's key from ever equaling that of the stage or the arrange
// button. The same string identifies the button's view in the row.
std::string Dock::ItemID::key() const {
  switch (kind) {
    case Kind::stage: return "0";
    // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    case Kind::module: return "1" + std::string(toString(tab));
#pragma GCC diagnostic pop
    case Kind::arrange: return "2";
  }
  return "";
}

// The order here is the order of the unseated modules in the dock. It is also the set that
// activeItem() can mark, so a module missing from it gets no dot even if it is seated.
const std::vector<NotchTab>& Dock::catalog() {
  static const std::vector<NotchTab> tabs = {
      NotchTab::quickAI,  NotchTab::nowPlaying,    NotchTab::calendar,      NotchTab::weather,      NotchTab::todo,
      NotchTab::notes,    NotchTab::timer,         NotchTab::developer,     NotchTab::codeHosting,  NotchTab::hosts,
      NotchTab::glances,  NotchTab::bluetooth,     NotchTab::audioSwitcher, NotchTab::batteryHealth, NotchTab::quickToggles,
      NotchTab::notifications, NotchTab::shelf,    NotchTab::vidloRec,      NotchTab::parloRec};
  return tabs;
}

// The stage comes first and the arrange button last whatever the seats are, so the list has at
// least two entries.
std::vector<Dock::Item> Dock::items(const HalvoMode& mode, const std::vector<Seat>& seats, bool arranging) {
  std::vector<Item> out;
  out.push_back({ItemID::stage(), Group::stage, kStageIcon, mode.title, std::nullopt, arranging});
  // Shared by both loops: a module placed by a seat is passed over when the catalogue is walked.
  std::set<NotchTab> listed;
  for (const auto& seat : seats) {
    const std::string raw(toString(seat.tab));
    if (!isInstrument(seat.tab)) {
      platform::Log::line("Halvo: the dock dropped " + raw + " from " + quotedTitle(mode.title) + "'s seats: it is not an instrument");
      continue;
    }
    if (!listed.insert(seat.tab).second) {
      platform::Log::line("Halvo: the dock dropped a second " + raw + " from " + quotedTitle(mode.title) + "'s seats");
      continue;
    }
    // While arranging, a seated module becomes onStage and the catalogue's remaining ones become
    // add. Otherwise both are open, and a click selects them.
    out.push_back({ItemID::module(seat.tab), Group::seated, moduleIconPaths(seat.tab), moduleTitle(seat.tab),
                   arranging ? ModuleState::onStage : ModuleState::open, arranging});
  }
  for (const auto tab : catalog()) {
    if (!isInstrument(tab) || !listed.insert(tab).second) continue;
    out.push_back({ItemID::module(tab), Group::rest, moduleIconPaths(tab), moduleTitle(tab),
                   arranging ? ModuleState::add : ModuleState::open, arranging});
  }
  out.push_back({ItemID::arrange(), Group::arrange, kArrangeIcon, mode.title, std::nullopt, arranging});
  return out;
}

// The tests go by precedence: arranging beats a card, a card leaves nothing marked, and outside a
// module surface the stage is marked whatever the tab says.
std::optional<Dock::ItemID> Dock::activeItem(bool arranging, bool showingCard, bool moduleSurface, NotchTab tab) {
  if (arranging) return ItemID::arrange();
  if (showingCard) return std::nullopt;
  if (!moduleSurface) return ItemID::stage();
  // The prompter has no button of its own here, so quickAI is marked for it.
  const NotchTab t = tab == NotchTab::prompter ? NotchTab::quickAI : tab;
  const auto& c = catalog();
  if (std::find(c.begin(), c.end(), t) == c.end()) return std::nullopt;
  return ItemID::module(t);
}

// For a module named "Notes" the result is "Add Notes", "Notes · on the stage" or plain "Notes",
// by its state. The arrange button reads "Done" while arranging.
std::string Dock::label(const Item& item) {
  switch (item.id.kind) {
    case ItemID::Kind::arrange: return item.arranging ? "Done" : "Arrange " + item.name;
    case ItemID::Kind::stage: return item.name;
    case ItemID::Kind::module: break;
  }
  if (item.state == ModuleState::add) return "Add " + item.name;
  if (item.state == ModuleState::onStage) return item.name + " \u00b7 on the stage";
  return item.name;
}

std::string Dock::fullNotice(const HalvoMode& mode) { return mode.title + " is full: remove or shrink something first"; }

View Dock::body(Ctx& ctx) const {
  auto vm = services.vm.lock();
  // The view model, grid and modes are required for a dock to be drawn. The reduceMotion hook and
  // the run loop may be absent and are tested where they are used.
  if (!vm || !services.grid || !services.modes) return EmptyView();
  const bool reduce = services.reduceMotion && services.reduceMotion();
  const auto mode = observedMode(*services.modes);
  (void)services.grid->seatsByMode.get();
  const bool arranging = vm->arranging();
  const bool card = vm->modeCard().has_value() || vm->welcomeCard() || vm->reviewCard();
  const bool moduleSurface = vm->surface() == PanelSurface::module;
  const auto list = items(mode, services.grid->seats(mode), arranging);
  const auto active = activeItem(arranging, card, moduleSurface, vm->tab());
  // Centres and origin are in global coordinates, while dotX is relative to the dock's left edge.
  auto centers = ctx.state<std::map<ItemID, double>>("centers", {});
  auto dotX = ctx.state<std::optional<double>>("dotX", std::nullopt);
  auto origin = ctx.state("origin", 0.0);
  auto fullNotice = ctx.state<std::optional<NotchTab>>("fullNotice", std::nullopt);
  auto fullNoticeClear = ctx.state<std::shared_ptr<platform::WorkItem>>("fullNoticeClear", std::make_shared<platform::WorkItem>());
  const int token = vm->dockBounceToken.get();
  std::weak_ptr<NotchViewModel> weak = services.vm;
  auto* grid = services.grid;
  auto* modes = services.modes;
  platform::RunLoop* loop = services.loop;

  std::vector<View> row;
  // Counts addable modules alone, so the hop's stagger starts at 0 wherever they begin. After the
  // stage and two seated modules, the entry at index 3 gets add index 0.
  int adds = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    std::vector<View> entry;
    // A divider goes in where the group changes: one after the stage and, if there are seats, one
    // between seated and remaining modules. The arrange button has none.
    if (i > 0 && item.group != Group::arrange) {
      const Group prev = list[i - 1].group;
      if ((prev == Group::stage && (item.group == Group::seated || item.group == Group::rest)) ||
          (prev == Group::seated && item.group == Group::rest))
        entry.push_back(View(Palette::wash085).frame(1, 16).padding(Edge::horizontal, 5));
    }
    // The spacer takes up the free width and so pushes the arrange button to the far end.
    if (item.group == Group::arrange) entry.push_back(Spacer(0));
    DockItemView view;
    view.item = item;
    view.active = active && *active == item.id;
    // The labels of the first and last buttons line up with the outer edge and grow inwards, so
    // long text does not run past the dock.
    view.labelAlignment = i == 0 ? Alignment::bottomLeading() : i + 1 == list.size() ? Alignment::bottomTrailing() : Alignment::bottom();
    if (item.id.kind == ItemID::Kind::module && fullNotice.get() == item.id.tab) view.notice = Dock::fullNotice(mode);
    if (item.state == ModuleState::add) view.addIndex = adds++;
    view.bounceToken = token;
    view.reduce = reduce;
    view.loop = loop;
    const ItemID id = item.id;
    view.measured = [centers, id](double midX) {
      auto now = centers.get();
      // An unchanged centre is not stored again. Setting state for each frame report could make
      // the dock rebuild and report without end.
      if (now.count(id) && now[id] == midX) return;
      now[id] = midX;
      centers.set(now);
    };
    const auto state = item.state;
    // The item's id and state are captured as they were at this build, and the view model weakly,
    // so a click after it is gone does nothing.
    view.action = [weak, grid, modes, id, state, reduce, fullNotice, fullNoticeClear, loop] {
      auto v = weak.lock();
      if (!v) return;
      switch (id.kind) {
        case ItemID::Kind::arrange:
          withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.26), [&] { v->setArranging(!v->arranging()); });
          return;
        case ItemID::Kind::stage:
          // One click takes one step: it closes a card if there is one, else ends arranging on the
          // home surface, else goes back to the home surface.
          if (v->isShowingCard()) {
            v->dismissCard();
            return;
          }
          if (v->surface() == PanelSurface::home) {
            if (v->arranging()) withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.26), [&] { v->setArranging(false); });
            return;
          }
          withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.28), [&] { v->switchToHomeSurface(); });
          return;
        case ItemID::Kind::module: break;
      }
      if (state == ModuleState::onStage) return;
      if (state == ModuleState::open) {
        withAnimation(curveOr(reduce, 0.2, 0.8, 0.2, 1.0, 0.22, 0.06), [&] { v->selectTab(id.tab); });
        return;
      }
      // Just the add state gets this far. The mode is read at the click and not taken from the
      // build, so the module goes to the mode that is current now.
      const auto current = modes->current();
      if (!isInstrument(id.tab)) {
        platform::Log::line("Halvo: the dock refused to add " + std::string(toString(id.tab)) + " to " +
                            quotedTitle(current.title) + ": it is not an instrument");
        return;
      }
      // Written by reference inside the animation block, so this relies on withAnimation running
      // the block before it returns.
      bool seated = false;
      withAnimation(curveOr(reduce, 0.2, 0.9, 0.25, 1.0, 0.3), [&] { seated = grid->seat(id.tab, current); });
      if (seated) {
        Haptics::playCommit();
        return;
      }
      // The grid refused the module, so its label changes to the notice for a while. The earlier
      // timer is cancelled first, or it could clear this new notice too soon.
      fullNotice.set(id.tab);
      fullNoticeClear.get()->cancel();
      if (loop) *fullNoticeClear.get() = commonModesTimer(*loop, kFullNoticeSeconds, [fullNotice] { fullNotice.set(std::nullopt); });
    };
    entry.push_back(View(view));
    row.push_back(HStack(VAlign::center, 0, std::move(entry)).id(ViewId(id.key())));
  }
  const auto c = centers.get();
  // Stays empty when nothing is active or the active button has not been measured yet. A global
  // centre of 250 with the dock's left edge at 100 gives 150.
  std::optional<double> activeCenter;
  if (active)
    if (const auto it = c.find(*active); it != c.end()) activeCenter = it->second - origin.get();
  View dot;
  // dotX keeps the last known place, so when nothing is active the dot fades out where it stands.
  // Half of its width of 4 is taken off to centre it: 150 gives an offset of 148.
  if (const auto x = dotX.get()) {
    dot = Shape::circle()
              .fill(Palette::amber)
              .frame(4, 4)
              .offset(*x - 2, -1)
              .opacity(activeCenter ? 1 : 0)
              .animation(reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.2, 1.0, 0.26), *x)
              .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1.0, 0.14), activeCenter.has_value())
              .allowsHitTesting(false);
  }
  // A new timer is assigned into this same work item and the pointer is not replaced, so the
  // cancel on disappearing also reaches a timer started after this build.
  auto held = fullNoticeClear.get();
  return HStack(VAlign::center, 2, std::move(row))
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .padding(EdgeInsets{6, 0, 0, 0})
      .frame(std::nullopt, 36)
      .overlay(View(Palette::wash085).frame(std::nullopt, 1), Alignment::top())
      .overlay(dot, Alignment::bottomLeading())
      .onFrame([origin](Rect global) { origin.set(global.minX()); })
      .onChange(activeCenter, true, std::function<void(const std::optional<double>&, const std::optional<double>&)>(
                                        [dotX](const auto&, const auto& now) {
                                          // An empty centre is passed over; storing it would
                                          // remove the dot at once and leave nothing to fade.
                                          if (now) dotX.set(now);
                                        }))
      .onDisappear([held] { held->cancel(); });
}

}  // namespace halvo
