/*
 * Reads the player's up-next list, publishes it as state, and plays a track chosen from it.
 * refresh() allows one read at a time, and bundle_ holds the player last asked for, so a list that
 * arrives for another player is dropped. parse() and troubleOf() split each answer into a list and
 * a trouble. play() marks the chosen track before the player answers and takes the mark back on
 * trouble. Both callbacks check alive_ before they touch the object.
 */
#include "music/QueueManager.hpp"

#include <algorithm>

#include "platform/Log.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

// Positions count from 1 and both ends are included; a total of 0 gives {1, 0}, an empty range. If
// the window were 10 and the lead 2, track 50 of 100 would give 48 to 57, and track 99 would give
// 91 to 100.
std::pair<int, int> queueWindow(int total, int current) {
  if (total <= kQueueWindow) return {1, total};
  int first = std::max(1, current - kQueueLead);
  int last = first + kQueueWindow - 1;
  if (last > total) {
    last = total;
    first = last - kQueueWindow + 1;
  }
  return {first, last};
}

QueueManager::State QueueManager::State::loadedWith(std::optional<std::string> playlist, std::vector<Item> items,
                                                    std::optional<int> current) {
  State s;
  s.kind = Kind::loaded;
  s.playlist = std::move(playlist);
  s.items = std::move(items);
  s.currentPosition = current;
  return s;
}

QueueManager::QueueManager(std::shared_ptr<QueueSource> source) : source_(std::move(source)) {}

void QueueManager::say(const std::string& line) {
  if (log)
    log(line);
  else
    platform::Log::line(line);
}

std::optional<QueueManager::State> QueueManager::parse(const QueueOutcome& a) {
  if (a.kind != QueueOutcome::Kind::ok || a.tracks.empty()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(a.tracks.size());
  // Tracks are numbered on from the answer's start, the scale that current uses: a start of 48
  // with three tracks gives 48, 49 and 50.
  int position = a.start;
  for (const auto& t : a.tracks) {
    Item item{position++, t.title, t.artist, t.duration, t.id};
    // A duration of zero, below zero or from 1e7 up is dropped, but its track stays, so the
    // positions after it do not shift.
    if (item.duration && !(*item.duration > 0 && *item.duration < 1e7)) item.duration.reset();
    items.push_back(std::move(item));
  }
  std::optional<std::string> playlist;
  if (a.playlist && !a.playlist->empty()) playlist = a.playlist;
  return State::loadedWith(std::move(playlist), std::move(items),
                           a.current >= 1 ? std::optional<int>(a.current) : std::nullopt);
}

std::optional<MusicTrouble> QueueManager::troubleOf(const QueueOutcome& o, const std::string& app, const std::string& doing) {
  using K = QueueOutcome::Kind;
  switch (o.kind) {
    case K::ok:
    case K::noQueue:
    case K::notRunning: return std::nullopt;
    case K::notAuthorized: return MusicTrouble::automationDenied(app, doing, o.message);
    case K::timedOut:
    case K::couldNotRun:
    case K::other: return MusicTrouble::noAnswer(app, doing, o.message);
  }
  return std::nullopt;
}

void QueueManager::refresh(const std::optional<std::string>& bundleID) {
  // A list read for another player is not this one's.
  if (bundleID != bundle_ && state.peek().kind == State::Kind::loaded) state.set(State{State::Kind::unavailable, {}, {}, {}});
  // Set before the fetching_ test, so a call during a read still leaves the new id for the answer
  // to compare. Going from A to B and back within one read keeps A's answer.
  bundle_ = bundleID;
  if (!bundleID || bundleID->empty() || !source_) {
    state.set(State{State::Kind::unavailable, {}, {}, {}});
    trouble.set(std::nullopt);
    return;
  }
  if (fetching_) return;
  fetching_ = true;
  if (state.peek().kind != State::Kind::loaded) state.set(State{State::Kind::loading, {}, {}, {}});
  std::weak_ptr<bool> weak = alive_;
  const std::string id = *bundleID;
  source_->read(id, [this, weak, id](QueueOutcome o) {
    if (weak.expired()) return;
    // Cleared before the nested refresh below, which would otherwise return at once and leave the
    // new player unread.
    fetching_ = false;
    const auto app = appName(id);
    const auto t = troubleOf(o, app, "reading " + app + "'s queue");
    // The same trouble on repeated reads is logged and published once.
    if (t != trouble.peek()) {
      if (t) say(t->logLine());
      trouble.set(t);
    }
    if (bundle_ != id) {
      // The player changed while it was read: its refresh found this read under way, so
      // the new player is read now.
      if (bundle_ && !bundle_->empty()) refresh(bundle_);
      return;
    }
    // A read that brings no list (none, a failure, an empty one) keeps a loaded list.
    if (auto parsed = parse(o))
      state.set(std::move(*parsed));
    else if (state.peek().kind != State::Kind::loaded)
      state.set(State{State::Kind::unavailable, {}, {}, {}});
  });
}

void QueueManager::play(const Item& chosen, std::function<void(std::optional<MusicTrouble>)> completion) {
  // A copy first: the caller's item is often one of the state's own, which the set below replaces.
  const Item item = chosen;
  std::optional<int> remembered;
  if (state.peek().kind == State::Kind::loaded) {
    auto s = state.peek();
    remembered = s.currentPosition;
    s.currentPosition = item.position;
    state.set(std::move(s));
  }
  const auto id = bundle_.value_or("");
  if (!source_ || id.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  std::weak_ptr<bool> weak = alive_;
  const int position = item.position;
  source_->play(id, item.trackID, [this, weak, id, position, remembered, completion](QueueOutcome o) {
    std::optional<MusicTrouble> t;
    if (!weak.expired()) {
      const auto app = appName(id);
      t = troubleOf(o, app, "playing track " + std::to_string(position) + " of the queue");
      auto s = state.peek();
      // The mark goes back only if it is still this call's. With 3 playing, 5 chosen and then 7, a
      // failure of 5 finds 7 and leaves it.
      if (t && s.kind == State::Kind::loaded && s.currentPosition == position) {
        s.currentPosition = remembered;
        state.set(std::move(s));
      }
    }
    // Runs even when the manager is gone, then with no trouble, so none does not prove that the
    // track started.
    if (completion) completion(t);
  });
}

// A blank playlist name leaves just the count, and 0 reads "0 tracks".
std::string queueCaption(const std::optional<std::string>& playlist, std::size_t count) {
  const std::string n = count == 1 ? "1 track" : std::to_string(count) + " tracks";
  if (playlist && !platform::isBlank(*playlist))
    return "Playing from " + std::string(platform::trimmed(*playlist)) + " \u00B7 " + n;
  return n;
}

}  // namespace halvo
