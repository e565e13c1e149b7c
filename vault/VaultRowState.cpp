/*
 * Turns row states into text and back through the same toString, so both directions share one
 * spelling; a value outside the enumerators reads "live".
 */
#include "vault/VaultRowState.hpp"

#include "platform/EnumText.hpp"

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
  return platform::enumFromText(text, kAllVaultRowStates, [](VaultRowState s) { return toString(s); });
}

}  // namespace halvo
