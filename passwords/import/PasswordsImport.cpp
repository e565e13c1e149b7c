/*
 * Turns the bytes of an export into login rows and keeps them, and the entries set aside, in
 * packed form. The first bytes choose the reader in read; for CSV the header then chooses how
 * later rows are taken, and PasswordsImportFile::add sorts the result into rows, lone codes and
 * set-asides with a reason. Both lists append texts to blocks and build full values again on
 * access, so operator[] returns copies. Row lists may share one store, and own separates them
 * before a change.
 */
#include "passwords/import/PasswordsImport.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <set>

#include "platform/EnumText.hpp"
#include "codes/OTPAuthURI.hpp"
#include "codes/UrlComponents.hpp"
#include "platform/CannotHappen.hpp"
#include "platform/UnicodeText.hpp"
#include "vault/PasswordsLoginItem.hpp"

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
  return platform::enumFromText(text, kAllPasswordsImportApps, [](PasswordsImportApp app) { return toString(app); });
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
PasswordsImportFailure PasswordsImportFailure::noMemory() {
  PasswordsImportFailure f;
  f.kind = Case::noMemory;
  return f;
}

namespace {

// The text trimmed, kept in its own buffer when there was nothing to trim.
std::string trimmedOwned(std::string&& text) {
  // This is a view into text: equal sizes mean nothing was cut and the buffer itself can move out,
  // otherwise the shorter part is copied while text still holds it.
  const auto kept = platform::trimmed(text);
  if (kept.size() == text.size()) return std::move(text);
  return std::string(kept);
}

bool holdsWhiteSpace(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (const auto c = platform::nextCodePoint(s, i); c && platform::isUnicodeWhiteSpace(*c)) return true;
  return false;
}

// Unicode format characters (bidirectional overrides and marks, zero-width joiners and
// spaces, soft hyphens) draw nothing or turn the text around them: a host holding one can
// read as another site.
bool holdsFormatCharacter(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (const auto c = platform::nextCodePoint(s, i); c && platform::isFormatCharacter(*c)) return true;
  return false;
}

// A decoded host name holds none of the code points a URL parser forbids in a domain:
// controls, white space, and the characters that would end or re-split an address; nor
// a format character.
bool importedHostIsName(std::string_view host) {
  // Read as unsigned, so the bytes of a multi-byte character, 0x80 and up, do not count as
  // controls; such characters are judged by the two code point checks at the end.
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
  // The header must already be normalised, since the expected names are lower-cased for the
  // search. The first absent name is the answer, so their order decides which one is reported;
  // with none absent the first name stands in.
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
    if (std::find(header.begin(), header.end(), platform::asciiLowered(name)) == header.end()) return std::string(name);
  }
  return std::string(expected.front());
}

// White space counts as blank, and a passkey alone does not keep a row, since hadPasskey is not
// looked at.
bool PasswordsImport::isBlank(const PasswordsImportFile::Fields& f) {
  for (const auto* text : {&f.title, &f.username, &f.password, &f.notes, &f.otp}) {
    if (!platform::trimmed(*text).empty()) return false;
  }
  for (const auto& w : f.websites) {
    if (!platform::trimmed(w).empty()) return false;
  }
  return true;
}

std::optional<std::string> PasswordsImport::cleanWebsite(std::string_view website) {
  auto text = platform::trimmed(website);
  if (text.empty() || text.size() > passwordsWebsiteTextLimit || holdsWhiteSpace(text)) return std::nullopt;
  std::string address(text);
  // Without a scheme, a dot is what tells an address from a plain word: localhost alone is
  // refused, but with http in front it is kept.
  if (address.find("://") == std::string::npos) {
    if (address.find('.') == std::string::npos || address.front() == '.') return std::nullopt;
    address = "https://" + address;
  }
  auto parts = UrlComponents::parse(address);
  if (!parts || !parts->scheme) return std::nullopt;
  auto scheme = platform::asciiLowered(*parts->scheme);
  if (scheme != "https" && scheme != "http") return std::nullopt;
  auto host = parts->decodedHost();
  if (!host) return std::nullopt;
  // An IP literal keeps its colons and its brackets (without them "::1" is no host of an
  // address); a name must still be one once its escapes are decoded.
  if (parts->host->starts_with('[')) {
    if (host->empty()) return std::nullopt;
    return "[" + platform::asciiLowered(*host) + "]";
  }
  // Checked on the decoded text: an escape such as %2F is three plain characters in the address
  // but a slash here.
  if (!importedHostIsName(*host)) return std::nullopt;
  std::string h = platform::lowercased(*host);
  if (h.empty()) return std::nullopt;
  while (!h.empty() && h.back() == '.') h.pop_back();
  if (h.starts_with("www.") && h.substr(4).find('.') != std::string::npos) h = h.substr(4);
  if (h.empty()) return std::nullopt;
  return h;
}

// Gives the code written as an otpauth address, a steam one or a bare secret. The last two are
// rebuilt as an otpauth address and go through the same parser, so one set of rules decides for
// all three forms.
std::optional<OTPCode> PasswordsImport::readCode(std::string_view text, std::string_view issuer,
                                                 std::string_view account) {
  if (text.empty()) return std::nullopt;
  auto lower = platform::asciiLowered(text.substr(0, std::min<std::size_t>(text.size(), 10)));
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
  // An & is kept in the path but escaped in the query, where it would start another parameter: the
  // issuer A&B has to be written as A%26B. The characters = and + are escaped there too.
  const std::string_view pathKeep = "!$&'()*+,;=:@/";
  const std::string_view queryKeep = "!$'()*,;:@/?";
  std::string uri = "otpauth://" + kind + "/" + escaped(label, pathKeep) + "?secret=" + escaped(secret, queryKeep);
  if (!issuer.empty()) uri += "&issuer=" + escaped(issuer, queryKeep);
  auto code = OTPAuthURI::parse(uri);
  if (!code) return std::nullopt;
  return *code;
}

