#pragma once
// A login about to be saved, as the editor, a browser's save request or an importer hands
// it to the vault, and how it came there.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault/PasswordsLoginItem.hpp"
#include "vault/VaultItemError.hpp"
#include "vault/VaultJSON.hpp"
#include "platform/Result.hpp"

namespace halvo {

enum class PasswordsBrowser { safari, chrome, edge, brave, arc, vivaldi, chromium, other };
inline constexpr std::array kAllPasswordsBrowsers{PasswordsBrowser::safari, PasswordsBrowser::chrome,
                                                  PasswordsBrowser::edge,   PasswordsBrowser::brave,
                                                  PasswordsBrowser::arc,    PasswordsBrowser::vivaldi,
                                                  PasswordsBrowser::chromium, PasswordsBrowser::other};
std::string_view toString(PasswordsBrowser browser);
std::optional<PasswordsBrowser> passwordsBrowserFromString(std::string_view text);

enum class PasswordsImportFormat {
  applePasswords,
  safariLegacy,
  onePasswordCSV,
  onePassword1PUX,
  bitwardenCSV,
  bitwardenJSON,
  genericCSV
};
inline constexpr std::array kAllPasswordsImportFormats{
    PasswordsImportFormat::applePasswords, PasswordsImportFormat::safariLegacy,  PasswordsImportFormat::onePasswordCSV,
    PasswordsImportFormat::onePassword1PUX, PasswordsImportFormat::bitwardenCSV, PasswordsImportFormat::bitwardenJSON,
    PasswordsImportFormat::genericCSV};
std::string_view toString(PasswordsImportFormat format);
std::optional<PasswordsImportFormat> passwordsImportFormatFromString(std::string_view text);

struct PasswordsSource {
  enum class Case { savedInBrowser, imported, manual, generated };
  Case kind = Case::manual;
  PasswordsBrowser browser = PasswordsBrowser::other;                   // savedInBrowser
  PasswordsImportFormat format = PasswordsImportFormat::genericCSV;     // imported
  std::int64_t importedAt = 0;                                          // imported, ms since 1970

  static PasswordsSource manual() { return {}; }
  static PasswordsSource generated() { return {Case::generated}; }
  static PasswordsSource savedInBrowser(PasswordsBrowser b) { return {Case::savedInBrowser, b}; }
  static PasswordsSource imported(PasswordsImportFormat f, std::int64_t at) {
    return {Case::imported, PasswordsBrowser::other, f, at};
  }
  bool operator==(const PasswordsSource& o) const;
};

struct PasswordsLoginDraft {
  std::string title;
  std::vector<std::string> websites;
  std::string username;
  std::string password;
  std::string notes;
  std::optional<std::string> codeID;  // hex of a code's item id
  PasswordsSource source;

  // The length limits of a stored login, the first field over its limit named.
  platform::Result<void, VaultItemError> check() const;
  bool operator==(const PasswordsLoginDraft&) const = default;
};

}  // namespace halvo
