/*
 * Merges two copies of one item by a rule chosen from their kinds. Two codes go to mergeCodes,
 * which refuses when fixedChange names a difference, and otherwise settles the clocked fields,
 * then the counter, then the unknown members. The caller passes the present time as at, and no
 * state is kept between calls.
 */
#include "vault/VaultMerge.hpp"

#include "platform/UnicodeText.hpp"

namespace halvo::VaultMerge {

VaultMergeOutcome merge(const VaultItemPlaintext& local, const VaultItemPlaintext& incoming, std::int64_t at) {
  if (incoming.tombstone()) return VaultMergeOutcome::merged(incoming);
  if (local.tombstone()) return VaultMergeOutcome::merged(local);
  // Tested after the local tombstone, so a local deletion outlasts an incoming item of an
  // unsupported kind.
  if (incoming.unsupported()) return VaultMergeOutcome::merged(incoming);
  if (local.otp() && incoming.otp()) return mergeCodes(*local.otp(), *incoming.otp(), at);
  if (local.deviceLabel() && incoming.deviceLabel())
    return VaultMergeOutcome::merged(
        VaultItemPlaintext{VaultDeviceLabel{mergeDeviceLabels(local.deviceLabel()->object,
                                                              incoming.deviceLabel()->object, at)}});
  return VaultMergeOutcome::merged(incoming);
}

std::optional<std::string> fixedChange(const VaultOTPItem& l, const VaultOTPItem& i) {
  if (l.kind != i.kind) return "kind";
  if (!platform::canonicallyEqual(l.secret, i.secret)) return "secret";
  if (l.algorithm != i.algorithm) return "algorithm";
  if (l.digits != i.digits) return "digits";
  if (l.period != i.period) return "period";
  if (l.createdAt != i.createdAt) return "createdAt";
  if (!(l.origin == i.origin)) return "origin";
  return std::nullopt;
}

UnknownMembers mergeUnknown(const VaultOTPItem& local, const VaultOTPItem& incoming, std::int64_t at) {
  return mergeUnknownMembers({local.unknownFields, local.unknownClocks},
                             {incoming.unknownFields, incoming.unknownClocks}, at);
}

VaultMergeOutcome mergeCodes(const VaultOTPItem& local, const VaultOTPItem& incoming, std::int64_t at) {
  if (auto field = fixedChange(local, incoming)) return VaultMergeOutcome::refused(*field);
  // Starting from the incoming copy, the loop only brings back fields the local side keeps; equal
  // stamps leave the incoming value.
  VaultOTPItem result = incoming;
  std::vector<VaultHeldField> held;
  // Stands in for a missing clock, so two fields without one tie.
  const VaultHLCStamp zero;
  for (std::size_t k = 0; k < vaultFieldCount; ++k) {
    auto field = static_cast<VaultField>(k);
    const VaultHLCStamp& l = local.clock(field) ? *local.clock(field) : zero;
    const VaultHLCStamp& i = incoming.clock(field) ? *incoming.clock(field) : zero;
    if (i < l) {
      result.set(field, local);
    } else if (l < i && isTooFarAhead(i, at)) {
      // The incoming stamp is reported as held only if the values differ.
      result.set(field, local);
      if (!local.sameValue(field, incoming)) held.push_back({field, i});
    }
  }
  // Runs after the loop, so the clocks cannot lower the counter: local 7 and incoming 5 give 7.
  if (local.counter && incoming.counter) result.counter = std::max(*local.counter, *incoming.counter);
  auto unknown = mergeUnknown(local, incoming, at);
  result.unknownFields = std::move(unknown.fields);
  result.unknownClocks = std::move(unknown.clocks);
  return VaultMergeOutcome::merged(VaultItemPlaintext{std::move(result)}, std::move(held));
}

VaultJSON mergeDeviceLabels(const VaultJSON& local, const VaultJSON& incoming, std::int64_t at) {
  // A missing or unreadable name stamp becomes the default stamp, so the labels can still be
  // compared.
  auto stampOf = [](const VaultJSON& label) {
    const VaultJSON* clock = label.member("clock");
    const VaultJSON* name = clock ? clock->member("name") : nullptr;
    auto stamp = name ? VaultHLCStamp::fromJSON(*name) : std::nullopt;
    return stamp.value_or(VaultHLCStamp{});
  };
  VaultHLCStamp l = stampOf(local), i = stampOf(incoming);
  if (l < i && isTooFarAhead(i, at)) return local;
  if (i < l) return local;
  return incoming;
}

}  // namespace halvo::VaultMerge
