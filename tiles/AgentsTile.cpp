/*
 * Turns pending approvals and agent sessions into the agents tile. AgentsTile::body takes both
 * lists from the monitor and wires up the callbacks, then hands everything to AgentsTileContent,
 * which draws from that data alone. The content view picks a layout by size and asks the
 * AgentsTileFace functions what to show, so those choices stay free of drawing code. In both
 * layouts a pending approval outranks the sessions, which appear only once nothing is pending.
 */
#include "tiles/AgentsTile.hpp"

#include <algorithm>

#include "features/agents/AgentSessionsReading.hpp"
#include "kit/controls/ConfirmPill.hpp"
#include "kit/controls/Pills.hpp"
#include "notch/NotchViewModel.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Views.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;
using Kind = StatusDot::Kind;

// Keeps the first occurrence of each string, so {"b", "a", "b"} gives {"b", "a"}. The scan of the
// output for each item is quadratic, which suits short lists, and it preserves arrival order where
// sorting would not.
std::vector<std::string> uniqueInOrder(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& i : items)
    if (std::find(out.begin(), out.end(), i) == out.end()) out.push_back(i);
  return out;
}

namespace {
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  // The separator depends on what has been built so far, so {"a", "b"} becomes "a · b" with none
  // at either end, and an empty list gives an empty string.
  for (const auto& p : parts) out += (out.empty() ? "" : " \u00b7 ") + p;
  return out;
}
const std::vector<std::string> kArrow{"M7 17L17 7", "M7 7h10v10"};
}  // namespace

std::string AgentsTileFace::agentName(AgentKind kind) {
  std::string name(shortName(kind));
  name = platform::asciiLowered(name);
  return name;
}

AgentsTileFace::Summary AgentsTileFace::summary(const std::vector<PendingApproval>& pending,
                                                const std::vector<AgentSession>& sessions) {
  // Once anything is pending, the count is of approvals and sessions are ignored. Three approvals
  // in repos a, b, a give count 3 with detail "a · b", because only the repo names are
  // deduplicated.
  if (!pending.empty()) {
    std::vector<std::string> repos;
    for (const auto& p : pending) repos.push_back(p.repo);
    return {Kind::waiting, static_cast<int>(pending.size()), "waiting", joined(uniqueInOrder(repos))};
  }
  if (sessions.empty()) return {Kind::idle, 0, "sessions", std::nullopt};
  // One running session is enough to mark the whole summary as running, while the count still
  // covers idle ones too.
  const bool running = std::any_of(sessions.begin(), sessions.end(), [](const auto& s) { return s.status == AgentStatus::running; });
  std::vector<std::string> repos;
  for (const auto& s : sessions) repos.push_back(s.repo);
  return {running ? Kind::running : Kind::idle, static_cast<int>(sessions.size()),
          sessions.size() == 1 ? "session" : "sessions", joined(uniqueInOrder(repos))};
}

AgentsTileFace::Wide AgentsTileFace::wide(const std::vector<PendingApproval>& pending,
                                          const std::vector<AgentSession>& sessions) {
  // The front approval is shown in full and the rest become a number: three pending give the first
  // plus 2. The non-empty check keeps that number from going below zero.
  if (!pending.empty()) return Pending{pending.front(), static_cast<int>(pending.size()) - 1};
  // The min keeps the end iterator within range when there is only one session.
  if (!sessions.empty())
    return Sessions{std::vector<AgentSession>(sessions.begin(), sessions.begin() + std::min<std::size_t>(2, sessions.size()))};
  return Empty{};
}

AgentsTileFace::SessionLine AgentsTileFace::line(const AgentSession& s, const std::vector<PendingApproval>& pending) {
  SessionLine l;
  l.text = s.repo + " \u00b7 " + agentName(s.agent);
  // An approval belongs to this session when its transcript equals the session id. The optional is
  // tested before it is dereferenced, so approvals without a transcript never match.
  const bool asked = std::any_of(pending.begin(), pending.end(), [&s](const auto& p) { return p.transcript && *p.transcript == s.id; });
  // Waiting is tested first, so a session whose status is running still reads as waiting while an
  // approval for it is pending.
  if (s.status == AgentStatus::waiting || asked) {
    l.kind = Kind::waiting;
    l.word = "waiting";
  } else if (s.status == AgentStatus::running) {
    l.kind = Kind::running;
    l.word = "running";
  } else {
    l.kind = Kind::idle;
    l.word = "idle";
  }
  return l;
}

namespace {

struct PendingApprovalRow {
  PendingApproval approval;
  int waiting = 0;
  std::function<void()> allow, deny, answer;
  View body(Ctx&) const {
    const auto face = approvalHeadline(approval, waiting);
    std::vector<View> top{View(StatusDot{Kind::waiting, 6}),
                          TileKit::line(approval.repo, 12, Weight::semibold, TileKit::ink),
                          TileKit::line("\u00b7 " + AgentsTileFace::agentName(approval.agent), 10.5, Weight::regular,
                                        TileKit::tertiary),
                          Spacer()};
    // A question gets a single Answer pill, since allow or deny cannot express a choice between
    // options; other approvals get Deny and Allow.
    if (face.isQuestion) {
      top.push_back(View(AmberPill{"Answer", std::nullopt, std::string("Open the question and pick an option"), false, answer}));
    } else {
      top.push_back(View(QuietPill{"Deny", std::string("Deny this from the notch"), false, deny}));
      top.push_back(View(AmberPill{"Allow", std::nullopt, std::string("Allow this from the notch"), false, allow}));
    }
    View detail = (face.mono ? TileKit::line(face.detail, 11, Weight::regular, TileKit::secondary, false, true)
                             : TileKit::line(face.detail, 10.5, Weight::regular, TileKit::secondary))
                      .truncationMode(TruncationMode::middle)
                      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()));
    return VStack(HAlign::leading, 2, {HStack(VAlign::center, 6, std::move(top)), detail});
  }
};

}  // namespace

