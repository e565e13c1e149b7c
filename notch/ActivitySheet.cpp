#include "notch/ActivitySheet.hpp"

#include <algorithm>
#include <limits>

#include "kit/controls/KitLook.hpp"
#include "notch/faces/ActivityWords.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;

namespace {

// The one line that says what is asked.
std::string summary(const ApprovalDetail& d) {
  struct Line {
    std::string operator()(const ApprovalDetail::Command& c) const { return c.text; }
    std::string operator()(const ApprovalDetail::Edit& e) const { return "Edit " + e.path; }
    std::string operator()(const ApprovalDetail::Write& w) const { return "Write " + w.path; }
    std::string operator()(const ApprovalDetail::Fetch& f) const { return "Fetch " + f.address; }
    std::string operator()(const ApprovalDetail::Search& s) const { return "Search " + s.query; }
    std::string operator()(const ApprovalDetail::Fields& f) const {
      std::string out;
      for (const auto& x : f.fields) out += (out.empty() ? "" : "\n") + x.key + ": " + x.value;
      return out;
    }
  };
  return std::visit(Line{}, d.body);
}

}  // namespace

View ApprovalDetailSheet::body(Ctx&) const {
  return VStack(HAlign::leading, 6,
                {Text(agent + " asks").font(Font::system(13, Font::semibold)).foregroundColor(kitlook::strongInk),
                 Text(summary(detail)).font(Font::system(11).monospaced()).foregroundColor(kitlook::normalInk)
                     .fixedSize(false, true)})
      .padding(14);
}

View TeamNoticeSheet::body(Ctx& ctx) const {
  // Who posted it, how long ago and until when, as of this drawing.
  const std::string meta = teamNoticeWords(notice, ctx.clock().wallNow(), GridCalendar::current());
  return VStack(HAlign::leading, 6,
                {Text(notice.text).font(Font::system(11.5)).foregroundColor(Color::white(0.92)).fixedSize(false, true),
                 Text(meta).font(Font::system(9.5)).foregroundColor(Color::white(0.42)).lineLimit(1)})
      .padding(EdgeInsets{9, 14, 10, 14})
      .frame(FrameSpec{}.maxWidth(std::numeric_limits<double>::infinity()).alignment(Alignment::leading()));
}

Path ActivityDetailChrome::outline(Rect box) {
  const double r = std::min({kCorner, box.width() / 2, box.height()});
  Path p;
  p.move({box.minX(), box.minY()});
  p.line({box.maxX(), box.minY()});
  p.line({box.maxX(), box.maxY() - r});
  p.arc({box.maxX() - r, box.maxY() - r}, r, Angle::degrees(0), Angle::degrees(90));
  p.line({box.minX() + r, box.maxY()});
  p.arc({box.minX() + r, box.maxY() - r}, r, Angle::degrees(90), Angle::degrees(180));
  p.close();
  return p;
}

View ActivityDetailChrome::body(Ctx&) const {
  auto report = onHeight;
  const auto shape = Shape::custom([](Rect box) { return outline(box); });
  // The content's own height, before the frame: measured on the content itself.
  View measured = content.fixedSize(false, true).onFrame([report](Rect r) {
    if (report) report(r.height());
  });
  return measured.frame(width, std::nullopt, Alignment::top())
      .background(View(shape.fill(Color::black())))
      .overlay(View(shape.stroke(Color::white(0.085), 1)))
      .overlay(View(Shape::rect().fill(Color::white(0.05))).frame(std::max(0.0, width - 40), 1).padding(EdgeInsets{0, 20, 0, 20}),
               Alignment::top());
}

View LegacyActivitySheet::body(Ctx&) const {
  if (const auto* a = std::get_if<ActivityDetail::Approval>(&detail.value))
    return View(ApprovalDetailSheet{a->detail, std::string(shortName(a->agent)), a->askedAt}).id("approval");
  return View(TeamNoticeSheet{std::get<TeamNotice>(detail.value)}).id("notice");
}

}  // namespace halvo
