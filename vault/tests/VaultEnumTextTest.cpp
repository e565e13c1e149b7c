#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vault/PasswordsLoginDraft.hpp"
#include "vault/VaultCacheContents.hpp"
#include "vault/VaultItemPlaintext.hpp"
#include "vault/VaultRowState.hpp"
#include "vault/sync/SyncApprovalBook.hpp"

namespace halvo {
namespace {

// The same text with its first letter's case turned: a stored text reads only as written.
std::string vaultEnumTextOtherCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      c = std::isupper(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(static_cast<unsigned char>(c)))
                                                       : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      break;
    }
  }
  return s;
}

// Every case of `all` writes the text stored files hold for it, reads back from exactly
// that text, and from no text that differs by case or a space.
template <class Cases, class Read>
void expectVaultStoredTexts(const char* what, const Cases& all,
                            const std::vector<std::pair<std::decay_t<decltype(all[0])>, std::string_view>>& stored,
                            Read read) {
  for (auto c : all) {
    const auto pinned = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.first == c; });
    ASSERT_NE(pinned, stored.end()) << what << ": a case with no stored text, " << toString(c);
    EXPECT_EQ(toString(c), pinned->second) << what;
    EXPECT_EQ(read(toString(c)), c) << what << ": " << toString(c);
    EXPECT_EQ(read(vaultEnumTextOtherCase(toString(c))), std::nullopt) << what << ": " << toString(c);
    EXPECT_EQ(read(std::string(toString(c)) + " "), std::nullopt) << what << ": " << toString(c);
  }
  EXPECT_EQ(read(""), std::nullopt) << what;
}

TEST(VaultEnumText, EveryCaseKeepsItsStoredTextAndReadsBackOnlyFromIt) {
  expectVaultStoredTexts("code kind", kAllVaultOTPKinds,
                         {{VaultOTPKind::totp, "totp"}, {VaultOTPKind::hotp, "hotp"}, {VaultOTPKind::steam, "steam"}},
                         vaultOTPKindFromString);
  expectVaultStoredTexts("code algorithm", kAllVaultOTPAlgorithms,
                         {{VaultOTPAlgorithm::sha1, "SHA1"},
                          {VaultOTPAlgorithm::sha256, "SHA256"},
                          {VaultOTPAlgorithm::sha512, "SHA512"}},
                         vaultOTPAlgorithmFromString);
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
  expectVaultStoredTexts("code field", kAllVaultFields,
                         {{VaultField::issuer, "issuer"},
                          {VaultField::account, "account"},
                          {VaultField::note, "note"},
                          {VaultField::icon, "icon"},
                          {VaultField::sortKey, "sortKey"},
                          {VaultField::trashedAt, "trashedAt"}},
                         vaultFieldFromString);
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
  expectVaultStoredTexts("import format", kAllPasswordsImportFormats,
                         {{PasswordsImportFormat::applePasswords, "applePasswords"},
                          {PasswordsImportFormat::safariLegacy, "safariLegacy"},
                          {PasswordsImportFormat::onePasswordCSV, "onePasswordCSV"},
                          {PasswordsImportFormat::onePassword1PUX, "onePassword1PUX"},
                          {PasswordsImportFormat::bitwardenCSV, "bitwardenCSV"},
                          {PasswordsImportFormat::bitwardenJSON, "bitwardenJSON"},
                          {PasswordsImportFormat::genericCSV, "genericCSV"}},
                         passwordsImportFormatFromString);
  expectVaultStoredTexts("row state", kAllVaultRowStates,
                         {{VaultRowState::live, "live"},
                          {VaultRowState::trashed, "trashed"},
                          {VaultRowState::tombstone, "tombstone"}},
                         vaultRowStateFromString);
  expectVaultStoredTexts("set-aside reason", VaultSetAsideItem::allReasons,
                         {{VaultSetAsideItem::Reason::absentAfterResync, "absent-after-resync"},
                          {VaultSetAsideItem::Reason::gone, "gone"},
                          {VaultSetAsideItem::Reason::createRefused, "create-refused"}},
                         setAsideReasonFromString);
  using Step = SyncApprovalEntry::Step;
  expectVaultStoredTexts("approval step", SyncApprovalEntry::kAllSteps,
                         {{Step::reviewing, "reviewing"},
                          {Step::accepted, "accepted"},
                          {Step::compared, "compared"},
                          {Step::approved, "approved"},
                          {Step::denied, "denied"},
                          {Step::abandoned, "abandoned"}},
                         syncApprovalStepFromString);
}

}  // namespace
}  // namespace halvo
