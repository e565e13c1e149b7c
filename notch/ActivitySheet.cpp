/*
 * Draws the detail of a live activity, either an agent's approval request or a team notice, and
 * the black chrome that hangs it under the closed notch. The approval sheet visits the request's
 * body twice: for the label in its header and for the lines in its box. A one-second timeline
 * redraws the header alone, so the age moves on while the box stays. The chrome measures its
 * content's natural height and reports it to its owner.
 */
#include "notch/ActivitySheet.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "kit/controls/KitLook.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/agents/AgentPromptHelpers.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "ui/Corners.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

const ui::Color kPrimary = Palette::strongInk;

Font mono(double size) { return Font::system(size).monospaced(); }

View faint(const std::string& text, double size, int weight = Font::regular) {
  return plainText(text, size, weight, Palette::faintInk);
}

// "1 more line", "3 more lines", with a little room above.
View moreLines(int n) {
  std::string text = std::to_string(n);
  text += n == 1 ? " more line" : " more lines";
  return faint(text, 9.5).padding(Edge::top, 2).id(ViewId("approval.more"));
}

// A line as drawn: an empty one keeps its height.
std::string shown(const std::string& line) { return line.empty() ? std::string(" ") : line; }

View pathText(const std::string& path, const std::string& home) {
  return Text(approvalsheet::tildePath(path, home))
      .font(mono(11))
      .foregroundColor(kPrimary)
      .lineLimit(1)
      .truncationMode(TruncationMode::middle)
      .id(ViewId("approval.path"));
}

// Priority 1 gives the count its width first, so a tight row cuts the path beside it and not the
// numbers.
View countText(const std::string& text) {
  return Text(text).font(mono(10).monospacedDigit()).foregroundColor(Palette::faintInk).lineLimit(1).layoutPriority(1);
}

// The header's label, with an overload for each kind of request: std::visit does not compile if
// one is lacking. It holds home by reference, so that string must outlive the visit.
struct KindLabel {
  const std::string& home;
  View operator()(const ApprovalDetail::Command&) const { return faint("Command", 10, Font::medium); }
  View operator()(const ApprovalDetail::Fetch&) const { return faint("Fetch", 10, Font::medium); }
  View operator()(const ApprovalDetail::Search&) const { return faint("Search", 10, Font::medium); }
  View operator()(const ApprovalDetail::Fields&) const { return faint("Request", 10, Font::medium); }
  View operator()(const ApprovalDetail::Edit& e) const {
    // The totals cover the whole edit and not just the lines carried for the box: 12 added and 3
    // removed read "+12 −3".
    std::string counts = "+";
    counts += std::to_string(e.addedTotal);
    counts += " \u2212";
    counts += std::to_string(e.removedTotal);
    return HStack(VAlign::center, 8, {pathText(e.path, home), countText(counts)});
  }
  View operator()(const ApprovalDetail::Write& w) const {
    std::string lines = std::to_string(w.lineTotal);
    lines += w.lineTotal == 1 ? " line" : " lines";
    return HStack(VAlign::center, 8, {pathText(w.path, home), countText(lines)});
  }
};

// The bar may stretch without limit, but the row is fixed to its natural height, so the bar grows
// as tall as the text and no taller.
View diffRow(const std::string& line, bool added) {
  const Color bar = added ? Palette::statusGreen : Palette::statusRed;
  return HStack(VAlign::center, 7,
                {Shape::roundedRect(1).fill(bar).frame(FrameSpec{}.minWidth(2).maxWidth(2).maxHeight(infinity)),
                 Text(shown(line)).font(mono(11.5)).foregroundColor(kPrimary).lineLimit(1).truncationMode(TruncationMode::tail)})
      .fixedSize(false, true)
      .id(ViewId(added ? "approval.added" : "approval.removed"));
}

