#include "passwords/import/PasswordsImport.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

#include "codes/OTPAuthURI.hpp"
#include "codes/UrlComponents.hpp"
#include "vault/PasswordsLoginItem.hpp"
#include "vault/UnicodeText.hpp"

namespace halvo {

std::string_view toString(PasswordsImportApp app) {
  switch (app) {
    case PasswordsImportApp::applePasswords: return "applePasswords";
    case PasswordsImportApp::onePassword: return "onePassword";
    case PasswordsImportApp::bitwarden: return "bitwarden";
    case PasswordsImportApp::other: return "other";
  }
  return "other";
}

std::optional<PasswordsImportApp> passwordsImportAppFromString(std::string_view text) {
  for (auto app : {PasswordsImportApp::applePasswords, PasswordsImportApp::onePassword, PasswordsImportApp::bitwarden,
                   PasswordsImportApp::other}) {
    if (toString(app) == text) return app;
  }
  return std::nullopt;
}

PasswordsImportFailure PasswordsImportFailure::notAnExport(PasswordsImportApp app, std::string missing,
                                                           std::int64_t columns) {
  PasswordsImportFailure f;
  f.kind = Case::notAnExport;
  f.app = app;
  f.text = std::move(missing);
  f.columns = columns;
  return f;
}
PasswordsImportFailure PasswordsImportFailure::unreadable(std::string why) {
  PasswordsImportFailure f;
  f.kind = Case::unreadable;
  f.text = std::move(why);
  return f;
}
PasswordsImportFailure PasswordsImportFailure::damaged(std::optional<PasswordsImportFormat> format, std::string why) {
  PasswordsImportFailure f;
  f.kind = Case::damaged;
  f.format = format;
  f.text = std::move(why);
  return f;
}
PasswordsImportFailure PasswordsImportFailure::encrypted(PasswordsImportApp app) {
  PasswordsImportFailure f;
  f.kind = Case::encrypted;
  f.app = app;
  return f;
}
PasswordsImportFailure PasswordsImportFailure::tooLarge(std::int64_t bytes) {
  PasswordsImportFailure f;
  f.kind = Case::tooLarge;
  f.bytes = bytes;
  return f;
}

namespace {

// The text trimmed, kept in its own buffer when there was nothing to trim.
std::string trimmedOwned(std::string&& text) {
  const auto kept = passwordsTrimmed(text);
  if (kept.size() == text.size()) return std::move(text);
  return std::string(kept);
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool holdsWhiteSpace(std::string_view s) {
  auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && c < 0x80) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) return true;
    } else if (c >= 0 && (u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029)) {
      return true;
    }
  }
  return false;
}

// Unicode format characters (bidirectional overrides and marks, zero-width joiners and
// spaces, soft hyphens) draw nothing or turn the text around them: a host holding one can
// read as another site.
bool holdsFormatCharacter(std::string_view s) {
  auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c >= 0 && u_charType(c) == U_FORMAT_CHAR) return true;
  }
  return false;
}

