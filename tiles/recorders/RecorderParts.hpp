#pragma once
// The parts the recorders' pages and transports share: the elapsed clock, the recent list by day, the face swap, the live header, the install
// prompt, and the transport's state row, hero clock and caps.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/siblings/QuorvoDoors.hpp"
#include "features/siblings/RecorderMonitors.hpp"
#include "kit/FocusIn.hpp"
#include "kit/style/HalvoType.hpp"
#include "kit/style/Palette.hpp"
#include "notch/faces/PaneMarks.hpp"
#include "platform/Observation.hpp"
#include "platform/Signal.hpp"
#include "quorvokit/QuorvoBus.hpp"
#include "tiles/RecentMoments.hpp"
#include "ui/View.hpp"

namespace halvo {

namespace RecInk {
inline const ui::Color primary = Palette::strongInk;
inline const ui::Color secondary = Palette::normalInk;
inline const ui::Color tertiary = Palette::faintInk;
inline const ui::Color recordRed = RecordingActivityLeading::kRed;
inline const ui::Color accent{0.961, 0.690, 0.255, 1};
}  // namespace RecInk

// Sends `verb` to the recorder while its monitor lives.
std::function<void()> recSender(std::weak_ptr<SiblingRecFeed> monitor, ControlVerb verb);

// Seconds a beacon has recorded at `now` (seconds since 1970): never below 0, 0 when idle.
double recordedSeconds(const BeaconState& state, double now);

// Row n of a recorder face enters after 0.026 × n s (0.06 s more when the surface grows,
// 0.03 s more when it shrinks), flattened into one layer.
double recRowDelay(int row, FocusIn::Change change);
ui::View recRow(const ui::View& row, int n, FocusIn::Change change);

// The store of recent moments a view keeps: none when the view lists stated lines or the
// recorder gives none, else made by `make` on the view's first build and kept while its
// identity stays (a new identity starts from an empty store).
std::shared_ptr<LatelyStore> recOwnStore(ui::Ctx& ctx, bool stated, const std::function<std::shared_ptr<LatelyStore>()>& make);
std::vector<LatelyStore::Line> recLinesOf(const std::optional<std::vector<LatelyStore::Line>>& stated,
                                          const std::shared_ptr<LatelyStore>& store);
// The view reads its store again each time it comes on screen.
ui::View recRefreshing(ui::View v, const std::shared_ptr<LatelyStore>& store);

// A recorder screen looks again at which siblings are here each time it comes on screen
// (the doors keep their facts between lookups), so one installed or removed since shows.
ui::View recFreshFacts(ui::View v, const QuorvoDoors& doors);

// The lines of a recorder's rest face, from its own store, shown by `content`.
struct QuorvoRecentSource {
  std::optional<std::vector<LatelyStore::Line>> stated;  // none: the face's own store
  std::function<std::shared_ptr<LatelyStore>()> make;
  std::function<ui::View(const std::vector<LatelyStore::Line>&)> content;
  ui::View body(ui::Ctx& ctx) const;
};

// The "autoRecordMeetings" switch as a view shows it: read from the defaults, and again
// whenever anyone writes it (this view, the other recorder screen, the settings window).
class ParloArmedSetting : public platform::Observable {
 public:
  explicit ParloArmedSetting(platform::UserDefaults* defaults);
  platform::Published<bool> on{false};
  // Without defaults the view keeps the switch itself.
  void set(bool value);

 private:
  platform::UserDefaults* defaults_;
  platform::Subscription changes_;
};

// The elapsed time of a recording; ticks each second only while it rolls and is seen.
struct QuorvoClock {
  BeaconState state;
  HalvoType type;
  ui::Color ink = Palette::ink;
  ui::View body(ui::Ctx& ctx) const;
  bool operator==(const QuorvoClock&) const = default;
};

// "Recent": the lines by day, newest day first, each line's title and its time.
struct QuorvoRecent {
  std::vector<LatelyStore::Line> lines;
  double now = 0;  // seconds since 1970, against which days are labelled
  ui::View body(ui::Ctx& ctx) const;
};

// Shows the face named `key`; a new key replaces the face, the old one leaving with the
// focus-out look.
struct QuorvoScreenFaces {
  std::string key;
  std::function<ui::View()> content;
  ui::View body(ui::Ctx& ctx) const;
};

// The header of a page while its app records: the dot, "Recording" or "Paused", the open link.
struct QuorvoLiveHeader {
  QuorvoApp app = QuorvoApp::vidlo;
  bool paused = false;
  std::function<void()> open;
  ui::View body(ui::Ctx& ctx) const;
};

// The install prompt of a page whose app is not on this machine.
struct QuorvoMissing {
  QuorvoApp app = QuorvoApp::vidlo;
  QuorvoDoors doors;
  static std::string sentence(QuorvoApp app);
  ui::View body(ui::Ctx& ctx) const;
};

// The transport's top row: the dot (a hollow ring while paused), the state word, and a
// quiet pill that opens the app.
struct RecStateRow {
  bool paused = false;
  std::string openTitle;
  std::function<void()> open;
  ui::View body(ui::Ctx& ctx) const;
};

struct RecHeroClock {
  BeaconState state;
  bool paused = false;
  ui::View body(ui::Ctx& ctx) const;
};

// One of the transport's wide buttons: a label over an optional subtitle, at least 44 pt tall.
struct RecTransportCap {
  static constexpr double kMinHeight = 44;  // points
  std::string label;
  std::optional<std::string> subtitle;
  bool accent = false;
  std::function<void()> action;
  bool disabled = false;
  std::optional<std::string> help{};
  ui::View body(ui::Ctx& ctx) const;
};

}  // namespace halvo
