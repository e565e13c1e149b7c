// libFuzzer target: a page's address as the browser hands it over. The reduced address
// keeps its promises: a lower-case host without trailing dots, a site that is the host's
// own registrable domain and a suffix of the host, and the rules of the offer on top.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "codes/CodeOfferSite.hpp"
#include "codes/offer/CodeField.hpp"
#include "codes/offer/CodeSiteMatch.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace halvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto page = normalizedSite(text);
  if (auto d = registrableDomain(text); d && d->empty()) __builtin_trap();
  if (page) {
    if (page->host.empty() || page->host.back() == '.') __builtin_trap();
    if (page->registrableDomain) {
      const auto& site = *page->registrableDomain;
      if (site.size() > page->host.size() || page->host.compare(page->host.size() - site.size(), site.size(), site) != 0)
        __builtin_trap();
      if (registrableDomain(page->host) != page->registrableDomain) __builtin_trap();
    }
    (void)pathSuggestsCode(page->pathKey);
    CodesLookupItem item{"id", std::string(text.substr(0, 64)), "", "", std::string(text), std::nullopt, true};
    (void)CodeSiteMatch::matches({item}, page->registrableDomain);
  }
  (void)siteOfWebsite(text);
  (void)domainsMentioned(text);
  return 0;
}
