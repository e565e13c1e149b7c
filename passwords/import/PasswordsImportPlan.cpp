#include "passwords/import/PasswordsImportPlan.hpp"

#include <cstdint>
#include <string_view>

#include "vault/UnicodeText.hpp"

namespace halvo {

namespace {

// The keys seen so far, each by the place of its first entry: the existing logins first,
// then the file's rows. The table holds only places, 1 + the entry's (0 for a free slot),
// and reads the texts where they are held (the file's rows, the existing logins and their
// cleaned sites), so a file of millions of rows takes a few bytes a row to plan.
using RepeatSlot = std::uint32_t;

std::size_t repeatKeyHash(std::string_view website, std::string_view username) {
  return canonicalHash(website) * 31 + canonicalHash(username);
}

}  // namespace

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
  // Entry e < existing.size() is an existing login, entry existing.size() + i row i of the
  // file. `next` links the other entries of a key after its first; the table, at most three
  // quarters full, holds each key's first entry.
  const std::size_t most = existing.size() + file.rows.size();
  std::vector<std::uint32_t> next(most, 0);  // 1 + the next entry under the same key; 0 for none
  std::size_t slots = 16;
  while (slots * 3 < most * 4) slots *= 2;
  std::vector<RepeatSlot> table(slots);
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
  auto find = [&](std::string_view website, std::string_view username) -> RepeatSlot& {
    for (std::size_t at = repeatKeyHash(website, username) & (slots - 1);; at = (at + 1) & (slots - 1)) {
      auto& slot = table[at];
      if (slot == 0) return slot;
      const auto [w, u] = keyOf(slot - 1);
      if (canonicallyEqual(website, w) && canonicallyEqual(username, u)) return slot;
    }
  };
  // The first entry of a key stays first: it names the login a near repeat repeats.
  auto join = [&](RepeatSlot& slot, std::uint32_t e) {
    if (slot == 0) {
      slot = e + 1;
      return;
    }
    next[e] = next[slot - 1];
    next[slot - 1] = e + 1;
  };
  for (std::uint32_t e = 0; e < existing.size(); ++e) join(find(existingSites[e], existing[e].username), e);
  auto seen = knownCodes;
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    const auto keys = file.rows.keys(i);
    auto& slot = find(keys.website, keys.username);
    std::optional<PasswordsImportRow> row;
    if (slot != 0) {
      bool exact = false;
      for (auto at = slot; at != 0; at = next[at - 1]) {
        if (passwordOf(at - 1) == keys.password) {
          exact = true;
          break;
        }
      }
      if (exact) {
        plan.exactRepeats.pushFrom(file.rows, i);
        continue;
      }
      const auto first = slot - 1;
      row = file.rows[i];
      plan.nearRepeats.push_back(
          {*row, first < existing.size() ? std::optional(existing[first].id) : std::nullopt,
           static_cast<std::int64_t>(plan.toAdd.size())});
    }
    if (file.rows.hasCode(i)) {
      if (!row) row = file.rows[i];
      if (seen.insert(row->code->duplicateKey()).second)
        plan.newCodeAt.insert(static_cast<std::int64_t>(plan.toAdd.size()));
    }
    plan.toAdd.pushFrom(file.rows, i);
    join(slot, static_cast<std::uint32_t>(existing.size() + i));
  }
  for (const auto& code : file.codeOnly) {
    if (seen.insert(code.duplicateKey()).second) plan.codeOnly.push_back(code);
    else plan.codeRepeats.push_back(code);
  }
  plan.file = std::move(file);
  return plan;
}

}  // namespace halvo
