/*
 * Judges scroll events for a pager: feed sorts each one into pass, follow, swallow, locked or
 * release, and settle then turns the finished movement into a page index. A phased gesture is
 * undecided until its summed travel leans sideways or up and down, and whoever gets it keeps it
 * until it ends or goes stale; wheel events skip that decision and add up directly. Both paths
 * share the drag and shown offsets, so settle must run after a release to clear them for the next
 * movement. The rest looks up pages in an ordered list, republishes watch maps, words the reason
 * for an automatic page and starts loop timers.
 */
#include "pager/PagerSwipe.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {
std::string whole(double v) { return std::to_string(static_cast<long long>(std::llround(v))); }
}  // namespace

// Momentum is tested first, so a glide event counts as one whatever its phase bits say. The phase
// is a bit mask, and began, ended and cancelled outrank changed when several bits are set. An
// event with neither phase is a wheel step.
PagerSwipe::Stage PagerSwipe::stage(unsigned phase, unsigned momentumPhase) {
  if (momentumPhase != 0) return Stage::momentum;
  if (phase & phaseBegan) return Stage::began;
  if (phase & phaseEnded) return Stage::ended;
  if (phase & phaseCancelled) return Stage::cancelled;
  if (phase & (phaseChanged | phaseStationary)) return Stage::changed;
  if (phase & phaseMayBegin) return Stage::touch;
  return Stage::wheel;
}

std::string_view toString(PagerSwipe::Stage stage) {
  static constexpr std::array<std::string_view, 7> names{"wheel", "touch", "began", "changed",
                                                         "ended", "cancelled", "momentum"};
  // The enum's value is the index, so the names must stay in the order the stages are declared.
  return names[static_cast<std::size_t>(stage)];
}

std::string PagerSwipe::Note::describe(std::string_view where, std::string_view surface) const {
  const std::string w(where), s(surface);
  switch (kind) {
    case Kind::tookSwipe: {
      std::string out = "swipe began on " + w + " (" + s + "): taken, sideways first";
      // Below half a point the carried offset would print as 0, so it is left out.
      if (std::abs(a) >= 0.5) out += ", picking up a landing " + whole(a) + " pt off its slot";
      return out;
    }
    case Kind::leftVertical:
      return "swipe on " + w + " dropped: it moved up or down first (sideways " + whole(a) + " pt, up or down " +
             whole(b) + " pt), left to what is under the pointer";
    case Kind::forgotStaleGesture: {
      char gap[32];
      std::snprintf(gap, sizeof gap, "%.2f", a);
      return "swipe on " + w + ": the last gesture's end never came (" + gap + " s ago); this one is decided afresh";
    }
    case Kind::startedOffThePager: return "swipe on " + w + " dropped: it began off it (" + s + ")";
    case Kind::swallowedGlide: return "swipe on " + w + ": the glide after the lift is swallowed";
    case Kind::leftToSidewaysScroller:
      return "swipe on " + w + " dropped: it began over something that scrolls sideways itself, which keeps it";
  }
  return {};
}

// Resistance past an end: the result starts at 0.55 of the travel and approaches b without
// reaching it. With b = 112.95 (a 502 pt page), 100 pt of travel shows about 37 pt. b must not be
// zero.
double PagerSwipe::band(double t, double b) const {
  const double sign = t < 0 ? -1 : 1;
  return b * sign * (1 - 1 / (std::abs(t) * 0.55 / b + 1));
}

// drag holds this gesture's own travel, while the shown offset also includes what was carried from
// an unfinished landing. settle judges distance by drag alone, so a carried offset can't turn a
// page by itself.
PagerSwipe::Reaction PagerSwipe::track(const Input& input, int index, int count, double width) {
  drag += input.deltaX;
  recent.push_back({input.time, input.deltaX});
  std::erase_if(recent, [&](const Sample& s) { return s.time < input.time - kSampleWindow; });
  const double t = drag + carried;
  if ((t > 0 && index <= 0) || (t < 0 && index >= count - 1))
    shown = band(t, width * 0.45 * 0.5);
  else
    shown = std::clamp(t, -width, width);
  return {Reaction::Kind::follow, shown};
}

