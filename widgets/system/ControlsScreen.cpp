#include "widgets/system/ControlsScreen.hpp"

#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
using controls::ShortcutsRunner;

namespace {

const PaletteColor kAlertRed{1, 69 / 255.0, 58 / 255.0, 1};
const PaletteColor kDoneGreen{48 / 255.0, 209 / 255.0, 88 / 255.0, 1};

View glyphIn(Glyph g, double box, std::optional<PaletteColor> ink = std::nullopt) {
  View v = glyphs::view(g, 0.7 * box * glyphs::sizeFactor(g), Font::medium, box).frame(box, box).accessibilityHidden();
  return ink ? v.foregroundColor(*ink) : v;
}

View sectionLabel(const std::string& name, Glyph glyph) {
  return HStack(VAlign::center, 5.0,
                {glyphIn(glyph, 12, Palette::inkSecondary),
                 widgetType(10.5, W::semibold, Palette::inkSecondary, 1.1).apply(Text(name))});
}

// One sentence under its section, and at most one link to the fix.
View failureNote(const std::string& sentence, std::optional<std::pair<std::string, std::function<void()>>> link) {
  std::vector<View> row{glyphIn(Glyph::warning, 12, kAlertRed),
                        widgetType(11.5, W::regular, Palette::inkSecondary, 1.3).apply(Text(sentence)).lineLimit(2)};
  if (link)
    row.push_back(Button(widgetType(11.5, W::semibold, Palette::ink, 1.3).apply(Text(link->first)), link->second)
                      .buttonStyle(PressStyle{0.96}));
  return HStack(VAlign::center, 6.0, std::move(row));
}

View deviceRow(const AudioSwitcherStore::AudioDevice& d, Glyph glyph, bool current, std::function<void()> pick) {
  View label = HStack(VAlign::center, 7.0,
                      {glyphIn(glyph, 14, current ? Palette::ink : Palette::inkSecondary),
                       widgetType(12.5, W::medium, current ? Palette::ink : Palette::inkSecondary)
                           .apply(Text(plainLine(d.name, 60)))
                           .lineLimit(1)
                           .frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                       current ? glyphIn(Glyph::check, 12, Palette::ink) : View(EmptyView())})
                   .padding(EdgeInsets{5, 8, 5, 8})
                   .background(Shape::roundedRect(8).fill(Color(current ? Palette::fill : PaletteColor{1, 1, 1, 0})))
                   .contentShape(Shape::rect());
  return Button(label, std::move(pick)).buttonStyle(PressStyle{0.98}).help(current ? d.name + " is in use" : "Use " + d.name);
}

View chip(const std::string& name, ShortcutsRunner::ChipState state, std::function<void()> run) {
  std::optional<Glyph> mark;
  std::optional<PaletteColor> markInk;
  switch (state) {
    case ShortcutsRunner::ChipState::succeeded: mark = Glyph::check, markInk = kDoneGreen; break;
    case ShortcutsRunner::ChipState::failed: mark = Glyph::failed, markInk = kAlertRed; break;
    default: break;
  }
  const bool running = state == ShortcutsRunner::ChipState::running;
  std::vector<View> inside{
      widgetType(12, W::medium, Palette::ink).apply(Text(plainLine(name, 40))).lineLimit(1).fixedSize(true, false)};
  if (mark) inside.push_back(glyphIn(*mark, 11, markInk));
  View label = HStack(VAlign::center, 6.0, std::move(inside))
                   .padding(EdgeInsets{0, 11, 0, 11})
                   .frame(std::nullopt, 26)
                   .background(Shape::capsule().fill(Color(state == ShortcutsRunner::ChipState::failed
                                                               ? PaletteColor{1, 69 / 255.0, 58 / 255.0, 0.22}
                                                               : Palette::fill)))
                   .opacity(running ? 0.6 : 1.0)
                   .contentShape(Shape::capsule());
  return Button(label, std::move(run))
      .buttonStyle(PressStyle{0.94})
      .disabled(running)
      .help(running ? name + " is running" : "Run " + name)
      .accessibilityLabel("Run " + name);
}

}  // namespace

