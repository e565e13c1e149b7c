/*
 * Builds the page as one column: two switch rows, the Shortcut chips, the settings buttons and a
 * footnote, with a picker laid over it while the adding flag is set. body reads the stores and
 * gives rows and chips plain values plus closures, so these hold no state but their own hover. A
 * click goes back to a store or the runner through a weak pointer, and what the page shows next
 * comes from there, not from the click. The chips and the picker share one store of pinned names,
 * so a name pinned in the picker turns up as a chip.
 */
#include "widgets/system/QuickTogglesPage.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/system/ShortcutsPicker.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using controls::ShortcutsRunner;

namespace {

constexpr double kChipsRowHeight = 24;  // points: one line of chips; more scroll sideways

// Eases out normally; with reduced motion it is a shorter, linear change instead of none. Hover,
// chip state and the picker all use it, so they move alike.
Animation pageMotion(bool reduce) { return reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14); }

// Equal least and greatest heights pin the line to one point while its width follows the page.
View hairline() { return View(Color(Palette::wash05)).frame(FrameSpec().maxWidth(infinity).minHeight(1).maxHeight(1)); }

// The label of the page's rounded text buttons.
View capLabel(const std::string& title) {
  // The fixed horizontal size keeps the title at its natural width instead of letting a tight row
  // cut it. The content shape takes in the padding, so the whole cap is clickable and not just the
  // letters.
  return textStyle(10.5, W::medium, 1.0, 0, Palette::normalInk)
      .apply(Text(title))
      .lineLimit(1)
      .fixedSize(true, false)
      .padding(EdgeInsets{0, 12, 0, 12})
      .frame(std::nullopt, 24)
      .contentShape(Shape::roundedRect(7));
}

// A switch row: the label and a switch that only shows the state; the whole row clicks.
struct QuickToggleRow {
  std::string label;
  // A copy taken when the page was built; the row never writes it.
  bool isOn = false;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    // The switch is bound to a constant and takes no hits, so a click on it lands on the row's
    // button. It moves only when the store's value changes and the page is built again, so a flip
    // that fails is never shown as done. The ground is a transparent fill at rest, which gives the
    // hover wash something to fade from.
    View row = HStack(VAlign::center, 8.0,
                      {textStyle(11.5, W::regular, 1.0, 0, Palette::strongInk).apply(Text(label)).lineLimit(1), Spacer(4),
                       View(HalvoToggle{Binding<bool>::constant(isOn)}).allowsHitTesting(false)})
                   .padding(EdgeInsets{0, 6, 0, 6})
                   .frame(FrameSpec().maxWidth(infinity).minHeight(28).maxHeight(28))
                   .background(Shape::roundedRect(7).fill(Color(hovering.get() ? Palette::wash055 : Palette::whiteClear)))
                   .contentShape(Shape::rect());
    return kitHover(Button(row, action).buttonStyle(NoPressStyle{}).accessibilityLabel(label).accessibilityValue(isOn ? "On" : "Off"),
                    true, false, [hovering](bool on) { hovering.set(on); })
        .animation(pageMotion(reduce), hovering.get());
  }
};

