// The login offer's record and its pure rules: used lines across day and year edges,
// log words, the decision order, look-alike scores, login fields, sign-in paths and the
// keys of a hovered offer.
#include <gtest/gtest.h>

#include <ctime>

#include "passwords/offer/PasswordsOffer.hpp"
#include "passwords/offer/PasswordsOfferRules.hpp"
#include "platform/UserDefaults.hpp"
#include "settingkeys/SettingKeys.hpp"

using namespace halvo;
using namespace std::chrono_literals;
using SK = PasswordsOffer::State::Kind;
using PK = PasswordsOfferProblem::Kind;

namespace {

// A wall-clock moment in a zone, through the C library's own zone rules.
PasswordsOffer::Date at(const char* zone, int year, int month, int day, int hour, int minute) {
  // Value-initialising the struct leaves the seconds at 0, so moments built here fall on whole
  // minutes.
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so March 2026 goes in as 126 and 2.
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  // A negative value makes mktime work out from the zone's rules whether summer time applies. With
  // 0 it would read the fields as standard time, and 00:30 on 30 March in Berlin would come out an
  // hour off.
  t.tm_isdst = -1;
  // getenv points into the environment itself, and the setenv below may overwrite that storage, so
  // the value is copied first. After that, the pointer serves only to tell whether TZ was set at
  // all.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  // TZ belongs to the whole process, so no other thread may read or convert local time until it is
  // put back below.
  setenv("TZ", zone, 1);
  tzset();
  const std::time_t when = std::mktime(&t);
  // A missing TZ is removed again rather than set to an empty value, because the C library treats
  // unset and empty differently: unset means the system's default zone.
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  // Without this second tzset, the C library's cached zone data could still be that of the
  // requested zone.
  tzset();
  return std::chrono::system_clock::from_time_t(when);
}

// Builds the common starting offer for the tests: logins are numbered from 0, so two of them have
// the ids id0 and id1. The selection and arrival time keep the record's defaults, which is what
// lets two offers built alike compare equal.
PasswordsOffer offerWith(int logins, PasswordsOffer::State state = PasswordsOffer::State::of(SK::offering)) {
  PasswordsOffer o;
  o.site = "example.com";
  o.name = "Example";
  for (int i = 0; i < logins; ++i) o.logins.push_back({"id" + std::to_string(i), "user" + std::to_string(i), "", false});
  o.state = std::move(state);
  return o;
}

}  // namespace

TEST(PasswordsOfferRecord, UsedLinesFollowTheCalendarDay) {
  // The same zone is used to build the moments and to format them, so the expected lines don't
  // depend on the zone of the machine running the test.
  const char* z = "Europe/Berlin";
  struct Case {
    PasswordsOffer::Date used, now;
    std::string line;
  } cases[] = {
      {at(z, 2026, 3, 10, 23, 59), at(z, 2026, 3, 11, 0, 1), "used yesterday"},
      {at(z, 2026, 3, 11, 0, 0), at(z, 2026, 3, 11, 0, 1), "used today at 0:00"},
      {at(z, 2026, 3, 11, 9, 5), at(z, 2026, 3, 11, 14, 30), "used today at 9:05"},
      {at(z, 2025, 12, 31, 12, 0), at(z, 2026, 1, 2, 8, 0), "used 31 Dec 2025"},
      {at(z, 2026, 1, 3, 12, 0), at(z, 2026, 3, 11, 8, 0), "used 3 Jan"},
      // The spring change: 29 March is 23 hours long; 00:30 on the 30th minus 24 h is
      // still the 28th, but yesterday is the 29th.
      {at(z, 2026, 3, 29, 0, 10), at(z, 2026, 3, 30, 0, 30), "used yesterday"},
      {at(z, 2026, 3, 28, 23, 50), at(z, 2026, 3, 30, 0, 30), "used 28 Mar"},
  };
  // The line is chosen by calendar date, not by elapsed time: 23:59 to 0:01 is two minutes yet
  // reads as yesterday, while 9:05 to 14:30 stays today. Older dates name the day, and the year is
  // added only when it differs from the current one.
  for (const auto& c : cases) EXPECT_EQ(PasswordsOffer::usedLine(c.used, c.now, z), c.line);
  EXPECT_EQ(PasswordsOffer::usedLine(std::nullopt, at(z, 2026, 1, 1, 0, 0), z), "not used yet");
  // Months are counted from 1 here, unlike tm_mon. Numbers just outside 1 to 12 give an empty name
  // instead of reading past the table's ends.
  EXPECT_EQ(PasswordsOffer::monthName(0), "");
  EXPECT_EQ(PasswordsOffer::monthName(13), "");
  EXPECT_EQ(PasswordsOffer::monthName(12), "Dec");
}

