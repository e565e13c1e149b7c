/*
 * Keeps a local mirror of one DropService and turns its events into change signals, log lines and
 * answers for the notch. The constructor picks the service, attach() subscribes and takes the
 * first copy, and from then on heard() refreshes the mirror before it logs an event. The
 * asynchronous actions await the service, record a failure or log the success, and bring the
 * mirror up to date. The last phases seen decide which progress lines are new, and the sets of
 * folded, first seen and presented items decide what the notch still has to show. Without a
 * service the actions return at once.
 */
#include "drop/store/DropStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "drop/engine/DropEngine.hpp"
#include "drop/disk/DropDisk.hpp"
#include "drop/engine/DropEngineText.hpp"
#include "drop/engine/DropMime.hpp"
#include "drop/model/DropHandles.hpp"
#include "drop/model/DropTexts.hpp"

namespace halvo {

namespace {

std::string handleText(const DropHandle& h) { return h.name + "#" + std::to_string(h.tag); }

// Tells whether the field really changed, which lets refresh() stay silent when the service
// repeats itself.
template <class T>
bool assign(T& field, T value) {
  if (field == value) return false;
  field = std::move(value);
  return true;
}

}  // namespace

// One slot for the whole process: a later store finds the engine an earlier one made instead of
// starting another. It is returned by reference so that the constructor can fill it, and the
// store's destructor leaves it in place.
DropEngine*& DropStore::liveEngineSlot() {
  static DropEngine* slot = nullptr;
  return slot;
}

bool DropStore::wantsInMemoryService(const DropStoreChoice& choice) {
  // Just the exact text "1" counts. Any other value falls through to the defaults key, so "0" here
  // does not overrule a true default.
  if (choice.environment)
    if (auto fake = choice.environment(kDropFakeVariable); fake && *fake == "1") return true;
  return choice.defaultsBool && choice.defaultsBool(kDropFakeKey).value_or(false);
}

bool DropStore::dropAllowed(const DropStoreChoice& choice) {
  if (choice.bundleIdentifier != kDropBundleIdentifier) return false;
  // Without a reader for the defaults, Drop counts as not switched off.
  return !(choice.defaultsBool && choice.defaultsBool(kDropOffKey).value_or(false));
}

DropStore::DropStore(DropStoreChoice choice, Log log, std::function<bool(const std::string&)> copy)
    : log_(std::move(log)), copy_(std::move(copy)) {
  DropService* chosen = nullptr;
  // The order decides: an engine already in the slot wins even over a wish for the in-memory
  // service, and a new live engine comes last. When the in-memory service is wanted but has no
  // factory, the store stays without a service rather than falling back to the live one.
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

// Unsubscribes first, so no event reaches a store whose members are being destroyed.
DropStore::~DropStore() { watch_.reset(); }

void DropStore::attach(DropService* service) {
  service_ = service;
  if (!service_) return;
  std::weak_ptr<bool> alive = alive_;
  watch_ = service_->events().connect([this, alive](const DropEvent& event) {
    if (alive.lock()) heard(event);
  });
  // Cleared before the first refresh(), which fills the two first-seen records again from this
  // service's transfers.
  firstSeenUp_.clear();
  seenGoingUp_.clear();
  lastPhase_.clear();
  lastLinkPhase_.clear();
  refresh();
  // Takes the phases found at the start as already logged; otherwise the next event of a drop
  // uploaded long ago would report it as uploaded now.
  for (const auto& t : transfers_) lastPhase_.emplace(t.id, t.phase);
  for (const auto& l : links_) lastLinkPhase_.emplace(l.id, l.phase);
  // Files that had arrived before are never presented as new.
  for (const auto& a : arrivals_) presentedArrivals_.insert(a.id);
}

// Falls back to "this Mac" when nobody is signed in, the profile is absent or none of its Macs is
// marked as this one.
std::string DropStore::thisMacWords() const {
  if (session_.kind == DropSession::Case::signedIn && session_.me)
    for (const auto& mac : session_.me->macs)
      if (mac.isThisMac) return dropengine::quoted(mac.name) + (mac.receives ? ", the Mac that saves files" : "");
  return dropengine::quoted("this Mac");
}

void DropStore::heard(const DropEvent& event) {
  // Comes first, so that thisMacWords() and friendWith() below read the state after the event.
  refresh();
  auto say = [this](const std::string& line) {
    if (log_) log_(line);
  };
  if (const auto* a = std::get_if<DropEvent::Arrived>(&event.what)) {
    const DropArrival& arrival = a->arrival;
    say("Halvo Drop: " + dropengine::quoted(arrival.file.name) + " arrived from " +
        dropengine::quoted(handleText(arrival.fromHandle)) + " (" + thisMacWords() + "; kept until " +
        dropDayText(arrival.keptUntil, kDropLogLocale, timeZone_) + ")");
    if (arrival.state.kind == DropArrivalState::Case::autoSaved)
      say("Halvo Drop: saved " + dropengine::quoted(arrival.file.name) + " from " +
          dropengine::quoted(handleText(arrival.fromHandle)) + " to ~/Downloads/Halvo Shared/" +
          dropengine::quoted(dropSenderFolderName(arrival.fromHandle.name)) + "/ (always save from " +
          dropengine::quoted(arrival.fromHandle.name) + "; quarantined like any download)");
  } else if (const auto* t = std::get_if<DropTransfer>(&event.what)) {
    noteTransfer(*t);
  } else if (const auto* l = std::get_if<DropLink>(&event.what)) {
    noteLink(*l);
  } else if (const auto* r = std::get_if<DropRequest>(&event.what)) {
    say("Halvo Drop: friend request from " + dropengine::quoted(handleText(r->from.handle)));
  } else if (const auto* f = std::get_if<DropFriend>(&event.what)) {
    say("Halvo Drop: " + dropengine::quoted(handleText(f->handle)) + " accepted your request");
  } else if (const auto* i = std::get_if<DropGroupInvite>(&event.what)) {
    say("Halvo Drop: invited to \"" + dropengine::quoted(i->group.name) + "\" by " +
        dropengine::quoted(handleText(i->from.handle)));
  } else if (const auto* m = std::get_if<DropFriendAddedMac>(&event.what)) {
    // An id that matches no friend gets no line, since there would be no name to write.
    if (auto known = friendWith(m->friend_))
      say("Halvo Drop: " + dropengine::quoted(handleText(known->handle)) + " added a Mac (" + m->macName + "); files to " +
          dropengine::quoted(known->handle.name) + " now go to it too");
  }
}

// ---- progress lines ----

void DropStore::noteTransfer(const DropTransfer& t) {
  using P = DropSendPhase::Case;
  std::optional<DropSendPhase> before;
  if (auto it = lastPhase_.find(t.id); it != lastPhase_.end()) before = it->second;
  // Stored before the early returns, so the baseline moves on even when nothing is logged.
  lastPhase_[t.id] = t.phase;
  if (before == t.phase || t.phase.kind != P::uploaded) return;
  const DropReceipts& now = t.phase.receipts;
  const bool wasUp = before && before->kind == P::uploaded;
  // Counting from zero for a new upload lets one event write several lines: from sending straight
  // to uploaded with 1 delivered and 1 saved gives all three. Later just a rise counts: delivered
  // going from 1 to 3 of 5 writes one line, "3 of 5".
  const std::int64_t delivered = wasUp ? before->receipts.delivered : 0;
  const std::int64_t saved = wasUp ? before->receipts.saved : 0;
  const std::string label = dropengine::quoted(t.toHandle ? handleText(*t.toHandle) : t.toName);
  const std::string file = dropengine::quoted(t.file.name);
  const bool group = t.to.kind == DropRecipient::Case::group;
  if (!log_) return;
  if (!wasUp) log_("Halvo Drop: " + file + " uploaded to " + label + " (" + dropByteCountText(t.file.bytes) + ", encrypted)");
  if (now.delivered > delivered) {
    const std::string place = group ? std::to_string(now.delivered) + " of " + std::to_string(now.people) + " in " +
                                          dropengine::quoted(t.toName)
                                    : label + "'s Mac";
    log_("Halvo Drop: " + file + " delivered to " + place + " (kept until " +
         dropDayText(t.keptUntil, kDropLogLocale, timeZone_) + " or until saved)");
  }
  if (now.saved > saved) {
    const std::string who = group ? std::to_string(now.saved) + " of " + std::to_string(now.people) + " people in " +
                                        dropengine::quoted(t.toName)
                                  : dropengine::quoted(t.toName);
    log_("Halvo Drop: " + who + " saved " + file);
  }
}

void DropStore::noteLink(const DropLink& l) {
  using L = DropLinkPhase::Case;
  std::optional<DropLinkPhase> before;
  if (auto it = lastLinkPhase_.find(l.id); it != lastLinkPhase_.end()) before = it->second;
  lastLinkPhase_[l.id] = l.phase;
  if (before == l.phase) return;
  // Logs the step into ready, also for a link first seen in that phase. A change within ready,
  // such as another end time, writes nothing.
  if (l.phase.kind == L::ready && (!before || before->kind != L::ready) && log_)
    log_("Halvo Drop: " + dropengine::quoted(l.file.name) + " uploaded; the link works until " +
         dropClockText(l.phase.at, timeZone_) + " (" + dropHoursText(limits_.linkHours) + ")");
}

void DropStore::refresh() {
  if (!service_) return;
  bool changed = false;
  // `|=` and not `||`: each assign() has to run even after a change was found, or the remaining
  // fields would stay stale.
  changed |= assign(session_, service_->session());
  const bool friendsChanged = assign(friends_, service_->friends());
  const bool groupsChanged = assign(groups_, service_->groups());
  changed |= friendsChanged || groupsChanged;
  changed |= assign(recent_, service_->recent());
  changed |= assign(requests_, service_->requests());
  changed |= assign(groupInvites_, service_->groupInvites());
  changed |= assign(transfers_, service_->transfers());
  // Has to follow the copy of the transfers and precede the signal below, because listeners ask
  // wings(), which reads what is noted here.
  noteFirstSeen();
  changed |= assign(links_, service_->links());
  changed |= assign(arrivals_, service_->arrivals());
  changed |= assign(timeline_, service_->timeline());
  changed |= assign(blocked_, service_->blocked());
  changed |= assign(settings_, service_->settings());
  changed |= assign(limits_, service_->limits());
  changed |= assign(capabilities_, service_->capabilities());
  // Raised just for friends and groups, so the progress of a transfer leaves this counter alone.
  if (friendsChanged || groupsChanged) people_.set(people_.peek() + 1);
  // One signal for the whole pass, after the mirror is complete, and none when nothing differed.
  // That is why refresh() can be called after an action as well as on its event.
  if (changed) changed_.emit();
}

void DropStore::record(const DropServiceFailure& failure) {
  if (const auto* own = std::get_if<DropFailure>(&failure)) {
    // The service said its failure itself; the screens show it.
    failure_ = *own;
    changed_.emit();
    return;
  }
  // A raised error goes to the log and leaves failure_ as it was, so it does not replace a failure
  // the screens are showing.
  say("Halvo Drop: a call failed (" + std::get<DropRaisedError>(failure).description + ")");
}

// Gives a call that has no failure value, such as cancel(), the same outcome type as the others,
// so its caller has one error path. The text is copied out of the exception, which may be gone
// once the handler ends.
platform::Task<DropServiceOutcome<void>> dropCall(platform::Task<void> call) {
  std::string raised;
  try {
    co_await std::move(call);
    co_return DropServiceOutcome<void>{};
  } catch (const std::exception& e) {
    raised = e.what();
  } catch (...) {
    raised = "an error that is no exception";
  }
  co_return std::unexpected(DropServiceFailure{DropRaisedError{std::move(raised)}});
}

void DropStore::clearFailure() {
  if (!failure_) return;
  failure_.reset();
  changed_.emit();
}

// The value read from people_ is thrown away; the read ties the caller to the counter that
// refresh() raises, and it comes before the loop so that it also happens for an unknown id.
std::optional<DropFriend> DropStore::friendWith(std::string_view id) const {
  (void)people_.get();
  for (const auto& f : friends_)
    if (f.id == id) return f;
  return std::nullopt;
}

std::optional<DropGroup> DropStore::groupWith(std::string_view id) const {
  (void)people_.get();
  for (const auto& g : groups_)
    if (g.id == id) return g;
  return std::nullopt;
}

// Returns a copy, because the actions keep it across a co_await while refresh() may replace the
// list.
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
  // While a drop is not uploaded its id is the whole key. Afterwards the counts belong to it, so
  // "t1:1:0" and "t1:1:1" are folded separately and a new receipt can bring the wings back.
  // Dismissals are not part of the key.
  if (t.phase.kind != DropSendPhase::Case::uploaded) return t.id;
  return t.id + ":" + std::to_string(t.phase.receipts.delivered) + ":" + std::to_string(t.phase.receipts.saved);
}

// Decides once per id, at first sight, whether a transfer was seen going up. One that was already
// past that gets its key in firstSeenUp_, and wings() keeps quiet about it until the key changes.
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

// Picks a single item: the first transfer in list order that qualifies, and a link just when no
// transfer does.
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
        // With the setting off, a saved receipt brings no wings, while a delivery still does.
        if (t.phase.receipts.saved >= 1 && !settings_.tellMeWhenSaved) continue;
        auto first = firstSeenUp_.find(t.id);
        // Not in the map means it was seen going up, so the finished upload shows even without a
        // receipt. One first seen as "t1:1:0" stays hidden under that key and shows as "t1:1:1".
        if (first == firstSeenUp_.end()) return Wings{t};
        if (first->second == key) continue;
        if (t.phase.receipts.delivered > 0 || t.phase.receipts.saved >= 1) return Wings{t};
        continue;
      }
    }
  }
  using L = DropLinkPhase::Case;
  for (const auto& l : links_) {
    // A link is folded by its id alone, so once folded it stays away through its later phases.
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
    // Files being saved, saved by hand, deleted or unsent are left out, yet they are not marked,
    // so a later change of state can still bring them up.
    if (k == A::downloading || k == A::savedOnOtherMac || k == A::failed || k == A::new_ || k == A::asks || k == A::autoSaved)
      out.push_back(a);
  }
  // Turns the service's order around: the provider takes the front, so the file listed last is
  // presented first.
  std::reverse(out.begin(), out.end());
  return out;
}

