#include "drop/store/DropActivityProvider.hpp"

#include <algorithm>

#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropWording.hpp"

namespace halvo {

namespace {

double clampedShare(std::int64_t sent, std::int64_t total) {
  if (total < 1) return 0;
  return std::clamp(static_cast<double>(sent) / static_cast<double>(total), 0.0, 1.0);
}

bool settled(const DropStore::Wings& wings) {
  if (const auto* l = std::get_if<DropLink>(&wings.value)) {
    using L = DropLinkPhase::Case;
    return l->phase.kind == L::ready || l->phase.kind == L::ended || l->phase.kind == L::failed || l->phase.kind == L::removed;
  }
  const auto& t = std::get<DropTransfer>(wings.value);
  using P = DropSendPhase::Case;
  switch (t.phase.kind) {
    case P::failed:
    case P::cancelled:
    case P::unsent: return true;
    case P::uploaded: return t.phase.receipts.delivered > 0 || t.phase.receipts.saved > 0;
    default: return false;
  }
}

DropNotchActivity activityOf(const DropStore::Wings& wings) {
  if (const auto* l = std::get_if<DropLink>(&wings.value)) return {*l};
  return {std::get<DropTransfer>(wings.value)};
}

}  // namespace

bool dropArrivalWaits(DropArrivalState::Case state) {
  using A = DropArrivalState::Case;
  return state == A::downloading || state == A::savedOnOtherMac || state == A::failed || state == A::new_ || state == A::asks;
}

// ---- the activity ----

std::string DropNotchActivity::line() const {
  if (const auto* t = std::get_if<DropTransfer>(&value)) return dropStatusLine(*t);
  if (const auto* l = std::get_if<DropLink>(&value)) return dropStatusLine(*l);
  const auto& a = std::get<DropArrival>(value);
  if (a.state.kind == DropArrivalState::Case::autoSaved) return "Saved";
  switch (a.file.kind) {
    case DropFileKind::photo: return "sent you a photo";
    case DropFileKind::video: return "sent you a video";
    case DropFileKind::app: return "sent you an app";
    case DropFileKind::pdf: return "sent you a PDF";
    default: return "sent you a file";
  }
}

bool DropNotchActivity::showsSaved() const {
  if (const auto* t = std::get_if<DropTransfer>(&value))
    return t->phase.kind == DropSendPhase::Case::uploaded && t->phase.receipts.saved >= 1 &&
           t->to.kind == DropRecipient::Case::friend_;
  if (const auto* a = std::get_if<DropArrival>(&value)) return a->state.kind == DropArrivalState::Case::autoSaved;
  return false;
}

std::optional<double> DropNotchActivity::progress() const {
  if (const auto* t = std::get_if<DropTransfer>(&value)) {
    using P = DropSendPhase::Case;
    switch (t->phase.kind) {
      case P::uploaded: return 1.0;
      case P::sending:
      case P::waitingOffline: return clampedShare(t->phase.sent, t->phase.total);
      default: return 0.0;
    }
  }
  if (const auto* l = std::get_if<DropLink>(&value)) {
    using L = DropLinkPhase::Case;
    switch (l->phase.kind) {
      case L::uploading:
      case L::paused: return clampedShare(l->phase.sent, l->phase.total);
      case L::ready: return 1.0;
      default: return 0.0;
    }
  }
  return std::nullopt;
}

std::string DropNotchActivity::phaseKey() const {
  if (const auto* t = std::get_if<DropTransfer>(&value)) {
    using P = DropSendPhase::Case;
    switch (t->phase.kind) {
      case P::uploaded: return "send:" + t->id + ":up";
      case P::failed: return "send:" + t->id + ":failed";
      case P::cancelled:
      case P::unsent: return "send:" + t->id + ":stopped";
      default: return "send:" + t->id + ":going";
    }
  }
  if (const auto* l = std::get_if<DropLink>(&value)) {
    using L = DropLinkPhase::Case;
    const bool over = l->phase.kind == L::ended || l->phase.kind == L::failed || l->phase.kind == L::removed;
    return "link:" + l->id + ":" + (over ? "over" : "live");
  }
  const auto& a = std::get<DropArrival>(value);
  return a.state.kind == DropArrivalState::Case::autoSaved ? "arr:" + a.id + ":auto" : "arr:" + a.id;
}

// ---- the provider ----

DropActivityProvider::DropActivityProvider(DropStore& store, DropActivityBoard board, DropStore::Log log)
    : store_(store), board_(std::move(board)), log_(std::move(log)) {}

void DropActivityProvider::follow() {
  std::weak_ptr<bool> alive = alive_;
  watch_ = store_.objectWillChange().connect([this, alive] {
    if (!alive.lock() || updateDue_) return;
    updateDue_ = true;
    board_.schedule(0, [this, alive] {
      if (!alive.lock()) return;
      updateDue_ = false;
      update();
    });
  });
  update();
}

void DropActivityProvider::update() {
  updateWings();
  updateArrival();
}

void DropActivityProvider::updateWings() {
  const auto wings = store_.wings();
  if (!wings) {
    if (shownWings_) board_.end(std::string(kDropWingsActivity));
    shownWings_.reset();
    return;
  }
  if (wings != shownWings_) {
    board_.post(std::string(kDropWingsActivity), kDropWingsPriority, false, activityOf(*wings));
    shownWings_ = wings;
  }
  if (settled(*wings) && foldScheduledFor_ != wings) {
    foldScheduledFor_ = wings;
    std::weak_ptr<bool> alive = alive_;
    const DropStore::Wings scheduled = *wings;
    board_.schedule(kDropFoldSeconds, [this, alive, scheduled] {
      if (alive.lock()) fold(scheduled);
    });
  }
}

void DropActivityProvider::fold(const DropStore::Wings& wings) {
  const auto now = store_.wings();
  if (!now || *now != wings) return;
  store_.foldAway(wings);
  updateWings();
  updateArrival();
}

void DropActivityProvider::postArrival(const DropArrival& arrival) {
  const bool pinned = dropArrivalWaits(arrival.state.kind) || arrival.state.kind == DropArrivalState::Case::saving;
  board_.post(std::string(kDropArrivalActivity), kDropArrivalPriority, pinned, DropNotchActivity{arrival});
}

void DropActivityProvider::updateArrival() {
  if (shownArrival_) {
    const auto shown = store_.arrival(*shownArrival_);
    if (shown && (dropArrivalWaits(shown->state.kind) || shown->state.kind == DropArrivalState::Case::saving)) {
      postArrival(*shown);
      return;
    }
    const std::string id = *shownArrival_;
    shownArrival_.reset();
    if (shown && shown->state.kind == DropArrivalState::Case::saved) {
      postArrival(*shown);
      linger(id, kDropSavedLingerSeconds);
    } else {
      board_.end(std::string(kDropArrivalActivity));
    }
  }
  const auto waiting = store_.unpresentedArrivals();
  if (waiting.empty()) return;
  const DropArrival& first = waiting.front();
  store_.markPresented(first.id);
  postArrival(first);
  lingering_.reset();
  const bool waits = dropArrivalWaits(first.state.kind);
  if (waits) shownArrival_ = first.id;
  else linger(first.id, kDropAutoSavedLingerSeconds);
  if (log_)
    log_("Halvo Drop: " + dropengine::quoted(first.file.name) + " from " +
         dropengine::quoted(first.fromHandle.name + "#" + std::to_string(first.fromHandle.tag)) + " is on the notch (" +
         (waits ? "waiting for Save" : "saved by itself") + ")");
}

void DropActivityProvider::linger(const std::string& id, double seconds) {
  lingering_ = id;
  std::weak_ptr<bool> alive = alive_;
  board_.schedule(seconds, [this, alive, id] {
    if (!alive.lock()) return;
    if (lingering_ == id && !shownArrival_) {
      lingering_.reset();
      board_.end(std::string(kDropArrivalActivity));
    }
  });
}

}  // namespace halvo
