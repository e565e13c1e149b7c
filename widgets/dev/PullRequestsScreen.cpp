/*
 * Lays out the full pull request list from the monitor's current values. The reading made from
 * them decides between one state card and a header with rows; the raw load state then adds a
 * spinner or a failure banner to a list that is kept. Row taps go to the developer actions,
 * refreshes back to the monitor through a weak pointer, and card buttons to the settings by way of
 * the widget's face. The watch modifier wraps whichever content was chosen.
 */
#include "widgets/dev/PullRequestsScreen.hpp"

#include "kit/FocusIn.hpp"
#include "kit/Glyph.hpp"
#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "kit/views/SurfaceState.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/modules/DevActs.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"
#include "widgets/dev/PullRequestsWidget.hpp"
#include "widgets/kit/WidgetFaces.hpp"

namespace halvo {

using namespace ui;
using CI = CodeHostMonitor::CIState;
using Kind = CodeHostMonitor::LoadState::Kind;

namespace {

// An unset hook counts as not live. The refresh closure asks this at the tap, so the answer is
// current then.
bool live() { return KitHooks::appIsLive && KitHooks::appIsLive(); }

// The CI summary, the banner's text and the CI word.
View smallLine(std::string text, Color ink = Palette::inkSecondary) {
  return halvoType(Text(std::move(text)), textStyle(11.5, HalvoType::Weight::regular, 1.3))
      .foregroundColor(ink);
}

// No CI gives an empty word; the row leaves the word out in that case.
std::string ciWord(CI ci) {
  switch (ci) {
    case CI::running: return "running";
    case CI::passed: return "passed";
    case CI::failed: return "failed";
    case CI::none: break;
  }
  return {};
}

// The whole row is one button. Its only state is whether the pointer is over it, which raises the
// wash from 0 to 7% white and turns the arrow to full ink.
struct PullRequestRow {
  CodeHostMonitor::PR pr;
  std::function<void()> action;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool hot = hovering.get();
    std::string number = "#";
    number += std::to_string(pr.number);
    // The title starts with a space because it is joined to the number as a second text run: "#12"
    // and " Fix login" read "#12 Fix login". Two runs let the weights differ while the line is cut
    // as one.
    std::string title = " ";
    title += pr.title;
    std::string subtitle = pr.repo;
    subtitle += " \u00b7 ";
    subtitle += pr.author;
    // The dot's column is 26 points wide, so titles line up from row to row. The text column takes
    // the spare width and holds the CI word and the arrow at the trailing edge.
    std::vector<View> parts{
        View(CIDotView{pr.ci, 8}).frame(26, std::nullopt),
        VStack(HAlign::leading, 2,
               {halvoType(Text(number).font(Font::system(13, Font::semibold)) + Text(title).font(Font::system(13, Font::medium)),
                          textStyle(13, HalvoType::Weight::semibold, 1.2))
                    .foregroundColor(Palette::ink)
                    .lineLimit(1),
                halvoType(Text(subtitle), textStyle(11.5, HalvoType::Weight::medium, 1.2))
                    .foregroundColor(Palette::inkSecondary)
                    .lineLimit(1)})
            .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))};
    if (pr.ci != CI::none) parts.push_back(smallLine(ciWord(pr.ci), CIDotView::colour(pr.ci)));
    parts.push_back(glyphs::view(Glyph::upRight, 13, Font::medium, 13)
                        .accessibilityHidden()
                        .foregroundColor(hot ? Color(Palette::ink) : Color(Palette::inkTertiary))
                        .frame(28, 28));
    // Spoken as one phrase, such as "#12 Fix login, repo · author", reusing the visible subtitle.
    std::string spoken = number;
    spoken += " ";
    spoken += pr.title;
    spoken += ", ";
    spoken += subtitle;
    View label = HStack(VAlign::center, 12, std::move(parts))
                     .padding(EdgeInsets{9, 10, 9, 10})
                     .background(Shape::roundedRect(14).fill(Color(1, 1, 1, hot ? 0.07 : 0)))
                     .contentShape(Shape::roundedRect(14));
    View row = Button(label, action)
                   .buttonStyle(PressStyle{0.98})
                   .help("Open on GitHub")
                   .accessibilityLabel(spoken)
                   .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.3, 0.84), hot);
    // The handler writes through a copied state handle, and the new value comes back as the row's
    // hot look.
    return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); });
  }
};

}  // namespace

