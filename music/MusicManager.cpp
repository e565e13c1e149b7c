/*
 * Takes readings from one backend at a time, decides whether each may be shown, and publishes the
 * result as observable values. Readings enter through receive() and go on to apply(), which
 * filters by source and by the hidden tracks' keys, then sets cover, snapshot and source before it
 * hands the cover and title to the tint, wash and lyrics services. Two timers take a long-paused
 * track away by applying an empty reading. Volume and output changes run beside this path and
 * share only the notices with it. Callbacks that may come late hold alive_ weakly and do nothing
 * once the manager is gone.
 */
#include "music/MusicManager.hpp"

#include <algorithm>
#include <cmath>

#include "platform/Log.hpp"
#include "ui/Animation.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace {
using Seconds = std::chrono::duration<double>;

// Negative seconds become zero, so a deadline already past gives a timer that is due at once.
platform::Clock::Duration after(double seconds) {
  return std::chrono::duration_cast<platform::Clock::Duration>(Seconds(std::max(0.0, seconds)));
}

// Puts the title between U+2039 and U+203A for the log and turns those same marks inside it into <
// and >, so the outer pair alone shows where the title ends. Each mark is three bytes in UTF-8,
// hence the steps of 3; other bytes are copied as they are.
std::string marked(const std::string& title) {
  std::string out;
  for (std::size_t i = 0; i < title.size();) {
    if (title.compare(i, 3, "\u2039") == 0) {
      out += '<';
      i += 3;
    } else if (title.compare(i, 3, "\u203A") == 0) {
      out += '>';
      i += 3;
    } else {
      out += title[i++];
    }
  }
  return "\u2039" + out + "\u203A";
}
}  // namespace

// None when a hook is unset, when there is no current output, or when its id is not in the device
// list.
std::optional<std::string> SoundOutputs::currentName() const {
  const auto id = current ? current() : std::nullopt;
  if (!id || !devices) return std::nullopt;
  for (const auto& d : devices())
    if (d.id == *id) return d.name;
  return std::nullopt;
}

// The first read runs here on the caller's thread, so the list is filled before the watch is
// returned. The listener holds the watch weakly: the watch owns listening_, and a strong hold
// would be a cycle that keeps both alive.
std::shared_ptr<SoundOutputWatch> SoundOutputWatch::start(Read read, const Listen& listen, platform::Executor& background,
                                                          platform::RunLoop& loop) {
  std::shared_ptr<SoundOutputWatch> watch(new SoundOutputWatch(std::move(read), background, loop));
  watch->devices_ = watch->read_();
  std::weak_ptr<SoundOutputWatch> weak = watch;
  if (listen)
    watch->listening_ = listen([weak] {
      if (auto w = weak.lock()) w->reread();
    });
  return watch;
}

// Reads on the background executor, then goes back to the loop to store the list, so devices_ is
// not written from the background. The job carries its own copy of read_ and does not keep the
// watch alive while it reads.
void SoundOutputWatch::reread() {
  std::weak_ptr<SoundOutputWatch> weak = weak_from_this();
  background_.post([weak, read = read_, &loop = loop_] {
    if (weak.expired()) return;  // the music has gone
    auto devices = read();
    loop.post([weak, devices = std::move(devices)]() mutable {
      if (auto w = weak.lock()) w->devices_ = std::move(devices);
    });
  });
}

MusicManager::MusicManager(platform::RunLoop& loop, AlbumServices album, LyricsHooks lyrics,
                           std::shared_ptr<QueueSource> queueSource)
    : queue(std::make_shared<QueueManager>(std::move(queueSource))),
      loop_(loop),
      album_(std::move(album)),
      lyrics_(std::move(lyrics)),
      lastActiveAt_(loop.clock().wallNow()) {
  queue->appName = [this](const std::string& id) { return displayName(id); };
  queue->log = [this](const std::string& l) { say(l); };
}

MusicManager::~MusicManager() {
  *alive_ = false;
  stop();
}