struct BoxLines {
  std::vector<View> operator()(const ApprovalDetail::Command& c) const {
    std::vector<View> out;
    // The cap and the note count pieces of text, not drawn rows: a command of 11 lines shows 8 and
    // "3 more lines", though one long line may wrap to three rows.
    const auto [lines, left] = approvalsheet::linesCapped(c.text, approvalsheet::kCommandLines);
    for (const auto& l : lines)
      out.push_back(Text(shown(l))
                        .font(mono(11.5))
                        .foregroundColor(kPrimary)
                        .lineLimit(3)
                        .truncationMode(TruncationMode::tail)
                        .fixedSize(false, true)
                        .id(ViewId("approval.line")));
    if (left > 0) out.push_back(moreLines(left));
    return out;
  }
  std::vector<View> operator()(const ApprovalDetail::Edit& e) const {
    std::vector<View> out;
    for (const auto& l : e.removed) out.push_back(diffRow(l, false));
    for (const auto& l : e.added) out.push_back(diffRow(l, true));
    // Each side is held at 0 by itself, so a total below the lines carried cannot hide what the
    // other side left out: 5 of 9 removed and 3 of 2 added leave 4, not 3.
    const int left = std::max(0, e.removedTotal - static_cast<int>(e.removed.size())) +
                     std::max(0, e.addedTotal - static_cast<int>(e.added.size()));
    if (left > 0) out.push_back(moreLines(left));
    return out;
  }
  std::vector<View> operator()(const ApprovalDetail::Write& w) const {
    std::vector<View> out;
    for (const auto& l : w.firstLines)
      out.push_back(Text(shown(l)).font(mono(11.5)).foregroundColor(Palette::normalInk).lineLimit(1).truncationMode(TruncationMode::tail));
    // With 40 lines in all and 6 carried, 34 are left. A total no greater than the lines carried
    // gives 0 or less, and no note.
    const int left = w.lineTotal - static_cast<int>(w.firstLines.size());
    if (left >= 1) out.push_back(moreLines(left));
    return out;
  }
  std::vector<View> operator()(const ApprovalDetail::Fetch& f) const {
    return {Text(f.address).font(mono(11.5)).foregroundColor(kPrimary).lineLimit(1).truncationMode(TruncationMode::middle)};
  }
  std::vector<View> operator()(const ApprovalDetail::Search& s) const {
    std::string quoted = "\u201c";
    quoted += s.query;
    quoted += "\u201d";
    return {Text(quoted).font(Font::system(11.5)).foregroundColor(kPrimary).lineLimit(2)};
  }
  std::vector<View> operator()(const ApprovalDetail::Fields& f) const {
    std::vector<View> out;
    for (const auto& field : f.fields)
      out.push_back(HStack(VAlign::firstTextBaseline, 6,
                           {Text(field.key).font(mono(10.5)).foregroundColor(Palette::faintInk).lineLimit(1),
                            Text(field.value).font(mono(10.5)).foregroundColor(kPrimary).lineLimit(1).truncationMode(
                                TruncationMode::middle)})
                        .id(ViewId("approval.field." + field.key)));
    return out;
  }
};

// The words under the box: a fetch's prompt or a command's description.
std::optional<std::string> secondary(const ApprovalDetail& d) {
  if (const auto* f = std::get_if<ApprovalDetail::Fetch>(&d.body)) return f->prompt;
  if (const auto* c = std::get_if<ApprovalDetail::Command>(&d.body)) return c->description;
  return std::nullopt;
}

}  // namespace

namespace approvalsheet {

// Splits the whole text before capping, so the count left out is exact. "a\r\nb\nc" gives "a\r\nb"
// and "c"; an empty text gives one empty piece, and a final lone line feed adds an empty piece at
// the end.
std::pair<std::vector<std::string>, int> linesCapped(const std::string& text, std::size_t max) {
  std::vector<std::string> lines;
  // The piece begins at start and the search goes on at from. They part only when a pair is
  // skipped, which keeps the text before the pair in the piece.
  std::size_t start = 0, from = 0;
  while (true) {
    const auto end = text.find('\n', from);
    // A carriage return and line feed pair is one line ending that stays inside its piece.
    if (end != std::string::npos && end > 0 && text[end - 1] == '\r') {
      from = end + 1;
      continue;
    }
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = from = end + 1;
  }
  // Compared before subtracting: the sizes are unsigned, and a short text would wrap to a huge
  // count.
  const int left = lines.size() > max ? static_cast<int>(lines.size() - max) : 0;
  if (left) lines.resize(max);
  return {lines, left};
}

// Matches whole folder names by closing the home with a slash first: with home /Users/me,
// /Users/me/x becomes ~/x and /Users/media/x stays. A home of "/" is turned away, or every
// absolute path would count as inside it.
std::string tildePath(const std::string& path, const std::string& home) {
  if (home.empty() || home == "/") return path;
  if (path == home) return "~";
  std::string prefix = home;
  if (!prefix.ends_with('/')) prefix += '/';
  if (!path.starts_with(prefix)) return path;
  std::string out = "~/";
  out += path.substr(prefix.size());
  return out;
}

}  // namespace approvalsheet

