/*
 * Draws the running apps in two forms: SystemAppsList as roomy rows with a memory bar,
 * RunningAppsColumn as a narrow list. Both read the model's apps and phases, look up each app's
 * phase by pid, with idle for an app that has none, and hand entry and phase to a row. The rows'
 * buttons call the model, and the phase it then publishes decides what a row draws next. Force
 * quit takes two steps: askForceQuit, then forceQuit from the question that replaces the row.
 * SystemAppsList also holds its row order still and can pin the panel open during a question.
 */
#include "features/system/pages/RunningAppsLists.hpp"

#include <algorithm>
#include <limits>

#include "features/controls/SystemReadings.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Controls.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/system/SystemWidget.hpp"

namespace halvo {

using namespace ui;
using Entry = controls::RunningAppEntry;
using controls::RunningAppPhase;
using controls::RunningAppsModel;
using W = HalvoType::Weight;

namespace {

constexpr double kAppIcon = 22;        // the System row's tile
constexpr double kQuittingWidth = 141;  // the System row's "Quitting…" frame
constexpr const char* kForceHelp = "Force quit now; unsaved work is lost";

View plain(std::string s, double size, int weight, Color ink, bool mono = false) {
  return Text(std::move(s)).font(Font::system(size, weight, mono ? Font::Design::mono : Font::Design::sans)).foregroundColor(ink);
}

View button(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.action = std::move(action);
  return View(b);
}

std::string helpToQuit(const std::string& name) {
  std::string s = "Ask ";
  s += name;
  s += " to quit";
  return s;
}

bool anyConfirming(const std::map<std::int32_t, RunningAppPhase>& phases) {
  return std::any_of(phases.begin(), phases.end(), [](const auto& p) { return p.second == RunningAppPhase::confirmingForce; });
}

// Gives the row order as a value that can be compared. The lists animate on it, so a new memory
// figure alone moves nothing, while a reorder, an added app or a removed one does.
std::vector<std::int32_t> pidsOf(const std::vector<Entry>& apps) {
  std::vector<std::int32_t> out;
  for (const auto& a : apps) out.push_back(a.pid);
  return out;
}

// The model keeps the desktop's picture of the app's icon; the views draw bitmaps.
std::shared_ptr<const ui::ImageBitmap> runningAppBitmap(const Entry& app) {
  return app.icon ? ui::ImageBitmap::fromPicture(*app.icon) : nullptr;
}

// The widget kit's tile takes its own entry: the app's icon, else its letter.
View tileOf(const Entry& app, double size) {
  return View(AppTile{halvo::RunningAppEntry{app.pid, app.name, app.memory, runningAppBitmap(app)}, size});
}


// ---- The System list's row

struct SystemAppRow {
  Entry app;
  RunningAppPhase phase = RunningAppPhase::idle;
  double share = 0;
  std::shared_ptr<RunningAppsModel> model;