void MusicManager::say(const std::string& line) {
  if (log)
    log(line);
  else
    platform::Log::line(line);
}

// The factory may give no adapter, and then the fallback is attached at once. The fallback factory
// stays in backends_ for an adapter that fails later.
void MusicManager::start(Backends backends) {
  backends_ = std::move(backends);
  std::weak_ptr<bool> weak = alive_;
  auto update = [this, weak](MediaSnapshot s) {
    if (!weak.expired()) receive(s);
  };
  std::unique_ptr<MediaBackend> adapter;
  if (backends_.adapter)
    adapter = backends_.adapter(update, [this, weak] {
      if (!weak.expired()) adapterFailed();
    });
  if (adapter) {
    // The one before stops, the new one is current and the trouble cleared: then it starts.
    if (backend_) backend_->stop();
    backend_ = std::move(adapter);
    onFallback_ = false;
    setTrouble(std::nullopt);
    backend_->start();
  } else {
    say("Halvo: media adapter not found, reading the players over D-Bus instead");
    attachFallback();
  }
  readVolume();
  // The backstop behind the keep deadline, for the manager's whole life: it also catches a
  // keep time shortened while a paused track is shown, which no admission follows.
  std::weak_ptr<bool> alive = alive_;
  staleTimer_.cancel();
  staleTimer_ = loop_.every(after(kStaleCheck), after(kStaleCheckTolerance), [this, alive] {
    if (!alive.expired()) checkKeepPaused(loop_.clock().wallNow());
  });
  scheduleKeepTimer();
}

// Also run when the adapter fails. Without a fallback factory no backend is left, and commands
// such as seek() then change only what is shown.
void MusicManager::attachFallback() {
  if (backend_) backend_->stop();
  backend_.reset();
  onFallback_ = true;
  if (!backends_.fallback) return;
  std::weak_ptr<bool> weak = alive_;
  backend_ = backends_.fallback([this, weak](MediaSnapshot s) {
    if (!weak.expired()) receive(s);
  });
  // A refused or unanswered command or seek becomes a notice.
  if (backend_) {
    backend_->onCommandTrouble([this, weak](const MusicTrouble& t) {
      if (!weak.expired()) issueNotice(t);
    });
    // Each poll's trouble lasts until a good poll clears it.
    backend_->onTrouble([this, weak](const std::optional<MusicTrouble>& t) {
      if (!weak.expired()) setTrouble(t);
    });
    // Started once its troubles have somewhere to go: its first poll's refusal is heard.
    backend_->start();
  }
}

// A second failure report is ignored while a fallback is in place. The old backend is moved into a
// task on the loop, as destroying it here could free the object whose callback is still running.
void MusicManager::adapterFailed() {
  if (onFallback_ && backend_) return;
  say("Halvo: media adapter unavailable, reading the players over D-Bus instead");
  // The failed backend may be the caller: let it return before it goes.
  if (backend_) {
    backend_->stop();
    auto old = std::move(backend_);
    loop_.post([old = std::shared_ptr<MediaBackend>(std::move(old))] {});
  }
  attachFallback();
}

void MusicManager::stop() {
  if (backend_) backend_->stop();
  backend_.reset();
  staleTimer_.cancel();
  keepTimer_.cancel();
  // A level set just before the quit is still written: the write holds the manager weakly.
  stopVolumeWatch();
}

// Applies the last reading again when the source rule differs from the one it was judged by, so a
// newly allowed player shows, or a newly blocked one goes, without waiting for its next reading.
// Before the first apply() there is nothing to judge again.
void MusicManager::settingsChanged() {
  if (!appliedRule_) return;
  if (sourceRule() != *appliedRule_) apply(lastIncoming_);
}

// Keeps the reading as it came, before any filtering; settingsChanged() needs it even when it was
// hidden. Blocked sources are noted as well.
void MusicManager::receive(const MediaSnapshot& s) {
  lastIncoming_ = s;
  if (s.hasSession) noteSource(s.bundleID);
  apply(s);
}

