/*
 * Reads one app's latest moments and draws them as a dated column beside a resting face. A refresh
 * takes the graph's moments through linesFrom and finish on the background executor, then
 * publishes the result on the main one and marks the store loaded. The views take plain lines and
 * not the store: sections groups them by local day, a column is built for each possible length,
 * and the longest that fits is shown. Both halves use the same dedupe, which keeps the first of
 * its input, so input order decides which repeat survives.
 */
#include "tiles/RecentMoments.hpp"

#include "features/calendar/CalendarDay.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <set>

#include "kit/controls/LineIcon.hpp"
#include "kit/style/Palette.hpp"
#include "platform/Clock.hpp"
#include "platform/UnicodeText.hpp"
#include "quorvokit/QuorvoGraphReader.hpp"
#include "tiles/ModuleFeeds.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

namespace {

// Lower-cased without the white space, line breaks and closing marks at either end, in any
// script: "CAFÉ." and "café" followed by a no-break space are one title.
std::string dedupeTitle(const std::string& title) {
  // These marks are single ASCII bytes, so removing them bytewise cannot cut a UTF-8 character in
  // two.
  constexpr std::string_view marks = ".!?,;:";
  std::string_view t = title;
  // One pass is not enough when spaces and marks alternate: "Done. !" loses the "!", then the
  // space and the full stop, and ends as "done". Each pass only shortens the view, so the loop
  // ends.
  for (;;) {
    std::string_view u = platform::trimmed(t);
    while (!u.empty() && marks.find(u.front()) != std::string_view::npos) u.remove_prefix(1);
    while (!u.empty() && marks.find(u.back()) != std::string_view::npos) u.remove_suffix(1);
    if (u.size() == t.size()) break;
    t = u;
  }
  return platform::lowercased(t);
}

// The day in the user's locale, by an ICU skeleton ("EEEE": the weekday's full name).
std::string formatted(double at, const char* skeleton) { return CalendarDay::formattedBySkeleton(std::floor(at), skeleton); }

}  // namespace

// Counts local midnights between the two days. Rounding absorbs clock changes: a 23-hour day gives
// 82800 / 86400 = 0.96, which still counts as 1.
std::string LatelyStore::dayLabel(double day, double now) {
  const double d = std::round((MeetingReading::startOfDay(now) - MeetingReading::startOfDay(day)) / 86400);
  // Infinity or NaN passes no comparison sensibly, so such a day skips the relative labels.
  if (!std::isfinite(d)) return formatted(day, "MMMd");
  // A day later than today also lands here and reads "Today".
  if (d <= 0) return "Today";
  if (d == 1) return "Yesterday";
  // Six days back is the furthest a weekday name stays unambiguous; seven days back has the same
  // name as today.
  if (d <= 6) return formatted(day, "EEEE");
  return formatted(day, "yMMMd");
}

std::shared_ptr<LatelyStore> LatelyStore::make(QuorvoApp app, Reading reading) {
  return std::shared_ptr<LatelyStore>(new LatelyStore(app, std::move(reading)));
}

// weak_from_this needs the store to be owned by a shared_ptr, which make ensures since the
// constructor is private. The executors are plain pointers and must outlive any read still queued
// on them.
void LatelyStore::refresh() {
  std::weak_ptr<LatelyStore> weak = weak_from_this();
  // The read takes copies of all it needs, so it touches no member of the store away from the main
  // executor and does not keep the store alive.
  auto read = [weak, installed = reading_.installed, root = reading_.root, app = app_, main = reading_.main] {
    const bool present = installed && installed();
    std::vector<Moment> moments;
    // Asks for 12 moments to fill 6 lines, because bookkeeping entries and repeats are dropped
    // afterwards. If more than half are dropped, fewer than 6 lines remain.
    if (present) moments = QuorvoGraphReader(root).recent(kCap * 2, std::string(toString(app)));
    // The filtering and sorting run here, before the post, so the main executor only moves the
    // finished lines in.
    auto publish = [weak, found = finish(linesFrom(moments), app, present, kCap)]() mutable {
      auto self = weak.lock();
      // The store may have gone while the read ran; its result is then dropped.
      if (!self) return;
      self->lines.set(std::move(found));
      self->loaded.set(true);
    };
    if (main)
      main->post(std::move(publish));
    else
      publish();
  };
  if (reading_.background)
    reading_.background->post(std::move(read));
  else
    read();
}

