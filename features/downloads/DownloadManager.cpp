/*
 * Keeps a cycle of scanning, tracking and publishing going for one folder. start(), folder events
 * and poll ticks lead to scheduleRead(), which scans away from the main loop; finishRead() takes
 * the result back there, passes it through the tracker, posts or ends activities and sets the next
 * poll interval. generation_ changes at each start and stop, so a scan from an earlier run cannot
 * alter the tracks or what is shown. Clock, timers, threads and activities are reached through
 * seams_, while the hidden list and the listing flag are kept in the user defaults.
 */
#include "features/downloads/DownloadManager.hpp"

#include <algorithm>

#include "platform/Log.hpp"
#include "platform/RunLoop.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingRead.hpp"

namespace halvo {

namespace {

constexpr std::string_view kHead = "Halvo downloads: ";

std::string line(std::string_view rest) { return std::string(kHead).append(rest); }

// Stands in for a missing modification time: such a file sorts first and can never count as newer
// than another date.
DownloadManager::Date distantPast() { return DownloadManager::Date::min(); }

}  // namespace

// The mark in last moves only on growth, so reads that see none lengthen the span measured. With
// 1,000,000 bytes at 0 s, the same at 0.6 s and 2,200,000 at 1.2 s, the rate is 1,200,000 / 1.2 =
// 1,000,000 bytes per second. Another name or a smaller size starts over without a rate.
void DownloadManager::SpeedMeter::note(const std::string& name, std::int64_t bytes, Date at) {
  if (last && last->name == name && bytes >= last->bytes) {
    const double dt = std::chrono::duration<double>(at - last->at).count();
    if (bytes > last->bytes) {
      // When the clock stood still or was set back, the old rate stays, but the mark still moves
      // to the new size and time.
      if (dt > 0) bytesPerSecond = static_cast<double>(bytes - last->bytes) / dt;
      last = Growth{name, bytes, at};
    } else if (dt > kRateForgetSeconds) {
      bytesPerSecond.reset();
    }
    return;
  }
  last = Growth{name, bytes, at};
  bytesPerSecond.reset();
}

// The functions hold loop and background by reference, so both must outlive the manager using
// them.
DownloadManager::Seams DownloadManager::loopSeams(platform::RunLoop& loop, platform::Executor& background) {
  Seams s;
  s.now = [&loop] { return loop.clock().wallNow(); };
  s.readOffMain = [&background](std::function<void()> work) { background.post(std::move(work)); };
  s.backOnMain = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  s.startTimer = [&loop](double seconds, std::function<void()> tick) -> Cancel {
    const auto interval =
        std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds));
    // The second argument is the allowed lateness: a 0.6 s poll may come up to 0.06 s late.
    auto item = loop.every(interval, interval / kPollToleranceDivisor, std::move(tick));
    return [item]() mutable { item.cancel(); };
  };
  s.log = [](const std::string& l) { platform::Log::line(l); };
  s.later = [&loop](std::function<void()> work, double seconds) {
    (void)loop.after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                     std::move(work));
  };
  // openFile, revealFile, isFreshInstall, post, end and shown stay empty here; the manager tests
  // them before calling. It calls now, readOffMain and backOnMain without a test, so those must be
  // set.
  s.openWatcher = downloads::inotifyFolderWatch(loop);
  return s;
}

std::shared_ptr<DownloadManager> DownloadManager::make(std::filesystem::path folder, platform::UserDefaults& defaults,
                                                       Seams seams) {
  // The constructor is private, so std::make_shared cannot reach it. The object must be owned by a
  // shared_ptr, because weak_from_this() would otherwise give an empty pointer and the callbacks
  // would do nothing.
  return std::shared_ptr<DownloadManager>(new DownloadManager(std::move(folder), defaults, std::move(seams)));
}

DownloadManager::DownloadManager(std::filesystem::path folder, platform::UserDefaults& defaults, Seams seams)
    : folder_(std::move(folder)), defaults_(defaults), seams_(std::move(seams)) {}

DownloadManager::~DownloadManager() {
  // Only the timer needs stopping by hand; callbacks still queued hold weak pointers and find no
  // manager.
  if (poll_) poll_();
}

void DownloadManager::log(const std::string& l) const {
  if (seams_.log) seams_.log(l);
}

