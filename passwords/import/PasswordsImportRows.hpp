#pragma once
// The login rows an import read, held compactly: an export of millions of short rows would
// take some 400 bytes a row as whole rows, twenty times the file. Each row's texts sit
// one after another in blocks of bytes, with a small fixed entry of lengths; the whole
// row is built only when it is asked for.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codes/OTPCode.hpp"
#include "passwords/vault/PasswordsValues.hpp"

namespace halvo {

struct PasswordsImportRow {
  std::int64_t line = 0;
  PasswordsLoginDraft draft;
  std::optional<OTPCode> code;
  bool codeDropped = false;
  bool hadPasskey = false;
  bool operator==(const PasswordsImportRow&) const = default;
};

// Walks a compact list by index, building each value as it is read.
template <class List, class Value>
class PasswordsImportIndexIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using reference = Value;
  using pointer = void;
  PasswordsImportIndexIterator() = default;
  PasswordsImportIndexIterator(const List* list, std::size_t at) : list_(list), at_(at) {}
  Value operator*() const { return (*list_)[at_]; }
  PasswordsImportIndexIterator& operator++() {
    ++at_;
    return *this;
  }
  PasswordsImportIndexIterator operator++(int) {
    auto before = *this;
    ++at_;
    return before;
  }
  difference_type operator-(const PasswordsImportIndexIterator& o) const {
    return static_cast<difference_type>(at_) - static_cast<difference_type>(o.at_);
  }
  bool operator==(const PasswordsImportIndexIterator& o) const { return at_ == o.at_; }

 private:
  const List* list_ = nullptr;
  std::size_t at_ = 0;
};

class PasswordsImportRows {
 public:
  using const_iterator = PasswordsImportIndexIterator<PasswordsImportRows, PasswordsImportRow>;
  using iterator = const_iterator;
  using value_type = PasswordsImportRow;

  PasswordsImportRows() = default;
  PasswordsImportRows(const std::vector<PasswordsImportRow>& rows);  // NOLINT: a list of rows is one
  PasswordsImportRows(std::initializer_list<PasswordsImportRow> rows);

  std::size_t size() const { return picking_ ? picks_.size() : store_ ? store_->entries.size() : 0; }
  bool empty() const { return size() == 0; }
  // The whole row, built from its texts.
  PasswordsImportRow operator[](std::size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(const PasswordsImportRow& row);
  void push_back(PasswordsImportRow&& row);
  // A row the reader built, whose code (if any) was read from `codeText` with its own
  // title and user name: the text is kept in place of the code, read again when asked.
  void pushRead(const PasswordsImportRow& row, std::string_view codeText);
  // Row `i` of `other`. An empty list, or one that already picks rows of `other`, holds
  // only the row's place and shares `other`'s texts; any other copies them as they are held.
  void pushFrom(const PasswordsImportRows& other, std::size_t i);
  // Drops the rows `drop` says to, keeping the others in their order.
  void eraseIf(const std::function<bool(const PasswordsImportRow&)>& drop);

  // Parts of a row that need no whole row built. The views last while the list is not
  // changed.
  struct Keys {
    std::string_view website, username, password;  // website: the first, "" when none
  };
  Keys keys(std::size_t i) const;
  std::int64_t line(std::size_t i) const;
  bool hasCode(std::size_t i) const;
  bool hasNotes(std::size_t i) const;

  bool operator==(const PasswordsImportRows& other) const;

 private:
  struct Entry {
    std::uint32_t block = 0, offset = 0;  // where its texts start; for a row kept whole, its index in wholes_
    std::int32_t line = 0;
    std::uint16_t title = 0, username = 0, password = 0, notes = 0, codeText = 0;  // bytes of each
    std::uint8_t sites = 0;                                                      // count, each led by its length
    std::uint8_t flags = 0;  // the low bits flags, the high four the source's index in the store's sources
  };
  // The entries and their texts. Lists copied from one another, or that pick rows of
  // another, share one store; a list that changes gets a store of its own first.
  struct Store {
    std::deque<Entry> entries;
    std::vector<std::string> blocks;
    std::vector<PasswordsImportRow> wholes;
    std::vector<PasswordsSource> sources;  // the few sources of the compact rows: one file's rows share one
  };
  Store& own();
  const Entry& entry(std::size_t i) const;
  bool fits(const PasswordsImportRow& row, std::string_view codeText) const;
  void pushCompact(const PasswordsImportRow& row, std::string_view codeText, bool codeFromText);
  // Whether the last entry is compact and its texts are those `e` and `d` would hold.
  bool sameTextsAsLast(const Entry& e, const PasswordsLoginDraft& d, std::string_view codeText) const;
  void pushWhole(PasswordsImportRow row);
  void copyFrom(const PasswordsImportRows& other, std::size_t i);
  char* room(std::size_t bytes, Entry& e);
  const char* bytesAt(const Entry& e) const;

  std::shared_ptr<Store> store_;  // none until the first row
  // When picking_: this list's rows, as places in the store's entries. A deque grows without
  // moving: a vector of millions of exact repeats was held one and a half times over while it grew.
  std::deque<std::uint32_t> picks_;
  bool picking_ = false;
  std::optional<std::size_t> sourceIndex(const PasswordsSource& source) const;
};

// The drafts of rows, held as the rows are: a preview of millions of logins took some 250
// bytes a draft as whole drafts. Each draft is built when it is asked for.
class PasswordsImportDrafts {
 public:
  using const_iterator = PasswordsImportIndexIterator<PasswordsImportDrafts, PasswordsLoginDraft>;
  using iterator = const_iterator;
  using value_type = PasswordsLoginDraft;