std::vector<LatelyStore::Line> LatelyStore::linesFrom(const std::vector<Moment>& moments) {
  std::vector<Line> out;
  for (const auto& m : moments) {
    if (m.kind.isBookkeeping()) continue;
    const double when = std::chrono::duration<double>(m.ts.time_since_epoch()).count();
    // The time in its shortest exact form: a stream's six digits would give two moments
    // minutes apart the same identity.
    char digits[32];
    // The shortest form of a double takes at most 24 characters, so the buffer holds any value and
    // the error code needs no check.
    const auto written = std::to_chars(digits, digits + sizeof digits, when);
    std::string id(digits, written.ptr);
    id += "|";
    id += m.kind.rawValue;
    id += "|";
    id += m.title;
    out.push_back({std::move(id), m.title, appDisplayName(m.app), m.kind.rawValue, when});
  }
  return out;
}

std::vector<LatelyStore::Line> LatelyStore::finish(std::vector<Line> lines, QuorvoApp app, bool installed, int cap) {
  // The cap test also keeps a negative cap from becoming a huge size in the casts below.
  if (!installed || cap < 1) return {};
  const std::string name = appDisplayName(toString(app));
  // Lines carry the display name and not the slug, so the app is compared in that form.
  std::erase_if(lines, [&](const Line& l) { return l.app != name; });
  // Repeats go before the cut to the cap, or they would use up places that other moments could
  // fill.
  lines = dedupe(lines);
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.when > b.when; });
  if (lines.size() > static_cast<std::size_t>(cap)) lines.resize(static_cast<std::size_t>(cap));
  return lines;
}

// Times are compared by rounded second: 9.6 and 10.4 both give 10 and can match, while 10.4 and
// 10.6 give 10 and 11 and stay apart. The surviving line keeps its own title and time.
std::vector<LatelyStore::Line> LatelyStore::dedupe(const std::vector<Line>& lines) {
  std::set<std::string> seen;
  std::vector<Line> out;
  for (const auto& l : lines) {
    std::string key = l.app;
    key += "|";
    key += std::to_string(std::llround(l.when));
    key += "|";
    key += dedupeTitle(l.title);
    if (seen.insert(std::move(key)).second) out.push_back(l);
  }
  return out;
}

std::string LatelyStore::appDisplayName(std::string_view slug) {
  // The first character as a person reads it, upper-cased by Unicode ("élan" is "Élan").
  const std::string_view first = platform::firstCharacters(slug, 1);
  // The rest is cut by the first character's byte length, since "é" takes two bytes in UTF-8.
  return platform::uppercased(first) + std::string(slug.substr(first.size()));
}

std::vector<LatelyStore::Section> LatelyStore::sections(const std::vector<Line>& lines, double now) {
  // The descending key order puts the newest day first. Lines of one local day share the same
  // midnight value, so an exact double works as the key.
  std::map<double, std::vector<Line>, std::greater<>> days;
  for (const auto& l : dedupe(lines)) days[MeetingReading::startOfDay(l.when)].push_back(l);
  std::vector<Section> out;
  for (auto& [day, list] : days) {
    std::stable_sort(list.begin(), list.end(), [](const Line& a, const Line& b) { return a.when > b.when; });
    out.push_back({day, dayLabel(day, now), std::move(list)});
  }
  return out;
}

// Returns a reference to static data that lives as long as the program, so callers may keep it. A
// kind with no entry gets the small dot.
const std::vector<std::string>& RecentMoments::kindIcon(const std::string& kind) {
  static const std::map<std::string, std::vector<std::string>> icons{
      {"met",
       {"M16 21v-2a4 4 0 0 0-4-4H6a4 4 0 0 0-4 4v2", "M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8z", "M22 21v-2a4 4 0 0 0-3-3.87",
        "M16 3.13a4 4 0 0 1 0 7.75"}},
      {"decided", {"M12 22a10 10 0 1 0 0-20 10 10 0 0 0 0 20z", "M9 12l2 2 4-4"}},
      {"promised",
       {"M18 11V6a2 2 0 0 0-2-2 2 2 0 0 0-2 2", "M14 10V4a2 2 0 0 0-2-2 2 2 0 0 0-2 2v2",
        "M10 10.5V6a2 2 0 0 0-2-2 2 2 0 0 0-2 2v8",
        "M18 8a2 2 0 1 1 4 0v6a8 8 0 0 1-8 8h-2c-2.8 0-4.5-.86-5.99-2.34l-3.6-3.6a2 2 0 0 1 2.83-2.82L7 15"}},
      {"recorded", {"M12 18a6 6 0 1 0 0-12 6 6 0 0 0 0 12z"}},
      {"exported", {"M21 15v4a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-4", "M17 8l-5-5-5 5", "M12 3v12"}},
      {"filed",
       {"M22 12h-6l-2 3H10L8 12H2",
        "M5.45 5.11L2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z"}},
      {"culled",
       {"M18 3H6a3 3 0 0 0-3 3v12a3 3 0 0 0 3 3h12a3 3 0 0 0 3-3V6a3 3 0 0 0-3-3z",
        "M8.5 10a1.5 1.5 0 1 0 0-3 1.5 1.5 0 0 0 0 3z", "M21 15l-5-5L5 21"}},
      {"valued", {"M22 7l-8.5 8.5-5-5L2 17", "M16 7h6v6"}},
  };
  static const std::vector<std::string> dot{"M12 14a2 2 0 1 0 0-4 2 2 0 0 0 0 4z"};
  const auto it = icons.find(kind);
  return it == icons.end() ? dot : it->second;
}