PagerSwipe::Reaction PagerSwipe::feed(const Input& input, int index, int count, double width, double now,
                                      double carriedArgument) {
  // Notes last for one event only; a caller has to read them before feeding the next.
  notes.clear();
  using K = Reaction::Kind;
  if (input.stage == Stage::wheel) {
    if (!input.inside) return {K::pass};
    if (std::abs(input.deltaX) < 1 || std::abs(input.deltaY) > std::abs(input.deltaX)) return {K::pass};
    // Steps during the lock are dropped before they reach drag, so they can't count towards the
    // next turn.
    if (lockedUntil && now < *lockedUntil) return {K::locked};
    phased = false;
    drag += input.deltaX;
    const double bound = width * 0.45;
    if ((drag > 0 && index <= 0) || (drag < 0 && index >= count - 1))
      shown = band(drag, bound * 0.5);
    else
      shown = std::clamp(drag, -bound, bound);
    return {std::abs(shown) > kWheelRelease ? K::release : K::follow, shown};
  }
  // Something is still open from an earlier gesture: an owner, undecided travel or a glide being
  // swallowed. Only then does a long gap need clearing up and a note; a began event starts afresh
  // anyway.
  const bool live = gesture || pendingX != 0 || pendingY != 0 || glideIsOurs;
  if (input.stage != Stage::began && lastEventAt && input.time - *lastEventAt > kStaleGap && live) {
    notes.push_back({Note::Kind::forgotStaleGesture, input.time - *lastEventAt});
    gesture.reset();
    glideIsOurs = false;
    pendingX = pendingY = 0;
    glideNoted = false;
  }
  lastEventAt = input.time;
  switch (input.stage) {
    case Stage::momentum:
      if (!glideIsOurs) return {K::pass};
      if (!glideNoted) {
        notes.push_back({Note::Kind::swallowedGlide});
        glideNoted = true;
      }
      return {K::swallowed};
    case Stage::ended:
    case Stage::cancelled: {
      // Copied before the reset because the glide after the lift belongs to whoever owned the
      // gesture.
      const auto old = gesture;
      gesture.reset();
      pendingX = pendingY = 0;
      glideIsOurs = old == Owner::pager;
      glideNoted = false;
      if (old == Owner::pager && phased) {
        // The lift itself is a sample, since settle measures speed at the last sample's time. A
        // finger that rested before lifting thus has its older movement fall out of the window and
        // doesn't count as a flick.
        recent.push_back({input.time, input.deltaX});
        return {K::release, shown};
      }
      return {K::pass};
    }
    case Stage::touch: return {K::pass};
    default: break;
  }
  if (input.stage == Stage::began) {
    gesture.reset();
    glideIsOurs = false;
    pendingX = pendingY = 0;
  } else if (gesture == Owner::other) {
    return {K::pass};
  } else if (gesture == Owner::pager) {
    return track(input, index, count, width);
  }
  // Only the first travel has to be inside. Once some is pending, the gesture goes on being judged
  // even if the pointer leaves.
  if (!input.inside && pendingX == 0 && pendingY == 0) {
    if (input.stage == Stage::began) notes.push_back({Note::Kind::startedOffThePager});
    return {K::pass};
  }
  const double before = pendingX;
  pendingX += input.deltaX;
  pendingY += input.deltaY;
  // A tie goes sideways. Vertical travel must reach kVerticalLock before the gesture is given up;
  // until then events pass and the sums keep growing.
  if (pendingX == 0 || std::abs(pendingX) < std::abs(pendingY)) {
    if (std::abs(pendingY) < kVerticalLock) return {K::pass};
    gesture = Owner::other;
    notes.push_back({Note::Kind::leftVertical, std::abs(pendingX), std::abs(pendingY)});
    pendingX = pendingY = 0;
    return {K::pass};
  }
  if (input.overSidewaysScroller) {
    gesture = Owner::other;
    pendingX = pendingY = 0;
    notes.push_back({Note::Kind::leftToSidewaysScroller});
    return {K::pass};
  }
  gesture = Owner::pager;
  drag = shown = 0;
  recent.clear();
  phased = true;
  startedAt = input.time;
  // A NaN or infinite offset would spoil every offset shown during this swipe, so it counts as
  // none.
  carried = std::isfinite(carriedArgument) ? carriedArgument : 0;
  // track adds only this event's delta, so earlier undecided travel goes in here. Events of 2 and
  // then 4 pt sideways, claimed on the second, give drag 2 here and 6 after track.
  if (before != 0) {
    drag = before;
    recent.push_back({input.time, before});
  }
  pendingX = pendingY = 0;
  notes.push_back({Note::Kind::tookSwipe, carried});
  return track(input, index, count, width);
}

double PagerSwipe::velocity(double now) const {
  double sum = 0;
  bool any = false;
  for (const auto& s : recent)
    if (s.time >= now - kSampleWindow) {
      sum += s.delta;
      any = true;
    }
  if (!any) return 0;
  // The floor of 1/60 s keeps a very short swipe from seeming too fast: 60 pt after 0.01 s gives
  // 3600 pt/s, not 6000. kSampleWindow must not be below that floor, or the clamp is undefined.
  const double span = std::clamp(now - startedAt.value_or(now - kSampleWindow), 1.0 / 60, kSampleWindow);
  return sum / span;
}