void DropStore::markPresented(const std::string& arrivalID) {
  // The insert fails for an id already marked, so a repeat emits nothing and sets off no further
  // update.
  if (presentedArrivals_.insert(arrivalID).second) changed_.emit();
}

// Must build the same key that wings() looks up. It uses the value that was on show, not the
// present one, so a receipt that came in meanwhile is not folded with it.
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
  auto sent = co_await dropCall(service_->send(std::move(files), to));
  if (!sent) {
    record(sent.error());
    co_return std::nullopt;
  }
  // The service returned just an id; the mirror has to hold the new transfer before the loop can
  // find its name and size.
  refresh();
  for (const auto& t : transfers_)
    if (t.id == *sent) {
      const std::string who = t.toHandle ? handleText(*t.toHandle) : t.toName;
      const std::string people =
          t.to.kind == DropRecipient::Case::group ? " (" + std::to_string(t.people) + " people)" : std::string();
      if (log_)
        log_("Halvo Drop: sending " + dropengine::quoted(t.file.name) + " (" + dropByteCountText(t.file.bytes) + ") to " +
             dropengine::quoted(who) + people + (place.empty() ? std::string() : " from " + place));
      // Makes the phase announced here the baseline for noteTransfer(), so an event that repeats
      // it is not taken for a change.
      lastPhase_[t.id] = t.phase;
      break;
    }
  // The id is returned even when the mirror does not list the transfer; just the log line is then
  // skipped.
  co_return *sent;
}