// The same sum is worked out in PasswordsImportFile::add from its loose texts, before a draft
// exists, so the two must count the same fields.
std::int64_t PasswordsImport::draftSize(const PasswordsLoginDraft& draft) {
  auto size = draft.title.size() + draft.username.size() + draft.password.size() + draft.notes.size();
  for (const auto& site : draft.websites) size += site.size();
  return static_cast<std::int64_t>(size);
}

// Reports the first field past its limit, in the order tested here. The number is a size in bytes,
// except for websites, where it is how many there are. A field exactly at its limit passes.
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

// Decides where one row ends up: nowhere when blank, in codeOnly when it has a code but no
// password, in setAside with a reason, or in rows. The first test that applies gives the reason: a
// row without password and website is reported for its password, and an oversized one without a
// website for its size.
void PasswordsImportFile::add(Fields fields, std::int64_t line, PasswordsImportFormat fmt, PasswordsDate date) {
  if (PasswordsImport::isBlank(fields)) return;
  std::vector<std::string> sites;
  for (const auto& w : fields.websites) {
    // A website that cannot be reduced to a host is left out without a word; if none remains, the
    // row is set aside further down as missingWebsite.
    auto clean = PasswordsImport::cleanWebsite(w);
    // A repeat is the same text, whatever its normal form.
    if (clean && std::none_of(sites.begin(), sites.end(), [&](const std::string& s) { return platform::canonicallyEqual(s, *clean); }))
      sites.push_back(std::move(*clean));
  }
  // Trimmed before readCode runs, because both texts can go into the code's label, and a stored
  // row reads its code again with these same two texts.
  std::string title = trimmedOwned(std::move(fields.title));
  std::string username = trimmedOwned(std::move(fields.username));
  // An untitled row is named after its first site, else its username; the title can still be empty
  // when both are.
  if (title.empty()) title = !sites.empty() ? sites.front() : username;
  std::string codeText(platform::trimmed(fields.otp));
  auto code = PasswordsImport::readCode(codeText, title, username);
  // A code without a password is kept by itself, and the rest of the row is let go. Without a code
  // the entry carries no row, only the label.
  if (fields.password.empty()) {
    if (code) {
      codeOnly.push_back(std::move(*code));
    } else {
      setAside.push_back(
          {line, std::move(title), {PasswordsImportSetAside::Reason::Case::missingPassword, {}, 0}, std::nullopt});
    }
    return;
  }
  std::string notes = trimmedOwned(std::move(fields.notes));
  // Measured before any copy: a row of one huge field is held once, as its label.
  auto size = title.size() + username.size() + fields.password.size() + notes.size();
  for (const auto& site : sites) size += site.size();
  if (static_cast<std::int64_t>(size) > passwordsImportRowBytesMost) {
    setAside.push_back({line, std::move(title),
                        {PasswordsImportSetAside::Reason::Case::tooLarge, {}, static_cast<std::int64_t>(size)},
                        std::nullopt});
    return;
  }
  // Noted now, because sites is moved into the draft below.
  const bool hasSite = !sites.empty();
  PasswordsImportRow row;
  row.line = line;
  row.draft.title = std::move(title);
  row.draft.websites = std::move(sites);
  row.draft.username = std::move(username);
  row.draft.password = std::move(fields.password);
  row.draft.notes = std::move(notes);
  row.draft.source = PasswordsSource::imported(fmt, passwordsMs(date));
  // Marks a row whose code text was there but could not be read; an empty text is no loss.
  row.codeDropped = !codeText.empty() && !code;
  row.code = std::move(code);
  row.hadPasskey = fields.hadPasskey;
  // A field the vault refuses would fail every save: the row is set aside here, so the
  // preview counts only what will be written.
  if (auto over = PasswordsImport::fieldOverLimit(row.draft)) {
    setAside.push_back({line, std::move(row.draft.title),
                        {PasswordsImportSetAside::Reason::Case::tooLarge, over->first, over->second}, std::nullopt});
    return;
  }
  if (!hasSite) {
    // The label is a copy, since the row keeps its title and goes along in the same entry;
    // PasswordsImportSetAsides::heldInRecord relies on the two being equal.
    std::string label = row.draft.title;
    setAside.push_back(
        {line, std::move(label), {PasswordsImportSetAside::Reason::Case::missingWebsite, {}, 0}, std::move(row)});
    return;
  }
  // The code text goes with the row so that the list can keep the text and read the code again,
  // instead of holding the parsed code.
  rows.pushRead(row, codeText);
}

std::int64_t PasswordsImportFile::rowsWithCodes() const {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) n += rows.hasCode(i);
  return n;
}

std::int64_t PasswordsImportFile::rowsWithNotes() const {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) n += rows.hasNotes(i);
  return n;
}

// The content picks the reader before the chosen app is looked at: a zip start goes to readOnePUX
// and a { to readBitwardenJSON whatever app says. The zip limit is tested first for any file, the
// text limit once a zip start is ruled out.
PasswordsImport::Result<PasswordsImportFile> PasswordsImport::read(platform::ByteView bytes, PasswordsImportApp app,
                                                                  PasswordsDate date) {
  auto size = static_cast<std::int64_t>(bytes.size());
  if (size > passwordsImportZipLimit) return std::unexpected(PasswordsImportFailure::tooLarge(size));
  static constexpr std::uint8_t zipHeader[] = {0x50, 0x4B, 0x03, 0x04};
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), zipHeader, 4) == 0) return readOnePUX(bytes, date);
  if (size > passwordsImportTextLimit) return std::unexpected(PasswordsImportFailure::tooLarge(size));
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  if (!platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    return std::unexpected(PasswordsImportFailure::unreadable("not UTF-8 text"));
  auto text = textOf(bytes);
  auto trimmed = platform::trimmed(text);
  if (trimmed.empty()) return std::unexpected(PasswordsImportFailure::unreadable("empty file"));
  if (trimmed.front() == '{') return readBitwardenJSON(trimmed, date);
  if (trimmed.front() == '[') return std::unexpected(PasswordsImportFailure::unreadable("json array"));
  // The untrimmed text goes on, so a scan failure counts blank lines at the start of the file in
  // its line number.
  return readCSV(text, app, date);
}

