#include "notch/agents/AgentOrbFlight.hpp"

#include <chrono>
#include <vector>

namespace halvo {

namespace {

struct Entry {
  std::weak_ptr<IslandModel> island;
  std::shared_ptr<AgentOrbFlight> flight;
};

// Keyed by address, with a weak reference beside it because an address can be reused once an
// island is gone. The entry owns the flight model, which therefore lives until a later lookup
// sweeps out the expired island.
std::map<const IslandModel*, Entry>& registry() {
  static std::map<const IslandModel*, Entry> entries;  // main thread only
  return entries;
}

}  // namespace

AgentOrbFlight::AgentOrbFlight() {
  now = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
}

std::shared_ptr<AgentOrbFlight> AgentOrbFlight::flight(const std::shared_ptr<IslandModel>& island) {
  if (!island) return std::make_shared<AgentOrbFlight>();
  auto& entries = registry();
  for (auto it = entries.begin(); it != entries.end();) it = it->second.island.expired() ? entries.erase(it) : std::next(it);
  auto it = entries.find(island.get());
  if (it != entries.end() && it->second.island.lock() == island) return it->second.flight;
  auto made = std::make_shared<AgentOrbFlight>();
  entries[island.get()] = Entry{island, made};
  return made;
}

void AgentOrbFlight::setHidden(std::set<platform::Uuid> next) { hidden_.set(std::move(next)); }

std::optional<AgentOrbFlight::Seen> AgentOrbFlight::arrive(const platform::Uuid& mount, const std::string& owner, Stage stage,
                                                           Surface surface, platform::Rect frame, FlyBack flyBack) {
  const double t = now();
  // With the grace of 0.4 s, an orb that departed at 10.0 can still serve an arrival at 10.3, but
  // one at 10.5 erases it here.
  prune(t - departedGrace);
  const Seen* source = nullptr;
  for (const auto& [m, s] : seen_) {
    if (m == mount || s.owner != owner || s.retired || hidden_.peek().count(m)) continue;
    if (s.departed && t - *s.departed > departedGrace) continue;
    if (!source || s.arrived > source->arrived) source = &s;
  }
  // Copied, so the caller flies from the frame as it stands now, whatever later updates or pruning
  // do to the record.
  const std::optional<Seen> found = source ? std::optional<Seen>(*source) : std::nullopt;
  seen_[mount] = Seen{mount, owner, stage, surface, frame, t, std::nullopt, false};
  if (flyBack) returns_[mount] = std::move(flyBack);
  else returns_.erase(mount);
  if (!found) return std::nullopt;
  hiddenBy_[found->mount] = mount;
  auto next = hidden_.peek();
  next.insert(found->mount);
  setHidden(std::move(next));
  return found;
}

// Keeps the record, stamped with the time, so that a successor can fly from it; erasing is left to
// `prune`. Orbs this mount was hiding show again at once.
void AgentOrbFlight::depart(const platform::Uuid& mount) {
  auto it = seen_.find(mount);
  if (it == seen_.end()) return;
  it->second.departed = now();
  std::vector<platform::Uuid> freed;
  for (const auto& [hiddenMount, hider] : hiddenBy_)
    if (hider == mount) freed.push_back(hiddenMount);
  if (freed.empty()) return;
  auto next = hidden_.peek();
  for (const auto& f : freed) {
    hiddenBy_.erase(f);
    next.erase(f);
  }
  setHidden(std::move(next));
}

void AgentOrbFlight::prune(double before) {
  std::vector<platform::Uuid> gone;
  for (const auto& [m, s] : seen_)
    if (s.departed && *s.departed < before) gone.push_back(m);
  if (gone.empty()) return;
  for (const auto& m : gone) {
    seen_.erase(m);
    returns_.erase(m);
  }
  for (auto it = hiddenBy_.begin(); it != hiddenBy_.end();) it = seen_.count(it->first) ? std::next(it) : hiddenBy_.erase(it);
  std::set<platform::Uuid> next;
  for (const auto& m : hidden_.peek())
    if (hiddenBy_.count(m)) next.insert(m);
  setHidden(std::move(next));
}

// Stops the owner's present orbs from serving as sources, so its next orb lands without a flight.
// Hiding is untouched, and a mount that arrives again gets a fresh, unretired record.
void AgentOrbFlight::retire(const std::string& owner) {
  for (auto& [m, s] : seen_)
    if (s.owner == owner) s.retired = true;
}

void AgentOrbFlight::bringBack(const std::string& owner, Surface surface) {
  const Seen* target = nullptr;
  for (const auto& [m, s] : seen_) {
    if (s.owner != owner || s.surface != surface || s.departed || !hidden_.peek().count(m)) continue;
    if (!target || s.arrived > target->arrived) target = &s;
  }
  if (!target) return;
  const auto hider = hiddenBy_.find(target->mount);
  if (hider == hiddenBy_.end()) return;
  const platform::Uuid h = hider->second;
  const auto hiderRecord = seen_.find(h);
  if (hiderRecord == seen_.end()) return;
  const platform::Uuid t = target->mount;
  // Reverses the pair: if B stood in for A, A now stands in for B, so A's departure would show B
  // again. A then flies in from B's recorded frame.
  hiddenBy_.erase(t);
  hiddenBy_[h] = t;
  auto next = hidden_.peek();
  next.erase(t);
  next.insert(h);
  setHidden(std::move(next));
  if (auto back = returns_.find(t); back != returns_.end() && back->second)
    back->second(hiderRecord->second.frame, hiderRecord->second.stage);
}

void AgentOrbFlight::updateFrame(const platform::Uuid& mount, platform::Rect frame) {
  if (auto it = seen_.find(mount); it != seen_.end()) it->second.frame = frame;
}

}  // namespace halvo
