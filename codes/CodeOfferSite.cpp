/*
 * Reduces a web address to a comparable site in steps: parse, check the scheme, clean the host,
 * then derive the registrable domain and path key. The domain comes from the host's last labels,
 * checked against a fixed suffix table. Unusable input ends in an empty optional.
 */
#include "codes/CodeOfferSite.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>
#include <vector>

#include "codes/UrlComponents.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// Built on first use and then shared. Entries must be lower case with exactly two labels, because
// the lookup compares a lowered two-label candidate.
const std::unordered_set<std::string_view>& suffixes() {
  static const std::unordered_set<std::string_view> set = {
      // second-level suffixes under country codes
      "co.uk", "org.uk", "ac.uk", "gov.uk", "me.uk", "net.uk", "ltd.uk", "plc.uk", "nhs.uk", "sch.uk",
      "com.au", "net.au", "org.au", "edu.au", "gov.au", "id.au", "co.nz", "org.nz", "net.nz", "govt.nz",
      "ac.nz", "co.za", "org.za", "gov.za", "ac.za", "co.jp", "ne.jp", "or.jp", "ac.jp", "go.jp", "co.kr",
      "or.kr", "go.kr", "ac.kr", "com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "com.hk", "org.hk",
      "com.tw", "org.tw", "com.sg", "edu.sg", "gov.sg", "com.my", "co.in", "net.in", "org.in", "gov.in",
      "ac.in", "co.id", "or.id", "go.id", "co.th", "in.th", "com.ph", "com.vn", "com.pk", "com.bd", "co.il",
      "org.il", "ac.il", "com.lb", "org.lb", "edu.lb", "com.sa", "com.eg", "com.tr", "gov.tr", "com.qa",
      "com.kw", "com.jo", "co.ae", "com.ng", "co.ke", "com.gh", "co.ma", "com.br", "net.br", "org.br",
      "gov.br", "com.mx", "org.mx", "gob.mx", "com.ar", "gob.ar", "com.co", "com.pe", "com.ve", "com.uy",
      "com.ec", "com.ua", "com.pl", "net.pl", "org.pl", "co.at", "or.at", "com.gr", "com.cy", "com.mt",
      "com.pt",
      // hosting platforms that give each customer a subdomain
      "github.io", "gitlab.io", "herokuapp.com", "vercel.app", "netlify.app", "pages.dev", "workers.dev",
      "web.app", "firebaseapp.com", "appspot.com", "azurewebsites.net", "cloudfront.net", "blogspot.com",
      "onrender.com", "fly.dev"};
  return set;
}

void dropTrailingDots(std::string& s) {
  while (!s.empty() && s.back() == '.') s.pop_back();
}

bool allNumeric(std::string_view part) {
  if (part.empty()) return false;
  for (std::size_t i = 0; i < part.size();) {
    const auto c = platform::nextCodePoint(part, i);
    if (!c || !platform::numericValue(*c)) return false;
  }
  return true;
}

// The pieces are views into `s`, which must outlive them. "a..b" gives "a", "" and "b"; empty text
// gives one empty piece, so the result is never empty.
std::vector<std::string_view> splitKeepingEmpty(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    auto at = s.find(sep, start);
    if (at == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

}  // namespace

std::size_t registrableSuffixCount() { return suffixes().size(); }

std::optional<std::string> registrableDomain(std::string_view hostText) {
  std::string host = platform::lowercased(hostText);
  dropTrailingDots(host);
  // A colon means an IPv6 address or a port, neither of which has a registrable name.
  if (host.empty() || host.find(':') != std::string::npos) return std::nullopt;
  auto labels = splitKeepingEmpty(host, '.');
  if (labels.size() == 4 && std::all_of(labels.begin(), labels.end(), allNumeric)) return std::nullopt;
  if (labels.size() < 2) return std::nullopt;
  for (auto l : labels) {
    if (l.empty()) return std::nullopt;
  }
  auto n = labels.size();
  std::string candidate = std::string(labels[n - 2]) + "." + std::string(labels[n - 1]);
  if (!suffixes().contains(candidate)) return candidate;
  // The host is itself a listed suffix; returning here also keeps `n - 3` below from wrapping
  // round.
  if (n == 2) return std::nullopt;
  return std::string(labels[n - 3]) + "." + candidate;
}

// Skips leading dots, so "..a.b" gives "a"; text made only of dots comes back whole.
std::string firstDotLabel(std::string_view text) {
  for (auto piece : splitKeepingEmpty(text, '.')) {
    if (!piece.empty()) return std::string(piece);
  }
  return std::string(text);
}

std::optional<CodeOfferSite> normalizedSite(std::string_view address) {
  // Measured before trimming, so surrounding white space counts towards the limit.
  if (address.size() > kMaxAddressBytes) return std::nullopt;
  // White space in Unicode's sense: a no-break space or U+2028 pasted after an address too.
  auto parts = UrlComponents::parse(platform::trimmed(address));
  if (!parts || !parts->scheme) return std::nullopt;
  auto scheme = platform::asciiLowered(*parts->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  auto host = parts->decodedHost();
  if (!host || host->empty()) return std::nullopt;
  CodeOfferSite site;
  site.host = platform::lowercased(*host);
  dropTrailingDots(site.host);
  // A host made only of dots passes the earlier check and becomes empty here.
  if (site.host.empty()) return std::nullopt;
  // May be none, as for an IP address; the site is still returned with its host.
  site.registrableDomain = registrableDomain(site.host);
  // Both slashes are added even when a part is absent: path "/login" with query "a=1" gives
  // "/login/a=1/".
  site.pathKey = platform::asciiLowered(parts->path + "/" + parts->query.value_or("") + "/" + parts->fragment.value_or(""));
  return site;
}

}  // namespace halvo
