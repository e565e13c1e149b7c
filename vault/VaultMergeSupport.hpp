#pragma once
// Rules shared by the merge of codes and the merge of logins.
#include <cstdint>
#include <utility>

#include "vault/VaultHLC.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

constexpr std::int64_t vaultOneDayMs = 86400000;

// wall − at > one day, computed without overflow.
inline bool isTooFarAhead(const VaultHLCStamp& stamp, std::int64_t at) {
  return static_cast<__int128>(stamp.wall) - static_cast<__int128>(at) > vaultOneDayMs;
}

struct UnknownMembers {
  VaultJSON::Object fields;
  VaultJSON::Object clocks;
};

// Members and clock members a version does not know: each name goes to the side whose
// clock for it is newer; a far-ahead incoming clock does not win over a local member.
UnknownMembers mergeUnknownMembers(const UnknownMembers& local, const UnknownMembers& incoming, std::int64_t at);

}  // namespace halvo