PasswordsImport::Result<PasswordsImportFile> PasswordsImport::readCSV(std::string_view text, PasswordsImportApp app,
                                                                     PasswordsDate date) {
  // The rows are read as the scan gives them, each let go once it is a login: the export
  // is never held a second time as cells. The header, the first row, picks the reader.
  enum class Reader { header, mapped, bitwarden, refused };
  Reader reader = Reader::header;
  PasswordsImportFile file;
  PasswordsColumnMapping mapping;
  std::vector<std::string> normal;
  std::optional<PasswordsImportFailure> refusal;
  // Counts visited rows from 1, the header included. Blank lines are not visited, and a quoted
  // cell with line breaks is still part of one row, so the first login below the header gets 2.
  std::int64_t index = 0;
  auto pickReader = [&](std::span<const std::string_view> cells) {
    // Normalised straight from the scan's cells: a header of one huge cell is not held again.
    const auto columns = static_cast<std::int64_t>(cells.size());
    normal = PasswordsCSV::normalisedHeader(cells);
    std::set<std::string> set(normal.begin(), normal.end());
    auto has = [&set](std::string_view name) { return set.contains(std::string(name)); };
    file.columns = columns;
    if (PasswordsCSV::headerHasAll({"login_uri", "login_password", "type", "name"}, set)) {
      file.format = PasswordsImportFormat::bitwardenCSV;
      return Reader::bitwarden;
    }
    mapping = PasswordsColumnMapping::fromNormalised(normal);
    // Has to come before the next test: a header with title, url, username, password and tags
    // meets both, and only the extra columns asked for here tell the two formats apart.
    if (PasswordsCSV::headerHasAll({"title", "username", "password"}, set) && (has("url") || has("website")) &&
        (has("favorite") || has("archived") || has("tags"))) {
      file.format = PasswordsImportFormat::onePasswordCSV;
      return Reader::mapped;
    }
    if (PasswordsCSV::headerHasAll({"title", "url", "username", "password"}, set)) {
      file.format = has("notes") || has("otpauth") ? PasswordsImportFormat::applePasswords
                                                   : PasswordsImportFormat::safariLegacy;
      return Reader::mapped;
    }
    // Only the choice other accepts an unknown header, and then a password column is the one thing
    // asked for; for a named app the refusal says which column was missing.
    if (app != PasswordsImportApp::other) {
      refusal = PasswordsImportFailure::notAnExport(app, missingColumn(app, normal), columns);
      return Reader::refused;
    }
    if (!mapping.password) {
      refusal = PasswordsImportFailure::notAnExport(PasswordsImportApp::other, "Password", columns);
      return Reader::refused;
    }
    file.format = PasswordsImportFormat::genericCSV;
    return Reader::mapped;
  };
  auto scanned = PasswordsCSV::scan(text, [&](std::span<const std::string_view> cells) {
    ++index;
    switch (reader) {
      case Reader::header: reader = pickReader(cells); break;
      case Reader::mapped: addMappedRow(file, cells, index, mapping, date); break;
      case Reader::bitwarden: addBitwardenCSVRow(file, cells, normal, index, date); break;
      // The scan has no way to stop early, so after a refusal the remaining rows are passed over.
      // A scan failure in them is reported ahead of the refusal, as the checks below run in that
      // order.
      case Reader::refused: break;
    }
  });
  if (!scanned && scanned.error().kind == PasswordsCSV::Failure::Case::tooManyCells) {
    return std::unexpected(PasswordsImportFailure::damaged(
        std::nullopt, "more than " + std::to_string(passwordsCSVCellsMost) + " cells in the row from line " +
                          std::to_string(scanned.error().line)));
  }
  if (!scanned) {
    return std::unexpected(
        PasswordsImportFailure::damaged(std::nullopt, "quote not closed from row " + std::to_string(scanned.error().line)));
  }
  if (index == 0) return std::unexpected(PasswordsImportFailure::unreadable("no rows"));
  if (refusal) return std::unexpected(std::move(*refusal));
  return file;
}

namespace {

// A parsed row's cells as the per-row readers take them.
std::vector<std::string_view> cellViewsOf(const std::vector<std::string>& row) {
  return {row.begin(), row.end()};
}

}  // namespace

PasswordsImportFile PasswordsImport::readMappedRows(const PasswordsCSVRows& rows, PasswordsImportFormat format,
                                                    const PasswordsColumnMapping& mapping, PasswordsDate date) {
  PasswordsImportFile file;
  file.format = format;
  file.columns = rows.empty() ? 0 : static_cast<std::int64_t>(rows.front().size());
  for (std::size_t i = 1; i < rows.size(); ++i)
    addMappedRow(file, cellViewsOf(rows[i]), static_cast<std::int64_t>(i) + 1, mapping, date);
  return file;
}

PasswordsImportFile PasswordsImport::readBitwardenCSV(const PasswordsCSVRows& rows, PasswordsDate date) {
  PasswordsImportFile file;
  file.format = PasswordsImportFormat::bitwardenCSV;
  if (rows.empty()) return file;
  file.columns = static_cast<std::int64_t>(rows.front().size());
  const auto header = PasswordsCSV::normalisedHeader(rows.front());
  for (std::size_t i = 1; i < rows.size(); ++i)
    addBitwardenCSVRow(file, cellViewsOf(rows[i]), header, static_cast<std::int64_t>(i) + 1, date);
  return file;
}

void PasswordsImport::addMappedRow(PasswordsImportFile& file, std::span<const std::string_view> cells,
                                   std::int64_t line, const PasswordsColumnMapping& mapping, PasswordsDate date) {
  // A column the header lacks and a row too short to reach it both read as empty text, so ragged
  // rows need no other check.
  auto text = [&cells](const std::optional<std::int64_t>& column) {
    if (!column || static_cast<std::size_t>(*column) >= cells.size()) return std::string();
    return std::string(cells[static_cast<std::size_t>(*column)]);
  };
  PasswordsImportFile::Fields f;
  f.title = text(mapping.title);
  f.websites.push_back(text(mapping.website));
  f.username = text(mapping.username);
  f.password = text(mapping.password);
  f.notes = text(mapping.notes);
  f.otp = text(mapping.otpauth);
  file.add(std::move(f), line, file.format, date);
}