TEST(PasswordsOfferRecord, SelectionLogWordsAndEquality) {
  auto o = offerWith(2);
  // An index outside the list falls back to the first login, both below zero and at the count
  // itself: with two logins, 2 is already one too far.
  o.selected = -1;
  EXPECT_EQ(o.selectedLogin()->id, "id0");
  o.selected = 2;
  EXPECT_EQ(o.selectedLogin()->id, "id0");
  o.selected = 1;
  EXPECT_EQ(o.selectedLogin()->id, "id1");
  // With no logins there is nothing to fall back to, so callers must be ready for a null pointer.
  EXPECT_EQ(offerWith(0).selectedLogin(), nullptr);

  // The log word gives the state and at most singular or plural, never a site or a user name.
  // Offering and locked are both told by the logins' word, whereas filling has a word of its own.
  EXPECT_EQ(offerWith(2).logDescription(), "logins");
  EXPECT_EQ(offerWith(1, PasswordsOffer::State::of(SK::locked)).logDescription(), "login");
  EXPECT_EQ(offerWith(1, PasswordsOffer::State::of(SK::filling)).logDescription(), "filling");
  EXPECT_EQ(offerWith(1, PasswordsOffer::State::failed(PasswordsOfferProblem::of(PK::focusMoved))).logDescription(),
            "problem:focusMoved");
  // Two accounts with the code offer's default state log as a choice to be made. The unlocking
  // state then takes over the word although both accounts are still there.
  CodeOffer code;
  code.accounts = {{"a", "A", "", CodeOfferHue::blue, std::nullopt}, {"b", "B", "", CodeOfferHue::red, std::nullopt}};
  EXPECT_EQ(offerWith(1, PasswordsOffer::State::forCode(code)).logDescription(), "code:pick");
  code.state = CodeOffer::State::of(CodeOffer::State::Kind::unlocking);
  EXPECT_EQ(offerWith(1, PasswordsOffer::State::forCode(code)).logDescription(), "code:locked");

  auto a = offerWith(1), b = offerWith(1);
  EXPECT_EQ(a, b);
  // Only the arrival time changes here, so the next check proves that it takes part in equality:
  // the same logins arriving at another moment make a different offer.
  b.arrivedAt = PasswordsOffer::Date{} + 1s;
  EXPECT_NE(a, b);
  // The site is the same in both and only the saved name differs, so the name counts in the
  // comparison too.
  EXPECT_NE(PasswordsOfferProblem::lookalikeOf("bank.example", "Bank"),
            PasswordsOfferProblem::lookalikeOf("bank.example", "Other"));
  // A fill action ignores the index and the flag when compared, so the 3 and true make no
  // difference. A select action does compare its index, as the check after this one shows.
  EXPECT_EQ(PasswordsOfferAction::of(PasswordsOfferAction::Kind::fill),
            (PasswordsOfferAction{PasswordsOfferAction::Kind::fill, 3, true}));
  EXPECT_NE(PasswordsOfferAction::select(1), PasswordsOfferAction::select(2));
  EXPECT_EQ(PasswordsOffer::shortDots(), "••••••••••");
  // size() counts bytes, and each bullet takes three in UTF-8. Twice the bytes therefore means
  // twice the dots, as long as both strings hold nothing but bullets.
  EXPECT_EQ(PasswordsOffer::longDots().size(), 2 * PasswordsOffer::shortDots().size());
}

