/*
 * Turns the shared monitor's samples into text, a load trace and one face per widget size. The
 * body reads the monitor's values, passes them through the SystemReadings functions and hands the
 * results to small views. A figure that cannot be told yet stays nullopt all the way to Reading,
 * which then draws a placeholder, so no step makes up a zero. Every size wraps its face in a watch
 * that starts and stops the monitor; the large size adds a second one that opens and closes its
 * list of running apps. Both watches hold weak pointers and do nothing once their object is gone.
 */
#include "widgets/system/SystemWidget.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "features/controls/RunningApps.hpp"
#include "features/controls/SystemReadings.hpp"
#include "kit/controls/Slider.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "platform/UnicodeText.hpp"
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetTick.hpp"

namespace halvo {

using namespace ui;
using W = HalvoType::Weight;

namespace {
const PaletteColor kTraceArea{100 / 255.0, 210 / 255.0, 1, 0.16};

// The finite test has to come first: std::clamp hands a NaN straight back. An infinite value gives
// 0 as well, not 1.
double clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0; }

// A text longer than 31 characters would be cut, not written past the buffer. Memory figures stay
// far below that, since their byte count is capped before it gets here.
std::string fixed(double v, int decimals) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The model keeps the desktop's picture of an app's icon; the tile draws a bitmap.
std::shared_ptr<const ui::ImageBitmap> systemWidgetBitmap(const controls::RunningAppEntry& app) {
  // An app without an icon gives null, which AppTile takes as the sign to draw the initial.
  return app.icon ? ui::ImageBitmap::fromPicture(*app.icon) : nullptr;
}
}  // namespace

double SystemReadings::traceCeiling(const std::vector<double>& history) {
  double peak = -std::numeric_limits<double>::infinity();
  for (double s : history)
    if (std::isfinite(s)) peak = std::max(peak, s);
  // Reached for an empty history and for one holding only NaN or infinite samples.
  if (!std::isfinite(peak)) return 60;
  // Rounding guards against 0.94 × 100 landing a hair above 94.
  return std::max(60.0, std::ceil(std::round(peak * 100 * 1e6) / 1e6));
}

// Needs the ceiling in percent, as traceCeiling returns it. The tests are written as !(x > 0) so
// that a NaN size or ceiling is turned away too, and the two-sample minimum keeps n - 1 from being
// 0.
std::vector<Point> SystemReadings::tracePoints(const std::vector<double>& history, double w, double h, double ceiling) {
  std::vector<Point> out;
  if (history.size() < 2 || !(w > 0) || !(h > 0) || !(ceiling > 0)) return out;
  const double n = static_cast<double>(history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    // A sample that is not finite is drawn on the bottom edge rather than skipped, so the points
    // after it keep their places.
    const double s = clamp01(history[i]);
    // Y grows downward, so a higher load gives a smaller y. With w 100, h 50, ceiling 80 and three
    // samples, a middle sample of 0.4 lands at x = 1 * 100 / 2 = 50 and y = 50 - 50 * (40 / 80) =
    // 25.
    out.push_back({static_cast<double>(i) * w / (n - 1), h - h * (100 * s / ceiling)});
  }
  return out;
}

// Rounds to the nearest whole percent after clamping: 0.846 gives "85%", 1.3 gives "100%".
std::optional<std::string> SystemReadings::percentText(std::optional<double> load) {
  if (!load || !std::isfinite(*load)) return std::nullopt;
  return std::to_string(static_cast<int>(std::lround(std::clamp(*load, 0.0, 1.0) * 100))) + "%";
}

// Compares the load itself, not the rounded text: 0.846 reads "85%" but is still under the limit.
bool SystemReadings::cpuAlarm(std::optional<double> load) { return load && std::isfinite(*load) && *load >= 0.85; }

std::string SystemReadings::coresText(int cores) {
  // Zero or a negative count is told as one core.
  cores = std::max(cores, 1);
  return cores == 1 ? "1 core" : std::to_string(cores) + " cores";
}