// Expects display names: a slug such as "vidlo" would get the tertiary colour.
Color RecentMoments::appTint(const std::string& app) {
  if (app == "Halvo") return TileKit::amber;
  if (app == "Vidlo") return Palette::recorderBlue;
  if (app == "Parlo") return Palette::recorderSeaGreen;
  return TileKit::tertiary;
}

namespace {

View momentRow(const LatelyStore::Line& l) {
  const auto time = MeetingReading::shortTime(l.when);
  return HStack(VAlign::firstTextBaseline, 8,
                {View(LucideIcon{RecentMoments::kindIcon(l.kind), 11, 1.9})
                     .foregroundColor(RecentMoments::appTint(l.app))
                     .frame(14, std::nullopt),
                 TileKit::line(l.title, 11.5, Weight::medium, TileKit::ink).truncationMode(TruncationMode::tail),
                 Spacer(6), TileKit::line(time, 10.5, Weight::regular, TileKit::tertiary, true)})
      .frame(FrameSpec().maxWidth(INFINITY).minHeight(20).alignment(Alignment::leading()))
      .accessibilityElement(AccessibilityChildren::combine)
      .accessibilityLabel(l.title + ", " + l.app + ", " + time)
      .id(ViewId(l.id));
}

View column(const std::vector<LatelyStore::Line>& lines, double now) {
  std::vector<View> sectionViews;
  const auto sections = LatelyStore::sections(lines, now);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    std::vector<View> parts;
    // A hairline parts a day from the one above it, so the first day has none.
    if (i != 0) parts.push_back(Shape::rect().fill(Palette::wash05).frame(std::nullopt, 1).padding(Edge::vertical, 4));
    parts.push_back(TileKit::line(sections[i].label, 10, Weight::medium, TileKit::tertiary).padding(Edge::bottom, 1));
    for (const auto& l : sections[i].lines) parts.push_back(momentRow(l));
    sectionViews.push_back(VStack(HAlign::leading, 0, std::move(parts)).id(ViewId(std::to_string(std::llround(sections[i].day)))));
  }
  return VStack(HAlign::leading, 6,
                {TileKit::line("Recent", 10, Weight::medium, TileKit::tertiary), VStack(HAlign::leading, 0, std::move(sectionViews))})
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
}

}  // namespace

View RecentMoments::body(Ctx& ctx) const {
  if (lines.empty()) return View(Palette::clear).frame(0, 0);
  const double now = std::chrono::duration<double>(ctx.clock().wallNow().time_since_epoch()).count();
  std::vector<View> candidates;
  // Offers the longest column first: three lines give columns of 3, 2 and 1. The unsigned counter
  // stops at 1, so it never wraps below zero.
  for (std::size_t k = lines.size(); k >= 1; --k)
    candidates.push_back(column(std::vector<LatelyStore::Line>(lines.begin(), lines.begin() + static_cast<long>(k)), now));
  return ViewThatFits(std::move(candidates), Axis::vertical);
}

View RestWithRecent::body(Ctx&) const {
  std::vector<View> row{offer.frame(FrameSpec().maxWidth(INFINITY))};
  // The clear view fixes the column's width and the moments lie over it as an overlay, so their
  // height does not stretch the row. Without lines, the offer has the whole width.
  if (!lines.empty())
    row.push_back(View(Palette::clear)
                      .frame(FrameSpec().minWidth(kColumnWidth).maxWidth(kColumnWidth).maxHeight(INFINITY))
                      .overlay(View(RecentMoments{lines})
                                   .padding(Edge::leading, 16)
                                   .overlay(Shape::rect().fill(Palette::wash05).frame(1, std::nullopt), Alignment::leading()),
                               Alignment::leading()));
  return HStack(VAlign::center, 0, std::move(row));
}

}  // namespace halvo