TEST(PasswordsOfferRecord, ProblemTexts) {
  const auto look = PasswordsOfferProblem::lookalikeOf("mybank.example", "MyBank");
  EXPECT_EQ(look.sentence(), "This isn't mybank.example, so Halvo won't fill MyBank's logins here.");
  EXPECT_EQ(look.fixTitle(), "Open mybank.example");  // the saved site, not the page's
  // The problem holds only the saved site and its name, so the page's own address has to be passed
  // in when the detail is asked for.
  EXPECT_EQ(look.lookalikeDetail("mybanc.example"),
            "Your MyBank logins are saved for mybank.example. This page is at mybanc.example, a different site.");
  struct Row {
    PK kind;
    // The log words are not simply the names of the kinds: notEncrypted logs as failHttp, while
    // focusMoved keeps its name. Renaming a kind must therefore leave these words as they are.
    const char *fix, *log;
    bool card;
  } rows[] = {
      {PK::notEncrypted, "Open https", "failHttp", true},
      {PK::noPasswordField, "Copy password", "failFill", true},
      {PK::touchIDUnavailable, "Use password", "failTouch", true},
      {PK::needsAccessibility, "Open Settings", "needsAccessibility", false},
      {PK::focusMoved, "Fill in again", "focusMoved", false},
      {PK::copyFailed, "Try again", "copyFailed", false},
  };
  for (const auto& r : rows) {
    const auto p = PasswordsOfferProblem::of(r.kind);
    EXPECT_EQ(p.fixTitle(), r.fix);
    EXPECT_EQ(p.logName(), r.log);
    EXPECT_EQ(p.hasCard(), r.card) << r.log;
    // The wording is left free here; a kind added without a sentence would still fail once it has
    // a row.
    EXPECT_FALSE(p.sentence().empty());
  }
}

TEST(PasswordsOfferPages, PagesQuietAndSurroundings) {
  // Surrounding blanks and line ends are trimmed, and the letter case of scheme and host doesn't
  // matter. The site is the registrable domain, so login.example.com becomes example.com.
  auto page = PasswordsPage::make("  \nHTTPS://Login.Example.com/Sign?in=1\n");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->isEncrypted);
  EXPECT_EQ(page->site(), "example.com");
  auto plain = PasswordsPage::make("http://shop.example.com/login");
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->isEncrypted);
  // Only the scheme changes; host and path are carried over.
  EXPECT_EQ(plain->httpsURL, "https://shop.example.com/login");
  // An address needs a scheme, and it has to be http or https; otherwise there is no page at all.
  EXPECT_FALSE(PasswordsPage::make("example.com/login"));
  EXPECT_FALSE(PasswordsPage::make("ftp://example.com/"));
  // IP addresses, localhost and one-word hosts have no registrable domain. They still make a page,
  // but its site is empty, so code that looks up logins by site has to expect that.
  for (const char* hostOnly : {"https://192.168.1.20/login", "http://localhost:8080/signin", "https://intranet/login",
                               "https://[::1]/login"}) {
    const auto p = PasswordsPage::make(hostOnly);
    ASSERT_TRUE(p) << hostOnly;
    EXPECT_EQ(p->site(), "") << hostOnly << " has no site of its own";
  }

  PasswordsOfferQuiet quiet;
  // A fixed instant keeps the checks independent of the real clock.
  const auto now = PasswordsOffer::Date{} + 1000s;
  // The second argument is the moment the quiet ends, not when it begins.
  quiet.quiet(*plain, now);
  EXPECT_FALSE(quiet.isQuiet(*plain, now));  // an entry ending now no longer holds
  EXPECT_TRUE(quiet.isQuiet(*plain, now - 1s));
  // Pruning draws the line where isQuiet does: an entry that ends exactly now is removed.
  quiet.prune(now);
  EXPECT_TRUE(quiet.until.empty());
}

TEST(PasswordsOfferPages, DecisionOrder) {
  using K = PasswordsOfferRules::Decision::Kind;
  const auto secure = *PasswordsPage::make("https://example.com/login");
  const auto plain = *PasswordsPage::make("http://example.com/login");
  // This page is unencrypted and has no https address to send the user to. The decision then drops
  // from notEncrypted to nothing, even with the same three logins counted.
  auto noHttps = plain;
  noHttps.httpsURL.reset();
  const PasswordsLookalike::Match look{"mybank.example", "MyBank"};
  struct Case {
    // Most rows that pin the order make several conditions true at once, so the result shows which
    // is asked first. The first row is also quiet and busy, yet the missing login field gives the
    // reason. The two counts aren't interchangeable: on the plain page 0 and 3 lead to
    // notEncrypted, while 4 and 0 lead to nothing.
    PasswordsOfferRules::Input in;
    // The text is a reason for nothing and waits, but for notEncrypted it carries the https
    // address to open. The match is filled in only for a look-alike.
    PasswordsOfferRules::Decision out;
  } cases[] = {
      {{secure, false, 1, 0, std::nullopt, true, {true, true, true}}, {K::nothing, "the page asks for no login", {}}},
      {{secure, true, 1, 0, std::nullopt, true, {true, false, false}}, {K::nothing, "the page is quiet", {}}},
      {{secure, true, 1, 0, std::nullopt, false, {true, true, false}}, {K::waits, "on a call", {}}},
      {{secure, true, 1, 0, std::nullopt, false, {false, true, true}},
       {K::waits, "while the volume or brightness shows", {}}},
      {{secure, true, 1, 0, std::nullopt, false, {false, false, true}}, {K::waits, "while a file is dragged", {}}},
      {{secure, true, 2, 0, look, false, {}}, {K::offer, {}, {}}},
      {{secure, true, 0, 0, look, false, {}}, {K::lookalike, {}, look}},
      {{secure, true, 0, 3, std::nullopt, false, {}}, {K::nothing, "no login for this site", {}}},
      {{plain, true, 0, 3, std::nullopt, false, {}}, {K::notEncrypted, "https://example.com/login", {}}},
      {{noHttps, true, 0, 3, std::nullopt, false, {}}, {K::nothing, "the page is not encrypted and has no login", {}}},
      {{plain, true, 4, 0, std::nullopt, false, {}}, {K::nothing, "the page is not encrypted and has no login", {}}},
  };
  // Whole decisions are compared, so a right kind with the wrong text or match fails as well.
  for (const auto& c : cases) EXPECT_EQ(PasswordsOfferRules::decide(c.in), c.out) << c.out.reason;
}

