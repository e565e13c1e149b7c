#include "codes/VaultCodeItems.hpp"

#include "codes/CodesVault.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace halvo;

namespace {

constexpr const char* rfcSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

VaultOTPItem stored(VaultOTPKind kind, std::int64_t digits, std::optional<std::int64_t> period,
                    std::optional<std::int64_t> counter = std::nullopt,
                    VaultOTPAlgorithm algorithm = VaultOTPAlgorithm::sha1) {
  VaultOTPItem item;
  item.kind = kind;
  item.secret = rfcSecret;
  item.algorithm = algorithm;
  item.digits = digits;
  item.period = period;
  item.counter = counter;
  item.issuer = "Issuer";
  item.account = "me";
  return item;
}

}  // namespace

TEST(VaultCodeItems, BlankIssuerShowsTheAccountInItsPlace) {
  using Labels = std::pair<std::string, std::string>;
  const struct {
    const char* issuer;
    Labels shown;
  } cases[] = {
      {" ", {"me@x", ""}},
      {"\n\t", {"me@x", ""}},
      {"\u00a0", {"me@x", ""}},
      {"\u3000\u2028", {"me@x", ""}},
      {" Bank ", {" Bank ", "me@x"}},
      {"\u00a0Bank\u3000", {"\u00a0Bank\u3000", "me@x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(displayLabels(c.issuer, "me@x"), c.shown) << c.issuer;
}

TEST(VaultCodeItems, StoredItemReadsAsACodeOnlyWithinTheBounds) {
  constexpr std::int64_t twoTo53 = 9007199254740992LL;
  struct Case {
    const char* name;
    VaultOTPItem item;
    bool reads;
  };
  const Case cases[] = {
      {"totp 10 digits, period 3600", stored(VaultOTPKind::totp, 10, 3600), true},
      {"totp 11 digits", stored(VaultOTPKind::totp, 11, 30), false},
      {"totp 3 digits", stored(VaultOTPKind::totp, 3, 30), false},
      {"totp period 3601", stored(VaultOTPKind::totp, 6, 3601), false},
      {"totp period 0", stored(VaultOTPKind::totp, 6, 0), false},
      {"hotp counter 2^53 - 1", stored(VaultOTPKind::hotp, 6, std::nullopt, twoTo53 - 1), true},
      {"hotp counter 2^53", stored(VaultOTPKind::hotp, 6, std::nullopt, twoTo53), false},
      {"hotp without counter", stored(VaultOTPKind::hotp, 6, std::nullopt), false},
      {"hotp negative counter", stored(VaultOTPKind::hotp, 6, std::nullopt, -1), false},
      {"steam period 60", stored(VaultOTPKind::steam, 5, 60), false},
      {"steam sha256", stored(VaultOTPKind::steam, 5, 30, std::nullopt, VaultOTPAlgorithm::sha256), false},
      {"steam without period", stored(VaultOTPKind::steam, 5, std::nullopt), true},
  };
  for (const auto& c : cases) EXPECT_EQ(otpCode(c.item).has_value(), c.reads) << c.name;

  auto badSecret = stored(VaultOTPKind::totp, 6, 30);
  badSecret.secret = "not base32!";
  EXPECT_FALSE(otpCode(badSecret));
  badSecret.secret = "";
  EXPECT_FALSE(otpCode(badSecret));
}

TEST(VaultCodeItems, StoredItemMakesTheKnownCodes) {
  // RFC 6238 Appendix B, SHA-1 at 59 seconds: 94287082 with 8 digits.
  const auto totp = otpCode(stored(VaultOTPKind::totp, 8, std::nullopt));
  ASSERT_TRUE(totp);
  EXPECT_EQ(totp->period, 30) << "an absent period reads as 30";
  EXPECT_EQ(totp->code(59.0), "94287082");
  // RFC 4226 Appendix D, counter 1: 287082.
  const auto hotp = otpCode(stored(VaultOTPKind::hotp, 6, 30, 1));
  ASSERT_TRUE(hotp);
  EXPECT_EQ(hotp->period, std::nullopt);
  EXPECT_EQ(hotp->code(0.0), "287082");
  // A Steam code ignores the stored digits.
  const auto steam = otpCode(stored(VaultOTPKind::steam, 6, 30));
  ASSERT_TRUE(steam);
  EXPECT_EQ(steam->code(59.0).size(), 5u);
}

TEST(VaultCodeItems, LabelsAreClippedAtACharacterBoundary) {
  auto item = stored(VaultOTPKind::totp, 6, 30);
  item.issuer = std::string(255, 'a') + "é";  // the accent would end at byte 257
  item.note = std::string(2000, 'n');
  const auto code = otpCode(item);
  ASSERT_TRUE(code);
  EXPECT_EQ(code->issuer, std::string(255, 'a'));
  EXPECT_EQ(code->note.size(), 1024u);
}

TEST(VaultCodeItems, DraftOfACodeKeepsItsShapeAndRoundTrips) {
  auto hotp = *OTPCode::make(OTPKind::hotp, *CodesBase32::decode(rfcSecret), OTPAlgorithm::sha256, 8, 30,
                             std::uint64_t{0}, "Issuer", "me", "note");
  hotp.counter.reset();
  auto draft = vaultDraft(hotp, VaultOrigin::otpauth);
  EXPECT_EQ(draft.secret, rfcSecret);
  EXPECT_EQ(draft.counter, 0) << "an HOTP code without a counter is stored with 0";
  EXPECT_EQ(draft.period, std::nullopt);
  EXPECT_EQ(draft.algorithm, VaultOTPAlgorithm::sha256);
  EXPECT_EQ(draft.via, VaultOrigin::otpauth);
  EXPECT_EQ(draft.icon, std::nullopt);

  auto steam = *OTPCode::make(OTPKind::steam, *CodesBase32::decode(rfcSecret), OTPAlgorithm::sha1, 5, 30,
                              std::nullopt, "Steam", "", "");
  auto steamDraft = vaultDraft(steam, VaultOrigin::manual);
  EXPECT_EQ(steamDraft.digits, 5);
  EXPECT_EQ(steamDraft.period, 30);
  EXPECT_EQ(steamDraft.counter, std::nullopt);
}

namespace {

CodesManualEntry entry(const char* issuer, const char* secret, CodesItemKind kind = CodesItemKind::totp,
                       std::int64_t digits = 6, std::int64_t period = 30,
                       CodesManualEntry::Algorithm algorithm = CodesManualEntry::Algorithm::sha1) {
  CodesManualEntry e;
  e.issuer = issuer;
  e.account = "me";
  e.secret = secret;
  e.kind = kind;
  e.digits = digits;
  e.period = period;
  e.algorithm = algorithm;
  return e;
}

}  // namespace

TEST(VaultCodeItems, DraftRefusalsInTheirOrder) {
  using K = CodesFailure::Kind;
  using A = CodesManualEntry::Algorithm;
  struct Case {
    const char* name;
    CodesManualEntry entry;
    K failure;
  };
  const Case cases[] = {
      {"blank issuer before a bad key", entry("  ", "!!"), K::missingName},
      {"bad key", entry("Bank", "!!"), K::invalidSetupKey},
      {"empty key", entry("Bank", ""), K::invalidSetupKey},
      {"3 digits", entry("Bank", rfcSecret, CodesItemKind::totp, 3), K::invalidSetupKey},
      {"period 3601", entry("Bank", rfcSecret, CodesItemKind::totp, 6, 3601), K::invalidSetupKey},
      {"steam sha256", entry("Bank", rfcSecret, CodesItemKind::steam, 5, 30, A::sha256), K::invalidSetupKey},
  };
  for (const auto& c : cases) {
    auto r = otpCodeFromDraft(CodesDraft::manual(c.entry));
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, c.failure) << c.name;
  }
  // A line break is not blank for the name rule, nor a space other than a space or a tab.
  for (const char* name : {"\n", "\u00A0", "\t\u3000 "})
    EXPECT_TRUE(otpCodeFromDraft(CodesDraft::manual(entry(name, rfcSecret)))) << name;
  EXPECT_FALSE(otpCodeFromDraft(CodesDraft::manual(entry(" \t ", rfcSecret))));
}

TEST(VaultCodeItems, ManualEntriesMakeTheirCodes) {
  auto hotp = otpCodeFromDraft(CodesDraft::manual(entry(" Bank ", rfcSecret, CodesItemKind::hotp, 6, 0)));
  ASSERT_TRUE(hotp);
  EXPECT_EQ(hotp->first.counter, 0u);
  EXPECT_EQ(hotp->first.issuer, " Bank ") << "the issuer is kept as typed";
  EXPECT_EQ(hotp->second, VaultOrigin::manual);
  auto steam = otpCodeFromDraft(CodesDraft::manual(entry("Steam", rfcSecret, CodesItemKind::steam, 8, 30)));
  ASSERT_TRUE(steam);
  EXPECT_EQ(steam->first.digits, 5);
}

TEST(VaultCodeItems, APastedTextTheLinkReaderRefusesIsNoCode) {
  using N = CodesFailure::NotACode;
  const std::string good = std::string("otpauth://totp/Bank:me?secret=") + rfcSecret + "&issuer=Bank";
  auto parsed = otpCodeFromDraft(CodesDraft::link("  " + good + "\n"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->second, VaultOrigin::otpauth);

  struct Case {
    std::string text;
    N notACode;
  };
  const Case cases[] = {
      {"HTTPS://example.com", N::pastedWebPage},
      {" https://example.com", N::pastedText},
      {"hello", N::pastedText},
      // A refused setup link is no code either, whatever the link reader's reason.
      {"otpauth://totp/Bank:me?secret=!!!", N::pastedText},
      {good + "&digits=12", N::pastedText},
      {good + "&period=0", N::pastedText},
      {"otpauth://totp/" + std::string(5000, 'x'), N::pastedText},
  };
  for (const auto& c : cases) {
    auto r = otpCodeFromDraft(CodesDraft::link(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), CodesFailure::notACode(c.notACode)) << c.text;
  }
}

namespace {

VaultLocalItem row(std::uint8_t first, VaultLocalItem::Content content) {
  VaultLocalItem r;
  r.id = platform::Bytes(16, 0);
  r.id[0] = first;
  r.content = std::move(content);
  return r;
}

}  // namespace

TEST(VaultCodeItems, RowsBecomeListItemsWithoutLoginsAndCloudKeys) {
  auto code = stored(VaultOTPKind::totp, 6, std::nullopt);
  code.sortKey = "a";
  code.createdAt = 1'500'250;
  code.issuer = " ";
  code.account = "me@x";
  auto hotp = stored(VaultOTPKind::hotp, 6, 30, 4);
  hotp.sortKey = "m";
  hotp.trashedAt = 2'000;
  const std::vector<VaultLocalItem> rows = {
      row(5, code),
      row(6, PasswordsLoginItem{}),
      row(15, CloudKey{}),
      row(7, VaultUnsupportedItem{2, std::string("login")}),
      row(8, VaultUnsupportedItem{2, std::string("cloud.key")}),
      row(9, VaultUnsupportedItem{2, std::string("note")}),
      row(10, VaultUnsupportedItem{2, std::nullopt}),
      row(11, VaultDamagedItem{"bad tag"}),
      row(12, VaultTombstone{}),
      row(13, hotp),
      row(14, VaultNewerBlobVersion{3}),
  };
  const auto items = codesItems(rows);
  ASSERT_EQ(items.size(), 7u);
  using P = CodesItem::Problem;
  EXPECT_EQ(items[0].id, "05000000000000000000000000000000");
  EXPECT_EQ(items[0].issuer, "me@x");
  EXPECT_EQ(items[0].account, "");
  EXPECT_TRUE(items[0].pinned);
  EXPECT_EQ(items[0].period, std::nullopt) << "an absent period stays absent in the list";
  EXPECT_EQ(items[0].addedAt.time_since_epoch(), std::chrono::milliseconds(1'500'250));
  EXPECT_EQ(items[0].problem, std::nullopt);
  EXPECT_EQ(items[1].problem, P::newerSchema);
  EXPECT_EQ(items[2].problem, P::newerSchema);
  EXPECT_EQ(items[3].problem, P::damaged);
  EXPECT_EQ(items[4].problem, P::damaged) << "a tombstone handed in shows as damaged";
  EXPECT_EQ(items[4].issuer, "");
  EXPECT_EQ(items[5].kind, CodesItemKind::hotp);
  EXPECT_EQ(items[5].period, std::nullopt);
  EXPECT_FALSE(items[5].pinned);
  EXPECT_EQ(items[5].trashedAt->time_since_epoch(), std::chrono::seconds(2));
  EXPECT_EQ(items[6].problem, P::newerSchema);
}

TEST(VaultCodeItems, ImportFileKindForLogLines) {
  using S = CodesImportSourceKind;
  struct Case {
    S source;
    const char* path;
    const char* kind;
  };
  const Case cases[] = {
      {S::image, "/tmp/a.png", ""},        {S::screenText, "", ""},
      {S::file, "/tmp/export", ""},        {S::file, "/tmp/export.JSON", "json"},
      {S::file, "/tmp/a.abcdefghijklm", "other"}, {S::file, "/tmp/a.abcdefghijkl", "abcdefghijkl"},
      {S::file, "/tmp/a.jsön", "other"},   {S::file, "/tmp/a.tar-gz", "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(importFileKind(c.source, c.path), c.kind) << c.path;
}

TEST(VaultCodeItems, BackupItemsPairInOrderUpToTheShorterList) {
  auto withIcon = stored(VaultOTPKind::totp, 6, 30);
  withIcon.icon = "bank";
  const std::vector<VaultOTPItem> items = {withIcon, stored(VaultOTPKind::totp, 6, 30), withIcon};
  const std::vector<OTPCode> codes = {*otpCode(items[0]), *otpCode(items[1])};
  const auto out = backupItems(items, codes);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].icon, "bank");
  EXPECT_EQ(out[1].icon, std::nullopt);
  EXPECT_EQ(out[1].code, codes[1]);
}

TEST(VaultCodeItems, KindAndAlgorithmTexts) {
  EXPECT_EQ(toString(CodesItemKind::steam), "steam");
  EXPECT_EQ(toString(CodesManualEntry::Algorithm::sha512), "SHA-512");
}

// Every raw value reads back as its case; only the exact text does.
TEST(VaultCodeItems, RawValuesReadBackExactly) {
  for (auto k : kAllCodesItemKinds) EXPECT_EQ(codesItemKindFromString(toString(k)), k) << toString(k);
  for (auto a : kAllManualEntryAlgorithms) EXPECT_EQ(manualEntryAlgorithmFromString(toString(a)), a) << toString(a);
  for (auto o : kAllImportPreviewOrigins) EXPECT_EQ(importPreviewOriginFromString(toString(o)), o) << toString(o);
  EXPECT_EQ(kAllImportPreviewOrigins.size(), 8u);

  using A = CodesManualEntry::Algorithm;
  using O = CodesImportPreview::Origin;
  struct Case {
    std::string text;
    std::optional<CodesItemKind> kind;
    std::optional<A> algorithm;
    std::optional<O> origin;
  } cases[] = {
      {"totp", CodesItemKind::totp, std::nullopt, std::nullopt},
      {"TOTP", std::nullopt, std::nullopt, std::nullopt},
      {" totp", std::nullopt, std::nullopt, std::nullopt},
      {"SHA-1", std::nullopt, A::sha1, std::nullopt},
      {"SHA1", std::nullopt, std::nullopt, std::nullopt},
      {"sha-256", std::nullopt, std::nullopt, std::nullopt},
      {"a Halvo backup", std::nullopt, std::nullopt, O::halvoBackup},
      {"A Halvo backup", std::nullopt, std::nullopt, std::nullopt},
      {"a QR code ", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codesItemKindFromString(c.text), c.kind) << '"' << c.text << '"';
    EXPECT_EQ(manualEntryAlgorithmFromString(c.text), c.algorithm) << '"' << c.text << '"';
    EXPECT_EQ(importPreviewOriginFromString(c.text), c.origin) << '"' << c.text << '"';
  }
}

TEST(VaultCodeItems, DraftsAndImportSourcesCompare) {
  CodesManualEntry typed = entry("Bank", rfcSecret);
  EXPECT_EQ(CodesDraft::manual(typed), CodesDraft::manual(typed));
  CodesManualEntry other = typed;
  other.digits = 8;
  EXPECT_NE(CodesDraft::manual(typed), CodesDraft::manual(other));
  EXPECT_EQ(CodesDraft::link("otpauth://x"), CodesDraft::link("otpauth://x"));
  EXPECT_NE(CodesDraft::link("otpauth://x"), CodesDraft::link("otpauth://y"));

  // An image is one picture: a copy of its source is the same, a second picture with the
  // same pixels is not.
  GrayImage pixels;
  auto picture = CodesImportSource::ofImage(pixels);
  auto copy = picture;
  EXPECT_EQ(picture, copy);
  EXPECT_NE(picture, CodesImportSource::ofImage(pixels));

  EXPECT_EQ(CodesImportSource::ofText("a"), CodesImportSource::ofText("a"));
  EXPECT_NE(CodesImportSource::ofText("a"), CodesImportSource::ofText("b"));
  EXPECT_EQ(CodesImportSource::ofFile("/tmp/c.json"), CodesImportSource::ofFile("/tmp/c.json"));
  EXPECT_NE(CodesImportSource::ofFile("/tmp/c.json"), CodesImportSource::ofFile("/tmp/c.json", ""));
  EXPECT_EQ(CodesImportSource::ofFile("/tmp/c.json", "pw"), CodesImportSource::ofFile("/tmp/c.json", "pw"));
  EXPECT_NE(CodesImportSource::ofFile("/tmp/c.json", "pw"), CodesImportSource::ofFile("/tmp/d.json", "pw"));
  EXPECT_NE(CodesImportSource::ofText("/tmp/c.json"), CodesImportSource::ofFile("/tmp/c.json"));
}