// PasswordsImportRows: the texts of each row one after another in blocks.

namespace {

constexpr std::size_t kRowsBlockBytes = 1 << 20;  // bytes of one block of row texts, once a few are full
constexpr std::size_t kRowsFirstBlockBytes = 1 << 16;  // bytes of the first: blocks double up to the one above
// The widths of the Entry fields set this and the next limit: a text of 65,536 bytes would have
// its length cut to 0.
constexpr std::size_t kRowsTextMost = std::numeric_limits<std::uint16_t>::max();  // bytes of one compact text
constexpr std::size_t kRowsSitesMost = std::numeric_limits<std::uint8_t>::max();  // sites of one compact row
constexpr std::size_t kRowsSourcesMost = 16;  // distinct sources of the compact rows of one list
constexpr std::size_t kAsideKindTextsMost = 64;  // distinct reason texts of the compact set-asides

// These take the lower four bits of flags and the source index, 0 to 15, the upper four, so there
// is no room for a fifth flag.
enum RowFlag : std::uint8_t { rowCodeDropped = 1, rowHadPasskey = 2, rowHasCode = 4, rowWhole = 8 };

}  // namespace

PasswordsImportRows::PasswordsImportRows(const std::vector<PasswordsImportRow>& rows) {
  for (const auto& row : rows) push_back(row);
}

PasswordsImportRows::PasswordsImportRows(std::initializer_list<PasswordsImportRow> rows) {
  for (const auto& row : rows) push_back(row);
}

// Copy on write. After this call the list is the only holder of its store and no longer picks from
// it, so the store may be changed; lists that shared the old one keep it. It has to run before
// fits, sourceIndex, pushCompact or pushWhole, which use store_ without a test.
PasswordsImportRows::Store& PasswordsImportRows::own() {
  if (!store_) {
    store_ = std::make_shared<Store>();
    picks_.clear();
    picking_ = false;
  } else if (picking_ || store_.use_count() > 1) {
    // Shared with another list: this one's rows are copied out before it changes.
    PasswordsImportRows mine;
    mine.store_ = std::make_shared<Store>();
    for (std::size_t i = 0; i < size(); ++i) mine.copyFrom(*this, i);
    *this = std::move(mine);
  }
  return *store_;
}

bool PasswordsImportRows::fits(const PasswordsImportRow& row, std::string_view codeText) const {
  const auto& d = row.draft;
  // There is no place for codeID in an Entry, so a draft with one is stored whole, as is a row
  // whose source finds no room in the table.
  if (d.codeID || !sourceIndex(d.source)) return false;
  if (row.line < std::numeric_limits<std::int32_t>::min() || row.line > std::numeric_limits<std::int32_t>::max())
    return false;
  for (const auto* text : {&d.title, &d.username, &d.password, &d.notes})
    if (text->size() > kRowsTextMost) return false;
  if (codeText.size() > kRowsTextMost || d.websites.size() > kRowsSitesMost) return false;
  return std::all_of(d.websites.begin(), d.websites.end(),
                     [](const std::string& site) { return site.size() <= kRowsTextMost; });
}

// The index the source has or would have in the store's sources; none when the table is full.
std::optional<std::size_t> PasswordsImportRows::sourceIndex(const PasswordsSource& source) const {
  // A result equal to sources.size() means the source is new: the caller has to append it before
  // the index is used.
  const auto& sources = store_->sources;
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i] == source) return i;
  if (sources.size() < kRowsSourcesMost) return sources.size();
  return std::nullopt;
}

char* PasswordsImportRows::room(std::size_t bytes, Entry& e) {
  auto& blocks = store_->blocks;
  // A block is filled only within its reserved capacity and never regrown, so bytes already
  // written stay in place under the views that keys gives out. Blocks go from 64 KiB to 128 KiB
  // and so on up to 1 MiB; a row larger than that gets a block reserved for its size.
  if (blocks.empty() || blocks.back().capacity() - blocks.back().size() < bytes) {
    // A small file's texts are not held in a block many times their size.
    const std::size_t grown =
        blocks.empty() ? kRowsFirstBlockBytes : std::min(kRowsBlockBytes, std::max(kRowsFirstBlockBytes, 2 * blocks.back().capacity()));
    blocks.emplace_back();
    blocks.back().reserve(std::max(grown, bytes));
  }
  auto& block = blocks.back();
  e.block = static_cast<std::uint32_t>(blocks.size() - 1);
  e.offset = static_cast<std::uint32_t>(block.size());
  block.resize(block.size() + bytes);
  return block.data() + e.offset;
}

const char* PasswordsImportRows::bytesAt(const Entry& e) const { return store_->blocks[e.block].data() + e.offset; }

const PasswordsImportRows::Entry& PasswordsImportRows::entry(std::size_t i) const {
  // A picking list keeps positions in the shared store, so its row i is the entry at picks_[i],
  // not entry i.
  return store_->entries[picking_ ? picks_[i] : i];
}

void PasswordsImportRows::pushWhole(PasswordsImportRow row) {
  auto& store = *store_;
  Entry e;
  e.flags = rowWhole;
  // For a whole row the offset is an index into wholes, not a place in a block; the rowWhole flag
  // tells which, so it is tested before any bytes are read.
  e.offset = static_cast<std::uint32_t>(store.wholes.size());
  store.wholes.push_back(std::move(row));
  store.entries.push_back(e);
}