  // The phase picks one of three layouts: the force quit question, the name with "Quitting…", or
  // the name with figures that give way to buttons under the pointer. The row keeps only its hover
  // state; phase, share and memory come in from outside with each build.
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const auto spring = reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84);
    // The callbacks hold the model weakly and the pid by value, so one that fires late neither
    // keeps the model alive nor reads this row. If the model has gone, the click does nothing.
    std::weak_ptr<RunningAppsModel> weak = model;
    const auto pid = app.pid;
    auto quit = [weak, pid] {
      if (auto m = weak.lock()) m->quit(pid);
    };
    // This only raises the question. In this row forceQuit is reached solely from the confirming
    // layout, so a force quit takes a second click.
    auto askForce = [weak, pid] {
      if (auto m = weak.lock()) m->askForceQuit(pid);
    };
    View content;
    if (phase == RunningAppPhase::confirmingForce) {
      content = VStack(HAlign::leading, 8,
                       {HStack(VAlign::center, 9,
                               {tileOf(app, kAppIcon).frame(24, std::nullopt, Alignment::leading()),
                                textStyle(12.5, W::regular, 1.35, 0, Palette::ink)
                                    .apply(Text(RunningAppsText::confirmation(app.name)))
                                    .fixedSize(false, true)}),
                        HStack(VAlign::center, 6,
                               {Spacer(), button("Cancel", HalvoButton::Kind::primary(),
                                                 [weak, pid] {
                                                   if (auto m = weak.lock()) m->cancelForceQuit(pid);
                                                 }),
                                button("Force quit", HalvoButton::Kind::secondary(),
                                       [weak, pid] {
                                         if (auto m = weak.lock()) m->forceQuit(pid);
                                       })
                                    .help(kForceHelp)})})
                    .padding(Edge::vertical, 2);
    } else {
      std::vector<View> words{textStyle(12.5, W::medium).apply(Text(app.name)).lineLimit(1).truncationMode(TruncationMode::tail)};
      if (auto line = RunningAppsText::statusLine(phase, app.name))
        words.push_back(HalvoType::caption.apply(Text(*line)).lineLimit(2).fixedSize(false, true));
      View trailing;
      // A quit already sent shows no buttons, so the same request cannot be clicked twice.
      if (phase == RunningAppPhase::quitting || phase == RunningAppPhase::forceQuitting) {
        trailing = HalvoType::caption
                       .apply(Text("Quitting\u2026"))
                       .frame(kQuittingWidth, std::nullopt, Alignment::trailing());
      } else {
        const bool controls = hovering.get() && RunningAppsText::offersControls(phase);
        // Bar, gap and text come to 70 + 8 + 62 = 140 points, next to the 141 of the quitting
        // frame, so the name's room hardly changes when a quit starts. The figures fade but stay
        // in the layout, which keeps that width while the buttons show.
        View figures = HStack(VAlign::center, 8,
                              {View(CapacityBar{share, 4, false, reduce}).frame(70, std::nullopt),
                               mono(textStyle(11.5, W::medium, 1.0, 0, Palette::inkSecondary, true))
                                   .apply(Text(RunningAppsText::memoryText(app.memory)))
                                   .lineLimit(1)
                                   .frame(62, std::nullopt, Alignment::trailing())})
                           .opacity(controls ? 0 : 1);
        // The buttons are built even when unseen, so their opacity can fade both ways. Hit testing
        // follows the opacity, which keeps clicks away from buttons nobody can see.
        View buttons = HStack(VAlign::center, 6,
                              {button("Quit", HalvoButton::Kind::primary(), quit).help(helpToQuit(app.name)),
                               button("Force quit", HalvoButton::Kind::primary(), askForce)})
                           .fixedSize()
                           .opacity(controls ? 1 : 0)
                           .allowsHitTesting(controls);
        trailing = figures.overlay(buttons, Alignment::trailing());
      }
      content = HStack(VAlign::center, 9,
                       {tileOf(app, kAppIcon).frame(24, std::nullopt, Alignment::leading()),
                        VStack(HAlign::leading, 3, std::move(words)).frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())),
                        trailing})
                    .frame(FrameSpec().minHeight(22));
    }
    // The named actions offer quit and askForce to assistive tools, which have no hover to reveal
    // the buttons. The second one still leads to the question, not straight to a force quit.
    return kitHover(content.contentShape(Shape::rect()), true, false, [hovering](bool on) { hovering.set(on); })
        .accessibilityElement(AccessibilityChildren::combine)
        .accessibilityLabel(app.name)
        .accessibilityAction("Quit", quit)
        .accessibilityAction("Force quit", askForce)
        .animation(spring, hovering.get());
  }
};

// ---- The Glances column's row

struct DangerPill {
  static constexpr ChipStyle style{24, 10, 10, 12};
  std::string title;
  std::function<void()> action;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const auto ease = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
    Color fill = Palette::statusRed;
    // The red rests at 0.85 opacity and turns full under the pointer. The pill knows nothing of
    // phases: the same type serves the asking click and the confirming one, and action decides
    // which it is.
    if (!hovering.get()) fill.a = 0.85;
    View label = kitChip(plain(title, 10.5, Font::semibold, Palette::strongInk).lineLimit(1).fixedSize(), style, fill)
                     .contentShape(style.shape());
    return kitHover(Button(label, action).buttonStyle(NoPressStyle{}).help(kForceHelp).accessibilityLabel(title), true, false,
                    [hovering](bool on) { hovering.set(on); })
        .animation(ease, hovering.get());
  }
};

