#include "drop/store/DropStore.hpp"

#include <algorithm>

#include "drop/engine/DropEngine.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropHandles.hpp"
#include "drop/model/DropTexts.hpp"

namespace halvo {

namespace {

std::string handleText(const DropHandle& h) { return h.name + "#" + std::to_string(h.tag); }

template <class T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

}  // namespace

DropEngine*& DropStore::liveEngineSlot() {
  static DropEngine* slot = nullptr;
  return slot;
}

bool DropStore::wantsInMemoryService(const DropStoreChoice& choice) {
  if (choice.environment)
    if (auto fake = choice.environment(kDropFakeVariable); fake && *fake == "1") return true;
  return choice.defaultsBool && choice.defaultsBool(kDropFakeKey).value_or(false);
}

bool DropStore::dropAllowed(const DropStoreChoice& choice) {
  if (choice.bundleIdentifier != kDropBundleIdentifier) return false;
  return !(choice.defaultsBool && choice.defaultsBool(kDropOffKey).value_or(false));
}

DropStore::DropStore(DropStoreChoice choice, Log log, std::function<void(const std::string&)> copy)
    : log_(std::move(log)), copy_(std::move(copy)) {
  DropService* chosen = nullptr;
  if (liveEngineSlot()) {
    chosen = liveEngineSlot();
  } else if (wantsInMemoryService(choice)) {
    const auto start = choice.environment ? choice.environment(kDropFakeStartVariable) : std::nullopt;
    if (choice.makeInMemory) inMemory_ = choice.makeInMemory(FakeDropService::startNamed(start.value_or("")));
    chosen = inMemory_.get();
  } else if (dropAllowed(choice) && choice.makeLiveEngine) {
    liveEngineSlot() = choice.makeLiveEngine();
    chosen = liveEngineSlot();
  }
  attach(chosen);
}

DropStore::~DropStore() { watch_.reset(); }

void DropStore::attach(DropService* service) {
  service_ = service;
  if (!service_) return;
  std::weak_ptr<bool> alive = alive_;
  watch_ = service_->events().connect([this, alive](const DropEvent& event) {
    if (alive.lock()) heard(event);
  });
  firstSeenUp_.clear();
  seenGoingUp_.clear();
  refresh();
  // Files that had arrived before are never presented as new.
  for (const auto& a : arrivals_) presentedArrivals_.insert(a.id);
}

void DropStore::heard(const DropEvent& event) {
  std::string line;
  if (const auto* a = std::get_if<DropEvent::Arrived>(&event.what))
    line = "Halvo Drop: " + dropengine::quoted(a->arrival.file.name) + " arrived from " +
           dropengine::quoted(handleText(a->arrival.fromHandle));
  else if (const auto* r = std::get_if<DropRequest>(&event.what))
    line = "Halvo Drop: friend request from " + dropengine::quoted(handleText(r->from.handle));
  else if (const auto* f = std::get_if<DropFriend>(&event.what))
    line = "Halvo Drop: " + dropengine::quoted(handleText(f->handle)) + " accepted your request";
  else if (const auto* i = std::get_if<DropGroupInvite>(&event.what))
    line = "Halvo Drop: invited to the group " + dropengine::quoted(i->group.name) + " by " +
           dropengine::quoted(handleText(i->from.handle));
  if (!line.empty() && log_) log_(line);
  refresh();
}

void DropStore::refresh() {
  if (!service_) return;
  bool changed = false;
  changed |= assign(session_, service_->session());
  changed |= assign(friends_, service_->friends());
  changed |= assign(groups_, service_->groups());
  changed |= assign(recent_, service_->recent());
  changed |= assign(requests_, service_->requests());
  changed |= assign(groupInvites_, service_->groupInvites());
  changed |= assign(transfers_, service_->transfers());
  noteFirstSeen();
  changed |= assign(links_, service_->links());
  changed |= assign(arrivals_, service_->arrivals());
  changed |= assign(timeline_, service_->timeline());
  changed |= assign(blocked_, service_->blocked());
  changed |= assign(settings_, service_->settings());
  changed |= assign(limits_, service_->limits());
  changed |= assign(capabilities_, service_->capabilities());
  if (changed) changed_.emit();
}

void DropStore::record(const DropFailure& failure) {
  failure_ = failure;
  changed_.emit();
}

std::optional<DropFriend> DropStore::friendWith(std::string_view id) const {
  for (const auto& f : friends_)
    if (f.id == id) return f;
  return std::nullopt;
}

std::optional<DropGroup> DropStore::groupWith(std::string_view id) const {
  for (const auto& g : groups_)
    if (g.id == id) return g;
  return std::nullopt;
}

std::optional<DropArrival> DropStore::arrival(std::string_view id) const {
  for (const auto& a : arrivals_)
    if (a.id == id) return a;
  return std::nullopt;
}

bool DropStore::liveCapabilities() const {
  return service_ && session_.kind == DropSession::Case::signedIn && capabilities_.friends;
}

// ---- wings and arrivals on the notch ----

std::string DropStore::stateKey(const DropTransfer& t) {
  if (t.phase.kind != DropSendPhase::Case::uploaded) return t.id;
  return t.id + ":" + std::to_string(t.phase.receipts.delivered) + ":" + std::to_string(t.phase.receipts.saved);
}

void DropStore::noteFirstSeen() {
  using P = DropSendPhase::Case;
  for (const auto& t : transfers_) {
    if (firstSeenUp_.count(t.id) || seenGoingUp_.count(t.id)) continue;
    if (t.phase.kind == P::sending || t.phase.kind == P::waitingOffline || t.phase.kind == P::encrypting)
      seenGoingUp_.insert(t.id);
    else
      firstSeenUp_[t.id] = t.phase.kind == P::uploaded ? stateKey(t) : t.id;
  }
}

std::optional<DropStore::Wings> DropStore::wings() const {
  using P = DropSendPhase::Case;
  for (const auto& t : transfers_) {
    switch (t.phase.kind) {
      case P::sending:
      case P::waitingOffline:
      case P::encrypting: return Wings{t};
      case P::failed:
      case P::cancelled:
      case P::unsent: continue;
      case P::uploaded: {
        const std::string key = stateKey(t);
        if (foldedAway_.count(key)) continue;
        if (t.phase.receipts.saved >= 1 && !settings_.tellMeWhenSaved) continue;
        auto first = firstSeenUp_.find(t.id);
        if (first == firstSeenUp_.end()) return Wings{t};
        if (first->second == key) continue;
        if (t.phase.receipts.delivered > 0 || t.phase.receipts.saved >= 1) return Wings{t};
        continue;
      }
    }
  }
  using L = DropLinkPhase::Case;
  for (const auto& l : links_) {
    if (foldedAway_.count(l.id)) continue;
    if (l.phase.kind == L::uploading || l.phase.kind == L::paused || l.phase.kind == L::ready || l.phase.kind == L::preparing)
      return Wings{l};
  }
  return std::nullopt;
}

std::vector<DropArrival> DropStore::unpresentedArrivals() const {
  using A = DropArrivalState::Case;
  std::vector<DropArrival> out;
  for (const auto& a : arrivals_) {
    if (presentedArrivals_.count(a.id)) continue;
    const A k = a.state.kind;
    if (k == A::downloading || k == A::savedOnOtherMac || k == A::failed || k == A::new_ || k == A::asks || k == A::autoSaved)
      out.push_back(a);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

void DropStore::markPresented(const std::string& arrivalID) {
  if (presentedArrivals_.insert(arrivalID).second) changed_.emit();
}

void DropStore::foldAway(const Wings& w) {
  std::string key;
  if (const auto* l = std::get_if<DropLink>(&w.value)) key = l->id;
  else {
    const auto& t = std::get<DropTransfer>(w.value);
    key = t.phase.kind == DropSendPhase::Case::uploaded ? stateKey(t) : t.id;
  }
  if (foldedAway_.insert(key).second) changed_.emit();
}

// ---- actions ----

platform::Task<std::optional<std::string>> DropStore::send(DropPaths files, DropRecipient to, std::string place) {
  if (!service_) co_return std::nullopt;
  auto sent = co_await service_->send(std::move(files), to);
  if (!sent) {
    record(sent.error());
    co_return std::nullopt;
  }
  refresh();
  for (const auto& t : transfers_)
    if (t.id == *sent) {
      const std::string who = t.toHandle ? handleText(*t.toHandle) : t.toName;
      const std::string people =
          t.to.kind == DropRecipient::Case::group ? " (" + std::to_string(t.people) + " people)" : std::string();
      if (log_)
        log_("Halvo Drop: sending " + dropengine::quoted(t.file.name) + " (" + dropByteCountText(t.file.bytes) + ") to " +
             dropengine::quoted(who) + people + (place.empty() ? std::string() : " from " + place));
      break;
    }
  co_return *sent;
}

platform::Task<std::optional<DropLink>> DropStore::makeLink(DropPaths files) {
  if (!service_) co_return std::nullopt;
  auto made = co_await service_->makeLink(std::move(files));
  if (!made) {
    record(made.error());
    co_return std::nullopt;
  }
  refresh();
  if (made->url) {
    if (copy_) copy_(*made->url);
    if (log_)
      log_("Halvo Drop: link copied (" + DropEngine::linkLabel(made->url) + ") as soon as the server had the record; " +
           dropengine::quoted(made->file.name) + " keeps uploading");
  }
  co_return *made;
}

platform::Task<void> DropStore::cancel(std::string transferID) {
  if (!service_) co_return;
  auto it = std::ranges::find_if(transfers_, [&](const DropTransfer& t) { return t.id == transferID; });
  if (it == transfers_.end()) co_return;
  const DropTransfer t = *it;
  const std::string who = dropengine::quoted(t.toHandle ? handleText(*t.toHandle) : t.toName);
  using P = DropSendPhase::Case;
  if (t.phase.kind == P::sending || t.phase.kind == P::waitingOffline || t.phase.kind == P::encrypting) {
    std::int64_t percent = 0;
    if (t.phase.total >= 1 && t.phase.sent >= 0)
      percent = static_cast<std::int64_t>(std::min(1.0, static_cast<double>(t.phase.sent) / static_cast<double>(t.phase.total)) * 100);
    co_await service_->cancel(transferID);
    if (log_)
      log_("Halvo Drop: cancelled " + dropengine::quoted(t.file.name) + " to " + who + " (stopped at " +
           std::to_string(percent) + "%)");
    refresh();
    co_return;
  }
  if (t.phase.kind == P::uploaded && t.phase.receipts.saved + t.phase.receipts.dismissed < t.phase.receipts.people) {
    auto unsent = co_await service_->unsend(transferID);
    if (!unsent) {
      record(unsent.error());
    } else if (log_) {
      log_("Halvo Drop: unsent " + dropengine::quoted(t.file.name) + " to " + who + " (not saved yet; removed from the server)");
    }
    refresh();
  }
}

platform::Task<bool> DropStore::unsend(std::string transferID) {
  if (!service_) co_return false;
  auto it = std::ranges::find_if(transfers_, [&](const DropTransfer& t) { return t.id == transferID; });
  if (it == transfers_.end()) co_return false;
  const DropTransfer t = *it;
  auto unsent = co_await service_->unsend(transferID);
  if (!unsent) {
    record(unsent.error());
    refresh();
    co_return false;
  }
  if (log_)
    log_("Halvo Drop: unsent " + dropengine::quoted(t.file.name) + " to " +
         dropengine::quoted(t.toHandle ? handleText(*t.toHandle) : t.toName) + " (not saved yet; removed from the server)");
  refresh();
  co_return true;
}

platform::Task<std::optional<std::filesystem::path>> DropStore::save(std::string arrivalID) {
  if (!service_) co_return std::nullopt;
  const auto found = arrival(arrivalID);
  if (!found) co_return std::nullopt;
  auto saved = co_await service_->save(arrivalID);
  if (!saved) {
    record(saved.error());
    refresh();
    co_return std::nullopt;
  }
  const bool runsCode = dropKindRunsCode(found->file.kind);
  if (log_)
    log_("Halvo Drop: saved " + dropengine::quoted(found->file.name) + " from " + dropengine::quoted(handleText(found->fromHandle)) +
         " to ~/Downloads/Halvo Shared/" + dropengine::quoted(dropSenderFolderName(found->fromHandle.name)) + "/ " +
         (runsCode ? "after asking (quarantined; macOS checks it on first open)" : "(quarantined like any download)"));
  refresh();
  co_return *saved;
}

}  // namespace halvo
