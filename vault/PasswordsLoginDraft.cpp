/*
 * Gives browsers and import formats their stored names, converts a login's source to its origin
 * JSON and back, and checks a draft against the length limits. originJSON and source are
 * counterparts: the first writes "via", "at" and a browser or format name, and the second reads
 * them leniently, falling back to a default where something is missing or unknown.
 */
#include "vault/PasswordsLoginDraft.hpp"
#include "platform/EnumText.hpp"
#include "platform/Result.hpp"

namespace halvo {

// These names are written into stored origins. If one were changed, items saved under the old name
// would read back as other.
std::string_view toString(PasswordsBrowser browser) {
  switch (browser) {
    case PasswordsBrowser::safari: return "safari";
    case PasswordsBrowser::chrome: return "chrome";
    case PasswordsBrowser::edge: return "edge";
    case PasswordsBrowser::brave: return "brave";
    case PasswordsBrowser::arc: return "arc";
    case PasswordsBrowser::vivaldi: return "vivaldi";
    case PasswordsBrowser::chromium: return "chromium";
    case PasswordsBrowser::other: return "other";
  }
  return {};
}
std::optional<PasswordsBrowser> passwordsBrowserFromString(std::string_view text) {
  return platform::enumFromText(text, kAllPasswordsBrowsers, [](PasswordsBrowser b) { return toString(b); });
}
// Stored in origins as well; an item whose format name is no longer known reads back as manual.
std::string_view toString(PasswordsImportFormat format) {
  switch (format) {
    case PasswordsImportFormat::applePasswords: return "applePasswords";
    case PasswordsImportFormat::safariLegacy: return "safariLegacy";
    case PasswordsImportFormat::onePasswordCSV: return "onePasswordCSV";
    case PasswordsImportFormat::onePassword1PUX: return "onePassword1PUX";
    case PasswordsImportFormat::bitwardenCSV: return "bitwardenCSV";
    case PasswordsImportFormat::bitwardenJSON: return "bitwardenJSON";
    case PasswordsImportFormat::genericCSV: return "genericCSV";
  }
  return {};
}
std::optional<PasswordsImportFormat> passwordsImportFormatFromString(std::string_view text) {
  return platform::enumFromText(text, kAllPasswordsImportFormats,
                                [](PasswordsImportFormat f) { return toString(f); });
}

// Compares only the fields that the kind uses, so two manual sources are equal even if their
// browser or importedAt differ.
bool PasswordsSource::operator==(const PasswordsSource& o) const {
  if (kind != o.kind) return false;
  if (kind == Case::savedInBrowser) return browser == o.browser;
  if (kind == Case::imported) return format == o.format && importedAt == o.importedAt;
  return true;
}

VaultJSON PasswordsLoginItem::originJSON(const PasswordsSource& source, std::int64_t nowMs) {
  auto at = VaultJSON::integer(nowMs);
  switch (source.kind) {
    case PasswordsSource::Case::manual:
      return VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", at}});
    case PasswordsSource::Case::generated:
      return VaultJSON::object({{"via", VaultJSON::text("generated")}, {"at", at}});
    case PasswordsSource::Case::savedInBrowser:
      return VaultJSON::object({{"via", VaultJSON::text("browser")},
                                {"browser", VaultJSON::text(std::string(toString(source.browser)))},
                                {"at", at}});
    case PasswordsSource::Case::imported: {
      // A date the stored form cannot carry falls back to the time of the save.
      bool storable = source.importedAt >= 0 && source.importedAt <= VaultJSON::maxInteger;
      return VaultJSON::object({{"via", VaultJSON::text("import")},
                                {"format", VaultJSON::text(std::string(toString(source.format)))},
                                {"at", storable ? VaultJSON::integer(source.importedAt) : at}});
    }
  }
  // Reached only by a kind outside the enum, which is stored as manual.
  return VaultJSON::object({{"via", VaultJSON::text("manual")}, {"at", at}});
}

PasswordsSource PasswordsLoginItem::source() const {
  // Gives nullptr both for a missing member and for one that is not text, so the callers below
  // need a single check.
  auto text = [this](std::string_view key) -> const std::string* {
    const VaultJSON* v = origin.member(key);
    return v ? v->asString() : nullptr;
  };
  // Starts from the item's creation time, which stays in place if "at" is missing or not an
  // integer. Only the import case uses it.
  std::int64_t at = createdAt;
  if (const VaultJSON* a = origin.member("at")) {
    if (auto n = a->asInt()) at = *n;
  }
  const std::string* via = text("via");
  if (!via) return PasswordsSource::manual();
  if (*via == "generated") return PasswordsSource::generated();
  if (*via == "browser") {
    const std::string* name = text("browser");
    auto browser = name ? passwordsBrowserFromString(*name) : std::nullopt;
    // An unknown or missing name still counts as saved in a browser, just an unspecified one.
    return PasswordsSource::savedInBrowser(browser.value_or(PasswordsBrowser::other));
  }
  if (*via == "import") {
    const std::string* name = text("format");
    auto format = name ? passwordsImportFormatFromString(*name) : std::nullopt;
    // Unlike browsers, formats have no catch-all value, so an unknown one drops the import origin
    // and its date.
    if (!format) return PasswordsSource::manual();
    return PasswordsSource::imported(*format, at);
  }
  return PasswordsSource::manual();
}

// size() counts bytes, not characters, so a letter that takes two bytes in UTF-8 uses up two. The
// limits are inclusive: a title of 512 bytes passes and one of 513 is refused. codeID and source
// are not checked.
platform::Result<void, VaultItemError> PasswordsLoginDraft::check() const {
  using Err = VaultItemError;
  if (title.size() > 512) return std::unexpected(Err::invalid("title"));
  if (username.size() > 1024) return std::unexpected(Err::invalid("username"));
  if (password.size() > 1024) return std::unexpected(Err::invalid("password"));
  if (notes.size() > 4095) return std::unexpected(Err::invalid("notes"));
  // Too many websites and a single one that is too long give the same error, under the name "urls"
  // and without saying which entry it was.
  if (websites.size() > 32) return std::unexpected(Err::invalid("urls"));
  for (const auto& site : websites) {
    if (site.size() > 2048) return std::unexpected(Err::invalid("urls"));
  }
  return {};
}

}  // namespace halvo