std::optional<SystemReadings::Share> SystemReadings::memoryShare(std::uint64_t used, std::uint64_t total) {
  // A zero count is taken as not measured yet, so the column shows its placeholder instead of a
  // share of nothing.
  if (used == 0 || total == 0) return std::nullopt;
  // usageText is given signed counts. Capping at the largest signed value first keeps a huge
  // unsigned count from turning negative in the cast.
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // "9.1 of 16 GB": the figure drops its unit where it is the total's.
  const auto s = controls::SystemReadings::share(controls::SystemReadings::usageText(
      static_cast<std::int64_t>(std::min(used, most)), static_cast<std::int64_t>(std::min(total, most)),
      controls::SystemReadings::CountStyle::memory, userDecimalSeparator()));
  return Share{s.value, s.rest};
}

SystemReadings::Rate SystemReadings::rate(double kbs) {
  // The shared reading, in the decimal separator of the user's number format.
  const auto r = controls::SystemReadings::rate(kbs, userDecimalSeparator());
  return {r.value, r.unit};
}

std::string SystemReadings::memoryText(std::optional<std::uint64_t> bytes) {
  // Only a missing count gives the dash; a count of 0 goes on and reads "0 KB".
  if (!bytes) return "\u2013";
  // The memory count style: binary units, KB, MB and GB only.
  const double b = static_cast<double>(std::min<std::uint64_t>(*bytes, std::numeric_limits<std::int64_t>::max()));
  const double kb = b / 1024, mb = kb / 1024, gb = mb / 1024;
  // One decimal below 10, none from there on, and a trailing ".0" is dropped: 2.13 gives "2.1",
  // 3.0 gives "3". A value of 9.96 rounds to "10.0" and so reads "10".
  auto figure = [](double v, const char* unit) {
    std::string t = fixed(v, v < 10 ? 1 : 0);
    if (t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
    return t + " " + unit;
  };
  // The unit is chosen before rounding, so 1023.7 MB stays in MB and reads "1024 MB".
  if (gb >= 1) return figure(gb, "GB");
  if (mb >= 1) return figure(mb, "MB");
  return figure(kb, "KB");
}

View CapacityBar::body(Ctx&) const {
  const double f = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
  const Color fill = redlined ? Color(Palette::red) : Color(Palette::ink);
  const double h = height;
  // The closure takes copies of the fraction, colour and height, so it does not depend on this
  // struct when it runs. The track is drawn first and the filled part over it, both from the
  // leading edge.
  return GeometryReader([f, fill, h](const GeometryProxy& g) {
           return ZStack(Alignment::leading(), {Shape::capsule().fill(Palette::fill).frame(g.size.width, h),
                                                Shape::capsule().fill(fill).frame(g.size.width * f, h)});
         })
      .frame(std::nullopt, h)
      .animation(reduceMotion ? Animation::spring(0.16, 1) : Animation::spring(0.46, 0.84), f)
      .accessibilityHidden();
}

View LoadTrace::body(Ctx&) const {
  // Copied so the drawing closure owns its samples.
  auto h = history;
  return Canvas([h](GraphicsContext& g, Size s) {
           const auto pts = SystemReadings::tracePoints(h, s.width, s.height, SystemReadings::traceCeiling(h));
           if (pts.size() < 2) return;
           Path line;
           line.move(pts.front());
           for (std::size_t i = 1; i < pts.size(); ++i) line.line(pts[i]);
           // The area starts as a copy of the line, drops to the bottom edge under the last point,
           // runs back under the first and closes. The line itself stays open, so the stroke does
           // not run along the sides and bottom.
           Path area = line;
           area.line({pts.back().x, s.height});
           area.line({pts.front().x, s.height});
           area.close();
           g.fill(area, Color(kTraceArea));
           StrokeStyle st;
           st.lineWidth = 1.6;
           st.join = LineJoin::round;
           // Stroked after the fill so the line lies on top of the tinted area.
           g.stroke(line, Color(Palette::teal), st);
         })
      .accessibilityHidden();
}

View Reading::body(Ctx&) const {
  if (value) {
    // The style is copied because body is const; an ink set on the reading wins over the style's
    // own.
    HalvoType t = style;
    if (ink) t.ink = ink;
    return t.apply(Text(*value)).lineLimit(1);
  }
  // The small placeholder sits in a frame of the value's line height, 30 points for a size of 30
  // at line height 1.0, so the face does not shift when the first value arrives.
  return textStyle(12, W::medium, 1.0, 0, Palette::inkTertiary)
      .apply(Text("Sampling"))
      .lineLimit(1)
      .frame(std::nullopt, style.size * style.lineHeight, Alignment::leading());
}

std::string AppTile::initial(const std::string& name) {
  // Spaces and tabs off, then the first character as a person sees it (an accent or a flag whole).
  const auto t = platform::trimmedOfSpacesAndTabs(name);
  // A name made only of spaces and tabs ends here too.
  if (t.empty()) return "?";
  return std::string(platform::firstCharacters(t, 1));
}

View AppTile::body(Ctx&) const {
  // The icon is laid out larger than the tile and then framed back to it: at size 22 the picture
  // takes about 27.3 points while the layout around it still counts 22.
  if (app.icon)
    return Image(app.icon, true, ContentMode::fill).frame(size / 0.8046875, size / 0.8046875).frame(size, size).accessibilityHidden();
  return ZStack({Shape::roundedRect(6).fill(Color(Palette::fill)),
                 textStyle(11, W::bold).apply(Text(initial(app.name))).foregroundColor(Palette::ink)})
      .frame(size, size)
      .accessibilityHidden();
}

namespace {
struct SystemColumn {
  std::string title;
  std::optional<std::string> value;
  std::optional<PaletteColor> ink;
  std::string caption;
};

// An empty caption is replaced by a space, so a column without one keeps its third line and stays
// as tall as its neighbours.
View columnView(const SystemColumn& c) {
  HalvoType value = textStyle(24, W::medium, 1.0, -0.02, std::nullopt, true);
  return VStack(HAlign::leading, 4,
                {HalvoType::sectionLabel.apply(Text(c.title)).lineLimit(1),
                 View(Reading{c.value, value, c.ink}),
                 textStyle(10.5, W::regular, 1.3, 0, Palette::inkSecondary).apply(Text(c.caption.empty() ? " " : c.caption)).lineLimit(1)})
      .fixedSize();
}

// sysconf returns -1 when it cannot tell, which counts as one core.
int activeCores() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : static_cast<int>(n);
}
}  // namespace

