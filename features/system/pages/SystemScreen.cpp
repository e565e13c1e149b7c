/*
 * Each pass of body reads the monitor's published values, turns them into texts and fractions, and
 * lays out four blocks with the app list over them at the top right. Where a reading is missing,
 * its text stays empty and a bare placeholder is drawn, so a zero is not mistaken for a
 * measurement. Two watches wrap the result: the inner one starts and stops the monitor, the outer
 * one opens and closes the apps model. Both hold weak pointers, so the callbacks do not keep
 * either object alive.
 */
#include "features/system/pages/SystemScreen.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "features/controls/SystemReadings.hpp"
#include "features/system/pages/RunningAppsLists.hpp"
#include "kit/FocusIn.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/Glyph.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetTick.hpp"
#include "widgets/system/SystemWidget.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;
namespace Readings = controls::SystemReadings;

namespace {

// The list gets what the readings leave of the page, 570 − 304 = 266 points, so the two columns
// meet without overlapping.
constexpr double kListWidth = SystemScreen::kWidth - SystemScreen::kReadingsWidth;
constexpr double kLabelWidth = 80;  // points, the meter rows' labels

// The two value styles name no colour, unlike kRowDetail, so the alert red and the dimmer ink
// around the upload rate can be set from outside.
const HalvoType kBig = textStyle(34, W::medium, 1.0, -0.02, std::nullopt, true);
const HalvoType kRowValue = textStyle(17, W::medium, 1.0, 0, std::nullopt, true);
const HalvoType kRowDetail = textStyle(12, W::regular, 1.0, 0, Palette::inkSecondary);
const HalvoType kLabel = HalvoType::sectionLabel;

// The limit is applied before the cast: a count above the signed maximum would otherwise turn
// negative and fail the "> 0" test in body. 2^63 comes back as 2^63 − 1.
std::int64_t systemScreenCapped(std::uint64_t v) {
  const auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(v, most));
}

// Each block enters as one picture, so its texts and bars fade and settle together.
View entering(const View& block, int index, FocusIn::Change change) { return focusIn(block.compositingGroup(), index, change); }

// The fixed width makes the values of the memory, disk and network rows start at the same place,
// 80 + 12 = 92 points in.
View label(const char* text) { return kLabel.apply(Text(text)).frame(kLabelWidth, std::nullopt, Alignment::leading()); }

// A label with a value and its detail ("12.3" "of 16 GB") over a bar.
View meterRow(const char* name, std::optional<std::string> usage, double fraction, bool reduce) {
  View value = View(Reading{std::nullopt, kRowValue, std::nullopt});
  if (usage) {
    // The usage text is split so that the number can be larger than its "of 16 GB", both on one
    // baseline.
    const auto parts = Readings::share(*usage);
    value = HStack(VAlign::firstTextBaseline, 4, {kRowValue.apply(Text(parts.value)), kRowDetail.apply(Text(parts.rest))}).lineLimit(1);
  }
  // Red needs a shown value and a finite fraction: 0.85 is red, 0.849 is not, and an infinite
  // fraction does not pass for a full bar.
  const bool red = usage && std::isfinite(fraction) && fraction >= SystemScreen::kAlertLoad;
  return VStack(HAlign::leading, 6, {HStack(VAlign::firstTextBaseline, 12, {label(name), value}), View(CapacityBar{fraction, 6, red, reduce})})
      .accessibilityElement(AccessibilityChildren::combine);
}

// A rate's arrow, in its 12-point frame.
View arrow(bool up) { return glyphs::view(up ? Glyph::up : Glyph::down, 8.4, Font::semibold, 12).frame(12, 12).accessibilityHidden(); }

}  // namespace

// Scaling by the peak keeps the trace's shape whatever the speed: {3, 12, 8, 20} gives {0.09,
// 0.36, 0.24, 0.6}. The result has as many values as the history, since a non-finite sample is
// left out of the peak but still keeps its place.
std::vector<double> SystemScreen::networkTrace(const std::vector<double>& history) {
  double most = -std::numeric_limits<double>::infinity();
  for (double v : history)
    if (std::isfinite(v)) most = std::max(most, v);
  // With no finite sample the peak is still minus infinity and the divisor falls back to 1. The
  // floor of 1 also avoids dividing by zero and keeps a trickle low: a lone 0.5 becomes 0.3, not
  // 0.6.
  const double divisor = std::isfinite(most) ? std::max(most, 1.0) : 1.0;
  std::vector<double> out;
  out.reserve(history.size());
  for (double v : history) out.push_back(v / divisor * 0.6);
  return out;
}

