/*
 * Builds a one-screen dashboard from whichever of its sources are set: meters and a sparkline on
 * the left, running apps in the middle, weather and battery on the right, and three switches
 * below. GlancesPage::meters turns monitor readings into plain GlancesMeter values, and meterView
 * draws them. Switch state lives in one Shown value: a click writes it, read merges it with the
 * desktop's answers, and a periodic timeline rebuilds the switches from the result. Appearing
 * starts the samplers, the appearance notice and the apps model; disappearing undoes those steps,
 * and a flag keeps the two paired.
 */
#include "features/system/pages/GlancesPage.hpp"

#include <cmath>
#include <limits>

#include "features/controls/SystemReadings.hpp"
#include "features/system/pages/RunningAppsLists.hpp"
#include "features/weather/WeatherPlaceSearch.hpp"
#include "kit/controls/Gauges.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/ValueControls.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "widgets/weather/WeatherPlacePicker.hpp"

namespace halvo {

using namespace ui;

namespace {

View line(std::string s, double size, HalvoType::Weight w, Color ink, bool digits = false) {
  return styledText(std::move(s), textStyle(size, w, 1.0, 0, std::nullopt, digits)).foregroundColor(ink).lineLimit(1);
}

View hairline(bool vertical) {
  return vertical ? View(Palette::wash05).frame(1, std::nullopt).padding(EdgeInsets{2, 0, 2, 0})
                  : View(Palette::wash05).frame(FrameSpec{}.maxWidth(INFINITY).minHeight(1).maxHeight(1));
}

// Clamps before the cast: a count of 2^63 would turn negative in a signed 64-bit integer, and here
// it becomes 2^63 - 1. Both memory counts go through this on their way to usageText.
std::int64_t capped(std::uint64_t v) {
  return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? std::numeric_limits<std::int64_t>::max()
                                                                                  : static_cast<std::int64_t>(v);
}

// Works from finished values and reads no monitor. An absent value shows "sampling" beside a gauge
// still drawn at m.fraction, which meters sets to 0 in that case.
View meterView(const GlancesMeter& m) {
  View value = m.value ? line(*m.value, 10.5, HalvoType::Weight::regular, Palette::strongInk, true)
                       : line("sampling", 10.5, HalvoType::Weight::regular, Palette::faintInk);
  View label = line(m.label, 10.5, HalvoType::Weight::regular, Palette::normalInk);
  // No stack spacing: the spacer's least 4 pt is the gap. The texts are measured before
  // the spacer, which would otherwise take an equal share.
  View header = HStack(VAlign::center, 0, {label.layoutPriority(1), Spacer(4), value.layoutPriority(1)});
  return VStack(HAlign::leading, 4,
                {std::move(header), View(SlotGauge{m.fraction, m.alert ? Palette::statusRed : Palette::normalInk, false})})
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityLabel(m.label);
}

struct Shown {
  bool dark = false, darkFlipping = false, icons = false, night = false;
  bool operator==(const Shown&) const = default;
};

// Reads the desktop afresh but keeps before.dark while a flip runs, so a tick in the middle of the
// write cannot swing the switch back. With before at dark true and darkFlipping true, and isDark
// still false, the result is dark true; with the flag down the same read gives false. A null s
// returns before untouched, and an unset function reads as off.
Shown read(const GlanceSwitches* s, const Shown& before) {
  Shown now = before;
  if (!s) return now;
  if (!before.darkFlipping) now.dark = s->isDark && s->isDark();
  now.icons = s->iconsHidden && s->iconsHidden();
  now.night = s->nightShift && s->nightShift();
  return now;
}

// One switch: the whole row flips it, and it lights faintly under the pointer.
struct GlanceToggleRow {
  std::string label, help;
  bool on = false;
  std::function<void(bool)> ask;
  // The toggle is only a picture of on: its binding is constant and it takes no hits, so a click
  // falls to the Button round the whole row. A new value arrives with the next build.
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    View row = HStack(VAlign::center, 8,
                      {line(label, 11, HalvoType::Weight::regular, Palette::strongInk), Spacer(4),
                       View(HalvoToggle{Binding<bool>::constant(on)}).allowsHitTesting(false)})
                   .padding(EdgeInsets{0, 6, 0, 6})
                   .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(26).maxHeight(26))
                   .background(Shape::roundedRect(7).fill(hovering.get() ? Palette::wash055 : Palette::clear))
                   .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14), hovering.get())
                   .contentShape(Shape::rect());
    row = kitHover(row, true, false, [hovering](bool inside) { hovering.set(inside); });
    auto a = ask;
    // The click asks for the opposite of the value drawn, copied here, and does not toggle in
    // place: with on false, two clicks before a redraw both ask for true.
    const bool now = on;
    return Button(row, [a, now] { a(!now); }).help(help).accessibilityLabel(label);
  }
};