View ControlsScreen::body(Ctx& ctx) const {
  auto s = seams ? seams : ctx.env(widgetenv::controlsSeams);
  auto toggles = s ? s->toggles : nullptr;
  if (!s || !toggles) {
    SurfaceState st{SurfaceState::Kind::failed, Glyph::darkMode, "Halvo can't reach the switches here.", std::nullopt};
    return View(SurfaceStateView{st, SurfaceStateView::Layout::regular, std::nullopt});
  }
  auto redraw = ctx.state("flips", 0);
  (void)redraw.get();
  std::weak_ptr<const ControlsSeams> weak = s;
  const bool keepAwake = s->keepAwake && s->keepAwake();
  const bool pending = toggles->darkPending.get();

  // The switches, with their captions; True Tone only where the display has it (never here).
  std::vector<View> tiles;
  for (ControlSwitch sw : {ControlSwitch::dark, ControlSwitch::nightShift, ControlSwitch::keepAwake, ControlSwitch::mute}) {
    const auto f = facts(sw);
    const bool on = ControlSwitches::isOn(sw, *s, keepAwake);
    auto flip = [weak, sw, on, redraw] {
      auto sv = weak.lock();
      if (!sv) return;
      if (sv->haptic) sv->haptic();
      ControlSwitches::set(sw, *sv, !on);
      redraw.set(redraw.get() + 1);
    };
    tiles.push_back(VStack(HAlign::center, 7.0,
                           {View(ControlDisc{f.glyph, on, f.label, sw == ControlSwitch::dark && pending, flip}),
                            widgetType(10.5, W::medium, Palette::inkSecondary, 1.1)
                                .apply(Text(f.caption))
                                .multilineTextAlignment(TextAlignment::center)
                                .lineLimit(2)})
                        .frame(64, std::nullopt));
  }
  std::vector<View> switches{HStack(VAlign::top, 6.0, std::move(tiles))};
  if (const auto& failure = toggles->failure.get()) {
    std::optional<std::pair<std::string, std::function<void()>>> link;
    if (toggles->failedSwitch.get() == QuickTogglesStore::Switch::nightShift)
      link = std::pair{std::string("Open Displays"), std::function<void()>([weak] {
                         if (auto sv = weak.lock(); sv && sv->openPane) (void)sv->openPane(SystemSettingsPane::displays);
                       })};
    switches.push_back(failureNote(failure->sentence, link));
  }

  // Sound: the outputs and the inputs, the current one marked.
  std::vector<View> sound{sectionLabel("Output", Glyph::speaker)};
  auto audio = s->audio;
  std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
  auto devices = [&](bool input) {
    if (!audio) return;
    const auto& list = input ? audio->inputs.get() : audio->outputs.get();
    const auto current = input ? audio->defaultInput.get() : audio->defaultOutput.get();
    if (list.empty())
      sound.push_back(widgetType(11, W::medium, Palette::inkTertiary, 1.3).apply(Text(input ? "No inputs" : "No outputs")));
    for (const auto& d : list)
      sound.push_back(deviceRow(d, input ? Glyph::mic : (d.bluetooth ? Glyph::headphones : Glyph::speaker), d.id == current,
                                [weakAudio, id = d.id, input] {
                                  if (auto a = weakAudio.lock()) a->setDefaultDevice(id, input);
                                }));
  };
  devices(false);
  sound.push_back(sectionLabel("Input", Glyph::mic).padding(EdgeInsets{6, 0, 0, 0}));
  devices(true);
  if (audio)
    if (const auto& failure = audio->failure.get()) sound.push_back(failureNote(failure->sentence, std::nullopt));

  // Capture and the pinned Shortcuts.
  std::vector<View> captureRow;
  for (const auto& [kind, glyph, title] : {std::tuple{CaptureKind::screenshot, Glyph::screenshot, "Screenshot"},
                                    std::tuple{CaptureKind::region, Glyph::areaCapture, "Region"},
                                    std::tuple{CaptureKind::record, Glyph::record, "Record"}})
    captureRow.push_back(Button(HStack(VAlign::center, 4.0,
                                       {glyphIn(glyph, 12, Palette::ink),
                                        widgetType(11.5, W::medium, Palette::ink).apply(Text(title)).lineLimit(1).fixedSize(true, false)})
                                    .padding(EdgeInsets{0, 7, 0, 8})
                                    .frame(std::nullopt, 28)
                                    .background(Shape::capsule().fill(Color(Palette::fill))),
                                [weak, kind = kind] {
                                  if (auto sv = weak.lock(); sv && sv->capture) sv->capture(kind);
                                })
                             .buttonStyle(PressStyle{0.96}));
  std::vector<View> shortcutsBlock{sectionLabel("Shortcuts", Glyph::zap)};
  const auto pinned = s->shortcuts ? s->shortcuts->pinned.get() : std::vector<std::string>{};
  if (pinned.empty()) {
    shortcutsBlock.push_back(widgetType(11, W::medium, Palette::inkTertiary, 1.3).apply(Text("Pin the Shortcuts you run most.")));
  } else {
    std::vector<View> chips;
    std::weak_ptr<ShortcutsRunner> weakRunner = s->runner;
    for (const auto& name : pinned)
      chips.push_back(chip(name, s->runner ? s->runner->state(name) : ShortcutsRunner::ChipState::idle, [weakRunner, name] {
        if (auto r = weakRunner.lock()) (void)r->run(name);
      }));
    shortcutsBlock.push_back(HStack(VAlign::center, 6.0, std::move(chips)));
    if (s->runner)
      if (const auto& caption = s->runner->caption.get())
        shortcutsBlock.push_back(failureNote(caption->text, std::nullopt));
  }
  View right = VStack(HAlign::leading, 18.0,
                      {VStack(HAlign::leading, 8.0, {sectionLabel("Capture", Glyph::screenshot), HStack(VAlign::center, 4.0, std::move(captureRow))}),
                       VStack(HAlign::leading, 8.0, std::move(shortcutsBlock))});

  // The desktop's settings panes.
  std::vector<View> panes;
  for (const auto& [pane, glyph, title] : {std::tuple{SystemSettingsPane::wifi, Glyph::wifi, "Wi-Fi"},
                                    std::tuple{SystemSettingsPane::bluetooth, Glyph::headphones, "Bluetooth"},
                                    std::tuple{SystemSettingsPane::sound, Glyph::speaker, "Sound"},
                                    std::tuple{SystemSettingsPane::displays, Glyph::display, "Displays"},
                                    std::tuple{SystemSettingsPane::focus, Glyph::bellOff, "Focus"}})
    panes.push_back(Button(HStack(VAlign::center, 5.0,
                                  {glyphIn(glyph, 12, Palette::inkSecondary),
                                   widgetType(11.5, W::medium, Palette::inkSecondary).apply(Text(title)).lineLimit(1).fixedSize(true, false)})
                               .padding(EdgeInsets{0, 9, 0, 9})
                               .frame(std::nullopt, 24)
                               .background(Shape::capsule().fill(Color(Palette::fill))),
                           [weak, pane = pane] {
                             if (auto sv = weak.lock(); sv && sv->openPane) (void)sv->openPane(pane);
                           })
                        .buttonStyle(PressStyle{0.96}));

  std::weak_ptr<QuickTogglesStore> weakToggles = toggles;
  return VStack(HAlign::leading, 22.0,
                {VStack(HAlign::leading, 8.0, std::move(switches)),
                 HStack(VAlign::top, 26.0,
                        {VStack(HAlign::leading, 8.0, std::move(sound)).frame(FrameSpec().minWidth(200).maxWidth(200).alignment(Alignment::topLeading())),
                         right.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::topLeading()))}),
                 VStack(HAlign::leading, 8.0, {sectionLabel("System Settings", Glyph::gear), HStack(VAlign::center, 6.0, std::move(panes))})})
      .padding(EdgeInsets{14, 0, 14, 0})
      .frame(FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading()))
      .modifier(WatchWhileVisible{[weakToggles, weakAudio, loop = s->loop] {
                                    if (auto t = weakToggles.lock()) loop ? t->startWatching(*loop) : t->refresh();
                                    if (auto a = weakAudio.lock()) a->startWatching();
                                  },
                                  [weakToggles, weakAudio, loop = s->loop] {
                                    if (auto t = weakToggles.lock(); t && loop) t->stopWatching();
                                    if (auto a = weakAudio.lock()) a->stopWatching();
                                  }});
}

}  // namespace halvo
