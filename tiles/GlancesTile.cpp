/*
 * Draws the system monitor's figures as a ring with two lines at 1×1, or as four labelled meters
 * at larger sizes. unitFace and cells turn raw samples into texts and fractions, and body lays
 * them out. A figure not yet sampled reads "sampling", or leaves the ring without a number, so it
 * can't be taken for a real zero. Sampling follows display: the face starts the monitor when it
 * appears and stops it when it disappears.
 */
#include "tiles/GlancesTile.hpp"

#include <cmath>

#include "tiles/ModuleFeeds.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

std::string GlancesTile::percentText(double fraction) {
  // The test is negated so that NaN, which fails the comparison, gives "0%" just as negatives do.
  // Otherwise 0.426 gives "43%" and 1.7 is capped to "100%".
  if (!(fraction >= 0)) return "0%";
  return std::to_string(static_cast<long long>(std::round(std::min(fraction, 1.0) * 100))) + "%";
}

std::string GlancesTile::memoryText(std::uint64_t bytes) {
  const double b = static_cast<double>(std::min<std::uint64_t>(bytes, 9223372036854775807ull));
  char text[48];
  // Each unit runs up to the next 1024 step: 524288 bytes read "512 KB" and 1610612736 read "1.5
  // GB". Only gigabytes keep a decimal.
  if (b < 1024.0 * 1024) std::snprintf(text, sizeof text, "%.0f KB", b / 1024);
  else if (b < 1024.0 * 1024 * 1024) std::snprintf(text, sizeof text, "%.0f MB", b / (1024.0 * 1024));
  else std::snprintf(text, sizeof text, "%.1f GB", b / (1024.0 * 1024 * 1024));
  return text;
}

GlancesTile::UnitFace GlancesTile::unitFace(std::optional<double> cpu, std::uint64_t memoryUsed, bool hasNetwork,
                                            double netDownKBs) {
  UnitFace f;
  // Without a finite load both load and ringLabel stay empty, and body draws the ring at 0 with no
  // number.
  if (cpu && std::isfinite(*cpu)) {
    const auto r = PeekReading::cpu(cpu);
    // std::get throws for any other kind of mark, so PeekReading::cpu has to return a ring for a
    // finite load.
    const auto& ring = std::get<PeekReading::Ring>(r.mark);
    f.load = ring.fraction;
    f.tone = ring.tone;
    // Taken from the ring's fraction rather than from cpu, so the number and the arc agree.
    f.ringLabel = std::to_string(static_cast<long long>(std::round(ring.fraction * 100)));
  }
  f.memoryLine = "Mem " + (memoryUsed == 0 ? std::string("sampling") : memoryText(memoryUsed));
  f.networkLine = "Net " + (hasNetwork ? formatByteRate(netDownKBs) : std::string("sampling"));
  return f;
}

// The result holds four cells in a fixed order, sampled or not, because body pairs them by index 0
// to 3.
std::vector<GlancesTile::MeterCell> GlancesTile::cells(const SystemMonitor& s) {
  std::vector<MeterCell> out;
  const auto cpu = s.cpu.get();
  if (cpu && std::isfinite(*cpu)) out.push_back({"CPU", percentText(*cpu), *cpu});
  else out.push_back({"CPU", std::nullopt, std::nullopt});
  if (s.memoryUsed.get() != 0) out.push_back({"Memory", percentText(s.memoryFraction()), s.memoryFraction()});
  else out.push_back({"Memory", std::nullopt, std::nullopt});
  if (s.diskTotal.get() >= 1) out.push_back({"Disk", percentText(s.diskFraction()), s.diskFraction()});
  else out.push_back({"Disk", std::nullopt, std::nullopt});
  const auto& history = s.netDownHistory.get();
  // The network has no total to divide by, as the disk has, so its fraction comes from the current
  // rate and the recorded history.
  if (!history.empty())
    out.push_back({"Network", formatByteRate(s.netDownKBs.get()), historyFraction(history, s.netDownKBs.get())});
  else out.push_back({"Network", std::nullopt, std::nullopt});
  return out;
}

View GlancesTile::body(Ctx& ctx) const {
  if (!system) return View(TileEmpty{"CPU", std::string("sampling")});
  const bool reduce = ctx.env(env::reduceMotion);
  auto monitor = system;
  View face;
  if (isUnit(size)) {
    const auto f = unitFace(monitor->cpu.get(), monitor->memoryUsed.get(), !monitor->netDownHistory.get().empty(),
                            monitor->netDownKBs.get());
    face = HStack(VAlign::center, 8,
                  {View(SweepRing{38, 3, f.load.value_or(0), f.tone, reduce, true, f.ringLabel, std::nullopt}),
                   VStack(HAlign::leading, 1,
                          {TileKit::line(f.memoryLine, 10.5, Weight::regular, TileKit::ink, true),
                           TileKit::line(f.networkLine, 10.5, Weight::regular, TileKit::secondary, true)})
                       .layoutPriority(1),
                   Spacer()});
  } else {
    std::vector<View> cellViews;
    for (const auto& c : cells(*monitor)) {
      const double fraction = c.fraction.value_or(0);
      // From 0.85 up the meter is red: 0.9 is red, 0.5 is not. A missing fraction counts as 0 and
      // keeps the plain tint.
      const Color tint = fraction >= 0.85 ? TileKit::toneColor(PeekReading::Tone::red) : TileKit::secondary;
      cellViews.push_back(
          VStack(HAlign::center, 3,
                 {HStack(VAlign::center, 0,
                         {TileKit::line(c.label, 10, Weight::medium, TileKit::tertiary), Spacer(4),
                          TileKit::line(c.value.value_or("sampling"), 11, Weight::light,
                                        c.value ? TileKit::ink : TileKit::tertiary, true)
                              .layoutPriority(1)}),
                  View(TileMeter{fraction, tint, true, reduce, std::nullopt})})
              .id(ViewId(c.label)));
    }
    // Takes cells i and i + 1, so it may be called with 0 and 2 only. Both get the same flexible
    // frame, which keeps the columns aligned across rows.
    auto rowOf = [&](std::size_t i) {
      return HStack(VAlign::center, 14,
                    {cellViews[i].frame(FrameSpec().minWidth(10).maxWidth(INFINITY)),
                     cellViews[i + 1].frame(FrameSpec().minWidth(10).maxWidth(INFINITY))});
    };
    face = VStack(HAlign::center, 7, {rowOf(0), rowOf(2)});
  }
  // The two calls belong together: without the second, the monitor would go on watching for a tile
  // no longer shown. The closures share ownership of the monitor.
  return face.onAppear([monitor] { monitor->startWatching(); }).onDisappear([monitor] { monitor->stopWatching(); });
}

}  // namespace halvo
