#include "passwords/import/PasswordsImportPlan.hpp"

#include <cstdint>
#include <string_view>

#include "platform/UnicodeText.hpp"

namespace halvo {

namespace {

// The keys seen so far, each by the place of its first entry: the existing logins first,
// then the file's rows. The tables hold only places, 1 + the entry's (0 for a free slot),
// and read the texts where they are held (the file's rows, the existing logins and their
// cleaned sites), so a file of millions of rows takes a few bytes a row to plan.
using RepeatSlot = std::uint32_t;

std::size_t repeatKeyHash(std::string_view website, std::string_view username) {
  return platform::canonicalHash(website) * 31 + platform::canonicalHash(username);
}

// Site, user and password at once: an exact repeat is one look-up however many entries
// share its site and user. A password is text like the key: one typed composed and one
// typed decomposed are the same password.
std::size_t repeatExactHash(std::string_view website, std::string_view username, std::string_view password) {
  return repeatKeyHash(website, username) * 1'000'003 + platform::canonicalHash(password);
}

}  // namespace

PasswordsImportPlan::NearRepeat PasswordsImportPlan::NearRepeats::operator[](std::size_t i) const {
  const auto& place = places_[i];
  return {rows_[i], place.id == 0 ? std::nullopt : std::optional(ids_[place.id - 1]), place.index};
}

void PasswordsImportPlan::NearRepeats::push_back(const PasswordsImportRows& rows, std::size_t row,
                                                 std::optional<std::uint32_t> existing, const std::string& existingID,
                                                 std::int64_t index) {
  Place place;
  place.index = static_cast<std::uint32_t>(index);
  if (existing) {
    auto [at, added] = idOfExisting_.try_emplace(*existing, static_cast<std::uint32_t>(ids_.size()) + 1);
    if (added) ids_.push_back(existingID);
    place.id = at->second;
  }
  places_.push_back(place);
  rows_.pushFrom(rows, row);
}

bool PasswordsImportPlan::NearRepeats::operator==(const NearRepeats& other) const {
  if (size() != other.size()) return false;
  for (std::size_t i = 0; i < size(); ++i)
    if (!((*this)[i] == other[i])) return false;
  return true;
}

std::string PasswordsImportPlan::vaultKeyWebsite(const std::string& website) {
  auto clean = PasswordsImport::cleanWebsite(website);
  return clean ? *clean : website;
}

PasswordsImportPlan PasswordsImportPlan::build(PasswordsImportFile file,
                                               const std::vector<PasswordsImportExisting>& existing,
                                               std::int64_t existingRows,
                                               const std::unordered_set<OTPCode::DuplicateKey>& knownCodes) {
  PasswordsImportPlan plan;
  plan.existingRows = existingRows;
  std::vector<std::string> existingSites;
  existingSites.reserve(existing.size());
  for (const auto& login : existing) existingSites.push_back(vaultKeyWebsite(login.website));
  // A row of the site, user and password of the row before it is an exact repeat of that
  // one (which is in the tables, or an exact repeat of an entry that is), found without
  // them: the tables hold room only for the other rows, so a file of one row over and over
  // plans in a few bytes a row.
  auto likeTheRowBefore = [&file](std::size_t i) {
    if (i == 0) return false;
    const auto before = file.rows.keys(i - 1), now = file.rows.keys(i);
    return platform::sameBytes(before.website, now.website) && platform::sameBytes(before.username, now.username) &&
           platform::sameBytes(before.password, now.password);
  };
  // Entry e < existing.size() is an existing login, entry existing.size() + i row i of the
  // file. `firsts` holds each key's first entry, `entries` every entry by its key and
  // password; each at most three quarters full.
  std::size_t most = existing.size();
  for (std::size_t i = 0; i < file.rows.size(); ++i) most += likeTheRowBefore(i) ? 0 : 1;
  std::size_t slots = 16;
  while (slots * 3 < most * 4) slots *= 2;
  std::vector<RepeatSlot> firsts(slots), entries(slots);
  auto keyOf = [&](std::uint32_t e) -> std::pair<std::string_view, std::string_view> {
    if (e < existing.size()) return {existingSites[e], existing[e].username};
    const auto k = file.rows.keys(e - existing.size());
    return {k.website, k.username};
  };
  auto passwordOf = [&](std::uint32_t e) -> std::string_view {
    if (e < existing.size()) return existing[e].password;
    return file.rows.keys(e - existing.size()).password;
  };
  // The slot of the key's first entry, or the free slot where it would go.
  auto findFirst = [&](std::string_view website, std::string_view username) -> RepeatSlot& {
    for (std::size_t at = repeatKeyHash(website, username) & (slots - 1);; at = (at + 1) & (slots - 1)) {
      auto& slot = firsts[at];
      if (slot == 0) return slot;
      const auto [w, u] = keyOf(slot - 1);
      if (platform::canonicallyEqual(website, w) && platform::canonicallyEqual(username, u)) return slot;
    }
  };
  // The slot of an entry of the same key and password, or the free slot where it would go.
  auto findExact = [&](std::string_view website, std::string_view username, std::string_view password) -> RepeatSlot& {
    for (std::size_t at = repeatExactHash(website, username, password) & (slots - 1);; at = (at + 1) & (slots - 1)) {
      auto& slot = entries[at];
      if (slot == 0) return slot;
      if (!platform::canonicallyEqual(passwordOf(slot - 1), password)) continue;
      const auto [w, u] = keyOf(slot - 1);
      if (platform::canonicallyEqual(website, w) && platform::canonicallyEqual(username, u)) return slot;
    }
  };
  // The first entry of a key stays first: it names the login a near repeat repeats.
  auto join = [&](RepeatSlot& first, RepeatSlot& exact, std::uint32_t e) {
    if (first == 0) first = e + 1;
    if (exact == 0) exact = e + 1;
  };
  for (std::uint32_t e = 0; e < existing.size(); ++e) {
    const auto& login = existing[e];
    join(findFirst(existingSites[e], login.username), findExact(existingSites[e], login.username, login.password), e);
  }
  auto seen = knownCodes;
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    if (likeTheRowBefore(i)) {
      plan.exactRepeats.pushFrom(file.rows, i);
      continue;
    }
    const auto keys = file.rows.keys(i);
    auto& slot = findFirst(keys.website, keys.username);
    auto& exact = findExact(keys.website, keys.username, keys.password);
    if (slot != 0) {
      if (exact != 0) {
        plan.exactRepeats.pushFrom(file.rows, i);
        continue;
      }
      const auto first = slot - 1;
      const bool ofVault = first < existing.size();
      plan.nearRepeats.push_back(file.rows, i, ofVault ? std::optional(first) : std::nullopt,
                                 ofVault ? existing[first].id : std::string(), static_cast<std::int64_t>(plan.toAdd.size()));
    }
    if (file.rows.hasCode(i)) {
      if (seen.insert(file.rows[i].code->duplicateKey()).second)
        plan.newCodeAt.insert(static_cast<std::int64_t>(plan.toAdd.size()));
    }
    plan.toAdd.pushFrom(file.rows, i);
    join(slot, exact, static_cast<std::uint32_t>(existing.size() + i));
  }
  for (const auto& code : file.codeOnly) {
    if (seen.insert(code.duplicateKey()).second) plan.codeOnly.push_back(code);
    else plan.codeRepeats.push_back(code);
  }
  plan.file = std::move(file);
  return plan;
}

}  // namespace halvo