// The narrow counterpart of SystemAppRow: it makes the same model calls for the same phases, but
// has no share bar and no named accessibility actions, and it lights its background.
struct RunningAppRow {
  Entry app;
  RunningAppPhase phase = RunningAppPhase::idle;
  std::shared_ptr<RunningAppsModel> model;

  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const auto ease = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
    std::weak_ptr<RunningAppsModel> weak = model;
    const auto pid = app.pid;
    View content;
    const bool confirming = phase == RunningAppPhase::confirmingForce;
    // The pill labelled "Force quit" calls forceQuit in this layout and askForceQuit in the one
    // below. Swapping the two would skip the question.
    if (confirming) {
      content = VStack(HAlign::leading, 6,
                       {plain(RunningAppsText::confirmation(app.name), 10.5, Font::regular, Palette::strongInk).fixedSize(false, true),
                        HStack(VAlign::center, 6,
                               {Spacer(0), View(QuietPill{"Cancel", std::nullopt, false,
                                                          [weak, pid] {
                                                            if (auto m = weak.lock()) m->cancelForceQuit(pid);
                                                          }}),
                                View(DangerPill{"Force quit", [weak, pid] {
                                  if (auto m = weak.lock()) m->forceQuit(pid);
                                }})})})
                    .padding(Edge::vertical, 3);
    } else {
      const auto bitmap = runningAppBitmap(app);
      View icon = bitmap ? Image(bitmap, true).frame(16, 16)
                         : View(LucideIcon{{"M4 4h6v6H4z", "M14 4h6v6h-6z", "M4 14h6v6H4z", "M14 14h6v6h-6z"}, 12, 1.9})
                               .foregroundColor(Palette::faintInk)
                               .frame(16, 16);
      std::vector<View> words{plain(app.name, 12.5, Font::semibold, Palette::strongInk).lineLimit(1).layoutPriority(1)};
      if (auto line = RunningAppsText::statusLine(phase, app.name))
        words.push_back(plain(*line, 10, Font::regular, Palette::normalInk).lineLimit(2).fixedSize(false, true));
      View trailing;
      if (phase == RunningAppPhase::quitting || phase == RunningAppPhase::forceQuitting) {
        trailing = plain("Quitting\u2026", 10, Font::regular, Palette::faintInk);
      } else {
        // Hover alone decides here, because the confirming and quitting phases have been taken out
        // above; idle, stillOpen and the refusals that remain allow a new request.
        const bool shown = hovering.get();
        View figure = plain(RunningAppsText::memoryText(app.memory), 10, Font::regular, Palette::faintInk, true)
                          .lineLimit(1)
                          .opacity(shown ? 0 : 1);
        View pills = HStack(VAlign::center, 6,
                            {View(QuietPill{"Quit", helpToQuit(app.name), false,
                                            [weak, pid] {
                                              if (auto m = weak.lock()) m->quit(pid);
                                            }}),
                             View(DangerPill{"Force quit", [weak, pid] {
                               if (auto m = weak.lock()) m->askForceQuit(pid);
                             }})})
                         .fixedSize()
                         .opacity(shown ? 1 : 0)
                         .allowsHitTesting(shown);
        // One stack of the two: the row keeps the pills' room, so shown they never cover the name.
        trailing = ZStack({figure, pills});
      }
      content = HStack(VAlign::center, 8,
                       {icon, VStack(HAlign::leading, 1, std::move(words)), Spacer(6), trailing});
    }
    const bool lit = hovering.get() || confirming;
    View row = content.padding(EdgeInsets{3, 8, 3, 8})
                   .frame(FrameSpec().maxWidth(INFINITY).minHeight(30).alignment(Alignment::leading()))
                   .background(Shape::roundedRect(7).fill(lit ? Palette::wash055 : Palette::whiteClear))
                   .contentShape(Shape::roundedRect(7));
    return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); }).animation(ease, hovering.get());
  }
};

}  // namespace

