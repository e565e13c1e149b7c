// The website check's verdicts, the site helpers, the generator settings and the
// editor's sentences.
#include <gtest/gtest.h>

#include "passwords/models/PasswordsEditorTexts.hpp"
#include "passwords/models/PasswordsSiteCheck.hpp"

using namespace halvo;

namespace {

using Check = PasswordsSiteCheck;
using Refusal = Check::Refusal;
using Verdict = Check::Verdict;
using Settings = PasswordsGeneratorSettings;

TEST(PasswordsSiteCheckTest, VerdictsOfTypedWebsites) {
  // A refused verdict carries the typed text after trimming, so a row that has outer spaces
  // expects them gone while the inner ones stay, as with the no-break space row.
  struct Case {
    const char* typed;
    Verdict want;
  };
  const Case cases[] = {
      {"   \n\t", Verdict::empty()},
      {"my bank.com", Verdict::refused(Refusal::spaces, "my bank.com")},
      {"a\tb", Verdict::refused(Refusal::spaces, "a\tb")},
      {"  a\u00A0b.com ", Verdict::refused(Refusal::spaces, "a\u00A0b.com")},
      {"me@example.com", Verdict::refused(Refusal::email, "me@example.com")},
      {"me@example.com:8443", Verdict::refused(Refusal::email, "me@example.com:8443")},
      {"https://me@example.com", Verdict::site("example.com")},
      {"me:hunter2@example.com", Verdict::site("example.com")},
      {"HTTPS://www.Example.COM:8443/a/b?q=1#frag", Verdict::site("example.com")},
      {"localhost:3000", Verdict::site("localhost")},
      {"http://localhost/", Verdict::site("localhost")},
      {"192.168.1.20", Verdict::site("192.168.1.20")},
      {"http://10.0.0.999:80/admin", Verdict::site("10.0.0.999")},
      {"10.0.1", Verdict::refused(Refusal::noEnding, "10.0.1")},
      {"github", Verdict::refused(Refusal::noDot, "github")},
      {"my_site.com", Verdict::refused(Refusal::characters, "my_site.com")},
      {"-site.com", Verdict::refused(Refusal::characters, "-site.com")},
      {"site-.com", Verdict::refused(Refusal::characters, "site-.com")},
      {"a..com", Verdict::refused(Refusal::characters, "a..com")},
      {"example.com.", Verdict::refused(Refusal::characters, "example.com.")},
      {"caf\u00E9.fr", Verdict::refused(Refusal::characters, "caf\u00E9.fr")},
      {"example.c", Verdict::refused(Refusal::noEnding, "example.c")},
      {"example.c0m", Verdict::refused(Refusal::noEnding, "example.c0m")},
      {"example.co-m", Verdict::refused(Refusal::noEnding, "example.co-m")},
      {"example.abcdefghijklmnopqrstuvwxy", Verdict::refused(Refusal::noEnding, "example.abcdefghijklmnopqrstuvwxy")},
      {"example.abcdefghijklmnopqrstuvwx", Verdict::site("example.abcdefghijklmnopqrstuvwx")},
      {"www.www.example.com", Verdict::site("www.example.com")},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the typed text tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(Check::check(c.typed), c.want) << c.typed;
  // These words end up in log lines, as in "website: no dot" further down, so a change here
  // changes what the log says.
  EXPECT_EQ(toString(Refusal::noDot), "no dot");
  EXPECT_EQ(toString(Refusal::noEnding), "no ending");
}

// The first argument of covers is the saved website and the second is the site being looked up;
// the relation runs one way, from a site down to its subdomains.
TEST(PasswordsSiteCheckTest, DisplayNamesAndCovering) {
  // A numeric address has no name to pick out, so it stays whole instead of becoming one of its
  // parts.
  EXPECT_EQ(Check::displayName("192.168.1.20"), "192.168.1.20");
  // The name is the label before the ending with a capital first letter: "login.shop.com" gives
  // "shop", shown as "Shop".
  EXPECT_EQ(Check::displayName("login.shop.com"), "Shop");
  // A host of a single label is returned as it is, without the capital.
  EXPECT_EQ(Check::displayName("intranet"), "intranet");
  EXPECT_EQ(Check::displayName("localhost"), "localhost");
  // A login saved without a website must not match each site asked for.
  EXPECT_FALSE(Check::covers("", "example.com"));
  EXPECT_TRUE(Check::covers("EXAMPLE.com", "example.com"));
  EXPECT_TRUE(Check::covers("example.com", "mail.example.com"));
  EXPECT_FALSE(Check::covers("mail.example.com", "example.com"));
  // "example.com" does end in the text "ample.com", but the match has to start at a dot, so a
  // plain suffix comparison would be wrong here.
  EXPECT_FALSE(Check::covers("ample.com", "example.com"));
  // Whole addresses, as imports and browsers save them, name the site of their host.
  EXPECT_TRUE(Check::covers("https://www.Example.com/login?next=1", "example.com"));
  EXPECT_TRUE(Check::covers("https://example.com", "mail.example.com"));
  EXPECT_FALSE(Check::covers("https://ample.com/", "example.com"));
  EXPECT_FALSE(Check::covers("https://mail.example.com", "example.com"));
}

// Lookup works by host for logins, and by a name the user typed for login, which can also take a
// user name to choose between several matches.
TEST(PasswordsSiteCheckTest, FindsSavedLoginsByHostAndName) {
  // Kind defaults to login, so only the row that stands for a lone code has to say so.
  auto row = [](std::string id, std::string name, std::string site, std::string user,
                PasswordsRowItem::Kind kind = PasswordsRowItem::Kind::login) {
    PasswordsRowItem r;
    r.id = std::move(id);
    r.name = std::move(name);
    r.website = std::move(site);
    r.username = std::move(user);
    r.kind = kind;
    return r;
  };
  // The code-only row comes first on purpose: it shares name, site and user "ann" with a real
  // login, so a lookup that forgot to check the kind would return "c".
  std::vector<PasswordsRowItem> rows = {
      row("c", "GitHub", "github.com", "ann", PasswordsRowItem::Kind::codeOnly),
      row("1", "GitHub", "github.com", "ann@work"),
      row("2", "GitHub", "github.com", "Bob"),
      row("3", "Notes", "", "x"),
      row("4", "Shop", "login.shop.com", "y"),
  };
  auto ids = [](const std::vector<PasswordsRowItem>& found) {
    std::vector<std::string> out;
    for (const auto& r : found) out.push_back(r.id);
    return out;
  };
  // "github.com" covers "gist.github.com", so both logins come back, in the order of the rows.
  EXPECT_EQ(ids(Check::logins("gist.github.com", rows)), (std::vector<std::string>{"1", "2"}));
  // The typed name is trimmed and compared without case; two rows match "github" and the first one
  // wins.
  EXPECT_EQ(Check::login("  github ", rows)->id, "1");
  EXPECT_FALSE(Check::login("notes", rows)) << "a login without a website is no site";
  EXPECT_FALSE(Check::login("   ", rows));
  EXPECT_EQ(Check::login("github", "BOB", rows)->id, "2");
  // An unknown user name does not make the lookup fail; it falls back to the first login of that
  // name.
  EXPECT_EQ(Check::login("github", "carol", rows)->id, "1");
  EXPECT_EQ(Check::login("shop", "", rows)->id, "4") << "found by the website's display name";
  // Names and user names compare lower-cased in every script: "STRAẞE" is "straße", while
  // "STRASSE" is another word.
  rows.push_back(row("5", "Stra\u00DFe", "strasse.example", "\u00C9mile"));
  rows.push_back(row("6", "Stra\u00DFe", "strasse.example", "x"));
  // A miss becomes "none", so a failing lookup shows up as a mismatch instead of dereferencing an
  // empty optional.
  const auto idOf = [](const std::optional<PasswordsRowItem>& found) { return found ? found->id : "none"; };
  EXPECT_EQ(idOf(Check::login("STRA\u1E9EE", rows)), "5");
  EXPECT_EQ(idOf(Check::login("STRASSE", rows)), "none");
  // The two rows are passed in reverse, with id "6" first, so taking the first match would give
  // the wrong answer.
  EXPECT_EQ(idOf(Check::login("stra\u00DFe", "\u00E9MILE", {rows[6], rows[5]})), "5") << "the user name picks it";
  // This removes ids "1" and "2" (the end of the range is exclusive) and leaves the code-only row
  // as the one GitHub entry, with exactly the user name asked for.
  rows.erase(rows.begin() + 1, rows.begin() + 3);
  EXPECT_FALSE(Check::login("github", "ann", rows)) << "a code-only row is never a login";
}

// Each kind has its own length range and its own options; the setters return whether the stored
// value changed, not whether the request was taken literally.
TEST(PasswordsGeneratorSettingsTest, BoundsOptionsAndEquality) {
  auto chars = Settings::defaults(Settings::Kind::characters);
  EXPECT_EQ(chars.length, 20);
  EXPECT_TRUE(chars.numbers && chars.symbols);
  auto words = Settings::defaults(Settings::Kind::words);
  EXPECT_EQ(words.length, 5);
  EXPECT_FALSE(words.numbers || words.symbols || words.capitals || words.number);

  // 100 is cut to the upper bound of 64 and still counts as a change, because the length was 20.
  // Asking for 64 again changes nothing and returns false.
  EXPECT_TRUE(chars.setLength(100));
  EXPECT_EQ(chars.length, 64);
  EXPECT_FALSE(chars.setLength(64));
  EXPECT_TRUE(chars.setLength(4));
  EXPECT_EQ(chars.length, 8);
  // Words count words, not characters, with bounds 3 and 10.
  EXPECT_TRUE(words.setLength(2));
  EXPECT_EQ(words.length, 3);
  EXPECT_TRUE(words.setLength(20));
  EXPECT_EQ(words.length, 10);

  auto before = chars;
  // Capitals belong to the words kind, so toggling them on a characters setting is ignored and the
  // value stays equal to its copy.
  EXPECT_FALSE(chars.toggle(Settings::Option::capitals));
  EXPECT_EQ(chars, before);
  EXPECT_TRUE(chars.toggle(Settings::Option::symbols));
  EXPECT_FALSE(chars.symbols);

  auto again = before;
  // The attempt is part of equality: the same choices with another attempt are a different value.
  again.attempt += 1;
  EXPECT_NE(again, before);

  // Raw values: exactly the names, nothing else.
  EXPECT_EQ(passwordsGeneratorKind("words"), Settings::Kind::words);
  EXPECT_EQ(passwordsGeneratorKind("characters"), Settings::Kind::characters);
  EXPECT_EQ(passwordsGeneratorOption("number"), Settings::Option::number);
  EXPECT_EQ(passwordsGeneratorOption("capitals"), Settings::Option::capitals);
  for (const char* other : {"Words", "", "word", "characters "}) EXPECT_FALSE(passwordsGeneratorKind(other)) << other;
  for (const char* other : {"Numbers", "", "digits"}) EXPECT_FALSE(passwordsGeneratorOption(other)) << other;
}

TEST(PasswordsEditorTextsTest, SentencesAndLines) {
  using T = PasswordsEditorTexts;
  auto words = Settings::defaults(Settings::Kind::words);
  words.capitals = words.number = true;
  words.numbers = true;  // not offered by words: never described
  EXPECT_EQ(T::generatorLogLine("made a password", Settings::defaults(Settings::Kind::characters), "strong"),
            "Halvo Passwords: made a password (random, 20 characters, numbers, symbols; strong)");
  // Without a strength the line says so instead of leaving the part out.
  EXPECT_EQ(T::generatorLogLine("made a password", words, std::nullopt),
            "Halvo Passwords: made a password (words, 5 joined by hyphens, capitals, a number; strength not wired)");
  EXPECT_EQ(T::twinSentence(1, "GitHub"), "You have a login for GitHub. This adds a second.");
  // Only a count of 1 takes the singular sentence; 0 goes through the plural one.
  EXPECT_EQ(T::twinSentence(0, "GitHub"), "You have 0 logins for GitHub. This adds another.");
  EXPECT_EQ(T::twinSentence(2, "GitHub"), "You have 2 logins for GitHub. This adds another.");
  EXPECT_EQ(T::savedLogLine("ab12", {}), "Halvo Passwords: saved a login (site ab12; nothing changed)");
  EXPECT_EQ(T::savedLogLine("ab12", {"username changed", "notes changed"}),
            "Halvo Passwords: saved a login (site ab12; username changed, notes changed)");
  // An empty list of reasons leaves the brackets empty, unlike savedLogLine, which puts "nothing
  // changed" there.
  EXPECT_EQ(T::notSavedLogLine({}), "Halvo Passwords: not saved yet ()");
  EXPECT_EQ(T::notSavedLogLine({"website: no dot", "password: empty"}),
            "Halvo Passwords: not saved yet (website: no dot; password: empty)");
  EXPECT_EQ(T::websiteRefusedLogLine("email", 14),
            "Halvo Passwords: website not accepted in the editor (email; 14 characters)");
  EXPECT_EQ(T::passwordVisibilityLogLine(false, "ab12"), "Halvo Passwords: password hidden in the editor (site ab12)");
  EXPECT_EQ(T::pushedLogLine("ab12", true), "Halvo Passwords: pushed 1 new login (site ab12)");
  EXPECT_EQ(T::pushedLogLine("ab12", false), "Halvo Passwords: pushed 1 change (site ab12)");
  // At most two names are shown, however many are passed in.
  EXPECT_EQ(T::codesElsewhereSentence({"A", "B", "C", "D", "E"}), "In Codes, like A and B, not tied to a login");
  EXPECT_EQ(T::codesElsewhereSentence({"A"}), "In Codes, like A, not tied to a login");
  EXPECT_EQ(T::codesElsewhereSentence({}), "In Codes, not tied to a login");
  // Without a name the sentence starts with a capital itself; with one, the name and a middle dot
  // lead and "the" is lower case.
  EXPECT_EQ(T::codeFillSentence(""), "The notch fills the password, then this code");
  EXPECT_EQ(T::codeFillSentence("GitHub"), "GitHub \u00B7 the notch fills the password, then this code");
  EXPECT_EQ(T::encryptedSentence(std::nullopt), "Encrypted on this Mac.");
  EXPECT_EQ(T::encryptedSentence("Studio"), "Encrypted on this Mac, then synced with Studio.");
  EXPECT_EQ(T::savingSentence(std::nullopt), "Saving keeps the change on this Mac.");
  EXPECT_EQ(T::savingSentence("Studio"), "Saving syncs the change to Studio.");
}

}  // namespace