// The bytes of a row are title, username, password and notes without separators, then each site
// behind a two-byte length, low byte first, then the code text. A site of 11 bytes takes 13,
// starting with 0x0B 0x00. The readers operator[], keys and sameTextsAsLast walk this order. Call
// it only after fits has said yes, as the casts below cut larger sizes silently and the source
// index is used unchecked.
void PasswordsImportRows::pushCompact(const PasswordsImportRow& row, std::string_view codeText, bool codeFromText) {
  const auto& d = row.draft;
  const auto source = *sourceIndex(d.source);
  if (source == store_->sources.size()) store_->sources.push_back(d.source);
  Entry e;
  e.line = static_cast<std::int32_t>(row.line);
  e.title = static_cast<std::uint16_t>(d.title.size());
  e.username = static_cast<std::uint16_t>(d.username.size());
  e.password = static_cast<std::uint16_t>(d.password.size());
  e.notes = static_cast<std::uint16_t>(d.notes.size());
  // A text that gave no code is not stored; codeDropped is all that remains of it.
  e.codeText = static_cast<std::uint16_t>(codeFromText ? codeText.size() : 0);
  e.sites = static_cast<std::uint8_t>(d.websites.size());
  e.flags = static_cast<std::uint8_t>((row.codeDropped ? rowCodeDropped : 0) | (row.hadPasskey ? rowHadPasskey : 0) |
                                      (codeFromText ? rowHasCode : 0) | (source << 4));
  std::size_t bytes = d.title.size() + d.username.size() + d.password.size() + d.notes.size() + e.codeText;
  for (const auto& site : d.websites) bytes += 2 + site.size();
  if (sameTextsAsLast(e, d, codeFromText ? codeText : std::string_view())) {
    // A row like the one before shares its texts: a file of one short row over and over
    // would otherwise hold its texts again for every row.
    const Entry& last = store_->entries.back();
    // Only the place is shared. Line and flags stay in the new entry, so the two rows may differ
    // in those.
    e.block = last.block;
    e.offset = last.offset;
    store_->entries.push_back(e);
    return;
  }
  char* out = room(bytes, e);
  auto put = [&out](std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    out += text.size();
  };
  put(d.title);
  put(d.username);
  put(d.password);
  put(d.notes);
  for (const auto& site : d.websites) {
    *out++ = static_cast<char>(site.size() & 0xFF);
    *out++ = static_cast<char>(site.size() >> 8);
    put(site);
  }
  if (codeFromText) put(codeText);
  store_->entries.push_back(e);
}

bool PasswordsImportRows::sameTextsAsLast(const Entry& e, const PasswordsLoginDraft& d, std::string_view codeText) const {
  if (store_->entries.empty()) return false;
  const Entry& last = store_->entries.back();
  // Equal lengths come first: they make sure the comparisons below stay inside the bytes of the
  // last row.
  if ((last.flags & rowWhole) || last.title != e.title || last.username != e.username || last.password != e.password ||
      last.notes != e.notes || last.codeText != e.codeText || last.sites != e.sites)
    return false;
  const char* in = bytesAt(last);
  auto same = [&in](std::string_view text) {
    // A default empty view has a null data pointer, which memcmp must not be given even for 0
    // bytes.
    const bool equal = text.empty() || std::memcmp(in, text.data(), text.size()) == 0;
    in += text.size();
    return equal;
  };
  if (!same(d.title) || !same(d.username) || !same(d.password) || !same(d.notes)) return false;
  for (const auto& site : d.websites) {
    // Rows with the same number of sites can still split their bytes differently, so each stored
    // length is compared before the site's text.
    const std::size_t n = static_cast<unsigned char>(in[0]) | (static_cast<std::size_t>(static_cast<unsigned char>(in[1])) << 8);
    in += 2;
    if (n != site.size() || !same(site)) return false;
  }
  return same(codeText);
}

void PasswordsImportRows::push_back(const PasswordsImportRow& row) {
  own();
  // A row that arrives with a parsed code has no text to read it from again, so it is stored
  // whole.
  if (!row.code && fits(row, {})) pushCompact(row, {}, false);
  else pushWhole(row);
}

void PasswordsImportRows::push_back(PasswordsImportRow&& row) {
  own();
  if (!row.code && fits(row, {})) pushCompact(row, {}, false);
  else pushWhole(std::move(row));
}

void PasswordsImportRows::pushRead(const PasswordsImportRow& row, std::string_view codeText) {
  own();
  // The text must be the one row.code was read from, since a compact row keeps only the text. If
  // the row does not fit, the parsed code is kept inside the whole row.
  if (fits(row, codeText)) pushCompact(row, codeText, row.code.has_value());
  else pushWhole(row);
}

// Joins the store of other as long as this list is empty or already picks from it; a list with
// rows of its own copies the row instead. Sharing works because own gives a list a separate store
// before it writes to one that others hold.
void PasswordsImportRows::pushFrom(const PasswordsImportRows& other, std::size_t i) {
  // A list that picks rows of another holds only where they are: the plan's piles and the
  // preview do not copy the file's rows again.
  if (other.store_ && (empty() || (picking_ && store_ == other.store_))) {
    store_ = other.store_;
    picking_ = true;
    // Positions are resolved at once, so a pick never points at another pick: if other picks 5 and
    // 9, its row 1 is stored here as 9.
    picks_.push_back(static_cast<std::uint32_t>(other.picking_ ? other.picks_[i] : i));
    return;
  }
  own();
  copyFrom(other, i);
}

void PasswordsImportRows::copyFrom(const PasswordsImportRows& other, std::size_t i) {
  const Entry& from = other.entry(i);
  if (from.flags & rowWhole) {
    pushWhole(other.store_->wholes[from.offset]);
    return;
  }
  // A source index means something only in its own store, so it is looked up again here; when this
  // store's table is full the row is rebuilt and stored whole.
  const auto& fromSource = other.store_->sources[from.flags >> 4];
  const auto source = sourceIndex(fromSource);
  if (!source) {
    pushWhole(other[i]);
    return;
  }
  if (*source == store_->sources.size()) store_->sources.push_back(fromSource);
  std::size_t bytes = std::size_t{from.title} + from.username + from.password + from.notes + from.codeText;
  const char* in = other.bytesAt(from);
  for (std::size_t s = 0, at = bytes; s < from.sites; ++s) {
    const std::size_t n = static_cast<unsigned char>(in[at]) | (static_cast<std::size_t>(static_cast<unsigned char>(in[at + 1])) << 8);
    bytes += 2 + n;
    at += 2 + n;
  }
  Entry e = from;
  e.flags = static_cast<std::uint8_t>((from.flags & 0x0F) | (*source << 4));
  std::memcpy(room(bytes, e), other.bytesAt(from), bytes);
  store_->entries.push_back(e);
}

