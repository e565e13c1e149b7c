#include "platform/Observation.hpp"

#include <algorithm>
#include <unordered_map>

namespace halvo::platform {
namespace detail {

namespace {
thread_local std::shared_ptr<Reader> currentReader;
thread_local std::uint64_t entriesVisited = 0;

// Readers a value scans before it keeps an index of them.
constexpr std::size_t kScannedReaders = 8;

bool sameOwner(const std::weak_ptr<Reader>& w, const std::shared_ptr<Reader>& r) {
  return !w.owner_before(r) && !r.owner_before(w);
}
}  // namespace

// Keyed by address; an entry whose reader died may share its address with a new one,
// which the owner check on a hit tells apart.
struct Observed::Index {
  std::unordered_map<const Reader*, std::size_t> at;
  std::size_t compactAt = 0;  // entries at which dead readers are dropped next
};

Observed::Observed() = default;
Observed::Observed(const Observed&) {}
Observed::~Observed() = default;

std::uint64_t readerEntriesVisited() { return entriesVisited; }

void Observed::noteRead() const {
  if (!currentReader) return;
  const Reader* key = currentReader.get();
  if (!index_) {
    for (auto& w : readers_) {
      ++entriesVisited;
      if (sameOwner(w, currentReader)) return;
    }
    if (readers_.size() >= kScannedReaders) {
      entriesVisited += readers_.size();
      std::erase_if(readers_, [](const std::weak_ptr<Reader>& w) { return w.expired(); });
    }
    if (readers_.size() < kScannedReaders) {
      readers_.push_back(currentReader);
      return;
    }
    index_ = std::make_unique<Index>();
    entriesVisited += readers_.size();
    for (std::size_t i = 0; i < readers_.size(); ++i)
      if (auto r = readers_[i].lock()) index_->at[r.get()] = i;
    index_->compactAt = readers_.size() * 2;
  }
  ++entriesVisited;
  auto [it, added] = index_->at.try_emplace(key, readers_.size());
  if (!added) {
    // The same reader, or a new one where a dead one lived.
    if (!sameOwner(readers_[it->second], currentReader)) readers_[it->second] = currentReader;
    return;
  }
  readers_.push_back(currentReader);
  if (readers_.size() < index_->compactAt) return;
  // Dead readers are dropped once the entries have doubled, so each read pays for a
  // constant share of the sweep.
  entriesVisited += readers_.size();
  std::erase_if(readers_, [](const std::weak_ptr<Reader>& w) { return w.expired(); });
  index_->at.clear();
  for (std::size_t i = 0; i < readers_.size(); ++i)
    if (auto r = readers_[i].lock()) index_->at[r.get()] = i;
  index_->compactAt = std::max(kScannedReaders, readers_.size()) * 2;
}

void Observed::noteChanged() const {
  auto readers = std::move(readers_);
  readers_.clear();
  index_.reset();
  for (auto& w : readers)
    if (auto r = w.lock()) r->invalidated();
}

TrackingScope::TrackingScope(std::shared_ptr<Reader> reader) : previous_(std::move(currentReader)) {
  currentReader = std::move(reader);
}
TrackingScope::~TrackingScope() { currentReader = std::move(previous_); }

}  // namespace detail

namespace {
struct OneShot final : detail::Reader {
  std::function<void()> onChange;
  void invalidated() override {
    if (auto f = std::exchange(onChange, nullptr)) f();
  }
};
}  // namespace

Tracking track(const std::function<void()>& read, std::function<void()> onChange) {
  auto r = std::make_shared<OneShot>();
  r->onChange = std::move(onChange);
  {
    detail::TrackingScope scope(r);
    read();
  }
  return Tracking(r);
}

}  // namespace halvo::platform
