/*
 * Checks how a page address is matched against saved logins. Both sides are reduced to a site key,
 * and the verdict then says that the page belongs to saved logins, that it is a saved site without
 * encryption, that it merely resembles one, or none of these. The first tests cover the key and
 * the plain matches, the later ones the resemblance rules, the order in which logins are offered,
 * and the small text helpers. The helpers at the top build a login with few fields so that each
 * row states only a website and a page.
 */
#include <gtest/gtest.h>

#include "passwords/vault/PasswordsSiteMatch.hpp"

using namespace halvo;
using SiteVerdict = PasswordsSiteMatch::Verdict;
using SiteCase = SiteVerdict::Case;

namespace {

// The defaults give each login the same title and id; tests that depend on order or naming pass
// their own.
PasswordsLoginSummary saved(std::string website, std::string title = "T", std::string id = "01") {
  PasswordsLoginSummary s;
  s.id = std::move(id);
  s.title = std::move(title);
  s.website = std::move(website);
  return s;
}

// Runs the verdict against a single saved login, so the result cannot come from another entry.
SiteCase verdictOf(const std::string& website, const std::string& page) {
  return PasswordsSiteMatch::verdict(page, {saved(website)}).kind;
}

}  // namespace

// The key is the registrable domain, not the host: "shop.example.co.uk" gives "example.co.uk",
// because "co.uk" is a public suffix. Numeric addresses and "localhost" are kept whole without
// their port, and an address with an app's scheme has no key.
TEST(PasswordsSiteMatch, SiteKeysOfSavedWebsites) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"example.com", "example.com"},
      {"  login.Example.com/start \n", "example.com"},
      // White space and line breaks of any script: a no-break space, U+2028, an ideographic space.
      {"\u00A0login.example.com\u2028", "example.com"},
      {"\u3000\u0085", std::nullopt},
      {"http://accounts.example.com:8443/x", "example.com"},
      {"shop.example.co.uk", "example.co.uk"},
      {"192.168.1.20:8080", "192.168.1.20"},
      {"localhost:3000", "localhost"},
      {"example.com.", "example.com"},
      {"   ", std::nullopt},
      {"com.example.app://login", std::nullopt},
  };
  for (const auto& [website, key] : cases) EXPECT_EQ(PasswordsSiteMatch::siteKey(website), key) << website;
}

// The saved side ignores scheme, port and path, so a login saved under http on port 8080 still
// matches the https page. The page side does look at the scheme.
TEST(PasswordsSiteMatch, MatchingVerdicts) {
  struct Row {
    std::string website, page;
    SiteCase want;
  };
  // A few rows need care: "co.uk" alone is a public suffix and must not match the sites below it,
  // neighbouring numeric addresses are different sites, and an address with 8200 extra characters
  // gives none on either side. An http page yields notEncrypted only when its site is saved, so
  // the "other.example" row gives none.
  const std::vector<Row> rows = {
      {"example.com", "https://login.example.com/start", SiteCase::logins},
      {"accounts.example.com", "https://mail.example.com", SiteCase::logins},
      {"http://example.com:8080/path", "https://example.com", SiteCase::logins},
      {"Example.COM", "https://EXAMPLE.com.", SiteCase::logins},
      {"shop.example.co.uk", "https://a.b.example.co.uk", SiteCase::logins},
      {"192.168.1.10", "https://192.168.1.10/", SiteCase::logins},
      {"192.168.1.11", "https://192.168.1.10/", SiteCase::none},
      {"localhost", "https://localhost:3000", SiteCase::logins},
      {"co.uk", "https://example.co.uk", SiteCase::none},
      {"example.com", "ftp://example.com", SiteCase::none},
      {"example.com", "https://", SiteCase::none},
      {"", "https://example.com", SiteCase::none},
      {"myapp://example.com", "https://example.com", SiteCase::none},
      {"example.com", "https://example.com/" + std::string(8200, 'a'), SiteCase::none},
      {"example.com/" + std::string(8200, 'a'), "https://example.com", SiteCase::none},
      {"other.example", "http://example.com/", SiteCase::none},
      {"example.com", "\u00A0https://login.example.com/start\u2029", SiteCase::logins},
      {"example.com", "\u3000http://example.com/\u0085", SiteCase::notEncrypted},
  };
  for (const auto& r : rows) EXPECT_EQ(verdictOf(r.website, r.page), r.want) << r.website << " on " << r.page;
}

// No login is offered on the http page; the verdict carries the same address with only the scheme
// changed, path and query kept, so the user can be sent there.
TEST(PasswordsSiteMatch, AnUnencryptedPageOfASavedSiteIsRefusedWithItsHttpsAddress) {
  auto v = PasswordsSiteMatch::verdict("http://example.com/login?x=1", {saved("example.com")});
  EXPECT_EQ(v.kind, SiteCase::notEncrypted);
  EXPECT_EQ(v.siteHash, PasswordsSiteMatch::siteHash("example.com"));
  EXPECT_EQ(v.httpsURL, "https://example.com/login?x=1");
}