TEST(PasswordsOfferPages, LookalikeScores) {
  struct Case {
    const char* page;
    // Pairs of saved site and display name. Their order matters, because equal scores keep the
    // earlier pair.
    std::vector<std::pair<std::string, std::string>> saved;
    // The saved site that should be found, or nothing. The edits allowed grow with the label:
    // mybanc is one edit from mybank and matches, mybnak is two away and doesn't, yet marketpalce,
    // also two away, matches the much longer marketplace.
    std::optional<std::string> match;
  } cases[] = {
      {"mybank.other.example", {{"mybank.example", "MyBank"}}, "mybank.example"},
      {"mybank-login.example", {{"mybank.example", "MyBank"}}, "mybank.example"},
      {"mybanc.example", {{"mybank.example", "MyBank"}}, "mybank.example"},
      {"mybankk.example", {{"mybank.example", "MyBank"}}, "mybank.example"},
      {"marketpalce.example", {{"marketplace.example", "Market"}}, "marketplace.example"},
      {"mybnak.example", {{"mybank.example", "MyBank"}}, std::nullopt},  // two edits on a 6-letter label
      {"bank.example", {{"banks.example", "Banks"}}, std::nullopt},
      {"ab.example", {{"ab.test", "AB"}}, std::nullopt},
      // The page is itself a saved site: no match, even after a pair scored 0.
      {"MyBank.Example", {{"mybank.test", "Test"}, {"mybank.example", "MyBank"}}, std::nullopt},
      // The lowest score wins; on equal scores the earlier pair stays.
      {"mybanc.example", {{"mybanx.example", "X"}, {"mybank.example", "MyBank"}}, "mybanx.example"},
      {"mybank-app.example", {{"mybanc.example", "C"}, {"mybank.test", "T"}}, "mybank.test"},
      // Counted in user-perceived characters: "café" is four, too short to score by edits.
      {"caf\u00e9.example", {{"caf\u00e9s.example", "Cafes"}}, std::nullopt},
      {"caf\u00e9x.example", {{"caf\u00e9.example", "Cafe"}}, "caf\u00e9.example"},
      // One site in two normal forms is one site: the page is the saved one, and a piece
      // of the page's label matches the saved label in another form.
      {"mybank\u00e9.example", {{"mybanke\u0301.example", "MyBank"}}, std::nullopt},
      {"mybanke\u0301-login.example", {{"mybank\u00e9.example", "MyBank"}}, "mybank\u00e9.example"},
  };
  for (const auto& c : cases) {
    const auto got = PasswordsLookalike::match(c.page, c.saved);
    // Only the site is compared; the name that comes with the match is not checked here.
    EXPECT_EQ(got ? std::optional<std::string>(got->site) : std::nullopt, c.match) << c.page;
  }
}

