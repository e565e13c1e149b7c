#include "features/calendar/screens/MeetingBanner.hpp"

#include <chrono>
#include <cstdlib>

#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/style/Palette.hpp"

namespace halvo {

using namespace ui;

namespace {

const std::vector<std::string> kBannerMeetingIcon{"M22 8l-6 4 6 4V8z",
                                                  "M4 6h10a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2z"};
const std::vector<std::string> kBannerRecordIcon{"M12 18a6 6 0 1 0 0-12 6 6 0 0 0 0 12z"};
const std::vector<std::string> kBannerCameraIcon{
    "M23 19a2 2 0 0 1-2 2H3a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h4l2-3h6l2 3h4a2 2 0 0 1 2 2z",
    "M12 17a4 4 0 1 0 0-8 4 4 0 0 0 0 8z"};

// The meeting's "#RRGGBB"; anything else draws in the banner's amber.
Color bannerMeetingColour(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return Palette::amber;
  char* end = nullptr;
  const unsigned long rgb = std::strtoul(hex.c_str() + 1, &end, 16);
  if (end != hex.c_str() + 7) return Palette::amber;
  return Color{((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1};
}

}  // namespace

bool MeetingBanner::isLive(const Meeting& m, Date now) {
  return now >= m.start - std::chrono::seconds(static_cast<int>(kLiveLead)) && now < m.end;
}

std::string MeetingBanner::countdownText(Date start, Date now) {
  if (now >= start) return "In progress";
  const auto minutes = std::chrono::duration_cast<std::chrono::seconds>(start - now).count() / 60;
  if (minutes < 1) return "Starting now";
  return "in " + std::to_string(minutes) + " min";
}

View MeetingBanner::content(Date now) const {
  const bool live = isLive(meeting, now);
  std::vector<View> items{
      View(LucideIcon{kBannerMeetingIcon, 15, 1.9})
          .foregroundColor(live ? Color(Palette::amber) : bannerMeetingColour(meeting.color))
          .frame(28, 28)
          .background(View(Shape::circle().fill(Palette::wash055)))
          .accessibilityHidden(),
      VStack(HAlign::leading, 1,
             {Text(meeting.title).font(Font::system(12, Font::semibold)).foregroundColor(Palette::strongInk).lineLimit(1),
              Text(countdownText(meeting.start, now))
                  .monospacedDigit()
                  .font(Font::system(10.5, Font::medium))
                  .foregroundColor(live ? Color(Palette::amber) : Color(Palette::normalInk))
                  .lineLimit(1)}),
      Spacer(),
  };
  if (live && onRecord)
    items.push_back(View(ControlButton{kBannerRecordIcon, true, 13, 28, Palette::statusRed, onRecord})
                        .help("Record this meeting in Parlo")
                        .accessibilityLabel("Record this meeting in Parlo"));
  if (onCameraCheck)
    items.push_back(View(ControlButton{kBannerCameraIcon, false, 13, 28, std::nullopt, onCameraCheck})
                        .help("Quick camera and mic check before you join")
                        .accessibilityLabel("Quick camera and mic check before you join"));
  items.push_back(View(AmberPill{"Join", std::nullopt, "Join the meeting", false, onJoin}));
  const auto card = Shape::roundedRect(12);
  return HStack(VAlign::center, 8, std::move(items))
      .padding(Edge::horizontal, 12)
      .frame(std::nullopt, kHeight)
      .background(View(card.fill(Palette::wash055)))
      .overlay(card.strokeBorder(Palette::wash085, 1));
}

View MeetingBanner::body(Ctx& ctx) const {
  // Every build starts the schedule again from its own moment; each firing draws at its instant.
  const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  const MeetingBanner banner = *this;
  return TimelineView(TimelineSchedule::periodic(kTick, built), [banner](double instant) {
    return banner.content(Date{} + std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(instant)));
  });
}

}  // namespace halvo