// The one place where a reading becomes what is shown. It is also called with an empty reading to
// take the current track away, which leaves lastIncoming_ as it was.
void MusicManager::apply(const MediaSnapshot& incoming) {
  const auto rule = sourceRule();
  appliedRule_ = rule;
  bool hidden = !incoming.hasSession;
  const std::string id = incoming.bundleID.value_or("");
  if (!hidden && !id.empty() && rule.blocks(id)) {
    hidden = true;
    // Logged once per blocked source, not on each reading; lastIgnored_ is cleared when a track is
    // shown again.
    if (lastIgnored_ != id) {
      say("Halvo Music: ignoring " + id + " playing \"" + marked(incoming.title.value_or("")) +
          "\" (Settings > Music > Which apps count: " +
          (rule.filter == MusicSourceFilter::chosen ? "chosen" : "musicApps") + ")");
    }
    lastIgnored_ = id;
  }
  // No running check: a player that quits leaves the session bus and the reader drops it
  // at once, so every reading comes from a player that runs.
  if (!hidden) {
    // A track hidden by hand stays hidden even while it plays; one dismissed after a long pause
    // returns as soon as it plays. Showing a track clears both marks: hide A, let B show, and A
    // may show again. An empty reading skips this block, so the marks outlast the very apply()
    // that hides the track.
    const auto key = incoming.trackKey();
    if (manualDismissKey_ && *manualDismissKey_ == key) {
      hidden = true;
    } else if (!incoming.isPlaying && dismissedTrackKey_ && *dismissedTrackKey_ == key) {
      hidden = true;
    } else {
      dismissedTrackKey_.reset();
      manualDismissKey_.reset();
      lastIgnored_.reset();
    }
  }
  const MediaSnapshot& shown = hidden ? MediaSnapshot::empty() : incoming;
  const auto now = loop_.clock().wallNow();
  if (shown.hasSession) {
    const auto key = shown.trackKey();
    // Repeated readings of the same paused track do not move the time, or the keep time would
    // never run out. Playing or a change of track starts it afresh.
    if (shown.isPlaying || key != lastTrackKey_) lastActiveAt_ = now;
    lastTrackKey_ = key;
    if (shown.artwork) {
      artwork.set(shown.artwork);
      artworkKey.set(shown.artworkID);
      // A cover is remembered with its track: a later reading of the same track without a picture
      // keeps it, while another track without one clears it rather than wear the last track's
      // cover.
      artworkTrackKey_ = key;
    } else if (artworkTrackKey_ != key) {
      artwork.set(nullptr);
      artworkKey.set(std::nullopt);
      artworkTrackKey_.reset();
    }
  } else {
    artwork.set(nullptr);
    artworkKey.set(std::nullopt);
    artworkTrackKey_.reset();
  }
  snapshot.set(shown);
  hasActiveSession.set(shown.hasSession);
  updateSource(shown.bundleID);
  // The three hand-offs peek at the artwork, session and snapshot set above, so they must come
  // after them; so must the keep timer, which reads the same values.
  handOffTint();
  handOffWash();
  handOffLyrics();
  scheduleKeepTimer();
  published_.emit();
}

// Name and icon are looked up only when the id changes, not on each reading. An empty id counts as
// no source.
void MusicManager::updateSource(const std::optional<std::string>& bundleID) {
  if (bundleID == lastSourceBundle_) return;
  lastSourceBundle_ = bundleID;
  if (bundleID && !bundleID->empty()) {
    sourceAppName.set(displayName(*bundleID));
    sourceAppIcon.set(appIcon ? appIcon(*bundleID) : nullptr);
  } else {
    sourceAppName.set(std::nullopt);
    sourceAppIcon.set(nullptr);
  }
}

// Looked up on the first call and kept, an empty result included, so later calls do not search
// again.
const std::vector<LaunchablePlayer>& MusicManager::launchablePlayers() {
  if (!launchable_) launchable_ = findLaunchablePlayers ? findLaunchablePlayers() : std::vector<LaunchablePlayer>{};
  return *launchable_;
}

