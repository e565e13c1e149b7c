#include "codes/CodesItemOrder.hpp"

#include <algorithm>

#include "codes/CodesMath.hpp"
#include "codes/TextRules.hpp"

namespace halvo {

void sortCodesItemsByRecentUse(std::vector<CodesItem>& items) {
  std::stable_sort(items.begin(), items.end(), CodesMath::recentlyTrashedFirst);
}

void sortCodesForDisplay(std::vector<CodesItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const CodesItem& a, const CodesItem& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.pinned && a.addedAt != b.addedAt) return a.addedAt < b.addedAt;
    const auto ia = codesFold(a.issuer), ib = codesFold(b.issuer);
    if (ia != ib) return ia < ib;
    const auto aa = codesFold(a.account), ab = codesFold(b.account);
    if (aa != ab) return aa < ab;
    return a.id < b.id;
  });
}

}  // namespace halvo