// Builds a fresh row on each call, and parses its code again when a compact row has one, so loops
// that need one field are better served by keys, line, hasCode or hasNotes.
PasswordsImportRow PasswordsImportRows::operator[](std::size_t i) const {
  const Entry& e = entry(i);
  if (e.flags & rowWhole) return store_->wholes[e.offset];
  PasswordsImportRow row;
  row.line = e.line;
  const char* in = bytesAt(e);
  auto take = [&in](std::size_t n) {
    std::string text(in, n);
    in += n;
    return text;
  };
  row.draft.title = take(e.title);
  row.draft.username = take(e.username);
  row.draft.password = take(e.password);
  row.draft.notes = take(e.notes);
  row.draft.websites.reserve(e.sites);
  for (std::size_t s = 0; s < e.sites; ++s) {
    const std::size_t n = static_cast<unsigned char>(in[0]) | (static_cast<std::size_t>(static_cast<unsigned char>(in[1])) << 8);
    in += 2;
    row.draft.websites.push_back(take(n));
  }
  row.draft.source = store_->sources[e.flags >> 4];
  row.codeDropped = (e.flags & rowCodeDropped) != 0;
  row.hadPasskey = (e.flags & rowHadPasskey) != 0;
  // After the last site the read position stands at the code text, which is why the sites have to
  // be taken first.
  if (e.flags & rowHasCode) {
    // The text read to this code when the row was added; reading it again gives the same.
    row.code = PasswordsImport::readCode(std::string_view(in, e.codeText), row.draft.title, row.draft.username);
    if (!row.code) platform::cannotHappen("an imported row's code text no longer reads");
  }
  return row;
}

void PasswordsImportRows::eraseIf(const std::function<bool(const PasswordsImportRow&)>& drop) {
  // A picking list drops positions only; the store it shares stays as it is.
  if (picking_) {
    std::erase_if(picks_, [&](std::uint32_t at) {
      PasswordsImportRows one;
      one.store_ = store_;
      one.picking_ = true;
      one.picks_ = {at};
      return drop(one[0]);
    });
    return;
  }
  if (!store_) return;
  auto& entries = own().entries;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (drop((*this)[i])) continue;
    // Entries can move down in place because they refer to blocks and whole rows by index; the
    // texts of dropped rows stay in the store.
    entries[kept++] = entries[i];
  }
  entries.resize(kept);
}

// Gives views into the store, good only while it lives and the row's texts stay in place.
// Username, password and first site are found by adding up lengths in the layout of pushCompact.
// Without a site the website is empty.
PasswordsImportRows::Keys PasswordsImportRows::keys(std::size_t i) const {
  const Entry& e = entry(i);
  if (e.flags & rowWhole) {
    const auto& d = store_->wholes[e.offset].draft;
    return {d.websites.empty() ? std::string_view() : std::string_view(d.websites.front()), d.username, d.password};
  }
  const char* in = bytesAt(e) + e.title;
  Keys k;
  k.username = {in, e.username};
  k.password = {in + e.username, e.password};
  if (e.sites > 0) {
    const char* site = in + e.username + e.password + e.notes;
    const std::size_t n =
        static_cast<unsigned char>(site[0]) | (static_cast<std::size_t>(static_cast<unsigned char>(site[1])) << 8);
    k.website = {site + 2, n};
  }
  return k;
}

std::int64_t PasswordsImportRows::line(std::size_t i) const {
  const Entry& e = entry(i);
  return e.flags & rowWhole ? store_->wholes[e.offset].line : e.line;
}

bool PasswordsImportRows::hasCode(std::size_t i) const {
  const Entry& e = entry(i);
  if (e.flags & rowWhole) return store_->wholes[e.offset].code.has_value();
  return (e.flags & rowHasCode) != 0;
}

bool PasswordsImportRows::hasNotes(std::size_t i) const {
  const Entry& e = entry(i);
  if (e.flags & rowWhole) return !store_->wholes[e.offset].draft.notes.empty();
  return e.notes != 0;
}

bool PasswordsImportRows::operator==(const PasswordsImportRows& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

// PasswordsImportSetAsides: one record an entry, read back from the place kept before it.

namespace {

constexpr std::size_t kAsideBlockBytes = 1 << 20;  // bytes of one block of records
// Records vary in length and most store their line as a difference, so entry i is reached by
// reading on from a kept place; 16 means at most 15 further reads.
constexpr std::size_t kAsideMarkEvery = 16;        // entries between two kept places
constexpr std::size_t kAsideLabelMost = 4096;      // bytes of a label copied into a record; a longer one moves whole

enum AsideBit : std::uint8_t { asideHasBytes = 16, asideHasKindText = 32 };
// The head of a row held in its record: which of its texts it holds, and its flags.
enum AsideRowBit : std::uint8_t {
  asideTitle = 4,
  asideUsername = 8,
  asidePassword = 16,
  asideNotes = 32,
  asideCodeDropped = 64,
  asideHadPasskey = 128
};

// Seven bits to a byte, lowest first, the top bit set on all but the last: 300 is stored as 0xAC
// 0x02. The reader, takeVarint, stops on the first byte without that bit and checks no end.
void putVarint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

std::uint64_t takeVarint(const char*& in) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*in++);
    v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return v;
  }
}

// Folds the sign into the lowest bit so that small steps back stay short: 0, -1, 1, -2 become 0,
// 1, 2, 3.
std::uint64_t zigzag(std::int64_t v) { return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63); }
std::int64_t unzigzag(std::uint64_t v) { return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1); }

}  // namespace

PasswordsImportSetAsides::PasswordsImportSetAsides(const std::vector<PasswordsImportSetAside>& list) {
  for (const auto& aside : list) push_back(aside);
}

