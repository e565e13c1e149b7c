/*
 * Tracks which pane follows which, so that a pane can be judged as first, growing or shrinking
 * against its predecessor. Calling show() moves the current pane into the previous slot; earlier()
 * and arrival() read both slots and work before or after show() has run for the same key. Measured
 * heights later correct the stored areas through noteHeight().
 */
#include "notch/ClosedFaceMemory.hpp"

#include <cmath>
#include <vector>

namespace halvo {

namespace {
struct Entry {
  std::weak_ptr<IslandModel> island;
  std::shared_ptr<ClosedFaceMemory> memory;
};
std::map<const IslandModel*, Entry>& registry() {
  static std::map<const IslandModel*, Entry> entries;
  return entries;
}
}  // namespace

std::shared_ptr<ClosedFaceMemory> ClosedFaceMemory::memory(const std::shared_ptr<IslandModel>& island) {
  if (!island) return std::make_shared<ClosedFaceMemory>();
  auto& entries = registry();
  std::erase_if(entries, [](const auto& e) { return e.second.island.expired(); });
  auto it = entries.find(island.get());
  // A new island can be allocated at a dead one's address, so the owner is compared as well as the
  // pointer.
  if (it != entries.end() && it->second.island.lock() == island) return it->second.memory;
  auto made = std::make_shared<ClosedFaceMemory>();
  entries[island.get()] = Entry{island, made};
  return made;
}

bool ClosedFaceMemory::isBubbleKey(const std::string& key) { return key == "bubble:left" || key == "bubble:right"; }

void ClosedFaceMemory::show(const std::string& key, double area) {
  // Showing the same key again must not shift the slots, or the real predecessor would be lost.
  if (shown && shown->key == key) return;
  before = shown;
  shown = ClosedPanes::Shown{key, area};
  // After A, B, C, the places of A are dropped; B, C and both bubbles keep theirs.
  std::erase_if(places, [this](const auto& p) {
    return p.first != shown->key && !(before && p.first == before->key) && !isBubbleKey(p.first);
  });
}

std::optional<ClosedPanes::Shown> ClosedFaceMemory::earlier(const std::string& key) const {
  if (!shown) return std::nullopt;
  // With A then B shown, "B" yields A and "C" yields B.
  const auto& prior = shown->key == key ? before : shown;
  if (!prior || prior->key == key) return std::nullopt;
  return prior;
}

FocusIn::Change ClosedFaceMemory::arrival(const std::string& key, double area) const {
  const auto prior = earlier(key);
  if (!prior) return FocusIn::Change::first;
  // A point² of slack: a pane remeasured to the same size still grows.
  return prior->area - 1 <= area ? FocusIn::Change::growing : FocusIn::Change::shrinking;
}

void ClosedFaceMemory::noteHeight(double h, const std::string& key, double width) {
  if (!std::isfinite(h) || h <= 0) return;
  if (auto it = heights.find(key); it != heights.end() && it->second == h) return;
  // Panes forgotten here report the unmeasured height until they are measured again.
  if (heights.size() >= kHeightKeysLimit) heights.clear();
  heights[key] = h;
  if (shown && shown->key == key) shown->area = h * width;
  if (before && before->key == key) before->area = h * width;
}

void ClosedFaceMemory::remember(const ui::Rect& frame, const std::string& element, const std::string& paneKey) {
  places[paneKey][element] = frame;
}

double ClosedFaceMemory::height(const std::string& key) const {
  auto it = heights.find(key);
  return it != heights.end() ? it->second : ClosedPanes::kUnmeasuredPaneHeight;
}

}  // namespace halvo
