/*
 * Pins the exact text written for every listed case of the vault's enums, since stored data
 * depends on those texts. A shared helper takes a list of cases, the expected texts and the
 * matching reader, then checks writing, reading back and refusal of slightly altered texts. The
 * first test runs it once per enum; the second feeds readers hand-picked near misses that the
 * helper's simple changes do not produce. To add a case, extend both the enum's own list and the
 * table here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/KeyStoreName.hpp"
#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultCacheContents.hpp"
#include "vault/VaultEd25519.hpp"
#include "vault/VaultFoldPlan.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultRowState.hpp"
#include "vault/sync/SyncApprovalBook.hpp"

namespace halvo {
namespace {

// The same text with its first letter's case turned: a stored text reads only as written.
std::string vaultEnumTextOtherCase(std::string_view text) {
  // Leading characters that are not letters are skipped, so "2fas" becomes "2Fas". A text without
  // letters would come back unchanged and be read as valid, so the check needs at least one letter
  // in each stored text.
  std::string s(text);
  for (char& c : s) {
    // The cast matters because isalpha is undefined for negative values, which a plain char may
    // hold.
    if (std::isalpha(static_cast<unsigned char>(c))) {
      c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                                                       : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  return s;
}

// Every case of `all` writes the text stored files hold for it, reads back from exactly
// that text, and from no text that differs by case or a space before or after.
template <class Cases, class Read>
void expectVaultStoredTexts(const char* what, const Cases& all,
                            const std::vector<std::pair<std::decay_t<decltype(all[0])>, std::string_view>>& stored,
                            Read read) {
  // The walk follows the enum's own list and not the table, so a case newly added there without a
  // pinned text is noticed.
  for (auto c : all) {
    const auto pinned = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.first == c; });
    // A failed ASSERT leaves just this helper, so the remaining enums are still checked. It also
    // keeps the next line from reading through the end iterator.
    ASSERT_NE(pinned, stored.end()) << what << ": a case with no stored text, " << toString(c);
    EXPECT_EQ(toString(c), pinned->second) << what;
    // The reader returns an optional, so an unread text compares unequal to the case and fails as
    // well.
    EXPECT_EQ(read(toString(c)), c) << what << ": " << toString(c);
    EXPECT_EQ(read(vaultEnumTextOtherCase(toString(c))), std::nullopt) << what << ": " << toString(c);
    EXPECT_EQ(read(std::string(toString(c)) + " "), std::nullopt) << what << ": " << toString(c);
    EXPECT_EQ(read(" " + std::string(toString(c))), std::nullopt) << what << ": " << toString(c);
  }
  // Checked once per enum, since no case may stand for an empty text.
  EXPECT_EQ(read(""), std::nullopt) << what;
}

TEST(VaultEnumText, EveryCaseKeepsItsStoredTextAndReadsBackOnlyFromIt) {
  // The table's type follows from the list of cases passed before it, which is why a plain braced
  // list is enough here and in the calls below.
  expectVaultStoredTexts("code kind", kAllVaultOTPKinds,
                         {{VaultOTPKind::totp, "totp"}, {VaultOTPKind::hotp, "hotp"}, {VaultOTPKind::steam, "steam"}},
                         vaultOTPKindFromString);
  // These texts are upper case, so the altered form tried is "sHA1", and a reader that ignored
  // case would fail.
  expectVaultStoredTexts("code algorithm", kAllVaultOTPAlgorithms,
                         {{VaultOTPAlgorithm::sha1, "SHA1"},
                          {VaultOTPAlgorithm::sha256, "SHA256"},
                          {VaultOTPAlgorithm::sha512, "SHA512"}},
                         vaultOTPAlgorithmFromString);
  // Texts differ from the enumerator names here, as with twoFAS and "2fas", so a text cannot be
  // derived from its name.
  expectVaultStoredTexts("code origin", kAllVaultOrigins,
                         {{VaultOrigin::manual, "manual"},
                          {VaultOrigin::otpauth, "otpauth"},
                          {VaultOrigin::qrScreen, "qr-screen"},
                          {VaultOrigin::qrImage, "qr-image"},
                          {VaultOrigin::google, "google"},
                          {VaultOrigin::twoFAS, "2fas"},
                          {VaultOrigin::aegis, "aegis"},
                          {VaultOrigin::halvoBackup, "halvo-backup"}},
                         vaultOriginFromString);
  // The inner capital in "sortKey" and "trashedAt" belongs to the text; the altered form turns
  // just the first letter, giving "SortKey".
  expectVaultStoredTexts("code field", kAllVaultFields,
                         {{VaultField::issuer, "issuer"},
                          {VaultField::account, "account"},
                          {VaultField::note, "note"},
                          {VaultField::icon, "icon"},
                          {VaultField::sortKey, "sortKey"},
                          {VaultField::trashedAt, "trashedAt"}},
                         vaultFieldFromString);
  // The fallback case "other" is a stored text like the rest: an unknown browser text reads as no
  // case and not as other.
  expectVaultStoredTexts("browser", kAllPasswordsBrowsers,
                         {{PasswordsBrowser::safari, "safari"},
                          {PasswordsBrowser::chrome, "chrome"},
                          {PasswordsBrowser::edge, "edge"},
                          {PasswordsBrowser::brave, "brave"},
                          {PasswordsBrowser::arc, "arc"},
                          {PasswordsBrowser::vivaldi, "vivaldi"},
                          {PasswordsBrowser::chromium, "chromium"},
                          {PasswordsBrowser::other, "other"}},
                         passwordsBrowserFromString);
  // Two pairs share a long beginning, such as "bitwardenCSV" and "bitwardenJSON", so the reader
  // has to compare whole texts.
  expectVaultStoredTexts("import format", kAllPasswordsImportFormats,
                         {{PasswordsImportFormat::applePasswords, "applePasswords"},
                          {PasswordsImportFormat::safariLegacy, "safariLegacy"},
                          {PasswordsImportFormat::onePasswordCSV, "onePasswordCSV"},
                          {PasswordsImportFormat::onePassword1PUX, "onePassword1PUX"},
                          {PasswordsImportFormat::bitwardenCSV, "bitwardenCSV"},
                          {PasswordsImportFormat::bitwardenJSON, "bitwardenJSON"},
                          {PasswordsImportFormat::genericCSV, "genericCSV"}},
                         passwordsImportFormatFromString);
  // Renaming an enumerator is harmless to stored rows as long as its text here stays the same.
  expectVaultStoredTexts("row state", kAllVaultRowStates,
                         {{VaultRowState::live, "live"},
                          {VaultRowState::trashed, "trashed"},
                          {VaultRowState::tombstone, "tombstone"}},
                         vaultRowStateFromString);
  // The words are joined by hyphens, unlike the camel case of the field and import format texts.
  expectVaultStoredTexts("set-aside reason", VaultSetAsideItem::allReasons,
                         {{VaultSetAsideItem::Reason::absentAfterResync, "absent-after-resync"},
                          {VaultSetAsideItem::Reason::gone, "gone"},
                          {VaultSetAsideItem::Reason::createRefused, "create-refused"}},
                         setAsideReasonFromString);
  using Step = SyncApprovalEntry::Step;
  // The list of steps is a member of the entry type, but the reader is a free function, as for
  // most enums here.
  expectVaultStoredTexts("approval step", SyncApprovalEntry::kAllSteps,
                         {{Step::reviewing, "reviewing"},
                          {Step::accepted, "accepted"},
                          {Step::compared, "compared"},
                          {Step::approved, "approved"},
                          {Step::denied, "denied"},
                          {Step::abandoned, "abandoned"}},
                         syncApprovalStepFromString);
  using KeyKind = KeyStoreName::Kind;
  // This list comes from a function call; the helper binds the result by reference, which keeps it
  // alive for the whole check even if it is a temporary.
  expectVaultStoredTexts("key store kind", allKeyStoreKinds(),
                         {{KeyKind::binding, "binding"},
                          {KeyKind::vaultKey, "vault-key"},
                          {KeyKind::deviceAgreement, "device-dk"},
                          {KeyKind::deviceSigning, "device-ds"},
                          {KeyKind::deviceToken, "device-token"},
                          {KeyKind::pendingRequest, "pending-request"},
                          {KeyKind::approvalRecords, "approval-records"},
                          {KeyKind::pendingJoin, "pending-join"}},
                         keyStoreKindFromString);
  using Refusal = VaultEd25519::Refusal;
  // Some texts mix cases on purpose: "s-not-below-L" ends in a capital and "R-small-order" starts
  // with one, so the altered form of the latter is "r-small-order".
  expectVaultStoredTexts("signature refusal", VaultEd25519::kAllRefusals,
                         {{Refusal::length, "length"},
                          {Refusal::sNotBelowL, "s-not-below-L"},
                          {Refusal::keyNonCanonical, "public-key-non-canonical"},
                          {Refusal::keySmallOrder, "public-key-small-order"},
                          {Refusal::rNonCanonical, "R-non-canonical"},
                          {Refusal::rSmallOrder, "R-small-order"},
                          {Refusal::equation, "equation"}},
                         VaultEd25519::refusalFromString);
  using Fold = VaultFoldWrite::Kind;
  // These four texts are the kinds a fold plan gives its writes.
  expectVaultStoredTexts("fold write kind", kAllVaultFoldWriteKinds,
                         {{Fold::merged, "merged"},
                          {Fold::added, "added"},
                          {Fold::renamed, "renamed"},
                          {Fold::counter, "counter"}},
                         vaultFoldWriteKindFromString);
}

// Texts a little off a kind's text, and texts of one enum given to another's reader.
TEST(VaultEnumText, NearMissesReadAsNoCase) {
  // Covers a trailing newline, a changed separator, the shared beginning "device", and two Unicode
  // lookalikes: a dotless i inside the word and a combining accent after it. A reader that trims,
  // matches prefixes or folds characters would accept one of them.
  for (std::string_view text : {"Binding", "BINDING", " binding", "binding\n", "vault_key", "vault-key.", "device", "",
                                "bind\u0131ng", "pending-join\u0301"})
    EXPECT_EQ(keyStoreKindFromString(text), std::nullopt) << text;
  // "s-not-below-l" differs in its last letter, which the first-letter change above does not
  // reach, and "merged" is a valid text of another enum.
  for (std::string_view text : {"S-not-below-L", "s-not-below-l", "r-small-order", "Equation", "length ", "signature",
                                "public-key", "merged", ""})
    EXPECT_EQ(VaultEd25519::refusalFromString(text), std::nullopt) << text;
  // "add" and "counters" are one step short of or beyond a real text, while "equation" and
  // "binding" are valid for other readers.
  for (std::string_view text : {"Merged", "add", "renamed ", "counters", "equation", "binding", ""})
    EXPECT_EQ(vaultFoldWriteKindFromString(text), std::nullopt) << text;
}

}  // namespace
}  // namespace halvo
