/*
 * Draws the pull requests tile and supplies pieces that the larger screen also uses: the CI dot,
 * the state cards, the way to the settings and the watch modifier. The widget finds a monitor and
 * hands it to the face, which turns the monitor's values into a reading and then into a card or a
 * summary with up to two rows. Either result is wrapped in the watch modifier, which ties the
 * monitor's watching to the time the face is on show.
 */
#include "widgets/dev/PullRequestsWidget.hpp"

#include <string>
#include <vector>

#include "kit/controls/KitHover.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/WrappingText.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/modules/DevActs.hpp"
#include "platform/Uuid.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using CI = CodeHostMonitor::CIState;
using RK = CodeHostMonitor::Reading::Kind;

namespace {

// Used both to break a row's text into lines and to size its column, so the two must stay equal.
constexpr double kRowsWidth = 120;
constexpr double kRowDotReach = 10;  // points a row's CI dot stands left of its text
bool pullRequestsWidgetLive() { return KitHooks::appIsLive && KitHooks::appIsLive(); }

const WidgetLabel kPullRequestsWidgetLabel{"Pull requests", Glyph::pullRequest};

const HalvoType& pullRequestRowType() {
  static const HalvoType t = textStyle(11, HalvoType::Weight::medium, 1.2, 0, Palette::inkSecondary);
  return t;
}

}  // namespace

// A third line and later ones join the second, so a row has two at most.
View PullRequestListRow::body(Ctx&) const {
  std::string number = "#";
  number += std::to_string(pr.number);
  const std::string text = number + " " + pr.title;
  std::vector<std::string> lines;
  // The text is broken at the real width first, then rebuilt: lines A, B and C become "A" and "B
  // C". The second is then too long and ends in an ellipsis, which shows that text was cut.
  for (auto& [line, lineWidth] : TextLines::lineTexts(text, type, width)) {
    (void)lineWidth;
    if (lines.size() < 2) lines.push_back(line);
    else lines.back() += " " + line;
  }
  std::vector<View> shown;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // For "#128 Fix login" the first four characters are bold and the rest plain. The check also
    // keeps substr in range: if the number itself was broken across lines, the line is drawn
    // plain.
    Text t = i == 0 && line.starts_with(number)
                 ? Text(number).fontWeight(Font::bold).foregroundColor(Palette::ink) + Text(line.substr(number.size()))
                 : Text(line);
    shown.push_back(halvoType(t, type).lineLimit(1).truncationMode(TruncationMode::tail).id(ViewId(static_cast<int>(i))));
  }
  // The drawn lines are hidden from accessibility and the unbroken text is spoken instead,
  // including what was cut.
  return VStack(HAlign::leading, 0, std::move(shown))
      .frame(FrameSpec().minWidth(width).maxWidth(width).alignment(Alignment::leading()))
      .accessibilityElement(AccessibilityChildren::ignore)
      .accessibilityLabel(text);
}

// Also colours the screen's CI word, so dot and word agree. No CI falls through to the faint ink.
Color CIDotView::colour(CI ci) {
  switch (ci) {
    case CI::running: return Palette::orange;
    case CI::passed: return Palette::green;
    case CI::failed: return Palette::red;
    case CI::none: break;
  }
  return Palette::inkTertiary;
}

View CIDotView::body(Ctx&) const {
  return Shape::circle().fill(colour(ci)).frame(size, size).accessibilityHidden(true);
}

// The monitor is told who watches by a token, and unwatch must name the one given to watch. A
// random id is offered on each run of the body, but the view's state holds the one in use. Both
// closures own the monitor, so it is still there when the view goes away.
View WatchesPullRequests::body(Ctx& ctx, View content) const {
  auto token = ctx.state("pullRequestsWatchToken", platform::Uuid::random());
  const auto id = token.get();
  return content.onAppear([m = monitor, id] { m->watch(id); }).onDisappear([m = monitor, id] { m->unwatch(id); });
}

// Does nothing without a view model. The window opens at the section asked for; the fallback tab
// can't be told which.
void PullRequestsFace::openSettings(NotchViewModel* vm, const std::string& section) {
  if (!vm) return;
  if (vm->openSettingsWindow) vm->openSettingsWindow(section);
  else vm->open(NotchTab::settings, false);
}