// Gives words to the outcomes that may need the user: an app still open and the two refusals.
// Other phases return nothing, as the rows show them by layout: idle by its figures, the question
// and "Quitting…" by branches of their own.
std::optional<std::string> RunningAppsText::statusLine(RunningAppPhase phase, const std::string& name) {
  std::string s;
  switch (phase) {
    case RunningAppPhase::stillOpen: return std::string("Still open, it may be asking to save");
    case RunningAppPhase::quitRefused:
      s = "macOS wouldn't ask ";
      s += name;
      s += " to quit, try Force quit";
      return s;
    case RunningAppPhase::forceRefused:
      s = "macOS wouldn't force quit ";
      s += name;
      s += " (it may need Activity Monitor)";
      return s;
    default: return std::nullopt;
  }
}

std::string RunningAppsText::memoryText(std::optional<std::uint64_t> bytes) {
  if (!bytes) return "\u2013";
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // The limit is applied before the cast: 2^63 bytes would turn negative as a signed value, and is
  // shown as 2^63 - 1 instead.
  return controls::SystemReadings::byteCount(static_cast<std::int64_t>(std::min(*bytes, most)),
                                             controls::SystemReadings::CountStyle::memory, userDecimalSeparator());
}

// Names the phases that allow a new request, with stillOpen and the refusals among them so that
// the user can try again. A phase not listed here gets no buttons in SystemAppRow, even under the
// pointer.
bool RunningAppsText::offersControls(RunningAppPhase phase) {
  return phase == RunningAppPhase::idle || phase == RunningAppPhase::stillOpen || phase == RunningAppPhase::quitRefused ||
         phase == RunningAppPhase::forceRefused;
}

std::string RunningAppsText::confirmation(const std::string& name) {
  std::string s = "Force quit ";
  s += name;
  s += "? Anything unsaved in it is lost.";
  return s;
}

