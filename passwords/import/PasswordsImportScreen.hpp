#pragma once
// The values the password import screen reads: its preview, its refusals and the push
// events of an import run.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "codes/OTPCode.hpp"
#include "passwords/import/PasswordsImportRows.hpp"
#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

enum class PasswordsImportScreenSource { applePasswords, onePassword, bitwarden, other };
inline constexpr std::array kAllPasswordsImportScreenSources{
    PasswordsImportScreenSource::applePasswords, PasswordsImportScreenSource::onePassword,
    PasswordsImportScreenSource::bitwarden, PasswordsImportScreenSource::other};
std::string_view toString(PasswordsImportScreenSource source);
std::optional<PasswordsImportScreenSource> passwordsImportScreenSourceFromString(std::string_view text);

// The Trash would not take the export: the system's error, logged as its domain and code.
struct PasswordsRecycleError {
  std::error_code cause;
  std::string sentence() const { return std::string(cause.category().name()) + " " + std::to_string(cause.value()); }
  bool operator==(const PasswordsRecycleError&) const = default;
};

struct PasswordsImportScreenAside {
  enum class Reason { noWebsite, noPassword, notALogin, tooLarge };
  std::int64_t id = 0;
  std::string label;
  Reason reason = Reason::noPassword;
  std::optional<PasswordsLoginDraft> draft;
  bool operator==(const PasswordsImportScreenAside&) const = default;
};

// The set-aside entries as the screen reads them, held as compactly as the import's own:
// a file of rows without a website sets millions aside, each with its draft.
class PasswordsImportScreenAsides {
 public:
  using const_iterator = PasswordsImportIndexIterator<PasswordsImportScreenAsides, PasswordsImportScreenAside>;
  using iterator = const_iterator;
  using value_type = PasswordsImportScreenAside;

  PasswordsImportScreenAsides() = default;
  // The file's entries: each row's draft kept for a missing website or password.
  explicit PasswordsImportScreenAsides(PasswordsImportSetAsides file);

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  PasswordsImportScreenAside operator[](std::size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  void push_back(const PasswordsImportScreenAside& aside);
  bool operator==(const PasswordsImportScreenAsides& other) const;

 private:
  PasswordsImportSetAsides list_;
};

struct PasswordsImportScreenDated {
  enum class Case { saved, year, unknown };
  Case kind = Case::unknown;
  PasswordsDate saved;    // saved
  std::int64_t year = 0;  // year
  bool operator==(const PasswordsImportScreenDated&) const = default;
};

struct PasswordsImportScreenExact {
  std::string title;
  std::string siteHash;
  bool operator==(const PasswordsImportScreenExact&) const = default;
};

// The exact repeats as the screen reads them, each built from the plan's row it shares: a
// file of one row over and over holds millions of them.
class PasswordsImportScreenExacts {
 public:
  using const_iterator = PasswordsImportIndexIterator<PasswordsImportScreenExacts, PasswordsImportScreenExact>;
  using iterator = const_iterator;
  using value_type = PasswordsImportScreenExact;

  PasswordsImportScreenExacts() = default;
  explicit PasswordsImportScreenExacts(PasswordsImportRows rows) : rows_(std::move(rows)) {}

  std::size_t size() const { return rows_.size() + more_.size(); }
  bool empty() const { return size() == 0; }
  PasswordsImportScreenExact operator[](std::size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  void push_back(PasswordsImportScreenExact exact) { more_.push_back(std::move(exact)); }
  bool operator==(const PasswordsImportScreenExacts& other) const;

 private:
  PasswordsImportRows rows_;
  std::vector<PasswordsImportScreenExact> more_;  // added one by one, after the rows
};

struct PasswordsImportScreenNear {
  std::string id;
  std::int64_t index = 0;
  std::string existingLoginID;
  std::string title;
  std::string username;
  std::string siteHash;
  std::int64_t mineLength = 0;
  std::int64_t fileLength = 0;
  PasswordsImportScreenDated mineDated;
  bool operator==(const PasswordsImportScreenNear&) const = default;
};

struct PasswordsImportScreenPreview {
  PasswordsImportScreenSource source = PasswordsImportScreenSource::other;
  std::int64_t columns = 0;
  std::int64_t withCodes = 0;
  std::int64_t withNotes = 0;
  PasswordsImportDrafts toAdd;
  PasswordsImportScreenExacts exact;
  std::vector<PasswordsImportScreenNear> near;
  PasswordsImportScreenAsides setAside;
  std::int64_t accountRows = 0;
  std::map<std::int64_t, OTPCode> codes;
  std::set<std::int64_t> newCodeAt;
  std::vector<OTPCode> codeOnly;
  std::int64_t codeRepeats = 0;
  bool operator==(const PasswordsImportScreenPreview&) const = default;
};

struct PasswordsImportScreenPush {
  enum class Case { pushed, finished };
  Case kind = Case::pushed;
  std::int64_t pushed = 0;   // pushed
  std::int64_t batches = 0;  // finished
  std::int64_t http = 0;     // finished
  bool operator==(const PasswordsImportScreenPush&) const = default;
};

struct PasswordsImportScreenRefusal {
  enum class Case { notAnExport, empty, unreadable, damaged, encrypted, tooLarge, wrongKind, vanished, noMemory };
  Case kind = Case::unreadable;
  PasswordsImportScreenSource source = PasswordsImportScreenSource::other;  // notAnExport, encrypted
  std::string text;  // notAnExport missing, empty kind, unreadable, damaged, wrongKind
  std::vector<std::string> columns;  // notAnExport
  std::int64_t bytes = 0;            // tooLarge
  bool operator==(const PasswordsImportScreenRefusal&) const = default;
};

}  // namespace halvo
