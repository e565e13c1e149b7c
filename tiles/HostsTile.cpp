/*
 * Shows the saved hosts as a count at 1×1, or as up to three rows that connect on a press. A press
 * runs connectThen on the store, and its result either marks that host's row with a paste hint or
 * removes the hint. Two pieces of view state carry this: the id whose row shows the hint, and a
 * list of due times. A task keyed on that list sleeps until the earliest one, drops what is due
 * and sets the list again, which arms the next wait.
 */
#include "tiles/HostsTile.hpp"

#include <algorithm>

#include "kit/controls/KitHover.hpp"
#include "kit/controls/LineIcon.hpp"
#include "kit/controls/PressStyle.hpp"
#include "platform/Clock.hpp"
#include "tiles/TileKit.hpp"
#include "ui/Animation.hpp"
#include "ui/Shape.hpp"
#include "ui/Views.hpp"

namespace halvo {

using namespace ui;
using TileKit::Weight;

namespace {

const std::vector<std::string> kArrow{"M7 17L17 7", "M7 7h10v10"};

struct HostRow {
  HostEntry entry;
  bool showsFeedback = false;
  std::string help;
  std::function<void()> connect;
  View body(Ctx& ctx) const {
    const bool reduce = ctx.env(env::reduceMotion);
    // The hint takes the address's place instead of joining it, so the row keeps its fixed height
    // of 16.
    View trail = showsFeedback
                     ? TileKit::line("copied, paste at the prompt", 10, Weight::regular, TileKit::secondary, false, true)
                     : TileKit::line(entry.address(), 10, Weight::regular, TileKit::tertiary, false, true);
    View button = Button(View(LucideIcon{kArrow, 11, 2})
                             .foregroundColor(TileKit::secondary)
                             .frame(26, 24)
                             .contentShape(Shape::roundedRect(7)),
                         connect)
                      .buttonStyle(NoPressStyle{})
                      .help(help)
                      .accessibilityLabel(help);
    // The priorities decide who gives way in a narrow tile: the name (1) is served first, then the
    // trail (0.5). The trail is cut in the middle, so both ends of an address stay readable.
    return HStack(VAlign::center, 6,
                  {TileKit::line(entry.displayName(), 10.5, Weight::medium, TileKit::ink).layoutPriority(1),
                   trail.truncationMode(TruncationMode::middle).layoutPriority(0.5), Spacer(5), button})
        .frame(std::nullopt, 16)
        .animation(reduce ? Animation::linear(0.12) : Animation::curve(0, 0, 0.58, 1, 0.14), showsFeedback);
  }
};

}  // namespace

View HostsTile::body(Ctx& ctx) const {
  auto hosts = store;
  if (!hosts) return View(TileEmpty{"No hosts saved", std::string("Open to add a server.")});
  const bool reduce = ctx.env(env::reduceMotion);
  const auto entries = hosts->entries();
  // Attached to the empty faces as well, so a tile without hosts still refreshes the config when
  // it appears.
  auto appear = [hosts] { hosts->refreshConfig(); };
  if (isUnit(size)) {
    if (entries.empty()) return View(TileEmpty{"No hosts saved", std::string("Open to add a server.")}).onAppear(appear);
    const auto n = entries.size();
    return VStack(HAlign::leading, 2,
                  {HStack(VAlign::firstTextBaseline, 5,
                          {View(CountUp{static_cast<double>(n), CountUp::whole(""), 22, TileKit::ink, reduce, true,
                                        std::nullopt}),
                           TileKit::line(n == 1 ? "host" : "hosts", 10.5, Weight::regular, TileKit::tertiary)}),
                   TileKit::line(entries.front().displayName(), 10.5, Weight::regular, TileKit::secondary)})
        .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
        .onAppear(appear);
  }
  if (entries.empty())
    return View(TileEmpty{"No hosts saved", std::string("Open to add a server; connect from here after.")}).onAppear(appear);
  auto feedbackID = ctx.state<std::optional<std::string>>("feedbackID", std::nullopt);
  auto timers = ctx.state<std::vector<Feedback>>("feedbackTimers", {});
  // The press and timer closures keep this address, so the clock must outlive them.
  platform::Clock* clock = &ctx.clock();
  auto nowSeconds = [clock] { return std::chrono::duration<double>(clock->now().time_since_epoch()).count(); };
  std::vector<View> rows;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, entries.size()); ++i) {
    // A copy, because the connect closure outlives this build's list of entries.
    const auto e = entries[i];
    auto connect = [hosts, e, feedbackID, timers, nowSeconds] {
      // The hook may be unset, so it is tested before it is called.
      if (KitHooks::hoverHapticsEnabled && KitHooks::hoverHapticsEnabled()) Haptics::playCommit();
      hosts->connectThen(e, [feedbackID, timers, nowSeconds, id = e.id()](const HostsStore::ConnectResult& result) {
        using ConnectKind = HostsStore::ConnectResult::Kind;
        // These two results leave something on the clipboard to paste. Any other result takes the
        // hint down, whichever row was showing it.
        if (result.kind == ConnectKind::commandCopied || result.kind == ConnectKind::launchedPasswordCopied) {
          feedbackID.set(id);
          auto list = timers.get();
          list.push_back(Feedback{id, nowSeconds() + kFeedbackSeconds});
          timers.set(std::move(list));
        } else {
          feedbackID.set(std::nullopt);
        }
      });
    };
    // A single id is kept, so a later connect moves the hint to its own row.
    const bool shows = feedbackID.get() == e.id();
    std::string help = "Connect in ";
    help.append(name(hosts->terminal(e)));
    rows.push_back(View(HostRow{e, shows, help, connect}).id(ViewId(e.id())));
  }
  // Each connect's four seconds run out on their own: the earliest due clears its own id only.
  const auto pending = timers.get();
  std::string key;
  // The key spells out every pending entry with its due time, so adding or dropping one changes
  // the key and the task starts over with the new list.
  for (const auto& t : pending) key += t.id + "@" + std::to_string(t.until) + ";";
  return VStack(HAlign::leading, 2, std::move(rows))
      .frame(FrameSpec().maxWidth(INFINITY).alignment(Alignment::leading()))
      .onAppear(appear)
      .task(key, [pending, feedbackID, timers, nowSeconds](TaskScope& scope) {
        if (pending.empty()) return;
        const auto first = std::min_element(pending.begin(), pending.end(),
                                            [](const auto& a, const auto& b) { return a.until < b.until; });
        // An entry already overdue gives a wait of zero rather than a negative one.
        scope.after(std::max(0.0, first->until - nowSeconds()), [feedbackID, timers, nowSeconds] {
          auto list = timers.get();
          const double now = nowSeconds();
          for (auto it = list.begin(); it != list.end();) {
            // The small margin absorbs floating-point rounding, so the entry this wake-up was
            // meant for counts as due.
            if (it->until <= now + 1e-9) {
              // With host A pressed at second 10 and B at 12, the id is B when A's entry lapses at
              // 14, so the hint on B stays until 16.
              if (feedbackID.get() == it->id) feedbackID.set(std::nullopt);
              it = list.erase(it);
            } else {
              ++it;
            }
          }
          timers.set(std::move(list));
        });
      });
}

}  // namespace halvo
