/*
 * Merges the members a version does not know, name by name. The names of both sides are gathered
 * first, then one side is chosen for each name and supplies both its field and its clock, so a
 * value is not paired with the other side's stamp.
 */
#include "vault/VaultMergeSupport.hpp"

#include <optional>
#include <string>
#include <vector>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

const VaultJSON::Member* find(const VaultJSON::Object& members, const std::string& name) {
  for (const auto& member : members)
    if (platform::canonicallyEqual(member.first, name)) return &member;
  return nullptr;
}

std::optional<VaultHLCStamp> stampOf(const VaultJSON::Object& clocks, const std::string& name) {
  const VaultJSON::Member* member = find(clocks, name);
  if (member == nullptr) return std::nullopt;
  return VaultHLCStamp::fromJSON(member->second);
}

}  // namespace

UnknownMembers mergeUnknownMembers(const UnknownMembers& local, const UnknownMembers& incoming, std::int64_t at) {
  std::vector<std::string> names;
  auto collect = [&names](const VaultJSON::Object& members) {
    for (const auto& member : members) {
      bool seen = false;
      for (const auto& n : names)
        if (platform::canonicallyEqual(n, member.first)) seen = true;
      if (!seen) names.push_back(member.first);
    }
  };
  // Incoming names come first, which also sets the order of the merged members.
  collect(incoming.fields);
  collect(incoming.clocks);
  collect(local.fields);
  collect(local.clocks);

  UnknownMembers out;
  for (const auto& name : names) {
    auto localStamp = stampOf(local.clocks, name);
    auto incomingStamp = stampOf(incoming.clocks, name);
    // Incoming stands on equal stamps, or when either side has no readable one.
    const UnknownMembers* side = &incoming;
    if (incomingStamp && isTooFarAhead(*incomingStamp, at)) {
      // A far-ahead stamp loses only if the local side knows the name; otherwise the incoming
      // member is still taken.
      if (find(local.fields, name) != nullptr || find(local.clocks, name) != nullptr) side = &local;
    } else if (localStamp && incomingStamp) {
      if (*incomingStamp < *localStamp) side = &local;
    }
    if (const auto* m = find(side->fields, name)) out.fields.push_back(*m);
    if (const auto* m = find(side->clocks, name)) out.clocks.push_back(*m);
  }
  return out;
}

}  // namespace halvo