TEST(PasswordsOfferPages, LoginFieldsPathsAndTags) {
  // Evidence not set here keeps its defaults, so a verdict rests on these three values unless a
  // check below adds more.
  auto field = [](std::string role, std::string subrole, std::string autocomplete) {
    CodeFieldEvidence e;
    e.role = std::move(role);
    e.subrole = std::move(subrole);
    e.autocomplete = std::move(autocomplete);
    return e;
  };
  // A secure text field is a login field even when the page marks it for one-time codes. Without
  // the secure subrole, the same mark rules it out two lines down.
  EXPECT_TRUE(isLoginField(field("AXTextField", "AXSecureTextField", "one-time-code")));
  EXPECT_TRUE(isLoginField(field("AXTextField", "", "new-password")));
  EXPECT_FALSE(isLoginField(field("AXTextField", "", "one-time-code")));
  EXPECT_TRUE(isLoginField(field("AXTextField", "", "username")));
  // The role is a precondition: a button is refused although both its subrole and its autocomplete
  // value speak for a password.
  EXPECT_FALSE(isLoginField(field("AXButton", "AXSecureTextField", "password")));
  auto byClass = field("AXTextField", "", "");
  // The words may be split by hyphens inside a longer class name: input-user-name is recognised as
  // a user name.
  byClass.classes = {"form", "input-user-name"};
  EXPECT_TRUE(isLoginField(byClass));
  auto byHelp = field("AXTextField", "", "");
  // Help text is no evidence, even when it names the user name outright.
  byHelp.help = "your username";
  EXPECT_FALSE(isLoginField(byHelp));

  // The path is percent-decoded before it is searched: %2D becomes the hyphen of sign-in, and in
  // the next check %2F becomes a slash that makes auth a piece of its own.
  EXPECT_TRUE(looksLikeLoginPath("/account/sign%2Din"));
  EXPECT_TRUE(looksLikeLoginPath("/x%2Fauth"));
  // It is the missing slash that fails here, not the capitals: /LOGIN in the next check passes.
  EXPECT_FALSE(looksLikeLoginPath("AUTH"));
  EXPECT_TRUE(looksLikeLoginPath("/LOGIN?next=/"));

  // The tag ignores letter case, so one site gets one tag however its address was typed, and log
  // lines can be matched without naming the site.
  EXPECT_EQ(offerLogTag("Example.COM"), offerLogTag("example.com"));
  EXPECT_EQ(offerLogTag("example.com").size(), 4u);
  EXPECT_EQ(offerLogTag(""), "----");
  // Leading dots are skipped, and the suffix after the name is left off.
  EXPECT_EQ(offerSiteName("..example.com"), "example");
}

