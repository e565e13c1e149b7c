#pragma once
// The now-playing module of the open notch and what it shows below its compact header:
// the player (large art, source, title, scrubber, transport, pane pills, volume), the
// lyrics views (synced lines that follow the position, plain lines, the notices) and the
// up-next list; an empty state with buttons that start the installed players. Its own
// look: the system font and white at a few alphas. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/AppFiles.hpp"
#include "music/Lyrics.hpp"
#include "music/MusicManager.hpp"
#include "ui/Views.hpp"

namespace halvo {

class NotchViewModel;

// One reading of the session for the now-playing faces.
struct NowPlayingSession {
  bool active = false;
  std::optional<std::string> title, artist, album, source;
  bool isPlaying = false;
  std::optional<double> progress;
  static NowPlayingSession of(const MusicManager& music);
};
// The trimmed title, or "Now Playing".
std::string nowPlayingDisplayTitle(const std::optional<std::string>& title);
// Artist (and album when asked, or when there is no artist) joined by " · ", else the source.
std::optional<std::string> nowPlayingSubtitle(const NowPlayingSession& s, bool includeAlbum);
// "5:07", "59:59", "1:00:00"; negative or not finite: "0:00".
std::string musicClock(double seconds);

// The transport's press: the label shrinks to 0.94 about its middle on the cap's own
// quick curve, not the kit's spring.
struct TransportPress {
  static constexpr double kPressedScale = 0.94;
  bool operator==(const TransportPress&) const = default;
  ui::View makeBody(const ui::ButtonConfiguration& c) const;
};

// One round transport button; the big one is filled white with a black glyph.
struct TransportCap {
  std::vector<std::string> paths;
  double glyph = 11;
  bool big = false;
  std::string help;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

// Previous, play or pause (the big cap) and next, each handing its command on; the stage
// tile and the now-playing module share it.
struct NowPlayingTransport {
  bool isPlaying = false;
  double glyph = 12, bigGlyph = 13;
  std::function<void(MediaCommand)> command;
  ui::View body(ui::Ctx& ctx) const;
};

struct LaunchPlayerButton {
  LaunchablePlayer player;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct QueueRow {
  QueueManager::Item item;
  bool isCurrent = false;
  ui::Color accent;
  bool isPlaying = false;
  std::function<void()> action;
  ui::View body(ui::Ctx& ctx) const;
};

struct QueueListView {
  std::optional<std::string> playlist;
  std::vector<QueueManager::Item> items;
  std::optional<int> currentPosition;
  ui::Color accent;
  bool isPlaying = false;
  std::function<void(const QueueManager::Item&)> onPlay;
  ui::View body(ui::Ctx& ctx) const;
};

struct QueueContent {
  std::shared_ptr<QueueManager> queue;
  std::shared_ptr<MusicManager> music;
  ui::Color accent;
  // The source player's program: the desktop entry's file that answers to the id (none: no
  // app does), and how that file is started, with no completion.
  std::function<std::optional<std::string>(const std::string& bundleID)> findApp = platform::appFileFor;
  std::function<void(const std::string& file)> startApp = [](const std::string& file) {
    (void)platform::launchAppFile(file);
  };
  ui::View body(ui::Ctx& ctx) const;
};

struct SyncedLyricsView {
  static constexpr double kTick = 0.25;  // seconds
  static constexpr double kIdleTick = 3600;  // seconds, while nothing plays or the page is hidden
  // How the list is set. Empty: the module's own look (its curves, a tick every kTick).
  struct Look {
    std::function<ui::View(const std::string& text, bool active)> line;
    double spacing = 10;
    double edge = 52;   // points above the first line and below the last
    double side = 2;    // points beside the lines
    double fade = 0.13; // share of the height the lines fade over at each end
    std::optional<ui::Animation> highlight, scroll;  // none: the module's curves
    std::string help;   // a row's tooltip; given, rows are buttons without a pressed look
    // Redraws hourly unless the player plays and the page is shown.
    bool tickOnlyWhilePlaying = false;
  };
  std::vector<LyricLine> lines;
  std::shared_ptr<MusicManager> music;
  Look look{};
  // The line playing at `elapsed` (seconds; none counts as 0): -1 before the first.
  static int activeLine(const std::vector<LyricLine>& lines, std::optional<double> elapsed);
  ui::View body(ui::Ctx& ctx) const;
};

struct PlainLyricsView {
  std::vector<std::string> lines;
  ui::View body(ui::Ctx& ctx) const;
};

struct LyricsContent {
  std::shared_ptr<LyricsManager> lyrics;  // none: nothing is found
  std::shared_ptr<MusicManager> music;
  ui::View body(ui::Ctx& ctx) const;
};

struct NowPlayingView {
  std::shared_ptr<NotchViewModel> vm;
  std::shared_ptr<MusicManager> music;
  std::shared_ptr<LyricsManager> lyrics;
  // Handed in by the creator (the shell's artwork namespace); a view of its own otherwise.
  ui::Namespace artworkNamespace{"nowPlaying"};
  static constexpr double kSeekHold = 0.5;  // seconds the dragged place stays after a release
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
