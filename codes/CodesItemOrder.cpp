#include "codes/CodesItemOrder.hpp"

#include <unicode/coll.h>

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

namespace {
// The localized standard order, as a file manager sorts names: letter case ignored, accents
// kept, and a run of digits compared by its value, so "acme 9" comes before "acme 10".
std::string codesDisplayKey(const std::string& text) {
  thread_local std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // The C locale's collation is the byte order (capitals first): no person's order.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
    if (!c || U_FAILURE(status)) return std::unique_ptr<icu::Collator>();
    c->setStrength(icu::Collator::SECONDARY);
    c->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return c;
  }();
  if (!collator) return platform::searchFolded(text);
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::string key(static_cast<std::size_t>(collator->getSortKey(u, nullptr, 0)), '\0');
  if (!key.empty()) collator->getSortKey(u, reinterpret_cast<std::uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
  return key;
}
}  // namespace

void sortCodesForDisplay(std::vector<CodesItem>& items) {
  // Each name keyed once, not once a comparison: collating dwarfs the sort.
  struct Keyed {
    std::string issuer, account;
    std::size_t at;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i)
    keyed.push_back({codesDisplayKey(items[i].issuer), codesDisplayKey(items[i].account), i});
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
