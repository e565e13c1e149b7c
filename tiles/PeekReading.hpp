#pragma once
// A module's one-line reading: a small mark, a value, a dimmer key, an amber flag and, for
// music, an equaliser. Made from the services' published values at a moment; making it
// starts and changes nothing.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/style/Palette.hpp"
#include "pager/NotchTab.hpp"
#include "quorvokit/QuorvoApp.hpp"
#include "ui/Geometry.hpp"

namespace halvo {

namespace platform {
class UserDefaults;
}
namespace ui {
struct ImageBitmap;
}
class AgentMonitor;
struct AgentSession;
class TimerManager;
class MeetingManager;
class PowerMonitor;
class BatteryHealthStore;
class DeviceBatteryManager;
class ShelfManager;
class ClipboardManager;
class VidloRecMonitor;
class ParloRecMonitor;
class CodeHostMonitor;
class SystemMonitor;
class RemindersStore;
class QuickTogglesStore;
class QuickNotesStore;
class WeatherService;
class HostsStore;
class AudioSwitcherStore;
class NotificationMirror;
class ZeruziSession;
class CopilotStore;

enum class SiblingRecStatus { notInstalled, ready, recording, paused };

struct PeekReading {
  enum class Tone { ink, amber, red, green };
  struct Glyph {
    std::vector<std::string> paths;
    bool operator==(const Glyph&) const = default;
  };
  struct Ring {
    double fraction = 0;
    Tone tone = Tone::ink;
    bool operator==(const Ring&) const = default;
  };
  struct Art {
    std::shared_ptr<const ui::ImageBitmap> image;  // equal when the same object (or both absent)
    bool operator==(const Art&) const = default;
  };
  struct Dot {
    Tone tone = Tone::ink;
    bool pulsing = false;
    bool operator==(const Dot&) const = default;
  };
  using Mark = std::variant<Glyph, Ring, Art, Dot>;
  struct EQ {
    bool isPlaying = false;
    ui::Color tint;
    bool operator==(const EQ&) const = default;
  };

  // What the readings need of the music model (which sits above this layer).
  struct MusicState {
    bool hasActiveSession = false;
    std::optional<std::string> title;
    bool isPlaying = false;
    std::shared_ptr<const ui::ImageBitmap> artwork;
    ui::Color albumAccentColor = Palette::ink;
  };

  // The services readings are made from; an absent one reads as its module's resting state.
  struct Sources {
    std::function<MusicState()> music;
    std::shared_ptr<TimerManager> timer;
    std::shared_ptr<MeetingManager> meetings;
    std::shared_ptr<PowerMonitor> power;
    std::shared_ptr<DeviceBatteryManager> deviceBattery;
    std::shared_ptr<AgentMonitor> agents;
    std::shared_ptr<ShelfManager> shelf;
    std::shared_ptr<ClipboardManager> clipboard;
    std::shared_ptr<VidloRecMonitor> vidloRec;
    std::shared_ptr<ParloRecMonitor> parloRec;
    std::shared_ptr<CodeHostMonitor> codeHost;
    std::shared_ptr<SystemMonitor> system;
    std::shared_ptr<RemindersStore> reminders;
    std::shared_ptr<QuickTogglesStore> toggles;
    std::shared_ptr<QuickNotesStore> notes;
    std::shared_ptr<WeatherService> weather;
    std::shared_ptr<HostsStore> hosts;
    std::shared_ptr<AudioSwitcherStore> audio;
    std::shared_ptr<NotificationMirror> notifications;
    std::shared_ptr<ZeruziSession> zeruzi;
    std::shared_ptr<CopilotStore> copilot;
    // Not read by any reading; the battery tile's health and cycles.
    std::shared_ptr<BatteryHealthStore> batteryHealth;
    // Brings a session's terminal forward (the agents tile's jump button).
    std::function<void(const AgentSession&)> jumpToSession;
    // Where the recorders' switches are stored; the Parlo tile redraws on their writes.
    platform::UserDefaults* defaults = nullptr;
  };

  Mark mark = Glyph{};
  std::string value;
  std::optional<std::string> key;
  bool amber = false;
  std::optional<EQ> eq;
  bool operator==(const PeekReading&) const = default;

  // `now`: seconds since 1970 (the timer's clock for the timer).
  static PeekReading make(NotchTab tab, const Sources& sources, double now);
  // Seconds after which a shown reading is made again; none: only when a service publishes.
  static std::optional<double> refreshInterval(NotchTab tab, const Sources& sources);
  std::string text() const;
  static PeekReading cpu(std::optional<double> load);
  static SiblingRecStatus siblingStatus(QuorvoApp app, const BeaconState& beacon, bool installed);
  static PeekReading sibling(QuorvoApp app, SiblingRecStatus status, double elapsed);
};

}  // namespace halvo
