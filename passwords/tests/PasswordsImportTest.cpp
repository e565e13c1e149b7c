/*
 * Runs the password importer on small exports built in memory (CSV text, Bitwarden JSON, 1Password
 * zip archives) and compares the rows, set-aside entries, codes and failures it gives with exact
 * values. Further tests put rows and set-aside entries through the importer's own list types and
 * hold them against plain vectors after copying, erasing, picking and sorting. The memory test
 * measures how much heap a CSV read takes at its peak. It can do so because the end of the code
 * replaces the global new and delete operators of the whole binary; these count bytes in shared
 * atomics that HeapMeter reads and sets.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "codes/OTPAuthURI.hpp"
#include "passwords/import/PasswordsImport.hpp"
#include "passwords/tests/HeapMeter.hpp"
#include "platform/tests/FailingAllocations.hpp"
#include "passwords/tests/ZipWriter.hpp"

namespace halvo::testing {
namespace {

using F = PasswordsImportFailure;
using Reason = PasswordsImportSetAside::Reason::Case;
// One fixed import time for all reads, so that a row's source can be compared exactly: the Apple
// test expects passwordsMs(when) inside it.
const PasswordsDate when = passwordsDate(1'700'000'000'000);

// Copies by iterator range rather than as a C string, so a zero byte inside the view would not cut
// the text short.
platform::Bytes bytes(std::string_view s) { return platform::Bytes(s.begin(), s.end()); }

// Goes through the general entry point, which works out the kind of file from its bytes. With the
// default app "other" the layout has to be recognised from the content alone; naming an app makes
// that app's own columns compulsory.
PasswordsImport::Result<PasswordsImportFile> readText(std::string_view text,
                                                     PasswordsImportApp app = PasswordsImportApp::other) {
  return PasswordsImport::read(bytes(text), app, when);
}

TEST(PasswordsImport, RecognisesTheCSVLayouts) {
  // One header with its expected outcome. Exactly one of format and failure is set: the loop picks
  // its branch by format and dereferences failure without a check when format is empty.
  struct Row {
    std::string header;
    PasswordsImportApp app;
    std::optional<PasswordsImportFormat> format;
    std::optional<F> failure;
  };
  using A = PasswordsImportApp;
  using P = PasswordsImportFormat;
  // "Website,Login,Password" appears twice on purpose: with no app named it is read as a generic
  // CSV, but as an Apple export it is refused for its missing "URL" column. The last number of
  // notAnExport is the count of columns found, 3 there and 2 for "Website,Login".
  const std::vector<Row> rows = {
      {"Title,URL,Username,Password,Notes,OTPAuth", A::other, P::applePasswords, {}},
      {"Title,URL,Username,Password", A::other, P::safariLegacy, {}},
      {"Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes", A::other, P::onePasswordCSV, {}},
      {"folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp", A::other,
       P::bitwardenCSV, {}},
      {"Website,Login,Password", A::other, P::genericCSV, {}},
      {"Website,Login,Password", A::applePasswords, {}, F::notAnExport(A::applePasswords, "URL", 3)},
      {"Website,Login", A::other, {}, F::notAnExport(A::other, "Password", 2)},
  };
  for (const auto& r : rows) {
    auto got = readText(r.header + "\n", r.app);
    if (r.format) {
      ASSERT_TRUE(got) << r.header;
      EXPECT_EQ(got->format, *r.format) << r.header;
      // A header with no rows after it is a good, empty import and not a failure.
      EXPECT_TRUE(got->rows.empty());
    } else {
      ASSERT_FALSE(got) << r.header;
      EXPECT_EQ(got.error(), *r.failure) << r.header;
    }
  }
}

// One site written in two Unicode normal forms is one site of the row.
TEST(PasswordsImport, ARepeatedSiteInAnotherNormalFormIsDropped) {
  PasswordsImportFile file;
  PasswordsImportFile::Fields fields;
  // The first site spells its last letter as one code point (C3 A9), the second as a plain "e"
  // followed by the combining accent CC 81. The paths differ as well, but only the host is kept,
  // so three sites come down to two and the composed spelling is the one stored.
  fields.websites = {"https://caf%C3%A9.example/", "https://cafe%CC%81.example/login", "https://other.example"};
  fields.username = "me";
  fields.password = "pw";
  // Adds the fields directly, with 2 as the row's line, so the test depends on neither the CSV
  // scan nor the header mapping.
  file.add(fields, 2, PasswordsImportFormat::applePasswords, when);
  ASSERT_EQ(file.rows.size(), 1u);
  EXPECT_EQ(file.rows[0].draft.websites, (std::vector<std::string>{"caf\u00e9.example", "other.example"}));
}

TEST(PasswordsImport, WholeFileRefusals) {
  // A byte order mark and line breaks do not count as content.
  EXPECT_EQ(readText("\xEF\xBB\xBF\n\n").error(), F::unreadable("empty file"));
  EXPECT_EQ(readText("\xFF\xFE").error(), F::unreadable("not UTF-8 text"));
  // The white space before the bracket is skipped before the kind of file is decided, so this is
  // reported as a JSON array and not as a poor CSV.
  EXPECT_EQ(readText("  \n[1]").error(), F::unreadable("json array"));
  // The message names the row in which the open quote began, here the second, since the header "h"
  // is the first.
  EXPECT_EQ(readText("h\n\"a").error(), F::damaged(std::nullopt, "quote not closed from row 2"));
  // One byte past the limit of 67,108,864, which is 64 MiB; the failure carries the actual size,
  // 67,108,865.
  platform::Bytes big(static_cast<std::size_t>(passwordsImportTextLimit) + 1, 'a');
  EXPECT_EQ(PasswordsImport::read(big, PasswordsImportApp::other, when).error(), F::tooLarge(67'108'865));
  // At exactly the limit the size no longer refuses the file. The read must still fail, as the
  // text is one long header cell with no password column, but for another reason.
  big.resize(static_cast<std::size_t>(passwordsImportTextLimit));
  EXPECT_NE(PasswordsImport::read(big, PasswordsImportApp::other, when).error().kind, F::Case::tooLarge);
}

TEST(PasswordsImport, AppleRowsBecomeLoginsCodesAndSetAsides) {
  auto file = readText(
      "Title,URL,Username,Password,Notes,OTPAuth\n"
      "Mail,https://WWW.Mail.Example.com./inbox?x=1,me ,pw ,  a note ,\n"
      ",https://shop.example.org,buyer,pw2,,JBSW Y3DP-EHPK 3PXP\n"
      "Codes only,https://c.example,me,,,otpauth://totp/C:me?secret=JBFHX9CSUMMI2IFV&issuer=C\n"
      "No password,https://n.example,me,,,\n"
      "No site,intranet,me,pw,,\n"
      "Bad code,https://b.example,me,pw,,n0t a c0de!\n"
      ",,,,,\n"
      "Spaces,http://s.example,me,   ,,\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->format, PasswordsImportFormat::applePasswords);
  // The columns of the header are counted, not those of the rows.
  EXPECT_EQ(file->columns, 6);
  ASSERT_EQ(file->rows.size(), 4u);
  const auto& mail = file->rows[0];
  EXPECT_EQ(mail.line, 2);
  EXPECT_EQ(mail.draft.websites, std::vector<std::string>{"mail.example.com"});
  EXPECT_EQ(mail.draft.username, "me");
  EXPECT_EQ(mail.draft.password, "pw ");  // as written
  EXPECT_EQ(mail.draft.notes, "a note");
  EXPECT_EQ(mail.draft.source, PasswordsSource::imported(PasswordsImportFormat::applePasswords, passwordsMs(when)));
  const auto& shop = file->rows[1];
  // The row has no title, so the site's host stands in for it, and the code below takes the same
  // text as its issuer.
  EXPECT_EQ(shop.draft.title, "shop.example.org");
  ASSERT_TRUE(shop.code);
  EXPECT_EQ(shop.code->issuer, "shop.example.org");
  EXPECT_EQ(shop.code->account, "buyer");
  // This is "Bad code": a code text that cannot be read costs the row its code but not its login,
  // and the flag records the loss.
  EXPECT_TRUE(file->rows[2].codeDropped);
  EXPECT_FALSE(file->rows[2].code);
  // A password of three spaces is still a password. Only an empty cell counts as missing, as the
  // "No password" row shows.
  EXPECT_EQ(file->rows[3].draft.password, "   ");
  // "Codes only" has no password but does have a readable code, so it goes to its own list and is
  // neither a login nor set aside.
  ASSERT_EQ(file->codeOnly.size(), 1u);
  EXPECT_EQ(file->codeOnly[0].issuer, "C");
  ASSERT_EQ(file->setAside.size(), 2u);
  EXPECT_EQ(file->setAside[0].reason.kind, Reason::missingPassword);
  EXPECT_EQ(file->setAside[0].label, "No password");
  EXPECT_EQ(file->setAside[1].reason.kind, Reason::missingWebsite);
  // An entry that lacks just its website keeps the parsed row along with the reason.
  EXPECT_TRUE(file->setAside[1].row);
  EXPECT_EQ(file->setAside[1].line, 6);
  // Only "shop" counts here: the dropped code and the code-only entry are not rows with codes.
  EXPECT_EQ(file->rowsWithCodes(), 1);
  EXPECT_EQ(file->rowsWithNotes(), 1);
}

TEST(PasswordsImport, CleaningWebsites) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://WWW.Example.COM.", "example.com"},
      {"www.localhost", "www.localhost"},  // no dot after www.: it stays
      {"http://www.intranet/", "www.intranet"},
      {"https://user:pw@shop.example.com:8443/a/b?q=1", "shop.example.com"},
      {"ftp://example.com", std::nullopt},
      {"intranet", std::nullopt},
      {".example.com", std::nullopt},
      {"exa mple.com", std::nullopt},
      {"exa\vmple.com", std::nullopt},
      {"https://exa\fmple.com/", std::nullopt},
      {"exa\u00a0mple.com", std::nullopt},
      {"   ", std::nullopt},
      {std::string(9000, 'a') + ".com", std::nullopt},
      // Escapes are decoded as a URL parser does; what they spell must still be a host.
      {"https://Ex%41mple.com/", "example.com"},
      {"https://%C3%A9t%C3%A9.example", "\u00e9t\u00e9.example"},
      // Capitals outside ASCII are lowered too, so both spellings give one site.
      {"https://B%C3%9CCHER.de/", "b\u00fccher.de"},
      {"https://%C3%84pfel.de", "\u00e4pfel.de"},
      {"https://ex%00ample.com", std::nullopt},
      {"https://a%20b.example", std::nullopt},
      {"https://a%09b.example", std::nullopt},
      {"https://a%C2%A0b.example", std::nullopt},
      {"https://evil.example%2Fgood.example", std::nullopt},
      {"https://good.example%40evil.example", std::nullopt},
      {"https://a%3Ab.example", std::nullopt},
      {"https://a%25b.example", std::nullopt},
      {"https://a%7Fb.example", std::nullopt},
      {"https://a%EEb.example", std::nullopt},
      // A format character draws nothing or turns the text around it: the site could read
      // as another, so it is no site, escaped or not.
      {"https://%E2%80%AE.example", std::nullopt},          // right-to-left override
      {"https://\u202Eelpmaxe.com", std::nullopt},
      {"https://pay%E2%80%8Bpal.com/", std::nullopt},       // zero-width space
      {"https://bank%E2%80%8D.example", std::nullopt},      // zero-width joiner
      {"https://ex%C2%ADample.com", std::nullopt},          // soft hyphen
      {"shop.example\u2066", std::nullopt},                 // left-to-right isolate
      {"https://%EF%BB%BFexample.com", std::nullopt},       // byte order mark
      // An IP literal keeps its brackets, so the site is still an address's host.
      {"https://[::1]:8443/", "[::1]"},
      {"http://[::1]/", "[::1]"},
      {"https://[2001:DB8::1]/login", "[2001:db8::1]"},
      {"http://127.0.0.1:8080/", "127.0.0.1"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(PasswordsImport::cleanWebsite(in), want) << in;
}

TEST(PasswordsImport, ReadingCodeTexts) {
  // A bare secret may hold spaces and hyphens; they are dropped before decoding, so the result
  // equals the secret of the plain otpauth link below. With no labels of its own, the code takes
  // the title as issuer and the user name as account.
  auto totp = PasswordsImport::readCode("JBSW Y3DP-EHPK 3PXP", "Mail", "user1");
  ASSERT_TRUE(totp);
  EXPECT_EQ(totp->kind, OTPKind::totp);
  EXPECT_EQ(totp->issuer, "Mail");
  EXPECT_EQ(totp->account, "user1");
  EXPECT_EQ(totp->secret, OTPAuthURI::parse("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV")->secret);
  auto steam = PasswordsImport::readCode("steam://JBFHX9CSUMMI2IFV", "Steam", "");
  ASSERT_TRUE(steam);
  EXPECT_EQ(steam->kind, OTPKind::steam);
  // Neither a bare secret nor a link that can be read: the result is empty, which the row readers
  // turn into a dropped code.
  EXPECT_FALSE(PasswordsImport::readCode("!!!", "Mail", "me"));
  EXPECT_FALSE(PasswordsImport::readCode("otpauth://nonsense", "Mail", "me"));
}

// A row is set aside when its fields' bytes add up to 4,096 or more, and when one field is
// over the vault's own limit for it: the rows left are the ones that will be written.
TEST(PasswordsImport, RowsTooLargeForTheVaultAreSetAsideWithTheirReason) {
  // One row to add and what becomes of it. The field bytes serves both as the switch (0 means
  // imported) and as the number expected in the reason.
  struct Case {
    const char* what;
    std::string title, site, username, password, notes;
    std::vector<std::string> more;  // further sites
    std::string field;              // empty: imported when bytes is 0, else set aside by size
    // For the "websites" case this is a count of sites, 33, and not a number of bytes.
    std::int64_t bytes;
  };
  // "T" + "example.com" + "me" + "pw" take 16 bytes; the notes make up the rest.
  const std::string site = "example.com";
  std::vector<std::string> sites32, sites33;
  // Makes 31 names, s1.test to s31.test; the row's own site comes first and brings the list to 32.
  for (int i = 1; i < 32; ++i) {
    // Appended, not "s" + a fresh string: g++ 12 at -O3 takes that for an overlapping copy.
    std::string name = "s";
    name += std::to_string(i);
    name += ".test";
    sites32.push_back(std::move(name));
  }
  sites33 = sites32;
  sites33.push_back("s32.test");
  // The first three cases meet the limit on the sum: 16 + 4,079 = 4,095 passes and 16 + 4,080 =
  // 4,096 does not. Notes made of quotes give the same 4,096, so the size is taken from the plain
  // text and not from an escaped form. The over-long fields stay far below that sum (1 + 11 + 2 +
  // 1,025 = 1,039 for the password), so there the field's own limit decides.
  const std::vector<Case> cases = {
      {"4,095 bytes in all", "T", site, "me", "pw", std::string(4095 - 16, 'n'), {}, "", 0},
      {"4,096 bytes in all", "T", site, "me", "pw", std::string(4096 - 16, 'n'), {}, "", 4096},
      {"4,096 bytes with quotes", "T", site, "me", "pw", std::string(4096 - 16, '"'), {}, "", 4096},
      {"a password of 1,024 bytes", "T", site, "me", std::string(1024, 'p'), "", {}, "", 0},
      {"a password of 1,025 bytes", "T", site, "me", std::string(1025, 'p'), "", {}, "password", 1025},
      {"a username of 1,025 bytes", "T", site, std::string(1025, 'u'), "pw", "", {}, "username", 1025},
      {"a title of 512 bytes", std::string(512, 't'), site, "me", "pw", "", {}, "", 0},
      {"a title of 513 bytes", std::string(513, 't'), site, "me", "pw", "", {}, "title", 513},
      {"32 websites", "T", site, "me", "pw", "", sites32, "", 0},
      {"33 websites", "T", site, "me", "pw", "", sites33, "websites", 33},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> websites{c.site};
    websites.insert(websites.end(), c.more.begin(), c.more.end());
    PasswordsImportFile file;
    file.add({c.title, websites, c.username, c.password, c.notes, "", false}, 2, PasswordsImportFormat::genericCSV, when);
    if (c.bytes == 0) {
      ASSERT_EQ(file.rows.size(), 1u);
      EXPECT_TRUE(file.setAside.empty());
      // The public check on a finished draft has to agree with the decision that add() took on the
      // raw fields.
      EXPECT_FALSE(PasswordsImport::fieldOverLimit(file.rows[0].draft));
      continue;
    }
    EXPECT_TRUE(file.rows.empty());
    ASSERT_EQ(file.setAside.size(), 1u);
    EXPECT_EQ(file.setAside[0].reason.kind, Reason::tooLarge);
    // The kind text names the field over its limit, and is empty when it was the whole row that
    // was too large.
    EXPECT_EQ(file.setAside[0].reason.kindText, c.field);
    EXPECT_EQ(file.setAside[0].reason.bytes, c.bytes);
    // A row refused for its size is not kept with the entry, unlike one that lacks its website.
    EXPECT_FALSE(file.setAside[0].row);
  }
}

TEST(PasswordsImport, BitwardenCSV) {
  // Four rows: a login with two addresses in one quoted cell, a note, a row whose type is a single
  // space, and a login whose address cell holds nothing but commas.
  auto file = readText(
      "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
      ",,login,Mail,note,field: 1,,\"https://a.example,https://b.example\",me,pw,\n"
      ",,note,Wifi,,,,,,,\n"
      ",, ,Bare,,extra,,https://c.example,me,pw,\n"
      ",,login,Commas,,,,\",,\",me,pw,\n");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->rows.size(), 2u);
  // The address cell is split at its commas, and each part is cleaned like any other site.
  EXPECT_EQ(file->rows[0].draft.websites, (std::vector<std::string>{"a.example", "b.example"}));
  // Custom fields go below the notes after a blank line. The next row has fields but no notes, so
  // there the blank line is left out.
  EXPECT_EQ(file->rows[0].draft.notes, "note\n\nfield: 1");
  EXPECT_EQ(file->rows[1].draft.notes, "extra");
  ASSERT_EQ(file->setAside.size(), 2u);
  EXPECT_EQ(file->setAside[0].reason, (PasswordsImportSetAside::Reason{Reason::notALogin, "a note", 0}));
  EXPECT_EQ(file->setAside[0].label, "Wifi");
  // The cell ",," splits into empty parts, none of which is a site, so this login is set aside
  // although it has a password.
  EXPECT_EQ(file->setAside[1].reason.kind, Reason::missingWebsite);
}

// The "type" cell is trimmed of white space of any width, not of line breaks, and
// lower-cased in any script.
TEST(PasswordsImport, BitwardenTypeCell) {
  struct Case {
    std::string type;
    std::optional<std::string> notALogin;  // the kind text of a row set aside; none: a login
  };
  // The first three values have wide or non-breaking spaces around them and still match once
  // trimmed and lower-cased. The line separator U+2028 is a line break, so it stays, and "login"
  // followed by it matches no known type.
  const std::vector<Case> cases = {
      {"\u00a0LOGIN\u3000", std::nullopt},
      {"\tLogin\u2002", std::nullopt},
      {"\u00a0NOTE\u202f", "a note"},
      {"SSH KEY", "an SSH key"},
      {"login\u2028", "not a login"},
      {"\u00c9t\u00e9", "not a login"},
  };
  for (const auto& c : cases) {
    // The type goes into a quoted cell, so whatever characters it holds remain part of one cell.
    // The four columns given are enough for the text to be read as a Bitwarden export.
    auto file = readText("type,name,login_uri,login_password\n\"" + c.type + "\",Mail,https://a.example,pw\n");
    ASSERT_TRUE(file) << c.type;
    if (!c.notALogin) {
      EXPECT_EQ(file->rows.size(), 1u) << c.type;
      continue;
    }
    ASSERT_EQ(file->setAside.size(), 1u) << c.type;
    EXPECT_EQ(file->setAside[0].reason, (PasswordsImportSetAside::Reason{Reason::notALogin, *c.notALogin, 0})) << c.type;
  }
}

TEST(PasswordsImport, BitwardenJSON) {
  // Six items. The bare 7 is no object and leaves neither a row nor an entry. The types 1.5 and
  // true are both read as logins, while 2 is a note and 9 is not a login.
  auto file = readText(R"({"encrypted": false, "items": [
      7,
      {"type": 2, "name": "Note"},
      {"type": 1, "name": "Mail", "notes": " n ", "fields": [{"name": "Floor", "value": "3"}, {"name": "Hint"}, {"value": "x"}],
       "login": {"uris": [{"uri": "https://mail.example"}], "username": "me", "password": "pw",
                 "fido2Credentials": [{}]}},
      {"type": 1.5, "name": "Half", "login": {"uris": [{"uri": "https://h.example"}], "password": "pw"}},
      {"type": true, "name": "Bool", "login": {"uris": [{"uri": "https://t.example"}], "password": "pw"}},
      {"type": 9, "name": "Odd"}]})");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->format, PasswordsImportFormat::bitwardenJSON);
  ASSERT_EQ(file->rows.size(), 3u);
  // For JSON the line is the item's place in the array, counted from one; the skipped 7 still
  // takes place 1, so "Mail" is 3.
  EXPECT_EQ(file->rows[0].line, 3);
  // The reader writes "Hint: "; the row keeps its notes trimmed.
  EXPECT_EQ(file->rows[0].draft.notes, "n\n\nFloor: 3\nHint:");
  // One passkey entry in the list is enough, even an empty object. The flag tells that the item
  // had a passkey.
  EXPECT_TRUE(file->rows[0].hadPasskey);
  EXPECT_FALSE(file->rows[1].hadPasskey);
  ASSERT_EQ(file->setAside.size(), 2u);
  EXPECT_EQ(file->setAside[0].reason.kindText, "a note");
  EXPECT_EQ(file->setAside[0].line, 2);
  EXPECT_EQ(file->setAside[1].reason.kindText, "not a login");
}

TEST(PasswordsImport, BitwardenJSONRefusals) {
  // An encrypted export is recognised by its flag before its items are looked at; the second text
  // has no items and is still called encrypted.
  EXPECT_EQ(readText(R"({"encrypted": true, "items": []})").error(), F::encrypted(PasswordsImportApp::bitwarden));
  EXPECT_EQ(readText(R"({"passwordProtected": true})").error(), F::encrypted(PasswordsImportApp::bitwarden));
  EXPECT_EQ(readText(R"({"items": {}})").error(), F::unreadable("json without items"));
  EXPECT_EQ(readText(R"({"items": [)").error(), F::damaged(PasswordsImportFormat::bitwardenJSON, "json does not parse"));
  // The brackets balance, so the text is well-formed in itself; 70 nested arrays go past the depth
  // the reader accepts, and that is reported as a failure to parse.
  std::string deep = "{\"items\":" + std::string(70, '[') + std::string(70, ']') + "}";
  EXPECT_EQ(readText(deep).error(), F::damaged(PasswordsImportFormat::bitwardenJSON, "json does not parse"));
}

// The JSON of a 1Password export with four items: one in the trash, a note, a login with several
// candidates for each field, and an item with a password but no site. The repeated and empty
// values in the login show which candidate wins.
std::string onePUX() {
  return R"({"accounts": [{"vaults": [{"items": [
    {"state": "trashed", "categoryUuid": "001", "overview": {"title": "Old"}},
    {"categoryUuid": "003", "overview": {"title": "Wifi"}},
    {"categoryUuid": "001", "overview": {"title": "Mail", "url": "https://main.example",
       "urls": [{"url": "https://second.example"}, 5]},
     "details": {"password": "", "loginFields": [
         {"designation": "username", "value": ""}, {"designation": "username", "value": "me"},
         {"designation": "username", "value": "late"}, {"designation": "password", "value": "pw"}],
       "sections": [{"fields": [{"id": "TOTP_1", "value": {"totp": "otpauth://totp/M:me?secret=JBFHX9CSUMMI2IFV"}}]},
                    {"fields": [{"id": "TOTP_2", "value": {"totp": "otpauth://totp/N:me?secret=KRSXG5CTMVRXEZLU"}}]}],
       "notesPlain": "note", "passkey": {}}},
    {"categoryUuid": "005", "overview": {"title": "Pin"}, "details": {"password": "1234"}}
  ]}]}]})";
}

TEST(PasswordsImport, OnePUXStoredAndDeflated) {
  // Zip method 0 stores the entry as it is and method 8 deflates it; the rows must be the same
  // either way.
  for (std::uint16_t method : {0, 8}) {
    auto zip = zipArchive({{"export.attributes", "{}", method}, {"export.data", onePUX(), method}});
    auto file = PasswordsImport::read(zip, PasswordsImportApp::onePassword, when);
    ASSERT_TRUE(file) << method;
    EXPECT_EQ(file->format, PasswordsImportFormat::onePassword1PUX);
    // There is no header in this format, so the column count stays 0.
    EXPECT_EQ(file->columns, 0);
    ASSERT_EQ(file->rows.size(), 1u);
    const auto& mail = file->rows[0];
    // The trashed item gives no row and no entry, yet it counts as place 1, which makes the note 2
    // and this login 3.
    EXPECT_EQ(mail.line, 3);
    EXPECT_EQ(mail.draft.websites, (std::vector<std::string>{"main.example", "second.example"}));
    // The first user name that is not empty wins: the empty one is passed over and "late" comes
    // too late.
    EXPECT_EQ(mail.draft.username, "me");
    // The empty password directly under details does not hide the one among the login fields.
    EXPECT_EQ(mail.draft.password, "pw");
    ASSERT_TRUE(mail.code);
    // Two sections hold a code; the first in order is taken, and its link names M as the issuer.
    EXPECT_EQ(mail.code->issuer, "M");
    EXPECT_TRUE(mail.hadPasskey);
    ASSERT_EQ(file->setAside.size(), 2u);
    EXPECT_EQ(file->setAside[0], (PasswordsImportSetAside{2, "Wifi", {Reason::notALogin, "a note", 0}, std::nullopt}));
    EXPECT_EQ(file->setAside[1].reason.kind, Reason::missingWebsite);
    // "Pin" has a password but no address, so it is set aside for its website and not for its
    // category.
    EXPECT_EQ(file->setAside[1].line, 4);
  }
}

// The rows are read as the scan gives them, so a fault further on must still win over a
// header that refused the file, and a file that fails part-way gives no rows at all.
TEST(PasswordsImport, AFaultLaterInTheFileStillDecides) {
  struct Case {
    std::string text;
    PasswordsImportApp app;
    F failure;
  };
  using A = PasswordsImportApp;
  const std::vector<Case> cases = {
      {"Website,Login,Password\na,b,c\n\"open", A::applePasswords, F::damaged(std::nullopt, "quote not closed from row 3")},
      {"Title,URL,Username,Password\nA,a.example,me,pw\n\n\"x\ny", A::other,
       F::damaged(std::nullopt, "quote not closed from row 4")},
      {"name,type,login_uri,login_password\nA,login,a.example,pw\n\"", A::other,
       F::damaged(std::nullopt, "quote not closed from row 3")},
      {"Website,Login\na,b\n", A::other, F::notAnExport(A::other, "Password", 2)},
  };
  for (const auto& c : cases) {
    auto got = readText(c.text, c.app);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.failure) << c.text;
  }
  // Called directly, the CSV reader says "no rows" for a text of line breaks alone; the general
  // entry point reports such a text as an empty file.
  EXPECT_EQ(PasswordsImport::readCSV("\n\r\n", A::other, when).error(), F::unreadable("no rows"));
}

// The streamed read and the readers over rows parsed whole give the same file.
TEST(PasswordsImport, StreamedReadMatchesTheReadersOverParsedRows) {
  const std::string apple =
      "Title,URL,Username,Password,Notes,OTPAuth\n"
      "Mail,https://mail.example,me,pw,\"two\nlines\",\n"
      "\n"
      ",https://shop.example,buyer,pw2,,JBFHX9CSUMMI2IFV\n"
      "No site,intranet,me,pw,,\n";
  const std::string bitwarden =
      "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
      ",,login,Mail,n,,0,\"https://a.example,https://b.example\",me,pw,\n"
      ",,note,Wifi,,,0,,,,\n";
  auto appleRows = PasswordsCSV::parse(apple);
  ASSERT_TRUE(appleRows);
  // The mapping has to be made from the header by hand here, since readMappedRows takes it as
  // given; the streamed read works it out for itself.
  const auto mapping = PasswordsColumnMapping::fromHeader(appleRows->front());
  EXPECT_EQ(*PasswordsImport::readCSV(apple, PasswordsImportApp::other, when),
            PasswordsImport::readMappedRows(*appleRows, PasswordsImportFormat::applePasswords, mapping, when));
  auto bitwardenRows = PasswordsCSV::parse(bitwarden);
  ASSERT_TRUE(bitwardenRows);
  EXPECT_EQ(*PasswordsImport::readCSV(bitwarden, PasswordsImportApp::other, when),
            PasswordsImport::readBitwardenCSV(*bitwardenRows, when));
}

// Builds a login with fixed user name, password and source, so that each test changes just the
// part it is about. The shared source also makes rows with a different one stand out in the list.
PasswordsImportRow importRow(std::int64_t line, std::string title, std::vector<std::string> sites) {
  PasswordsImportRow r;
  r.line = line;
  r.draft.title = std::move(title);
  r.draft.websites = std::move(sites);
  r.draft.username = "me";
  r.draft.password = "pw";
  r.draft.source = PasswordsSource::imported(PasswordsImportFormat::genericCSV, 5);
  return r;
}

// Every row comes back as it went in, whether its texts fit the compact form or the row is
// kept whole, in its place among the others; copied and thinned lists keep them too.
TEST(PasswordsImportRows, RowsComeBackAsTheyWentIn) {
  std::vector<PasswordsImportRow> rows;
  rows.push_back(importRow(2, "Plain", {"a.example"}));
  {
    auto r = importRow(3, "", {});
    r.draft.username = "someone@example.com";
    r.draft.password = "a longer password than fits inline";
    rows.push_back(r);
  }
  // The empty site in the middle has to come back as an empty entry: the list stores what it is
  // given and does not clean it.
  rows.push_back(importRow(4, "Long sites", {std::string(300, 's'), "", std::string(2048, 't')}));
  {
    auto r = importRow(5, "Flags", {"f.example"});
    r.codeDropped = r.hadPasskey = true;
    r.draft.notes = "line one\nline two";
    rows.push_back(r);
  }
  {
    // This row refers to a code by its ID and carries none itself, so hasCode() must say no for it
    // below.
    auto r = importRow(6, "Linked code", {"l.example"});
    r.draft.codeID = "00ff";
    rows.push_back(r);
  }
  {
    auto r = importRow(7, "Other source", {"o.example"});
    r.draft.source = PasswordsSource::manual();
    rows.push_back(r);
  }
  // Texts and site counts at the compact form's edges and one past them.
  rows.push_back(importRow(8, std::string(65'535, 'x'), {std::string(65'535, 'y')}));
  // 65,535 is the largest length that 16 bits can hold, so this title is one past it.
  rows.push_back(importRow(8, std::string(65'536, 'x'), {"big.example"}));
  rows.push_back(importRow(8, "Long site", {std::string(65'536, 'z')}));
  // In the same way 255 is the largest count that fits in one byte, and the next row has one site
  // more.
  rows.push_back(importRow(9, "Many sites", std::vector<std::string>(255, "m.example")));
  rows.push_back(importRow(9, "More sites", std::vector<std::string>(256, "n.example")));
  // More sources than the list keeps a table of.
  for (int i = 0; i < 20; ++i) {
    auto r = importRow(11, "Source " + std::to_string(i), {"s.example"});
    r.draft.source = PasswordsSource::imported(PasswordsImportFormat::genericCSV, 100 + i);
    rows.push_back(r);
  }
  // A line number far beyond 32 bits must not be cut short.
  rows.push_back(importRow(std::int64_t{1} << 40, "Far line", {"far.example"}));
  {
    auto r = importRow(10, "Code", {"c.example"});
    r.code = *OTPAuthURI::parse("otpauth://totp/C:me?secret=JBFHX9CSUMMI2IFV&issuer=C");
    rows.push_back(r);
  }
  // Enough rows to fill more than one block of texts.
  for (int i = 0; i < 400; ++i) {
    auto r = importRow(100 + i, "Filler " + std::to_string(i), {"f" + std::to_string(i) + ".example"});
    // 400 notes of 4,000 bytes come to 1.6 million bytes. Neighbouring rows use different letters,
    // so a text taken from the wrong place shows up as a mismatch.
    r.draft.notes = std::string(4000, static_cast<char>('a' + i % 26));
    rows.push_back(r);
  }

  PasswordsImportRows list(rows);
  ASSERT_EQ(list.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(list[i], rows[i]) << "row " << i;
    // The short accessors answer for one part of a row and must agree with the whole row that
    // list[i] gives.
    EXPECT_EQ(list.line(i), rows[i].line) << "row " << i;
    EXPECT_EQ(list.hasCode(i), rows[i].code.has_value()) << "row " << i;
    EXPECT_EQ(list.hasNotes(i), !rows[i].draft.notes.empty()) << "row " << i;
    const auto keys = list.keys(i);
    // A row without sites has an empty website key; with several, the first one is the key.
    EXPECT_EQ(keys.website, rows[i].draft.websites.empty() ? "" : rows[i].draft.websites.front()) << "row " << i;
    EXPECT_EQ(keys.username, rows[i].draft.username) << "row " << i;
    EXPECT_EQ(keys.password, rows[i].draft.password) << "row " << i;
  }

  // A list whose rows came another way: the read rows' own source must come with them.
  PasswordsImportRows copied;
  // Putting a row with a source of its own in front shifts each copied row by one and gives this
  // list a different first source from the one it copies from.
  auto mine = importRow(1, "Mine", {"m.example"});
  mine.draft.source = PasswordsSource::generated();
  copied.push_back(mine);
  for (std::size_t i = 0; i < list.size(); ++i) copied.pushFrom(list, i);
  ASSERT_EQ(copied.size(), rows.size() + 1);
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(copied[i + 1], rows[i]) << "copied row " << i;

  // The predicate sees whole rows, so this also goes through the large and special ones. The
  // expected list is filtered separately from the plain vector.
  list.eraseIf([](const PasswordsImportRow& r) { return r.line % 2 == 0; });
  std::vector<PasswordsImportRow> odd;
  for (const auto& r : rows)
    if (r.line % 2 != 0) odd.push_back(r);
  EXPECT_EQ(list, PasswordsImportRows(odd));
  // Guards the comparison itself: an equality that said yes to everything would let the checks
  // above pass.
  EXPECT_FALSE(list == PasswordsImportRows(rows));
}

// A list that picks rows of another (the plan's piles, the preview's drafts) shares their
// texts, and keeps its rows whatever either list does after; so does a copy.
TEST(PasswordsImportRows, PickedAndCopiedListsKeepTheirRows) {
  std::vector<PasswordsImportRow> rows;
  for (int i = 0; i < 6; ++i) rows.push_back(importRow(2 + i, "Row " + std::to_string(i), {"r" + std::to_string(i) + ".example"}));
  // The row with a code is picked twice over, first into picked and from there into ofPicked, so a
  // code must survive two steps.
  rows[4].code = *OTPAuthURI::parse("otpauth://totp/C:me?secret=JBFHX9CSUMMI2IFV&issuer=C");
  PasswordsImportRows list(rows);
  PasswordsImportRows picked, ofPicked;
  for (std::size_t i : {1u, 3u, 4u}) picked.pushFrom(list, i);
  ofPicked.pushFrom(picked, 2);
  const PasswordsImportRows copy = list;
  const std::vector<PasswordsImportRow> pickedRows = {rows[1], rows[3], rows[4]};
  EXPECT_EQ(picked, PasswordsImportRows(pickedRows));
  EXPECT_EQ(ofPicked[0], rows[4]);

  // Removes all rows but the first from the source list, and the append that follows writes to it
  // again; either step would show if the other lists depended on its state.
  list.eraseIf([](const PasswordsImportRow& r) { return r.line != 2; });
  list.push_back(importRow(40, "Added", {"added.example"}));
  EXPECT_EQ(list, PasswordsImportRows({rows[0], importRow(40, "Added", {"added.example"})}));
  EXPECT_EQ(picked, PasswordsImportRows(pickedRows)) << "the rows picked changed with the list they came from";
  EXPECT_EQ(copy, PasswordsImportRows(rows)) << "a copy changed with its original";
  EXPECT_EQ(ofPicked[0], rows[4]);

  picked.push_back(rows[5]);
  picked.eraseIf([](const PasswordsImportRow& r) { return r.line == 5; });
  EXPECT_EQ(picked, PasswordsImportRows({rows[1], rows[4], rows[5]}));
  EXPECT_EQ(copy, PasswordsImportRows(rows));
  EXPECT_EQ(ofPicked[0], rows[4]);
}

// Set-aside entries come back as they went in, with or without their row, however their
// label and row relate; a row dropped for a new reason keeps the entry's line and label,
// and sorting by line keeps the order of entries of one line.
TEST(PasswordsImportSetAsides, EntriesComeBackAsTheyWentIn) {
  // These rows differ from the entries that will hold them in one way each: the same title and
  // line, another title, no title or user name, flags and notes, another source, a code, and
  // another line. Anything an entry could be tempted to share with its row is thereby tested.
  auto withRow = importRow(4, "No site", {});
  auto otherTitle = importRow(9, "Row title", {});
  auto bare = importRow(11, "", {});
  bare.draft.username.clear();
  bare.draft.password = "p";
  auto flagged = importRow(12, "Flags", {});
  flagged.draft.notes = "a note";
  flagged.codeDropped = true;
  flagged.hadPasskey = true;
  auto otherSource = importRow(13, "Other source", {});
  otherSource.draft.source = PasswordsSource::imported(PasswordsImportFormat::bitwardenCSV, 6);
  auto withCode = importRow(14, "Code", {});
  withCode.code = *OTPAuthURI::parse("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
  auto otherLine = importRow(2, "Other line", {});
  std::vector<PasswordsImportSetAside> entries = {
      {7, "Wifi", {Reason::notALogin, "a note", 0}, std::nullopt},
      {4, "No site", {Reason::missingWebsite, {}, 0}, withRow},
      {9, "Label", {Reason::missingWebsite, {}, 0}, otherTitle},
      {3, "Big", {Reason::tooLarge, "password", 2000}, std::nullopt},
      {4, "Second of line 4", {Reason::missingPassword, {}, 0}, std::nullopt},
      {5, "Past four billion bytes", {Reason::tooLarge, {}, std::int64_t{1} << 33}, std::nullopt},
      {11, "", {Reason::missingWebsite, {}, 0}, bare},
      {12, "Flags", {Reason::missingWebsite, {}, 0}, flagged},
      {13, "Other source", {Reason::missingWebsite, {}, 0}, otherSource},
      {14, "Code", {Reason::missingWebsite, {}, 0}, withCode},
      {15, "Other line", {Reason::missingWebsite, {}, 0}, otherLine},
      {16, "No password, a row", {Reason::missingPassword, {}, 0}, importRow(16, "No password, a row", {})},
  };
  // Seventy different kind texts, so the list cannot get by with a small fixed set of them.
  for (int i = 0; i < 70; ++i)
    entries.push_back({20 + i, "Kind " + std::to_string(i), {Reason::notALogin, "kind " + std::to_string(i), 0},
                       std::nullopt});
  PasswordsImportSetAsides list(entries);
  ASSERT_EQ(list.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(list[i], entries[i]) << "entry " << i;

  std::vector<PasswordsImportSetAside> walked;
  // The walk must give the same entries as indexing does, with indexes that start at 0 and leave
  // no gaps.
  list.forEach([&](std::size_t i, const PasswordsImportSetAside& aside) {
    EXPECT_EQ(i, walked.size());
    walked.push_back(aside);
  });
  EXPECT_EQ(walked, entries);

  // Indexes here are places in the list, not line numbers. Entry 2 is the telling one: its label
  // stays "Label" even though the row being dropped was titled "Row title".
  list.dropRow(1, {Reason::tooLarge, {}, 9000});
  list.dropRow(2, {Reason::tooLarge, {}, 9001});
  list.dropRow(7, {Reason::tooLarge, {}, 9002});
  entries[1] = {4, "No site", {Reason::tooLarge, {}, 9000}, std::nullopt};
  entries[2] = {9, "Label", {Reason::tooLarge, {}, 9001}, std::nullopt};
  entries[7] = {12, "Flags", {Reason::tooLarge, {}, 9002}, std::nullopt};
  EXPECT_EQ(list, PasswordsImportSetAsides(entries));

  list.sortByLine();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PasswordsImportSetAside& a, const PasswordsImportSetAside& b) { return a.line < b.line; });
  ASSERT_EQ(list.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(list[i], entries[i]) << "sorted entry " << i;
}

// Entries added after a long sorted run merge into it by line, each after those of its
// line already there, a dropped row staying dropped.
TEST(PasswordsImportSetAsides, LateEntriesMergeIntoTheSortedRun) {
  std::vector<PasswordsImportSetAside> entries;
  for (int i = 0; i < 50; ++i)
    entries.push_back({10 + 2 * i, "u" + std::to_string(i), {Reason::missingPassword, {}, 0}, std::nullopt});
  entries.push_back({12, "late", {Reason::tooLarge, {}, 7000}, std::nullopt});
  entries.push_back({1, "first", {Reason::tooLarge, {}, 7001}, std::nullopt});
  entries.push_back({500, "last", {Reason::missingWebsite, {}, 0}, importRow(500, "last", {})});
  entries.push_back({41, "odd", {Reason::tooLarge, {}, 7002}, std::nullopt});
  PasswordsImportSetAsides list(entries);
  // Index 52 is "last", after the run's 50 entries and two late ones. It is dropped before
  // sorting, since the sort moves entries to other indexes.
  list.dropRow(52, {Reason::tooLarge, {}, 9000});
  entries[52] = {500, "last", {Reason::tooLarge, {}, 9000}, std::nullopt};
  list.sortByLine();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const PasswordsImportSetAside& a, const PasswordsImportSetAside& b) { return a.line < b.line; });
  EXPECT_EQ(list, PasswordsImportSetAsides(entries));
  EXPECT_EQ(list[0].label, "first");
  EXPECT_EQ(list[3].label, "late");
  EXPECT_EQ(list[list.size() - 1], entries.back());
}

// A read row's code is kept as the text it was read from and read again when the row is
// asked for: the same code comes back, with the row's own title and user name as labels.
TEST(PasswordsImportRows, ReadCodesComeBackAsRead) {
  auto file = readText(
      "Title,URL,Username,Password,OTPAuth\n"
      "Shop,https://shop.example,buyer,pw,JBSW Y3DP-EHPK 3PXP\n"
      ",https://mail.example,me,pw,otpauth://totp/M:me?secret=JBFHX9CSUMMI2IFV&issuer=M\n"
      "Plain,https://p.example,me,pw,\n");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->rows.size(), 3u);
  // The code is built from the same text and the row's labels, so equality shows that reading it
  // again loses nothing.
  EXPECT_EQ(file->rows[0].code, PasswordsImport::readCode("JBSW Y3DP-EHPK 3PXP", "Shop", "buyer"));
  // This row has no title, so the label handed over is the site's host, the same text the row
  // takes as its title.
  EXPECT_EQ(file->rows[1].code,
            PasswordsImport::readCode("otpauth://totp/M:me?secret=JBFHX9CSUMMI2IFV&issuer=M", "mail.example", "me"));
  EXPECT_FALSE(file->rows[2].code);
  EXPECT_EQ(file->rowsWithCodes(), 2);
}

TEST(PasswordsImport, OnePUXRefusals) {
  using Z = ZipEntry;
  const auto f1 = PasswordsImportFormat::onePassword1PUX;
  // A zip without the expected entry is treated as a failed 1Password export even though no app
  // was named.
  EXPECT_EQ(PasswordsImport::read(zipArchive({Z{"other", "{}"}}), PasswordsImportApp::other, when).error(),
            F::notAnExport(PasswordsImportApp::onePassword, "export.data", 0));
  // The entry exists but its root is an array; the next case has an object without accounts. Both
  // count as data that does not parse.
  EXPECT_EQ(PasswordsImport::read(zipArchive({Z{"export.data", "[]"}}), PasswordsImportApp::other, when).error(),
            F::damaged(f1, "export.data does not parse"));
  EXPECT_EQ(PasswordsImport::read(zipArchive({Z{"export.data", "{}"}}), PasswordsImportApp::other, when).error(),
            F::damaged(f1, "export.data does not parse"));
  EXPECT_EQ(PasswordsImport::read(zipArchive({Z{"export.data", "{}", 0, 1}}), PasswordsImportApp::other, when).error(),
            F::damaged(f1, "zip: encrypted entry"));
  // The entry holds two bytes of text but claims a size one past the limit. The refusal carries
  // the claimed size, so the claim alone is enough to stop the read.
  auto huge = zipArchive({Z{"export.data", "{}", 8, 0, passwordsImportTextLimit + 1}});
  EXPECT_EQ(PasswordsImport::read(huge, PasswordsImportApp::other, when).error(), F::tooLarge(passwordsImportTextLimit + 1));
  // These four bytes are the signature that opens a zip file, so the input is taken for an
  // archive. The zeros after it hold no directory, and opening it fails.
  platform::Bytes broken = {0x50, 0x4B, 0x03, 0x04};
  broken.resize(40, 0);
  EXPECT_EQ(PasswordsImport::read(broken, PasswordsImportApp::other, when).error(), F::damaged(f1, "zip does not open"));
}

// `row` over and over after `header`, to about `bytes` in all.
std::string memoryTestRepeated(std::string header, std::string_view row, std::size_t bytes) {
  // Reserving up front means the loop appends without moving the text. The result stays within
  // bytes, because a row that would go past it is not added; a header already longer than that
  // comes back unchanged.
  header.reserve(bytes + row.size());
  while (header.size() + row.size() <= bytes) header += row;
  return header;
}

TEST(PasswordsImportMemory, ARowOfMoreCellsThanTheLimitIsRefused) {
  // One comma fewer than the limit: n commas separate n + 1 cells, so a word followed by this
  // string makes a row of exactly the limit.
  const std::string most(passwordsCSVCellsMost - 1, ',');
  struct Case {
    std::string text;
    std::optional<F> failure;
  };
  const std::string tooMany = "more than " + std::to_string(passwordsCSVCellsMost) + " cells in the row from line ";
  const std::vector<Case> cases = {
      {"Password" + most + "\npw\n", std::nullopt},
      {"Password" + most + ",\npw\n", F::damaged(std::nullopt, tooMany + "1")},
      {"Title,URL,Username,Password\nA,a.example,me,pw" + std::string(passwordsCSVCellsMost - 4, ',') + "\n",
       std::nullopt},
      {"Title,URL,Username,Password\n\"two\nlines\",a.example,me,pw" + std::string(passwordsCSVCellsMost - 3, ',') +
           "\n",
       F::damaged(std::nullopt, tooMany + "2")},
  };
  for (const auto& c : cases) {
    auto got = PasswordsImport::readCSV(c.text, PasswordsImportApp::other, when);
    if (c.failure) {
      // Prints just the start of the text, as these rows run to the length of the cell limit.
      ASSERT_FALSE(got) << c.text.substr(0, 60);
      EXPECT_EQ(got.error(), *c.failure);
    } else {
      EXPECT_TRUE(got) << (got ? "" : got.error().text);
    }
  }
  // The parser that returns all rows at once has the same limit and reports it as a case with the
  // line, without the importer's wording.
  EXPECT_EQ(PasswordsCSV::parse("a" + most + ",").error(),
            (PasswordsCSV::Failure{PasswordsCSV::Failure::Case::tooManyCells, 1}));
  EXPECT_EQ(PasswordsCSV::parse("a" + most)->front().size(), passwordsCSVCellsMost);
}

// Whatever its shape, an export within the size limit reads in a few times its own size:
// a line of millions of empty cells once took a hundred times its bytes.
TEST(PasswordsImportMemory, EveryShapeOfFileReadsInAFewTimesItsSize) {
  // 4 MiB, large enough for fixed costs to vanish beside what grows with the text.
  constexpr std::size_t size = 4 << 20;
  struct Case {
    const char* shape;
    std::string text;
  };
  // The texts are built before any measuring starts, so their own bytes are part of the starting
  // level and not of the result. Many tiny rows show the cost kept per row, and single huge fields
  // show how often a text is copied.
  const std::vector<Case> cases = {
      {"a header of empty cells", std::string(size, ',')},
      {"a header, then empty cells", "Title,URL,Username,Password\n" + std::string(size, ',')},
      {"rows of empty cells", memoryTestRepeated("Title,URL,Username,Password\n", std::string(200, ',') + "\n", size)},
      {"one huge field", "Title,URL,Username,Password\n\"" + std::string(size, 'n') + "\",a.example,me,pw\n"},
      {"one huge field, unquoted", "Title,URL,Username,Password\n" + std::string(size, 'n') + ",a.example,me,pw\n"},
      {"a header of one huge cell", std::string(size, 'h') + "\nt,a.example,me,pw\n"},
      {"a header of one huge quoted cell", "\"" + std::string(size, 'H') + "\",Password\nt,a.example,me,pw\n"},
      {"many short logins", memoryTestRepeated("Title,URL,Username,Password\n", "t,s1234567.io,u,p\n", size)},
      {"many short rows without a site", memoryTestRepeated("Title,URL,Username,Password\n", "t,intranet,u,p\n", size)},
      {"many short rows without a password", memoryTestRepeated("Title,URL,Username,Password\n", "t,s.io,u,\n", size)},
      {"two-byte rows without a password", memoryTestRepeated("Title,URL,Username,Password,Notes,OTPAuth\n", "u\n", size)},
      {"one-byte passwords without a site", memoryTestRepeated("password\n", "p\n", size)},
      {"one 18-byte row over and over", memoryTestRepeated("Title,URL,Username,Password\n", "t,a.example,me,pw\n", size)},
      {"one 10-byte row over and over", memoryTestRepeated("Title,URL,Username,Password\n", "t,a.b,u,p\n", size)},
      {"a Bitwarden export of notes",
       memoryTestRepeated("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n",
                ",,note,n,,,,,,,\n", size)},
  };
  for (const auto& c : cases) {
    // The order matters: the peak is first set down to the bytes now held, so that the difference
    // below covers this case and not an earlier, larger one.
    HeapMeter::startPeak();
    const auto before = HeapMeter::held();
    {
      // Success is not checked, because some of these shapes are refused and must stay within
      // bounds as well. The result dies at the closing brace, but the peak keeps the highest level
      // reached.
      auto file = PasswordsImport::readCSV(c.text, PasswordsImportApp::other, when);
      (void)file;
    }
    // Extra heap per byte of input: with a 4 MiB text the bound of 4.0 allows about 16 MiB on top
    // of the text itself.
    const double times = static_cast<double>(HeapMeter::peak() - before) / static_cast<double>(c.text.size());
    EXPECT_LE(times, 4.0) << c.shape;
  }
}

}  // namespace
}  // namespace halvo::testing

// The heap meter of HeapMeter.hpp: the replacement operators of the whole test binary, which
// also fail what platform/tests/FailingAllocations.hpp says to.
namespace {

// These atomics are constant-initialised, so they are ready for allocations made while other
// globals are still being constructed. The held count goes up in heapTake and down in heapGive.
std::atomic<std::int64_t> heapHeld{0};
std::atomic<std::int64_t> heapPeak{0};
// The largest value means no ceiling, which is the state until failPast sets one.
std::atomic<std::int64_t> heapCeiling{std::numeric_limits<std::int64_t>::max()};

// Allocates for the throwing and nothrow forms of new alike and keeps the counts. It either
// returns a block that has been counted or throws with the held count as it was.
void* heapTake(std::size_t n) {
  // The ordered failure comes before malloc, so there is nothing to undo.
  if (halvo::testing::allocationFailsNow()) throw std::bad_alloc();
  // malloc may return null for zero bytes, which would look like a failure, while new has to
  // return a real pointer even then.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  // Counts the usable size of the block, which can be more than n. The same question can be asked
  // again when it is freed, so both sides of the count match without storing a size.
  const auto size = static_cast<std::int64_t>(::malloc_usable_size(p));
  const auto now = heapHeld.fetch_add(size) + size;
  // The bytes are added first and taken back on refusal. With a ceiling of 1,000 and 900 held, a
  // block of 200 gives 1,100, is freed, and leaves 900; the peak has not been touched.
  if (now > heapCeiling.load()) {
    heapHeld.fetch_sub(size);
    std::free(p);
    throw std::bad_alloc();
  }
  // Raises the peak without a lock. A failed exchange loads the current value into peak: if this
  // thread has 150 and another has just stored 180, the test 150 > 180 ends the loop and the
  // higher value stands.
  for (auto peak = heapPeak.load(); now > peak && !heapPeak.compare_exchange_weak(peak, now);) {
  }
  return p;
}

void heapGive(void* p) noexcept {
  // Deleting null is legal and must leave the count alone.
  if (p == nullptr) return;
  // The size has to be read before the block is freed, as the pointer may not be used after that.
  heapHeld.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return heapTake(n); }
void* operator new[](std::size_t n) { return heapTake(n); }
// The nothrow form must report a refusal as null, so whatever heapTake throws, ordered failures
// and the ceiling included, is caught here.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return heapTake(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { heapGive(p); }
void operator delete[](void* p) noexcept { heapGive(p); }
// The size passed in is ignored: heapGive measures the block itself, to match what was added.
void operator delete(void* p, std::size_t) noexcept { heapGive(p); }
void operator delete[](void* p, std::size_t) noexcept { heapGive(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { heapGive(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { heapGive(p); }

namespace halvo::testing {

std::int64_t HeapMeter::held() { return heapHeld.load(); }
// Starts from the bytes held now and not from zero, so that peak() less held() is the growth since
// this call.
void HeapMeter::startPeak() { heapPeak.store(heapHeld.load()); }
std::int64_t HeapMeter::peak() { return heapPeak.load(); }
// The ceiling applies to all bytes held in the process, not to further ones: to allow 1,000 more,
// a caller passes held() + 1,000.
void HeapMeter::failPast(std::int64_t bytes) { heapCeiling.store(bytes); }
void HeapMeter::failNever() { heapCeiling.store(std::numeric_limits<std::int64_t>::max()); }

}  // namespace halvo::testing
