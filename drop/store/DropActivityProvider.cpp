/*
 * Mirrors the store onto the notch in two slots, one for the wings and one for an arriving file,
 * and carries out what a person does there. follow() subscribes to the store and gathers a burst
 * of changes into one deferred update(), which compares the store's present answer with what was
 * last posted and then posts, refreshes or ends. Folding and lingering run later through the
 * board's scheduler, so each callback checks that its subject still holds before it acts. handle()
 * starts store actions without awaiting them; their results come back through the store's next
 * change.
 */
#include "drop/store/DropActivityProvider.hpp"

#include <algorithm>

#include "drop/engine/DropEngineText.hpp"
#include "drop/model/DropWording.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

DropActivity activityOf(const DropStore::Wings& wings) {
  if (const auto* l = std::get_if<DropLink>(&wings.value)) return {*l};
  return {std::get<DropTransfer>(wings.value)};
}

}  // namespace

// ---- the provider ----

DropActivityProvider::DropActivityProvider(DropStore& store, DropActivityBoard board, DropStore::Log log)
    : store_(store), board_(std::move(board)), log_(std::move(log)) {}

void DropActivityProvider::follow() {
  // The callbacks can outlive the provider, so they hold a weak pointer to alive_ and return
  // before touching `this` once it has expired.
  std::weak_ptr<bool> alive = alive_;
  watch_ = store_.objectWillChange().connect([this, alive] {
    if (!alive.lock() || updateDue_) return;
    // The first change of a burst sets the flag and the later ones return above, so ten changes
    // cause one update. It is cleared before update() runs, so a change that update() itself
    // causes, such as markPresented(), schedules another run instead of being lost.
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
  // An unrelated store change leaves equal wings alone; a new receipt count makes them differ and
  // posts them again.
  if (wings != shownWings_) {
    board_.post(std::string(kDropWingsActivity), kDropWingsPriority, false, activityOf(*wings));
    shownWings_ = wings;
  }
  // One fold timer per settled value: repeated updates find it in foldScheduledFor_ and start no
  // second one, while a different settled value gets its own full delay.
  if (wings->isSettled() && foldScheduledFor_ != wings) {
    foldScheduledFor_ = wings;
    std::weak_ptr<bool> alive = alive_;
    const DropStore::Wings scheduled = *wings;
    board_.schedule(kDropFoldSeconds, [this, alive, scheduled] {
      if (alive.lock()) fold(scheduled);
    });
  }
}

void DropActivityProvider::fold(const DropStore::Wings& wings) {
  // The wings may have moved on during the delay; a timer started for an older value does nothing.
  const auto now = store_.wings();
  if (!now || *now != wings) return;
  store_.foldAway(wings);
  updateWings();
  updateArrival();
}

void DropActivityProvider::postArrival(const DropArrival& arrival) {
  // Pinned as long as the file waits or is being saved. After that it is posted unpinned, and
  // linger() takes it down.
  const bool pinned = dropArrivalWaits(arrival.state.kind) || arrival.state.kind == DropArrivalState::Case::saving;
  board_.post(std::string(kDropArrivalActivity), kDropArrivalPriority, pinned, DropActivity{arrival});
}

// One undecided arrival holds the slot: it is posted again and keeps the others back. Once it is
// decided, shownArrival_ is released, and the same pass may already present the next file in its
// place.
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
      // Saved by itself after it was seen coming in, deleted, unsent or gone: nothing is left to wait for.
      board_.end(std::string(kDropArrivalActivity));
    }
  }
  const auto waiting = store_.unpresentedArrivals();
  if (waiting.empty()) return;
  const DropArrival& first = waiting.front();
  // Marked before it is posted, so the update that this change sets off does not find the same
  // file again.
  store_.markPresented(first.id);
  postArrival(first);
  // Disarms the timer of a file that was lingering: it finds another id or none in lingering_ and
  // leaves the new activity standing.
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
    // Ends the activity just when this file is still the one lingering and no waiting file has
    // taken the slot since.
    if (lingering_ == id && !shownArrival_) {
      lingering_.reset();
      board_.end(std::string(kDropArrivalActivity));
    }
  });
}

}  // namespace halvo

namespace halvo {

namespace {

// The store's actions as the provider starts them: it never waits for their answers.
platform::Task<void> saveFromNotch(DropStore& store, std::string arrivalID) { (void)co_await store.save(std::move(arrivalID)); }

}  // namespace

// Judges by the activity the person acted on, which may be older than the store. The store action
// looks its id up again and does nothing when it is gone.
std::optional<std::string> DropActivityProvider::handle(const DropNotchAction& action, const DropActivity& activity) {
  using K = DropNotchAction::Kind;
  if (activity.link()) return "a Drop link on the notch has no " + action.logName;
  if (const auto* t = activity.sending()) {
    if (action.kind != K::cancel) return "a Drop send has no " + action.logName;
    using P = DropSendPhase::Case;
    const auto& phase = t->phase;
    const bool going = phase.kind == P::sending || phase.kind == P::waitingOffline || phase.kind == P::encrypting;
    // Uploaded, but someone has yet to save or dismiss it: with 3 people, 1 saved and 1 dismissed,
    // 2 < 3 can still be called back, while 3 of 3 is refused.
    const bool pending = phase.kind == P::uploaded && phase.receipts.saved + phase.receipts.dismissed < phase.receipts.people;
    if (!going && !pending) return t->file.name + " can no longer be called back (" + platform::asciiLowered(dropStatusLine(*t)) + ")";
    board_.run(store_.stop(t->id));
    return std::nullopt;
  }
  const DropArrival& a = *activity.arrival();
  using A = DropArrivalState::Case;
  const A state = a.state.kind;
  switch (action.kind) {
    case K::alwaysSave: board_.run(store_.setAlwaysSave(action.on, a.fromID)); return std::nullopt;
    case K::revealFile:
      if (state != A::saved && state != A::autoSaved) return a.file.name + " is not saved on this Mac yet";
      board_.reveal(std::filesystem::path(a.state.place));
      return std::nullopt;
    case K::saveFile:
      if (state != A::downloading && state != A::savedOnOtherMac && state != A::new_ && state != A::asks)
        return a.file.name + " is not waiting for Save (" + std::string(dropStatusPhrase(a.state)) + ")";
      board_.run(saveFromNotch(store_, a.id));
      return std::nullopt;
    case K::trashFile:
      if (state != A::autoSaved) return "only a file that saved itself goes to the Trash from here";
      board_.run(store_.moveToTrash(a.id));
      return std::nullopt;
    case K::fixFailure: {
      if (state != A::failed) return a.file.name + " has no problem to fix";
      // A failed arrival that carries no failure is treated as `ok`, so it can at least be
      // dismissed.
      const DropFix fix = a.state.failure ? a.state.failure->fix() : DropFix::ok;
      switch (fix) {
        case DropFix::ok:
          // Frees the slot by hand. The file is already marked as presented, so it does not come
          // back, and the next update can show another.
          shownArrival_.reset();
          board_.end(std::string(kDropArrivalActivity));
          return std::nullopt;
        case DropFix::askAgain: board_.run(store_.askAgain(a.id)); return std::nullopt;
        case DropFix::freeUpSpace: board_.open(std::string(kDropStorageSettingsURL)); return std::nullopt;
        case DropFix::tryAgain: board_.run(saveFromNotch(store_, a.id)); return std::nullopt;
        default: return std::string(title(fix)) + " is done from Settings \u203A Drop, not the notch";
      }
    }
    default: return "a file sent with Drop has no " + action.logName;
  }
}

}  // namespace halvo
