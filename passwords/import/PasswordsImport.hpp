#pragma once
// Export files of other password managers read into login rows, set-aside entries and
// code-only items: the format told from the bytes, the CSV layouts, and the row building
// all readers share. Pure functions: the same bytes always read the same.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codes/OTPCode.hpp"
#include "passwords/import/PasswordsCSV.hpp"
#include "passwords/import/PasswordsImportRows.hpp"
#include "passwords/vault/PasswordsValues.hpp"
#include "platform/Bytes.hpp"
#include "platform/Result.hpp"

namespace halvo {

enum class PasswordsImportApp { applePasswords, onePassword, bitwarden, other };
inline constexpr std::array kAllPasswordsImportApps{PasswordsImportApp::applePasswords, PasswordsImportApp::onePassword,
                                                    PasswordsImportApp::bitwarden, PasswordsImportApp::other};
std::string_view toString(PasswordsImportApp app);
std::optional<PasswordsImportApp> passwordsImportAppFromString(std::string_view text);

struct PasswordsImportFile {
  PasswordsImportFormat format = PasswordsImportFormat::genericCSV;
  std::int64_t columns = 0;
  PasswordsImportRows rows;
  PasswordsImportSetAsides setAside;
  std::vector<OTPCode> codeOnly;
  bool operator==(const PasswordsImportFile&) const = default;

  struct Fields {
    std::string title;
    std::vector<std::string> websites;
    std::string username, password, notes, otp;
    bool hadPasskey = false;
  };
  void add(Fields fields, std::int64_t line, PasswordsImportFormat format, PasswordsDate date);
  std::int64_t rowsWithCodes() const;
  std::int64_t rowsWithNotes() const;
};

struct PasswordsImportFailure {
  enum class Case { notAnExport, unreadable, damaged, encrypted, tooLarge, empty, noMemory };
  Case kind = Case::unreadable;
  PasswordsImportApp app = PasswordsImportApp::other;  // notAnExport, encrypted
  std::string text;                                    // notAnExport missing, unreadable, damaged
  std::int64_t columns = 0;                            // notAnExport
  std::optional<PasswordsImportFormat> format;         // damaged, empty
  std::int64_t bytes = 0;                              // tooLarge
  bool operator==(const PasswordsImportFailure&) const = default;

  static PasswordsImportFailure notAnExport(PasswordsImportApp app, std::string missing, std::int64_t columns);
  static PasswordsImportFailure unreadable(std::string why);
  static PasswordsImportFailure damaged(std::optional<PasswordsImportFormat> format, std::string why);
  static PasswordsImportFailure encrypted(PasswordsImportApp app);
  static PasswordsImportFailure tooLarge(std::int64_t bytes);
  // The read or plan ran out of memory.
  static PasswordsImportFailure noMemory();
};

// The size limits of an import, in bytes.
constexpr std::int64_t passwordsImportZipLimit = 268'435'456;   // a whole zipped export
constexpr std::int64_t passwordsImportTextLimit = 67'108'864;   // a text export, and 1PUX "export.data"
constexpr std::int64_t passwordsImportRowBytesMost = 4'095;      // a row's title, username, password, notes and sites together

struct PasswordsImport {
  PasswordsImport() = delete;
  template <class T>
  using Result = platform::Result<T, PasswordsImportFailure>;

  static Result<PasswordsImportFile> read(platform::ByteView bytes, PasswordsImportApp app, PasswordsDate date);
  static Result<PasswordsImportFile> readCSV(std::string_view text, PasswordsImportApp app, PasswordsDate date);
  // Rows already parsed, header first. readCSV reads each row as the scan gives it instead.
  static PasswordsImportFile readMappedRows(const PasswordsCSVRows& rows, PasswordsImportFormat format,
                                            const PasswordsColumnMapping& mapping, PasswordsDate date);
  static PasswordsImportFile readBitwardenCSV(const PasswordsCSVRows& rows, PasswordsDate date);
  // One data row of a CSV export added to `file`: by the column mapping, or by Bitwarden's
  // named columns (`header` normalised).
  static void addMappedRow(PasswordsImportFile& file, std::span<const std::string_view> cells, std::int64_t line,
                           const PasswordsColumnMapping& mapping, PasswordsDate date);
  static void addBitwardenCSVRow(PasswordsImportFile& file, std::span<const std::string_view> cells,
                                 const std::vector<std::string>& header, std::int64_t line, PasswordsDate date);
  static Result<PasswordsImportFile> readOnePUX(platform::ByteView zip, PasswordsDate date);
  static Result<PasswordsImportFile> readBitwardenJSON(std::string_view json, PasswordsDate date);

  static std::string missingColumn(PasswordsImportApp app, const std::vector<std::string>& normalisedHeader);
  static bool isBlank(const PasswordsImportFile::Fields& fields);
  static std::optional<std::string> cleanWebsite(std::string_view website);
  static std::optional<OTPCode> readCode(std::string_view text, std::string_view issuer, std::string_view account);
  // The UTF-8 bytes of the draft's title, username, password, notes and every site together.
  static std::int64_t draftSize(const PasswordsLoginDraft& draft);
  // The field of the draft that the vault would refuse for its own limit, with its bytes
  // (its count for "websites"); none when every field fits.
  static std::optional<std::pair<std::string, std::int64_t>> fieldOverLimit(const PasswordsLoginDraft& draft);
  static std::string kindText(std::string_view type);
};

}  // namespace halvo
