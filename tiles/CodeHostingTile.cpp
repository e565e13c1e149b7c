/*
 * Turns a pull request monitor's load state and list into the face of one tile. summary() folds
 * the two into a variant, and body() picks a view by the alternative it holds, with separate
 * wording for the unit size and the wider ones. CIDot draws the mark for one request or for the
 * aggregate of them all. The monitor kept in the context under "host" both feeds the face and is
 * started and stopped by the handlers at the end of body(), so refreshing follows what is on
 * screen.
 */
#include "tiles/CodeHostingTile.hpp"

#include <algorithm>

#include "kit/controls/KitHover.hpp"
#include "kit/style/Palette.hpp"
#include "tiles/Stage.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;
using CI = CodeHostMonitor::CIState;

Color CIDot::colour(CI ci) {
  switch (ci) {
    case CI::running: return TileKit::amber;
    case CI::passed: return Palette::statusGreen;
    case CI::failed: return Palette::statusRed;
    case CI::none: break;
  }
  return TileKit::tertiary;
}

View CIDot::body(Ctx&) const { return Shape::circle().fill(colour(ci)).frame(6, 6); }

CI CodeHostingTile::aggregateCI(const std::vector<CodeHostMonitor::PR>& prs) {
  // The checks below run from worst to best, so one failure decides the combined dot. For example
  // passed, running and failed give failed, while passed and none give passed.
  auto any = [&prs](CI c) { return std::any_of(prs.begin(), prs.end(), [c](const auto& p) { return p.ci == c; }); };
  if (any(CI::failed)) return CI::failed;
  if (any(CI::running)) return CI::running;
  if (any(CI::passed)) return CI::passed;
  return CI::none;
}

CodeHostingTile::Summary CodeHostingTile::summary(const CodeHostMonitor::LoadState& state,
                                                  const std::vector<CodeHostMonitor::PR>& prs) {
  using LoadKind = CodeHostMonitor::LoadState::Kind;
  // Tested before the list, so requests left from an earlier load are not shown once a token is
  // needed.
  if (state.kind == LoadKind::needsToken) return NoToken{};
  // A list that has entries wins over loading and error: during a reload or after a failure the
  // tile keeps its requests and does not switch to a message.
  if (!prs.empty()) return List{static_cast<int>(prs.size()), aggregateCI(prs)};
  switch (state.kind) {
    case LoadKind::idle: return NoneOpen{};
    case LoadKind::loading: return Checking{};
    case LoadKind::error: return Unavailable{state.message};
    // Already answered above; the case is here so that the switch names each kind.
    case LoadKind::needsToken: break;
  }
  return NoToken{};
}

std::string CodeHostingTile::ciWord(CI ci) {
  switch (ci) {
    case CI::running: return "running";
    case CI::passed: return "passed";
    case CI::failed: return "failed";
    case CI::none: break;
  }
  // No word for none. The callers test for none first, so no blank label is added to a row.
  return {};
}

View CodeHostingTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  const bool backgrounded = ctx.env(stageenv::backgrounded);
  auto own = ctx.object<CodeHostMonitor>("host", [g = given] { return g ? g : std::make_shared<CodeHostMonitor>(); });
  const auto& prs = own->prs.get();
  const auto sum = summary(own->state.get(), prs);
  View face;
  if (isUnit(size)) {
    // Three requests, one of them running and none failed, read as 3, "PRs open", an amber dot and
    // "CI running". The count is for the whole list, not for the two that the wider face shows.
    if (const auto* l = std::get_if<List>(&sum)) {
      std::vector<View> row{View(CountUp{static_cast<double>(l->count), CountUp::whole(""), 22, TileKit::ink, reduce, true,
                                         std::nullopt}),
                            TileKit::line(l->count == 1 ? "PR open" : "PRs open", 10.5, Weight::regular, TileKit::secondary),
                            View(CIDot{l->ci})};
      if (l->ci != CI::none) row.push_back(TileKit::line("CI " + ciWord(l->ci), 10.5, Weight::regular, TileKit::tertiary));
      face = HStack(VAlign::firstTextBaseline, 5, std::move(row));
    } else if (std::holds_alternative<NoneOpen>(sum)) {
      face = View(TileEmpty{"No open pull requests", std::nullopt});
    } else if (std::holds_alternative<Checking>(sum)) {
      face = View(TileEmpty{"Checking pull requests", std::nullopt});
    } else if (std::holds_alternative<NoToken>(sum)) {
      face = View(TileEmpty{"Connect GitHub", std::string("Settings, Integrations: your own token.")});
    } else {
      // Unavailable is the one alternative left here, so std::get cannot throw. A new alternative
      // in Summary needs a branch of its own above this one, here and in the wider face.
      face = View(TileEmpty{"GitHub unavailable", std::get<Unavailable>(sum).message});
    }
  } else {
    if (std::holds_alternative<List>(sum)) {
      std::vector<View> rows;
      for (std::size_t i = 0; i < std::min<std::size_t>(2, prs.size()); ++i) {
        const auto& p = prs[i];
        // g++ 12 at -O3 takes "text" + a fresh string for overlapping copies (a false -Wrestrict).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
        std::vector<View> row{View(CIDot{p.ci}),
                              TileKit::line("#" + std::to_string(p.number), 11, Weight::regular, TileKit::tertiary, true, true)
                                  .fixedSize(),
                              TileKit::line(p.title, 10.5, Weight::regular, TileKit::ink)
                                  .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))};
#pragma GCC diagnostic pop
        if (p.ci != CI::none) row.push_back(TileKit::line(ciWord(p.ci), 10, Weight::regular, CIDot::colour(p.ci)));
        // The id comes from the request and not from its position, so a row keeps its identity
        // when the list changes order.
        rows.push_back(HStack(VAlign::center, 6, std::move(row)).frame(std::nullopt, 16).id(ViewId(p.id)));
      }
      face = VStack(HAlign::leading, 2, std::move(rows));
    } else if (std::holds_alternative<NoneOpen>(sum)) {
      face = View(TileEmpty{"No open pull requests", std::nullopt});
    } else if (std::holds_alternative<Checking>(sum)) {
      face = View(TileEmpty{"Checking pull requests", std::nullopt});
    } else if (std::holds_alternative<NoToken>(sum)) {
      face = View(TileEmpty{"Connect GitHub to see pull requests", std::string("Settings, Integrations: your own fine-grained token.")});
    } else {
      face = View(TileEmpty{"Couldn't reach GitHub", std::get<Unavailable>(sum).message});
    }
  }
  // Shared by appearing and by coming back from the background. The running check makes a second
  // call harmless, and an unset appIsLive hook counts as false.
  auto start = [own] {
    if (!own->autoRefreshRunning()) own->startAutoRefresh(KitHooks::appIsLive && KitHooks::appIsLive());
  };
  return face.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .onAppear(start)
      .onDisappear([own] { own->stopAutoRefresh(); })
      .onChange<bool>(backgrounded, [start, own](const bool&, const bool& now) { now ? own->stopAutoRefresh() : start(); });
}

}  // namespace halvo