View SystemScreen::body(Ctx& ctx) const {
  auto make = makeApps;
  // The model is kept under the key "apps", so later passes get the same one. Without a factory it
  // is null, and the watch at the end then finds nothing to open.
  auto apps = ctx.object<controls::RunningAppsModel>("apps", [make]() -> std::shared_ptr<controls::RunningAppsModel> {
    return make ? make() : nullptr;
  });
  const auto change = ctx.env(kitenv::surfaceChange);
  const bool reduce = ctx.env(env::reduceMotion);
  // A default monitor takes the place of a null one, so the code below reads through m without
  // testing the pointer again.
  SystemMonitor empty;
  const SystemMonitor& m = monitor ? *monitor : empty;

  // CPU: the figure, red from the alert load, over its trace.
  const auto cpu = m.cpu.get();
  const bool cpuRed = cpu && std::isfinite(*cpu) && *cpu >= kAlertLoad;
  View cpuBlock = VStack(HAlign::leading, 8,
                         {HStack(VAlign::firstTextBaseline, std::nullopt,
                                 {kLabel.apply(Text("CPU")), Spacer(8),
                                  View(Reading{Readings::percentText(cpu), kBig, cpuRed ? std::optional(Palette::red) : std::nullopt})}),
                          View(LoadTrace{m.cpuHistory.get()}).frame(std::nullopt, 70).clipShape(Shape::roundedRect(8)).padding(Edge::bottom, 3.5)})
                      .accessibilityElement(AccessibilityChildren::combine);

  const auto used = systemScreenCapped(m.memoryUsed.get()), total = systemScreenCapped(m.memoryTotal.get());
  std::optional<std::string> memoryUsage;
  // Both figures must be above zero to make a text; otherwise the row shows its placeholder.
  if (used > 0 && total > 0) memoryUsage = Readings::usageText(used, total, Readings::CountStyle::memory, userDecimalSeparator());
  View memory = meterRow("Memory", memoryUsage, m.memoryUsed.get() == 0 ? 0 : m.memoryFraction(), reduce);

  std::optional<std::string> diskUsage;
  const auto diskTotal = m.diskTotal.get();
  if (diskTotal > 0) {
    // Free space is kept within 0 and the total, so the used part below cannot be negative or
    // exceed the disk. The test for a positive total also keeps the clamp's bounds in order.
    const auto free = std::clamp<std::int64_t>(m.diskFree.get(), 0, diskTotal);
    diskUsage = Readings::usageText(diskTotal - free, diskTotal, Readings::CountStyle::file, userDecimalSeparator());
  }
  View disk = meterRow("Disk", diskUsage, diskTotal < 1 ? 0 : m.diskFraction(), reduce);

  const auto& downs = m.netDownHistory.get();
  View rates = View(Reading{std::nullopt, kRowValue, std::nullopt});
  // The history decides whether rates are shown: while it is empty the row keeps its placeholder,
  // even though the two rates could be read as 0.
  if (!downs.empty()) {
    const auto down = Readings::rate(m.netDownKBs.get(), userDecimalSeparator()),
               up = Readings::rate(m.netUpKBs.get(), userDecimalSeparator());
    auto text = [](const Readings::Rate& r) {
      std::string s = r.value;
      s += ' ';
      s += r.unit;
      return kRowValue.apply(Text(s));
    };
    // The upload pair sits in a stack of its own so that the dimmer colour and the 8-point gap
    // touch it alone.
    rates = HStack(VAlign::center, 5,
                   {arrow(false), text(down),
                    HStack(VAlign::center, 4, {arrow(true), text(up)}).foregroundColor(Color(Palette::inkSecondary)).padding(Edge::leading, 8)})
                .lineLimit(1);
  }
  std::vector<View> netParts{HStack(VAlign::firstTextBaseline, 12, {label("Network"), rates})};
  // A trace takes two points, so with one sample the row has its rates and no line yet.
  if (downs.size() >= 2) netParts.push_back(View(LoadTrace{networkTrace(downs)}).frame(std::nullopt, 16));
  View network = VStack(HAlign::leading, 6, std::move(netParts)).accessibilityElement(AccessibilityChildren::combine);

  std::weak_ptr<SystemMonitor> weakMonitor = monitor;
  View readings = VStack(HAlign::leading, 16,
                         {entering(cpuBlock, 1, change), entering(memory, 2, change), entering(disk, 3, change),
                          entering(network, 4, change)})
                      .frame(kReadingsWidth, std::nullopt, Alignment::topLeading())
                      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading()))
                      .modifier(GlanceWatch{[weakMonitor] {
                                              if (auto s = weakMonitor.lock()) s->startWatching();
                                            },
                                            [weakMonitor] {
                                              if (auto s = weakMonitor.lock()) s->stopWatching();
                                            }});
  View list = entering(View(SystemAppsList{apps}).frame(kListWidth, std::nullopt), 5, change)
                  .frame(FrameSpec().maxHeight(INFINITY).alignment(Alignment::top()));
  std::weak_ptr<controls::RunningAppsModel> weakApps = apps;
  // The readings stretch to the full width, which makes the stack as wide as the page and puts the
  // list at its trailing edge.
  return ZStack(Alignment::topTrailing(), {readings, list})
      .modifier(GlanceWatch{[weakApps] {
                              if (auto a = weakApps.lock()) a->open();
                            },
                            [weakApps] {
                              if (auto a = weakApps.lock()) a->close();
                            }});
}

}  // namespace halvo