// Settles the row order first, then builds heading and rows, and last ties two side effects to
// changes: the drawn order goes back into shown, and the confirming flag drives the panel's pin.
View SystemAppsList::body(Ctx& ctx) const {
  auto shown = ctx.state("shown", std::vector<std::int32_t>{});
  auto pointerOnList = ctx.state("pointerOnList", false);
  // Whether this list set the panel's pin: it clears only a pin of its own.
  auto holding = ctx.state("holding", false);
  const bool reduce = ctx.env(env::reduceMotion);
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  const auto apps = model ? model->apps.get() : std::vector<Entry>{};
  const auto phases = model ? model->phases.get() : std::map<std::int32_t, RunningAppPhase>{};
  const bool open = model && model->isOpen.get();

  // Rows keep their places while the pointer is over the list or a quit is under way.
  const auto rows = pointerOnList.get() || !phases.empty() ? RunningAppsModel::keptOrder(shown.get(), apps) : apps;
  // Take shown as 7, 3, 9 and a new model order of 3, 7, 9. Under the pointer the rows stay 7, 3,
  // 9, so a click does not land on a row that has just moved in. Once the pointer has left and
  // phases is empty they become 3, 7, 9, and that change is animated and stored in shown.
  const auto sequence = pidsOf(rows);

  HalvoType heading = HalvoType::sectionLabel;
  std::vector<View> head{heading.apply(Text("Using the most memory")).lineLimit(1).fixedSize(), Spacer()};
  if (open && !apps.empty()) {
    HalvoType count = heading;
    count.ink = Palette::inkTertiary;
    head.push_back(count.apply(Text(std::to_string(apps.size()) + " running")).lineLimit(1).fixedSize());
  }
  std::vector<View> parts{HStack(VAlign::firstTextBaseline, std::nullopt, std::move(head)).padding(Edge::bottom, 2)};
  // The empty message needs an open model. A closed or absent one with no rows draws an empty list
  // instead of claiming that nothing runs.
  if (open && rows.empty()) {
    parts.push_back(View(SurfaceStateView{SurfaceState{SurfaceState::Kind::empty, Glyph::grid, "Nothing else is running.", std::nullopt},
                                          SurfaceStateView::Layout::compact, std::nullopt})
                        .padding(Edge::top, 18));
  } else {
    std::vector<View> list;
    for (const auto& app : rows) {
      const auto found = phases.find(app.pid);
      // The share is measured against apps, the whole current list. The pid as id ties a row's
      // hover state to its app, so the state follows when the order changes.
      list.push_back(View(SystemAppRow{app, found == phases.end() ? RunningAppPhase::idle : found->second,
                                       RunningAppsModel::memoryShare(app, apps), model})
                         .id(ViewId(std::to_string(app.pid))));
    }
    // The inner 2 points give the first and last rows room inside the scroll area; the outer -2
    // takes the same amount back, so the spacing around the list stays as it was.
    parts.push_back(ScrollView(VStack(HAlign::leading, 12, std::move(list)).padding(Edge::vertical, 2)).padding(Edge::vertical, -2));
  }

  const bool confirming = anyConfirming(phases);
  auto hold = [weakVm, holding](bool want) {
    // A repeated request changes nothing, and a release without a pin of its own stops here. If
    // another screen held the pin when the question came up, holding stayed false, so hold(false)
    // returns at once and that pin stays set.
    if (want == holding.get()) return;
    auto vm = weakVm.lock();
    if (want) {
      // Another screen's pin stays that screen's: take it only when it is free.
      if (vm && !vm->pinnedOpen.peek()) {
        vm->pinnedOpen.set(true);
        holding.set(true);
      }
    } else {
      // Reached only while holding is true, so the pin cleared below is one this list set. holding
      // is lowered even when the view model has gone.
      holding.set(false);
      if (vm) vm->pinnedOpen.set(false);
    }
  };
  const auto spring = reduce ? Animation::spring(0.16, 1) : Animation::spring(0.3, 0.84);
  View list = VStack(HAlign::leading, 12, std::move(parts));
  // A question can still be up when the list goes away, with no later change of confirming to
  // release the pin, so onDisappear gives it up as well.
  return kitHover(list, true, false, [pointerOnList](bool on) { pointerOnList.set(on); })
      .animation(spring, sequence)
      .animation(spring, phases)
      .onChange(sequence, true,
                std::function<void(const std::vector<std::int32_t>&, const std::vector<std::int32_t>&)>(
                    [shown](const auto&, const auto& now) { shown.set(now); }))
      .onChange(confirming, true, std::function<void(const bool&, const bool&)>([hold](const bool&, const bool& now) { hold(now); }))
      .onDisappear([hold] { hold(false); });
}

// Follows the model's order as it comes, with neither kept rows nor a pin. It does not look at
// isOpen, so a model that is absent, or has no apps yet, shows the empty message.
View RunningAppsColumn::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const auto apps = model ? model->apps.get() : std::vector<Entry>{};
  const auto phases = model ? model->phases.get() : std::map<std::int32_t, RunningAppPhase>{};
  const std::string count = std::to_string(apps.size()) + " running";
  std::vector<View> parts{View(SectionLabel{"Apps", std::nullopt, [count] {
    return Text(count).font(Font::system(10, Font::medium).monospacedDigit()).foregroundColor(Palette::faintInk);
  }})};
  if (apps.empty()) {
    parts.push_back(plain("Nothing else is running.", 11, Font::regular, Palette::faintInk)
                        .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading())));
  } else {
    std::vector<View> rows;
    for (const auto& app : apps) {
      const auto found = phases.find(app.pid);
      // Rows can move under the pointer here, since the order is not held; the pid as id keeps
      // each row's state with its own app.
      rows.push_back(View(RunningAppRow{app, found == phases.end() ? RunningAppPhase::idle : found->second, model})
                         .id(ViewId(std::to_string(app.pid))));
    }
    parts.push_back(ScrollView(VStack(HAlign::leading, 2, std::move(rows))).frame(FrameSpec().maxHeight(INFINITY)));
  }
  const auto ease = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
  return VStack(HAlign::leading, 6, std::move(parts))
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .animation(ease, pidsOf(apps))
      .animation(ease, phases);
}

}  // namespace halvo
