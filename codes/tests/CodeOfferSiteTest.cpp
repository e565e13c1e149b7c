/*
 * Checks how addresses are cut down to the parts that sites are compared by. Hosts go to
 * `registrableDomain`, full addresses to `normalizedSite`, which returns host, registrable domain
 * and path key together, and `UrlComponents` is tested on its own for parsing and rebuilding. The
 * tests share no state, and input that cannot be read gives an empty optional, not an error.
 */
#include <gtest/gtest.h>

#include "codes/CodeOfferSite.hpp"
#include "codes/UrlComponents.hpp"

using namespace halvo;

TEST(CodeOfferSite, RegistrableDomainsOfHosts) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"login.Example.com", "example.com"},
      {"example.com.", "example.com"},
      {"a.b.example.co.uk", "example.co.uk"},
      {"co.uk", std::nullopt},  // a listed suffix itself
      {"me.github.io", "me.github.io"},
      {"github.io", std::nullopt},
      {"192.168.1.20", std::nullopt},
      {"1.2.3", "2.3"},  // three parts is no IPv4 address
      {"::1", std::nullopt},
      {"localhost", std::nullopt},
      {"a..example.com", std::nullopt},
      {"", std::nullopt},
      {"...", std::nullopt},
  };
  for (const auto& [host, want] : cases) EXPECT_EQ(registrableDomain(host), want) << host;
  // Pins the length of the built-in suffix list, so adding or removing a suffix means changing
  // this number too.
  EXPECT_EQ(registrableSuffixCount(), 118u);
}

TEST(CodeOfferSite, NormalizedSitesKeepHostDomainAndPathKey) {
  // User, password and port are dropped, so the same host on another port counts as the same site.
  auto site = normalizedSite("  HTTPS://user:pw@Accounts.Example.COM.:8443/Path%20X?Q=1#Frag \n");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->host, "accounts.example.com");
  EXPECT_EQ(site->registrableDomain, "example.com");
  EXPECT_EQ(site->pathKey, "/path%20x/q=1/frag");

  // The brackets belong to the address syntax, not to the host, and are removed.
  auto ip6 = normalizedSite("http://[::1]:3000/");
  ASSERT_TRUE(ip6);
  EXPECT_EQ(ip6->host, "::1");
  EXPECT_EQ(ip6->registrableDomain, std::nullopt);

  for (const char* none : {"example.com", "ftp://example.com", "https://", "https:///x", "https://exa mple.com",
                           "https://./", "https://[::1", "https://example.com:80a/", "com.example.app://x", ""}) {
    EXPECT_EQ(normalizedSite(none), std::nullopt) << none;
  }
}

// White space and line breaks of any script at either end are trimmed, not only ASCII ones.
TEST(CodeOfferSite, NormalizedSitesTrimUnicodeWhiteSpace) {
  for (const char* address : {"\u00a0https://example.com/login\u2028", "\u3000https://example.com/login\u0085",
                              "\u2029https://example.com/login\u00a0", "\t\u205fhttps://example.com/login \u000b",
                              "\u1680\u2003https://example.com/login\u202f\r\n"}) {
    const auto site = normalizedSite(address);
    ASSERT_TRUE(site) << address;
    EXPECT_EQ(site->host, "example.com") << address;
    EXPECT_EQ(site->registrableDomain, "example.com") << address;
    EXPECT_EQ(site->pathKey, "/login//") << address;
  }
}

TEST(CodeOfferSite, FirstDotLabelSkipsEmptyPieces) {
  EXPECT_EQ(firstDotLabel("example.co.uk"), "example");
  EXPECT_EQ(firstDotLabel(".x.y"), "x");
  // With nothing but empty pieces there is no label to return, so the text comes back unchanged.
  EXPECT_EQ(firstDotLabel("..."), "...");
  EXPECT_EQ(firstDotLabel("plain"), "plain");
}

TEST(UrlComponents, ASchemeSwapRebuildsTheSameAddress) {
  auto parts = UrlComponents::parse("http://me@example.com:8080/login?x=1#top");
  ASSERT_TRUE(parts);
  // Only the scheme changes; the user, port, query and fragment must survive the rebuild.
  parts->scheme = "https";
  EXPECT_EQ(parts->string(), "https://me@example.com:8080/login?x=1#top");
  EXPECT_FALSE(UrlComponents::parse("http://example.com/%zz"));
  EXPECT_FALSE(UrlComponents::parse("1http://example.com/"));
  EXPECT_EQ(UrlComponents::parse("https://%C3%A9t%C3%A9.example/")->decodedHost(), "\u00e9t\u00e9.example");
  // The escaped byte EE opens a three-byte UTF-8 sequence, but a plain "b" follows. The address
  // parses, yet its host has no decoded form.
  EXPECT_EQ(UrlComponents::parse("https://a%EEb.example/")->decodedHost(), std::nullopt);
}