PasswordsImportSetAsides::PasswordsImportSetAsides(std::initializer_list<PasswordsImportSetAside> list) {
  for (const auto& aside : list) push_back(aside);
}

// Adds the text when it is new, so asking can fill the table; past 64 texts it gives nothing, and
// push_back then stores the entry whole.
std::optional<std::uint32_t> PasswordsImportSetAsides::kindTextIndex(const std::string& text) {
  for (std::size_t i = 0; i < kindTexts_.size(); ++i)
    if (kindTexts_[i] == text) return static_cast<std::uint32_t>(i);
  if (kindTexts_.size() >= kAsideKindTextsMost) return std::nullopt;
  kindTexts_.push_back(text);
  return static_cast<std::uint32_t>(kindTexts_.size() - 1);
}

void PasswordsImportSetAsides::pushRecord(const Record& r) {
  std::string head;
  const bool marked = count_ % kAsideMarkEvery == 0;
  const std::string_view texts[] = {r.label, r.username, r.password, r.notes};
  std::size_t textBytes = 0;
  if (r.form == Form::inRecord) {
    std::uint8_t bits = static_cast<std::uint8_t>(Form::inRecord);
    for (std::size_t t = 0; t < 4; ++t)
      if (!texts[t].empty()) bits |= static_cast<std::uint8_t>(asideTitle << t);
    if (r.codeDropped) bits |= asideCodeDropped;
    if (r.hadPasskey) bits |= asideHadPasskey;
    head.push_back(static_cast<char>(bits));
    putVarint(head, zigzag(r.line - (marked ? 0 : lastLine_)));
    for (auto text : texts) {
      if (text.empty()) continue;
      putVarint(head, text.size());
      textBytes += text.size();
    }
  } else {
    head.push_back(static_cast<char>(static_cast<std::uint8_t>(r.form) | (r.kind << 2) | (r.bytes ? asideHasBytes : 0) |
                                     (r.kindText ? asideHasKindText : 0)));
    putVarint(head, zigzag(r.line - (marked ? 0 : lastLine_)));
    if (r.bytes) putVarint(head, r.bytes);
    if (r.kindText) putVarint(head, r.kindText);
    putVarint(head, r.form == Form::labelOnly ? r.label.size() : r.index);
    if (r.form == Form::labelOnly) textBytes = r.label.size();
  }
  // Head and texts go into one block, so readAt can take the label and the other texts as plain
  // views.
  const std::size_t bytes = head.size() + textBytes;
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < bytes) {
    blocks_.emplace_back();
    blocks_.back().reserve(std::max(kAsideBlockBytes, bytes));
  }
  auto& block = blocks_.back();
  if (marked) marks_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())});
  block += head;
  if (r.form == Form::labelOnly) block += r.label;
  if (r.form == Form::inRecord)
    for (auto text : texts) block += text;
  lastLine_ = r.line;
  ++count_;
}

// The argument before must be the line of the previous record, or 0 for a record at a kept place;
// otherwise the lines come out shifted. The place is moved past the record, ready for the next
// call, and the texts returned are views into blocks_.
PasswordsImportSetAsides::Record PasswordsImportSetAsides::readAt(Place& at, std::int64_t before) const {
  // A block ends where its last record ends: the next record starts the next block.
  if (at.offset >= blocks_[at.block].size()) at = {at.block + 1, 0};
  const char* start = blocks_[at.block].data() + at.offset;
  const char* in = start;
  const auto head = static_cast<std::uint8_t>(*in++);
  Record r;
  r.form = static_cast<Form>(head & 3);
  if (r.form == Form::inRecord) {
    r.kind = static_cast<std::uint8_t>(PasswordsImportSetAside::Reason::Case::missingWebsite);
    r.line = before + unzigzag(takeVarint(in));
    std::size_t sizes[4] = {};
    for (std::size_t t = 0; t < 4; ++t)
      if (head & (asideTitle << t)) sizes[t] = takeVarint(in);
    std::string_view* texts[] = {&r.label, &r.username, &r.password, &r.notes};
    for (std::size_t t = 0; t < 4; ++t) {
      *texts[t] = {in, sizes[t]};
      in += sizes[t];
    }
    r.codeDropped = (head & asideCodeDropped) != 0;
    r.hadPasskey = (head & asideHadPasskey) != 0;
    at.offset += static_cast<std::uint32_t>(in - start);
    return r;
  }
  r.kind = static_cast<std::uint8_t>((head >> 2) & 3);
  r.line = before + unzigzag(takeVarint(in));
  if (head & asideHasBytes) r.bytes = takeVarint(in);
  if (head & asideHasKindText) r.kindText = takeVarint(in);
  r.index = takeVarint(in);
  if (r.form == Form::labelOnly) {
    r.label = {in, static_cast<std::size_t>(r.index)};
    in += r.index;
    r.index = 0;
  }
  at.offset += static_cast<std::uint32_t>(in - start);
  return r;
}

PasswordsImportSetAsides::Record PasswordsImportSetAsides::record(std::size_t i) const {
  // For entry 35 this starts at the place kept for 32 and reads three records on.
  Place at = marks_[i / kAsideMarkEvery];
  Record r = readAt(at, 0);
  for (std::size_t k = i / kAsideMarkEvery * kAsideMarkEvery; k < i; ++k) r = readAt(at, r.line);
  return r;
}

// Says whether the record alone can give the entry back, so a value the record has no room for
// must equal what entryOf fills in. It also takes the first such row's source as the list's; rows
// from a different source go into one of the other forms.
bool PasswordsImportSetAsides::heldInRecord(const PasswordsImportSetAside& aside) {
  if (!aside.row || aside.reason.kind != PasswordsImportSetAside::Reason::Case::missingWebsite || aside.reason.bytes != 0 ||
      !aside.reason.kindText.empty())
    return false;
  const auto& row = *aside.row;
  const auto& d = row.draft;
  if (row.line != aside.line || row.code || d.codeID || !d.websites.empty() || d.title != aside.label) return false;
  if (!source_) source_ = d.source;
  return *source_ == d.source;
}

