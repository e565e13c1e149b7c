/*
 * Builds the Controls page from the seams on each drawing and turns clicks back into calls on
 * them. body() finds the seams, gathers the views of each section into lists, assembles the page,
 * lays the picker over it and ties the stores' watching to the page's visibility. Click handlers
 * hold the seams and stores weakly and lock them when they run, so a click after those are gone
 * does nothing. A local count brings about a new drawing for switch values that arrive through
 * plain function calls.
 */
#include "widgets/system/ControlsScreen.hpp"

#include "features/focus/TimerManager.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/Chips.hpp"
#include "kit/layouts/ShelfLayouts.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/system/ControlsShortcutsPicker.hpp"

namespace halvo {

// The settings panes: items at their own sizes, lines top-aligned, the whole width taken.
constexpr FlowRows kPanesFlow{.spacing = 6, .align = FlowRows::Align::top, .fillsWidth = true};

using namespace ui;
using W = HalvoType::Weight;
using controls::ShortcutsRunner;

namespace {

// The keep-awake setting can change anywhere (the Settings window, the widget): the screen
// follows it while it is shown.
struct ControlsScreenKeepAwakeWatch {
  // Stays empty when the seams offer no watch; otherwise the subscription lives as long as this
  // object, which the view context keeps under its key.
  platform::Subscription subscription;
};

// The glyph is drawn at 0.7 of its box, scaled by its own factor: a 12-point box and a factor of 1
// give 8.4 points. It is hidden from accessibility because the words beside it carry the meaning.
// Without an ink no colour is set here, so the surrounding one applies.
View glyphIn(Glyph g, double box, int weight, std::optional<PaletteColor> ink = std::nullopt) {
  View v = glyphs::view(g, 0.7 * box * glyphs::sizeFactor(g), weight, box).frame(box, box).accessibilityHidden();
  return ink ? v.foregroundColor(*ink) : v;
}

HalvoType noteStyle() { return HalvoType::caption; }

using Link = std::optional<std::pair<std::string, std::function<void()>>>;

// One sentence under its section, and at most one link to the fix, lined up with it.
View failureNote(const std::string& sentence, Link link) {
  // The flexible width and fixed ideal height let a long sentence wrap instead of being cut.
  std::vector<View> rows{HStack(VAlign::firstTextBaseline, 8.0,
                                {glyphIn(Glyph::failed, 12, Font::medium, Palette::red),
                                 noteStyle().apply(Text(sentence)).fixedSize(false, true)})};
  if (link) rows.push_back(View(LinkButton{link->first, std::nullopt, link->second}).padding(Edge::leading, 16));
  return VStack(HAlign::leading, 2.0, std::move(rows)).accessibilityElement(AccessibilityChildren::combine);
}

// The row calls pick even for the current device; the caller's closure is what ignores that click.
// The drawn name is limited to 60, while the help and the spoken label keep it whole.
View controlsScreenDeviceRow(const AudioSwitcherStore::AudioDevice& d, Glyph glyph, bool current, std::function<void()> pick) {
  const PaletteColor ink = current ? Palette::ink : Palette::inkSecondary;
  View label = HStack(VAlign::center, 8.0,
                      {glyphIn(glyph, 14, Font::medium, ink),
                       textStyle(12.5, W::medium, 1.0, 0, ink).apply(Text(plainLine(d.name, 60))).lineLimit(1).layoutPriority(1), Spacer(6),
                       current ? glyphIn(Glyph::check, 12, Font::semibold, Palette::ink) : View(EmptyView())})
                   .frame(FrameSpec().maxWidth(infinity).minHeight(28).maxHeight(28))
                   .contentShape(Shape::rect());
  std::string help = current ? d.name : "Use ";
  help += current ? " is in use" : d.name;
  View row = Button(label, std::move(pick)).buttonStyle(PressStyle{0.97}).help(help).accessibilityLabel(d.name);
  return current ? row.accessibilityAddTraits(AccessibilityTrait::selected) : row;
}

// One pinned Shortcut: run it with a click (not while it runs), its state after the name,
// and a small cross that unpins it.
struct PinnedShortcutChip {
  // The run and unpin buttons on one 26-point capsule, a 1.5-point red edge when the run failed.
  static constexpr ChipStyle style{26, 0, 0, std::nullopt, 1.5};
  std::string name;
  ShortcutsRunner::ChipState state = ShortcutsRunner::ChipState::idle;
  std::function<void()> run, unpin;

