#include "onboarding/PermissionGuide.hpp"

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

std::optional<PermissionFix> PermissionFix::offered(PermissionPhase phase) {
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

std::optional<PermissionKind> permissionKindFromString(std::string_view raw) {
  for (auto k : allPermissionKinds())
    if (toString(k) == raw) return k;
  return std::nullopt;
}

const std::vector<PermissionKind>& allPermissionKinds() {
  static const std::vector<PermissionKind> kinds = {
      PermissionKind::calendar,   PermissionKind::reminders, PermissionKind::accessibility, PermissionKind::screenRecording,
      PermissionKind::microphone, PermissionKind::speech,    PermissionKind::fullDisk,      PermissionKind::bluetooth,
      PermissionKind::downloads,  PermissionKind::automation};
  return kinds;
}

std::string PermissionGrantMemory::askedKey(PermissionKind kind) {
  return "permissions." + std::string(toString(kind)) + ".askedAwaitingLaunch.v1";
}
std::string PermissionGrantMemory::resetTriedKey(PermissionKind kind) {
  return "permissions." + std::string(toString(kind)) + ".resetTried.v1";
}
void PermissionGrantMemory::noteResetTried(PermissionKind kind) {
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

void PermissionGuide::noteLaunch() {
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

void PermissionGuide::noteAsked(PermissionKind kind) {
  bool records = recordsOverride_.value_or(true);
  const auto& kinds = relaunchKinds();
  if (!records || std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) return;
  if (system_.isGranted && system_.isGranted(kind)) return;
  memory_.defaults.set(PermissionGrantMemory::askedKey(kind), platform::PlistValue(true));
  askedThisLaunch_.insert(kind);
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
