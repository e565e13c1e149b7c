// Offer records, site matching (with the look-alike refusal) and field evidence.
#include <gtest/gtest.h>

#include "codes/offer/CodeField.hpp"
#include "codes/offer/CodeOffer.hpp"
#include "codes/offer/CodeOfferBrowser.hpp"
#include "codes/offer/CodeSiteMatch.hpp"
#include "platform/UserDefaults.hpp"

namespace halvo {
namespace {

// Builds a lookup item with only the fields site matching looks at; the rest stay empty. A missing
// `website` means the vault stored no site for the code, which is not the same as storing one that
// differs from the page.
CodesLookupItem code(std::string id, std::string issuer, std::string label = "",
                     std::optional<std::string> website = std::nullopt, bool timeBased = true) {
  return {std::move(id), std::move(issuer), std::move(label), "", std::move(website), std::nullopt, timeBased};
}

TEST(CodeOfferRecords, HuesCaptionsAndQuestions) {
  // Without a usable stored colour the hue comes from the name alone, so one name keeps one hue.
  // These pairs pin the mapping: a change to it would recolour codes people already know by
  // colour.
  EXPECT_EQ(codeOfferHueForName("ab", std::nullopt), CodeOfferHue::teal);
  EXPECT_EQ(codeOfferHueForName("a", std::nullopt), CodeOfferHue::purple);
  EXPECT_EQ(codeOfferHueForName("Example", std::nullopt), CodeOfferHue::orange);  // wraps past 2^32
  EXPECT_EQ(codeOfferHueForName("", std::nullopt), CodeOfferHue::blue);
  EXPECT_EQ(codeOfferHueForName("ab", std::string("Teal")), CodeOfferHue::teal);
  // "sky" is no known hue, so the answer falls back to the one the name "ab" gives, teal as in the
  // first check. Known hue names are read without regard to case, as "RED" shows.
  EXPECT_EQ(codeOfferHueForName("ab", std::string("sky")), CodeOfferHue::teal);
  EXPECT_EQ(codeOfferHueForName("x", std::string("RED")), CodeOfferHue::red);

  // The issuer is trimmed, " Acme " becoming "Acme". When issuer and label are both nothing but
  // white space, the name is the empty string, so callers must cope with an empty name.
  EXPECT_EQ(displayName({"1", " Acme ", "  ", "", {}, {}, true}), "Acme");
  EXPECT_EQ(displayName({"1", " ", "\n", "", {}, {}, true}), "");

  CodeOffer offer;
  offer.site = "example.com";
  offer.browser = "Chrome";
  EXPECT_EQ(offer.caption({"1", "E", "anna", CodeOfferHue::blue, {}}), "anna \u00B7 example.com in Chrome");
  // An empty account drops the middle dot along with the name, so the caption never starts with a
  // separator.
  EXPECT_EQ(offer.caption({"1", "E", "", CodeOfferHue::blue, {}}), "example.com in Chrome");
  offer.accounts.resize(2);
  // Two is spelled out and three is written as a digit; the count comes from the size of
  // `accounts`, which is all the resize calls change here.
  EXPECT_EQ(offer.pickQuestion(), "Two accounts on example.com. Which one are you signing in with?");
  offer.accounts.resize(3);
  EXPECT_EQ(offer.pickQuestion(), "3 accounts on example.com. Which one are you signing in with?");
}

// Covers the life of a remembered pick: stored under a key made from the site, read back only
// while that code is among those on offer, and dropped as a whole when the stored dictionary has a
// wrong type in it.
TEST(CodeOfferRecords, PicksAreKeptUnderTheSitesHashAndIgnoredWhenBroken) {
  auto defaults = platform::UserDefaults::inMemory();
  CodeOfferPicks picks(*defaults);
  // The key ignores the case of the site, so a pick remembered for "example.com" is found again
  // for "EXAMPLE.com" below.
  EXPECT_EQ(codeOfferPickKey("Example.COM"), codeOfferPickKey("example.com"));
  EXPECT_EQ(codeOfferPickKey("example.com").size(), 32u);
  picks.remember("example.com", "b");
  EXPECT_EQ(picks.pick("EXAMPLE.com", {"a", "b"}), "b");
  // The ids passed in act as a filter on reading: "b" is stored but not offered, so there is no
  // pick. Reading does not erase it, and it would count again if "b" came back.
  EXPECT_EQ(picks.pick("example.com", {"a"}), std::nullopt);  // deleted since: stays stored
  EXPECT_EQ(picks.storedPicks().size(), 1u);
  EXPECT_EQ(picks.pick("other.com", {"b"}), std::nullopt);
  // One entry is a proper string and the other a number. The single bad value voids the whole
  // dictionary, so even the well-formed pick for example.com is not returned.
  platform::PlistDict bad{{codeOfferPickKey("example.com"), platform::PlistValue("b")}, {"x", platform::PlistValue(3)}};
  defaults->set(kCodeOfferPicksKey, bad);
  EXPECT_TRUE(picks.storedPicks().empty());
  EXPECT_EQ(picks.pick("example.com", {"b"}), std::nullopt);
}

TEST(CodeSiteMatch, PageAddressesAndSites) {
  // One address that exercises each step: the host is lower-cased and loses its closing dot, and
  // "co.uk" counts as one suffix, which leaves "example.co.uk" as the registrable domain.
  auto page = normalizedSite("https://Accounts.Example.co.uk./Login?Next=%2F#Top");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->host, "accounts.example.co.uk");
  EXPECT_EQ(page->registrableDomain, "example.co.uk");
  // The path key is path, query and fragment joined by "/" and lower-cased. Escapes stay encoded,
  // so "%2F" becomes "%2f" and cannot be mistaken for a real slash.
  EXPECT_EQ(page->pathKey, "/login/next=%2f/top");
  // Path, query and fragment are all empty here, which leaves just the two joining slashes. Code
  // that reads path keys has to expect them at the end.
  EXPECT_EQ(normalizedSite("https://example.com")->pathKey, "//");
  // Hosts are lower-cased in every script, so both spellings are one site.
  EXPECT_EQ(normalizedSite("https://%C3%84PFEL.de/")->host, "\u00e4pfel.de");
  EXPECT_EQ(registrableDomain("SHOP.\u00c4PFEL.DE"), "\u00e4pfel.de");
  EXPECT_FALSE(normalizedSite("ftp://example.com/"));
  // A page address needs its scheme, while `siteOfWebsite` below accepts a bare "example.com",
  // because a stored website may be written either way.
  EXPECT_FALSE(normalizedSite("example.com/login"));
  EXPECT_TRUE(normalizedSite("  http://example.com/  "));
  // An IP address or "localhost" still parses as a page, but has no registrable domain. Callers
  // must test that field separately from the result itself.
  EXPECT_FALSE(normalizedSite("http://127.0.0.1/")->registrableDomain);
  EXPECT_FALSE(normalizedSite("http://localhost/")->registrableDomain);
  // The prefix is 20 bytes, so this address is 20 bytes over `kMaxAddressBytes` and is refused as
  // a whole, not shortened.
  EXPECT_FALSE(normalizedSite("https://example.com/" + std::string(kMaxAddressBytes, 'a')));
  // Five labels are no IPv4 address even when four of them are numbers, so the ordinary rule
  // applies and the last two labels remain.
  EXPECT_EQ(registrableDomain("1.2.3.4.example"), "4.example");
  EXPECT_EQ(siteOfWebsite("example.com"), "example.com");
  EXPECT_EQ(siteOfWebsite("  "), std::nullopt);
  EXPECT_EQ(siteOfWebsite("https://login.example.co.uk/x"), "example.co.uk");
  EXPECT_EQ(firstDotLabel(".example.com"), "example");
  // Each domain found in free text is cut down to its registrable part, so "login.Example.com"
  // gives "example.com", and the comma and exclamation mark after a name are not taken as part of
  // it.
  EXPECT_EQ(domainsMentioned("sign in at login.Example.com, or x.org!"), (std::set<std::string>{"example.com", "x.org"}));
  // Letters outside ASCII survive and case is kept; the hyphen, underscore, space and exclamation
  // mark go.
  EXPECT_EQ(alphanumericsOnly("Ex-ample_1 Ü!"), "Example1Ü");
}

// Rates one code against one site. A stored website equal to the site gives `storedSite`, an
// issuer or label that names the site gives `name`, the site's first label as a word inside a
// longer label gives `word`, and otherwise there is no value.
TEST(CodeSiteMatch, StrengthOfOneCode) {
  using S = CodeSiteMatch::Strength;
  struct Case {
    CodesLookupItem item;
    std::string site;
    std::optional<S> want;
  };
  const std::vector<Case> cases = {
      {code("1", "Example"), "example.com", S::name},
      {code("1", "", "Example.com"), "example.com", S::name},
      {code("1", "", "see login.example.com"), "example.com", S::name},
      {code("1", "", "Work Example account"), "example.com", S::word},
      {code("1", "", "Home portal"), "home.example", std::nullopt},  // a stop word never makes a word match
      {code("1", "Home"), "home.example", S::name},
      {code("1", "Xe"), "x.example", std::nullopt},  // a one-letter first label matches nothing
      {code("1", "Example", "", std::nullopt, false), "example.com", std::nullopt},  // counter-based
      {code("1", "Whatever", "", "https://example.com/"), "example.com", S::storedSite},
      {code("1", "Example", "", "login.example.co.uk"), "example.co.uk", S::storedSite},
      // A stored website of another site does not end the matching: the name still counts.
      {code("1", "Example", "", "example.com"), "example.net", S::name},
      {code("1", "Microsoft", "", "live.com"), "microsoft.com", S::name},
      {code("1", "Whatever", "", "example.com"), "example.net", std::nullopt},
      // Without a stored website the name matches the service's country sites.
      {code("1", "Example"), "example.co.uk", S::name},
      // Letters compare as a person reads them, however their accents were typed, and an
      // accent stays with its letter when the text is cut into words.
      {code("1", "Nu\u0308rnberg"), "n\u00fcrnberg.de", S::name},
      {code("1", "", "visit nu\u0308rnberg.de today"), "n\u00fcrnberg.de", S::name},
      {code("1", "", "Mein Nu\u0308rnberg Konto"), "n\u00fcrnberg.de", S::word},
      {code("1", "", "Mein Nu\u0308rnberg Konto"), "nu\u0308rnberg.de", S::word},
      // Two letters, the second with its accent, are two characters: too short for a word.
      {code("1", "", "the Ne\u0301 page"), "ne\u0301.example", std::nullopt},
      {code("1", "", "the Ne\u0301e page"), "ne\u0301e.example", S::word},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodeSiteMatch::strength(c.item, c.site), c.want) << c.item.issuer << "/" << c.item.label << " on " << c.site;
}

// Checks the choice among several codes: only the strongest kind of match is returned, equals are
// sorted by name, and the guard can withhold name matches on a site that resembles a known one.
TEST(CodeSiteMatch, BestKindOnlyInNameOrderAndLookalikesRefused) {
  auto ids = [](const std::vector<CodesLookupItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.id);
    return out;
  };
  // "s" has the site stored, which outranks the two name matches, so "n1" and "n2" are left out
  // instead of being listed after it.
  EXPECT_EQ(ids(CodeSiteMatch::matches({code("n1", "Example"), code("s", "X", "", "example.com"), code("n2", "example")},
                                       std::string("example.com"))),
            std::vector<std::string>{"s"});
  // Both are word matches, so both stay, and "Alpha example" moves ahead of "beta example"
  // although it was given second.
  EXPECT_EQ(ids(CodeSiteMatch::matches({code("b", "", "beta example"), code("a", "", "Alpha example")},
                                       std::string("example.com"))),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(CodeSiteMatch::matches({code("n", "Example")}, std::nullopt).empty());

  // Neither "Example" code is offered on example.net, because the vault knows example.com
  // for that service (the stored one's name would match there); on example.com the stored
  // one wins.
  std::vector<std::string> lines;
  CodeSiteGuard guard;
  guard.log = [&](const std::string& l) { lines.push_back(l); };
  const std::vector<CodesLookupItem> vault = {code("known", "Example", "", "example.com"), code("bare", "Example")};
  EXPECT_TRUE(CodeSiteMatch::matches(vault, std::string("example.net"), &guard).empty());
  // One log line for each withheld code, so the two codes in the vault give two lines.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Halvo Codes: code not offered ("));
  EXPECT_EQ(ids(CodeSiteMatch::matches(vault, std::string("example.com"), &guard)), std::vector<std::string>{"known"});
  // A code whose stored site is another, unlike one is still offered by its name.
  EXPECT_EQ(ids(CodeSiteMatch::matches({code("ms", "Microsoft", "", "live.com")}, std::string("microsoft.com"), &guard)),
            std::vector<std::string>{"ms"});
  // A login's site counts as known too, through the guard.
  guard.loginSites = [](std::string_view service) {
    // The guard is asked with the service in lower case: the issuer is "Bank2", the lookup answers
    // for "bank2". An empty list means no login is known, and the name match then stands.
    return service == "bank2" ? std::vector<std::string>{"bank2.com"} : std::vector<std::string>{};
  };
  EXPECT_TRUE(CodeSiteMatch::matches({code("b", "Bank2")}, std::string("bank2.io"), &guard).empty());
  EXPECT_EQ(ids(CodeSiteMatch::matches({code("b", "Bank2")}, std::string("bank2.com"), &guard)), std::vector<std::string>{"b"});
  // Nothing known for the service: its name matches any of its country sites.
  EXPECT_EQ(ids(CodeSiteMatch::matches({code("e", "Example")}, std::string("example.co.uk"), &guard)),
            std::vector<std::string>{"e"});
  // The look-alike test may come from elsewhere.
  guard.isLookalike = [](std::string_view, std::string_view) { return false; };
  // With the look-alike test always answering no, both name matches come back on example.net.
  // Their names are equal, and they keep the order of the vault.
  EXPECT_EQ(ids(CodeSiteMatch::matches(vault, std::string("example.net"), &guard)), (std::vector<std::string>{"known", "bare"}));
}

// A browser is recognised by the path of its running program. The path must match exactly: another
// case, a "-beta" ending or an unlisted program gives no browser, and so does a missing path.
TEST(CodeOfferBrowser, KnownByProgram) {
  EXPECT_EQ(CodeOfferBrowser::named(std::string("/opt/google/chrome/chrome"))->name, "Chrome");
  // The path itself serves as the `bundleID` here, since there is no separate identifier to
  // report.
  EXPECT_EQ(CodeOfferBrowser::named(std::string("/usr/bin/google-chrome"))->bundleID, "/usr/bin/google-chrome");
  // Plain Chromium and Vivaldi are not among the browsers the offers work in.
  EXPECT_FALSE(CodeOfferBrowser::named(std::string("/usr/lib/chromium/chromium")));
  EXPECT_FALSE(CodeOfferBrowser::named(std::string("/opt/vivaldi/vivaldi-bin")));
  EXPECT_EQ(CodeOfferBrowser::named(std::string("/opt/brave.com/brave/brave"))->name, "Brave");
  EXPECT_EQ(CodeOfferBrowser::named(std::string("/opt/microsoft/msedge/msedge"))->dialect,
            CodeOfferBrowser::Dialect::chromium);
  EXPECT_FALSE(CodeOfferBrowser::named(std::string("com.apple.Safari")));  // no Safari here
  EXPECT_FALSE(CodeOfferBrowser::named(std::string("/usr/bin/GOOGLE-CHROME")));
  EXPECT_FALSE(CodeOfferBrowser::named(std::string("/usr/bin/google-chrome-beta")));
  EXPECT_FALSE(CodeOfferBrowser::named(std::nullopt));
}

TEST(CodeFieldEvidence, WhatMakesACodeField) {
  // Each row starts from fresh evidence whose role is a text field and changes only what it is
  // about, so the result rests on that one change.
  auto field = [](auto&& set) {
    CodeFieldEvidence e;
    e.role = "AXTextField";
    set(e);
    return e.isCodeField();
  };
  struct Case {
    const char* name;
    std::function<void(CodeFieldEvidence&)> set;
    bool want;
  };
  // The role comes first: even the one-time-code hint fails on a button, but on a text field it
  // wins over a "phone" placeholder. Placeholder masks are counted without their separators: "123
  // 456" is six and passes, five and nine do not. A secure field gets no credit for a mask.
  const std::vector<Case> cases = {
      {"autocomplete hint", [](auto& e) { e.autocomplete = "one-time-code"; e.placeholder = "phone"; }, true},
      {"hint on a button", [](auto& e) { e.role = "AXButton"; e.autocomplete = "one-time-code"; }, false},
      {"card verification", [](auto& e) { e.label = "Card verification code"; }, false},
      {"id otp", [](auto& e) { e.identifier = "otp"; }, true},
      {"id footprint", [](auto& e) { e.identifier = "footprint"; }, false},
      {"id otpInput", [](auto& e) { e.identifier = "otpInput"; }, true},
      {"id OTPInput", [](auto& e) { e.identifier = "OTPInput"; }, false},
      {"box row", [](auto& e) { e.boxRow = 6; }, true},
      {"secure mask", [](auto& e) { e.subrole = "AXSecureTextField"; e.placeholder = "000000"; }, false},
      {"plain mask", [](auto& e) { e.placeholder = "000000"; }, true},
      {"spaced mask", [](auto& e) { e.placeholder = "123 456"; }, true},
      {"five", [](auto& e) { e.placeholder = "12345"; }, false},
      {"nine", [](auto& e) { e.placeholder = "123456789"; }, false},
      {"bullets", [](auto& e) { e.placeholder = "\u2022\u2022\u2022-\u2022\u2022\u2022"; }, true},
      {"class word", [](auto& e) { e.classes = {"input", "authenticatorcode"}; }, true},
      {"enter code", [](auto& e) { e.placeholder = "Enter code"; }, false},
      {"huge id", [](auto& e) { e.identifier = std::string(1 << 20, 'x') + " otp"; }, false},
  };
  for (const auto& c : cases) EXPECT_EQ(field(c.set), c.want) << c.name;
  // The whole text in lower case is kept beside its pieces, cut where a small letter meets a
  // capital. "OTPInput" has no such place, so it stays one word, which is why that id fails above
  // while "otpInput" passes.
  EXPECT_EQ(wordsOf("oneTimeCode"), (std::set<std::string>{"onetimecode", "one", "time", "code"}));
  EXPECT_EQ(wordsOf("OTPInput"), (std::set<std::string>{"otpinput"}));
  // A change from digit to letter also cuts, so "2FA" can be found whole or as "2" and "fa".
  EXPECT_EQ(wordsOf("2FA"), (std::set<std::string>{"2fa", "2", "fa"}));
}

TEST(CodeFieldEvidence, AddressesThatSuggestACodeStep) {
  // These are path keys as `normalizedSite` builds them, hence the closing slashes for an empty
  // query and fragment. Escapes are decoded before the words are compared: "two%2Dfactor" reads as
  // "two-factor".
  for (const char* yes : {"/account/2fa//", "/login/two-step//", "/challenge/totp//", "/verify_email//", "/two%2Dfactor//"})
    EXPECT_TRUE(pathSuggestsCode(yes)) << yes;
  // "/two-%zz/" has an escape that cannot be decoded, and such a path suggests nothing.
  for (const char* no : {"/settings//", "//", "/two-%zz/"}) EXPECT_FALSE(pathSuggestsCode(no)) << no;
}

}  // namespace
}  // namespace halvo
