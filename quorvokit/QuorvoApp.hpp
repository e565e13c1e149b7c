#pragma once
// The family's apps and what travels between them: the control words one app sends a
// recorder, and a recorder's beacon (rolling, paused, idle) with its wire text.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo {

enum class QuorvoApp { halvo, vidlo, parlo };
enum class ControlVerb { cut, pause, resume, mark, retake, record, stop };

// halvo, vidlo, parlo, in that order.
inline constexpr std::array<QuorvoApp, 3> allQuorvoApps{QuorvoApp::halvo, QuorvoApp::vidlo, QuorvoApp::parlo};
inline constexpr std::array<ControlVerb, 7> allControlVerbs{ControlVerb::cut,    ControlVerb::pause, ControlVerb::resume,
                                                            ControlVerb::mark,   ControlVerb::retake, ControlVerb::record,
                                                            ControlVerb::stop};

// The slug ("halvo") and back; exact case only.
std::string_view toString(QuorvoApp app);
std::string_view toString(ControlVerb verb);
std::optional<ControlVerb> controlVerbFromString(std::string_view raw);
std::optional<QuorvoApp> quorvoAppFromString(std::string_view raw);

// "com.pelk27w.<slug>": on this platform also the app's desktop-entry id.
std::string bundleID(QuorvoApp app);
// "app.<slug>.recording", "app.<slug>.control", "app.<slug>.filed".
std::string beaconName(QuorvoApp app);
std::string controlName(QuorvoApp app);
std::string filedName(QuorvoApp app);
// The verbs the app answers to, in order.
std::vector<ControlVerb> supportedControlVerbs(QuorvoApp app);

// A recorder's beacon. `seconds` is, for rolling, the start as seconds since 1970 (a
// double, since beacon text may name instants a clock cannot hold); for paused, the
// elapsed seconds (not negative).
struct BeaconState {
  enum class Kind { rolling, paused, idle };
  Kind kind = Kind::idle;
  double seconds = 0;

  static BeaconState rolling(std::chrono::system_clock::time_point since);
  static BeaconState rollingSinceEpoch(double seconds) { return {Kind::rolling, seconds}; }
  static BeaconState paused(double elapsed) { return {Kind::paused, elapsed}; }
  static BeaconState idle() { return {}; }

  // "rolling <epoch>", "paused <s>" (integers cut toward zero), "idle".
  std::string wirePayload() const;
  // Strict: anything but those forms (numbers in range) reads as idle. Never fails.
  static BeaconState parse(std::string_view text);
  // Whether payload `next` is worth posting after `previous`: a rolling start that moved
  // by a second or less is not.
  static bool shouldPost(std::string_view next, std::string_view previous);

  bool operator==(const BeaconState& other) const {
    return kind == other.kind && (kind == Kind::idle || seconds == other.seconds);
  }
};

}  // namespace halvo