View ApprovalDetailSheet::body(Ctx&) const {
  // An unset HOME becomes an empty string, since a std::string cannot be built from a null
  // pointer; tildePath then leaves paths as they are.
  const std::string where = home.empty() ? std::string(std::getenv("HOME") ? std::getenv("HOME") : "") : home;
  // Copies for the timeline's closure, which runs again at later firings, after this call has
  // returned.
  const auto asked = askedAt;
  const auto who = agent;
  const auto kind = detail.body;
  // Only the header moves on by itself: the age words, on whole seconds since the ask, so
  // "1 s ago" turns up one second after it.
  const double askedWall = std::chrono::duration<double>(asked.time_since_epoch()).count();
  View header = View(TimelineView(TimelineSchedule::periodic(1.0, askedWall), [asked, askedWall, who, kind, where](double firing) {
    // The firing counted in whole steps from the ask: seconds since the epoch in a double
    // would lose the ask's fraction and could land a hair before the step.
    const auto steps = std::max<long long>(0, std::llround(firing - askedWall));
    // Rounding counts a firing 2.9999998 s after the ask as 3, and the floor at 0 keeps an ask
    // stamped later than the firing from giving a negative age.
    std::string age = who;
    age += " \u00b7 asked ";
    age += agoWords(asked, asked + std::chrono::seconds(steps));
    // The age outranks the label, so a long path is cut before the age is.
    return HStack(VAlign::center, 8,
                  {std::visit(KindLabel{where}, kind).layoutPriority(0.5), Spacer(8),
                   faint(age, 9.5).lineLimit(1).layoutPriority(1).id(ViewId("approval.asked"))});
  }));
  // The box is widened before its wash is drawn, so the fill spans the sheet even under short
  // lines.
  std::vector<View> parts{header,
                          VStack(HAlign::leading, 1, std::visit(BoxLines{}, detail.body))
                              .padding(EdgeInsets{7, 10, 7, 10})
                              .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()))
                              .background(Shape::roundedRect(7).fill(Palette::wash04))
                              .overlay(Shape::roundedRect(7).strokeBorder(Palette::wash05, 1))
                              .id(ViewId("approval.box"))};
  if (const auto words = secondary(detail))
    parts.push_back(Text(*words).font(Font::system(10.5)).foregroundColor(Palette::normalInk).lineLimit(2).id(ViewId("approval.secondary")));
  if (detail.where_) {
    std::string in = "in ";
    in += shortPlace(*detail.where_);
    parts.push_back(faint(in, 9.5).lineLimit(1).truncationMode(TruncationMode::middle).id(ViewId("approval.where")));
  }
  return VStack(HAlign::leading, 7, std::move(parts))
      .padding(EdgeInsets{9, 14, 10, 14})
      .frame(FrameSpec{}.maxWidth(infinity).alignment(Alignment::leading()))
      .accessibilityElement(AccessibilityChildren::contain);
}

// No timeline runs here, unlike in the approval's header: the age stays as drawn until something
// else redraws the sheet.
View TeamNoticeSheet::body(Ctx& ctx) const {
  // Who posted it, how long ago and until when, as of this drawing.
  const std::string meta = teamNoticeWords(notice, ctx.clock().wallNow(), GridCalendar::current());
  return VStack(HAlign::leading, 6,
                {Text(notice.text).font(Font::system(11.5)).foregroundColor(Palette::strongInk).fixedSize(false, true),
                 Text(meta).font(Font::system(9.5)).foregroundColor(Palette::faintInk).lineLimit(1)})
      .padding(EdgeInsets{9, 14, 10, 14})
      .frame(FrameSpec{}.maxWidth(std::numeric_limits<double>::infinity()).alignment(Alignment::leading()));
}

Path ActivityDetailChrome::outline(Rect box) {
  // Square on top, where it hangs from the notch; continuous corners below.
  return continuousCornersPath(box, CornerRadii{0, 0, kCorner, kCorner});
}

View ActivityDetailChrome::body(Ctx&) const {
  // The closure keeps its own copy of the callback, which may be empty. Freeing the height alone
  // lets long content report all the height it wants, even when less is offered.
  auto report = onHeight;
  const auto shape = Shape::custom([](Rect box) { return outline(box); });
  // The content's own height, before the frame: measured on the content itself.
  View measured = content.fixedSize(false, true).onFrame([report](Rect r) {
    if (report) report(r.height());
  });
  // Fill and outline share one shape, so their edges meet. The hairline is 40 narrower than the
  // sheet with 20 of padding on each side: 260 long at width 300, and held at 0 for a width under
  // 40.
  return measured.frame(width, std::nullopt, Alignment::top())
      .background(View(shape.fill(Palette::black)))
      .overlay(View(shape.stroke(Palette::wash085, 1)))
      .overlay(View(Shape::rect().fill(Palette::wash05)).frame(std::max(0.0, width - 40), 1).padding(EdgeInsets{0, 20, 0, 20}),
               Alignment::top());
}

View LegacyActivitySheet::body(Ctx&) const {
  // What is not an approval must be a notice; with a third alternative in the variant, std::get
  // would throw here. The empty home makes the approval sheet use $HOME. The ids differ, so a
  // change of kind brings a new sheet instead of updating the old one.
  if (const auto* a = std::get_if<ActivityDetail::Approval>(&detail.value))
    return View(ApprovalDetailSheet{a->detail, std::string(shortName(a->agent)), a->askedAt, {}}).id("approval");
  return View(TeamNoticeSheet{std::get<TeamNotice>(detail.value)}).id("notice");
}

}  // namespace halvo