// openPlayer gives a reason when it failed and none when it worked.
void MusicManager::launch(const LaunchablePlayer& player) {
  const auto failed = openPlayer ? openPlayer(player) : std::optional<std::string>("nothing here starts programs");
  if (failed) issueNotice(MusicTrouble::launchFailed(player.name, *failed));
}

void MusicManager::openAutomationSettings() {
  if (!openSettingsLink || !openSettingsLink(kAutomationSettingsURL))
    say("Halvo music: opening Privacy & Security > Automation failed (the Settings link was refused)");
}

// The setting's enum value is itself the number of seconds; none means a paused track has no time
// limit.
std::optional<double> MusicManager::keepSeconds() const {
  const auto k = keepPaused();
  if (k == KeepPaused::untilItPlays) return std::nullopt;
  return static_cast<double>(static_cast<int>(k));
}

void MusicManager::checkKeepPaused(platform::Clock::WallTime now) {
  const auto keep = keepSeconds();
  if (!keep || !hasActiveSession.peek() || snapshot.peek().isPlaying) return;
  if (Seconds(now - lastActiveAt_).count() < *keep) return;
  // Taken before the empty reading is applied, which wipes the snapshot the key comes from. With
  // it, further paused readings of this track stay hidden.
  dismissedTrackKey_ = snapshot.peek().trackKey();
  apply(MediaSnapshot::empty());
}

void MusicManager::scheduleKeepTimer() {
  keepTimer_.cancel();
  const auto keep = keepSeconds();
  if (!hasActiveSession.peek() || snapshot.peek().isPlaying || !keep) return;
  const auto now = loop_.clock().wallNow();
  // With a keep time of 60 s and the last activity 20 s ago, 40 s remain. The slack is added so
  // that the check, which wants the full keep time passed, does not run a moment early and find
  // nothing to do.
  const double untilDeadline = Seconds(lastActiveAt_ - now).count() + *keep;
  std::weak_ptr<bool> weak = alive_;
  keepTimer_ = loop_.after(after(std::max(0.0, untilDeadline) + kKeepTimerSlack), [this, weak] {
    if (!weak.expired()) checkKeepPaused(loop_.clock().wallNow());
  });
}

// Marks the shown track's key first, then empties the display; unlike the pause dismissal, the
// mark holds while the track plays on.
void MusicManager::hideUntilNewTrack() {
  if (!hasActiveSession.peek()) return;
  manualDismissKey_ = snapshot.peek().trackKey();
  apply(MediaSnapshot::empty());
}

// Works the position out from the last reading: 30 s read 5 s ago at rate 1 gives 35 s, at rate 2
// gives 40 s. A rate of zero or less counts as 1 while playing, and the result stays between 0 and
// the duration, when there is one.
std::optional<double> MusicManager::elapsed(platform::Clock::WallTime at) const {
  const auto& s = snapshot.get();
  if (!s.elapsed) return std::nullopt;
  if (!s.isPlaying) return *s.elapsed;
  const double rate = s.playbackRate > 0 ? s.playbackRate : 1.0;
  double e = *s.elapsed + rate * Seconds(at - s.timestamp).count();
  if (e < 0) e = 0;
  if (s.duration && e > *s.duration) e = *s.duration;
  return e;
}

std::optional<double> MusicManager::progress() const {
  const auto& s = snapshot.get();
  // Written as a negation so that a NaN duration is refused along with zero and negative ones.
  if (!s.duration || !(*s.duration > 0)) return std::nullopt;
  const auto e = elapsed(loop_.clock().wallNow());
  if (!e) return std::nullopt;
  return std::clamp(*e / *s.duration, 0.0, 1.0);
}

