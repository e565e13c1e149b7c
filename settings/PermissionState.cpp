/*
 * Turns the answers of the System closures into a PermissionState, lets a guide phase replace that
 * state, and picks the text of the row's button. The steps run in that order: guided() passes on
 * whether the probe found a grant, and buttonTitle() reads the status that results.
 */
#include "settings/PermissionState.hpp"

#include <system_error>

namespace halvo {

namespace {
using K = PermissionState::Status::Kind;

// For unguided kinds the phase is filler: Status equality and fix() look at it only when the kind
// is guided.
PermissionState::Status plain(K k) { return {k, PermissionPhase::fresh}; }

// Readable gives granted, absent first use, anything else off.
K folderAccess(const std::filesystem::path& folder) {
  std::error_code ec;
  // A regular file, or a path whose status cannot be read, also counts as first use.
  if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return K::onFirstUse;
  // Without skip_permission_denied, so a folder that may not be listed says so.
  std::filesystem::directory_iterator it(folder, ec);
  // An existing but empty folder opens without error and so counts as granted.
  return ec ? K::off : K::granted;
}
}  // namespace

std::optional<PermissionFix> PermissionState::Status::fix() const {
  if (kind != K::guided) return std::nullopt;
  return PermissionFix::buttonTitle(phase);
}

PermissionState PermissionState::probe(PermissionKind kind, const System& system,
                                       const std::optional<std::string>& calendarError) {
  PermissionState state{kind, plain(K::off), std::nullopt};
  switch (kind) {
    case PermissionKind::calendar: {
      // An absent store closure gives ask, while an absent speech, sound or Bluetooth closure
      // gives off.
      state.status = plain(system.calendarAccess ? system.calendarAccess() : K::ask);
      // An error left over from earlier is not shown once access is granted.
      if (calendarError && !calendarError->empty() && state.status.kind != K::granted)
        state.detail = "macOS said: " + *calendarError;
      break;
    }
    case PermissionKind::reminders:
      state.status = plain(system.remindersAccess ? system.remindersAccess() : K::ask);
      break;
    // Nothing on this desktop gates these behind a grant.
    case PermissionKind::accessibility:
    case PermissionKind::screenRecording:
    case PermissionKind::fullDisk:
    case PermissionKind::automation: state.status = plain(K::granted); break;
    // The recogniser runs on this computer and asks no one: it is on where its model is.
    case PermissionKind::speech:
      // The closure is tested before the call because calling an empty std::function throws.
      if (system.speechModelInstalled && system.speechModelInstalled()) {
        state.status = plain(K::granted);
      } else {
        state.status = plain(K::off);
        state.detail = "Off: the on-device speech model is not installed";
      }
      break;
    case PermissionKind::microphone:
      state.status = plain(system.soundServerHasSource && system.soundServerHasSource() ? K::granted : K::off);
      break;
    case PermissionKind::bluetooth:
      if (system.bluetoothAdapter && system.bluetoothAdapter()) {
        state.status = plain(K::granted);
      } else {
        state.status = plain(K::off);
        state.detail = "No Bluetooth adapter is on this computer";
      }
      break;
    case PermissionKind::downloads: state.status = plain(folderAccess(system.downloadsFolder)); break;
  }
  return state;
}

std::vector<PermissionState> PermissionState::probeAll(const System& system, const std::optional<std::string>& calendarError) {
  std::vector<PermissionState> states;
  // The calendar error goes to each probe, but only the calendar case reads it.
  for (auto k : allPermissionKinds()) states.push_back(probe(k, system, calendarError));
  return states;
}

PermissionState PermissionState::guided(const GuidePhase& phaseOf) const {
  if (!phaseOf) return *this;
  if (kind != PermissionKind::accessibility && kind != PermissionKind::screenRecording && kind != PermissionKind::fullDisk)
    return *this;
  const auto phase = phaseOf(kind, status.kind == K::granted);
  // In these two phases the probe's own answer stands, detail included; any other phase replaces
  // it and drops the detail.
  if (phase == PermissionPhase::fresh || phase == PermissionPhase::granted) return *this;
  return PermissionState{kind, Status{K::guided, phase}, std::nullopt};
}

std::string PermissionState::buttonTitle(bool asked) const {
  if (status.kind == K::ask) {
    const bool canAsk = kind == PermissionKind::calendar || kind == PermissionKind::reminders ||
                        kind == PermissionKind::accessibility || kind == PermissionKind::screenRecording ||
                        kind == PermissionKind::microphone || kind == PermissionKind::speech;
    // A calendar at ask shows "Allow…" until asked is true, then "Open Settings"; downloads is not
    // in the list above.
    return canAsk && !asked ? "Allow\u2026" : "Open Settings";
  }
  // A guided phase not named here falls through to "Open Settings".
  if (status.kind == K::guided) {
    if (status.phase == PermissionPhase::needsRelaunch) return "Relaunch Halvo";
    if (status.phase == PermissionPhase::stale) return "Reset and allow again";
    if (status.phase == PermissionPhase::resetting) return "Resetting\u2026";
  }
  return "Open Settings";
}

}  // namespace halvo