View switchRow(std::string label, std::string help, bool on, std::function<void(bool)> ask) {
  return View(GlanceToggleRow{std::move(label), std::move(help), on, std::move(ask)});
}

}  // namespace

// A source without a reading still gets its meter, with no value and an empty gauge, so the list
// has four entries in a fixed order from the first draw.
std::vector<GlancesMeter> GlancesPage::meters(const SystemMonitor& m) {
  std::vector<GlancesMeter> out;
  const auto cpu = m.cpu.get();
  // The text is rounded but the alert tests the raw load: 0.846 shows "85%" and is not red, being
  // below 0.85. Only the gauge is clamped, so 1.02 reads "102%" on a full bar. The isfinite test
  // guards the rounding, which gives no usable integer for a NaN.
  const bool hasCpu = cpu && std::isfinite(*cpu);
  out.push_back({"CPU", hasCpu ? std::optional(std::to_string(static_cast<long>(std::lround(*cpu * 100))) + "%") : std::nullopt,
                 hasCpu ? std::clamp(*cpu, 0.0, 1.0) : 0.0, hasCpu && *cpu >= kAlertLoad});
  const bool hasMemory = m.memoryUsed.get() != 0;
  out.push_back({"Memory",
                 hasMemory ? std::optional(controls::SystemReadings::usageText(capped(m.memoryUsed.get()), capped(m.memoryTotal.get()),
                                                               controls::SystemReadings::CountStyle::memory, userDecimalSeparator()))
                           : std::nullopt,
                 hasMemory ? m.memoryFraction() : 0.0, m.memoryFraction() >= kAlertLoad});
  // A total below 1 counts as no reading. The monitor gives free space, so the text takes the
  // difference: a total of 500 with 120 free shows 380 used.
  const bool hasDisk = m.diskTotal.get() >= 1;
  out.push_back({"Disk",
                 hasDisk ? std::optional(controls::SystemReadings::usageText(m.diskTotal.get() - m.diskFree.get(), m.diskTotal.get(),
                                                             controls::SystemReadings::CountStyle::file, userDecimalSeparator()))
                         : std::nullopt,
                 hasDisk ? m.diskFraction() : 0.0, hasDisk && m.diskFraction() >= kAlertLoad});
  const bool hasNet = !m.netDownHistory.get().empty();
  // The gauge shows the download share of the traffic, not a load, so it never alerts: 30 down and
  // 10 up give 30 / 40 = 0.75. The kLeastTrafficKBs test also keeps an idle line from dividing 0
  // by 0.
  const double down = m.netDownKBs.get(), up = m.netUpKBs.get();
  out.push_back({"Network",
                 hasNet ? std::optional("\u2193 " + formatByteRate(down) + " \u00b7 \u2191 " + formatByteRate(up)) : std::nullopt,
                 hasNet && down + up > kLeastTrafficKBs ? down / (down + up) : 0.0, false});
  return out;
}

std::string GlancesPage::highLow(const WeatherService::Weather& w) {
  return "H " + std::to_string(w.high) + "\u00b0 \u00b7 L " + std::to_string(w.low) + "\u00b0";
}