View PullRequestsScreen::body(Ctx& ctx) const {
  auto monitor = ctx.env(codehostenv::codeHost);
  // None handed in (outside the app): a monitor of the view's own.
  if (!monitor) monitor = ctx.object<CodeHostMonitor>("ownCodeHost", [] { return std::make_shared<CodeHostMonitor>(); });
  // The shared pointer above keeps the monitor alive while these values are used in this redraw.
  const auto& prs = monitor->prs.get();
  const auto& state = monitor->state.get();
  const auto reading = CodeHostMonitor::widgetReading(state, prs, monitor->failureStatus.get());
  const auto acts = ctx.env(devenv::devActs);
  std::weak_ptr<NotchViewModel> weakVm = ctx.envObjectPtr<NotchViewModel>();
  // The view model may be gone by the time of a tap; the null pointer passed on then is turned
  // away by openSettings.
  auto opener = [weakVm](const std::string& section) {
    auto vm = weakVm.lock();
    PullRequestsFace::openSettings(vm.get(), section);
  };
  std::weak_ptr<CodeHostMonitor> weak = monitor;
  // Shared by the header's button and the banner's link. It is weak so that a button's closure
  // doesn't keep the monitor alive.
  auto refresh = [weak] {
    if (auto m = weak.lock()) m->refreshSoon(true, live());
  };

  const bool reduce = ctx.env(env::reduceMotion);
  View content;
  // No card means the reading is a list, the one case where the rows below are built.
  if (auto card = PullRequestsFace::surfaceState(reading, monitor, opener)) {
    std::vector<View> stack{View(SurfaceStateView{std::move(*card), SurfaceStateView::Layout::regular, std::nullopt})};
    // Only the asking card gets a spinner under it; the other cards wait for the user or have
    // nothing to wait for.
    if (reading.kind == CodeHostMonitor::Reading::Kind::asking) stack.push_back(View(BusySpinner{Palette::inkTertiary, 16, true}));
    content = focusIn(VStack(HAlign::center, 10, std::move(stack))
                          .frame(FrameSpec().maxWidth(INFINITY).minHeight(200).alignment(Alignment::center())),
                      1, ctx.env(kitenv::surfaceChange));
  } else {
    // While a kept list is being refreshed the spinner replaces the button, so the header can't
    // ask again. The banner's link isn't there either, as it needs the error state.
    View right = state.kind == Kind::loading
                     ? View(BusySpinner{Palette::inkSecondary, 14, true}).frame(28, 28).accessibilityLabel("Asking GitHub")
                     : View(DevRowButton{Glyph::refresh, "Refresh", false, true, refresh}).modifier(DevProbeMark{"prs.refresh"});
    View header = HStack(VAlign::top, 0,
                         {VStack(HAlign::leading, 2,
                                 {halvoType(Text(std::to_string(prs.size())),
                                            HalvoType::bigFigure),
                                  // The dot sits a point below the summary's baseline.
                                  HStack(VAlign::firstTextBaseline, 5,
                                         {View(CIDotView{CodeHostMonitor::overallCI(prs), 6}).offset(0, 1),
                                          smallLine(CodeHostMonitor::ciSummary(prs))})}),
                          Spacer(12), right})
                      .padding(EdgeInsets{0, 10, 6, 10});
    // A new row stands at once; a row that goes away focuses out, a beat after the others move.
    const Animation leave = reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.18, 1.0).delayed(0.05);
    // Only removal is animated by the transition: it starts 0.05 seconds late, or at once under
    // reduced motion.
    const Transition out = Transition::asymmetric(
        Transition::identity(), Transition::modifier(FocusOutEffect{true, reduce}, FocusOutEffect{false, reduce}).animation(leave));
    // Key for the list's animation: it changes when a row comes, goes or moves, but not when a
    // title does. The space keeps ids apart: 4 and 12 give "4 12 ", 41 and 2 give "41 2 ", where
    // both would otherwise be "412".
    std::string ids;
    std::vector<View> rows;
    for (const auto& p : prs) {
      ids += std::to_string(p.id);
      ids += ' ';
      // The action and the address are copied out, since the closure outlives this loop and the
      // list it walks.
      auto open = acts.open;
      const std::string url = p.url;
      std::string probe = "prs.row.";
      probe += std::to_string(p.number);
      // Identity comes from the id, not the number: numbers are counted per repository on GitHub,
      // so two rows can share one.
      rows.push_back(View(PullRequestRow{p, [open, url] {
                                            if (open) open(url);
                                          }})
                         .modifier(DevProbeMark{probe})
                         .transition(out)
                         .id(ViewId(std::to_string(p.id))));
    }
    View list = VStack(HAlign::center, 6, std::move(rows))
                    .animation(reduce ? Animation::spring(0.16, 1.0) : Animation::spring(0.46, 0.84), ids);
    // Eight rows stand at their full height; from the ninth on the list scrolls in a fixed frame.
    if (prs.size() >= kScrollFrom) list = ScrollView(list).frame(std::nullopt, kScrollHeight);
    std::vector<View> parts{header, list};
    // An error can get here only when the reading was still a list, so the banner stands below
    // rows from an earlier answer.
    if (state.kind == Kind::error) {
      std::string text = "Couldn't refresh: ";
      text += state.message;
      parts.push_back(HStack(VAlign::center, 8,
                             {glyphs::view(Glyph::failed, 14, Font::medium, 14).accessibilityHidden().foregroundColor(Palette::inkTertiary),
                              smallLine(text).lineLimit(1), Spacer(), View(LinkButton{"Try again", std::nullopt, refresh})})
                          .padding(Edge::horizontal, 10));
    }
    content = VStack(HAlign::leading, 6, std::move(parts));
  }
  // Wrapped around both outcomes, because the monitor has to be watched while a card shows too,
  // not only once there are rows.
  return content.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::topLeading())).modifier(WatchesPullRequests{monitor});
}

}  // namespace halvo
