#pragma once
// The merge of two copies of one item: codes field by field by their clocks, with the
// fields that define a code never changing and far-ahead clocks never winning; device
// labels whole by their own stamp; deletions always win; anything else takes the
// incoming copy.
#include <optional>
#include <string>
#include <vector>

#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultMergeSupport.hpp"

namespace halvo {

struct VaultHeldField {
  VaultField field;
  VaultHLCStamp incoming;
  bool operator==(const VaultHeldField& o) const = default;
};

struct VaultMergeOutcome {
  enum class Case { merged, refusedFixedChange };
  Case kind = Case::merged;
  VaultItemPlaintext item;             // merged
  std::vector<VaultHeldField> held;    // merged
  std::string field;                   // refusedFixedChange

  static VaultMergeOutcome merged(VaultItemPlaintext item, std::vector<VaultHeldField> held = {}) {
    return {Case::merged, std::move(item), std::move(held), {}};
  }
  static VaultMergeOutcome refused(std::string field) { return {Case::refusedFixedChange, {}, {}, std::move(field)}; }

  bool operator==(const VaultMergeOutcome& o) const {
    if (kind != o.kind) return false;
    return kind == Case::merged ? item == o.item && held == o.held : field == o.field;
  }
};

namespace VaultMerge {

VaultMergeOutcome merge(const VaultItemPlaintext& local, const VaultItemPlaintext& incoming, std::int64_t at);
VaultMergeOutcome mergeCodes(const VaultOTPItem& local, const VaultOTPItem& incoming, std::int64_t at);
// The first fixed member that differs: kind, secret, algorithm, digits, period, createdAt, origin.
std::optional<std::string> fixedChange(const VaultOTPItem& local, const VaultOTPItem& incoming);
UnknownMembers mergeUnknown(const VaultOTPItem& local, const VaultOTPItem& incoming, std::int64_t at);
VaultJSON mergeDeviceLabels(const VaultJSON& local, const VaultJSON& incoming, std::int64_t at);

}  // namespace VaultMerge

}  // namespace halvo