// Resemblance is judged on the label before the public suffix, and it matters which side is saved
// and which is the page.
TEST(PasswordsSiteMatch, LookalikePages) {
  struct Row {
    std::string website, page;
    SiteCase want;
  };
  // The same label under another suffix is enough from three letters on ("abc" yes, "ab" no).
  // Otherwise the saved label may appear as a word of the page's label ("example-login"), look the
  // same once similar shapes are folded ("examp1e", "exarnple"), or be one edit away ("exmaple").
  // "exannple" is two edits off and "myexample" has no word break. "shop" and "shap" are one edit
  // apart but too short for that rule. "example.other.test" counts as "other", so its subdomain
  // does not matter.
  const std::vector<Row> rows = {
      {"example.com", "https://example.net", SiteCase::lookalike},
      {"example.com", "http://example.net", SiteCase::lookalike},
      {"example.co.uk", "https://example.com", SiteCase::lookalike},
      {"example.com", "https://example-login.test", SiteCase::lookalike},
      {"example.com", "https://example2.test", SiteCase::lookalike},
      {"example.com", "https://examp1e.test", SiteCase::lookalike},
      {"example.com", "https://exarnple.test", SiteCase::lookalike},
      {"example.com", "https://exampple.test", SiteCase::lookalike},
      {"example.com", "https://exmaple.test", SiteCase::lookalike},
      {"example.com", "https://examplle.test", SiteCase::lookalike},
      {"example.com", "https://exannple.test", SiteCase::none},
      {"example.com", "https://myexample.test", SiteCase::none},
      {"example-login.test", "https://example.com", SiteCase::none},
      {"example.com", "https://example.other.test", SiteCase::none},
      {"shop.test", "https://shap.test", SiteCase::none},
      {"abc.test", "https://abc.example", SiteCase::lookalike},
      {"ab.test", "https://ab.example", SiteCase::none},
      {"example.com", "https://192.168.0.1", SiteCase::none},
  };
  for (const auto& r : rows) EXPECT_EQ(verdictOf(r.website, r.page), r.want) << r.website << " on " << r.page;

  // The verdict names the saved site and login title in clear but also gives the page's hash,
  // which identifies the page without its address.
  auto v = PasswordsSiteMatch::verdict("https://example.net", {saved("example.com", "Mail")});
  EXPECT_EQ(v.savedSite, "example.com");
  EXPECT_EQ(v.title, "Mail");
  EXPECT_EQ(v.pageSiteHash, PasswordsSiteMatch::siteHash("example.net"));
}

// Both saved sites share the label "example" with the page, so either could be named. The older
// one is passed first, which rules out list order as the reason.
TEST(PasswordsSiteMatch, TheMostRecentlyUsedLookalikeSourceIsNamed) {
  auto older = saved("example.com", "Older", "01");
  older.lastUsed = PasswordsUse{passwordsDate(1000), PasswordsBrowser::safari};
  auto newer = saved("example.org", "Newer", "02");
  newer.lastUsed = PasswordsUse{passwordsDate(2000), PasswordsBrowser::safari};
  auto v = PasswordsSiteMatch::verdict("https://example.net", {older, newer});
  EXPECT_EQ(v.title, "Newer");
}

// The two "Zed" logins tie on everything but use, so the later use puts "a" before "b". Logins
// without a use follow by title without case, which puts "alpha" before "Beta" although capitals
// sort first in byte order. The "Same" pair ties on title and user name and falls to the id.
TEST(PasswordsSiteMatch, LoginsComeByUseThenTitleUsernameAndId) {
  auto zed11 = saved("example.com", "Zed", "a");
  zed11.lastUsed = PasswordsUse{passwordsDate(11 * 3600'000), PasswordsBrowser::safari};
  auto zed10 = saved("example.com", "Zed", "b");
  zed10.lastUsed = PasswordsUse{passwordsDate(10 * 3600'000), PasswordsBrowser::safari};
  auto alpha = saved("example.com", "alpha", "c");
  auto beta = saved("example.com", "Beta", "d");
  auto sameB = saved("example.com", "Same", "f");
  auto sameA = saved("example.com", "Same", "e");
  // The input is shuffled so that no expected neighbours arrive already in order.
  auto v = PasswordsSiteMatch::verdict("https://example.com", {beta, sameB, alpha, zed10, sameA, zed11});
  ASSERT_EQ(v.kind, SiteCase::logins);
  std::vector<std::string> ids;
  for (const auto& s : v.logins) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(PasswordsSiteMatch, HashesSkeletonsAndEdits) {
  // "ba78" is how the SHA-256 digest of "abc" starts in hex, so this pins both the algorithm and
  // the cut to four digits.
  EXPECT_EQ(PasswordsSiteMatch::siteHash("abc"), "ba78");
  EXPECT_EQ(PasswordsSiteMatch::siteHash("Example.com"), PasswordsSiteMatch::siteHash("example.com"));
  // A login without a site gets this fixed tag instead of a hash; the vault's log lines show it
  // too.
  EXPECT_EQ(PasswordsSiteMatch::siteTag(""), "0000");
  // Pairs are folded from the left: the first two v become w and the third is left over.
  EXPECT_EQ(PasswordsSiteMatch::skeleton("vvv"), "wv");
  // The four characters that look like a thin stroke all fold to l, which is what makes "examp1e"
  // equal "example".
  EXPECT_EQ(PasswordsSiteMatch::skeleton("Il1i"), "llll");
  // Digits separate words just like hyphens and underscores, so the 2 disappears and "x" stands
  // alone.
  EXPECT_EQ(PasswordsSiteMatch::labelWords("my-example_2x"), (std::vector<std::string>{"my", "example", "x"}));
  // Equal texts are zero edits apart, not one.
  EXPECT_FALSE(PasswordsSiteMatch::isOneEditApart("same", "same"));
  // Swapping two neighbours counts as one edit; the next line needs two swaps and fails.
  EXPECT_TRUE(PasswordsSiteMatch::isOneEditApart("abcd", "abdc"));
  EXPECT_FALSE(PasswordsSiteMatch::isOneEditApart("abcd", "badc"));
  EXPECT_TRUE(PasswordsSiteMatch::isOneEditApart("abc", "abcd"));
  EXPECT_FALSE(PasswordsSiteMatch::isOneEditApart("abc", "abcde"));
  EXPECT_TRUE(PasswordsSiteMatch::isOneEditApart("caf\u00e9", "cafe"));  // one cluster differs
}
