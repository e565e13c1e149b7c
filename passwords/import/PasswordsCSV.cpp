/*
 * Splits comma-separated text into rows in one forward scan and finds the login columns in a
 * header row. The quoting, line-end and cell-count rules sit in scan, which hands each finished
 * row to a callback; parse collects those rows, and parseData checks raw bytes before passing them
 * to it. The column side works on normalised headers: normalisedHeader keeps one entry per cell,
 * so a position found there, by cell or by PasswordsColumnMapping, is also the position in the
 * data rows.
 */
#include "passwords/import/PasswordsCSV.hpp"

#include "platform/Result.hpp"
#include "platform/UnicodeText.hpp"

namespace halvo {

platform::Result<void, PasswordsCSV::Failure> PasswordsCSV::scan(std::string_view text, const RowVisitor& visit) {
  // Every character that steers the scan is ASCII, so the UTF-8 bytes are scanned as
  // they stand: no multi-byte sequence holds a byte below 0x80. One row's unescaped
  // cells are gathered in one buffer, reused for the next row.
  std::string buffer;
  // Offsets rather than views, since the buffer may move while it grows; endRow turns them into
  // views once the row is complete.
  std::vector<std::size_t> ends;  // where each finished cell of the row ends in `buffer`
  std::vector<std::string_view> cells;
  bool quoted = false, openedWithQuote = false, rowHadQuoted = false, inQuotes = false;
  std::int64_t line = 1, recordStart = 1;
  const std::size_t n = text.size();
  auto cellEmpty = [&] { return buffer.size() == (ends.empty() ? 0 : ends.back()); };
  auto endRow = [&] {
    ends.push_back(buffer.size());
    // A line with nothing on it is no row, but a line holding only "" is one: its cell was quoted,
    // so it is visited as a single empty cell.
    const bool blank = ends.size() == 1 && buffer.empty() && !quoted && !rowHadQuoted;
    if (!blank) {
      cells.clear();
      std::size_t start = 0;
      for (auto end : ends) {
        cells.emplace_back(buffer.data() + start, end - start);
        start = end;
      }
      visit(cells);
    }
    buffer.clear();
    ends.clear();
    quoted = openedWithQuote = rowHadQuoted = false;
  };
  // The end of the run of plain bytes from `i`: up to the next byte that steers the scan.
  auto plainRun = [&](std::size_t i, bool inside) {
    while (i < n) {
      const char b = text[i];
      if (b == '"' || b == '\n' || b == '\r' || (!inside && b == ',')) break;
      ++i;
    }
    return i;
  };
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (inQuotes) {
      if (c == '"') {
        // A doubled quote inside quotes stands for one, so "a""b" gives a"b. The second is skipped
        // here, or it would close the cell.
        if (i + 1 < n && text[i + 1] == '"') {
          buffer.push_back('"');
          ++i;
        } else {
          inQuotes = false;
        }
      } else if (c == '\n') {
        buffer.push_back(c);
        ++line;
      } else if (c == '\r') {
        buffer.push_back(c);
        if (!(i + 1 < n && text[i + 1] == '\n')) ++line;
      } else {
        const std::size_t end = plainRun(i, true);
        buffer.append(text.data() + i, end - i);
        i = end - 1;
      }
      continue;
    }
    switch (c) {
      case '\r':
        if (i + 1 < n && text[i + 1] == '\n') ++i;
        [[fallthrough]];
      case '\n':
        endRow();
        ++line;
        recordStart = line;
        break;
      case '"':
        // A quote opens a quoted cell only at the cell's start; in ab"c it is kept as text. Text
        // after a closing quote joins the same cell, so "a"b reads as ab.
        if (cellEmpty() && !openedWithQuote) {
          quoted = openedWithQuote = true;
          inQuotes = true;
        } else {
          buffer.push_back(c);
        }
        break;
      case ',':
        // The finished cells are counted in ends: with 4,095 of them this comma closes the 4,096th
        // and would open one more, so a row of exactly passwordsCSVCellsMost cells still passes.
        if (ends.size() + 1 >= passwordsCSVCellsMost)
          return std::unexpected(Failure{Failure::Case::tooManyCells, recordStart});
        ends.push_back(buffer.size());
        if (quoted) rowHadQuoted = true;
        quoted = openedWithQuote = false;
        break;
      default: {
        const std::size_t end = plainRun(i, false);
        buffer.append(text.data() + i, end - i);
        i = end - 1;
      }
    }
  }
  if (inQuotes) return std::unexpected(Failure{Failure::Case::unclosedQuote, recordStart});
  // A last row without a line break is given below; after a final line break nothing is open and
  // the scan ends here.
  if (buffer.empty() && ends.empty() && !quoted) return {};
  endRow();
  return {};
}

