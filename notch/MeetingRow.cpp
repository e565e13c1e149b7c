/*
 * Builds the meeting strip in three steps: from() turns a host's doors into a row, body() wraps it
 * in a timeline, and content() lays out the views for one instant. The instant is passed down to
 * isNow and whenWords, so the colours, the record button and the words in a redraw agree on the
 * time. Nothing here holds state between redraws except the cached orange tint.
 */
#include "notch/MeetingRow.hpp"

#include <chrono>

#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/HalvoButton.hpp"
#include "kit/controls/MonthGrid.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/faces/ActivityWords.hpp"

namespace halvo {

using namespace ui;

namespace {

// The tint is worked out on the first call and kept from then on. Callers share this one value, so
// one that needs another alpha changes a copy.
const PaletteColor& legibleOrange() {
  static const PaletteColor c = Palette::orangeTint().value;
  return c;
}

Color color(const PaletteColor& c) { return Color{c.r, c.g, c.b, c.a}; }

}  // namespace

MeetingRow MeetingRow::from(const Meeting& meeting, const MeetingRowDoors& doors) {
  // Filled by position, in the order the fields are declared; the empty third value leaves
  // recording not offered until the next line.
  MeetingRow row{meeting, doors.join, {}, doors.presentCameraCheck};
  // The door is asked once, while the row is built. A later change of its answer shows only in a
  // row built again.
  if (doors.canRecord && doors.canRecord() && doors.record) row.onRecord = doors.record;
  return row;
}

bool MeetingRow::isNow(const Meeting& m, Date now) {
  // The end is exclusive: a meeting from 14:00 to 14:30 is live from 13:58:00 and no longer at
  // 14:30:00.
  return now >= m.start - std::chrono::seconds(static_cast<int>(kNowLead)) && now < m.end;
}

std::string MeetingRow::whenWords(Date start, Date now) {
  // The end is not known here, so a meeting that is over still reads as in progress.
  if (start <= now) return "In progress";
  // Whole minutes, rounded down: 119 s gives 1 and "In 1 min", 59 s gives 0 and "Starting now",
  // and 3600 s gives 60, which goes to the calendar wording.
  const auto n = std::chrono::duration_cast<std::chrono::seconds>(start - now).count() / 60;
  if (n < 1) return "Starting now";
  if (n > 59) return meetingWhenWords(start, now, GridCalendar::current());
  return "In " + std::to_string(n) + " min";
}

View MeetingRow::content(Date now) const {
  const bool live = isNow(meeting, now);
  std::vector<View> items{
      ZStack({Shape::circle().fill(Palette::fill),
              glyphs::view(Glyph::video, 9.1, Font::medium, 13)
                  .foregroundColor(color(live ? Palette::orange : legibleOrange()))
                  .frame(13, 13)})
          .frame(26, 26)
          .accessibilityHidden(),
      VStack(HAlign::leading, 1,
             {textStyle(13, HalvoType::Weight::semibold, 1.0, 0, Palette::ink)
                  .apply(Text(meeting.title))
                  .lineLimit(1)
                  .truncationMode(TruncationMode::tail),
              textStyle(12, HalvoType::Weight::medium, 1.0, 0, live ? Palette::orange : Palette::inkSecondary)
                  .apply(Text(whenWords(meeting.start, now)))
                  .lineLimit(1)
                  .truncationMode(TruncationMode::tail)})
          .frame(FrameSpec{}.maxWidth(INFINITY).alignment(Alignment::leading())),
  };
  if (live && onRecord)
    items.push_back(View(IconButton{Glyph::record, "Record this meeting in Parlo", IconButton::Size::regular, 15,
                                    Font::medium, Palette::red, onRecord}));
  if (onCameraCheck)
    items.push_back(View(IconButton{Glyph::camera, "Camera check: see yourself and your mic level before the call",
                                    IconButton::Size::regular, 15, Font::medium, Palette::inkSecondary, onCameraCheck}));
  HalvoButton join;
  join.title = "Join";
  join.kind = HalvoButton::Kind::primary();
  join.size = HalvoButton::Size::small;
  join.glyph = Glyph::video;
  join.glyphSize = 12;
  join.glyphWeight = Font::medium;
  join.press = PressFeel{0.94, {0.24, 0.62}, {0.24, 0.62}};
  join.fills = false;
  join.action = onJoin;
  items.push_back(View(join).fixedSize());
  PaletteColor wash = legibleOrange();
  wash.a = 0.14;
  return HStack(VAlign::center, 12, std::move(items))
      .padding(EdgeInsets{0, 9, 0, 10})
      .frame(std::nullopt, 46)
      .background(Shape::roundedRect(14).fill(color(wash)));
}

View MeetingRow::body(Ctx& ctx) const {
  auto* clock = &ctx.clock();
  // The timeline's closure keeps its own copy of the row, so it does not depend on this object
  // still being there at a later tick.
  const MeetingRow row = *this;
  // Every 15 s from when the row is drawn; each redraw reads its firing's instant.
  const double built = std::chrono::duration<double>(clock->wallNow().time_since_epoch()).count();
  return TimelineView(TimelineSchedule::periodic(kTick, built),
                      [row](double at) {
                        // The tick arrives as seconds since the epoch, the same scale as the start
                        // given to the schedule, and is turned back into a time point.
                        return row.content(std::chrono::system_clock::time_point(
                            std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(at))));
                      })
      .accessibilityElement(AccessibilityChildren::contain)
      .accessibilityLabel("Meeting: " + meeting.title);
}

}  // namespace halvo
