#include "notch/ActivitySheet.hpp"

#include "kit/controls/KitLook.hpp"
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

View TeamNoticeSheet::body(Ctx&) const {
  return Text(notice.text).font(Font::system(12.5)).foregroundColor(kitlook::strongInk).fixedSize(false, true).padding(14);
}

View LegacyActivitySheet::body(Ctx&) const {
  if (const auto* a = std::get_if<ActivityDetail::Approval>(&detail.value))
    return View(ApprovalDetailSheet{a->detail, std::string(shortName(a->agent)), a->askedAt}).id("approval");
  return View(TeamNoticeSheet{std::get<TeamNotice>(detail.value)}).id("notice");
}

}  // namespace halvo
