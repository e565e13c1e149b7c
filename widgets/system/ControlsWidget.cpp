#include "widgets/system/ControlsWidget.hpp"

#include <cmath>

#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "notch/NotchViewModel.hpp"
#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
const PaletteColor kRecordingRed{1, 69 / 255.0, 58 / 255.0, 1};
constexpr ControlSwitch kShown[] = {ControlSwitch::dark, ControlSwitch::nightShift, ControlSwitch::keepAwake, ControlSwitch::mute};
}  // namespace

ControlSwitchFacts facts(ControlSwitch s) {
  switch (s) {
    case ControlSwitch::dark: return {Glyph::darkMode, "Dark Mode", "Dark Mode"};
    case ControlSwitch::nightShift: return {Glyph::nightShift, "Night Shift", "Night Shift"};
    case ControlSwitch::keepAwake: return {Glyph::coffee, "Keep your Mac awake", "Keep awake"};
    case ControlSwitch::mute: return {Glyph::volumeMuted, "Mute the sound", "Mute"};
    case ControlSwitch::trueTone: return {Glyph::trueTone, "True Tone", "True Tone"};
    case ControlSwitch::desktopIcons: return {Glyph::eyeSlash, "Hide the icons on the desktop", "Hide icons"};
  }
  return {Glyph::darkMode, "", ""};
}

View ControlDisc::body(Ctx& ctx) const {
  const bool reduce = ctx.env(ui::env::reduceMotion);
  View mark = glyphs::view(glyph, 12.6 * glyphs::sizeFactor(glyph), Font::medium, 18)
                  .frame(18, 18)
                  .foregroundColor(isOn ? Palette::black : Palette::ink)
                  .accessibilityHidden();
  View disc = ZStack({Shape::circle().fill(Color(isOn ? Palette::ink : Palette::fill)), mark})
                  .frame(44, 44)
                  .contentShape(Shape::circle())
                  .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), isOn)
                  .opacity(isBusy ? 0.6 : 1.0);
  return Button(disc, action)
      .buttonStyle(PressStyle{0.94})
      .help(label)
      .accessibilityLabel(label)
      .accessibilityValue(isOn ? "On" : "Off");
}

ControlsReading::Outputs ControlsReading::outputs(const AudioSwitcherStore& audio) {
  Outputs o;
  const auto& outs = audio.outputs.peek();
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < outs.size(); ++i)
    if (outs[i].id == audio.defaultOutput.peek()) at = i;
  if (at) o.current = outs[*at];
  if (outs.size() >= 2) o.next = at ? outs[(*at + 1) % outs.size()] : outs.front();
  for (const auto& in : audio.inputs.peek())
    if (in.id == audio.defaultInput.peek()) o.input = in;
  return o;
}

std::string ControlsReading::outputHint(const Outputs& o) {
  if (!o.current) return "Outputs land here as they connect.";
  if (!o.next) return "The only output right now";
  return "Switch to " + plainLine(o.next->name);
}

