/*
 * Builds the switches face in two layouts: a two-by-two grid at the small size, otherwise a
 * captioned row over a strip that shows either a running recording or the audio devices. The
 * ControlsReading functions turn store values into devices and strings; body reads the stores,
 * lays out the views and makes the click closures. Those closures hold the stores weakly and lock
 * them when used, so a face never keeps a store alive. Some switches are read through plain calls,
 * so two state counters exist only to make body run again. The stores are watched from the time
 * the face shows until it hides, and both ends test the same conditions.
 */
#include "widgets/system/ControlsWidget.hpp"

#include <cmath>

#include "kit/LoopTimeline.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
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
// Holds the face's watch on the keep-awake setting for as long as the face is mounted.
struct ControlsKeepAwakeWatch {
  // Stays empty when the seams offer no watch.
  platform::Subscription subscription;
};

// The order is the layout: the small face puts entries 0 and 1 on top and 2 and 3 below, by index,
// while the larger face walks the whole array from left to right. A fifth entry would therefore
// show in the row but not in the grid.
constexpr ControlSwitch kShown[] = {ControlSwitch::dark, ControlSwitch::nightShift, ControlSwitch::keepAwake, ControlSwitch::mute};
}  // namespace

ControlsReading::Outputs ControlsReading::outputs(const AudioSwitcherStore& audio) {
  Outputs o;
  const auto& outs = audio.outputs.peek();
  // The position is kept, not the device, because the next output is found by counting on from it.
  // It stays empty when no listed id matches the default.
  std::optional<std::size_t> at;
  for (std::size_t i = 0; i < outs.size(); ++i)
    if (outs[i].id == audio.defaultOutput.peek()) at = i;
  if (at) o.current = outs[*at];
  // With three outputs and the current one at index 2, (2 + 1) % 3 is 0, so the tap wraps to the
  // first. With a single output the next would be the current one itself, so it is left empty and
  // the tap does nothing.
  if (outs.size() >= 2) o.next = at ? outs[(*at + 1) % outs.size()] : outs.front();
  // The input stays empty when the default matches nothing in the list; the strip then reads "Mic:
  // none".
  for (const auto& in : audio.inputs.peek())
    if (in.id == audio.defaultInput.peek()) o.input = in;
  return o;
}

// The current output is tested before the next, because with an empty list both are missing and
// the first sentence is the one that fits.
std::string ControlsReading::outputHint(const Outputs& o) {
  if (!o.current) return "Outputs land here as they connect.";
  if (!o.next) return "The only output right now";
  return "Switch to " + plainLine(o.next->name);
}

std::string ControlsReading::elapsed(double seconds) {
  // The finite test comes before the cast, since turning NaN or infinity into an integer is
  // undefined. The fraction is cut, not rounded: 59.9 seconds reads 0:59.
  const long long s = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
  char buf[32];
  // 3725 seconds gives 3725 / 3600 = 1, then 62 % 60 = 2 and 3725 % 60 = 5, so "1:02:05"; 125
  // seconds takes the other branch and gives "2:05".
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
  return buf;
}

