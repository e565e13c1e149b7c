#include "onboarding/PermissionGuide.hpp"

#include <algorithm>

#include "platform/EnumText.hpp"
#include "settingkeys/SettingKeys.hpp"

namespace halvo {

std::string_view toString(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return "calendar";
    case PermissionKind::reminders: return "reminders";
    case PermissionKind::accessibility: return "accessibility";
    case PermissionKind::screenRecording: return "screenRecording";
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::speech: return "speech";
    case PermissionKind::fullDisk: return "fullDisk";
    case PermissionKind::bluetooth: return "bluetooth";
    case PermissionKind::downloads: return "downloads";
    case PermissionKind::automation: return "automation";
  }
  return "calendar";
}

std::optional<PermissionKind> permissionKindFromString(std::string_view text) {
  const auto& all = allPermissionKinds();
  return platform::enumFromText(text, all, [](PermissionKind k) { return toString(k); });
}

std::string_view title(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return "Calendars";
    case PermissionKind::reminders: return "Reminders";
    case PermissionKind::accessibility: return "Accessibility";
    case PermissionKind::screenRecording: return "Screen Recording";
    case PermissionKind::microphone: return "Microphone";
    case PermissionKind::speech: return "Speech Recognition";
    case PermissionKind::fullDisk: return "Full Disk Access";
    case PermissionKind::bluetooth: return "Bluetooth";
    case PermissionKind::downloads: return "Files and Folders";
    case PermissionKind::automation: return "Automation";
  }
  return "";
}

std::string_view toString(PermissionPhase phase) {
  switch (phase) {
    case PermissionPhase::fresh: return "fresh";
    case PermissionPhase::granted: return "granted";
    case PermissionPhase::needsRelaunch: return "needsRelaunch";
    case PermissionPhase::stale: return "stale";
    case PermissionPhase::resetting: return "resetting";
    case PermissionPhase::resetDone: return "resetDone";
    case PermissionPhase::resetFailed: return "resetFailed";
  }
  return "fresh";
}

std::optional<PermissionFix> PermissionFix::buttonTitle(PermissionPhase phase) {
  using A = PermissionFix::Act;
  switch (phase) {
    case PermissionPhase::needsRelaunch: return PermissionFix{"Relaunch Halvo", A::relaunch, false};
    case PermissionPhase::stale: return PermissionFix{"Reset and allow again", A::reset, false};
    case PermissionPhase::resetting: return PermissionFix{"Resetting\u2026", A::reset, true};
    case PermissionPhase::resetDone:
    case PermissionPhase::resetFailed: return PermissionFix{"Open Settings", A::openPane, false};
    case PermissionPhase::fresh:
    case PermissionPhase::granted: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> PermissionGuide::guidance(PermissionKind kind, PermissionPhase phase) {
  const std::string name(title(kind));
  const bool fullDisk = kind == PermissionKind::fullDisk;
  switch (phase) {
    case PermissionPhase::fresh:
    case PermissionPhase::granted: return std::nullopt;
    case PermissionPhase::needsRelaunch:
      if (fullDisk) return "Switched Halvo on in " + name + "? Halvo needs to relaunch to use it.";
      return name + " is on. Halvo needs to relaunch to use it.";
    case PermissionPhase::stale:
      return "Halvo asked for " + name +
             ", but macOS still says no. If Halvo already shows as on in System Settings, that switch is out of date: "
             "reset it.";
    case PermissionPhase::resetting: return "Resetting " + name + " for Halvo.";
    case PermissionPhase::resetDone:
      if (fullDisk || kind == PermissionKind::screenRecording)
        return "Reset. Switch Halvo on in System Settings > " + name + ", then relaunch Halvo.";
      return "Reset. Switch Halvo on in System Settings > " + name + ".";
    case PermissionPhase::resetFailed:
      return "In System Settings > " + name +
             ", select Halvo and click the minus button, then click plus and add Halvo from Applications. Then "
             "relaunch Halvo.";
  }
  return std::nullopt;
}

std::string_view settingsAnchor(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return "Privacy_Calendars";
    case PermissionKind::reminders: return "Privacy_Reminders";
    case PermissionKind::accessibility: return "Privacy_Accessibility";
    case PermissionKind::screenRecording: return "Privacy_ScreenCapture";
    case PermissionKind::microphone: return "Privacy_Microphone";
    case PermissionKind::speech: return "Privacy_SpeechRecognition";
    case PermissionKind::fullDisk: return "Privacy_AllFiles";
    case PermissionKind::bluetooth: return "Privacy_Bluetooth";
    case PermissionKind::downloads: return "Privacy_FilesAndFolders";
    case PermissionKind::automation: return "Privacy_Automation";
  }
  return "";
}

std::string_view purpose(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return "Your events, meetings and one-click Join";
    case PermissionKind::reminders: return "To-dos, and reminders when they are due";
    case PermissionKind::accessibility: return "Window snapping, the media keys and typing answers into the terminal";
    case PermissionKind::screenRecording: return "Screen recordings from the Shelf";
    case PermissionKind::microphone: return "Talking to Zeruzi";
    case PermissionKind::speech: return "Turns your voice into words, on this Mac";
    case PermissionKind::fullDisk: return "Only for macOS notifications on the notch";
    case PermissionKind::bluetooth: return "AirPods and device batteries";
    case PermissionKind::downloads: return "Download progress on the notch (the Downloads folder)";
    case PermissionKind::automation: return "The Dark Mode switch (System Events)";
  }
  return "";
}

