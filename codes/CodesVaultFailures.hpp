#pragma once
// The vault store's status and refusals as the codes feature's state and failures. Pure:
// the store has already logged every refusal it hands back.
#include <functional>
#include <optional>

#include "codes/CodesFailure.hpp"
#include "vault/VaultStoreError.hpp"

namespace halvo {

struct CodesVaultState {
  enum class Kind { unavailable, notSetUp, loading, ready };
  Kind kind = Kind::loading;
  std::optional<CodesFailure> failure;  // unavailable
  bool operator==(const CodesVaultState&) const = default;
};

// hasStoredCodes is asked only while the store is loading: a Mac that never held codes
// shows as not set up at once.
CodesVaultState codesVaultState(const VaultStoreStatus& status, const std::function<bool()>& hasStoredCodes);

CodesFailure codesFailure(const VaultStoreError& error);

}  // namespace halvo
