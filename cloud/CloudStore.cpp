/*
 * Holds the state of keeping files in Cloud and carries out the buttons shown for it. keep queues
 * files, and a single drain coroutine hands them to the engine one by one and refreshes the
 * account after each. Progress comes in through receiveProgress, which ties an item to its
 * original on disk and passes it on to showKeeping. That original is what removeOriginal moves to
 * the Trash and putBack restores. Work that finishes later checks the shared alive_ flag before it
 * touches the store.
 */
#include "cloud/CloudStore.hpp"

#include <sys/stat.h>

#include "cloud/CloudKeep.hpp"
#include "cloud/CloudText.hpp"
#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace fs = std::filesystem;

// One value that is not text makes the whole map read as empty, not just that entry.
std::map<std::string, std::string> CloudHerePaths::read(const platform::UserDefaults& defaults) {
  std::map<std::string, std::string> out;
  auto dict = defaults.dictionaryForKey(kCloudHerePathsKey);
  if (!dict) return out;
  for (const auto& [id, value] : *dict) {
    const std::string* path = value.asString();
    if (path == nullptr) return {};
    out[id] = *path;
  }
  return out;
}

namespace {
// Replaces the stored dictionary as a whole, so a caller has to read the current map first and
// write it back with its change.
void writeHerePaths(const std::map<std::string, std::string>& paths, platform::UserDefaults& defaults) {
  platform::PlistDict dict;
  for (const auto& [id, path] : paths) dict[id] = platform::PlistValue(path);
  defaults.set(kCloudHerePathsKey, platform::PlistValue(std::move(dict)));
}
bool fileExists(const fs::path& path) {
  // stat follows links, so a link whose target is gone counts as absent. A folder counts as
  // existing.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}
}  // namespace

void CloudHerePaths::remember(std::string_view itemId, const fs::path& path, platform::UserDefaults& defaults) {
  auto paths = read(defaults);
  paths[std::string(itemId)] = path.string();
  writeHerePaths(paths, defaults);
}

void CloudHerePaths::forget(std::string_view itemId, platform::UserDefaults& defaults) {
  auto paths = read(defaults);
  if (paths.erase(std::string(itemId)) == 0) return;
  writeHerePaths(paths, defaults);
}

// The disk is asked on each call. A path whose file has gone gives none but stays remembered, so
// the copy is found again if the file returns.
std::optional<fs::path> CloudHerePaths::copyURL(std::string_view itemId, const platform::UserDefaults& defaults) {
  auto paths = read(defaults);
  auto it = paths.find(std::string(itemId));
  if (it == paths.end() || !fileExists(it->second)) return std::nullopt;
  return fs::path(it->second);
}

CloudStore::CloudStore(platform::RunLoop& loop, platform::UserDefaults& defaults, Trash trash)
    : loop_(loop), defaults_(defaults), trash_(std::move(trash)) {}

// Coroutines and posted closures hold their own share of the flag, so they can still read it once
// the store is gone and then stop.
CloudStore::~CloudStore() {
  *alive_ = false;
  showKeepHeld_.cancel();
}

void CloudStore::writeLog(const std::string& line) const {
  if (log) log(line);
  else platform::Log::line(line);
}

void CloudStore::sayLine(const std::string& line) const {
  if (say) say(line);
}

bool CloudStore::showsKeepTarget() const { return me.get().has_value() && Settings::read(defaults_, Settings::cloudKeepInBay); }

// None means the files were queued, not that they were kept: a keep that fails later is reported
// by drain. A returned failure means none of the files was queued.
std::optional<CloudFailure> CloudStore::keep(std::vector<fs::path> urls) {
  if (urls.empty()) return std::nullopt;
  if (!me.peek()) {
    CloudFailure f = CloudFailure::notAnswering(
        "Halvo Cloud: server did not answer (Keep in Cloud was used before Halvo knew this account's Cloud)");
    writeLog(f.log);
    return f;
  }
  if (cloudStateWords(*me.peek()).locked) {
    std::optional<std::string> name;
    // Only a lone file is named in the locked failure; a drop of several goes without a name.
    if (urls.size() == 1) name = urls.front().filename().string();
    CloudFailure f = lockedFailure(*me.peek(), name);
    writeLog(f.log);
    return f;
  }
  if (engine == nullptr) {
    CloudFailure f = CloudFailure::notAnswering("Halvo Cloud: server did not answer (the keep engine is not running)");
    writeLog(f.log);
    return f;
  }
  // Queued before the running check: a drain already under way reads the list anew on each turn
  // and picks these up, so a second one is never started beside it.
  waiting.modify([&](std::vector<fs::path>& list) { list.insert(list.end(), urls.begin(), urls.end()); });
  if (!running_) {
    running_ = true;
    platform::spawn(loop_, drain());
  }
  return std::nullopt;
}

platform::Task<void> CloudStore::drain() {
  // Held in the coroutine's own frame, because after a co_await the store and its alive_ member
  // may no longer exist.
  std::shared_ptr<bool> alive = alive_;
  while (*alive && engine != nullptr && !waiting.peek().empty()) {
    fs::path url = waiting.peek().front();
    // Taken off before the wait, so the list holds just the files not yet started. The one in hand
    // is in current_, where receiveProgress looks for it.
    waiting.modify([](std::vector<fs::path>& list) { list.erase(list.begin()); });
    current_ = url;
    CloudKeep* keeper = engine;
    CloudKeepOutcome outcome = co_await keeper->keep(url);
    if (!*alive) co_return;
    current_.reset();
    if (!outcome) {
      const CloudFailure& f = outcome.error();
      if (lastFailure.peek() != f) lastFailure.set(f);
      // Being offline gets only a spoken sentence. Other failures are posted with the file's
      // details so that answerKeepFailure can act on them, if there is someone to post to.
      if (postFailure && f.kind != CloudFailure::Kind::offline) {
        std::optional<std::int64_t> bytes;
        std::error_code ec;
        auto size = fs::file_size(url, ec);
        // A size that cannot be read, as when the file has vanished, is left out and does not stop
        // the report.
        if (!ec) bytes = static_cast<std::int64_t>(size);
        CloudKeepFailed failed{f, url.filename().string(), bytes, url.string()};
        shownFailure.set(failed);
        postFailure(failed);
      } else {
        sayLine(f.sentence);
      }
      // Without the Cloud key no file of the drop can be kept: the rest are not tried one
      // by one, each to fail the same way; one line says how many went with it.
      if (f.kind == CloudFailure::Kind::noKey || f.kind == CloudFailure::Kind::needsVault) {
        if (const auto rest = waiting.peek().size(); rest > 0) {
          // Emptying the list also ends the loop, after one last account refresh.
          waiting.set({});
          writeLog("Halvo Cloud: " + std::to_string(rest) + " more " + (rest == 1 ? "file" : "files") +
                   " not kept (no Cloud key on this Mac yet; nothing uploaded)");
        }
      }
    }
    // Runs after a failed keep too, and the next file waits for it.
    co_await refreshMe();
    if (!*alive) co_return;
  }
  // Nothing suspends between the loop's last test and this line, so a file queued from the same
  // loop either is seen by that test or starts a new drain.
  running_ = false;
}

platform::Task<void> CloudStore::refreshMe() {
  if (api == nullptr) co_return;
  std::shared_ptr<bool> alive = alive_;
  CloudCallResult<CloudWire::Me> answer = co_await api->me();
  if (!*alive) co_return;
  if (!answer) {
    // Only meFailure changes here; the record in me stays as it was.
    meFailure.set(answer.error());
    writeLog("Halvo Cloud: account not refreshed (" + answer.error().description() + "); the bay keeps what it last knew");
    co_return;
  }
  meFailure.set(std::nullopt);
  apply(std::move(*answer));
}

void CloudStore::apply(std::optional<CloudWire::Me> record) {
  // The new record is set before the locked pane is closed, so whoever hears of the closing
  // already finds the new account state.
  me.set(record);
  if (lockedDrop.peek() && (!record || !cloudStateWords(*record).locked)) (void)answerLocked(std::nullopt);
}

void CloudStore::receiveProgress(const std::optional<CloudKeepProgress>& progress) {
  // The first pairing stands: an item that already has an original is not given another by later
  // reports.
  if (progress && current_ && !originals.peek().contains(progress->itemId)) {
    // Only the keep the drain is waiting for has this file as its original; a resumed
    // keep reporting meanwhile has none here.
    if (engine != nullptr && engine->userKeepId() == progress->itemId) {
      originals.modify([&](auto& map) { map[progress->itemId] = *current_; });
    }
  }
  if (progress && progress->stage == CloudKeepProgress::Stage::kept) {
    // The path is remembered only at the kept stage, so a keep that stops halfway leaves no claim
    // of a copy here.
    auto it = originals.peek().find(progress->itemId);
    if (it != originals.peek().end()) rememberHerePath(progress->itemId, it->second, defaults_);
  }
  showKeeping(progress);
}

// Limits how often bare count changes are shown. A new item, a change of stage or pause, the kept
// stage and the end of a keep go through at once.
void CloudStore::showKeeping(const std::optional<CloudKeepProgress>& progress) {
  const auto& shown = keeping.peek();
  const bool countsOnly = progress && shown && progress->itemId == shown->itemId && progress->stage == shown->stage &&
                          progress->paused == shown->paused && progress->stage != CloudKeepProgress::Stage::kept;
  const auto now = loop_.clock().now();
  if (countsOnly && keepShownAt_ && now < *keepShownAt_ + kCloudKeepProgressEvery) {
    // Only the latest held report matters. Say one was shown at 0 and others come at 0.2 and 0.7
    // of the interval: the first sets a timer for the remaining 0.8, the second just replaces the
    // held value, and the timer shows the second.
    keepHeld_ = progress;
    if (showKeepHeld_.isPending()) return;
    std::weak_ptr<bool> weak = alive_;
    showKeepHeld_ = loop_.after(*keepShownAt_ + kCloudKeepProgressEvery - now, [this, weak] {
      auto held = weak.lock();
      if (!held || !*held || !keepHeld_) return;
      // Moved into a local first, since showKeeping takes a reference and resets keepHeld_ before
      // it is done with the value.
      const std::optional<CloudKeepProgress> latest = std::move(*keepHeld_);
      showKeeping(latest);
    });
    return;
  }
  // Drops the held counts, so an older report cannot appear after this newer one.
  showKeepHeld_.cancel();
  keepHeld_.reset();
  keepShownAt_ = now;
  keeping.set(progress);
  if (post) post(progress);
}

void CloudStore::stopKeeping() {
  // Only leaves a request in the engine's set; what is shown changes when the engine next reports.
  if (keeping.peek() && engine != nullptr) engine->stopping.insert(keeping.peek()->itemId);
}

bool CloudStore::isTrashed(std::string_view itemId) const { return trashed.peek().contains(std::string(itemId)); }

bool CloudStore::originalExists(std::string_view itemId) const {
  auto it = originals.peek().find(std::string(itemId));
  return it != originals.peek().end() && fileExists(it->second);
}

// Settings and state in memory are checked first, and the disk is asked last.
bool CloudStore::canOfferRemove(std::string_view itemId) const {
  if (!Settings::read(defaults_, Settings::cloudOfferRemove)) return false;
  const auto& k = keeping.peek();
  if (!k || k->itemId != itemId) return false;
  if (k->stage != CloudKeepProgress::Stage::kept) return false;
  if (isTrashed(itemId)) return false;
  return originalExists(itemId);
}

// True means the move was attempted, not that it worked. The outcome arrives later through the log
// and the spoken line, and only a success is entered in trashed.
bool CloudStore::removeOriginal(std::string_view itemId) {
  const auto& k = keeping.peek();
  const std::string words = std::string(k && k->isFolder ? "folder" : "file") + " " + cloudItemLogTag(itemId);
  // The checked keep must be this item's: a kept progress of another item says nothing
  // about this original.
  if (!k || k->stage != CloudKeepProgress::Stage::kept || k->itemId != itemId || !originalExists(itemId)) {
    writeLog("Halvo Cloud: " + words + " not removed from this Mac (not checked yet, or the original is gone)");
    return false;
  }
  const std::string id(itemId);
  const fs::path original = originals.peek().at(id);
  const std::string sizeText = formatByteCount(k->realBytes);
  // Without a Trash function the result is a not_supported error, which takes the same path as a
  // refusal by the Trash.
  auto moved = trash_ ? trash_(original) : platform::Result<fs::path, std::error_code>(std::unexpected(std::make_error_code(std::errc::not_supported)));
  std::shared_ptr<bool> alive = alive_;
  // Captures copies, because the keep on show may be another one, or none, by the time this runs.
  loop_.post([this, alive, id, words, sizeText, moved] {
    if (!*alive) return;
    if (moved) {
      trashed.modify([&](auto& map) { map[id] = *moved; });
      writeLog("Halvo Cloud: removed " + words + " from this Mac (moved to the Trash; still kept in Cloud)");
      sayLine("Moved to the Trash. Empty it to free " + sizeText + " on this Mac.");
    } else {
      writeLog("Halvo Cloud: " + words + " not removed from this Mac (the Trash refused it: " + std::to_string(moved.error().value()) + ")");
      sayLine("Halvo couldn't move it to the Trash, so it stays on this Mac. It's kept in Cloud too.");
    }
  });
  return true;
}

// Needs both the place in the Trash and the original's place, so it can undo only a removal
// recorded in trashed.
bool CloudStore::putBack(std::string_view itemId) {
  const std::string id(itemId);
  auto t = trashed.peek().find(id);
  auto o = originals.peek().find(id);
  if (t == trashed.peek().end() || o == originals.peek().end()) return false;
  const std::string tag = cloudItemLogTag(itemId);
  std::error_code ec;
  // rename would replace a file that now stands at the original's place, so an occupied place is
  // refused beforehand.
  if (fileExists(o->second)) ec = std::make_error_code(std::errc::file_exists);
  else fs::rename(t->second, o->second, ec);
  if (ec) {
    writeLog("Halvo Cloud: could not put " + tag + " back from the Trash (" + std::to_string(ec.value()) +
             "); it is still in the Trash and in Cloud");
    sayLine("Halvo couldn't put it back. It's still in the Trash, and kept in Cloud.");
    return false;
  }
  // The Trash's note of where the file came from goes with it.
  fs::path info = t->second.parent_path().parent_path() / "info" / (t->second.filename().string() + ".trashinfo");
  // For "Trash/files/a.txt" the note is "Trash/info/a.txt.trashinfo". A failure here is ignored,
  // since the file itself is already back.
  fs::remove(info, ec);
  // Erased last: t points into this map, and its path was needed for both the rename and the note.
  trashed.modify([&](auto& map) { map.erase(id); });
  writeLog("Halvo Cloud: put " + tag + " back on this Mac from the Trash (undo; still kept in Cloud)");
  sayLine("Back where it was. It stays kept in Cloud too.");
  return true;
}

void CloudStore::clearShownFailure() {
  // Does nothing when no failure is on show, so listeners are not told twice that it has gone.
  if (!shownFailure.peek()) return;
  shownFailure.set(std::nullopt);
  if (postFailure) postFailure(std::nullopt);
}

// False means there was no one to show the pane, and lockedDrop is left alone. The log line is
// written either way.
bool CloudStore::showLockedDrop(const CloudWire::Me& record, const std::optional<std::string>& name) {
  CloudLockedDrop pane = cloudLockedDrop(record, name);
  writeLog(pane.log);
  if (!postLocked) return false;
  lockedDrop.set(pane);
  postLocked(pane);
  return true;
}

// Closes the pane and hands the chosen action back for the caller to carry out. None comes back
// both when no pane was open and when it was closed without a choice.
std::optional<CloudLockedDrop::Action> CloudStore::answerLocked(std::optional<CloudLockedDrop::Action> action) {
  if (!lockedDrop.peek()) return std::nullopt;
  lockedDrop.set(std::nullopt);
  if (postLocked) postLocked(std::nullopt);
  if (!action) writeLog("Halvo Cloud: the locked Keep in Cloud pane was closed with Not now (nothing uploaded)");
  return action;
}

CloudPeekAnswer CloudStore::answerKeepPeek(const CloudPeekPress& press) {
  using P = CloudPeekPress::Case;
  using R = CloudPeekRefusal::Kind;
  const auto& k = keeping.peek();
  if (!k) return std::unexpected(CloudPeekRefusal::of(R::noKeep));
  // Copied, because k refers to the live value, which the calls below may change.
  const std::string itemId = k->itemId;
  switch (press.kind) {
    case P::stop:
      // A kept item has nothing left to stop; the engine's set stays for keeps that run.
      if (k->stage != CloudKeepProgress::Stage::kept) stopKeeping();
      writeLog("Halvo Cloud: Stop pressed on the keep's peek (what went up is deleted; nothing kept)");
      return {};
    // On this peek, cancel moves the original to the Trash and resume brings it back. An empty
    // answer to cancel says the move was attempted; a later refusal by the Trash is told
    // separately.
    case P::cancel:
      if (!removeOriginal(itemId)) return std::unexpected(CloudPeekRefusal::of(R::notHere));
      return {};
    case P::resume:
      if (!putBack(itemId)) return std::unexpected(CloudPeekRefusal::of(R::nothingToPutBack));
      return {};
    case P::openTarget:
      // Falls back to the Cloud settings when the screen has no opener or its opener reports
      // failure.
      if (openCloudScreen && openCloudScreen()) return {};
      openSettingsAtCloud();
      return {};
    case P::dismiss:
    case P::other: break;
  }
  return std::unexpected(CloudPeekRefusal::notOn("the keep's peek", press.name));
}

CloudPeekAnswer CloudStore::answerKeepFailure(const CloudPeekPress& press) {
  using P = CloudPeekPress::Case;
  if (!shownFailure.peek()) return std::unexpected(CloudPeekRefusal::of(CloudPeekRefusal::Kind::failureAnswered));
  if (press.kind == P::openTarget) {
    // Copied before clearing, which empties the value it comes from. Clearing comes before the
    // fix, so a new failure raised by a retry is not wiped away.
    const CloudKeepFailed shown = *shownFailure.peek();
    clearShownFailure();
    fix(shown);
    return {};
  }
  if (press.kind == P::dismiss) {
    clearShownFailure();
    writeLog("Halvo Cloud: the keep's failure was closed with Not now");
    return {};
  }
  return std::unexpected(CloudPeekRefusal::notOn("the keep's failure", press.name));
}

void CloudStore::openSettingsAtCloud() const {
  if (openCloudSettings) openCloudSettings();
  else writeLog("Halvo Cloud: the Cloud settings did not open (no settings window here)");
}

void CloudStore::fix(const CloudKeepFailed& failed) {
  if (!failed.failure.action) {
    writeLog("Halvo Cloud: the keep's failure has no fix (nothing done)");
    return;
  }
  fix(*failed.failure.action, failed.url, "the keep's failure");
}

void CloudStore::fix(CloudFailure::Action action, const std::string& url, std::string_view pressedOn) {
  using A = CloudFailure::Action;
  writeLog("Halvo Cloud: " + std::string(toString(action)) + " pressed on " + std::string(pressedOn));
  switch (action) {
    case A::openWiFi:
      // An opener that is not set and one that reports failure are treated alike: both end in the
      // log line.
      if (!openWiFiSettings || !openWiFiSettings())
        writeLog("Halvo Cloud: Wi-Fi settings did not open (System Settings did not answer)");
      return;
    // No privacy pane here takes a link.
    case A::openPrivacy: writeLog("Halvo Cloud: Privacy settings did not open (System Settings did not answer)"); return;
    case A::useRecoveryKey:
    case A::setUpRecoveryKey:
      // Without an opener for the recovery key settings, the press leads to the Cloud settings.
      if (openRecoveryKeySettings) openRecoveryKeySettings();
      else openSettingsAtCloud();
      return;
    case A::turnOnSync:
      if (openSyncSettings) openSyncSettings();
      else writeLog("Halvo Cloud: the Passwords and codes settings did not open (no settings window here)");
      return;
    case A::writeToUs:
      if (!openURL || !openURL(std::string(kCloudSupportMail)))
        writeLog("Halvo Cloud: Write to us did not open Mail (no mail app answered)");
      return;
    case A::tryAgain:
    case A::keepNewVersion:
      // Both actions queue the file at this path again, as it is now, and go through all of keep's
      // checks. Without a path there is nothing to queue.
      if (url.empty()) {
        writeLog("Halvo Cloud: Try again had nothing to keep (the item's place was not known)");
        return;
      }
      // A refusal has written its own line.
      (void)keep({fs::path(url)});
      return;
  }
}

}  // namespace halvo