const std::vector<PermissionKind>& allPermissionKinds() {
  static const std::vector<PermissionKind> kinds = {
      PermissionKind::calendar,   PermissionKind::reminders, PermissionKind::accessibility, PermissionKind::screenRecording,
      PermissionKind::microphone, PermissionKind::speech,    PermissionKind::fullDisk,      PermissionKind::bluetooth,
      PermissionKind::downloads,  PermissionKind::automation};
  return kinds;
}

std::string PermissionGrantMemory::askedKey(PermissionKind kind) {
  return std::string(Settings::permissionKeyPrefix) + std::string(toString(kind)) +
         std::string(Settings::permissionAskedKeySuffix);
}
std::string PermissionGrantMemory::resetTriedKey(PermissionKind kind) {
  return std::string(Settings::permissionKeyPrefix) + std::string(toString(kind)) +
         std::string(Settings::permissionResetTriedKeySuffix);
}
void PermissionGrantMemory::markResetTried(PermissionKind kind) {
  defaults.set(resetTriedKey(kind), platform::PlistValue(true));
  defaults.set(askedKey(kind), platform::PlistValue(true));
}

PermissionGuide::PermissionGuide(PermissionGrantMemory memory, System system,
                                 std::function<void(const std::string&)> log, std::optional<bool> recordsOverride)
    : memory_(memory), system_(std::move(system)), recordsOverride_(recordsOverride), log_(std::move(log)) {}

const std::vector<PermissionKind>& PermissionGuide::relaunchKinds() {
  static const std::vector<PermissionKind> kinds = [] {
    std::vector<PermissionKind> out;
    for (auto k : allPermissionKinds()) {
      if (k == PermissionKind::accessibility || k == PermissionKind::screenRecording || k == PermissionKind::fullDisk)
        out.push_back(k);
    }
    return out;
  }();
  return kinds;
}

void PermissionGuide::start() {
  if (started_) return;
  started_ = true;
  for (auto kind : relaunchKinds()) {
    bool granted = system_.isGranted && system_.isGranted(kind);
    grantedAtLaunch_[kind] = granted;
    using L = PermissionGrantMemory::Launch;
    if (granted) {
      memory_.defaults.remove(PermissionGrantMemory::askedKey(kind));
      memory_.defaults.remove(PermissionGrantMemory::resetTriedKey(kind));
      launches_[kind] = L{L::Case::granted, false};
      continue;
    }
    if (!memory_.defaults.boolForKey(PermissionGrantMemory::askedKey(kind)).value_or(false)) {
      launches_[kind] = L{L::Case::notGranted, false};
      continue;
    }
    bool resetTried = memory_.defaults.boolForKey(PermissionGrantMemory::resetTriedKey(kind)).value_or(false);
    launches_[kind] = L{L::Case::staleAfterRelaunch, resetTried};
    log_("Halvo permissions: " + std::string(title(kind)) + " is still off after Halvo asked for it and relaunched (" +
         (resetTried ? "a reset already ran; showing the steps by hand" : "a stale grant is likely; Settings offers a reset") +
         ")");
  }
}

bool PermissionGuide::records() const { return recordsOverride_.value_or(true); }

void PermissionGuide::noteAsked(PermissionKind kind) {
  const auto& kinds = relaunchKinds();
  if (!records() || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return;
  if (system_.isGranted && system_.isGranted(kind)) return;
  memory_.defaults.set(PermissionGrantMemory::askedKey(kind), platform::PlistValue(true));
  askedThisLaunch_.insert(kind);
}

std::string_view PermissionGuide::tccService(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::calendar: return "Calendar";
    case PermissionKind::reminders: return "Reminders";
    case PermissionKind::accessibility: return "Accessibility";
    case PermissionKind::screenRecording: return "ScreenCapture";
    case PermissionKind::microphone: return "Microphone";
    case PermissionKind::speech: return "SpeechRecognition";
    case PermissionKind::fullDisk: return "SystemPolicyAllFiles";
    case PermissionKind::bluetooth: return "BluetoothAlways";
    case PermissionKind::downloads: return "SystemPolicyDownloadsFolder";
    case PermissionKind::automation: return "AppleEvents";
  }
  return "";
}

