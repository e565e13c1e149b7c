#pragma once
// The music as the launch wires it: the manager over the desktop's players (the session
// bus's MPRIS names), the sound server's volume and outputs, the settings' rules, and
// what the notches get of it: the closed faces, the song peek, scrolling to the volume,
// the panel hooks and the open-time refresh and volume watch.
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "music/MusicManager.hpp"
#include "pager/NotchTab.hpp"
#include "pager/SeatGrid.hpp"
#include "pager/WidgetKind.hpp"
#include "ui/View.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"

namespace halvo {

namespace platform {
class AudioOutput;
class DBus;
class Http;
class RunLoop;
class WorkerPool;
}  // namespace platform
class LiveActivityCoordinator;
class NotchViewModel;
class SettingsStore;
class SongPeek;
class NotchScrollView;
class AlbumTintReader;
class AlbumWashMaker;
class LyricsManager;
struct NotchServices;

class MusicWiring {
 public:
  struct Services {
    platform::RunLoop* loop = nullptr;
    platform::WorkerPool* pool = nullptr;  // reading outputs and running scripts off the loop
    platform::DBus* session = nullptr;  // none: no players are followed
    platform::AudioOutput* audio = nullptr;
    platform::Http* http = nullptr;
    std::shared_ptr<SettingsStore> settings;
    // The desktop's web browsers (its https handlers with the well-known ones), for the
    // source rule; none: only the well-known ones count.
    std::function<std::set<std::string>()> browsers;
    // The live activities the volume scroll flashes on, asked for as each notch is wired:
    // the delegate makes them after the music.
    std::function<std::shared_ptr<LiveActivityCoordinator>()> activities;
    std::function<bool()> reduceMotion;  // the desktop's reduced-motion setting
  };
  explicit MusicWiring(Services services);
  ~MusicWiring();

  const std::shared_ptr<MusicManager>& manager() const { return manager_; }
  // What every notch gets of the music.
  void addTo(NotchServices& services);
  // The music kind's screen (the music screen), saying its notices through `say`; none for
  // other kinds.
  std::optional<ui::View> screen(WidgetKind kind, std::function<void(const std::string&)> say);
  // The Now playing module's body, where the stage opens it; none for other tabs.
  std::optional<ui::View> moduleBody(NotchTab tab, const std::shared_ptr<NotchViewModel>& vm);
  // The Now playing tile on the stage; none for other tabs.
  std::optional<ui::View> tileFace(NotchTab tab, TileSize size, const std::shared_ptr<NotchViewModel>& vm);
  // Picks the backend and starts following (the launch's music step).
  void start();
  void stop();

 private:
  void published();
  void watchBrowsers(std::weak_ptr<MusicManager> music);
  Services s_;
  std::shared_ptr<AlbumTintReader> tints_;
  std::shared_ptr<AlbumWashMaker> washes_;
  std::shared_ptr<LyricsManager> lyrics_;
  std::shared_ptr<MusicManager> manager_;
  std::shared_ptr<SoundOutputWatch> outputWatch_;
  platform::Signal<> changed_;
  platform::Subscription settingsWatch_, publishedWatch_;
  platform::Tracking browsersWatch_;
  struct Panel {
    std::weak_ptr<NotchViewModel> vm;
    std::shared_ptr<SongPeek> peek;
    std::shared_ptr<NotchScrollView> scroll;
  };
  std::vector<Panel> panels_;
  // A notch's toast, for the screens that have none of their own.
  bool lastActive_ = false, lastPlaying_ = false;
  std::optional<Tint> lastTint_;
};

}  // namespace halvo
