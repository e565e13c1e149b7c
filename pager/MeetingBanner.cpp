/*
 * Builds the meeting row from a meeting and a moment in time. The body reads the wall clock at
 * each tick of its timeline and passes that one value to content, so the colours, the record
 * button and the countdown of a redraw agree with each other.
 */
#include "pager/MeetingBanner.hpp"

#include <chrono>
#include <cmath>

#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "ui/Shape.hpp"
#include "ui/Text.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The same colour is the default of a meeting, so one without a colour of its own keeps its icon
// colour when it goes live.
const PaletteColor kBannerAmber{245 / 255.0, 176 / 255.0, 65 / 255.0, 1};
const Color kBannerRecordRed = Color::rgb255(232, 83, 74);

const std::vector<std::string> kBannerVideo{"M22 8l-6 4 6 4V8z",
                                            "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"};
const std::vector<std::string> kBannerRecord{"M12 18a6 6 0 1 0 0-12 6 6 0 0 0 0 12z"};
const std::vector<std::string> kBannerCamera{
    "M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2z",
    "M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z"};

}  // namespace

// The start is inclusive and the end is not: a meeting from 10:00 to 10:30 is live from 9:58:00
// until just before 10:30:00.
bool MeetingBanner::isLive(const Meeting& m, double now) { return now >= m.start - kLiveLead && now < m.end; }

std::string MeetingBanner::countdownText(const Meeting& m, double now) {
  if (now >= m.start) return "In progress";
  // Part minutes are dropped: 119 seconds left read "in 1 min", and 59 seconds give 0 and so
  // "Starting now".
  const double minutes = std::trunc((m.start - now) / 60);
  if (minutes < 1) return "Starting now";
  return "in " + std::to_string(static_cast<long long>(minutes)) + " min";
}

View MeetingBanner::content(double now) const {
  const bool live = isLive(meeting, now);
  std::vector<View> items{
      ZStack({Shape::circle().fill(Color::white(0.055)),
              View(LucideIcon{kBannerVideo, 15, 1.9}).foregroundColor(Color(live ? kBannerAmber : meeting.color)).frame(15, 15)})
          .frame(28, 28)
          .accessibilityHidden(),
      VStack(HAlign::leading, 1,
             {Text(meeting.title).font(Font::system(12, Font::semibold)).foregroundColor(Color::white(0.92)).lineLimit(1),
              Text(countdownText(meeting, now))
                  .font(Font::system(10.5, Font::medium).monospacedDigit())
                  .foregroundColor(live ? Color(kBannerAmber) : Color::white(0.60))
                  .lineLimit(1)}),
      Spacer()};
  // Recording needs both a live meeting and its callback; the camera check below needs only its
  // callback, and Join is added in every case.
  if (live && onRecord)
    items.push_back(View(ControlButton{kBannerRecord, true, 13, 28, kBannerRecordRed, onRecord})
                        .help("Record this meeting in Parlo")
                        .accessibilityLabel("Record this meeting in Parlo"));
  if (onCameraCheck)
    items.push_back(View(ControlButton{kBannerCamera, false, 13, 28, std::nullopt, onCameraCheck})
                        .help("Quick camera and mic check before you join")
                        .accessibilityLabel("Quick camera and mic check before you join"));
  items.push_back(View(AmberPill{"Join", std::nullopt, std::string("Join the meeting"), false, onJoin}));
  return HStack(VAlign::center, 8, std::move(items))
      .padding(Edge::horizontal, 12)
      .frame(FrameSpec().maxWidth(infinity).minHeight(44).maxHeight(44))
      .background(ZStack({Shape::roundedRect(12).fill(Color::white(0.055)), Shape::roundedRect(12).strokeBorder(Color::white(0.085), 1)}));
}

View MeetingBanner::body(Ctx& ctx) const {
  // The timeline calls the lambda after this method has returned, so it holds its own copy of the
  // banner. The clock is held by pointer and has to outlive the view.
  auto* clock = &ctx.clock();
  const MeetingBanner banner = *this;
  return TimelineView(TimelineSchedule::periodic(kRedrawEvery), [clock, banner](double) {
    return banner.content(std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count());
  });
}

}  // namespace halvo