// Maps a reading to its card, with nothing for a list. A failure leaves the switch and splits in
// two: a rejected token leads to the settings, since asking again with it wouldn't help, and other
// failures offer another try.
std::optional<SurfaceState> PullRequestsFace::surfaceState(const CodeHostMonitor::Reading& reading,
                                                             std::shared_ptr<CodeHostMonitor> monitor,
                                                             std::function<void(const std::string&)> openSettings) {
  // Takes its own copy of the opener, which may be empty, for use when the button is pressed.
  auto toAgents = [openSettings] {
    if (openSettings) openSettings("agents");
  };
  switch (reading.kind) {
    case RK::list: return std::nullopt;
    case RK::needsToken:
      return SurfaceState{SurfaceState::Kind::needsPermission, Glyph::pullRequest, "GitHub isn't connected.",
                          SurfaceState::Action{"Connect GitHub", toAgents}};
    case RK::asking:
      return SurfaceState{SurfaceState::Kind::empty, Glyph::pullRequest, "Asking GitHub for your pull requests.", std::nullopt};
    case RK::noneOpen:
      return SurfaceState{SurfaceState::Kind::empty, Glyph::check, "No open pull requests involve you.", std::nullopt};
    case RK::failed: break;
  }
  const auto sentence = CodeHostMonitor::failureText(reading.message, reading.tokenRejected);
  if (reading.tokenRejected)
    return SurfaceState{SurfaceState::Kind::failed, Glyph::failed, sentence, SurfaceState::Action{"Open Settings", toAgents}};
  // The card's action can outlive this call, so it holds the monitor weakly and does nothing once
  // it is gone.
  std::weak_ptr<CodeHostMonitor> weak = monitor;
  return SurfaceState{SurfaceState::Kind::failed, Glyph::failed, sentence, SurfaceState::Action{"Try again", [weak] {
                                                                               if (auto m = weak.lock()) m->refreshSoon(true, pullRequestsWidgetLive());
                                                                             }}};
}

View PullRequestsWidget::body(Ctx& ctx) const {
  auto monitor = ctx.env(codehostenv::codeHost);
  // None handed in (outside the app): a monitor of the view's own.
  if (!monitor) monitor = ctx.object<CodeHostMonitor>("ownCodeHost", [] { return std::make_shared<CodeHostMonitor>(); });
  return View(PullRequestsFace{size, monitor});
}

View PullRequestsFace::body(Ctx& ctx) const {
  // Must come before the rest: the lines below and the watch modifier use the monitor without
  // checking it.
  if (!monitor) return EmptyView();
  const auto& prs = monitor->prs.get();
  const auto reading = CodeHostMonitor::widgetReading(monitor->state.get(), prs, monitor->failureStatus.get());
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  // Resolved at the tap, not now, so an open card doesn't hold the view model.
  auto opener = [weakVm](const std::string& section) {
    auto vm = weakVm.lock();
    openSettings(vm.get(), section);
  };
  View face;
  if (auto card = surfaceState(reading, monitor, opener)) {
    face = widgetStateCard(size, kPullRequestsWidgetLabel, std::move(*card));
  } else {
    // One dot stands for the whole list here, while each row has a dot for its own CI.
    const auto worst = CodeHostMonitor::overallCI(prs);
    View count = halvoType(Text(std::to_string(prs.size())), HalvoType::bigFigure)
                     .padding(EdgeInsets{8, 0, 2, 0});
    // The dot stands on the line's baseline: its baseline is 1 point above its bottom.
    View checks = HStack(VAlign::firstTextBaseline, 5,
                         {View(CIDotView{worst, 6}).padding(EdgeInsets{0, 0, -1, 0}),
                          halvoType(Text(CodeHostMonitor::ciSummary(prs)),
                                    HalvoType::caption)
                              .fixedSize(false, true)});
    // Beside the rows the summary keeps clear of them and of their dots: spanning the card,
    // the label runs into the first row's dot at the medium and large sizes in this
    // desktop's face, and a longer check line under the rows' text.
    const bool rowsShown = size != WidgetSize::small;
    // Beside rows the trailing padding is 120 + 10 + 4 = 134 points: the column, the dots' reach
    // and a small gap. The small size has no rows and uses the full width.
    View summary = VStack(HAlign::leading, 0, {View(FaceLabelLine{kPullRequestsWidgetLabel}), count, checks})
                       .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
                       .padding(Edge::trailing, rowsShown ? kRowsWidth + kRowDotReach + 4 : 0);
    std::vector<View> layers{summary};
    if (rowsShown) {
      std::vector<View> rows;
      // Seven pull requests give two rows under a count of 7. The template argument is needed
      // because the literal 2 is an int and size() isn't, so std::min couldn't deduce one type.
      for (std::size_t i = 0; i < std::min<std::size_t>(2, prs.size()); ++i)
        rows.push_back(View(PullRequestListRow{prs[i], pullRequestRowType(), kRowsWidth})
                           .overlay(View(CIDotView{prs[i].ci, 5}).offset(-kRowDotReach, 4.1), Alignment::topLeading())
                           .id(ViewId(std::to_string(prs[i].id))));
      layers.push_back(VStack(HAlign::leading, 6, std::move(rows)).frame(FrameSpec().minWidth(kRowsWidth).maxWidth(kRowsWidth).alignment(Alignment::leading())));
    }
    // The summary spans the card and the rows sit at the top trailing corner over its padding. The
    // dots are overlays shifted 10 points left, so they take no width from the text.
    face = ZStack(Alignment::topTrailing(), std::move(layers))
               .padding(12)
               .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()));
  }
  // The card is watched as well as the list, so that a new answer can replace it.
  return face.modifier(WatchesPullRequests{monitor});
}

}  // namespace halvo
