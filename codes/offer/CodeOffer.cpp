/*
 * Derives what an offer shows from its data, and keeps the account last picked per site in the
 * user defaults. Hues, names and sentences are worked out from the arguments or the offer's own
 * fields. pick and remember share codeOfferPickKey and storedPicks, so they agree on the key and
 * on what counts as readable. CodeOfferPicks reads the defaults anew at each call and holds them
 * by reference, so they must outlive it.
 */
#include "codes/offer/CodeOffer.hpp"

#include <array>

#include "codes/offer/OfferText.hpp"
#include "platform/Bytes.hpp"
#include "platform/PropertyList.hpp"
#include "platform/UnicodeText.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/crypto/Hash.hpp"

namespace halvo {

namespace {
constexpr std::array<std::string_view, 10> kHueNames = {"blue", "green",  "orange", "pink", "indigo",
                                                        "teal", "yellow", "purple", "mint", "red"};
}

CodeOfferHue codeOfferHueForName(std::string_view name, const std::optional<std::string>& stored) {
  if (stored) {
    if (auto hue = codeOfferHueFromString(platform::lowercased(*stored))) return *hue;
  }
  const std::string lowered = platform::lowercased(name);
  if (lowered.empty()) return CodeOfferHue::blue;
  // Unsigned arithmetic wraps on long names. "ab" gives 97 * 31 + 98 = 3105, so hue number 5.
  // Changing either number would recolour accounts that have no usable stored hue.
  std::uint32_t h = 0;
  for (char32_t c : offertext::scalars(lowered)) h = h * 31u + static_cast<std::uint32_t>(c);
  return static_cast<CodeOfferHue>(h % 10u);
}

std::string displayName(const CodesLookupItem& item) {
  const auto label = platform::trimmed(item.label);
  if (!label.empty()) return std::string(label);
  return std::string(platform::trimmed(item.issuer));
}

std::string CodeOffer::caption(const Account& a) const {
  std::string out = site + " in " + browser;
  if (!a.account.empty()) out = a.account + " \u00B7 " + out;
  return out;
}

std::string CodeOffer::pickQuestion() const {
  const std::string count = accounts.size() == 2 ? "Two" : std::to_string(accounts.size());
  return count + " accounts on " + site + ". Which one are you signing in with?";
}

std::string_view toString(CodeOffer::State::Kind kind) {
  // Indexed by the enum's value, so the names must keep the order of State::Kind.
  static constexpr std::array<std::string_view, 7> names = {"problem", "offering", "locked", "unlocking",
                                                            "filling", "filled",   "copied"};
  return names[static_cast<std::size_t>(kind)];
}

// The 16 bytes make 32 hex characters. remember stores this key and not the site's name.
std::string codeOfferPickKey(std::string_view site) {
  const std::string lowered = platform::lowercased(site);
  const auto digest = platform::sha256(platform::ByteView(reinterpret_cast<const std::uint8_t*>(lowered.data()),
                                                          lowered.size()));
  return platform::toHex(platform::ByteView(digest.data(), 16));
}

std::vector<std::pair<std::string, std::string>> CodeOfferPicks::storedPicks() const {
  std::vector<std::pair<std::string, std::string>> out;
  const auto value = defaults_.object(kCodeOfferPicksKey);
  const auto* dict = value ? value->asDictionary() : nullptr;
  if (!dict) return out;
  for (const auto& [key, v] : *dict) {
    const auto* text = v.asString();
    if (!text) return {};
    out.emplace_back(key, *text);
  }
  return out;
}

std::optional<std::string> CodeOfferPicks::pick(std::string_view site, const std::vector<std::string>& among) const {
  const std::string key = codeOfferPickKey(site);
  for (const auto& [k, v] : storedPicks()) {
    if (k != key) continue;
    for (const auto& id : among)
      if (id == v) return v;
    // The stored account is not among the ids given, so the caller gets no pick; the entry itself
    // stays stored.
    return std::nullopt;
  }
  return std::nullopt;
}

// The dictionary is written back whole, so picks for other sites are carried over. When
// storedPicks comes back empty, the new dictionary holds this pick alone.
void CodeOfferPicks::remember(std::string_view site, const std::string& accountID) {
  platform::PlistDict dict;
  for (auto& [k, v] : storedPicks()) dict[k] = v;
  dict[codeOfferPickKey(site)] = accountID;
  defaults_.set(kCodeOfferPicksKey, std::move(dict));
}

}  // namespace halvo