  View body(Ctx& ctx) const {
    using S = ShortcutsRunner::ChipState;
    const bool reduce = ctx.env(env::reduceMotion);
    // The whole name on one line: the chips' row scrolls sideways, so a long name widens
    // its chip instead of losing its end.
    std::vector<View> inside{
        HalvoType::pill.apply(Text(plainLine(name, name.size()))).lineLimit(1).truncationMode(TruncationMode::tail)};
    if (state == S::running) inside.push_back(View(BusySpinner{Palette::ink, 12, true}));
    if (state == S::succeeded) inside.push_back(glyphIn(Glyph::check, 12, Font::semibold, Palette::green));
    if (state == S::failed) inside.push_back(glyphIn(Glyph::failed, 12, Font::medium, Palette::red));
    // The run button is disabled in this state, so a second click can't start the same Shortcut
    // from here; after a success or a failure it can be run again at once.
    const bool running = state == S::running;
    std::string help = running ? name : "Run ";
    help += running ? " is running" : name;
    View runButton = Button(HStack(VAlign::center, 6.0, std::move(inside))
                                .foregroundColor(Palette::ink)
                                .padding(Edge::leading, 11)
                                .frame(std::nullopt, 26)
                                .contentShape(Shape::capsule()),
                            run)
                         .buttonStyle(PressStyle{0.94})
                         .disabled(running)
                         .help(help)
                         .accessibilityLabel("Run " + name);
    std::string unpinLabel = "Unpin ";
    unpinLabel += name;
    GlyphButton unpinGlyph{Glyph::xmark, unpinLabel, 10, Font::semibold, Palette::inkTertiary, std::nullopt, 22, Shape::rect(), 0.85,
                           unpin};
    unpinGlyph.glyphPoints = 7;
    unpinGlyph.height = 26;
    View unpinButton = View(unpinGlyph).padding(Edge::trailing, 2);
    // The animation is tied to the state's number, so a change of run state animates and a redraw
    // for some other reason doesn't. With reduced motion the reduced spring is taken.
    const auto spring = reduce ? SpringConfig::reduced() : SpringConfig::state();
    return kitChip(HStack(VAlign::center, 2.0, {runButton, unpinButton}), style, Color(Palette::fill),
                   state == S::failed ? std::optional<Color>(Palette::red) : std::nullopt)
        .animation(Animation::spring(spring.response, spring.damping), static_cast<int>(state));
  }
};

View shortcutsBlock(const std::shared_ptr<const ControlsSeams>& s, State<bool> picking) {
  std::weak_ptr<const ControlsSeams> weak = s;
  View header = HStack(VAlign::center, 0.0,
                       {View(WidgetLabel{"Shortcuts", Glyph::zap}), Spacer(8),
                        View(LinkButton{"Add", Glyph::plus, [picking] { picking.set(true); }})
                            .help("Pin a Shortcut from this Mac")
                            .padding(EdgeInsets{-6, 0, -6, 0})});
  std::vector<View> rows{header};
  // A missing store reads as nothing pinned, which shows the hint below in place of the chips.
  const auto pinned = s->shortcuts ? s->shortcuts->pinned.get() : std::vector<std::string>{};
  if (pinned.empty()) {
    rows.push_back(noteStyle().apply(Text("Pin the Shortcuts you run most.")));
  } else {
    std::vector<View> chips;
    // The name is the key throughout: the runner's state, both handlers and the view's id go by
    // it, so a chip stays the same view when others are pinned or unpinned around it.
    for (const auto& name : pinned)
      chips.push_back(View(PinnedShortcutChip{name, s->runner ? s->runner->state(name) : ShortcutsRunner::ChipState::idle,
                                              [weak, name] {
                                                auto sv = weak.lock();
                                                if (!sv) return;
                                                if (sv->haptic) sv->haptic();
                                                if (sv->runner) (void)sv->runner->run(name);
                                              },
                                              [weak, name] {
                                                auto sv = weak.lock();
                                                if (!sv) return;
                                                if (sv->runner) sv->runner->forget(name);
                                                if (sv->shortcuts) sv->shortcuts->unpin(name);
                                              }})
                          .id(ViewId(name)));
    rows.push_back(ScrollView(HStack(VAlign::center, 6.0, std::move(chips)).padding(Edge::vertical, 2), Axis::horizontal));
  }
  if (s->runner)
    if (const auto& caption = s->runner->caption.get())
      rows.push_back(HStack(VAlign::firstTextBaseline, 8.0,
                            {glyphIn(Glyph::failed, 12, Font::medium, Palette::red), noteStyle().apply(Text(caption->text)).fixedSize(false, true)})
                         .accessibilityElement(AccessibilityChildren::combine));
  return VStack(HAlign::leading, 8.0, std::move(rows));
}

// Returned as a HalvoButton rather than a View so a caller can still set more fields, as the
// settings panes do with the glyph.
HalvoButton smallButton(std::string title, HalvoButton::Kind kind, std::function<void()> action) {
  HalvoButton b;
  b.title = std::move(title);
  b.kind = kind;
  b.size = HalvoButton::Size::small;
  b.action = std::move(action);
  return b;
}

}  // namespace

// Section 0, the sound, asks for the delay of place 1, and section 3, the settings panes, for that
// of place 4.
double ControlsScreen::entranceDelay(int section, FocusIn::Change change) {
  // The switches stand first without an entrance of their own.
  return FocusIn::delay(section + 1, change);
}

// The clamp covers a clock reading slightly before the start: -0.3 s is formatted as 0, not as a
// negative time.
std::string ControlsScreen::stopTitle(double elapsed) { return "Stop " + TimerManager::format(std::max(0.0, elapsed)); }

View ControlsScreen::body(Ctx& ctx) const {
  // Seams handed in win over the ones in the environment.
  auto s = seams ? seams : ctx.env(widgetenv::controlsSeams);
  auto toggles = s ? s->toggles : nullptr;
  // The toggles are needed for the page as a whole, so without them just this message is drawn.
  // The audio store, the Shortcuts store and the runner may be missing and are checked where they
  // are used.
  if (!s || !toggles) {
    SurfaceState st{SurfaceState::Kind::failed, Glyph::darkMode, "Halvo can't reach the switches here.", std::nullopt};
    return View(SurfaceStateView{st, SurfaceStateView::Layout::regular, std::nullopt});
  }
  // The number is never shown. Reading it here ties the drawing to it, so raising it runs body()
  // again and the switches are read afresh.
  auto redraw = ctx.state("flips", 0);
  (void)redraw.get();
  // Built on the first drawing and kept under its key, so redraws don't subscribe again. The
  // callback holds the state handle by value and raises the count by one for each change it is
  // told of.
  ctx.object<ControlsScreenKeepAwakeWatch>("keepAwakeWatch", [&] {
    auto* w = new ControlsScreenKeepAwakeWatch;
    if (s->watchKeepAwake) w->subscription = s->watchKeepAwake([redraw] { redraw.modify([](int& n) { ++n; }); });
    return w;
  });
  auto picking = ctx.state("picking", false);
  const auto change = ctx.env(kitenv::surfaceChange);
  const std::weak_ptr<NotchViewModel> panel = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<const ControlsSeams> weak = s;
  // Read once per drawing and passed to isOn, so the tiles are all judged by the same value.
  const bool keepAwake = ControlSwitches::keepsAwake(*s);
  const bool pending = toggles->darkPending.get();

  // The switches, with their captions; True Tone only where the display answers for it.
  std::vector<ControlSwitch> shown{ControlSwitch::dark, ControlSwitch::nightShift};
  // Tested at this point to keep its place as the third tile: the row has six tiles with True Tone
  // and five without.
  if (s->readSwitch && s->readSwitch(ControlSwitch::trueTone)) shown.push_back(ControlSwitch::trueTone);
  for (ControlSwitch sw : {ControlSwitch::keepAwake, ControlSwitch::mute, ControlSwitch::desktopIcons}) shown.push_back(sw);
  std::vector<View> tiles;
  for (ControlSwitch sw : shown) {
    const auto f = facts(sw);
    const bool on = ControlSwitches::isOn(sw, *s, keepAwake);
    // The click asks for the opposite of what the tile showed: drawn as on, it sets off, even if
    // the switch has changed elsewhere since. Raising the count afterwards makes the tiles read
    // their switches again.
    auto flip = [weak, sw, on, redraw] {
      auto sv = weak.lock();
      if (!sv) return;
      if (sv->haptic) sv->haptic();
      ControlSwitches::set(sw, *sv, !on);
      redraw.set(redraw.get() + 1);
    };
    tiles.push_back(VStack(HAlign::center, 7.0,
                           {View(ControlDisc{f.glyph, on, f.label, sw == ControlSwitch::dark && pending, flip}),
                            textStyle(10.5, W::medium, 1.1, 0, Palette::inkSecondary)
                                .apply(Text(f.caption))
                                .multilineTextAlignment(TextAlignment::center)
                                .lineLimit(2)
                                .fixedSize(false, true)})
                        .frame(FrameSpec().maxWidth(infinity)));
  }
  std::vector<View> switches{HStack(VAlign::top, 0.0, std::move(tiles))};
  // Night Shift and True Tone failures get a link to the Displays pane; for the other switches the
  // sentence stands alone.
  if (const auto& failure = toggles->failure.get()) {
    Link link;
    const auto failed = toggles->failedSwitch.get();
    if (failed == QuickTogglesStore::Switch::nightShift || failed == QuickTogglesStore::Switch::trueTone)
      link = std::pair{std::string("Displays Settings"), std::function<void()>([weak] {
                         if (auto sv = weak.lock(); sv && sv->openPane) (void)sv->openPane(SystemSettingsPane::displays);
                       })};
    switches.push_back(failureNote(failure->sentence, link));
  }
  // A keep-awake refusal comes from its own source, not from the toggles' failure, so both notes
  // can stand under the switches at once.
  if (const auto refusal = s->keepAwakeRefused ? s->keepAwakeRefused() : std::nullopt)
    switches.push_back(failureNote(refusal->sentence, std::nullopt));

  // Sound: the outputs and the inputs, the current one marked; picking it again does nothing.
  std::vector<View> sound{View(WidgetLabel{"Output", Glyph::speaker})};
  auto audio = s->audio;
  std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
  // Appends one list to the sound section, so the order of the two calls below is the order on the
  // page. It can capture by reference because it runs only within this drawing, while the click
  // handlers inside copy what they need. Without an audio store both lists come out empty.
  auto devices = [&](bool input) {
    std::vector<View> list;
    if (audio) {
      const auto current = input ? audio->defaultInput.get() : audio->defaultOutput.get();
      for (const auto& d : input ? audio->inputs.get() : audio->outputs.get())
        list.push_back(controlsScreenDeviceRow(d, input ? Glyph::mic : (audioDeviceSymbol(d.name) == "headphones" ? Glyph::headphones : Glyph::speaker), d.id == current,
                                 [weak, weakAudio, id = d.id, input] {
                                   auto a = weakAudio.lock();
                                   // Compared at the click, not at the drawing, and before the
                                   // haptic, so choosing the device already in use gives no
                                   // feedback either.
                                   if (!a || (input ? a->defaultInput.peek() : a->defaultOutput.peek()) == id) return;
                                   if (auto sv = weak.lock(); sv && sv->haptic) sv->haptic();
                                   a->setDefaultDevice(id, input);
                                 }));
    }
    if (list.empty())
      sound.push_back(HalvoType::stateCaption
                          .apply(Text("No devices"))
                          .frame(FrameSpec().minHeight(28).maxHeight(28).alignment(Alignment::leading())));
    else
      sound.push_back(VStack(HAlign::leading, 0.0, std::move(list)));
  };
  devices(false);
  sound.push_back(View(WidgetLabel{"Input", Glyph::mic}).padding(Edge::top, 6));
  devices(true);
  if (audio)
    if (const auto& failure = audio->failure.get())
      sound.push_back(failureNote(failure->sentence, std::pair{std::string("Sound Settings"), std::function<void()>([weak] {
                                                                if (auto sv = weak.lock(); sv && sv->openPane)
                                                                  (void)sv->openPane(SystemSettingsPane::sound);
                                                              })}));

  // Capture: a shot or a recording closes the notch first; stopping one leaves it open.
  const auto& cap = s->capturing;
  auto runCapture = [weak, panel](CaptureKind k) {
    auto sv = weak.lock();
    if (!sv) return;
    if (sv->haptic) sv->haptic();
    // A capture function in the seams takes over entirely: the return comes before the old problem
    // is cleared and before the notch is closed, so both are left to that function.
    if (sv->capture) {
      sv->capture(k);
      return;
    }
    const auto& c = sv->capturing;
    if (c.clearProblem) c.clearProblem();
    // Read at the click and before the toggle below: with a recording running, record means stop
    // and skips the close; with none it means start and closes the notch first.
    const bool recording = c.isRecording && c.isRecording();
    if (k != CaptureKind::record || !recording)
      if (auto vm = panel.lock()) vm->close();
    switch (k) {
      case CaptureKind::screenshot:
      case CaptureKind::region:
        if (c.screenshot) c.screenshot(k == CaptureKind::region);
        break;
      case CaptureKind::record:
        if (c.toggleRecording) c.toggleRecording();
        break;
    }
  };
  std::vector<View> captureRow{
      View(smallButton("Screenshot", HalvoButton::Kind::secondary(), [runCapture] { runCapture(CaptureKind::screenshot); }))
          .help("Take a screenshot of the whole screen; it lands on the Shelf"),
      View(smallButton("Region", HalvoButton::Kind::secondary(), [runCapture] { runCapture(CaptureKind::region); }))
          .help("Take a screenshot of a region or a window; it lands on the Shelf")};
  // The && chain as a whole is the condition of the ?: here. The Stop button needs a running
  // recording and a known start time; if either is missing the Record button is drawn instead, and
  // both run the same handler.
  const auto startedAt = cap.isRecording && cap.isRecording() && cap.recordingStartedAt ? cap.recordingStartedAt() : std::nullopt;
  if (startedAt) {
    // The start is copied in, since startedAt is a local that is gone when the clock next calls.
    // Both times must count seconds on the same clock for the difference to be the recording's
    // length.
    captureRow.push_back(View(SecondClock{true, [runCapture, start = *startedAt](double now) {
                           return View(smallButton(stopTitle(now - start), HalvoButton::Kind::destructive(), [runCapture] { runCapture(CaptureKind::record); }))
                               .help("Stop the recording; it lands on the Shelf");
                         }}));
  } else {
    captureRow.push_back(View(smallButton("Record", HalvoButton::Kind::secondary(), [runCapture] { runCapture(CaptureKind::record); }))
                             .help("Record the screen; the recording lands on the Shelf"));
  }
  std::vector<View> capture{View(WidgetLabel{"Capture", Glyph::screenshot}), HStack(VAlign::center, 6.0, std::move(captureRow))};
  if (cap.problem)
    if (auto problem = cap.problem()) capture.push_back(failureNote(problem->sentence, std::nullopt));

  // The desktop's settings panes, wrapping onto further lines when the page is narrow.
  std::vector<View> panes;
  for (const auto& [pane, glyph, title] : {std::tuple{SystemSettingsPane::wifi, Glyph::wifi, "Wi-Fi"},
                                           std::tuple{SystemSettingsPane::bluetooth, Glyph::headphones, "Bluetooth"},
                                           std::tuple{SystemSettingsPane::sound, Glyph::speaker, "Sound"},
                                           std::tuple{SystemSettingsPane::displays, Glyph::display, "Displays"},
                                           std::tuple{SystemSettingsPane::focus, Glyph::bellOff, "Focus"}}) {
    // The pane is copied into the handler, as the list being looped over is gone by the time of a
    // click.
    HalvoButton b = smallButton(title, HalvoButton::Kind::secondary(), [weak, pane = pane] {
      if (auto sv = weak.lock(); sv && sv->openPane) (void)sv->openPane(pane);
    });
    b.glyph = glyph;
    std::string help = "Open ";
    help += title;
    help += " in System Settings";
    panes.push_back(View(b).help(help));
  }

  // A section's number sets how late it enters, not where it stands; the switches are left
  // unwrapped.
  auto enter = [change](View v, int section) { return focusIn(v, ControlsScreen::entranceDelay(section, change)); };
  // Sound takes a fixed 200 points, and the column with capture and Shortcuts takes what is left
  // after the 26-point gap: a page 600 points wide leaves it 374.
  View page = VStack(HAlign::leading, 22.0,
                     {VStack(HAlign::leading, 8.0, std::move(switches)),
                      HStack(VAlign::top, 26.0,
                             {enter(VStack(HAlign::leading, 8.0, std::move(sound)), 0)
                                  .frame(FrameSpec().minWidth(200).maxWidth(200).alignment(Alignment::topLeading())),
                              VStack(HAlign::leading, 18.0,
                                     {enter(VStack(HAlign::leading, 8.0, std::move(capture)), 1), enter(shortcutsBlock(s, picking), 2)})
                                  .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))}),
                      enter(VStack(HAlign::leading, 8.0,
                                   {View(WidgetLabel{"System Settings", Glyph::gear}), Layout(kPanesFlow, std::move(panes))}),
                            3)})
                  .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()));
  // Laid over the page, centred, without changing what the page is, so its states stay.
  page = page.overlay(picking.get() ? View(ControlsShortcutsPicker{s->shortcuts, picking.binding(), s}) : View(EmptyView()),
                      Alignment::center());

  std::weak_ptr<QuickTogglesStore> weakToggles = toggles;
  return page.modifier(WatchWhileVisible{[weakToggles, weakAudio, loop = s->loop] {
                                           // With a loop the toggles are watched until the page
                                           // hides; without one there is nothing to run the watch
                                           // on, so they are refreshed a single time.
                                           if (auto t = weakToggles.lock()) loop ? t->startWatching(*loop) : t->refresh();
                                           if (auto a = weakAudio.lock()) a->startWatching();
                                         },
                                         [weakToggles, weakAudio, loop = s->loop, picking] {
                                           // Mirrors the start above: without a loop the toggles
                                           // were never watched, so there is nothing to stop.
                                           if (auto t = weakToggles.lock(); t && loop) t->stopWatching();
                                           if (auto a = weakAudio.lock()) a->stopWatching();
                                           // Back on the screen, the picker starts closed.
                                           picking.set(false);
                                         }});
}

}  // namespace halvo