View AgentsTile::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  if (agents) (void)agents->revision();
  AgentsTileContent content;
  content.size = size;
  if (agents) {
    content.pending = agents->pending();
    content.sessions = agents->sessions();
  }
  // The callbacks capture weak pointers and locals, not this, so they neither keep the monitor
  // alive nor depend on this tile still existing. With a null or destroyed monitor, lock() yields
  // null and the click does nothing.
  std::weak_ptr<AgentMonitor> weak = agents;
  content.decide = [weak](const std::string& id, bool allow) {
    if (auto m = weak.lock()) m->decide(id, allow);
  };
  auto weakVm = vm;
  // Answering decides nothing here: it only switches to the developer tab, with a short linear
  // animation when reduced motion is on.
  content.answer = [weakVm, reduce] {
    if (auto v = weakVm.lock())
      withAnimation(reduce ? Animation::linear(0.12) : Animation::curve(0.2, 0.9, 0.25, 1.0, 0.32),
                    [&] { v->selectTab(NotchTab::developer); });
  };
  content.jump = jump;
  return View(std::move(content));
}

View AgentsTileContent::body(Ctx& ctx) const {
  const bool reduce = ctx.env(env::reduceMotion);
  auto filling = [](View v) { return v.frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading())); };
  if (isUnit(size)) {
    const auto sum = AgentsTileFace::summary(pending, sessions);
    // The count is zero only when both lists are empty, so this is the sole route to the empty
    // state at unit size.
    if (sum.count == 0)
      return View(TileEmpty{"No sessions", std::string("Zeruzi Code, Codex and Copilot CLI land here while they run.")});
    std::vector<View> column{HStack(VAlign::firstTextBaseline, 5,
                                    {View(CountUp{static_cast<double>(sum.count), CountUp::whole(""), 22,
                                                  sum.kind == Kind::waiting ? TileKit::amber : TileKit::ink, reduce, true,
                                                  std::nullopt}),
                                     TileKit::line(sum.label, 10.5, Weight::regular, TileKit::tertiary),
                                     View(StatusDot{sum.kind, 6})})};
    if (sum.detail) column.push_back(TileKit::line(*sum.detail, 10.5, Weight::regular, TileKit::secondary));
    return filling(VStack(HAlign::leading, 2, std::move(column)));
  }
  const auto face = AgentsTileFace::wide(pending, sessions);
  if (std::holds_alternative<AgentsTileFace::Empty>(face))
    return View(TileEmpty{"No sessions", std::string("Zeruzi Code, Codex and Copilot CLI sessions land here with Allow and Deny.")});
  std::vector<View> column;
  if (const auto* p = std::get_if<AgentsTileFace::Pending>(&face)) {
    // The id is copied because face is local to this call, while the button callbacks run after it
    // has returned.
    const std::string id = p->first.id;
    auto d = decide;
    // Both buttons share one decide callback, with true for allow and false for deny; an unset
    // callback is skipped, since calling an empty std::function throws.
    column.push_back(View(PendingApprovalRow{p->first, p->more, [d, id] { if (d) d(id, true); },
                                             [d, id] { if (d) d(id, false); }, answer}));
    if (p->more >= 1)
      column.push_back(TileKit::line(std::to_string(p->more) + " more waiting", 10.5, Weight::regular, TileKit::tertiary, true));
  } else {
    for (const auto& s : std::get<AgentsTileFace::Sessions>(face).list) {
      const auto l = AgentsTileFace::line(s, pending);
      const bool waiting = l.kind == Kind::waiting;
      // A waiting row leaves out its status word because the amber label added below takes its
      // place. The dot's kind is captured by value, as l ends with each loop pass.
      std::vector<View> row{View(MetricRow{std::nullopt, l.text, waiting ? std::nullopt : std::optional<std::string>(l.word),
                                           [k = l.kind] { return View(StatusDot{k, 6}); }})};
      if (waiting) {
        row.push_back(TileKit::line("needs you", 10.5, Weight::semibold, TileKit::amber).fixedSize());
      } else if (s.termTarget) {
        // The session and the callback are copied into the button, which outlives both the loop
        // and the local list.
        auto jumper = jump;
        row.push_back(View(QuietIconButton{kArrow, 24, true, "Jump to terminal", [jumper, s] { if (jumper) jumper(s); }}));
      }
      // The row is identified by session id and not by position, so its identity follows the
      // session when the list shifts.
      column.push_back(HStack(VAlign::center, 6, std::move(row)).id(ViewId(s.id)));
    }
  }
  return filling(VStack(HAlign::leading, 2, std::move(column)));
}

}  // namespace halvo
