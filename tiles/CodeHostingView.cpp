/*
 * Builds the full page of open pull requests from a monitor's load state and list. body() makes a
 * heading with a refresh button, then chooses between a Notice, a spinner and a scrolling column
 * of PRRow. Its closures share the one monitor, which begins refreshing when the page appears and
 * stops when it goes. A click on a row goes out through the devActs environment, and the connect
 * button goes through openGitHubSettings().
 */
#include "tiles/CodeHostingView.hpp"

#include "kit/controls/Buttons.hpp"
#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/Pills.hpp"
#include "kit/controls/PressStyle.hpp"
#include "kit/style/Palette.hpp"
#include "kit/style/StyledText.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/modules/DevActs.hpp"
#include "tiles/CodeHostingTile.hpp"
#include "ui/Animation.hpp"
#include "ui/Controls.hpp"
#include "ui/Environment.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using Kind = CodeHostMonitor::LoadState::Kind;

namespace {


const std::vector<std::string> kPullRequest{"M18 6a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", "M6 6a3 3 0 1 0 0 6 3 3 0 0 0 0-6z",
                                            "M6 12v6", "M18 12v2a4 4 0 0 1-4 4h-3", "M11 18l-2 2 2 2"};
const std::vector<std::string> kCheck{"M20 6L9 17l-5-5"};
const std::vector<std::string> kLink{"M10 13a5 5 0 0 0 7.54.54l3-3a5 5 0 0 0-7.07-7.07l-1.72 1.71",
                                     "M14 11a5 5 0 0 0-7.54-.54l-3 3a5 5 0 0 0 7.07 7.07l1.71-1.71"};
const std::vector<std::string> kRefresh{"M3 12a9 9 0 0 1 15-6.7L21 8", "M21 3v5h-5", "M21 12a9 9 0 0 1-15 6.7L3 16",
                                        "M3 21v-5h5"};


// Asked anew at each call, so a refresh passes on the state at the moment of the click and not the
// one when the page was built. An unset hook gives false.
bool live() { return KitHooks::appIsLive && KitHooks::appIsLive(); }

// A message centred in the free space by the spacers above and below it: icon, title, a sentence
// that may wrap within 300 units, and a button if one is named.
struct Notice {
  std::vector<std::string> icon;
  std::string title, sentence;
  std::optional<std::string> button;
  std::function<void()> action;
  View body(Ctx&) const {
    std::vector<View> parts{Spacer(), View(LucideIcon{icon, 20, 1.5}).foregroundColor(Palette::faintInk),
                            plainText(title, 13, Font::semibold, Palette::normalInk),
                            plainText(sentence, 10.5, Font::regular, Palette::faintInk)
                                .multilineTextAlignment(TextAlignment::center)
                                .lineLimit(std::nullopt)
                                .frame(FrameSpec().maxWidth(300))};
    // The action is used just when there is a button, which is why the "All clear" notice can pass
    // an empty one.
    if (button) parts.push_back(View(AmberPill{*button, std::nullopt, std::nullopt, false, action}).padding(Edge::top, 2));
    parts.push_back(Spacer());
    return VStack(HAlign::center, 6, std::move(parts)).frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
  }
};

// One clickable request. It keeps its own hover state, which brightens the link icon and the
// background.
struct PRRow {
  CodeHostMonitor::PR pr;
  View body(Ctx& ctx) const {
    auto hovering = ctx.state("hovering", false);
    const bool reduce = ctx.env(env::reduceMotion);
    const bool hot = hovering.get();
    // Taken as copies because the button's closure runs after this call has ended, so it holds the
    // function and the address by value and not through the row.
    const auto open = ctx.env(devenv::devActs).open;
    const std::string url = pr.url;
    View label = HStack(VAlign::center, 9,
                        {View(CIDot{pr.ci}),
                         VStack(HAlign::leading, 1,
                                {plainText(pr.title, 11.5, Font::medium, Palette::strongInk).lineLimit(1),
                                 Text(CodeHostingView::subtitle(pr))
                                     .font(Font::system(9.5).monospacedDigit())
                                     .foregroundColor(Palette::faintInk)
                                     .lineLimit(1)}),
                         Spacer(8), View(LucideIcon{kLink, 11, 1.9}).foregroundColor(hot ? Palette::normalInk : Palette::faintInk)})
                     .padding(Edge::horizontal, 8)
                     .frame(std::nullopt, 34)
                     .background(Shape::roundedRect(7).fill(hot ? Palette::wash055 : Palette::whiteClear))
                     .contentShape(Shape::rect());
    View row = Button(label, [open, url] {
                 // With no open action in the environment a click does nothing; calling an empty
                 // std::function would throw.
                 if (open) open(url);
               })
                   .buttonStyle(NoPressStyle{})
                   .help("Open on GitHub")
                   .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14), hot);
    return kitHover(row, true, false, [hovering](bool on) { hovering.set(on); });
  }
};

}  // namespace