// A decoded host name holds none of the code points a URL parser forbids in a domain:
// controls, white space, and the characters that would end or re-split an address; nor
// a format character.
bool importedHostIsName(std::string_view host) {
  for (unsigned char c : host) {
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view(" #%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return !holdsWhiteSpace(host) && !holdsFormatCharacter(host);
}

// Percent-escapes every byte outside the unreserved characters and `keep`.
std::string escaped(std::string_view s, std::string_view keep) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || keep.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string_view textOf(platform::ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

std::string PasswordsImport::missingColumn(PasswordsImportApp app, const std::vector<std::string>& header) {
  std::vector<std::string_view> expected;
  switch (app) {
    case PasswordsImportApp::applePasswords: expected = {"URL", "Password", "Username", "Title"}; break;
    case PasswordsImportApp::onePassword: expected = {"Url", "Password", "Username", "Title"}; break;
    case PasswordsImportApp::bitwarden:
      expected = {"login_uri", "login_password", "login_username", "name", "type"};
      break;
    case PasswordsImportApp::other: expected = {"Password"}; break;
  }
  for (auto name : expected) {
    if (std::find(header.begin(), header.end(), lowered(name)) == header.end()) return std::string(name);
  }
  return std::string(expected.front());
}

bool PasswordsImport::isBlank(const PasswordsImportFile::Fields& f) {
  for (const auto* text : {&f.title, &f.username, &f.password, &f.notes, &f.otp}) {
    if (!passwordsTrimmed(*text).empty()) return false;
  }
  for (const auto& w : f.websites) {
    if (!passwordsTrimmed(w).empty()) return false;
  }
  return true;
}

std::optional<std::string> PasswordsImport::cleanWebsite(std::string_view website) {
  auto text = passwordsTrimmed(website);
  if (text.empty() || text.size() > passwordsWebsiteTextLimit || holdsWhiteSpace(text)) return std::nullopt;
  std::string address(text);
  if (address.find("://") == std::string::npos) {
    if (address.find('.') == std::string::npos || address.front() == '.') return std::nullopt;
    address = "https://" + address;
  }
  auto parts = UrlComponents::parse(address);
  if (!parts || !parts->scheme) return std::nullopt;
  auto scheme = lowered(*parts->scheme);
  if (scheme != "https" && scheme != "http") return std::nullopt;
  auto host = parts->decodedHost();
  if (!host) return std::nullopt;
  // An IP literal keeps its colons and its brackets (without them "::1" is no host of an
  // address); a name must still be one once its escapes are decoded.
  if (parts->host->starts_with('[')) {
    if (host->empty()) return std::nullopt;
    return "[" + lowered(*host) + "]";
  }
  if (!importedHostIsName(*host)) return std::nullopt;
  std::string h = lowered(*host);
  if (h.empty()) return std::nullopt;
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h.starts_with("www.") && h.substr(4).find('.') != std::string::npos) h = h.substr(4);
  if (h.empty()) return std::nullopt;
  return h;
}

std::optional<OTPCode> PasswordsImport::readCode(std::string_view text, std::string_view issuer,
                                                 std::string_view account) {
  if (text.empty()) return std::nullopt;
  auto lower = lowered(text.substr(0, std::min<std::size_t>(text.size(), 10)));
  if (lower.starts_with("otpauth://")) {
    auto code = OTPAuthURI::parse(text);
    if (!code) return std::nullopt;
    return *code;
  }
  std::string kind = "totp";
  std::string secret(text);
  if (lower.starts_with("steam://")) {
    kind = "steam";
    secret = secret.substr(8);
  }
  std::erase(secret, ' ');
  std::erase(secret, '-');
  std::string label = !issuer.empty() && !account.empty() ? std::string(issuer) + ":" + std::string(account)
                      : !issuer.empty()                   ? std::string(issuer)
                                                          : std::string(account);
  const std::string_view pathKeep = "!$&'()*+,;=:@/";
  const std::string_view queryKeep = "!$'()*,;:@/?";
  std::string uri = "otpauth://" + kind + "/" + escaped(label, pathKeep) + "?secret=" + escaped(secret, queryKeep);
  if (!issuer.empty()) uri += "&issuer=" + escaped(issuer, queryKeep);
  auto code = OTPAuthURI::parse(uri);
  if (!code) return std::nullopt;
  return *code;
}

std::int64_t PasswordsImport::draftSize(const PasswordsLoginDraft& draft) {
  auto size = draft.title.size() + draft.username.size() + draft.password.size() + draft.notes.size();
  for (const auto& site : draft.websites) size += site.size();
  return static_cast<std::int64_t>(size);
}

std::optional<std::pair<std::string, std::int64_t>> PasswordsImport::fieldOverLimit(const PasswordsLoginDraft& draft) {
  auto bytes = [](const std::string& text) { return static_cast<std::int64_t>(text.size()); };
  if (draft.password.size() > kMaxLoginPasswordBytes) return std::pair{std::string("password"), bytes(draft.password)};
  if (draft.username.size() > kMaxLoginUsernameBytes) return std::pair{std::string("username"), bytes(draft.username)};
  if (draft.title.size() > kMaxLoginTitleBytes) return std::pair{std::string("title"), bytes(draft.title)};
  if (draft.websites.size() > kMaxLoginURLCount)
    return std::pair{std::string("websites"), static_cast<std::int64_t>(draft.websites.size())};
  for (const auto& site : draft.websites)
    if (site.size() > kMaxLoginURLBytes) return std::pair{std::string("website"), bytes(site)};
  return std::nullopt;
}

std::string PasswordsImport::kindText(std::string_view type) {
  if (type == "note" || type == "securenote" || type == "2") return "a note";
  if (type == "card" || type == "3") return "a card";
  if (type == "identity" || type == "4") return "an identity";
  if (type == "sshkey" || type == "ssh key" || type == "5") return "an SSH key";
  return "not a login";
}

void PasswordsImportFile::add(Fields fields, std::int64_t line, PasswordsImportFormat fmt, PasswordsDate date) {
  if (PasswordsImport::isBlank(fields)) return;
  std::vector<std::string> sites;
  for (const auto& w : fields.websites) {
    auto clean = PasswordsImport::cleanWebsite(w);
    if (clean && std::find(sites.begin(), sites.end(), *clean) == sites.end()) sites.push_back(std::move(*clean));
  }
  std::string title = trimmedOwned(std::move(fields.title));
  std::string username = trimmedOwned(std::move(fields.username));
  if (title.empty()) title = !sites.empty() ? sites.front() : username;
  std::string codeText(passwordsTrimmed(fields.otp));
  auto code = PasswordsImport::readCode(codeText, title, username);
  if (fields.password.empty()) {
    if (code) {
      codeOnly.push_back(std::move(*code));
    } else {
      setAside.push_back({line, title, {PasswordsImportSetAside::Reason::Case::missingPassword, {}, 0}, std::nullopt});
    }
    return;
  }
  const bool hasSite = !sites.empty();
  PasswordsImportRow row;
  row.line = line;
  row.draft.title = title;
  row.draft.websites = std::move(sites);
  row.draft.username = std::move(username);
  row.draft.password = std::move(fields.password);
  row.draft.notes = trimmedOwned(std::move(fields.notes));
  row.draft.source = PasswordsSource::imported(fmt, passwordsMs(date));
  row.codeDropped = !codeText.empty() && !code;
  row.code = std::move(code);
  row.hadPasskey = fields.hadPasskey;
  auto size = PasswordsImport::draftSize(row.draft);
  if (size > passwordsImportRowBytesMost) {
    setAside.push_back({line, title, {PasswordsImportSetAside::Reason::Case::tooLarge, {}, size}, std::nullopt});
    return;
  }
  // A field the vault refuses would fail every save: the row is set aside here, so the
  // preview counts only what will be written.
  if (auto over = PasswordsImport::fieldOverLimit(row.draft)) {
    setAside.push_back(
        {line, title, {PasswordsImportSetAside::Reason::Case::tooLarge, over->first, over->second}, std::nullopt});
    return;
  }
  if (!hasSite) {
    setAside.push_back({line, title, {PasswordsImportSetAside::Reason::Case::missingWebsite, {}, 0}, std::move(row)});
    return;
  }
  rows.push_back(std::move(row));
}

std::int64_t PasswordsImportFile::rowsWithCodes() const {
  return std::count_if(rows.begin(), rows.end(), [](const PasswordsImportRow& r) { return r.code.has_value(); });
}

std::int64_t PasswordsImportFile::rowsWithNotes() const {
  return std::count_if(rows.begin(), rows.end(), [](const PasswordsImportRow& r) { return !r.draft.notes.empty(); });
}

PasswordsImport::Result<PasswordsImportFile> PasswordsImport::read(platform::ByteView bytes, PasswordsImportApp app,
                                                                  PasswordsDate date) {
  auto size = static_cast<std::int64_t>(bytes.size());
  if (size > passwordsImportZipLimit) return std::unexpected(PasswordsImportFailure::tooLarge(size));
  static constexpr std::uint8_t zipHeader[] = {0x50, 0x4B, 0x03, 0x04};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), zipHeader, 4) == 0) return readOnePUX(bytes, date);
  if (size > passwordsImportTextLimit) return std::unexpected(PasswordsImportFailure::tooLarge(size));
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  if (!isWellFormedUTF8(bytes.data(), bytes.size()))
    return std::unexpected(PasswordsImportFailure::unreadable("not UTF-8 text"));
  auto text = textOf(bytes);
  auto trimmed = passwordsTrimmed(text);
  if (trimmed.empty()) return std::unexpected(PasswordsImportFailure::unreadable("empty file"));
  if (trimmed.front() == '{') return readBitwardenJSON(trimmed, date);
  if (trimmed.front() == '[') return std::unexpected(PasswordsImportFailure::unreadable("json array"));
  return readCSV(text, app, date);
}

