#include "tiles/NotesTile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "features/calendar/CalendarDay.hpp"
#include "kit/style/HalvoType.hpp"
#include "platform/Clock.hpp"
#include "platform/UnicodeText.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Text.hpp"
#include "tiles/TileSizes.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

namespace {

constexpr TileSize kNotesSizes[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
constexpr double kTallRedrawSeconds = 60;

const char* kEmptyLine = "A quick thought lands here.";
const char* kEmptyHint = "Open and start typing; it saves as you go.";

ui::Font bodyFont() {
  HalvoType t;
  t.size = 11.5;
  return t.font().withLineSpacing(3);
}

}  // namespace

std::optional<NotesTile::Note> NotesTile::latestNote(const std::vector<Note>& notes) {
  std::optional<Note> pick;
  for (const auto& n : notes)
    if (!platform::isBlank(n.text) && (!pick || n.updatedAt > pick->updatedAt)) pick = n;
  return pick;
}

std::vector<NotesTile::Note> NotesTile::recentNotes(const std::vector<Note>& notes, int limit) {
  if (limit < 1) return {};
  std::vector<Note> out;
  for (const auto& n : notes)
    if (!platform::isBlank(n.text)) out.push_back(n);
  std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) { return a.updatedAt > b.updatedAt; });
  if (out.size() > static_cast<std::size_t>(limit)) out.resize(static_cast<std::size_t>(limit));
  return out;
}

std::string NotesTile::countLabel(long long count) {
  if (count == 1) return "1 note";
  return std::to_string(std::max(0LL, count)) + " notes";
}

std::string NotesTile::noteBody(const std::string& text) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  while (true) {
    const auto to = text.find('\n', from);
    pieces.emplace_back(platform::trimmedOfSpaces(std::string_view(text).substr(from, to == std::string::npos ? std::string::npos : to - from)));
    if (to == std::string::npos) break;
    from = to + 1;
  }
  auto first = std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) { return !p.empty(); });
  if (first == pieces.end()) return {};
  std::string joined;
  for (auto it = first + 1; it != pieces.end(); ++it) joined += (it == first + 1 ? "" : "\n") + *it;
  return std::string(platform::trimmed(joined));
}

std::string NotesTile::noteWhen(double date, double now, const std::string& locale) {
  const double day = MeetingReading::startOfDay(date), today = MeetingReading::startOfDay(now);
  if (day == today) return "today";
  const double days = std::round((today - day) / 86400);
  if (days == 1) return "yesterday";
  if (days >= 2 && days <= 6) return CalendarDay::formattedBySkeleton(date, "EEE", locale);
  return CalendarDay::formattedBySkeleton(date, "MMMd", locale);
}

View NotesTile::body(Ctx& ctx) const {
  const auto resolved = tileSizes(NotchTab::notes, size.w, size.h, std::span<const TileSize>(kNotesSizes)).value_or(TileSize{1, 1});
  const auto notes = store ? store->notes.get() : std::vector<Note>{};
  const View empty = View(TileEmpty{kEmptyLine, std::string(kEmptyHint)});
  auto filling = [](View v) { return v.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())); };
  if (resolved == TileSize{1, 2}) {
    const auto recent = recentNotes(notes, 5);
    if (recent.empty()) return empty;
    // Every minute counted from this build; each redraw takes its firing's instant as now.
    const double built = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
    return TimelineView(TimelineSchedule::periodic(kTallRedrawSeconds, built), [recent, filling](double now) {
      std::vector<View> rows;
      for (const auto& n : recent)
        rows.push_back(View(MetricRow{std::nullopt, noteTitle(n.text), noteWhen(n.updatedAt, now), {}}).id(ViewId(n.id.toString())));
      return filling(VStack(HAlign::leading, 2, std::move(rows)));
    });
  }
  const auto latest = latestNote(notes);
  if (!latest) return empty;
  const auto count = TileKit::line(countLabel(static_cast<long long>(notes.size())), 10, Weight::regular,
                                   TileKit::tertiary, true)
                         .fixedSize();
  if (resolved == TileSize{2, 2}) {
    std::vector<View> column{HStack(VAlign::center, 5, {TileKit::line(noteTitle(latest->text), 13, Weight::semibold, TileKit::ink),
                                                        Spacer(5), count})};
    if (auto text = noteBody(latest->text); !text.empty())
      column.push_back(Text(text)
                           .font(bodyFont())
                           .foregroundColor(TileKit::secondary)
                           .lineLimit(6)
                           .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading())));
    return VStack(HAlign::leading, 3, std::move(column))
        .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  }
  const bool wide = resolved == TileSize{2, 1};
  const auto lines = noteLines(latest->text, wide ? 3 : 2);
  const std::string title = lines.empty() ? noteTitle(latest->text) : lines.front();
  std::vector<View> column;
  if (wide) column.push_back(HStack(VAlign::center, 5, {TileKit::line(title, 12, Weight::semibold, TileKit::ink), Spacer(5), count}));
  else column.push_back(TileKit::line(title, 12, Weight::semibold, TileKit::ink));
  if (lines.size() >= 2) column.push_back(TileKit::line(lines[1], 10.5, Weight::regular, TileKit::secondary));
  if (wide && lines.size() >= 3) column.push_back(TileKit::line(lines[2], 10, Weight::regular, TileKit::tertiary));
  return filling(VStack(HAlign::leading, 1, std::move(column)));
}

}  // namespace halvo