platform::Task<std::optional<DropLink>> DropStore::makeLink(DropPaths files) {
  if (!service_) co_return std::nullopt;
  auto made = co_await dropCall(service_->makeLink(std::move(files)));
  if (!made) {
    record(made.error());
    co_return std::nullopt;
  }
  refresh();
  // The link is handed to the clipboard function while the file may still be uploading. Without a
  // URL nothing is copied or logged, but the link is returned all the same.
  if (made->url) {
    if (copy_) copy_(*made->url);
    if (log_)
      log_("Halvo Drop: link copied (" + DropEngine::linkLabel(made->url) + ") as soon as the server had the record; " +
           dropengine::quoted(made->file.name) + " keeps uploading");
  }
  lastLinkPhase_[made->id] = made->phase;
  co_return *made;
}

platform::Task<void> DropStore::stop(std::string transferID) {
  if (!service_) co_return;
  auto it = std::ranges::find_if(transfers_, [&](const DropTransfer& t) { return t.id == transferID; });
  if (it == transfers_.end()) co_return;
  // Copied, because a refresh() during the awaits below replaces transfers_ and would leave the
  // iterator dangling.
  const DropTransfer t = *it;
  const std::string who = dropengine::quoted(t.toHandle ? handleText(*t.toHandle) : t.toName);
  using P = DropSendPhase::Case;
  // A drop still on its way is cancelled; an uploaded one is unsent as long as someone has neither
  // saved nor dismissed it. In other phases the service is not asked and the mirror is just
  // refreshed.
  if (t.phase.kind == P::sending || t.phase.kind == P::waitingOffline || t.phase.kind == P::encrypting) {
    // Stays 0 while encrypting or without a positive total. Otherwise `sent` is capped at the
    // total, so 120 of 100 gives 100, and the product is formed in 128 bits because a large byte
    // count times 100 can overflow 64.
    std::int64_t percent = 0;
    // In whole numbers: 29 of 100 bytes stopped at 29%, where doubles floor 0.29 * 100 to 28.
    if (t.phase.kind != P::encrypting && t.phase.total >= 1 && t.phase.sent >= 0)
      percent = static_cast<std::int64_t>(static_cast<__int128>(std::min(t.phase.sent, t.phase.total)) * 100 / t.phase.total);
    auto cancelled = co_await dropCall(service_->cancel(transferID));
    if (!cancelled)
      record(cancelled.error());
    else if (log_)
      log_("Halvo Drop: cancelled " + dropengine::quoted(t.file.name) + " to " + who + " (stopped at " +
           std::to_string(percent) + "%)");
  } else if (t.phase.kind == P::uploaded && t.phase.receipts.saved + t.phase.receipts.dismissed < t.phase.receipts.people) {
    auto unsent = co_await dropCall(service_->unsend(transferID));
    if (!unsent) {
      record(unsent.error());
    } else if (log_) {
      log_("Halvo Drop: unsent " + dropengine::quoted(t.file.name) + " to " + who + " (not saved yet; removed from the server)");
    }
  }
  refresh();
  // The progress lines compare against the phase the service shows now.
  auto now = std::ranges::find_if(transfers_, [&](const DropTransfer& x) { return x.id == transferID; });
  // A transfer that has gone loses its entry, so the map does not keep phases of drops the service
  // no longer lists.
  if (now == transfers_.end()) lastPhase_.erase(transferID);
  else lastPhase_[transferID] = now->phase;
}