void MusicManager::seek(double seconds) {
  const auto& s = snapshot.peek();
  if (!s.duration || !std::isfinite(seconds)) return;
  const double t = std::min(*s.duration, std::max(seconds, 0.0));
  if (backend_) backend_->seek(t);
  // Shows the new position without waiting for the player. The timestamp must move with it, or
  // elapsed() would add the time since the old reading on top.
  snapshot.modify([&](MediaSnapshot& m) {
    m.elapsed = t;
    m.timestamp = loop_.clock().wallNow();
  });
}

void MusicManager::readVolume() {
  if (auto r = systemVolume.read()) volume.set(std::clamp(r->level, 0.0, 1.0));
}

// The new level shows at once, but the write waits for kVolumeWriteDelay and each call cancels the
// one before, so a drag across many levels writes just the one it rests on. A level that is not
// finite becomes 0.
void MusicManager::setVolume(double level) {
  const double v = std::clamp(std::isfinite(level) ? level : 0.0, 0.0, 1.0);
  volume.set(v);
  volumeSendWork_.cancel();
  std::weak_ptr<bool> weak = alive_;
  volumeSendWork_ = loop_.after(after(kVolumeWriteDelay), [this, weak, v] {
    if (weak.expired()) return;
    // The level as a whole percent, as the sound server is told it.
    const double percent = std::round(v * 100.0);
    // 0.376 is sent as 0.38, and a refusal names the same 38 %.
    systemVolume.write(percent / 100.0, [this, weak, percent](bool took) {
      if (weak.expired() || took) return;
      issueNotice(MusicTrouble::volumeFailed("the sound server refused a level of " +
                                             std::to_string(static_cast<int>(percent)) + " %"));
    });
  });
}

void MusicManager::startVolumeWatch() {
  // The level is read even when the watch is already on, so a repeated call still refreshes it.
  readVolume();
  if (watchingVolume_) return;
  watchingVolume_ = true;
  if (!volumeChanges) return;
  std::weak_ptr<bool> weak = alive_;
  volumeListening_ = volumeChanges([this, weak] {
    if (!weak.expired()) volumeChanged();
  });
}

// A change made elsewhere (a key, another program, a new default output): the level of
// whichever output is the default now, read off the loop when the server can answer so.
void MusicManager::volumeChanged() {
  if (!watchingVolume_) return;
  std::weak_ptr<bool> weak = alive_;
  auto take = [this, weak](std::optional<SystemVolume::Reading> r) {
    // The watch may have ended between the question and a later answer, so the flag is checked a
    // second time.
    if (weak.expired() || !watchingVolume_) return;
    // A write on its way wins over what the server still says.
    if (r && !volumeSendWork_.isPending()) {
      const double v = std::clamp(r->level, 0.0, 1.0);
      if (v != volume.peek()) volume.set(v);
    }
  };
  if (systemVolume.readLater)
    systemVolume.readLater(take);
  else
    take(systemVolume.read());
}

void MusicManager::stopVolumeWatch() {
  watchingVolume_ = false;
  volumeListening_.reset();
}

// Counts followers: the first starts the watch and the last to let go ends it. The handle points
// to nothing and exists for its deleter, which shared_ptr runs even for a null pointer once the
// last copy is gone.
std::shared_ptr<void> MusicManager::followVolume() {
  if (volumeFollowers_++ == 0) startVolumeWatch();
  std::weak_ptr<bool> weak = alive_;
  return std::shared_ptr<void>(nullptr, [this, weak](void*) {
    if (weak.expired()) return;
    if (--volumeFollowers_ == 0) stopVolumeWatch();
  });
}

ui::View MusicManager::followingVolume(ui::View shown, std::weak_ptr<MusicManager> music) {
  return shown.task([music](ui::TaskScope& scope) {
    auto m = music.lock();
    if (!m) return;
    // The callback owns the handle, so the volume is followed until the task is cancelled and the
    // handle is reset.
    scope.onCancel([follow = m->followVolume()]() mutable { follow.reset(); });
  });
}

