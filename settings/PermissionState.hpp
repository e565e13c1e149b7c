#pragma once
// Where one system permission stands right now, read without prompting: granted, can be
// asked, off, asked by the system on first use, or under the permission guide's care;
// with the fix a guided state offers and the title of a permission row's button.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onboarding/PermissionGuide.hpp"

namespace halvo {

struct PermissionState {
  struct Status {
    enum class Kind { guided, granted, ask, off, onFirstUse };
    Kind kind = Kind::off;
    PermissionPhase phase = PermissionPhase::fresh;  // guided only
    bool operator==(const Status& o) const {
      return kind == o.kind && (kind != Kind::guided || phase == o.phase);
    }
    std::optional<PermissionFix> fix() const;
  };

  PermissionKind kind = PermissionKind::calendar;
  Status status;
  std::optional<std::string> detail;
  bool operator==(const PermissionState&) const = default;

  // What the probes read on this system; each closure may be absent (then the store or
  // device reads as missing).
  struct System {
    // The calendar and reminder stores' own access answer.
    std::function<Status::Kind()> calendarAccess, remindersAccess;
    std::function<bool()> soundServerHasSource;
    std::function<bool()> bluetoothAdapter;
    // Whether the on-device recogniser's model is installed: nothing else gates speech here.
    std::function<bool()> speechModelInstalled;
    std::filesystem::path downloadsFolder;  // the XDG download folder
  };

  static PermissionState probe(PermissionKind kind, const System& system,
                               const std::optional<std::string>& calendarError = std::nullopt);
  static std::vector<PermissionState> probeAll(const System& system,
                                               const std::optional<std::string>& calendarError = std::nullopt);
  // The guide's phase for the kind, told whether the probe found it granted.
  using GuidePhase = std::function<PermissionPhase(PermissionKind, bool granted)>;
  // Only accessibility, screen recording and full disk access are ever guided.
  PermissionState guided(const GuidePhase& phase) const;
  std::string buttonTitle(bool asked) const;
};

}  // namespace halvo