std::string CodeHostingView::subtitle(const CodeHostMonitor::PR& pr) {
  std::string s = pr.repo;
  s += " #";
  s += std::to_string(pr.number);
  s += " \u00b7 ";
  s += pr.author;
  return s;
}

void CodeHostingView::openGitHubSettings(NotchViewModel* vm) {
  // The page holds its view model weakly inside the button's closure, so a click after the model
  // is gone arrives here as null and is ignored.
  if (!vm) return;
  if (vm->openSettingsWindow) vm->openSettingsWindow(std::string("agents"));
  else vm->open(NotchTab::settings, false);
}

View CodeHostingView::body(Ctx& ctx) const {
  auto monitor = ctx.object<CodeHostMonitor>("monitor", [g = given] { return g ? g : std::make_shared<CodeHostMonitor>(); });
  const auto& state = monitor->state.get();
  const auto& prs = monitor->prs.get();
  // Weak, so that a closure stored in the view tree does not keep the view model alive.
  std::weak_ptr<NotchViewModel> weakVm = vm;
  auto openSettings = [weakVm] {
    auto v = weakVm.lock();
    openGitHubSettings(v.get());
  };
  // The number is shown just for a settled, non-empty list. With three requests the heading says 3
  // when idle, drops the number during a reload while the rows stay, and has it again once the
  // state returns to idle.
  const bool counted = state.kind == Kind::idle && !prs.empty();
  // The refresh button passes true as the first argument of refreshSoon, where the Retry button
  // below passes false.
  View heading(SectionLabel{"Pull requests",
                            counted ? std::optional<std::int64_t>(static_cast<std::int64_t>(prs.size())) : std::nullopt,
                            [monitor] {
                              return View(ControlButton{kRefresh, false, 12, 24, std::nullopt,
                                                        [monitor] { monitor->refreshSoon(true, live()); }})
                                  .help("Refresh")
                                  .accessibilityLabel("Refresh");
                            }});
  View content;
  // The order of these branches matters. A needed token hides even a filled list, while loading
  // and error take over the page just when the list is empty, so a reload or a failed one leaves
  // the present rows readable.
  if (state.kind == Kind::needsToken) {
    content = View(Notice{kPullRequest, "GitHub isn't connected",
                          "Halvo shows your open pull requests and their CI using your own fine-grained access token.",
                          "Connect GitHub in Settings", openSettings});
  } else if (state.kind == Kind::loading && prs.empty()) {
    content = HStack(VAlign::center, 0, {Spacer(), View(BusySpinner{Palette::ink, 16, true}), Spacer()})
                  .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY));
  } else if (state.kind == Kind::error && prs.empty()) {
    content = View(Notice{kPullRequest, "Couldn't reach GitHub", state.message, "Retry",
                          [monitor] { monitor->refreshSoon(false, live()); }});
  } else if (prs.empty()) {
    // Reached with an empty list in the idle state, since the branches above took the other three
    // kinds.
    content = View(Notice{kCheck, "All clear", "No open pull requests right now.", std::nullopt, {}});
  } else {
    std::vector<View> rows;
    // Rows are identified by request, so the hover state inside PRRow stays with its request when
    // the order changes.
    for (const auto& p : prs) rows.push_back(View(PRRow{p}).id(ViewId(std::to_string(p.id))));
    content = ScrollView(VStack(HAlign::center, 1, std::move(rows)).padding(Edge::bottom, 4));
  }
  // The start and the stop are a pair on the same monitor, so a change to one handler needs a look
  // at the other.
  return VStack(HAlign::leading, 8, {heading, content})
      .frame(FrameSpec().maxWidth(INFINITY).maxHeight(INFINITY).alignment(Alignment::topLeading()))
      .onAppear([monitor] { monitor->startAutoRefresh(live()); })
      .onDisappear([monitor] { monitor->stopAutoRefresh(); });
}

}  // namespace halvo
