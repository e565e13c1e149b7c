/*
 * Describes the sync as one tagged state plus separate records for Macs, approval requests, resets
 * and arrivals. A record with a step or kind keeps the fields of all its cases side by side, and
 * the ones its current case doesn't use stay at their defaults. Equality is member by member,
 * unused fields included, so leftovers from another case would make two otherwise equal values
 * differ.
 */
#pragma once
// Where codes sync stands for this Mac, as the codes screens read it: plain values the
// adapter over the engine makes afresh on each read. Dates are seconds since 1970.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "codes/CodesSyncFailure.hpp"
#include "vault/sync/SyncSentences.hpp"

namespace halvo {


struct CodesDevice {
  std::string id;  // lower-case hex
  std::string name;
  bool isThisMac = false;
  std::optional<CodesSyncDate> lastSynced;
  bool operator==(const CodesDevice&) const = default;
};

// An empty count and a count of 0 are different values and compare unequal.
struct CodesAccountVault {
  std::optional<std::int64_t> codes;
  std::vector<CodesDevice> trusted;
  bool operator==(const CodesAccountVault&) const = default;
};

struct CodesEnrollment {
  enum class Step { revealed, confirmed, requested, joining };
  std::string requestID;  // lower-case hex
  // Set explicitly, since a zeroed enum would be revealed, a step that is expected to carry words.
  Step step = Step::requested;
  std::vector<std::string> words;  // revealed, confirmed
  CodesSyncDate expiresAt = 0;
  bool operator==(const CodesEnrollment&) const = default;
};

struct CodesApprovalRequest {
  enum class Step { compared, alreadyUsed, listed, reviewing, changed };
  std::string id;  // lower-case hex
  std::string deviceName;
  CodesSyncDate requestedAt = 0;
  Step step = Step::listed;
  std::vector<std::string> words;  // compared
  CodesSyncDate at = 0;            // alreadyUsed
  bool operator==(const CodesApprovalRequest&) const = default;
};

struct CodesResetState {
  enum class Case { requested, scheduled, none, cancelled };
  // Not the first enumerator, so the initializer is what makes a fresh value mean that no reset is
  // under way.
  Case kind = Case::none;
  std::string maskedEmail;         // requested
  CodesSyncDate requestedAt = 0;   // scheduled
  CodesSyncDate executeAt = 0;     // scheduled
  bool operator==(const CodesResetState&) const = default;
};

// A fresh value is an approval with an empty name; a recovery has to set kind itself.
struct CodesSyncArrival {
  enum class Case { approved, recovered };
  Case kind = Case::approved;
  std::string by;  // approved
  std::int64_t codes = 0;
  bool operator==(const CodesSyncArrival&) const = default;
};

struct CodesSyncState {
  struct AccountHasCodes {
    CodesAccountVault vault;
    bool operator==(const AccountHasCodes&) const = default;
  };
  struct Removed {
    CodesSyncFailure failure;
    bool operator==(const Removed&) const = default;
  };
  // Carries no data, so any two are equal; which alternative the variant holds is the whole
  // message.
  struct Off {
    bool operator==(const Off&) const = default;
  };
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  using Case = std::variant<AccountHasCodes, CodesTurnOnProgress, CodesResumeProgress, CodesEnrollment,
                            CodesRecoveryProgress, CodesSyncStatus, Removed, Off, SignedOut>;
  // Without the initializer the variant would start as its first alternative, AccountHasCodes.
  Case value = Off{};
  bool operator==(const CodesSyncState&) const = default;
};

}  // namespace halvo