// Unlike stop(), it does not look at the phase but leaves it to the service to accept or refuse,
// and it tells the caller whether that worked.
platform::Task<bool> DropStore::unsend(std::string transferID) {
  if (!service_) co_return false;
  auto it = std::ranges::find_if(transfers_, [&](const DropTransfer& t) { return t.id == transferID; });
  if (it == transfers_.end()) co_return false;
  const DropTransfer t = *it;
  auto unsent = co_await dropCall(service_->unsend(transferID));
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
  // Looked up before the call, so the log can still name the file and its sender if the arrival
  // leaves the mirror meanwhile.
  const auto found = arrival(arrivalID);
  if (!found) co_return std::nullopt;
  auto saved = co_await dropCall(service_->save(arrivalID));
  if (!saved) {
    record(saved.error());
    refresh();
    co_return std::nullopt;
  }
  // Chooses just the wording of the log line; by this point the service has already saved the
  // file.
  const bool runsCode = dropKindAsksFirst(found->file.kind);
  if (log_)
    log_("Halvo Drop: saved " + dropengine::quoted(found->file.name) + " from " + dropengine::quoted(handleText(found->fromHandle)) +
         " to ~/Downloads/Halvo Shared/" + dropengine::quoted(dropSenderFolderName(found->fromHandle.name)) + "/ " +
         (runsCode ? "after asking (quarantined; macOS checks it on first open)" : "(quarantined like any download)"));
  refresh();
  co_return *saved;
}