PasswordsImport::Result<PasswordsImportFile> PasswordsImport::readCSV(std::string_view text, PasswordsImportApp app,
                                                                     PasswordsDate date) {
  auto rows = PasswordsCSV::parse(text);
  if (!rows) {
    return std::unexpected(
        PasswordsImportFailure::damaged(std::nullopt, "quote not closed from row " + std::to_string(rows.error().line)));
  }
  if (rows->empty()) return std::unexpected(PasswordsImportFailure::unreadable("no rows"));
  const auto& header = rows->front();
  auto columns = static_cast<std::int64_t>(header.size());
  auto normal = PasswordsCSV::normalisedHeader(header);
  std::set<std::string> set(normal.begin(), normal.end());
  auto has = [&set](std::string_view name) { return set.contains(std::string(name)); };
  if (PasswordsCSV::headerHasAll({"login_uri", "login_password", "type", "name"}, set))
    return readBitwardenCSV(*rows, date);
  if (PasswordsCSV::headerHasAll({"title", "username", "password"}, set) && (has("url") || has("website")) &&
      (has("favorite") || has("archived") || has("tags"))) {
    const auto mapping = PasswordsColumnMapping::fromHeader(header);
    return readMappedRows(std::move(*rows), PasswordsImportFormat::onePasswordCSV, mapping, date);
  }
  if (PasswordsCSV::headerHasAll({"title", "url", "username", "password"}, set)) {
    auto format = has("notes") || has("otpauth") ? PasswordsImportFormat::applePasswords
                                                 : PasswordsImportFormat::safariLegacy;
    const auto mapping = PasswordsColumnMapping::fromHeader(header);
    return readMappedRows(std::move(*rows), format, mapping, date);
  }
  if (app != PasswordsImportApp::other)
    return std::unexpected(PasswordsImportFailure::notAnExport(app, missingColumn(app, normal), columns));
  auto mapping = PasswordsColumnMapping::fromHeader(header);
  if (!mapping.password)
    return std::unexpected(PasswordsImportFailure::notAnExport(PasswordsImportApp::other, "Password", columns));
  return readMappedRows(std::move(*rows), PasswordsImportFormat::genericCSV, mapping, date);
}

