#pragma once
// The state of a stored row: what its plaintext is checked against and what its blob's
// authenticated data binds.
#include <array>
#include <optional>
#include <string_view>

namespace halvo {

enum class VaultRowState { live, trashed, tombstone };
inline constexpr std::array kAllVaultRowStates{VaultRowState::live, VaultRowState::trashed, VaultRowState::tombstone};
std::string_view toString(VaultRowState state);
std::optional<VaultRowState> vaultRowStateFromString(std::string_view text);

}  // namespace halvo
