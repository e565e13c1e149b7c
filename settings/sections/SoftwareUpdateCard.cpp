/*
 * Turns the update checker's status into a face (a dot, two lines of text and at most one button)
 * and draws that as a card. The wording and the bar's swing are computed by static functions from
 * their arguments alone, apart from any drawing. A change signal from the checker bumps a counter
 * in the view state, and the redraw that follows reads the status afresh. The card and its buttons
 * hold the checker by plain pointer, so it has to outlive them.
 */
#include "settings/sections/SoftwareUpdateCard.hpp"

#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"

#include <cmath>

#include "kit/controls/Pills.hpp"
#include "settings/NotchSettingsLook.hpp"

namespace halvo {

using namespace ui;
using Kind = UpdateChecker::Status::Kind;

double IndeterminateBar::shift(double t, double width, bool reduceMotion) {
  if (reduceMotion) return 0;
  // The sine is mapped from -1..1 to 0..1 and scaled by the free part of the bar. At 200 wide the
  // segment takes 80, so the shift runs between 0 and 120, is 60 at t = 0, and one full swing
  // takes 2π / 1.7, about 3.7 seconds.
  return (std::sin(1.7 * t) * 0.5 + 0.5) * (width - segment * width);
}

View IndeterminateBar::body(Ctx&) const {
  const Color c = color;
  const bool reduce = reduceMotion;
  // The shift depends on the width, which is known inside the geometry reader, so it is worked out
  // there for each moment drawn.
  auto bar = [c, reduce](double now) {
    return GeometryReader([c, reduce, now](const GeometryProxy& g) {
      const double w = g.size.width;
      return ZStack(Alignment::leading(),
                    {View(Shape::capsule().fill(Palette::fillSoft)),
                     View(Shape::capsule().fill(c)).frame(segment * w, g.size.height).offset(shift(now, w, reduce), 0)});
    });
  };
  // With reduced motion no timeline is set up: the segment stands still at the leading edge and
  // nothing asks for frames.
  if (reduce) return bar(0);
  // The swing's clock counts from 1 January 2001, as the timeline's date is read there.
  return TimelineView(TimelineSchedule::animation(30), [bar](double unix) { return bar(unix - platform::kSecondsFrom1970To2001); });
}

SoftwareUpdateCard::Face SoftwareUpdateCard::face(const UpdateChecker::Status& status, const std::string& runningVersion) {
  const std::string running = runningVersion.empty() ? "0" : runningVersion;
  // Up to date leaves the switch for the return after it. There is no default, so a new kind
  // without a case would end up there too and claim that the build is current.
  switch (status.kind) {
    case Kind::available:
      return {Dot::accent, "Halvo " + status.text + " is ready", "One click installs and relaunches", Pill::updateNow};
    // The status text is the second line here, while for an available update it is the version in
    // the title.
    case Kind::failed: return {Dot::danger, "Update check failed", status.text, Pill::retry};
    case Kind::checking: return {Dot::secondary, "Checking for updates\u2026", "Halvo " + running, Pill::none};
    case Kind::updating:
      return {Dot::secondary, "Downloading update\u2026", "Halvo will relaunch when it's ready", Pill::none};
    // No check has run: nothing is known of a newer build, and this desktop has no updater.
    case Kind::idle: return {Dot::secondary, "Halvo " + running, "Not checked for updates yet", Pill::checkNow};
    case Kind::upToDate: break;
  }
  return {Dot::success, "Halvo " + running + " is up to date", "You're on the latest build", Pill::checkNow};
}

namespace {

// Redraws the card on each status the checker publishes.
struct StatusWatch {
  platform::Subscription subscription;
};

Color dotColour(SoftwareUpdateCard::Dot dot) {
  switch (dot) {
    case SoftwareUpdateCard::Dot::accent: return panellook::amber;
    case SoftwareUpdateCard::Dot::danger: return panellook::danger;
    case SoftwareUpdateCard::Dot::secondary: return panellook::secondary;
    case SoftwareUpdateCard::Dot::success: return panellook::success;
  }
  // Reached just for a value outside the enumeration; it gives every path a colour.
  return panellook::secondary;
}

}  // namespace

View SoftwareUpdateCard::body(Ctx& ctx) const {
  if (!updater) return EmptyView();
  // The number is not shown anywhere. Reading it further down ties this body to it, so the card
  // would stop following the checker without that read.
  auto tick = ctx.state("statusTick", 0);
  auto* checker = updater;
  ctx.object<StatusWatch>("statusWatch", [&] {
    auto* w = new StatusWatch;
    // The slot captures the state handle by value and nothing else from this drawing, as it runs
    // long after the drawing has returned.
    w->subscription = checker->changed().connect([tick] { tick.modify([](int& n) { ++n; }); });
    return w;
  });
  (void)tick.get();
  const bool reduce = ctx.env(env::reduceMotion);
  // Text, button and bar are taken from this one reading, so they can't show two different
  // statuses in one drawing.
  const auto status = checker->status();
  const Face f = face(status, runningVersion);
  View pill;
  switch (f.pill) {
    case Pill::updateNow:
      pill = View(AmberPill{"Update now", std::nullopt, std::string("Installs it and relaunches Halvo"), false,
                            [checker] { checker->installUpdate(); }});
      break;
    case Pill::retry: pill = View(QuietPill{"Retry", std::nullopt, false, [checker] { checker->checkForUpdates(); }}); break;
    case Pill::checkNow:
      pill = View(QuietPill{"Check now", std::nullopt, false, [checker] { checker->checkForUpdates(); }});
      break;
    case Pill::none: break;
  }
  // Both texts keep to one line and go first when room is shared out, and the button keeps its own
  // size, so a long failure message doesn't make the card taller.
  std::vector<View> column{
      HStack(VAlign::center, 10,
             {View(Shape::circle().fill(dotColour(f.dot))).frame(6, 6),
              VStack(HAlign::leading, 2,
                     {Text(f.title).font(Font::system(11, Font::medium).monospacedDigit()).foregroundColor(panellook::primary).lineLimit(1),
                      Text(f.detail)
                          .font(Font::system(10.5).monospacedDigit())
                          .foregroundColor(panellook::secondary)
                          .lineLimit(1)})
                  .layoutPriority(1),
              Spacer(6), pill.fixedSize()})};
  // Checking has no button either, but the bar is kept for the download.
  if (status.kind == Kind::updating)
    column.push_back(View(IndeterminateBar{panellook::amber, reduce}).frame(FrameSpec().maxWidth(infinity).minHeight(3.5).maxHeight(3.5)));
  return VStack(HAlign::center, 8, std::move(column))
      .padding(EdgeInsets{9, 11, 9, 11})
      .overlay(View(Shape::roundedRect(9).strokeBorder(Palette::wash085, 1)))
      .accessibilityElement(AccessibilityChildren::contain);
}

}  // namespace halvo