// A pinned Shortcut: a click runs it; under the pointer, unless it runs, the cross unpins it.
struct ShortcutChip {
  // 24 points high, 12 before the name and 20 after it (room for the cross), corners of 7;
  // the button's cap draws the ground.
  static constexpr ChipStyle style{24, 12, 20, 7};
  // The full name is what the runner and the store are asked for, and it is also the chip's
  // identity in the row.
  std::string name;
  ShortcutsRunner::ChipState state = ShortcutsRunner::ChipState::idle;
  std::function<void()> run, unpin;
  View body(Ctx& ctx) const {
    using S = ShortcutsRunner::ChipState;
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool running = state == S::running;
    // The whole name: a row too long for the page scrolls sideways instead.
    const std::string shownName = plainLine(name, name.size());
    // The later assignments replace this one: the name stands for idle and failed, "Running…"
    // while it runs, and a tick after success. A failure is therefore told by the border alone.
    View content = textStyle(10.5, W::medium, 1.0, 0, Palette::normalInk).apply(Text(shownName)).lineLimit(1);
    if (running) content = textStyle(10.5, W::medium, 1.0, 0, Palette::strongInk).apply(Text("Running\u2026")).lineLimit(1);
    if (state == S::succeeded) content = View(LucideIcon{{"M20 6L9 17l-5-5"}, 11, 2.4}).foregroundColor(Color(Palette::strongInk)).frame(11, 11);
    // Amber while running, red after a failure, otherwise clear. The border is drawn in each
    // state, so a change only recolours it and moves nothing.
    const PaletteColor border = running ? Palette::amber : state == S::failed ? Palette::statusRed : Palette::whiteClear;
    // The hidden name and "Running…" keep the chip's width whatever it shows.
    View label = kitChip(ZStack({textStyle(10.5, W::medium).apply(Text(shownName)).lineLimit(1).opacity(0),
                                 textStyle(10.5, W::medium).apply(Text("Running\u2026")).lineLimit(1).opacity(0), content})
                             .fixedSize(true, false),
                         style, std::nullopt)
                     .contentShape(style.shape());
    std::string help = running ? name + " is running" : "Run " + name;
    // The border lies over the button but takes no hits, so clicks near the edge still run the
    // Shortcut.
    View chip = Button(label, run)
                    .buttonStyle(CapButtonStyle{7})
                    .overlay(style.shape().strokeBorder(Color(border), 1).allowsHitTesting(false))
                    .help(help)
                    .accessibilityLabel(running ? name + ", running" : name);
    // A running chip never offers the cross, so it cannot be unpinned from here before the run
    // ends.
    const bool offers = hovering.get() && !running;
    std::string unpinHelp = "Unpin ";
    unpinHelp += name;
    // 20 wide and, with the height set below, 24 high: just the room the chip's style leaves after
    // the name, so the cross never covers text.
    GlyphButton crossGlyph{Glyph::xmark, unpinHelp, 8, Font::medium, Color(Palette::faintInk), std::nullopt, 20, Shape::rect(), std::nullopt,
                           unpin};
    crossGlyph.height = 24;
    crossGlyph.face = View(LucideIcon{{"M18 6L6 18", "M6 6l12 12"}, 8, 2.4});
    // The cross stays in place at zero opacity so it can fade. Hit testing has to go off with it,
    // or the unseen cross would catch clicks meant to run the chip.
    View cross = View(crossGlyph)
                     .opacity(offers ? 1 : 0)
                     .allowsHitTesting(offers);
    // The hover area wraps chip and cross together; on the chip alone, moving onto the cross could
    // end the hover and hide it. Hover and run state are animated by separate values, so either
    // change moves smoothly.
    return kitHover(chip.overlay(cross, Alignment::trailing()), true, false, [hovering](bool on) { hovering.set(on); })
        .animation(pageMotion(reduce), hovering.get())
        .animation(pageMotion(reduce), state);
  }
};

}  // namespace

