#include "codes/CodesItemOrder.hpp"

#include <algorithm>

namespace halvo {

void sortCodesItemsByRecentUse(std::vector<CodesItem>& items) {
  std::stable_sort(items.begin(), items.end(), [](const CodesItem& a, const CodesItem& b) {
    using Date = std::chrono::system_clock::time_point;
    Date at = a.trashedAt.value_or(Date::min()), bt = b.trashedAt.value_or(Date::min());
    if (at != bt) return at > bt;
    return a.id < b.id;
  });
}

}  // namespace halvo