platform::Task<std::optional<std::filesystem::path>> DropStore::dragOut(std::string arrivalID,
                                                                       std::filesystem::path destination) {
  if (!service_) co_return std::nullopt;
  const auto found = arrival(arrivalID);
  if (!found) co_return std::nullopt;
  auto saved = co_await dropCall(service_->saveDraggedOut(arrivalID, destination));
  if (!saved) {
    record(saved.error());
    co_return std::nullopt;
  }
  // The name of the enclosing folder, for the log: /tmp/Desktop/a.pdf gives "Desktop". Directly
  // under the root that name is empty, so the whole destination is written instead.
  std::string folder = destination.parent_path().filename().string();
  if (folder.empty()) folder = destination.string();
  if (log_)
    log_("Halvo Drop: " + dropengine::quoted(found->file.name) + " from " + dropengine::quoted(handleText(found->fromHandle)) +
         " dragged out to the " + dropengine::quoted(folder) + " (saved there, not in Halvo Shared)");
  refresh();
  co_return *saved;
}

platform::Task<void> DropStore::moveToTrash(std::string arrivalID) {
  if (!service_) co_return;
  const auto found = arrival(arrivalID);
  if (!found) co_return;
  auto trashed = co_await dropCall(service_->moveToTrash(arrivalID));
  if (!trashed) {
    // Nothing is logged as moved on this path; failed() records the reason and fetches the
    // arrival's present state.
    failed(trashed.error());
    co_return;
  }
  if (log_)
    log_("Halvo Drop: moved " + dropengine::quoted(found->file.name) + " from " +
         dropengine::quoted(handleText(found->fromHandle)) + " to the Trash");
  refresh();
}