View QuickTogglesPage::body(Ctx& ctx) const {
  // Seams given to the page win over those of the environment.
  auto s = seams ? seams : ctx.env(widgetenv::controlsSeams);
  auto toggles = s ? s->toggles : nullptr;
  if (!s || !toggles) {
    SurfaceState st{SurfaceState::Kind::failed, Glyph::darkMode, "Halvo can't reach the switches here.", std::nullopt};
    return View(SurfaceStateView{st, SurfaceStateView::Layout::regular, std::nullopt});
  }
  // The closures below outlive this call, so they carry weak pointers and do nothing once the
  // store is gone.
  std::weak_ptr<QuickTogglesStore> weak = toggles;
  std::weak_ptr<const ControlsSeams> weakSeams = s;
  // Dark mode left, Mute right.
  std::vector<View> page{
      Grid(2, 18, 2,
           {View(QuickToggleRow{"Dark mode", toggles->isDark.get(),
                                [weak] {
                                  if (auto t = weak.lock()) t->toggleDark();
                                }}),
            View(QuickToggleRow{"Mute", toggles->isMuted.get(),
                                [weak] {
                                  if (auto t = weak.lock()) t->toggleMute();
                                }})},
           10),
      hairline(), View(SectionLabel{"Shortcuts", std::nullopt, nullptr})};

  // A missing store counts as nothing pinned, which leaves "+ Add" alone in the row.
  const auto pinned = s->shortcuts ? s->shortcuts->pinned.get() : std::vector<std::string>{};
  std::weak_ptr<ShortcutsRunner> weakRunner = s->runner;
  std::weak_ptr<controls::ShortcutsStore> weakPinned = s->shortcuts;
  // Set by "+ Add"; cleared by a tap on the backdrop or by the picker's own close.
  auto adding = ctx.state("addingShortcut", false);
  // The chips and "+ Add", built afresh for each of the two layouts tried.
  auto chipItems = [&] {
    // Each chip's id is its name, so hover state stays with the right chip when a neighbour is
    // unpinned. This relies on the pinned names being distinct.
    std::vector<View> chips;
    for (const auto& name : pinned)
      chips.push_back(View(ShortcutChip{name, s->runner ? s->runner->state(name) : ShortcutsRunner::ChipState::idle,
                                        [weakRunner, name] {
                                          // The result is dropped because the outcome reaches the
                                          // page through the runner's state for this name and its
                                          // caption.
                                          if (auto r = weakRunner.lock()) (void)r->run(name);
                                        },
                                        [weakRunner, weakPinned, name] {
                                          // The runner is told first, so it has already been asked
                                          // to let go of the name when the pinned list changes.
                                          if (auto r = weakRunner.lock()) r->forget(name);
                                          if (auto p = weakPinned.lock()) p->unpin(name);
                                        }})
                          .id(ViewId(name)));
    chips.push_back(Button(capLabel("+ Add"), [adding] { adding.set(true); })
                        .buttonStyle(CapButtonStyle{7})
                        .help("Pin a shortcut from the Shortcuts app"));
    return chips;
  };
  constexpr FlowRows kChipsFlow{.spacing = 6, .align = FlowRows::Align::top};
  // The wrapping layout is tried first and wins only if it fits the fixed 24 points. One line
  // does; two would need 24 + 6 + 24 = 54, so the sideways scroller takes over. The row's height
  // is the same either way, and nothing below it shifts.
  std::vector<View> shortcuts{
      ViewThatFits({Layout(kChipsFlow, chipItems()), ScrollView(HStack(VAlign::center, 6.0, chipItems()), Axis::horizontal)},
                   Axis::vertical)
          .frame(FrameSpec().maxWidth(infinity).minHeight(kChipsRowHeight).maxHeight(kChipsRowHeight).alignment(Alignment::topLeading()))};
  // The runner's caption comes before the hint for an empty list. With chips pinned and no caption
  // there is no line at all. A long caption is cut to one line, so the help carries the whole
  // text.
  const auto caption = s->runner ? s->runner->caption.get() : std::nullopt;
  if (caption)
    shortcuts.push_back(textStyle(9, W::regular, 1.0, 0, Palette::statusRed)
                            .apply(Text(caption->text))
                            .lineLimit(1)
                            .truncationMode(TruncationMode::tail)
                            .help(caption->text));
  else if (pinned.empty())
    shortcuts.push_back(textStyle(9, W::regular, 1.0, 0, Palette::faintInk).apply(Text("Pin the Shortcuts you run most.")).lineLimit(1));
  page.push_back(VStack(HAlign::leading, 6.0, std::move(shortcuts)));
  page.push_back(hairline());
  page.push_back(View(SectionLabel{"Open settings pane", std::nullopt, nullptr}));
  std::vector<View> panes;
  // The pane is copied into each closure, because this list of pairs is gone by the time a button
  // is clicked.
  for (const auto& [pane, title] : {std::pair{SystemSettingsPane::focus, "Focus"}, std::pair{SystemSettingsPane::wifi, "Wi-Fi"},
                                    std::pair{SystemSettingsPane::bluetooth, "Bluetooth"},
                                    std::pair{SystemSettingsPane::sound, "Sound"},
                                    std::pair{SystemSettingsPane::displays, "Displays"}})
    panes.push_back(Button(capLabel(title),
                           [weakSeams, pane = pane] {
                             if (auto sv = weakSeams.lock(); sv && sv->openPane) (void)sv->openPane(pane);
                           })
                        .buttonStyle(CapButtonStyle{7})
                        .help(std::string("Open ") + title + " in System Settings"));
  page.push_back(HStack(VAlign::center, 6.0, std::move(panes)));
  // Takes up the height left over, which pushes the footnote to the bottom of the page.
  page.push_back(Spacer(0));
  page.push_back(textStyle(9, W::regular, 1.0, 0, Palette::faintInk).apply(Text("Toggles flip the real system state.")));
  std::weak_ptr<QuickTogglesStore> watched = toggles;
  // The picker needs a store to pin into, so the flag alone does not bring it up.
  const bool picking = adding.get() && s->shortcuts;
  const bool reduce = ctx.env(env::reduceMotion);
  // The page stays the bottom layer and is only blurred under the picker, so its chips keep their
  // state and follow each pin as it is made.
  std::vector<View> layers{VStack(HAlign::leading, 10.0, std::move(page))
                               .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
                               .blur(picking ? 2 : 0)};
  if (picking) {
    // Goes in before the picker: later layers lie on top, so a tap beside the card closes it while
    // a tap on the card does not reach the backdrop.
    layers.push_back(View(Palette::black40).onTapGesture([adding] { adding.set(false); }).transition(Transition::opacity()));
    layers.push_back(View(ShortcutsPicker{s->shortcuts, [adding] { adding.set(false); }, s->listShortcuts})
                         .transition(Transition::scale(0.96).combined(Transition::opacity())));
  }
  // The switches are read once each time the page shows; the Controls screen keeps the poll.
  return ZStack(std::move(layers)).animation(pageMotion(reduce), picking).onAppear([watched] {
    if (auto t = watched.lock()) t->refresh();
  });
}

}  // namespace halvo
