#include "vault/VaultRowState.hpp"

namespace halvo {

std::string_view toString(VaultRowState state) {
  switch (state) {
    case VaultRowState::live: return "live";
    case VaultRowState::trashed: return "trashed";
    case VaultRowState::tombstone: return "tombstone";
  }
  return "live";
}

std::optional<VaultRowState> vaultRowStateFromString(std::string_view text) {
  for (auto s : {VaultRowState::live, VaultRowState::trashed, VaultRowState::tombstone})
    if (toString(s) == text) return s;
  return std::nullopt;
}

}  // namespace halvo
