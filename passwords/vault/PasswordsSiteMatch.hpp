#pragma once
// Which saved logins belong to a page, told apart from unencrypted pages and from sites
// that only look like a saved one; and the short hash that names a site in logs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

struct PasswordsSiteMatch {
  PasswordsSiteMatch() = delete;

  struct Verdict {
    enum class Case { logins, notEncrypted, lookalike, none };
    Case kind = Case::none;
    std::vector<PasswordsLoginSummary> logins;  // logins
    std::string siteHash;                       // notEncrypted
    std::optional<std::string> httpsURL;        // notEncrypted
    std::string savedSite, title, pageSiteHash; // lookalike
    bool operator==(const Verdict&) const = default;
  };

  static Verdict verdict(std::string_view pageAddress, const std::vector<PasswordsLoginSummary>& summaries);
  // The same with the site key of each summary's website worked out before, one per
  // summary, and optionally the summaries' positions already in login order.
  static Verdict verdict(std::string_view pageAddress, const std::vector<PasswordsLoginSummary>& summaries,
                         const std::vector<std::optional<std::string>>& siteKeys,
                         const std::vector<std::size_t>* inLoginOrder = nullptr);
  static std::optional<std::string> siteKey(std::string_view website);
  static std::string siteHash(std::string_view site);
  // The site hash of a website's key, "0000" when it has none.
  static std::string siteTag(std::string_view website);

  static bool isLookalike(std::string_view pageKey, std::string_view savedKey);
  static std::vector<std::string> labelWords(std::string_view label);
  static std::string skeleton(std::string_view label);
  static bool isOneEditApart(std::string_view a, std::string_view b);
  static bool loginOrder(const PasswordsLoginSummary& a, const PasswordsLoginSummary& b);
};

}  // namespace halvo
