#include "codes/VaultSync.hpp"

namespace halvo {

std::shared_ptr<VaultCodesSync>& currentCodesSync() {
  static std::shared_ptr<VaultCodesSync> slot;
  return slot;
}

}  // namespace halvo