platform::Task<void> DropStore::askAgain(std::string arrivalID) {
  if (!service_) co_return;
  const auto found = arrival(arrivalID);
  if (!found) co_return;
  auto asked = co_await dropCall(service_->askAgain(arrivalID));
  if (!asked) {
    failed(asked.error());
    co_return;
  }
  if (log_)
    log_("Halvo Drop: asked " + dropengine::quoted(handleText(found->fromHandle)) + " to send " +
         dropengine::quoted(found->file.name) + " again");
  refresh();
}

platform::Task<void> DropStore::setAlwaysSave(bool on, std::string friendID) {
  if (!service_) co_return;
  // Someone who is not in the friend list ends the action before the service is asked. The copy
  // also supplies the handle for the log line.
  const auto found = friendWith(friendID);
  if (!found) co_return;
  auto set = co_await dropCall(service_->setAlwaysSave(on, friendID));
  if (!set) {
    failed(set.error());
    co_return;
  }
  if (log_)
    log_("Halvo Drop: always save from " + dropengine::quoted(handleText(found->handle)) + " " + (on ? "on" : "off") +
         " (applies from the next file; apps, installers and scripts still ask)");
  refresh();
}

// The failure path of an action: the failure is recorded, then the mirror refreshed.
void DropStore::failed(const DropServiceFailure& failure) {
  record(failure);
  // The call may have changed the item before it failed, so the mirror is fetched again here too.
  refresh();
}

// ---- opening what arrived ----