View SystemWidget::body(Ctx& ctx) const {
  auto services = ctx.env(widgetenv::services);
  auto monitor = services && services->feeds ? services->feeds->system : nullptr;
  // Returning here leaves the card without a watch, as there is no monitor to start.
  if (!monitor) {
    SurfaceState s{SurfaceState::Kind::failed, Glyph::cpu, "Halvo can't read this computer's load here.", std::nullopt};
    return widgetStateCard(size, widgetLabel(WidgetKind::system), std::move(s));
  }
  const auto cpu = monitor->cpu.get();
  // The monitor's own last samples, so a widget that comes into view draws the trace at once.
  const auto trace = monitor->cpuHistory.get();
  const auto used = monitor->memoryUsed.get(), total = monitor->memoryTotal.get();
  // The history only says a rate was measured; the column reads what goes up.
  const auto net = monitor->netDownHistory.get();
  const double up = monitor->netUpKBs.get();

  SystemColumn cpuCol{"CPU", SystemReadings::percentText(cpu),
                      SystemReadings::cpuAlarm(cpu) ? std::optional<PaletteColor>(Palette::red) : std::nullopt,
                      SystemReadings::coresText(activeCores())};
  const auto share = SystemReadings::memoryShare(used, total);
  SystemColumn memCol{"Memory", share ? std::optional<std::string>(share->value) : std::nullopt, std::nullopt,
                      share ? share->rest : std::string()};
  std::optional<SystemReadings::Rate> r;
  // Zero is a valid rate, so the figure alone could not show that nothing was measured; without
  // this test the column would show a rate where it should say "Sampling".
  if (!net.empty()) r = SystemReadings::rate(up);
  SystemColumn netCol{"Network", r ? std::optional<std::string>(r->value) : std::nullopt, std::nullopt,
                      r ? r->unit + " up" : std::string()};

  // Captures by reference, which holds only because it is called before body returns.
  auto columns = [&](bool withNetwork) {
    std::vector<View> cols{columnView(cpuCol), columnView(memCol)};
    if (withNetwork) cols.push_back(columnView(netCol));
    return HStack(VAlign::top, size == WidgetSize::medium ? 26 : 22, std::move(cols));
  };
  const auto fill = FrameSpec().maxWidth(infinity).maxHeight(infinity).alignment(Alignment::topLeading());
  View face;
  switch (size) {
    case WidgetSize::small: {
      View column = VStack(HAlign::leading, 6,
                           {HalvoType::sectionLabel.apply(Text("CPU")),
                            View(Reading{cpuCol.value, textStyle(30, W::medium, 1.0, -0.02, std::nullopt, true), cpuCol.ink})})
                        .padding(12)
                        .frame(fill);
      // The trace comes first in the stack so the text is drawn over it.
      face = ZStack(Alignment::bottom(), {View(LoadTrace{trace}).frame(FrameSpec().maxWidth(infinity).minHeight(44).maxHeight(44)), column});
      break;
    }
    case WidgetSize::medium:
      face = ZStack(Alignment::bottom(), {View(LoadTrace{trace}).frame(FrameSpec().maxWidth(infinity).minHeight(30).maxHeight(30)),
                                          columns(false).padding(12).frame(fill)});
      break;
    case WidgetSize::wide:
      face = ZStack(Alignment::bottomTrailing(), {View(LoadTrace{trace}).frame(250, 60).padding(EdgeInsets{0, 0, 12, 12}),
                                                  columns(true).padding(12).frame(fill)});
      break;
    case WidgetSize::large: {
      // The widget's own model, made on first use and kept while the face stays; it
      // refreshes at once on opening and then on its own ticker until closed.
      auto apps = ctx.object<controls::RunningAppsModel>("apps", [services]() -> std::shared_ptr<controls::RunningAppsModel> {
        // When no maker is set the model is null: the list below stays empty and the watch finds
        // nothing to open.
        return services->makeRunningApps ? services->makeRunningApps() : nullptr;
      });
      std::vector<View> rows;
      // The sentence waits until the model is open; before that an empty list only means that
      // nothing was read yet.
      if (apps && apps->isOpen.get() && apps->apps.get().empty())
        rows.push_back(HalvoType::caption.apply(Text("Nothing else is running.")));
      const auto listed = apps ? apps->apps.get() : std::vector<controls::RunningAppEntry>{};
      for (std::size_t i = 0; i < listed.size() && i < kShownApps; ++i) {
        const auto& a = listed[i];
        HalvoType mem = textStyle(11.5, W::medium, 1.0, 0, Palette::inkSecondary, true);
        mem.face = HalvoType::Face::mono;
        // Each row is identified by its process id, so it stays the same row when the order by
        // memory changes.
        rows.push_back(HStack(VAlign::center, 9,
                              {View(AppTile{RunningAppEntry{a.pid, a.name, a.memory, systemWidgetBitmap(a)}, 22}),
                               textStyle(12.5, W::medium).apply(Text(plainLine(a.name, 80))).lineLimit(1).truncationMode(TruncationMode::tail),
                               Spacer(0), mem.apply(Text(SystemReadings::memoryText(a.memory)))})
                           .id(ViewId(std::to_string(a.pid))));
      }
      // The list shares its top leading corner with the columns, so this padding is what pushes it
      // below them. Taller columns need a larger value.
      View list = VStack(HAlign::leading, 9, std::move(rows)).padding(Edge::top, 68);
      // The watch closures hold the model weakly, so they do not keep it alive after the widget
      // lets go of it.
      std::weak_ptr<controls::RunningAppsModel> weakApps = apps;
      face = ZStack(Alignment::topLeading(), {columns(true), list})
                 .padding(12)
                 .frame(fill)
                 .modifier(GlanceWatch{[weakApps] {
                                         if (auto m = weakApps.lock()) m->open();
                                       },
                                       [weakApps] {
                                         if (auto m = weakApps.lock()) m->close();
                                       }});
      break;
    }
  }
  std::weak_ptr<SystemMonitor> weak = monitor;
  // Applied outside the switch so that every size keeps the monitor running while it shows. On the
  // large size this comes on top of the app list's own watch.
  return face.frame(fill)
      .modifier(GlanceWatch{[weak] {
                              if (auto m = weak.lock()) m->startWatching();
                            },
                            [weak] {
                              if (auto m = weak.lock()) m->stopWatching();
                            }})
      .accessibilityElement(AccessibilityChildren::combine);
}

}  // namespace halvo