// Moves by one page at most and clears the movement, but leaves the gesture's owner and the glide
// flag alone so that the glide is still swallowed after the landing. The speed has to be read
// before the samples are cleared.
PagerSwipe::Settled PagerSwipe::settle(double now, int index, int count) {
  const double v = phased ? velocity(recent.empty() ? now : recent.back().time) : 0;
  const double d = drag, s = shown;
  const bool wasPhased = phased;
  drag = shown = 0;
  recent.clear();
  startedAt.reset();
  phased = false;
  carried = 0;
  Settled out{index, false, s, v};
  if (!wasPhased) {
    if (s < -kSettleDistance && index < count - 1) {
      out.index = index + 1;
    } else if (s > kSettleDistance && index >= 1) {
      out.index = index - 1;
    } else {
      return out;
    }
    // Only a wheel turn sets the lock; a wheel movement that stays on its page leaves the next
    // step free.
    lockedUntil = now + kWheelLock;
    out.moved = true;
    return out;
  }
  int target = index;
  // A fast flick against the travel stays put: dragged 200 pt left but flicked right, the page
  // remains, because the distance rule below is not tried.
  if (std::abs(v) >= kFlickSpeed && std::abs(d) >= kFlickDistance) {
    if ((d < 0) == (v < 0)) target = v < 0 ? index + 1 : index - 1;
  } else if (std::abs(d) > kSettleDistance) {
    target = d < 0 ? index + 1 : index - 1;
  }
  if (target < 0 || target >= count) target = index;
  out.index = target;
  out.moved = target != index;
  return out;
}

void PagerSwipe::reset() {
  // The wheel lock outlives a reset, so resetting can't let a locked wheel turn another page
  // early.
  const auto lock = lockedUntil;
  *this = PagerSwipe{};
  lockedUntil = lock;
}

// Slots are separate from list indices: Now playing takes slot -1 and the modes count from 0.
// Adding or removing it shifts every mode's index by one but leaves its slot, and so its resting
// offset, unchanged.
PagerPages::PagerPages(const std::vector<HalvoMode>& modes, bool withNowPlaying) {
  if (withNowPlaying) pages.push_back({"now", "Now playing", std::nullopt, -1});
  for (std::size_t i = 0; i < modes.size(); ++i) pages.push_back({modes[i].id, modes[i].title, modes[i], static_cast<int>(i)});
}

// An unknown or absent id falls back to the first page with a mode, then to the first page; null
// means an empty list. The pointer is into pages and holds only while that list is unchanged.
const PagerPages::Page* PagerPages::page(const std::optional<std::string>& id) const {
  if (id)
    for (const auto& p : pages)
      if (p.id == *id) return &p;
  for (const auto& p : pages)
    if (p.mode) return &p;
  return pages.empty() ? nullptr : &pages.front();
}

int PagerPages::index(const std::optional<std::string>& id) const {
  const Page* p = page(id);
  if (!p) return 0;
  for (std::size_t i = 0; i < pages.size(); ++i)
    if (pages[i].id == p->id) return static_cast<int>(i);
  return 0;
}

// With Now playing first and two modes, skipping it turns 0 into 1, and 5 becomes 2. An empty list
// gives 0, which is then no valid index.
int PagerPages::clamp(int i, bool skippingNowPlaying) const {
  int lower = 0;
  if (skippingNowPlaying)
    for (std::size_t k = 0; k < pages.size(); ++k)
      if (pages[k].mode) {
        lower = static_cast<int>(k);
        break;
      }
  return std::min(std::max(i, lower), std::max(count() - 1, 0));
}

void PagerWatch::setPage(const std::string& id, bool visible) {
  auto map = pages.peek();
  map[id] = visible;
  // An interim value goes out first, so the final map differs from the one just before it even
  // when this page's flag hasn't changed.
  pages.set({});
  pages.set(std::move(map));
}

void PagerWatch::forgetPage(const std::string& id) {
  auto map = pages.peek();
  map.erase(id);
  // The interim value has an entry here because the map may be empty after the erase, and an empty
  // interim would then equal it.
  pages.set({{"", false}});
  pages.set(std::move(map));
}

void PagerWatch::setNamespace(const std::optional<std::string>& ns, const std::string& id) {
  auto map = namespaces.peek();
  if (ns)
    map[id] = *ns;
  else
    map.erase(id);
  namespaces.set({{"", ""}});
  namespaces.set(std::move(map));
}

// Blank text gives no label, and a reason missing from the table is shown trimmed but otherwise as
// it came.
std::optional<std::string> autoReasonLabel(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  const std::string word(platform::trimmed(*reason));
  if (word.empty()) return std::nullopt;
  static const std::map<std::string, std::string> labels{{"meeting live", "Meeting now"},
                                                         {"meeting soon", "Meeting soon"},
                                                         {"timer running", "Timer running"},
                                                         {"app in front", "An app in front"}};
  const auto it = labels.find(word);
  return it == labels.end() ? word : it->second;
}

platform::WorkItem commonModesTimer(platform::RunLoop& loop, double seconds, std::function<void()> body) {
  // NaN and infinity have no usable tick count, so they run as soon as a zero delay allows, as
  // negative delays do. The loop is captured by reference and must outlive the timer.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  return loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                    [&loop, body = std::move(body)] {
                      assert(loop.isLoopThread());
                      body();
                    });
}

}  // namespace halvo
