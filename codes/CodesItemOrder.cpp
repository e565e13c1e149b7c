#include "codes/CodesItemOrder.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "codes/CodesMath.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

void sortCodesItemsByRecentUse(std::vector<CodesItem>& items) {
  std::stable_sort(items.begin(), items.end(), CodesMath::recentlyTrashedFirst);
}


void sortCodesForDisplay(std::vector<CodesItem>& items) {
  // Each name keyed once, not once a comparison: collating dwarfs the sort.
  struct Keyed {
    std::string issuer, account;
    std::size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keyed.push_back({platform::finderSortKey(items[i].issuer), platform::finderSortKey(items[i].account), i});
  std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& ka, const Keyed& kb) {
    const CodesItem& a = items[ka.at];
    const CodesItem& b = items[kb.at];
    if (a.pinned != b.pinned) return a.pinned;
    if (a.pinned && a.addedAt != b.addedAt) return a.addedAt < b.addedAt;
    if (ka.issuer != kb.issuer) return ka.issuer < kb.issuer;
    if (ka.account != kb.account) return ka.account < kb.account;
    return a.id < b.id;
  });
  std::vector<CodesItem> sorted;
  sorted.reserve(items.size());
  for (const auto& k : keyed) sorted.push_back(std::move(items[k.at]));
  items = std::move(sorted);
}

}  // namespace halvo
