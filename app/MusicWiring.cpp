#include "app/MusicWiring.hpp"

#include "activity/LiveActivityCoordinator.hpp"
#include "settingkeys/SettingKeys.hpp"
#include "settings/store/SettingsStore.hpp"
#include "music/AlbumColour.hpp"
#include "music/MediaAdapter.hpp"
#include "music/MprisQueue.hpp"
#include "music/ScrollVolume.hpp"
#include "music/ScriptingBackend.hpp"
#include "music/faces/MusicFaces.hpp"
#include "notch/ClosedFaceMemory.hpp"
#include "notch/SongPeek.hpp"
#include "music/screens/MusicScreen.hpp"
#include "music/screens/NowPageBody.hpp"
#include "music/screens/NowPlayingView.hpp"
#include "tiles/music/NowPlayingTile.hpp"
#include "notch/NowPage.hpp"
#include "notch/NotchController.hpp"
#include "notch/NotchViewModel.hpp"
#include "notch/ShellRootView.hpp"
#include "notch/TourSession.hpp"
#include "notch/SwipeMonitor.hpp"
#include "platform/AudioOutput.hpp"
#include "platform/Http.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Log.hpp"
#include "platform/WorkerPool.hpp"

namespace halvo {

namespace {
constexpr int kAlbumTintsKept = 64, kAlbumWashesKept = 8;

MusicLook lookOf(SettingsStore* settings) {
  MusicLook look;
  if (!settings) return look;
  const auto m = settings->musicSettings();
  look.roundedArt = m.artShape == ArtShape::rounded;
  look.equaliser = m.equaliser == EqualiserStyle::wave   ? Equaliser::Style::wave
                   : m.equaliser == EqualiserStyle::dots ? Equaliser::Style::dots
                                                         : Equaliser::Style::bars;
  look.whiteEqualiser = m.equaliserColour == EqualiserColour::white;
  return look;
}

// One open panel's follow of the level; a copy (the hook handed to another notch) starts
// without one.
struct MusicPanelVolumeFollow {
  std::shared_ptr<void> held;
  MusicPanelVolumeFollow() = default;
  MusicPanelVolumeFollow(const MusicPanelVolumeFollow&) {}
  MusicPanelVolumeFollow& operator=(const MusicPanelVolumeFollow&) {
    held.reset();
    return *this;
  }
};
// The Now playing module as the stage opens it: its large artwork registers in the shell's
// artwork namespace, handed in here, so it shares the tile's.
struct NowPlayingModule {
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<MusicManager> music;
  std::shared_ptr<LyricsManager> lyrics;
  ui::View body(ui::Ctx& ctx) const {
    NowPlayingView view{vm, music, lyrics};
    if (auto ns = ctx.env(shellenv::artworkNamespace)) view.artworkNamespace = *ns;
    return ui::View(std::move(view));
  }
};

}  // namespace

MusicWiring::MusicWiring(Services services) : s_(std::move(services)) {
  auto log = [](const std::string& l) { platform::Log::line(l); };
  tints_ = std::make_shared<AlbumTintReader>(*s_.loop, *s_.pool, kAlbumTintsKept, &AlbumColour::tint, log);
  washes_ = std::make_shared<AlbumWashMaker>(*s_.loop, *s_.pool, kAlbumWashesKept, &AlbumWash::made, log);
  std::weak_ptr<AlbumTintReader> weakTints = tints_;
  std::weak_ptr<AlbumWashMaker> weakWashes = washes_;
  AlbumServices album;
  album.tint = [weakTints](Artwork art, std::function<void(std::optional<Tint>)> done) {
    if (auto t = weakTints.lock()) t->read(std::move(art), std::move(done));
  };
  album.wash = [weakWashes](Artwork art, std::function<void(std::optional<AlbumWashMade>)> done) {
    if (auto w = weakWashes.lock()) w->wash(std::move(art), std::move(done));
  };
  if (s_.http && s_.pool) {
    std::string origin = LyricsManager::kDefaultOrigin;
    if (s_.settings)
      if (auto v = s_.settings->defaults().object(Settings::musicLyricsOriginKey); v && v->asString()) {
        if (platform::isAllowedHttpOrigin(*v->asString()))
          origin = *v->asString();
        else
          platform::Log::line("Halvo music: music.lyricsOrigin.v1 holds no https origin; the lyrics use " + origin);
      }
    lyrics_ = std::make_shared<LyricsManager>(*s_.http, *s_.loop, *s_.pool, origin);
  }
  LyricsHooks lyricsHooks;
  std::weak_ptr<LyricsManager> weakLyrics = lyrics_;
  lyricsHooks.load = [weakLyrics](const std::string& title, const std::optional<std::string>& artist,
                                  const std::optional<std::string>& albumName, std::optional<double> duration) {
    if (auto l = weakLyrics.lock()) l->load(title, artist, albumName, duration);
  };
  lyricsHooks.clear = [weakLyrics] {
    if (auto l = weakLyrics.lock()) l->clear();
  };
  std::shared_ptr<QueueSource> queueSource;
  if (s_.session) queueSource = std::make_shared<MprisQueueSource>(*s_.session, *s_.loop);
  manager_ = std::make_shared<MusicManager>(*s_.loop, std::move(album), std::move(lyricsHooks), std::move(queueSource));
  if (s_.reduceMotion) manager_->reducesMotion = s_.reduceMotion;
  auto* audio = s_.audio;
  if (audio) {
    manager_->systemVolume.read = [audio]() -> std::optional<SystemVolume::Reading> {
      auto l = audio->level();
      if (!l) return std::nullopt;
      return SystemVolume::Reading{l->level, l->muted};
    };
    manager_->systemVolume.readLater = [audio](std::function<void(std::optional<SystemVolume::Reading>)> done) {
      audio->readLevel([done = std::move(done)](std::optional<platform::AudioLevel> l) {
        done(l ? std::optional<SystemVolume::Reading>(SystemVolume::Reading{l->level, l->muted}) : std::nullopt);
      });
    };
    manager_->systemVolume.write = [audio](double v, std::function<void(bool)> done) {
      audio->writeLevelLater(v, std::move(done));
    };
    manager_->systemVolume.unmute = [audio] { audio->unmute(); };
    // The level's changes are heard on the output service's own connection, the one its
    // questions and the device watch below use: following the level opens none of its own.
    manager_->volumeChanges = [audio](std::function<void()> changed) { return audio->watchDevices(std::move(changed)); };
    // The list is read as the program starts and again after each device change the
    // server announces, off the main thread.
    outputWatch_ = SoundOutputWatch::start(
        [audio] {
          std::vector<SoundDevice> out;
          for (const auto& s : audio->sinks()) out.push_back({s.id, s.description});
          return out;
        },
        [audio](std::function<void()> changed) { return audio->watchDevices(std::move(changed)); }, *s_.pool, *s_.loop);
    std::weak_ptr<SoundOutputWatch> weakWatch = outputWatch_;
    manager_->outputs.devices = [weakWatch] {
      auto w = weakWatch.lock();
      return w ? w->devices() : std::vector<SoundDevice>{};
    };
    manager_->outputs.current = [audio] { return audio->defaultSink(); };
    manager_->outputs.select = [audio](std::uint32_t id, std::function<void(int)> done) {
      audio->selectSinkLater(id, std::move(done));
    };
  }
  if (auto settings = s_.settings) {
    // "Music apps only" hides every browser the desktop has, as the delegate found them.
    if (s_.browsers) settings->browsers = s_.browsers;
    std::weak_ptr<SettingsStore> weak = settings;
    manager_->keepPaused = [weak] {
      auto st = weak.lock();
      return st ? st->musicKeepPaused() : KeepPaused::untilItPlays;
    };
    manager_->sourceRule = [weak] {
      auto st = weak.lock();
      return st ? st->musicSourceRule() : MusicSourceRule{};
    };
    manager_->noteSource = [weak](const std::optional<std::string>& id) {
      auto st = weak.lock();
      if (!st || !id) return;
      auto next = addingSeenSource(*id, st->readBundleIDList(Settings::musicSourcesSeenKey));
      if (!next) return;
      platform::PlistArray list;
      for (auto& e : *next) list.emplace_back(std::move(e));
      st->set(Settings::musicSourcesSeenKey, platform::PlistValue(std::move(list)));
    };
    std::weak_ptr<MusicManager> weakMusic = manager_;
    // The desktop's browsers land after the launch: what was judged without them is judged again.
    if (s_.browsers) watchBrowsers(weakMusic);
    settingsWatch_ = settings->objectWillChange().connect([this, weakMusic] {
      // The change notice comes before the write: look once the write is in.
      s_.loop->post([this, weakMusic] {
        if (auto m = weakMusic.lock()) m->settingsChanged();
        changed_.emit();
      });
    });
  }
  publishedWatch_ = manager_->published().connect([this] { published(); });
}

MusicWiring::~MusicWiring() { stop(); }

void MusicWiring::start() {
  auto* session = s_.session;
  auto* http = s_.http;
  auto* loop = s_.loop;
  auto* pool = s_.pool;
  MusicManager::Backends backends;
  backends.adapter = [loop, pool](std::function<void(MediaSnapshot)> update,
                                  std::function<void()> failed) -> std::unique_ptr<MediaBackend> {
    auto launcher = AdapterLauncher::locate(*loop, *pool);
    if (!launcher) return nullptr;
    auto b = std::make_unique<MediaRemoteAdapterBackend>(*loop, *pool, std::move(*launcher));
    b->willStart(std::move(update), std::move(failed));
    return b;
  };
  backends.fallback = [session, http, loop, pool](std::function<void(MediaSnapshot)> update) -> std::unique_ptr<MediaBackend> {
    if (!session) return nullptr;
    auto b = std::make_unique<ScriptingBackend>(*session, *loop, *pool, http);
    b->willUpdate(std::move(update));
    return b;
  };
  manager_->start(std::move(backends));
}

void MusicWiring::watchBrowsers(std::weak_ptr<MusicManager> music) {
  browsersWatch_ = platform::track([browsers = s_.browsers] { (void)browsers(); }, [this, music] {
    if (auto m = music.lock()) m->settingsChanged();
    watchBrowsers(music);
  });
}

void MusicWiring::stop() {
  if (manager_) manager_->stop();
  // A settings change during the quit applies nothing more.
  settingsWatch_.reset();
  browsersWatch_.cancel();
}

std::optional<ui::View> MusicWiring::screen(WidgetKind kind, std::function<void(const std::string&)> say) {
  if (kind != WidgetKind::music || !manager_) return std::nullopt;
  auto* settings = s_.settings.get();
  return ui::View(MusicScreen{NowPageServices{manager_, lyrics_, say, false, lookOf(settings).equaliser}});
}

std::optional<ui::View> MusicWiring::moduleBody(NotchTab tab, const std::shared_ptr<NotchViewModel>& vm) {
  if (tab != NotchTab::nowPlaying || !manager_) return std::nullopt;
  return ui::View(NowPlayingModule{vm, manager_, lyrics_});
}

std::optional<ui::View> MusicWiring::tileFace(NotchTab tab, TileSize size, const std::shared_ptr<NotchViewModel>& vm) {
  if (tab != NotchTab::nowPlaying || !manager_) return std::nullopt;
  return ui::View(NowPlayingTile{size, vm, manager_});
}

void MusicWiring::published() {
  const auto& snap = manager_->snapshot.peek();
  const bool active = manager_->hasActiveSession.peek();
  const auto tint = manager_->albumTint.peek();
  if (active != lastActive_ || snap.isPlaying != lastPlaying_ || tint != lastTint_) {
    lastActive_ = active;
    lastPlaying_ = snap.isPlaying;
    lastTint_ = tint;
    changed_.emit();
  }
  const auto key = SongPeek::songKey(snap.title, snap.artist);
  const bool wanted = !s_.settings || s_.settings->value(Settings::songPeek);
  for (auto& p : panels_) {
    auto vm = p.vm.lock();
    if (!vm || p.peek->song() == key) continue;
    // The tour has the notch while it is offered, runs or says you're set: no song peeks then.
    const bool allowed = wanted && !TourSession::of(vm.get())->isOnNotch();
    p.peek->songChanged(key, snap.isPlaying, allowed, vm);
  }
}

void MusicWiring::addTo(NotchServices& services) {
  std::weak_ptr<MusicManager> weak = manager_;
  auto* settings = s_.settings.get();
  services.features.music.hasActiveSession = [weak] {
    auto m = weak.lock();
    return m && m->hasActiveSession.get();
  };
  services.features.music.isPlaying = [weak] {
    auto m = weak.lock();
    return m && m->snapshot.get().isPlaying;
  };
  services.features.music.albumTint = [weak]() -> std::optional<Tint> {
    auto m = weak.lock();
    return m ? m->albumTint.get() : std::nullopt;
  };
  services.features.music.togglePlayPause = [weak] {
    if (auto m = weak.lock(); m && m->backend()) m->backend()->send(MediaCommand::playPause);
  };
  services.musicRefresh = [weak] {
    if (auto m = weak.lock(); m && m->backend()) m->backend()->refresh();
  };
  // The level is followed while a notch's panel is open (and by the views that show it).
  // Every notch's controller gets its own copy of the hook, and each copy holds its own
  // follow, so one notch closing leaves another open one followed.
  services.musicFollowsOutputVolume = [weak, follow = MusicPanelVolumeFollow{}](bool on) mutable {
    if (!on)
      follow.held.reset();
    else if (auto m = weak.lock(); m && !follow.held)
      follow.held = m->followVolume();
  };
  services.musicChanged = &changed_;
  services.musicSides = [settings] { return settings ? settings->musicSettings().sides : MusicSidesPrefs{}; };
  auto* loop = s_.loop;
  services.musicFaces = [this, weak, settings, loop](const std::shared_ptr<NotchViewModel>& vm,
                                                     const std::shared_ptr<IslandModel>& island) {
    // The song peek is the island's, in its closed-face memory.
    auto memory = ClosedFaceMemory::memory(island);
    if (!memory->songPeek) {
      memory->songPeek = std::make_shared<SongPeek>([loop](std::function<void()> work, double seconds) {
        return loop->after(std::chrono::duration_cast<platform::Clock::Duration>(std::chrono::duration<double>(seconds)),
                           std::move(work));
      });
      if (auto m = weak.lock()) {
        // The song already playing when the notch is made is the first one seen.
        const auto& snap = m->snapshot.peek();
        memory->songPeek->songChanged(SongPeek::songKey(snap.title, snap.artist), false, false, nullptr);
      }
    }
    // The panels of notches gone since (the screens changed) let go of their peek and scroll.
    std::erase_if(panels_, [](const Panel& p) { return p.vm.expired(); });
    panels_.push_back({vm, memory->songPeek, nullptr});
    MusicFaceViews views;
    std::weak_ptr<NotchViewModel> weakVm = vm;
    views.wings = [weak, settings](const IslandHousing& housing, FocusIn::Change change) -> ui::View {
      auto m = weak.lock();
      if (!m) return ui::EmptyView();
      return MusicWings{housing, change, m, lookOf(settings)};
    };
    views.peek = [weak, settings](const IslandHousing& housing, double width, FocusIn::Change change) -> ui::View {
      auto m = weak.lock();
      if (!m) return ui::EmptyView();
      return MusicPeek{housing, width, change, m, lookOf(settings)};
    };
    views.bubble = [weak, settings, weakVm](const ClosedLayout::Side& side, double) -> std::optional<ui::View> {
      auto m = weak.lock();
      if (!m) return std::nullopt;
      using K = ClosedLayout::Side::Kind;
      switch (side.kind) {
        case K::musicArt: return ui::View(MusicArtBubble{side.ring, m, lookOf(settings)});
        case K::musicEqualiser: return ui::View(MusicEqualiserBubble{m, lookOf(settings)});
        case K::musicPlayPause:
          return ui::View(MusicPlayPauseBubble{m, [weakVm] {
                                                 if (auto v = weakVm.lock(); v && v->togglePlayback) v->togglePlayback();
                                               }});
        case K::music: return ui::View(MusicSecondBubble{m});
        case K::activity: return std::nullopt;
      }
      return std::nullopt;
    };
    return views;
  };
  services.nowMusic = [this, weak, settings](const std::shared_ptr<NotchViewModel>& vm, std::function<void(const std::string&)> say) {
    auto now = std::make_shared<NowMusic>();
    now->albumWash = [weak]() -> std::optional<NowWashPicture> {
      auto m = weak.lock();
      if (!m || !m->albumWash.get()) return std::nullopt;
      const auto& w = *m->albumWash.get();
      return NowWashPicture{w.image, w.deep};
    };
    now->hasActiveSession = [weak] {
      auto m = weak.lock();
      return m && m->hasActiveSession.get();
    };
    now->showPlayer = [weak] {
      if (auto m = weak.lock()) m->nowPane.set(NowPane::player);
    };
    std::weak_ptr<NotchViewModel> weakVm = vm;
    now->body = [weak, weakLyrics = std::weak_ptr<LyricsManager>(lyrics_), say, settings](const NowArtFlight& art) -> ui::View {
      auto m = weak.lock();
      if (!m) return ui::EmptyView();
      return NowPageBody{NowPageServices{m, weakLyrics.lock(), say, false, lookOf(settings).equaliser}, art};
    };
    return now;
  };
  auto activities = s_.activities ? s_.activities() : nullptr;
  services.musicScroll = [this, weak, settings, activities](const std::shared_ptr<NotchViewModel>& vm,
                                                            std::function<void(const std::string&)> say) {
    auto view = std::make_shared<NotchScrollView>();
    view->enabled = [settings] { return !settings || settings->value(Settings::scrollVolume); };
    if (auto m = weak.lock()) view->dial = m->systemVolume;
    view->say = [say](const std::string& t) {
      if (say) say(t);
    };
    view->log = [](const std::string& l) { platform::Log::line(l); };
    view->debug = [](const std::string& l) { platform::Log::line("Halvo input: " + l); };
    std::weak_ptr<LiveActivityCoordinator> weakActivities = activities;
    view->turned = [weak, weakActivities](bool muted, double level) {
      if (auto m = weak.lock()) m->volume.set(level);
      if (auto a = weakActivities.lock()) a->post(ShellRootView::volumeActivity({level, muted}));
    };
    for (auto& p : panels_)
      if (p.vm.lock() == vm) p.scroll = view;
    return [view, reader = std::make_shared<ScrollGestureReader>(*s_.loop, view)](const ui::ScrollEvent& e, bool onIsland) {
      NotchScrollView::Event ev;
      // Upwards (a wheel turned up, fingers moved up) is positive here.
      const double unit = e.precise ? 1.0 : SwipeMonitorHub::kHostLinePoints;
      ev.dx = e.dx / unit;
      ev.dy = -e.dy / unit;
      ev.time = e.time;
      ev.precise = e.precise;
      ev.invertedFromDevice = e.naturalScrolling;
      ev.overIsland = onIsland;
      ev.overScrollableList = e.overScrollableList;
      ev.phase = e.phase != ui::ScrollPhase::none ? e.phase : reader->phaseOf(ev);
      return view->handle(ev);
    };
  };
}

}  // namespace halvo