// Status 0 is success; any other value goes into the notice. `done` is not called when the manager
// is gone by the time the answer comes.
void MusicManager::switchOutput(std::uint32_t device, const std::string& name, std::function<void(bool)> done) {
  std::weak_ptr<bool> weak = alive_;
  outputs.select(device, [this, weak, name, done = std::move(done)](int status) {
    if (weak.expired()) return;  // the music has gone
    if (status == 0) {
      outputsChanged.set(outputsChanged.peek() + 1);
      changed_.emit();
    } else {
      issueNotice(MusicTrouble::outputSwitch(name, status));
    }
    if (done) done(status == 0);
  });
}

void MusicManager::setTrouble(const std::optional<MusicTrouble>& t) {
  // The fallback reports after its polls, so a trouble equal to the one shown is neither logged
  // nor set again.
  if (!t && !trouble.peek()) return;
  if (t && trouble.peek() == t) return;
  if (t) say(t->logLine());
  trouble.set(t);
}

void MusicManager::issueNotice(const MusicTrouble& t) {
  say(t.logLine());
  // The rising number tells two notices with the same trouble apart.
  ++noticesIssued_;
  notice.set(MusicNotice{noticesIssued_, t});
  changed_.emit();
}

void MusicManager::handOffTint() {
  if (!hasActiveSession.peek()) sessionHasWornAColour_ = false;
  // tintAsked_ tells "no cover, already handled" from "nothing handled yet", as tintedArtwork_ is
  // null in both cases. The same cover is not sent twice.
  const Artwork art = artwork.peek();
  if (tintAsked_ && art == tintedArtwork_) return;
  tintAsked_ = true;
  tintedArtwork_ = art;
  if (art && album_.tint) {
    std::weak_ptr<bool> weak = alive_;
    album_.tint(art, [this, weak, art](std::optional<Tint> t) {
      // An answer for a cover that has since been replaced is dropped, so a slow one cannot colour
      // the next track.
      if (weak.expired() || artwork.peek() != art) return;
      applyTint(t);
    });
  } else {
    applyTint(std::nullopt);
  }
}

void MusicManager::applyTint(const std::optional<Tint>& t) {
  if (t == albumTint.peek()) return;
  auto change = [&] {
    albumTint.set(t);
    albumAccentColor.set(t ? t->value : Palette::ink);
  };
  // A session's first colour is worn at once; later ones, and the way back to white, glide.
  if (!t || sessionHasWornAColour_)
    ui::withAnimation(reducesMotion() ? ui::Animation::spring(0.16, 1.0) : ui::Animation::spring(0.72, 0.92), change);
  else
    ui::withoutAnimation(change);
  // Set after the change, so the first colour of a session still counts as first above;
  // handOffTint() clears it when the session ends.
  if (t) sessionHasWornAColour_ = true;
  published_.emit();
}

// Follows the tint's pattern, with one request per cover and late answers dropped, but sets the
// result without an animation.
void MusicManager::handOffWash() {
  const Artwork art = artwork.peek();
  if (washAsked_ && art == washedArtwork_) return;
  washAsked_ = true;
  washedArtwork_ = art;
  if (art && album_.wash) {
    std::weak_ptr<bool> weak = alive_;
    album_.wash(art, [this, weak, art](std::optional<AlbumWashMade> w) {
      if (weak.expired() || artwork.peek() != art) return;
      albumWash.set(std::move(w));
    });
  } else {
    albumWash.set(std::nullopt);
  }
}

// Runs on each applied reading, repeats of the same track included, so the load hook has to cope
// with being asked for the same track again.
void MusicManager::handOffLyrics() {
  const auto& s = snapshot.peek();
  if (!s.hasSession) {
    if (lyrics_.clear) lyrics_.clear();
    return;
  }
  // A track without a title has no lyrics to look up, and the last track's are not its.
  if (!s.title || s.title->empty()) {
    if (lyrics_.clear) lyrics_.clear();
    return;
  }
  if (lyrics_.load) lyrics_.load(*s.title, s.artist, s.album, s.duration);
}

}  // namespace halvo