void DownloadManager::start() {
  if (running_) return;
  running_ = true;
  ++generation_;
  readable_ = true;
  restoreHidden();
  const auto error = openWatcher();
  const bool listingAllowed = Settings::read(defaults_, Settings::downloadsListingAllowed);
  const bool fresh = seams_.isFreshInstall && seams_.isFreshInstall();
  if (error) {
    if (!listingAllowed && fresh)
      log(line("could not watch the Downloads folder (" + downloads::errnoWords(*error) +
               "), and it has never been listed on this computer; download progress is off until the next start"));
    else
      log(line("could not watch the Downloads folder (" + downloads::errnoWords(*error) +
               "); reading it every 2 s instead"));
  }
  // On a fresh install whose folder was never listed, nothing is read here and the first folder
  // event starts the first scan. Once a scan has succeeded, finishRead() sets the flag and later
  // starts read at once.
  if (listingAllowed || !fresh) scheduleRead();
}

void DownloadManager::stop() {
  running_ = false;
  // A scan still under way now carries an old number: finishRead() leaves its result unapplied,
  // and its entry in readingFor_ cannot hold up the next start.
  ++generation_;
  readAgain_ = false;
  watcher_.reset();
  if (poll_) poll_();
  poll_ = nullptr;
  pollInterval_.reset();
  if (seams_.end) {
    seams_.end(std::string(kActivityID));
    seams_.end(std::string(kDoneActivityID));
  }
  setActive(std::nullopt);
  // Forgotten so that after a restart the same content is posted again instead of being taken as
  // already shown.
  publishedContent_.reset();
  speed_.reset();
  tracker_.clearTracks();
}

// None means success and a number is the errno of the failure, so pollTick() reads !openWatcher()
// as "opened".
std::optional<int> DownloadManager::openWatcher() {
  if (!seams_.openWatcher) return ENOSYS;
  // The manager owns the watcher and the watcher owns this callback; a shared pointer in it would
  // keep both alive for good.
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  auto opened = seams_.openWatcher(folder_, [weak](unsigned events) {
    if (auto m = weak.lock()) m->folderEvents(events);
  });
  if (!opened) return opened.error();
  watcher_ = std::move(*opened);
  return std::nullopt;
}

void DownloadManager::folderEvents(unsigned events) {
  if (!running_) return;
  using namespace downloads::FolderEvent;
  // Dropping the watcher makes setPollInterval() use the watchless poll, whose ticks try to open a
  // new one. Testing watcher_ too means that several such events for one loss log a single line.
  if ((events & (remove | rename | revoke)) && watcher_) {
    watcher_.reset();
    if (events & revoke)
      log(line("the disk holding the Downloads folder was unmounted (its watcher lost it); reading it every 2 s until "
               "it is back"));
    else
      log(line("the Downloads folder was moved or deleted (its watcher lost it); reading it every 2 s until it is back"));
  }
  scheduleRead();
}

void DownloadManager::scheduleRead() {
  if (!running_) return;
  // At most one scan runs per generation. Requests that come meanwhile collapse into one flag, so
  // five events during a scan cause one further read, not five.
  if (readingFor_ == generation_) {
    readAgain_ = true;
    return;
  }
  readingFor_ = generation_;
  // Taken before the scan, so the tracker dates the result by when it was asked for and not by
  // when it came back.
  const Date now = seams_.now();
  std::vector<std::filesystem::path> known;
  for (const auto& [_, track] : tracker_.tracks) known.push_back(track.partial.url);
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  // The work runs off the main loop, so it gets copies and touches no member. The weak pointer is
  // locked only back on the main loop; locked elsewhere, it could end up destroying the manager on
  // the wrong thread.
  seams_.readOffMain([weak, folder = folder_, known = std::move(known), generation = generation_, now,
                      back = seams_.backOnMain] {
    auto result = downloads::scan(folder, known);
    back([weak, generation, now, result = std::move(result)]() mutable {
      if (auto m = weak.lock()) m->finishRead(generation, now, std::move(result));
    });
  });
}