std::string ControlsReading::elapsed(double seconds) {
  const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

View ControlsWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto toggles = services && services->feeds ? services->feeds->toggles : nullptr;
  auto audio = services && services->feeds ? services->feeds->audio : nullptr;
  if (!toggles) {
    SurfaceState s{SurfaceState::Kind::failed, Glyph::darkMode, "Halvo can't reach this computer's switches here.", std::nullopt};
    return widgetStateCard(size, widgetLabel(WidgetKind::controls), std::move(s));
  }
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  const bool editing = ctx.env(kitenv::isEditingSpace);
  const bool keepAwake = services->keepAwake && services->keepAwake();
  const bool nightShift = services->nightShift && services->nightShift();
  const bool dark = toggles->isDark.get(), muted = toggles->isMuted.get(), pending = toggles->darkPending.get();
  std::weak_ptr<QuickTogglesStore> weakToggles = toggles;
  std::weak_ptr<const WidgetServices> weakServices = services;

  // Keep-awake and Night Shift are read through plain calls: a flip redraws the face.
  auto redraw = ctx.state("flips", 0);
  (void)redraw.get();
  auto flip = [editing, weakToggles, weakServices, weakVm, redraw](ControlSwitch s, bool to) {
    if (editing) return;
    auto t = weakToggles.lock();
    auto sv = weakServices.lock();
    if (!t || !sv) return;
    switch (s) {
      case ControlSwitch::dark: t->toggleDark(); break;
      case ControlSwitch::mute:
        t->clearFailure();
        if (t->backend.toggleMute) t->backend.toggleMute();
        t->refresh();
        break;
      case ControlSwitch::keepAwake:
        if (sv->setKeepAwake) sv->setKeepAwake(to);
        break;
      case ControlSwitch::nightShift:
        if (!sv->setNightShift || !sv->setNightShift(to)) sayOnWidgetToasts(weakVm.lock(), "Night Shift didn't change on this Mac.");
        break;
      case ControlSwitch::trueTone:
      case ControlSwitch::desktopIcons: break;
    }
    redraw.set(redraw.get() + 1);
  };
  auto isOn = [&](ControlSwitch s) {
    switch (s) {
      case ControlSwitch::dark: return dark;
      case ControlSwitch::nightShift: return nightShift;
      case ControlSwitch::keepAwake: return keepAwake;
      case ControlSwitch::mute: return muted;
      default: return false;
    }
  };
  auto disc = [&](ControlSwitch s) {
    const auto f = facts(s);
    const bool on = isOn(s);
    return View(ControlDisc{f.glyph, on, f.label, s == ControlSwitch::dark && pending, [flip, s, on] { flip(s, !on); }})
        .modifier(WidgetHoldEdits{})
        .modifier(WidgetOwnTap{});
  };

  View face;
  if (size == WidgetSize::small) {
    auto cell = [&](ControlSwitch s) { return disc(s).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)); };
    face = VStack(HAlign::center, 0,
                  {HStack(VAlign::center, 0, {cell(kShown[0]), cell(kShown[1])}),
                   HStack(VAlign::center, 0, {cell(kShown[2]), cell(kShown[3])})})
               .padding(10);
  } else {
    std::vector<View> switches;
    for (ControlSwitch s : kShown)
      switches.push_back(VStack(HAlign::center, 7,
                                {disc(s), widgetType(10.5, W::medium, Palette::inkSecondary, 1.1)
                                              .apply(Text(facts(s).caption))
                                              .multilineTextAlignment(TextAlignment::center)
                                              .lineLimit(2)
                                              .fixedSize(false, true)})
                             .frame(55.5, std::nullopt));
    View strip;
    const auto startedAt = services->recordingStartedAt ? services->recordingStartedAt() : std::nullopt;
    if (startedAt) {
      auto stop = services->stopRecording;
      const double start = *startedAt;
      const double wallMinusHost = widgetClockOffset(ctx);
      // A second clock: it redraws the running time once a second while on screen.
      strip = TimelineView(TimelineSchedule::periodic(1), [start, wallMinusHost, stop](double hostNow) {
        return HStack(VAlign::center, 6,
                      {Shape::circle().fill(Color(kRecordingRed)).frame(7, 7),
                       widgetType(11, W::semibold, Palette::ink, 1.0, 0, true)
                           .apply(Text("Recording " + ControlsReading::elapsed(hostNow + wallMinusHost - start))),
                       Spacer(6),
                       Button(widgetType(11, W::semibold, kRecordingRed).apply(Text("Stop")), [stop] {
                         if (stop) stop();
                       })
                           .buttonStyle(PressStyle{0.94})
                           .help("Stop the recording; it lands on the Shelf")
                           .modifier(WidgetHoldEdits{})
                           .modifier(WidgetOwnTap{})});
      });
    } else {
      const auto o = audio ? ControlsReading::outputs(*audio) : ControlsReading::Outputs{};
      const std::string name = o.current ? plainLine(o.current->name, 60) : "No output";
      const std::string hint = ControlsReading::outputHint(o);
      std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
      auto next = o.next;
      auto switchOutput = [editing, next, weakAudio, weakVm] {
        if (editing || !next) return;
        auto a = weakAudio.lock();
        if (!a) return;
        // Each refusal is told, even one with the same sentence as the last.
        if (!a->setDefaultDevice(next->id)) {
          const auto why = a->failure.peek();
          if (why) sayOnWidgetToasts(weakVm.lock(), *why);
          else platform::Log::line("Halvo pages: " + next->name + " did not become the sound output");
        }
      };
      HalvoType names = widgetType(11, W::medium, Palette::inkSecondary);
      View output = Button(HStack(VAlign::center, 4,
                                  {glyphs::view(Glyph::speaker, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(),
                                   names.apply(Text(name)).lineLimit(1)})
                               .foregroundColor(Palette::inkSecondary)
                               .contentShape(Shape::rect()),
                           switchOutput)
                        .buttonStyle(PressStyle{0.97})
                        .help(hint)
                        .accessibilityLabel("Output: " + name)
                        .accessibilityHint(hint)
                        .modifier(WidgetHoldEdits{})
                        .modifier(WidgetOwnTap{});
      View mic = HStack(VAlign::center, 4,
                        {glyphs::view(Glyph::mic, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(),
                         names.apply(Text("Mic: " + (o.input ? plainLine(o.input->name, 60) : std::string("none")))).lineLimit(1)})
                     .foregroundColor(Palette::inkSecondary)
                     .accessibilityElement(AccessibilityChildren::combine);
      strip = HStack(VAlign::center, 10,
                     {output.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                      mic.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::trailing()))});
    }
    face = VStack(HAlign::center, 6, {HStack(VAlign::top, 0, std::move(switches)), strip.frame(std::nullopt, 13)}).padding(12);
  }
  std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
  const bool small = size == WidgetSize::small;
  return face.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .onChange(toggles->failure.get(),
                std::function<void(const std::optional<SurfaceFailure>&, const std::optional<SurfaceFailure>&)>(
                    [weakVm](const auto&, const auto& now) {
                      if (now) sayOnWidgetToasts(weakVm.lock(), now->sentence);
                    }))
      .modifier(GlanceWatch{[weakToggles, weakAudio, small] {
                              if (auto t = weakToggles.lock()) t->refresh();
                              if (auto a = weakAudio.lock(); a && !small) a->startWatching();
                            },
                            [weakAudio, small] {
                              if (auto a = weakAudio.lock(); a && !small) a->stopWatching();
                            }});
}

}  // namespace halvo