void PasswordsImportSetAsides::push_back(PasswordsImportSetAside aside) {
  Record r;
  r.line = aside.line;
  r.kind = static_cast<std::uint8_t>(aside.reason.kind);
  // A row without a site is mostly its few texts: the record holds them, no row entry.
  if (heldInRecord(aside)) {
    const auto& row = *aside.row;
    r.form = Form::inRecord;
    r.label = row.draft.title;
    r.username = row.draft.username;
    r.password = row.draft.password;
    r.notes = row.draft.notes;
    r.codeDropped = row.codeDropped;
    r.hadPasskey = row.hadPasskey;
    pushRecord(r);
    return;
  }
  // The label may be left out only if the row can supply it, and likewise the line.
  const bool rowAsLabel = !aside.row || (aside.row->line == aside.line && aside.row->draft.title == aside.label);
  const bool copied = rowAsLabel && aside.reason.bytes >= 0 && (aside.row || aside.label.size() <= kAsideLabelMost);
  const auto text = copied ? kindTextIndex(aside.reason.kindText) : std::nullopt;
  // The texts move into their place: a huge title is held once.
  if (!text) {
    r.form = Form::whole;
    r.index = wholes_.size();
    wholes_.push_back(std::move(aside));
  } else {
    r.bytes = static_cast<std::uint64_t>(aside.reason.bytes);
    r.kindText = *text;
    if (aside.row) {
      r.form = Form::withRow;
      r.index = rows_.size();
      rows_.push_back(std::move(*aside.row));
    } else {
      r.form = Form::labelOnly;
      r.label = aside.label;
    }
  }
  pushRecord(r);
}

PasswordsImportSetAside PasswordsImportSetAsides::entryOf(std::size_t i, const Record& r) const {
  PasswordsImportSetAside aside;
  if (r.form == Form::whole) {
    aside = wholes_[r.index];
  } else if (r.form == Form::inRecord) {
    aside.line = r.line;
    aside.label = std::string(r.label);
    aside.reason = {PasswordsImportSetAside::Reason::Case::missingWebsite, {}, 0};
    PasswordsImportRow row;
    row.line = r.line;
    row.draft.title = aside.label;
    row.draft.username = std::string(r.username);
    row.draft.password = std::string(r.password);
    row.draft.notes = std::string(r.notes);
    row.draft.source = *source_;
    row.codeDropped = r.codeDropped;
    row.hadPasskey = r.hadPasskey;
    aside.row = std::move(row);
  } else {
    aside.line = r.line;
    aside.reason = {static_cast<PasswordsImportSetAside::Reason::Case>(r.kind), kindTexts_[r.kindText],
                    static_cast<std::int64_t>(r.bytes)};
    if (r.form == Form::withRow) {
      aside.row = rows_[r.index];
      aside.label = aside.row->draft.title;
    } else {
      aside.label = std::string(r.label);
    }
  }
  // A dropped row is only hidden: the stored entry still holds it, and the label already taken
  // from it stays.
  if (auto found = dropped_.find(i); found != dropped_.end()) {
    aside.row.reset();
    aside.reason = found->second;
  }
  return aside;
}

PasswordsImportSetAside PasswordsImportSetAsides::operator[](std::size_t i) const { return entryOf(i, record(i)); }

void PasswordsImportSetAsides::dropRow(std::size_t i, PasswordsImportSetAside::Reason reason) {
  // The row stays where it is: its title is the label and its line the entry's.
  dropped_[i] = std::move(reason);
}

std::int64_t PasswordsImportSetAsides::line(std::size_t i) const { return record(i).line; }

void PasswordsImportSetAsides::forEach(
    const std::function<void(std::size_t, const PasswordsImportSetAside&)>& visit) const {
  Place at;
  std::int64_t before = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const auto r = readAt(at, i % kAsideMarkEvery == 0 ? 0 : before);
    before = r.line;
    visit(i, entryOf(i, r));
  }
}

void PasswordsImportSetAsides::sortByLine() {
  // The read sets entries aside in line order; those added after it come last. The sorted
  // run is walked once and the rest, sorted, merged into it.
  Place at;
  std::size_t run = 0;
  std::int64_t before = 0;
  for (; run < count_; ++run) {
    // The walk moves on only once the record is known to be in order, so after the break it still
    // stands at the first entry out of order.
    Place next = at;
    const auto r = readAt(next, run % kAsideMarkEvery == 0 ? 0 : before);
    if (run > 0 && r.line < before) break;
    before = r.line;
    at = next;
  }
  if (run == count_) return;
  std::vector<std::pair<Record, std::size_t>> rest;
  rest.reserve(count_ - run);
  for (std::size_t i = run; i < count_; ++i) {
    rest.emplace_back(readAt(at, i % kAsideMarkEvery == 0 ? 0 : before), i);
    before = rest.back().first.line;
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first.line < b.first.line; });
  PasswordsImportSetAsides sorted;
  // Records refer to rows, whole entries and reason texts by index, so these move over unsorted
  // and the indices stay right.
  sorted.rows_ = std::move(rows_);
  sorted.kindTexts_ = kindTexts_;
  sorted.wholes_ = std::move(wholes_);
  sorted.source_ = source_;
  // The labels' views are into this list's blocks, held until the end.
  auto put = [&](const Record& r, std::size_t was) {
    // The map is keyed by position, so the reason is filed under the position the record is about
    // to take.
    if (auto found = dropped_.find(was); found != dropped_.end()) sorted.dropped_[sorted.count_] = found->second;
    sorted.pushRecord(r);
  };
  auto next = rest.begin();
  Place walk;
  before = 0;
  for (std::size_t i = 0; i < run; ++i) {
    const auto r = readAt(walk, i % kAsideMarkEvery == 0 ? 0 : before);
    before = r.line;
    for (; next != rest.end() && next->first.line < r.line; ++next) put(next->first, next->second);
    put(r, i);
  }
  for (; next != rest.end(); ++next) put(next->first, next->second);
  *this = std::move(sorted);
}

bool PasswordsImportSetAsides::operator==(const PasswordsImportSetAsides& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

}  // namespace halvo
