#include <gtest/gtest.h>

#include "codes/OTPAuthURI.hpp"
#include "passwords/import/PasswordsImportPlan.hpp"

namespace halvo::testing {
namespace {

OTPCode code(const char* secret) { return *OTPAuthURI::parse(std::string("otpauth://totp/x?secret=") + secret); }

PasswordsImportRow row(std::int64_t line, std::string site, std::string user, std::string password,
                       std::optional<OTPCode> c = std::nullopt) {
  PasswordsImportRow r;
  r.line = line;
  if (!site.empty()) r.draft.websites = {site};
  r.draft.username = std::move(user);
  r.draft.password = std::move(password);
  r.code = std::move(c);
  return r;
}

PasswordsImportPlan plan(std::vector<PasswordsImportRow> rows, std::vector<PasswordsImportExisting> existing = {},
                         std::vector<OTPCode> codeOnly = {}, std::unordered_set<OTPCode::DuplicateKey> known = {}) {
  PasswordsImportFile file;
  file.rows = std::move(rows);
  file.codeOnly = std::move(codeOnly);
  return PasswordsImportPlan::build(file, existing, 7, known);
}

TEST(PasswordsImportPlan, RepeatsWithinTheFile) {
  auto same = plan({row(2, "a.example", "me", "pw"), row(3, "a.example", "me", "pw")});
  EXPECT_EQ(same.toAdd.size(), 1u);
  EXPECT_EQ(same.exactRepeats.size(), 1u);
  EXPECT_EQ(same.existingRows, 7);
  auto other = plan({row(2, "a.example", "me", "pw"), row(3, "a.example", "me", "new")});
  EXPECT_EQ(other.toAdd.size(), 2u);
  ASSERT_EQ(other.nearRepeats.size(), 1u);
  EXPECT_EQ(other.nearRepeats[0].existingLoginID, std::nullopt);
  auto noSite = plan({row(2, "", "me", "pw"), row(3, "", "me", "pw")});
  EXPECT_EQ(noSite.exactRepeats.size(), 1u);
  auto cased = plan({row(2, "a.example", "me", "pw"), row(3, "A.example", "me", "pw")});
  EXPECT_EQ(cased.toAdd.size(), 2u);
}

TEST(PasswordsImportPlan, RepeatsOfVaultLoginsAndTheFirstVaultLoginWins) {
  std::vector<PasswordsImportExisting> vault = {{"01", "a.example", "me", "one"}, {"02", "a.example", "me", "two"}};
  auto exact = plan({row(2, "a.example", "me", "two")}, vault);
  EXPECT_EQ(exact.exactRepeats.size(), 1u);
  auto near = plan({row(2, "a.example", "me", "three")}, vault);
  ASSERT_EQ(near.nearRepeats.size(), 1u);
  EXPECT_EQ(near.nearRepeats[0].existingLoginID, "01");
  EXPECT_EQ(near.toAdd.size(), 1u);
}

TEST(PasswordsImportPlan, ABrowserSavedLoginMeetsItsImportedRow) {
  // The vault keeps the whole address a browser saved; rows carry cleaned hosts.
  std::vector<PasswordsImportExisting> vault = {{"01", "https://www.Example.com/login", "me", "pw"}};
  EXPECT_EQ(plan({row(2, "example.com", "me", "pw")}, vault).exactRepeats.size(), 1u);
  auto near = plan({row(2, "example.com", "me", "other")}, vault);
  ASSERT_EQ(near.nearRepeats.size(), 1u);
  EXPECT_EQ(near.nearRepeats[0].existingLoginID, "01");
  // A website that cleans to nothing keys by its text.
  std::vector<PasswordsImportExisting> app = {{"02", "myapp", "me", "pw"}};
  EXPECT_EQ(plan({row(2, "myapp", "me", "pw")}, app).exactRepeats.size(), 1u);
}

// A password is compared as text: one written with a composed "é" and one with "e" and a
// combining accent are the same password, against the vault and within the file.
TEST(PasswordsImportPlan, PasswordsCompareByCanonicalEquivalence) {
  const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
  struct Case {
    const char* name;
    std::string vault, first, second;
    std::size_t exact, near;
  };
  const std::vector<Case> cases = {
      {"vault composed, row decomposed", composed, decomposed, "", 1, 0},
      {"vault decomposed, row composed", decomposed, composed, "", 1, 0},
      {"two rows of the file", "", composed, decomposed, 1, 0},
      {"another accent is another password", composed, "caf\xC3\xA8", "", 0, 1},
      {"case still counts", composed, "CAF\xC3\x89", "", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PasswordsImportExisting> vault;
    if (!c.vault.empty()) vault.push_back({"01", "a.example", "me", c.vault});
    std::vector<PasswordsImportRow> rows = {row(2, "a.example", "me", c.first)};
    if (!c.second.empty()) rows.push_back(row(3, "a.example", "me", c.second));
    auto p = plan(rows, vault);
    EXPECT_EQ(p.exactRepeats.size(), c.exact);
    EXPECT_EQ(p.nearRepeats.size(), c.near);
  }
}

TEST(PasswordsImportPlan, NewCodesAndCodeRepeats) {
  auto a = code("JBSWY3DPEHPK3PXP"), b = code("KRSXG5CTMVRXEZLU");
  auto p = plan({row(2, "x.example", "1", "p", a), row(3, "y.example", "2", "p", a), row(4, "z.example", "3", "p", b),
                 row(5, "x.example", "1", "p", code("GEZDGNBVGY3TQOJQ"))},
                {}, {a, code("GEZDGNBVGY3TQOJQ")}, {b.duplicateKey()});
  EXPECT_EQ(p.toAdd.size(), 3u);
  EXPECT_EQ(p.newCodeAt, (std::set<std::int64_t>{0}));  // b is known; the exact repeat's code is not looked at
  EXPECT_EQ(p.codeRepeats.size(), 1u);                   // a came with a row
  EXPECT_EQ(p.codeOnly.size(), 1u);                      // only an exact repeat carried it
}

// Rows of one site and user, each of its own password, plan in time that grows with the
// file: each row's exact-repeat check once walked every earlier row of its key, and this
// file took minutes.
TEST(PasswordsImportPlan, ManyRowsOfOneSiteAndUserPlanInLinearTime) {
  constexpr std::size_t rows = 400'000;
  PasswordsImportFile file;
  for (std::size_t i = 0; i < rows; ++i) file.rows.push_back(row(static_cast<std::int64_t>(i) + 2, "a.example", "me", "pw" + std::to_string(i)));
  file.rows.push_back(row(rows + 2, "a.example", "me", "pw7"));
  std::vector<PasswordsImportExisting> vault = {{"01", "a.example", "me", "pw" + std::to_string(rows - 1)}};
  auto p = PasswordsImportPlan::build(std::move(file), vault, 1, {});
  EXPECT_EQ(p.toAdd.size(), rows - 1);
  EXPECT_EQ(p.nearRepeats.size(), rows - 1);
  ASSERT_EQ(p.exactRepeats.size(), 2u);
  EXPECT_EQ(p.exactRepeats.line(0), static_cast<std::int64_t>(rows) + 1);  // the vault's own password
  EXPECT_EQ(p.exactRepeats.line(1), static_cast<std::int64_t>(rows) + 2);
  EXPECT_EQ(p.nearRepeats.front().existingLoginID, "01");
}

TEST(PasswordsImportPlan, AnEmptyFile) {
  auto p = plan({});
  EXPECT_TRUE(p.toAdd.empty() && p.exactRepeats.empty() && p.nearRepeats.empty() && p.codeOnly.empty());
  EXPECT_EQ(p.existingRows, 7);
}

}  // namespace
}  // namespace halvo::testing
