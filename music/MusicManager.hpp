#pragma once
// The one now-playing service: it picks a backend, admits or hides each reading (which
// apps count, players that quit, dismissed tracks, tracks paused too long), estimates
// the position, seeks, mirrors and sets the output volume, switches sound outputs, and
// publishes the troubles and notices of failed commands; the cover goes to the album
// tint and wash makers and the track to the lyrics. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kit/style/Palette.hpp"
#include "music/MediaSnapshot.hpp"
#include "music/MusicApps.hpp"
#include "platform/AppFiles.hpp"
#include "music/MusicSources.hpp"
#include "music/QueueManager.hpp"
#include "platform/Observation.hpp"
#include "platform/RunLoop.hpp"
#include "platform/Signal.hpp"

namespace halvo::ui {
class View;
}

namespace halvo {

// One sound output (a sink); id is the server's index.
struct SoundDevice {
  std::uint32_t id = 0;
  std::string name;
  bool operator==(const SoundDevice&) const = default;
};

// The three functions over the output list; select hands `done` the sound server's status
// (0: done) later on the main loop, so the loop never waits on the server for it.
struct SoundOutputs {
  std::function<std::vector<SoundDevice>()> devices = [] { return std::vector<SoundDevice>{}; };
  // The default output's id; none when it cannot be read (sink ids start at 0, so no id
  // can stand for "unknown").
  std::function<std::optional<std::uint32_t>()> current = [] { return std::optional<std::uint32_t>{}; };
  std::function<void(std::uint32_t, std::function<void(int)> done)> select = [](std::uint32_t,
                                                                               std::function<void(int)> done) {
    done(-1);
  };
  std::optional<std::string> currentName() const;
};

// The output list as last read, kept fresh by the sound server's device-change notices:
// read at once as the watch starts (at launch), then again off the loop after each change,
// the new list taken on the loop. Views read the list ready; nothing polls it.
class SoundOutputWatch : public std::enable_shared_from_this<SoundOutputWatch> {
 public:
  using Read = std::function<std::vector<SoundDevice>()>;
  using Listen = std::function<platform::Subscription(std::function<void()> changed)>;
  static std::shared_ptr<SoundOutputWatch> start(Read read, const Listen& listen, platform::Executor& background,
                                                 platform::RunLoop& loop);
  const std::vector<SoundDevice>& devices() const { return devices_; }

 private:
  SoundOutputWatch(Read read, platform::Executor& background, platform::RunLoop& loop)
      : read_(std::move(read)), background_(background), loop_(loop) {}
  void reread();
  Read read_;
  platform::Executor& background_;
  platform::RunLoop& loop_;
  std::vector<SoundDevice> devices_;
  platform::Subscription listening_;
};

// The default output's volume as the manager and the scroll turn it.
struct SystemVolume {
  struct Reading {
    double level = 0;
    bool muted = false;
  };
  std::function<std::optional<Reading>()> read = [] { return std::nullopt; };
  // The same answered later on the main loop (none: the watch reads at once).
  std::function<void(std::function<void(std::optional<Reading>)>)> readLater;
  // Sets the level; `done` hears on the main loop whether the output took it, as the sound
  // server answered (the loop never waits for it).
  std::function<void(double, std::function<void(bool)> done)> write = [](double, std::function<void(bool)> done) {
    done(false);
  };
  std::function<void()> unmute = [] {};
};

// The cover's colour and wash, each answered later on the main loop (none: no answer).
struct AlbumWashMade {
  Artwork image;
  std::optional<PaletteColor> deep;
  bool operator==(const AlbumWashMade&) const = default;
};
struct AlbumServices {
  std::function<void(Artwork, std::function<void(std::optional<Tint>)>)> tint;
  std::function<void(Artwork, std::function<void(std::optional<AlbumWashMade>)>)> wash;
};

// The lyrics of the playing track (what the manager tells the lyrics).
struct LyricsHooks {
  std::function<void(const std::string& title, const std::optional<std::string>& artist,
                     const std::optional<std::string>& album, std::optional<double> duration)>
      load;
  std::function<void()> clear;
};

class MusicManager : public platform::Observable {
 public:
  inline static constexpr double kVolumeWriteDelay = 0.08;  // seconds
  inline static constexpr double kStaleCheck = 30;          // seconds
  inline static constexpr double kStaleCheckTolerance = 5;  // seconds
  inline static constexpr double kKeepTimerSlack = 0.05;    // seconds
  // Where the Automation permission is granted (opened when the player refused it).
  inline static constexpr const char* kAutomationSettingsURL =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";

  // How the manager makes its backends; the first one it tries (the adapter) may be none.
  struct Backends {
    std::function<std::unique_ptr<MediaBackend>(std::function<void(MediaSnapshot)> onUpdate,
                                                std::function<void()> onFailure)>
        adapter;
    std::function<std::unique_ptr<MediaBackend>(std::function<void(MediaSnapshot)> onUpdate)> fallback;
  };

  MusicManager(platform::RunLoop& loop, AlbumServices album = {}, LyricsHooks lyrics = {},
               std::shared_ptr<QueueSource> queueSource = nullptr);
  ~MusicManager() override;

  // Published state.
  platform::Published<MediaSnapshot> snapshot{MediaSnapshot::empty()};
  platform::Published<Artwork> artwork;
  platform::Published<std::optional<std::string>> artworkKey;
  platform::Published<bool> hasActiveSession{false};
  platform::Published<double> volume{0.5};
  platform::Published<std::optional<std::string>> sourceAppName;
  platform::Published<Artwork> sourceAppIcon;
  platform::Published<std::optional<Tint>> albumTint;
  platform::Published<PaletteColor> albumAccentColor{Palette::ink};
  platform::Published<std::optional<AlbumWashMade>> albumWash;
  platform::Published<std::optional<MusicTrouble>> trouble;
  platform::Published<std::optional<MusicNotice>> notice;
  platform::Published<NowPane> nowPane{NowPane::player};
  platform::Published<int> outputsChanged{0};
  int noticeSaid = 0;
  // The up-next reader, made with the manager and never replaced.
  const std::shared_ptr<QueueManager> queue;