DropFileOpener DropFileOpener::onDisk(Check open, std::function<void(const std::filesystem::path&)> reveal,
                                      std::filesystem::path home) {
  DropFileOpener opener;
  // Through links, as the file manager looks: a link whose file has gone is gone.
  opener.exists = [](const std::filesystem::path& file) {
    // The error_code overload keeps a failed lookup from throwing out of openArrival().
    std::error_code error;
    return std::filesystem::exists(std::filesystem::status(file, error));
  };
  opener.isQuarantined = [](const std::filesystem::path& file) { return DropQuarantine::read(file).has_value(); };
  opener.quarantine = [](const std::filesystem::path& file) {
    return DropQuarantine::apply(file, "Halvo", std::chrono::system_clock::now());
  };
  opener.runsCode = [](const std::filesystem::path& file) {
    struct stat about {};
    // One execute bit is enough, whoever it belongs to. Folders usually carry these bits as well,
    // so a received folder normally counts as code and is shown rather than opened.
    if (::stat(file.c_str(), &about) == 0 && (about.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return true;
    if (dropMimeRunsCode(dropMimeType(file.filename().string()))) return true;
    // A program or a script whatever its name says: ELF, PE ("MZ") or a "#!" line.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    char head[4] = {};
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // The view covers just the bytes really read: `got` is negative on an error and below 4 for a
    // tiny file, so an empty file matches none of the marks.
    const std::string_view start(head, got > 0 ? std::size_t(got) : 0);
    return start.starts_with("\x7f" "ELF") || start.starts_with("MZ") || start.starts_with("#!");
  };
  opener.disarm = [](const std::filesystem::path& file) -> std::optional<std::string> {
    // Leaves read permission alone for everyone, which drops the write bits along with the execute
    // bits.
    if (::chmod(file.c_str(), S_IRUSR | S_IRGRP | S_IROTH) == 0) return std::nullopt;
    return std::generic_category().message(errno);
  };
  opener.open = std::move(open);
  opener.reveal = std::move(reveal);
  opener.home = std::move(home);
  return opener;
}

// These failures arise in the store, not in the service, so their log line is written here, unlike
// in record(). An equal failure reported again gives a second line but no second change signal.
void DropStore::report(const DropFailure& failure) {
  if (log_) log_(failure.logLine(timeZone_));
  if (failure_ != failure) {
    failure_ = failure;
    changed_.emit();
  }
}

// Returns true just when the file was handed over for opening; showing it in the file manager
// counts as false. The checks run in a fixed order: the file is there, it is not code, and then it
// is opened.
bool DropStore::openArrival(const std::string& arrivalID) {
  const auto found = arrival(arrivalID);
  using A = DropArrivalState::Case;
  if (!found || (found->state.kind != A::saved && found->state.kind != A::autoSaved)) return false;
  const std::filesystem::path location = found->state.place;
  const DropFile& file = found->file;
  // An opener without this check is treated as if the file had gone, so nothing further down runs
  // on a place nobody looked at.
  if (!opener_.exists || !opener_.exists(location)) {
    std::string path = location.string();
    const std::string home = opener_.home.string();
    // The prefix is compared with its slash, so it ends at a whole folder name: with home
    // /home/me, /home/me/a.pdf becomes ~/a.pdf, while /home/media/a.pdf stays as it is.
    if (!home.empty() && (path == home || path.starts_with(home + "/"))) path = "~" + path.substr(home.size());
    report(DropFailure::openFailed(file, true, "not at " + dropengine::quoted(path) + " anymore: moved, renamed or deleted"));
    return false;
  }
  // One sign is enough: the recorded kind, the name it was sent under, the name it has on disk,
  // which may differ, or the file itself. The test that reads the disk comes last and is skipped
  // once another has matched.
  if (dropKindAsksFirst(file.kind) || dropNameRunsCode(file.name) || dropNameRunsCode(location.filename().string()) ||
      (opener_.runsCode && opener_.runsCode(location))) {
    // A lost flag has to be back before the file is shown. If setting it fails, or there is no
    // function to set it, the method stops here with a failure.
    if (opener_.isQuarantined && !opener_.isQuarantined(location)) {
      const auto refused = opener_.quarantine ? opener_.quarantine(location) : std::optional<std::string>("no way to set it");
      if (refused) {
        report(DropFailure::openFailed(file, false, "the quarantine flag was gone and could not be set again: " + *refused));
        return false;
      }
      if (log_) log_("Halvo Drop: " + dropengine::quoted(file.name) + " had lost its quarantine flag; set it again before opening");
    }
    // Nothing on this system checks a downloaded program before it runs, and the desktop's
    // opener may run a script or a launcher: it is shown, never opened, and cannot be run
    // from the file manager by a double click either.
    if (opener_.disarm)
      if (auto refused = opener_.disarm(location); refused && log_)
        log_("Halvo Drop: " + dropengine::quoted(file.name) + " could not be made read-only (" + *refused + ")");
    if (opener_.reveal) opener_.reveal(location);
    if (log_)
      log_("Halvo Drop: showed " + dropengine::quoted(file.name) + " from " + dropengine::quoted(handleText(found->fromHandle)) +
           " in the file manager (received apps, installers and scripts are never opened here)");
    return false;
  }
  // Reached by files that showed none of the signs above. A missing open function is reported the
  // same way as a refusal.
  if (!opener_.open || !opener_.open(location)) {
    report(DropFailure::openFailed(file, false, "macOS did not open it; no app for this kind of file, or it refused"));
    return false;
  }
  if (log_)
    log_("Halvo Drop: opened " + dropengine::quoted(file.name) + " from " + dropengine::quoted(handleText(found->fromHandle)));
  return true;
}

}  // namespace halvo