TEST(PasswordsOfferPages, BrowserVersionsForLogLines) {
  struct Case {
    const char* package;
    // Empty when no piece is left: "-1" is all revision. For 1:2.3.4-5 the epoch goes first, then
    // the revision, and 2.3.4 is cut to 2.3. The letters in 115.6.0esr vanish with the third
    // piece.
    std::optional<std::string> shown;
  };
  const Case cases[] = {
      {"120.0.6099.109-1~deb12u1", "120.0"},  // Debian revision dropped, cut to two pieces
      {"115.6.0esr-1~deb12u1", "115.6"},
      {"1:2.3.4-5", "2.3"},  // epoch dropped
      {"128", "128"},        // one piece stays as it is
      {"4..2.9", "4.2"},     // empty pieces are dropped
      {"", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(offerBrowserVersion(c.package), c.shown) << c.package;
}

TEST(PasswordsOfferKeys, KeyRule) {
  namespace R = PasswordsOfferKeyRule;
  using E = R::Effect;
  struct Case {
    int key;
    // Command or Shift hands the key back to the page, while unrelated bits such as 0x100 are
    // ignored. Comparing the flags with 0 would therefore be too strict.
    std::uint64_t flags;
    // A held Return is swallowed but fills nothing more, whereas a held arrow keeps moving. For a
    // code offer the count is treated as one, so digits pass through while Return still acts.
    bool repeat, code;
    // Arrows wrap around: with three logins, up from 0 selects 2 and down from 2 selects 0. With a
    // single login there is nowhere to move, so the arrow goes to the page.
    int count, selected;
    // When this is off, Return belongs to the page and is not swallowed.
    bool returnFills;
    // The first value says whether the key is kept from the page, the second what it does. Both
    // are needed, because a key can be swallowed without any effect.
    R::Decision out;
  } cases[] = {
      {R::returnKey, 0, false, false, 1, 0, true, {true, E{E::Kind::fill, 0}}},
      {R::enterKey, 0, true, false, 1, 0, true, {true, std::nullopt}},  // held Return: taken, nothing more
      {R::returnKey, 0, false, false, 3, 0, false, {false, std::nullopt}},
      {R::returnKey, R::commandFlag, false, false, 3, 0, true, {false, std::nullopt}},
      {R::topRowDigits[0], 0x100, false, false, 3, 0, true, {true, E{E::Kind::select, 0}}},  // other bits pass
      {R::topRowDigits[2], R::shiftFlag, false, false, 3, 0, true, {false, std::nullopt}},
      {R::topRowDigits[2], 0, false, false, 3, 0, true, {true, E{E::Kind::select, 2}}},
      {R::keypadDigits[3], 0, false, false, 3, 0, true, {false, std::nullopt}},  // login 4 of 3
      {R::upKey, 0, false, false, 3, 0, true, {true, E{E::Kind::select, 2}}},
      {R::downKey, 0, true, false, 3, 0, true, {true, E{E::Kind::select, 1}}},
      {R::downKey, 0, false, false, 3, 2, true, {true, E{E::Kind::select, 0}}},
      {R::downKey, 0, false, false, 1, 0, true, {false, std::nullopt}},
      {R::topRowDigits[0], 0, false, true, 3, 0, true, {false, std::nullopt}},  // a code offer counts one
      {R::returnKey, 0, false, true, 3, 0, true, {true, E{E::Kind::fill, 0}}},
      {49, 0, false, false, 3, 0, true, {false, std::nullopt}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(R::decide(c.key, c.flags, c.repeat, c.code, c.count, c.selected, c.returnFills), c.out) << c.key;
  // Every key the grab names is one the rule takes.
  for (int key : R::claimedKeys(false, 3, true)) EXPECT_TRUE(R::decide(key, 0, false, false, 3, 0, true).swallow) << key;
  // The count of 3 changes nothing for a code offer: no digits or arrows are claimed, only the two
  // Return keys.
  EXPECT_EQ(R::claimedKeys(true, 3, true), (std::vector<int>{R::returnKey, R::enterKey}));
  // One login leaves nothing to choose between, and Return is off, so no key is claimed at all.
  EXPECT_TRUE(R::claimedKeys(false, 1, false).empty());
}

TEST(PasswordsOfferKeys, PrefsAndFailures) {
  // The store lives in memory and starts empty, so the first read shows the defaults: offers on,
  // unlocking once.
  auto store = platform::UserDefaults::inMemory();
  auto& defaults = *store;
  EXPECT_EQ(PasswordsOfferPrefs::read(defaults), (PasswordsOfferPrefs{true, PasswordsUnlockPolicy::once}));
  defaults.set(Settings::codesOfferEnabled.key, platform::PlistValue(false));
  // The stored word must match exactly, letter case included. An unknown one falls back to the
  // once policy and leaves the other preference as it was read.
  defaults.set("passwords.unlockPolicy.v1", platform::PlistValue(std::string("everyfill")));
  EXPECT_EQ(PasswordsOfferPrefs::read(defaults), (PasswordsOfferPrefs{false, PasswordsUnlockPolicy::once}));
  defaults.set("passwords.unlockPolicy.v1", platform::PlistValue(std::string("everyFill")));
  EXPECT_EQ(PasswordsOfferPrefs::read(defaults).policy, PasswordsUnlockPolicy::everyFill);
  // A 0 written by hand is off here as it is in the settings window; a 1 is on.
  defaults.set(Settings::codesOfferEnabled.key, platform::PlistValue(std::int64_t(0)));
  EXPECT_FALSE(PasswordsOfferPrefs::read(defaults).offers);
  defaults.set(Settings::codesOfferEnabled.key, platform::PlistValue(std::int64_t(1)));
  EXPECT_TRUE(PasswordsOfferPrefs::read(defaults).offers);

  using F = PasswordsOfferFailure;
  // Cancelling has a kind of its own and carries no text, so it can be told apart from a refusal,
  // which comes back as text behind the Touch ID prefix.
  EXPECT_EQ(F::of(PasswordsGateError::cancelled()), (F{F::Kind::cancelled, {}}));
  EXPECT_EQ(F::of(PasswordsGateError::refused("")), (F{F::Kind::text, "Touch ID: "}));
  EXPECT_EQ(F::of(PasswordsWriteError::locked()), (F{F::Kind::locked, {}}));
  // A login that can't be found gets its own kind, gone, separate from locked, so neither depends
  // on comparing texts.
  EXPECT_EQ(F::of(PasswordsWriteError::notFound()), (F{F::Kind::gone, {}}));
  // Never the error's own words: they may name a site.
  EXPECT_EQ(F::of(PasswordsWriteError::storeFailed("disk full at bank.example")), (F{F::Kind::text, "PasswordsWriteError"}));
}