View GlancesPage::body(Ctx& ctx) const {
  auto shown = ctx.state<Shown>("switches", read(switches.get(), Shown{}));
  // The samplers run while the page shows: one watcher each, given back when it goes.
  auto watching = ctx.object<bool>("watching", [] { return new bool(false); });
  // The appearance's own notice moves the dark switch at once, also while a flip runs.
  auto appearance = ctx.object<platform::Subscription>("appearance", [] { return new platform::Subscription(); });
  // Without makeApps the model is null; that drops the apps column below and turns the open and
  // close calls into nothing.
  auto make = makeApps;
  auto apps = ctx.object<controls::RunningAppsModel>("apps", [make]() -> std::shared_ptr<controls::RunningAppsModel> {
    return make ? make() : nullptr;
  });
  auto picking = ctx.state("pickingPlace", false);
  auto search = ctx.state<std::shared_ptr<WeatherPlaceSearch>>("search", nullptr);
  const bool reduce = ctx.env(env::reduceMotion);
  std::shared_ptr<SystemMonitor> sys = system;
  std::shared_ptr<WeatherService> sky = weather;
  std::shared_ptr<const GlanceSwitches> sw = switches;

  std::vector<View> meterViews;
  if (system)
    for (const auto& m : meters(*system)) meterViews.push_back(meterView(m));
  if (system && system->netDownHistory.get().size() >= 2)
    meterViews.push_back(View(Sparkline{system->netDownHistory.get(), Palette::normalInk, 1.3, std::nullopt})
                             .frame(FrameSpec{}.maxWidth(INFINITY).minHeight(12).maxHeight(12)));

  std::vector<View> right;
  if (weather) {
    std::vector<View> lines;
    const auto& w = weather->weather.get();
    // A reading wins over the status, so weather already fetched stays in view even when the
    // status is unavailable. The two messages below appear only with no reading at all.
    if (w) {
      // The temperature is thin, lighter than any of the type scale's weights.
      lines.push_back(Text(std::to_string(w->temp) + "\u00b0")
                          .font(Font::system(42, Font::thin).monospacedDigit())
                          .foregroundColor(Palette::strongInk)
                          .lineLimit(1));
      const auto& place = weather->placeName.get();
      lines.push_back(line(place ? w->condition + " \u00b7 " + *place : w->condition, 10.5, HalvoType::Weight::regular,
                           Palette::normalInk));
      lines.push_back(line(highLow(*w), 10, HalvoType::Weight::regular, Palette::faintInk, true));
    } else if (weather->status.get() == WeatherService::Status::unavailable) {
      lines.push_back(line("Weather unavailable", 11.5, HalvoType::Weight::medium, Palette::normalInk));
      lines.push_back(line("Tap to set a place and retry.", 9.5, HalvoType::Weight::regular, Palette::faintInk));
    } else {
      lines.push_back(line("Reading the sky", 11.5, HalvoType::Weight::medium, Palette::normalInk));
      lines.push_back(line("Tap to pin a place.", 9.5, HalvoType::Weight::regular, Palette::faintInk));
    }
    // A fresh search each time the picker shows.
    platform::RunLoop* searchLoop = loop;
    // The search is stored before the picker is raised, because showing needs both. With no loop
    // the click does nothing. The closure keeps the service alive through sky, while the loop is a
    // raw pointer and has to outlive the page.
    auto openPicker = [picking, search, sky, searchLoop] {
      if (!searchLoop) return;
      search.set(std::make_shared<WeatherPlaceSearch>(*sky, *searchLoop, WeatherPlaceSearch::ShortText::askTheService));
      picking.set(true);
    };
    right.push_back(Button(VStack(HAlign::leading, 3, std::move(lines))
                               .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading()))
                               .contentShape(Shape::rect()),
                           openPicker)
                        .buttonStyle(NoPressStyle{})
                        .help("Set weather location")
                        .accessibilityLabel("Set weather location"));
  }
  if (power && power->batteryPercent.get()) {
    const int percent = *power->batteryPercent.get();
    const bool charging = power->isCharging.get();
    std::vector<View> state;
    if (charging) state.push_back(Shape::circle().fill(Palette::statusGreen).frame(4.5, 4.5));
    // Charging is tested before mains power, so "Plugged in" appears only on AC without charging.
    state.push_back(line(charging ? "Charging" : power->onACPower.get() ? "Plugged in" : "On battery", 9.5, HalvoType::Weight::regular, Palette::faintInk));
    right.push_back(hairline(false));
    right.push_back(VStack(HAlign::leading, 3,
                           {HStack(VAlign::center, 0,
                                   {line("Battery", 10.5, HalvoType::Weight::regular, Palette::normalInk).layoutPriority(1), Spacer(4),
                                    line(std::to_string(percent) + "%", 10.5, HalvoType::Weight::regular,
                                         percent < 20 && !charging ? Color(Palette::amber) : Color(Palette::strongInk), true)
                                        .layoutPriority(1)}),
                            HStack(VAlign::center, 5, std::move(state))}));
  }
  right.push_back(Spacer(0));

  // The meters take the width the others leave, since the apps and the right column are fixed at
  // 240 and 180 points.
  std::vector<View> columns{VStack(HAlign::leading, 10, std::move(meterViews)).frame(FrameSpec{}.maxWidth(INFINITY)), hairline(true)};
  if (apps) {
    columns.push_back(View(RunningAppsColumn{apps}).frame(kAppsWidth, std::nullopt, Alignment::topLeading()));
    columns.push_back(hairline(true));
  }
  columns.push_back(VStack(HAlign::leading, 10, std::move(right)).frame(kRightWidth, std::nullopt, Alignment::topLeading()));
  View top = HStack(VAlign::top, 14, std::move(columns)).frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::topLeading()));

  // A click shows the asked value at once and writes exactly that value; every redraw
  // and the 2 s tick read the desktop back, so a refused write shows what the desktop has.
  auto ask = [shown, sw](int which) {
    // The number picks the switch and must match the cells built below: 0 is dark mode, 1 the
    // desktop icons, anything else Night Shift.
    return std::function<void(bool)>([shown, sw, which](bool on) {
      if (!sw) return;
      Shown s = shown.get();
      if (which == 0) {
        s.dark = on;
        // The flag has to be stored before setDark runs and lowered after it, so that read keeps
        // the asked value if the page is redrawn during the call.
        s.darkFlipping = true;
        shown.set(s);
        (void)(sw->setDark && sw->setDark(on));  // the read-back shows what the desktop took
        s.darkFlipping = false;
        shown.set(s);
      } else if (which == 1) {
        s.icons = on;
        shown.set(s);
        (void)(sw->setIconsHidden && sw->setIconsHidden(on));  // read back like the rest
      } else {
        s.night = on;
        shown.set(s);
        (void)(sw->setNightShift && sw->setNightShift(on));  // read back like the rest
      }
    });
  };
  // top is captured ready-made, so a tick of the timeline rebuilds only the switches and leaves
  // the meters and columns as this run of body made them.
  auto build = [top, ask](const Shown& now) {
    std::vector<View> cells{switchRow("Dark mode", "Switch macOS between light and dark appearance", now.dark, ask(0)),
                            switchRow("Hide desktop icons", "Hide the files and folders sitting on your desktop", now.icons,
                                      ask(1)),
                            switchRow("Night Shift", "Warm the display colors (Night Shift)", now.night, ask(2))};
    return VStack(HAlign::center, 0,
                  {top, hairline(false).padding(EdgeInsets{10, 0, 8, 0}), Grid(2, 18, 2, std::move(cells))})
        .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::top()));
  };
  const bool showing = picking.get() && search.get() && sky;
  std::vector<View> layers{TimelineView(TimelineSchedule::periodic(kSwitchRefreshSeconds),
                                        [build, shown, sw](double) { return build(read(sw.get(), shown.get())); })
                               .blur(showing ? 2 : 0)};
  if (showing) {
    // A click outside the picker only lowers the flag; the old search stays in state until the
    // next opening replaces it.
    layers.push_back(View(Palette::toastBlack40).onTapGesture([picking] { picking.set(false); }).transition(Transition::opacity()));
    layers.push_back(View(WeatherPlacePicker{sky, search.get(), [picking] { picking.set(false); }})
                         .transition(Transition::scale(0.96).combined(Transition::opacity())));
  }
  // The handlers hold the model weakly, so they do not extend its life; once it is gone, open and
  // close are skipped.
  std::weak_ptr<controls::RunningAppsModel> weakApps = apps;
  const auto curve = reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14);
  return ZStack(std::move(layers))
      .animation(curve, showing)
      .onAppear([watching, sys, sky, weakApps, appearance, sw, shown] {
        // A second appearance without a disappearance between them would add a watcher that the
        // single stop could not give back.
        if (*watching) return;
        *watching = true;
        if (sw && sw->appearanceChanged)
          *appearance = sw->appearanceChanged([sw, shown] {
            // Changes dark alone and leaves darkFlipping as it stands, so a notice during a flip
            // moves the switch while read goes on keeping the shown value.
            Shown s = shown.get();
            s.dark = sw->isDark && sw->isDark();
            shown.set(s);
          });
        if (sys) sys->startWatching();
        if (sky) sky->startWatching();
        if (auto a = weakApps.lock()) a->open();
      })
      .onDisappear([watching, sys, sky, weakApps, appearance] {
        if (!*watching) return;
        *watching = false;
        // Ends the subscription, so appearance notices stop reaching a page that is no longer
        // shown.
        appearance->reset();
        if (sys) sys->stopWatching();
        if (sky) sky->stopWatching();
        if (auto a = weakApps.lock()) a->close();
      });
}

}  // namespace halvo