  // Seams (defaults: everything counts, keep until it plays, nothing noted).
  std::function<bool()> reducesMotion = [] { return false; };
  std::function<KeepPaused()> keepPaused = [] { return KeepPaused::untilItPlays; };
  std::function<MusicSourceRule()> sourceRule = [] { return MusicSourceRule{}; };
  std::function<void(const std::optional<std::string>&)> noteSource = [](const auto&) {};
  std::function<std::string(const std::string&)> displayName = [](const std::string& id) { return appDisplayName(id); };
  std::function<Artwork(const std::string&)> appIcon = [](const std::string& id) { return appIconFor(id); };
  // The known players that are installed (asked once), and how one is started (the
  // error's words when it did not start).
  std::function<std::vector<LaunchablePlayer>()> findLaunchablePlayers = [] { return installedLaunchablePlayers(); };
  std::function<std::optional<std::string>(const LaunchablePlayer&)> openPlayer = [](const LaunchablePlayer& p) {
    return platform::launchAppFile(p.url);
  };
  // Opens a settings link; false when it was refused (nothing here opens the Mac's).
  std::function<bool(const std::string&)> openSettingsLink = [](const std::string&) { return false; };
  std::function<void(const std::string&)> log;  // none: the process log
  SoundOutputs outputs;
  SystemVolume systemVolume;
  // The sound server's change notices (an output's level or mute, another default output)
  // that the volume watch follows, heard over a connection the program already holds;
  // none: the level is read only as the watch starts.
  std::function<platform::Subscription(std::function<void()> changed)> volumeChanges;

  // Picks the backend (the adapter, else the fallback) and reads the volume once.
  void start(Backends backends);
  void stop();
  // The settings changed: a different source rule applies to the last reading at once.
  void settingsChanged();
  // Reads the level, then follows it through the change notices until stopped.
  void startVolumeWatch();
  void stopVolumeWatch();
  // The level is followed while a view that shows it holds one of these (the watch above,
  // run by the first holder, stopped with the last), so nothing reads it for a hidden view.
  [[nodiscard]] std::shared_ptr<void> followVolume();
  // A view's modifier: the view holds a follow while it is on screen.
  static ui::View followingVolume(ui::View shown, std::weak_ptr<MusicManager> music);

  std::optional<double> elapsed(platform::Clock::WallTime at) const;
  std::optional<double> progress() const;
  void seek(double seconds);
  void setVolume(double level);
  // Switches the default output; `done` (if any) hears on the loop whether the server took
  // it. A refusal is a notice.
  void switchOutput(std::uint32_t device, const std::string& name, std::function<void(bool)> done = {});
  void hideUntilNewTrack();
  const std::vector<LaunchablePlayer>& launchablePlayers();
  void launch(const LaunchablePlayer& player);
  // The Automation settings for a refused player; a refused link is logged.
  void openAutomationSettings();
  bool watchingVolume() const { return watchingVolume_; }
  void issueNotice(const MusicTrouble& trouble);
  void setTrouble(const std::optional<MusicTrouble>& trouble);
  MediaBackend* backend() const { return backend_.get(); }
  platform::RunLoop& loop() const { return loop_; }
  // Fires when a notice is issued (the toaster) and when the volume is read.
  platform::Signal<>& changed() { return changed_; }
  // Fires after every admission and tint change (what the closed notch shows may differ).
  platform::Signal<>& published() { return published_; }

  // The backend's update callback (public for tests and the fallback).
  void receive(const MediaSnapshot& s);
  void adapterFailed();
  void checkKeepPaused(platform::Clock::WallTime now);

 private:
  void apply(const MediaSnapshot& incoming);
  void scheduleKeepTimer();
  void updateSource(const std::optional<std::string>& bundleID);
  void handOffTint();
  void applyTint(const std::optional<Tint>& tint);
  void handOffWash();
  void handOffLyrics();
  void attachFallback();
  void readVolume();
  void volumeChanged();
  void say(const std::string& line);
  std::optional<double> keepSeconds() const;

  platform::RunLoop& loop_;
  AlbumServices album_;
  LyricsHooks lyrics_;
  Backends backends_;
  std::unique_ptr<MediaBackend> backend_;
  bool onFallback_ = false;
  MediaSnapshot lastIncoming_ = MediaSnapshot::empty();
  std::optional<MusicSourceRule> appliedRule_;
  std::optional<std::string> lastIgnored_;
  std::optional<std::string> lastSourceBundle_;
  std::optional<std::string> dismissedTrackKey_;
  std::optional<std::string> manualDismissKey_;
  std::string lastTrackKey_;
  platform::Clock::WallTime lastActiveAt_;
  platform::WorkItem staleTimer_;
  platform::WorkItem keepTimer_;
  std::optional<std::string> artworkTrackKey_;
  platform::WorkItem volumeSendWork_;
  Artwork tintedArtwork_;
  bool tintAsked_ = false;
  bool sessionHasWornAColour_ = false;
  Artwork washedArtwork_;
  bool washAsked_ = false;
  int noticesIssued_ = 0;
  bool watchingVolume_ = false;
  int volumeFollowers_ = 0;
  platform::Subscription volumeListening_;
  std::optional<std::vector<LaunchablePlayer>> launchable_;
  platform::Signal<> changed_, published_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace halvo
