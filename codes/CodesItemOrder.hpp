#pragma once
// The orders the codes screens and the model give their lists of codes.
#include <vector>

#include "codes/VaultCodeItems.hpp"

namespace halvo {

// Stable: the latest trashedAt first (none counts as the distant past), then by id text.
// Codes keep no use of their own, so their most recent use is their move to Recently
// deleted; the trash order is the same function.
void sortCodesItemsByRecentUse(std::vector<CodesItem>& items);
inline void sortCodesItemsByTrashDate(std::vector<CodesItem>& items) { sortCodesItemsByRecentUse(items); }

// The display order: pinned first (by when they were added), then issuer and account in the
// localized standard order (case ignored, digit runs by value), then id.
void sortCodesForDisplay(std::vector<CodesItem>& items);

}  // namespace halvo
