#pragma once
// What the codes sync screens show, derived afresh from where sync stands: the one pane
// (or none), the band that frames it, the status line of the codes list and its banners.
// Pure functions of their inputs; the screen model feeds them.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codes/CodesModel.hpp"
#include "codes/CodesSyncFailure.hpp"
#include "codes/CodesSyncValues.hpp"
#include "codes/CodesVault.hpp"
#include "kit/Glyph.hpp"

namespace halvo {

// The pane the person navigated to, when the sync state does not dictate one.
struct CodesSyncRoute {
  enum class Case { turnOnKey, syncOn, recoveryKey, resetSent, intro, recoveryWhy, recoveryEntry, setAside, resetAsk,
                    bringCodes };
  Case kind = Case::intro;
  CodesRecoveryKey key;     // turnOnKey, recoveryKey
  std::int64_t codes = 0;   // syncOn
  std::string maskedEmail;  // resetSent
  bool operator==(const CodesSyncRoute&) const = default;
};

struct CodesSyncPane {
  enum class Case { turnOnStages, turnOnKey, syncOn, newMac, waiting, recoveryStages, recoveryKey, request, approved,
                    cleared, unreadable, resetSent, intro, recoveryWhy, recoveryEntry, setAside, resetAsk, bringCodes };
  Case kind = Case::intro;
  std::variant<std::monostate, CodesTurnOnProgress, CodesRecoveryKey, std::int64_t, CodesAccountVault, CodesEnrollment,
               CodesRecoveryProgress, CodesApprovalRequest, std::string, CodesSyncFailure, std::optional<std::string>>
      payload;
  static CodesSyncPane of(const CodesSyncRoute& route);
  bool operator==(const CodesSyncPane&) const = default;
};

struct CodesSyncBand {
  enum class Case { module, titleOnly, peek, compact, none };
  Case kind = Case::none;
  std::optional<std::string> back;  // module
  std::string title;                // module, titleOnly
  double width = 0, radius = 0;     // peek
  double wing = 0;                  // compact
  bool operator==(const CodesSyncBand&) const = default;
};
CodesSyncBand bandOf(const CodesSyncPane& pane);
// The approved wings' room on each side of the notch (points).
inline constexpr double kCodesSyncApprovedWing = 120;

struct CodesSyncPaneInputs {
  std::optional<CodesSyncRoute> route;
  CodesSyncState state;
  std::optional<CodesSyncFailure> problem;
  CodesModel::Phase phase;
  std::optional<std::string> approvedName;
  bool leftStages = false;
  std::vector<CodesApprovalRequest> pending;  // the requests whose pane the person did not close
  std::vector<CodesDevice> devices;
};
std::optional<CodesSyncPane> codesSyncPane(const CodesSyncPaneInputs& in);

struct CodesSyncLine {
  enum class Tint { quiet, ok, warn };
  enum class Link { turnOn, tryNow };
  Glyph glyph = Glyph::cloud;
  Tint tint = Tint::quiet;
  std::optional<std::string> lead;
  std::string text;
  std::optional<Link> link;
  bool operator==(const CodesSyncLine&) const = default;
};
// The one-line status of the codes list and the settings' codes section.
// `now` counts the waits that named failures say in their sentence.
std::optional<CodesSyncLine> codesSyncLine(const CodesSyncState& state, const std::optional<CodesSyncFailure>& problem,
                                           CodesSyncDate now = 0);

struct CodesSyncBannerItem {
  std::variant<CodesSyncArrival, CodesSyncFailure> value;
  // "arrival", or "row<row>.<log reason>".
  std::string identity() const;
  bool operator==(const CodesSyncBannerItem&) const = default;
};
std::vector<CodesSyncBannerItem> codesSyncBanners(const std::optional<CodesSyncArrival>& arrival,
                                                  const std::optional<CodesSyncFailure>& problem);

}  // namespace halvo