PermissionPhase PermissionGuide::phase(PermissionKind kind, bool granted) const {
  using P = PermissionPhase;
  using R = ResetStep::Case;
  const auto atLaunch = grantedAtLaunch_.find(kind);
  const bool grantedAtLaunch = atLaunch != grantedAtLaunch_.end() ? atLaunch->second : granted;
  const auto found = launches_.find(kind);
  const auto launch = found != launches_.end() ? found->second : PermissionGrantMemory::Launch{};
  const auto& resets = resets_.get();
  const auto step = resets.find(kind);
  // A screen-recording grant applies only to a new process.
  if (granted) return kind == PermissionKind::screenRecording && !grantedAtLaunch ? P::needsRelaunch : P::granted;
  if (step != resets.end()) {
    switch (step->second.kind) {
      case R::running: return P::resetting;
      case R::done: return kind == PermissionKind::fullDisk ? P::needsRelaunch : P::resetDone;
      case R::failed: return P::resetFailed;
    }
  }
  if (kind == PermissionKind::fullDisk && askedThisLaunch_.contains(kind)) return P::needsRelaunch;
  if (launch.kind == PermissionGrantMemory::Launch::Case::staleAfterRelaunch)
    return launch.resetTried ? P::resetFailed : P::stale;
  return P::fresh;
}

PermissionPhase PermissionGuide::phase(PermissionKind kind) const {
  return phase(kind, system_.isGranted && system_.isGranted(kind));
}

void PermissionGuide::setReset(PermissionKind kind, ResetStep step) {
  resets_.modify([&](auto& all) { all[kind] = std::move(step); });
}

void PermissionGuide::perform(PermissionFix::Act act, PermissionKind kind) {
  const std::string name(title(kind));
  switch (act) {
    case PermissionFix::Act::relaunch: relaunch(name + " was switched on while Halvo ran"); return;
    case PermissionFix::Act::reset: reset(kind); return;
    case PermissionFix::Act::openPane:
      log_("Halvo permissions: opened System Settings > " + name + " (it is " + std::string(toString(phase(kind))) + ")");
      if (system_.openPane) system_.openPane(kind);
      // A pane opened for the kind counts as asking for it.
      noteAsked(kind);
      return;
  }
}

void PermissionGuide::reset(PermissionKind kind) {
  const std::string name(title(kind));
  const auto now = phase(kind);
  if (now != PermissionPhase::stale) {
    log_("Halvo permissions: reset of " + name + " not run (it is " + std::string(toString(now)) + ", not stale)");
    return;
  }
  const auto bundle = system_.bundleID ? system_.bundleID() : std::nullopt;
  if (!bundle || bundle->empty()) {
    setReset(kind, {ResetStep::Case::failed, "no bundle identifier"});
    log_("Halvo permissions: resetting " + name + " failed (this copy has no bundle identifier); showing the steps by hand");
    return;
  }
  const std::string service(tccService(kind));
  setReset(kind, {ResetStep::Case::running, {}});
  log_("Halvo permissions: resetting " + name + " for " + *bundle + " (tccutil reset " + service + ")");
  auto done = [this, kind, name, service, id = *bundle](std::optional<std::string> failure) {
    const std::string tool = "tccutil reset " + service + " " + id;
    if (failure) {
      setReset(kind, {ResetStep::Case::failed, *failure});
      log_("Halvo permissions: " + tool + " failed (" + *failure + "); showing the steps by hand");
      return;
    }
    if (records()) memory_.markResetTried(kind);
    setReset(kind, {ResetStep::Case::done, {}});
    log_("Halvo permissions: " + tool + " worked; asked macOS for " + name + " again");
    if (system_.askAgain) system_.askAgain(kind);
  };
  if (!system_.runReset) {
    done("no reset tool");
    return;
  }
  system_.runReset(service, *bundle, std::move(done));
}

void PermissionGuide::relaunch(const std::string& reason) {
  log_("Halvo permissions: relaunching Halvo (" + reason + ")");
  if (system_.relaunch) system_.relaunch();
}

PermissionSystemProbe::PermissionSystemProbe(platform::DBus* session) {
  if (!session) return;
  std::weak_ptr<bool> answered = answered_;
  call_ = session->call({"org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", {}},
                        platform::DBus::kDefaultCallLimit, [answered](platform::DBus::Reply reply) {
                          if (auto a = answered.lock()) *a = reply.has_value();
                        });
}

bool PermissionSystemProbe::isGranted(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::accessibility: return *answered_;
    case PermissionKind::screenRecording:
    case PermissionKind::fullDisk: return true;
    default: return false;
  }
}

}  // namespace halvo