  PasswordsImportDrafts() = default;
  explicit PasswordsImportDrafts(PasswordsImportRows rows) : rows_(std::move(rows)) {}

  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  PasswordsLoginDraft operator[](std::size_t i) const { return rows_[i].draft; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  void push_back(PasswordsLoginDraft draft) {
    PasswordsImportRow row;
    row.draft = std::move(draft);
    rows_.push_back(std::move(row));
  }
  bool operator==(const PasswordsImportDrafts& other) const = default;

 private:
  PasswordsImportRows rows_;
};

struct PasswordsImportSetAside {
  struct Reason {
    enum class Case { notALogin, tooLarge, missingWebsite, missingPassword };
    Case kind = Case::missingPassword;
    std::string kindText;    // notALogin; for tooLarge, the one field over its own limit ("password", "websites"...)
    std::int64_t bytes = 0;  // tooLarge: the row's bytes, or that field's bytes (its count for "websites")
    bool operator==(const Reason&) const = default;
  };
  std::int64_t line = 0;
  std::string label;
  Reason reason;
  std::optional<PasswordsImportRow> row;  // missingWebsite only
  bool operator==(const PasswordsImportSetAside&) const = default;
};


// The entries an import set aside, held more compactly than its rows: a file of two-byte
// rows without a password sets a million of them aside for each two megabytes, and one of
// one-byte passwords without a site a million rows.
class PasswordsImportSetAsides {
 public:
  using const_iterator = PasswordsImportIndexIterator<PasswordsImportSetAsides, PasswordsImportSetAside>;
  using iterator = const_iterator;
  using value_type = PasswordsImportSetAside;

  PasswordsImportSetAsides() = default;
  PasswordsImportSetAsides(const std::vector<PasswordsImportSetAside>& list);  // NOLINT: a list of entries is one
  PasswordsImportSetAsides(std::initializer_list<PasswordsImportSetAside> list);

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  PasswordsImportSetAside operator[](std::size_t i) const;
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  void push_back(PasswordsImportSetAside aside);
  // Entry `i` keeps its line and label, no longer its row, set aside for `reason`.
  void dropRow(std::size_t i, PasswordsImportSetAside::Reason reason);
  // In line order, entries of one line in the order they came.
  void sortByLine();
  std::int64_t line(std::size_t i) const;
  // Every entry in order, each read once: walking by index reads each from the place
  // kept before it.
  void forEach(const std::function<void(std::size_t, const PasswordsImportSetAside&)>& visit) const;

  bool operator==(const PasswordsImportSetAsides& other) const;

 private:
  // inRecord: a row without a site, set aside for it, whose texts the record holds itself,
  // its title the label.
  enum class Form : std::uint8_t { labelOnly, withRow, whole, inRecord };
  // One entry as its record holds it; the views last while the list is not changed.
  struct Record {
    Form form = Form::labelOnly;
    std::uint8_t kind = 0;  // a PasswordsImportSetAside::Reason::Case
    std::uint64_t bytes = 0;
    std::uint64_t kindText = 0;  // index in kindTexts_
    std::int64_t line = 0;
    std::string_view label;  // labelOnly; inRecord: the title
    std::uint64_t index = 0;  // withRow: in rows_; whole: in wholes_
    std::string_view username, password, notes;  // inRecord
    bool codeDropped = false, hadPasskey = false;  // inRecord
  };
  bool heldInRecord(const PasswordsImportSetAside& aside);
  struct Place {
    std::uint32_t block = 0, offset = 0;
  };
  std::optional<std::uint32_t> kindTextIndex(const std::string& text);
  void pushRecord(const Record& r);
  // Record `i`, read from the place kept before it.
  Record record(std::size_t i) const;
  // Reads the record at `at` whose entry comes after one of line `before`, and moves past it.
  Record readAt(Place& at, std::int64_t before) const;
  PasswordsImportSetAside entryOf(std::size_t i, const Record& r) const;

  // Each entry one record, one after another in blocks: a byte of its form and kind, its
  // line as a step from the entry before, then what its form holds. The place of every
  // few entries is kept: an entry is read from the place before it.
  std::vector<std::string> blocks_;
  std::vector<Place> marks_;
  std::size_t count_ = 0;
  std::int64_t lastLine_ = 0;
  PasswordsImportRows rows_;  // the rows of the entries set aside with theirs
  std::vector<std::string> kindTexts_;
  std::vector<PasswordsImportSetAside> wholes_;
  std::optional<PasswordsSource> source_;  // of every row held in its record: one file's rows share one
  // Entries whose row was let go, with the reason that replaced theirs: a few large rows.
  std::map<std::size_t, PasswordsImportSetAside::Reason> dropped_;
};

}  // namespace halvo