void DownloadManager::finishRead(std::uint64_t generation, Date now,
                                 platform::Result<downloads::ScanResult, downloads::ListingError> result) {
  // Set here rather than beside the scan: the defaults belong to the main loop's owner.
  if (result && !Settings::read(defaults_, Settings::downloadsListingAllowed)) defaults_.set(kListingAllowedKey, true);
  // readingFor_ is left alone for an outdated result, as it may by now belong to a newer scan.
  if (!running_ || generation != generation_) return;
  readingFor_.reset();
  if (result) applyRead(*result, now);
  else applyFailure(result.error());
  // Comes after readingFor_ is cleared; before that, scheduleRead() would only set the flag again
  // and start nothing.
  if (readAgain_) {
    readAgain_ = false;
    scheduleRead();
  }
}

void DownloadManager::applyFailure(const downloads::ListingError& error) {
  // The flag turns a run of failures into one log line, and applyRead() logs one more when reading
  // works again.
  if (readable_) {
    readable_ = false;
    log(line("could not read the Downloads folder (" + error.words() + "); no download shows until it can"));
  }
  tracker_.clearTracks();
  const Date now = seams_.now();
  publish(std::nullopt, now);
  setPollInterval();
}

void DownloadManager::applyRead(const downloads::ScanResult& result, Date now) {
  if (!readable_) {
    readable_ = true;
    log(line("can read the Downloads folder again"));
  }
  const auto update = tracker_.update(result.partials, now);
  // Saved after the update, so a change the tracker makes to its hidden list is stored with the
  // same read.
  saveHidden();
  showFinished(update.departures, result.finished);
  for (const auto& change : update.changes) log(change.logLine());
  publish(tracker_.pick(now), now);
  setPollInterval();
}

void DownloadManager::setPollInterval() {
  std::optional<double> interval;
  if (running_) {
    const Date at = tracker_.lastRead.value_or(seams_.now());
    // No answer from isQuiet() means no poll with a watcher and 2 s without. Not quiet polls every
    // 0.6 s either way; quiet polls every 5 s with a watcher and every 2 s without.
    const auto quiet = tracker_.isQuiet(at);
    const bool watching = watcher_ != nullptr;
    if (!quiet) interval = watching ? std::nullopt : std::optional<double>(kWatchlessPollSeconds);
    else if (!*quiet) interval = kFastPollSeconds;
    else interval = watching ? kQuietPollSeconds : kWatchlessPollSeconds;
  }
  // A timer with the right interval is left running; restarting it after each read would keep
  // putting off its next tick.
  if (interval == pollInterval_) return;
  if (poll_) poll_();
  poll_ = nullptr;
  pollInterval_ = interval;
  if (!interval || !seams_.startTimer) return;
  std::weak_ptr<DownloadManager> weak = weak_from_this();
  poll_ = seams_.startTimer(*interval, [weak] {
    if (auto m = weak.lock()) m->pollTick();
  });
}

void DownloadManager::pollTick() {
  if (!running_) return;
  if (!watcher_ && !openWatcher()) log(line("watching the Downloads folder again"));
  scheduleRead();
}

void DownloadManager::restoreHidden() {
  // Done once per manager, because a second merge could bring back entries that have left the list
  // since.
  if (hiddenRestored_) return;
  hiddenRestored_ = true;
  auto read = downloads::decodeHiddenList(defaults_.object(kHiddenKey));
  if (!read) {
    log(line("could not read what Hide took off (" + std::string(kHiddenKey) + ": " + read.error().sentence() +
             "); nothing stays hidden from before, and the saved value is kept until Hide is pressed"));
    return;
  }
  for (const auto& [path, hidden] : *read) tracker_.hidden.try_emplace(path, hidden);  // one already there wins
  // Holds what is stored, not the merged list, so an entry that differs is noticed and written by
  // the next saveHidden().
  savedHidden_ = std::move(*read);
}

void DownloadManager::saveHidden() {
  if (tracker_.hidden == savedHidden_) return;
  // Set before encoding, so a list that cannot be encoded is tried and logged once, not again
  // after each read, until it changes.
  savedHidden_ = tracker_.hidden;
  if (savedHidden_.empty()) {
    defaults_.remove(kHiddenKey);
    return;
  }
  auto encoded = downloads::encodeHiddenList(savedHidden_);
  if (!encoded) {
    log(line("could not save what Hide took off (" + encoded.error().sentence() + "); a relaunch may show it again"));
    return;
  }
  defaults_.set(kHiddenKey, platform::Bytes(encoded->begin(), encoded->end()));
}