platform::Result<PasswordsCSVRows, PasswordsCSV::Failure> PasswordsCSV::parse(std::string_view text) {
  PasswordsCSVRows rows;
  auto scanned = scan(text, [&rows](std::span<const std::string_view> cells) {
    rows.emplace_back(cells.begin(), cells.end());
  });
  if (!scanned) return std::unexpected(scanned.error());
  return rows;
}

platform::Result<PasswordsCSVRows, PasswordsCSV::Failure> PasswordsCSV::parseData(platform::ByteView bytes) {
  if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) bytes = bytes.subspan(3);
  if (!platform::isValidUTF8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) return std::unexpected(Failure{Failure::Case::notText, 0});
  return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string PasswordsCSV::normalised(std::string_view cell) { return platform::lowercased(platform::trimmed(cell)); }

std::vector<std::string> PasswordsCSV::normalisedHeader(const std::vector<std::string>& header) {
  const std::vector<std::string_view> cells(header.begin(), header.end());
  return normalisedHeader(std::span<const std::string_view>(cells));
}

std::vector<std::string> PasswordsCSV::normalisedHeader(std::span<const std::string_view> header) {
  std::vector<std::string> out;
  out.reserve(header.size());
  for (auto h : header) {
    // The size is tested before lower-casing, so a huge cell is not copied. The empty string still
    // takes its place, which keeps later cells at their column index.
    const auto kept = platform::trimmed(h);
    out.push_back(kept.size() > passwordsCSVHeaderCellBytesMost ? std::string() : platform::lowercased(kept));
  }
  return out;
}

std::string PasswordsCSV::cell(std::string_view name, const std::vector<std::string>& row,
                               const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return i < row.size() ? row[i] : std::string();
  }
  return {};
}

std::string PasswordsCSV::cell(std::string_view name, std::span<const std::string_view> row,
                               const std::vector<std::string>& header) {
  for (std::size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return i < row.size() ? std::string(row[i]) : std::string();
  }
  return {};
}

bool PasswordsCSV::headerHasAll(const std::vector<std::string_view>& names, const std::set<std::string>& header) {
  for (auto name : names) {
    if (!header.contains(std::string(name))) return false;
  }
  return true;
}

// Compared with normalised cells, so the names have to be in lower case; the six lists follow the
// order of the fields array in fromNormalised.
const std::array<std::vector<std::string_view>, 6> PasswordsColumnMapping::headerNames = {{
    {"title", "name", "account", "item", "entry"},
    {"url", "website", "login_uri", "uri", "web site", "site", "address", "hostname", "login url"},
    {"username", "login_username", "user name", "user", "login", "email", "e-mail", "login name"},
    {"password", "login_password", "pass", "passwd"},
    {"notes", "note", "extra", "comments", "comment"},
    {"otpauth", "login_totp", "totp", "otp", "one-time password", "2fa", "otp auth"},
}};

PasswordsColumnMapping PasswordsColumnMapping::fromHeader(const std::vector<std::string>& header) {
  return fromNormalised(PasswordsCSV::normalisedHeader(header));
}

PasswordsColumnMapping PasswordsColumnMapping::fromNormalised(const std::vector<std::string>& cells) {
  auto find = [&cells](const std::vector<std::string_view>& names) -> std::optional<std::int64_t> {
    // Names form the outer loop, so preference outranks position: for the header uri,url the
    // website is column 1, since url comes earlier in the list. Of two columns with the same name
    // the left one is taken.
    for (auto name : names) {
      for (std::size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] == name) return static_cast<std::int64_t>(i);
      }
    }
    return std::nullopt;
  };
  PasswordsColumnMapping m;
  std::optional<std::int64_t>* fields[] = {&m.title, &m.website, &m.username, &m.password, &m.notes, &m.otpauth};
  for (std::size_t f = 0; f < headerNames.size(); ++f) *fields[f] = find(headerNames[f]);
  return m;
}

}  // namespace halvo
