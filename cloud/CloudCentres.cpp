/*
 * Runs two kinds of download from Cloud to disk and publishes how they are going. The export
 * centre turns button presses into phases: a start passes its checks, is spawned on the run loop
 * and ends done, paused or failed, while progress comes back through the engine's callback and is
 * thinned on the way. The get-back centre keeps a state and a remembered folder per item id;
 * drag-out promises call it and read their answer from that state. The centres' own coroutines and
 * callbacks test the shared alive_ flag after a wait, before they touch members again.
 */
#include "cloud/CloudCentres.hpp"

#include "cloud/CloudExportNames.hpp"
#include "cloud/CloudSealedFile.hpp"
#include "cloud/CloudText.hpp"
#include "platform/RunLoop.hpp"

namespace halvo {

namespace fs = std::filesystem;
using Action = CloudExportFailure::Action;
using PhaseCase = CloudExportCenter::Phase::Case;

namespace {

// A spawned task's first step runs on a later turn: by then its centre may be gone.
platform::Task<void> whileAlive(std::weak_ptr<bool> alive, platform::Task<void> task) {
  // Locking keeps the flag readable, not the centre alive. The wrapped task is a member coroutine
  // with a raw this, so it may be awaited only after this test, and it must test the flag again
  // after its own waits.
  auto held = alive.lock();
  if (!held || !*held) co_return;
  co_await std::move(task);
}

// The retry's counterpart of whileAlive, needed because getBack answers a bool and whileAlive
// takes a task without a result. The flag is tested before self is touched.
platform::Task<void> getBackAgain(CloudGetBackCenter* self, CloudShelfItem again, std::shared_ptr<bool> alive) {
  if (!*alive) co_return;
  bool back = co_await self->getBack(again, std::nullopt);
  (void)back;  // the state says how it went
}

// Gives two spellings of one folder the same form for comparing: links are resolved where the path
// exists, and trailing separators go, so "/a/b/" becomes "/a/b". A bare root has no relative part,
// which ends the loop.
fs::path standardised(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::weakly_canonical(p, ec);
  if (ec) out = p.lexically_normal();
  while (out.has_relative_path() && out.filename().empty()) out = out.parent_path();
  return out;
}

}  // namespace

// ---- Export centre ----

CloudExportCenter::CloudExportCenter(Deps deps) : deps_(std::move(deps)) {
  parent.set(deps_.downloads.empty() ? userDownloadsFolder() : deps_.downloads);
}

// The engine is not owned and may go on running, so its callback is taken away here. It must
// therefore still exist at this point, unless attach(nullptr) has already let it go.
CloudExportCenter::~CloudExportCenter() {
  *alive_ = false;
  showHeld_.cancel();
  if (engine_) engine_->onProgress = nullptr;
}

// Shows a value at once and drops the held one with its timer, so that an older count cannot
// appear after a newer value. The time noted here is what show measures its next wait from.
void CloudExportCenter::showNow(const std::optional<CloudExportProgress>& next) {
  showHeld_.cancel();
  held_.reset();
  if (deps_.loop) shownAt_ = deps_.loop->clock().now();
  progress.set(next);
  if (post_) post_(next);
}

void CloudExportCenter::show(const std::optional<CloudExportProgress>& next) {
  const auto& shown = progress.peek();
  // Clearing the progress, the first showing, a change of stage, name or stopped, and the done
  // stage all make this false, so they skip the wait.
  const bool countsOnly = next && shown && next->stage == shown->stage && next->nowName == shown->nowName &&
                          next->stopped == shown->stopped && next->stage != CloudExportProgress::Stage::done;
  if (!countsOnly || !deps_.loop || !shownAt_) {
    showNow(next);
    return;
  }
  // With the last showing at 0 ms, counts that come at 30 ms are held with a timer of 70 ms;
  // counts at 60 ms replace them, and at 100 ms just the later ones are shown.
  const auto due = *shownAt_ + kCloudExportProgressEvery;
  if (deps_.loop->clock().now() >= due) {
    showNow(next);
    return;
  }
  held_ = next;
  // One timer is enough: it reads held_ when it fires, so it finds whatever was stored last.
  if (showHeld_.isPending()) return;
  std::weak_ptr<bool> weak = alive_;
  showHeld_ = deps_.loop->after(due - deps_.loop->clock().now(), [this, weak] {
    auto held = weak.lock();
    if (!held || !*held || !held_) return;
    // Moved out first because showNow takes a reference and resets held_, which would destroy the
    // value while it is still being shown.
    const std::optional<CloudExportProgress> latest = std::move(*held_);
    showNow(latest);
  });
}

// Swaps the engine and the receiver of progress; a null engine just detaches. A journal found in
// the new engine means a run was cut short, so the centre goes to paused with that run's folder
// and place. Nothing is started here.
void CloudExportCenter::attach(CloudExport* engine, std::function<void(const std::optional<CloudExportProgress>&)> post) {
  if (engine_ && engine_ != engine) engine_->onProgress = nullptr;
  engine_ = engine;
  post_ = std::move(post);
  if (!engine_) return;
  std::weak_ptr<bool> weak = alive_;
  engine_->onProgress = [this, weak](const std::optional<CloudExportProgress>& next) {
    auto held = weak.lock();
    if (!held || !*held) return;
    show(next);
  };
  auto* journals = engine_->deps().journal;
  auto journal = journals ? journals->load() : std::nullopt;
  if (!journal) return;
  // The journal names the export's own folder, while parent is the folder that holds it:
  // "/x/Downloads/Export" gives "/x/Downloads".
  parent.set(fs::path(journal->folder).parent_path());
  place.set(journal->place);
  phase.set(Phase::paused({"Download everything stopped when Halvo quit. What's already in " + journal->place + " stays there.",
                           "Resume", Action::tryNow,
                           "Halvo Cloud: download everything found halfway after a relaunch (waits for Resume)", true, true}));
  log("Halvo Cloud: download everything found halfway after a relaunch (" + std::to_string(journal->done.size()) +
      " files in; waits for Resume)");
}

// Checks in turn for an engine, an account answer, a run already going and enough room. A missing
// engine or account answer becomes a failed phase with its own sentence, while a run already going
// is left as it is.
void CloudExportCenter::startDownloadEverything() {
  if (!engine_) {
    const std::string line = "Halvo Cloud: download everything not started (the engine is not running)";
    log(line);
    phase.set(Phase::failed({"Halvo Cloud isn't running on this Mac yet, so nothing was downloaded. Sign in and try again.",
                             "Try again", Action::tryAgain, line, false, false}));
    return;
  }
  auto me = deps_.me ? deps_.me() : std::nullopt;
  if (!me) {
    const std::string line = "Halvo Cloud: download everything not started (no /me answer yet)";
    log(line);
    phase.set(Phase::failed({"Halvo doesn't know this account's Cloud yet, so nothing was downloaded. Try again in a moment.",
                             "Try again", Action::tryAgain, line, false, false}));
    return;
  }
  if (engine_->running) return;
  // Lack of room stops a fresh start only. When a journal shows an unfinished run, the start goes
  // on despite this answer and the engine decides.
  if (auto problem = engine_->roomFailure(parent.peek(), *me)) {
    auto* journals = engine_->deps().journal;
    if (!(journals && journals->load())) {
      log(problem->log);
      phase.set(Phase::failed(*problem));
      return;
    }
  }
  const std::int64_t now = deps_.nowMs ? deps_.nowMs() : 0;
  // Worked out for the log line alone; a run that counts toward the month's reading is not held
  // back by it.
  const CloudExportCost cost = exportCost(*me, now, deps_.timeZone);
  log("Halvo Cloud: download everything started (" + cloudBytesText(me->usage.keptBytes) + " to " +
      (place.peek() == "Downloads" ? std::string("Downloads") : std::string("a folder you chose")) + "; " +
      (cost.counts ? "counts toward this month's reading" : "free") + ")");
  // Set before the spawn, because the task's first step comes on a later turn and the screens
  // would show the old phase until then.
  phase.set(Phase::of(PhaseCase::running));
  platform::spawn(*deps_.loop, whileAlive(alive_, runEngine(parent.peek(), place.peek(), *me)));
}

// Carries the engine's answer into the phase: done, paused when the failure can be resumed,
// otherwise failed. The arguments are held by value since the caller has returned long before the
// run ends.
platform::Task<void> CloudExportCenter::runEngine(fs::path into, std::string words, CloudWire::Me me) {
  auto alive = alive_;
  CloudExport* engine = engine_;
  CloudExport::RunResult result = co_await engine->run(into, words, me);
  // The local copy of the flag lives in the coroutine's frame, so it can still be read when the
  // centre, and alive_ with it, is gone.
  if (!*alive) co_return;
  if (result) phase.set(Phase::of(PhaseCase::done));
  else if (result.error().resumable) phase.set(Phase::paused(result.error()));
  else phase.set(Phase::failed(result.error()));
  if (deps_.refreshMe) deps_.refreshMe();
}

// Without a folder panel or a run loop this counts as a cancelled choice, so the folder stays and
// the log says so.
void CloudExportCenter::chooseFolder() {
  if (!deps_.pick || !deps_.loop) {
    chose(std::nullopt);
    return;
  }
  platform::spawn(*deps_.loop, whileAlive(alive_, pickFolder()));
}

platform::Task<void> CloudExportCenter::pickFolder() {
  auto alive = alive_;
  const fs::path start = parent.peek();
  // A copy in the frame, so the function object lasts while the panel is open even if the centre
  // and its deps_ do not.
  auto pick = deps_.pick;
  std::optional<fs::path> chosen = co_await pick(start);
  if (!*alive) co_return;
  chose(chosen);
}

// Makes a folder the new destination and returns the centre to ready. None leaves everything as it
// was.
void CloudExportCenter::chose(const std::optional<fs::path>& chosen) {
  if (!chosen) {
    log("Halvo Cloud: download everything: folder not changed (the panel was cancelled)");
    return;
  }
  if (engine_) {
    auto* journals = engine_->deps().journal;
    if (journals && journals->load()) {
      // Another folder ends the unfinished run. If its journal stayed, the next attach would bring
      // back the old folder, and startDownloadEverything would pass over a lack of room as if
      // resuming.
      journals->remove();
      engine_->progress.reset();
      // Goes through the centre's own callback, which passes a cleared progress straight to the
      // attached receiver; the progress.set further down does not reach that receiver.
      if (engine_->onProgress) engine_->onProgress(std::nullopt);
      if (engine_->deps().log)
        engine_->deps().log("Halvo Cloud: download everything ended without finishing (what is already in the folder stays)");
    }
  }
  parent.set(*chosen);
  const fs::path downloads = deps_.downloads.empty() ? userDownloadsFolder() : deps_.downloads;
  // The folder as it was chosen names the place: a link keeps its own name, not its target's.
  fs::path own = chosen->lexically_normal();
  while (own.has_relative_path() && own.filename().empty()) own = own.parent_path();
  // The comparison follows links but the name does not: a link "Stuff" that leads to the downloads
  // folder is called "Downloads", while one that leads elsewhere is called "Stuff".
  place.set(standardised(*chosen) == standardised(downloads) ? std::string("Downloads") : own.filename().string());
  phase.set(Phase::of(PhaseCase::ready));
  // A showing still waiting would put the old run's progress back after it is cleared below.
  showHeld_.cancel();
  held_.reset();
  progress.set(std::nullopt);
  auto me = deps_.me ? deps_.me() : std::nullopt;
  auto room = deps_.room ? deps_.room(*chosen) : roomFacts(*chosen);
  // An external drive is logged without its name. When the room cannot be read, the line says
  // "this Mac" with 0 free.
  const std::string volume = !room ? std::string("this Mac") : room->startup ? room->volume : std::string("an external drive");
  log("Halvo Cloud: download everything: destination changed (" + volume + ", " + formatByteCount(room ? room->free : 0) +
      " free; needs " + cloudBytesText(me ? me->usage.keptBytes : 0) + ")");
}

std::optional<CloudExportFailure> CloudExportCenter::pendingProblem() const {
  if (!deps_.me || !deps_.me()) return std::nullopt;
  // A folder that could not be written stays the problem until another is chosen.
  const Phase& now = phase.peek();
  // Only a failure whose remedy is another folder stands here; after other failures the room is
  // simply checked anew.
  if (now.kind == Phase::Case::failed && now.failure && now.failure->action == CloudExportFailure::Action::chooseFolder)
    return now.failure;
  return roomFailure();
}

// None means either that there is room or that it cannot be told yet, because the engine or the
// account answer is missing.
std::optional<CloudExportFailure> CloudExportCenter::roomFailure() const {
  auto me = deps_.me ? deps_.me() : std::nullopt;
  if (!me || !engine_) return std::nullopt;
  return engine_->roomFailure(parent.peek(), *me);
}

std::string CloudExportCenter::nextFolderName() const {
  // A run's folder keeps the name it was given. Without progress the name is worked out from the
  // present time, so it can differ from one call to the next.
  if (progress.peek()) return progress.peek()->folderName;
  return exportFolderName(deps_.nowMs ? deps_.nowMs() : 0, deps_.timeZone);
}

void CloudExportCenter::revealInFinder() {
  fs::path target = parent.peek();
  if (progress.peek()) target /= progress.peek()->folderName;
  if (deps_.reveal) deps_.reveal(target);
  log("Halvo Cloud: download everything shown in Finder");
}

// An empty answer means the press was taken, even for a stop when nothing runs. Opening the target
// leads to the sheet while ready or running, and to the folder itself when paused, failed or done.
CloudPeekAnswer CloudExportCenter::answerExportPeek(const CloudPeekPress& press) {
  using P = CloudPeekPress::Case;
  switch (press.kind) {
    case P::stop:
      if (engine_ && engine_->running) engine_->stop();
      return {};
    case P::resume: startDownloadEverything(); return {};
    case P::openTarget:
      if (phase.peek().kind == PhaseCase::ready || phase.peek().kind == PhaseCase::running) {
        presentSheet();
        if (deps_.openCloudSettings) deps_.openCloudSettings();
        else log("Halvo Cloud: the Cloud settings did not open (no settings window here)");
      } else {
        revealInFinder();
      }
      return {};
    case P::cancel:
    case P::dismiss:
    case P::other: break;
  }
  return std::unexpected(CloudPeekRefusal::notOn("Download everything", press.name));
}

// Opens the sheet without the leftovers of an ended run: done and failed go back to ready, while
// paused and running stay so that the sheet can show them.
void CloudExportCenter::presentSheet() {
  if (phase.peek().kind == PhaseCase::done) {
    phase.set(Phase::of(PhaseCase::ready));
    showHeld_.cancel();
    held_.reset();
    progress.set(std::nullopt);
  }
  if (phase.peek().kind == PhaseCase::failed) phase.set(Phase::of(PhaseCase::ready));
  sheetShown.set(true);
}

// ---- Get back centre ----

CloudGetBackCenter::CloudGetBackCenter(Deps deps) : deps_(std::move(deps)) {}

CloudGetBackCenter::~CloudGetBackCenter() { *alive_ = false; }

// Publishes a changed copy of the whole map, so observers are told through states itself. None
// removes the item's entry.
void CloudGetBackCenter::setState(const std::string& itemId, std::optional<State> state) {
  auto next = states.peek();
  if (state) next[itemId] = std::move(*state);
  else next.erase(itemId);
  states.set(std::move(next));
}

bool CloudGetBackCenter::isGoing(const std::string& itemId) const {
  auto it = states.peek().find(itemId);
  return it != states.peek().end() && it->second.kind == State::Case::going;
}

bool CloudGetBackCenter::anyGoing() const {
  for (const auto& [id, state] : states.peek())
    if (state.kind == State::Case::going) return true;
  return false;
}

// Clears how the last get back went and, when asked, the folder remembered for the item. The
// contains test avoids publishing places when nothing in it changes.
void CloudGetBackCenter::forget(const std::string& itemId, bool alsoPlace) {
  setState(itemId, std::nullopt);
  if (alsoPlace && places.peek().contains(itemId)) {
    auto next = places.peek();
    next.erase(itemId);
    places.set(std::move(next));
  }
}

void CloudGetBackCenter::fail(const std::string& itemId, CloudExportFailure failure) {
  // Logged before the failure is moved into the state on the next line.
  log(failure.log);
  setState(itemId, State::failedWith(std::move(failure)));
}

CloudDragOutPlace CloudGetBackCenter::place(const std::string& itemId) const {
  auto it = places.peek().find(itemId);
  const fs::path target = it != places.peek().end() ? it->second : folder();
  // userDesktopFolder stands in only when no desktop function was given; a function that answers
  // none is passed on as none.
  return CloudDragOut::place(target, folder(), deps_.desktop ? deps_.desktop() : userDesktopFolder());
}

// Gets one item back and leaves the outcome in its state. The folder is the one given, else the
// one remembered, else the default. From the isGoing test to the going state there is no
// suspension, so a second call for the same item cannot slip in between.
platform::Task<bool> CloudGetBackCenter::getBack(CloudShelfItem item, std::optional<fs::path> to, bool remember) {
  const CloudShelfItem it = item;
  const std::optional<fs::path> given = to;
  const bool keepsPlace = remember;
  auto alive = alive_;
  // False without a change of state, so the download under way keeps its progress and a caller
  // that reads the state still finds it going.
  if (isGoing(it.id)) co_return false;
  fs::path target;
  if (given) target = *given;
  else if (auto known = places.peek().find(it.id); known != places.peek().end()) target = known->second;
  else target = folder();
  // Remembered before the checks below, so a retry after a failure goes to the same folder
  // although perform passes none.
  if (keepsPlace) {
    auto next = places.peek();
    next[it.id] = target;
    places.set(std::move(next));
  }
  const CloudDragOutPlace where = CloudDragOut::place(target, folder(), deps_.desktop ? deps_.desktop() : userDesktopFolder());
  const std::string tag = shortItemId(it.id);
  if (!it.name) {
    fail(it.id, {"This item's name won't open on this Mac, so Halvo can't save it under its name. Check the Cloud key in "
                 "Settings \u203a Cloud.",
                 "Open Settings", Action::useRecoveryKey,
                 "Halvo Cloud: could not get back item " + tag + " (its name would not open under this Cloud key)", false, false});
    co_return false;
  }
  if (auto room = deps_.room ? deps_.room(target) : std::nullopt) {
    // Bytes that other downloads have yet to write are counted as taken. With 10 GB free and
    // another item at 4 of 6 GB, 8 GB are available, so an item of 9 GB is refused. When the room
    // cannot be read, the check is skipped.
    std::int64_t inFlight = 0;
    for (const auto& [id, state] : states.peek())
      if (id != it.id && state.kind == State::Case::going) inFlight += state.total - state.done;
    const std::int64_t available = room->free - inFlight;
    if (it.bytes > std::max<std::int64_t>(available, 0)) {
      fail(it.id, {*it.name + " needs " + formatByteCount(it.bytes) + " and this Mac has " +
                       formatByteCount(std::max<std::int64_t>(available, 0)) + " free. It stays safe in Cloud.",
                   "Free up space\u2026", Action::freeSpace,
                   "Halvo Cloud: could not get back item " + tag + " (needs " + cloudBytesText(it.bytes) + ", " +
                       formatByteCount(available) + " free on " + room->volume + ")",
                   false, false});
      co_return false;
    }
  }
  // Each get back has an engine of its own, which the coroutine's frame keeps until the download
  // ends.
  std::unique_ptr<CloudExport> engine = deps_.engine ? deps_.engine() : nullptr;
  if (!engine) {
    fail(it.id, {"Halvo Cloud isn't answering right now, so " + *it.name + " isn't back yet. It stays safe in Cloud.",
                 "Try again", Action::tryNow,
                 "Halvo Cloud: could not get back item " + tag + " (Halvo Cloud is not started on this Mac)", false, false});
    co_return false;
  }
  log("Halvo Cloud: getting back item " + tag + " (" + cloudBytesText(it.bytes) + " to " + where.log + ")");
  setState(it.id, State::going(0, it.bytes));
  std::weak_ptr<bool> weak = alive_;
  platform::RunLoop* loop = deps_.loop;
  const std::string id = it.id;
  const std::int64_t total = it.bytes;
  // Posts each count to the run loop and carries copies of what it needs, so the centre is not
  // touched before the flag has been tested there.
  auto onBytes = [this, weak, loop, id, total](std::int64_t done) {
    loop->post([this, weak, id, total, done] {
      auto held = weak.lock();
      // A count posted just before the end can arrive after it; without the isGoing test it would
      // turn a landed or failed item back into a going one.
      if (!held || !*held || !isGoing(id)) return;
      setState(id, State::going(std::min(done, total), total));
    });
  };
  CloudExportFileResult result = co_await engine->getBack(it.id, it.isFolder, *it.name, target, where, onBytes);
  if (!*alive) co_return false;
  // Called after success and failure alike, once the engine has finished.
  if (deps_.changed) deps_.changed();
  if (!result) {
    setState(it.id, State::failedWith(result.error()));
    co_return false;
  }
  setState(it.id, State::landed(*result));
  if (keepsPlace && deps_.here) deps_.here(it.id, *result);
  co_return true;
}

// Takes the items one after another and stops at the first that does not come back, including one
// that was already going. Remembered places are dropped first, so the batch lands in the default
// folder.
platform::Task<void> CloudGetBackCenter::getBackEach(std::vector<CloudShelfItem> items) {
  const std::vector<CloudShelfItem> all = items;
  auto alive = alive_;
  for (const auto& item : all) {
    if (!isGoing(item.id)) forget(item.id, true);
    bool back = co_await getBack(item, std::nullopt);
    if (!*alive || !back) co_return;
  }
}

void CloudGetBackCenter::perform(const CloudExportFailure& failure, const CloudShelfItem& item) {
  log("Halvo Cloud: " + std::string(toString(failure.action)) + " pressed on a get back");
  switch (failure.action) {
    case Action::tryNow:
    case Action::tryAgain:
      // Removes the failure from view before the retry's first step. The failure argument is not
      // read after this, since a caller may have passed the one stored in the state.
      setState(item.id, std::nullopt);
      platform::spawn(*deps_.loop, getBackAgain(this, item, alive_));
      break;
    case Action::freeSpace:
      if (deps_.openSettingsPane) deps_.openSettingsPane("x-apple.systempreferences:com.apple.settings.Storage", "Storage settings");
      else log("Halvo Cloud: Storage settings did not open (this system has no such pane)");
      break;
    case Action::writeToUs:
      if (deps_.openDoor) deps_.openDoor(Door::writeToUs);
      break;
    case Action::chooseFolder:
    case Action::useRecoveryKey:
      if (deps_.openDoor) deps_.openDoor(Door::cloudSettings);
      break;
  }
}

// ---- Drag out ----

std::string CloudDragOut::shownName(const CloudShelfItem& item) { return cleanExportName(item.name.value_or("Untitled")); }

// Folders are settled before the name is looked at, so a folder called "photos.zip" is not taken
// for an archive.
std::string CloudDragOut::contentType(const CloudShelfItem& item) {
  if (item.isFolder) return std::string(kFolderType);
  std::string type = cloudMimeType(shownName(item));
  return type.empty() ? std::string(kDataType) : type;
}

// Code 1 carries a failure's own sentence. Code 2 covers the rest: an item still going, and one
// with no state at all.
std::optional<CloudPromiseError> CloudDragOut::promiseError(const std::optional<CloudGetBackCenter::State>& state) {
  using Case = CloudGetBackCenter::State::Case;
  if (state && state->kind == Case::done) return std::nullopt;
  if (state && state->kind == Case::failed && state->failure) return CloudPromiseError{"Halvo Cloud", 1, state->failure->sentence};
  return CloudPromiseError{"Halvo Cloud", 2, "Halvo is still getting this item back. Let it finish, then try again."};
}

platform::Task<std::optional<CloudPromiseError>> CloudFilePromise::deliver(CloudGetBackCenter& center, fs::path dropped,
                                                                          bool intoCache) {
  const fs::path target = dropped;
  const fs::path folderOf = target.parent_path();
  const bool cached = intoCache;
  const CloudShelfItem item = item_;
  CloudGetBackCenter* c = &center;
  const std::string tag = CloudGetBackCenter::shortItemId(item.id);
  auto log = [c](const std::string& line) {
    if (c->deps().log) c->deps().log(line);
  };
  if (cached) {
    log("Halvo Cloud: drag out of item " + tag + " let go on a receiver that takes its URI (fetched into the caches)");
    // While the item is going its folder is left alone, because the download under way may be
    // writing there.
    if (!c->isGoing(item.id)) {
      // The folder is this drag's own: what an earlier run left there would take the name.
      std::error_code ec;
      fs::remove_all(folderOf, ec);
      fs::create_directories(folderOf, ec);
    }
  } else {
    const auto where = CloudDragOut::place(folderOf, c->folder(), c->deps().desktop ? c->deps().desktop() : userDesktopFolder());
    log("Halvo Cloud: drag out of item " + tag + " let go (to " + where.log + ")");
  }
  // An old landed or failed state must not be read as this drag's answer. The remembered folder is
  // dropped for a real drop but kept for a fetch into the caches.
  if (!c->isGoing(item.id)) c->forget(item.id, !cached);
  bool back = co_await c->getBack(item, folderOf, !cached);
  (void)back;  // the answer is read from the item's state
  auto it = c->states.peek().find(item.id);
  std::optional<CloudGetBackCenter::State> state;
  if (it != c->states.peek().end()) state = it->second;
  std::optional<CloudPromiseError> error = CloudDragOut::promiseError(state);
  // A drop into a folder ends here with the file under the name the export gave it. Past this line
  // there is no error, so the state is set and its url is the landed file.
  if (error || !cached) co_return error;
  // The receiver is given the cache path: the file is moved there when the export chose
  // another name, and the row shows no landing in the caches.
  std::error_code ec;
  if (state->url != target) fs::rename(state->url, target, ec);
  // Done before the rename's result is looked at, so the row is cleared whether or not the file
  // could be moved.
  c->forget(item.id, false);
  if (ec) {
    log("Halvo Cloud: drag out of item " + tag + " could not be put where its URI points (" + ec.message() + ")");
    co_return CloudPromiseError{"Halvo Cloud", 1, "Halvo couldn't hand this item over. It stays safe in Cloud."};
  }
  co_return std::nullopt;
}

// Ids count up and are not reused, so a late request cannot reach another drag's promise. With 9
// entries, 7 of them ended and not delivering, the sweep leaves 2 and the new one makes 3. If none
// can go, the table grows past the limit.
std::uint64_t CloudPromiseTable::add(CloudShelfItem item) {
  if (live_.size() >= kEmptiedAt) std::erase_if(live_, [](const auto& e) { return e.second.ended && !e.second.delivering; });
  const std::uint64_t id = next_++;
  live_[id] = Entry{std::make_shared<CloudFilePromise>(std::move(item)), false, false};
  return id;
}

std::shared_ptr<CloudFilePromise> CloudPromiseTable::find(std::uint64_t id) const {
  auto it = live_.find(id);
  return it == live_.end() ? nullptr : it->second.promise;
}

void CloudPromiseTable::dragEnded(std::uint64_t id) {
  if (auto it = live_.find(id); it != live_.end()) it->second.ended = true;
}

platform::Task<std::optional<CloudPromiseError>> CloudPromiseTable::deliver(std::uint64_t id, CloudGetBackCenter& center,
                                                                           fs::path dropped, bool intoCache) {
  const std::uint64_t key = id;
  const fs::path target = dropped;
  const bool cached = intoCache;
  auto it = live_.find(key);
  if (it == live_.end())
    co_return CloudPromiseError{"Halvo Cloud", 2, "Halvo is still getting this item back. Let it finish, then try again."};
  // Keeps the sweep in add from dropping this entry while the delivery waits.
  it->second.delivering = true;
  std::shared_ptr<CloudFilePromise> promise = it->second.promise;
  std::optional<CloudPromiseError> answer = co_await promise->deliver(center, target, cached);
  // Erased by key, because the map may have changed during the wait and the iterator with it. A
  // later request for the same id finds nothing and gets the code 2 answer above.
  live_.erase(key);
  co_return answer;
}

}  // namespace halvo