View ControlsWidget::body(Ctx& ctx) const {
  auto seams = ctx.env(widgetenv::controlsSeams);
  auto toggles = seams ? seams->toggles : nullptr;
  auto audio = seams ? seams->audio : nullptr;
  // This also catches missing seams, since toggles is null then. Everything below dereferences
  // seams and toggles without asking again; audio may still be null and is tested where it is
  // used.
  if (!toggles) {
    SurfaceState s{SurfaceState::Kind::failed, Glyph::darkMode, "Halvo can't reach the switches here.", std::nullopt};
    return widgetStateCard(size, widgetLabel(WidgetKind::controls), std::move(s));
  }
  auto services = ctx.env(widgetenv::services);
  auto vm = ctx.envObjectPtr<NotchViewModel>();
  std::weak_ptr<NotchViewModel> weakVm = vm;
  const bool editing = ctx.env(kitenv::isEditingSpace);
  // The setting is a plain read, not an observed one: its own watch redraws the face.
  auto keepAwakeTick = ctx.state("keepAwakeTick", 0);
  // The counter's value means nothing. The watch bumps it and body reads it right after this,
  // which is what ties a change of the setting to a redraw.
  ctx.object<ControlsKeepAwakeWatch>("keepAwakeWatch", [&] {
    auto* w = new ControlsKeepAwakeWatch;
    if (seams->watchKeepAwake)
      w->subscription = seams->watchKeepAwake([keepAwakeTick] { keepAwakeTick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)keepAwakeTick.get();
  // Read once and handed to each disc, so one pass of body works from a single answer.
  const bool keepAwake = ControlSwitches::keepsAwake(*seams);
  const auto refusal = seams->keepAwakeRefused ? seams->keepAwakeRefused() : std::nullopt;
  const bool pending = toggles->darkPending.get();
  std::weak_ptr<QuickTogglesStore> weakToggles = toggles;
  std::weak_ptr<const ControlsSeams> weakSeams = seams;

  // Keep-awake and the store-less switches are read through plain calls: a flip redraws.
  auto redraw = ctx.state("flips", 0);
  (void)redraw.get();
  // Takes the wanted value instead of toggling, so a click asks for the opposite of what the disc
  // showed when it was drawn. The switch is set before the counter moves, so the redraw reads the
  // new state. While editing, or once the seams are gone, it leaves before the haptic.
  auto flip = [editing, weakSeams, redraw](ControlSwitch s, bool to) {
    if (editing) return;
    auto sv = weakSeams.lock();
    if (!sv) return;
    if (sv->haptic) sv->haptic();
    ControlSwitches::set(s, *sv, to);
    redraw.set(redraw.get() + 1);
  };
  // Captures body's locals by reference, so it must not outlive this call. The click closure it
  // hands to the disc copies what it needs.
  auto disc = [&](ControlSwitch s) {
    const auto f = facts(s);
    const bool on = ControlSwitches::isOn(s, *seams, keepAwake);
    return View(ControlDisc{f.glyph, on, f.label, s == ControlSwitch::dark && pending, [flip, s, on] { flip(s, !on); }})
        .modifier(ControlsHoldEdits{})
        .modifier(WidgetOwnTap{});
  };

  View face;
  // Each cell stretches both ways, so the four discs share the space inside the padding equally.
  if (size == WidgetSize::small) {
    auto cell = [&](ControlSwitch s) { return disc(s).frame(FrameSpec().maxWidth(infinity).maxHeight(infinity)); };
    face = VStack(HAlign::center, 0,
                  {HStack(VAlign::center, 0, {cell(kShown[0]), cell(kShown[1])}),
                   HStack(VAlign::center, 0, {cell(kShown[2]), cell(kShown[3])})})
               .padding(10);
  } else {
    // The columns are equally wide and top-aligned in the row below, so a caption that wraps to
    // two lines leaves the discs level.
    std::vector<View> switches;
    for (ControlSwitch s : kShown)
      switches.push_back(VStack(HAlign::center, 7,
                                {disc(s), textStyle(10.5, W::medium, 1.1, 0, Palette::inkSecondary)
                                              .apply(Text(facts(s).caption))
                                              .multilineTextAlignment(TextAlignment::center)
                                              .lineLimit(2)
                                              .fixedSize(false, true)})
                             .frame(55.5, std::nullopt));
    View strip;
    // A missing service, an empty callback and no recording all end as an empty value, and the
    // strip falls back to the audio devices.
    const auto startedAt = services && services->recordingStartedAt ? services->recordingStartedAt() : std::nullopt;
    if (startedAt) {
      auto stop = services->stopRecording;
      const double start = *startedAt;
      // The clock passes in the current time and the text is worked out afresh from the fixed
      // start: a start of 100 and a now of 175 read "Recording 1:15". Both must count seconds from
      // the same origin.
      strip = View(SecondClock{true, [start, stop](double now) {
        return HStack(VAlign::center, 6,
                      {Shape::circle().fill(Color(Palette::red)).frame(7, 7),
                       // On one line, measured before the spacer: a share beside it would wrap the time
                       // into the switches' captions.
                       textStyle(11, W::semibold, 1.0, 0, Palette::ink, true)
                           .apply(Text("Recording " + ControlsReading::elapsed(now - start)))
                           .lineLimit(1)
                           .layoutPriority(1),
                       Spacer(6),
                       Button(textStyle(11, W::semibold, 1.0, 0, Palette::red).apply(Text("Stop")).lineLimit(1), [stop] {
                         if (stop) stop();
                       })
                           .layoutPriority(1)
                           .buttonStyle(PressStyle{0.94})
                           .help("Stop the recording; it lands on the Shelf")
                           .modifier(ControlsHoldEdits{})
                           .modifier(WidgetOwnTap{})});
      }});
    } else {
      // Without an audio store the reading is all empty, which gives "No output" and a button that
      // does nothing.
      const auto o = audio ? ControlsReading::outputs(*audio) : ControlsReading::Outputs{};
      // The whole name: the line cuts what does not fit, the label reads it all.
      const std::string name = o.current ? o.current->name : "No output";
      const std::string hint = ControlsReading::outputHint(o);
      std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
      auto next = o.next;
      // The target was picked when the strip was built, so a tap goes to the device the hint
      // named. It is checked before the haptic, so a tap that cannot switch gives no feedback.
      auto switchOutput = [editing, next, weakAudio, weakSeams, weakVm] {
        if (editing || !next) return;
        auto a = weakAudio.lock();
        if (!a) return;
        if (auto sv = weakSeams.lock(); sv && sv->haptic) sv->haptic();
        // A refusal is told by the face's failure toasts when it changes.
        a->setDefaultDevice(next->id);
      };
      HalvoType names = textStyle(11, W::medium, 1.0, 0, Palette::inkSecondary);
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
                        .modifier(ControlsHoldEdits{})
                        .modifier(WidgetOwnTap{});
      // Only shown, not clickable; icon and text are joined into one accessibility element.
      View mic = HStack(VAlign::center, 4,
                        {glyphs::view(Glyph::mic, 8.4, Font::medium, 12).frame(12, 12).accessibilityHidden(),
                         names.apply(Text("Mic: " + (o.input ? o.input->name : std::string("none")))).lineLimit(1)})
                     .foregroundColor(Palette::inkSecondary)
                     .accessibilityElement(AccessibilityChildren::combine);
      strip = HStack(VAlign::center, 10,
                     {output.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::leading())),
                      mic.frame(FrameSpec().maxWidth(infinity).alignment(Alignment::trailing()))});
    }
    // The strip has the same fixed height for a recording and for the devices, so starting or
    // stopping one does not move the switches.
    face = VStack(HAlign::center, 6, {HStack(VAlign::top, 0, std::move(switches)), strip.frame(std::nullopt, 13)}).padding(12);
  }
  std::weak_ptr<AudioSwitcherStore> weakAudio = audio;
  const bool small = size == WidgetSize::small;
  // A refused keep-awake is said on the toasts, each refusal once; the disc reads off.
  const std::string refusedSentence = refusal ? refusal->sentence : std::string();
  const bool shownPage = ctx.env(kitenv::loopsVisible);
  return face.frame(FrameSpec().maxWidth(infinity).maxHeight(infinity))
      .onChange<int>(refusal ? refusal->count : 0,
                     [weakVm, refusedSentence, shownPage](const int& before, const int& now) {
                       // Only a growing count speaks. When a refusal clears, the count falls back
                       // to 0 and stays silent, as does a face whose loops are not visible.
                       if (now > before && shownPage && !refusedSentence.empty())
                         sayOnWidgetToasts(weakVm.lock(), refusedSentence);
                     })
      .modifier(ControlsFailureToasts{weakToggles, weakAudio, [weakVm](const std::string& text) { sayOnWidgetToasts(weakVm.lock(), text); }})
      // While shown the switches are read again every 2 s, so one flipped elsewhere follows.
      .modifier(WatchWhileVisible{[weakToggles, weakAudio, small, loop = seams->loop] {
                                    // With a loop the toggles are polled; without one they are
                                    // read a single time, which is why the closing half stops them
                                    // only if there is a loop. The audio store is left alone at
                                    // the small size, which shows no devices.
                                    if (auto t = weakToggles.lock()) loop ? t->startWatching(*loop) : t->refresh();
                                    if (auto a = weakAudio.lock(); a && !small) a->startWatching();
                                  },
                                  [weakToggles, weakAudio, small, loop = seams->loop] {
                                    if (auto t = weakToggles.lock(); t && loop) t->stopWatching();
                                    if (auto a = weakAudio.lock(); a && !small) a->stopWatching();
                                  }});
}

}  // namespace halvo