void DownloadManager::setActive(std::optional<Download> download) {
  active = std::move(download);
}

void DownloadManager::publish(const std::optional<StallTracker::Pick>& pick, Date now) {
  if (pick) {
    const Download& download = pick->partial.download;
    setActive(download);
    // The meter gets the full path, not the display name, so two files shown under the same name
    // do not share a rate.
    speed_.note(pick->partial.url.string(), download.bytesSoFar, now);
    Content content{download.name,
                    pick->state,
                    download.bytesSoFar,
                    download.totalBytes,
                    pick->state == State::running ? speed_.bytesPerSecond : std::nullopt,
                    download.file};
    // Reads that change nothing visible post nothing.
    if (content == publishedContent_) return;
    publishedContent_ = content;
    if (seams_.post) seams_.post(Activity{std::string(kActivityID), kActivityPriority, std::nullopt, content});
    return;
  }
  setActive(std::nullopt);
  speed_.reset();
  publishedContent_.reset();
  if (seams_.shown && seams_.shown(std::string(kActivityID)) && seams_.end) seams_.end(std::string(kActivityID));
}

// The pairs point into both arguments and last only for this call. They are posted oldest first
// under one id, so the most recently modified file comes last; equal times are ordered by path to
// keep the result fixed.
void DownloadManager::showFinished(const std::vector<StallTracker::Departure>& departures,
                                   const std::map<std::string, Finished>& finished) {
  std::vector<std::pair<const StallTracker::Departure*, const Finished*>> pairs;
  for (const auto& d : departures)
    if (auto f = finished.find(d.url.string()); f != finished.end()) pairs.emplace_back(&d, &f->second);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    const Date da = a.second->modified.value_or(distantPast()), db = b.second->modified.value_or(distantPast());
    if (da != db) return da < db;
    return a.first->url.string() < b.first->url.string();
  });
  for (const auto& [departure, file] : pairs) {
    // A download that was never shown is announced only if its finished file was modified after
    // seenAt; without a modification time it is skipped.
    if (!departure->wasShown && !(file->modified.value_or(distantPast()) > departure->seenAt)) continue;
    Content content{departure->name, State::finished, file->bytes, file->bytes, std::nullopt, file->file};
    if (seams_.post) seams_.post(Activity{std::string(kDoneActivityID), kDonePriority, kDoneHoldSeconds, content});
  }
}

std::optional<std::string> DownloadManager::handle(const Action& action, const Content& content) {
  using K = Action::Kind;
  switch (action.kind) {
    case K::dismiss: {
      if (content.state != State::finished) return "a download still in progress is hidden, never dismissed";
      std::weak_ptr<DownloadManager> weak = weak_from_this();
      auto work = [weak, content] {
        auto m = weak.lock();
        if (!m || !m->seams_.shown) return;
        // Finished downloads share one id, so the content is compared again after the 0.3 s delay:
        // if another file has taken the place meanwhile, it stays.
        if (m->seams_.shown(std::string(kDoneActivityID)) == content && m->seams_.end)
          m->seams_.end(std::string(kDoneActivityID));
      };
      if (seams_.later) seams_.later(std::move(work), kDismissDelaySeconds);
      return std::nullopt;
    }
    case K::hide: {
      if (content.state == State::finished) return "a finished download folds on its own";
      if (!content.file) return "the face names no file";
      // Hide may come before start(). Without restoring first, saveHidden() would replace the
      // stored list with this one entry.
      restoreHidden();
      tracker_.hide(content.file->string());
      saveHidden();
      // Uses the time of the last read, so the pick is judged at the moment the tracker's data
      // belongs to; the clock serves before any read.
      const Date t = tracker_.lastRead.value_or(seams_.now());
      publish(tracker_.pick(t), t);
      setPollInterval();
      return std::nullopt;
    }
    case K::openFile:
      if (content.state != State::finished) return "a download still in progress is never opened";
      if (!content.file) return "the face names no file";
      if (!seams_.openFile || !seams_.openFile(*content.file)) return "macOS could not open the file";
      return std::nullopt;
    case K::revealFile:
      if (!content.file) return "the face names no file";
      if (seams_.revealFile) seams_.revealFile(*content.file);
      return std::nullopt;
    case K::other: return "a download has no " + action.logName;
  }
  return std::nullopt;
}

}  // namespace halvo