PasswordsImportFile PasswordsImport::readMappedRows(PasswordsCSVRows rows, PasswordsImportFormat format,
                                                    const PasswordsColumnMapping& mapping, PasswordsDate date) {
  PasswordsImportFile file;
  file.format = format;
  file.columns = rows.empty() ? 0 : static_cast<std::int64_t>(rows.front().size());
  file.rows.reserve(rows.size());
  // Each row's cells move into its login and the row is let go as soon as it is read: the
  // parsed export and the logins made of it are never both held whole. A column mapped to
  // two fields is copied for the second.
  const std::optional<std::int64_t>* columns[] = {&mapping.title,    &mapping.website, &mapping.username,
                                                   &mapping.password, &mapping.notes,   &mapping.otpauth};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    auto& row = rows[i];
    std::string cells[6];
    for (std::size_t k = 0; k < 6; ++k) {
      const auto& column = *columns[k];
      if (!column || static_cast<std::size_t>(*column) >= row.size()) continue;
      std::size_t first = k;
      for (std::size_t j = 0; j < k; ++j)
        if (*columns[j] == column) {
          first = j;
          break;
        }
      cells[k] = first == k ? std::move(row[static_cast<std::size_t>(*column)]) : cells[first];
    }
    std::vector<std::string>().swap(row);
    PasswordsImportFile::Fields f;
    f.title = std::move(cells[0]);
    f.websites.push_back(std::move(cells[1]));
    f.username = std::move(cells[2]);
    f.password = std::move(cells[3]);
    f.notes = std::move(cells[4]);
    f.otp = std::move(cells[5]);
    file.add(std::move(f), static_cast<std::int64_t>(i) + 1, format, date);
  }
  return file;
}

}  // namespace halvo
