#include "passwords/import/PasswordsImportPlan.hpp"

#include <unordered_map>
#include <string_view>

#include "vault/UnicodeText.hpp"

namespace halvo {

namespace {

// The tables see the texts where they are held (the file's rows, the existing logins and
// their cleaned sites), so a file of millions of rows is not copied into them again. The
// canonical hash is worked out once a key: the table asks for it at every probe and rehash.
struct RepeatKey {
  std::string_view website, username;
  std::size_t hash = canonicalHash(website) * 31 + canonicalHash(username);
  bool operator==(const RepeatKey& o) const {
    return hash == o.hash && canonicallyEqual(website, o.website) && canonicallyEqual(username, o.username);
  }
};
struct KeyHash {
  std::size_t operator()(const RepeatKey& k) const noexcept { return k.hash; }
};
// The passwords seen under one key, as a list through `next`, the first seen first.
struct Entry {
  std::string_view password;
  std::int32_t existing = -1;  // the existing login's index; -1 for a row of the file
  std::int32_t next = -1;
};
struct Seen {
  std::int32_t first = -1, last = -1;
};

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
  std::unordered_map<RepeatKey, Seen, KeyHash> table;
  std::vector<Entry> entries;
  table.reserve(existing.size() + file.rows.size());
  entries.reserve(existing.size() + file.rows.size());
  auto add = [&entries](Seen& seen, std::string_view password, std::int32_t existingAt) {
    const auto at = static_cast<std::int32_t>(entries.size());
    entries.push_back({password, existingAt, -1});
    if (seen.last >= 0) entries[static_cast<std::size_t>(seen.last)].next = at;
    else seen.first = at;
    seen.last = at;
  };
  auto seen = knownCodes;
  std::vector<std::string> existingSites;
  existingSites.reserve(existing.size());
  for (std::size_t e = 0; e < existing.size(); ++e) {
    existingSites.push_back(vaultKeyWebsite(existing[e].website));
    add(table[RepeatKey{existingSites.back(), existing[e].username}], existing[e].password, static_cast<std::int32_t>(e));
  }
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    const auto keys = file.rows.keys(i);
    auto [it, added] = table.try_emplace(RepeatKey{keys.website, keys.username});
    std::optional<PasswordsImportRow> row;
    if (!added) {
      bool exact = false;
      for (auto at = it->second.first; at >= 0; at = entries[static_cast<std::size_t>(at)].next) {
        if (entries[static_cast<std::size_t>(at)].password == keys.password) {
          exact = true;
          break;
        }
      }
      if (exact) {
        plan.exactRepeats.pushFrom(file.rows, i);
        continue;
      }
      const auto& first = entries[static_cast<std::size_t>(it->second.first)];
      row = file.rows[i];
      plan.nearRepeats.push_back(
          {*row, first.existing >= 0 ? std::optional(existing[static_cast<std::size_t>(first.existing)].id) : std::nullopt,
           static_cast<std::int64_t>(plan.toAdd.size())});
    }
    if (file.rows.hasCode(i)) {
      if (!row) row = file.rows[i];
      if (seen.insert(row->code->duplicateKey()).second)
        plan.newCodeAt.insert(static_cast<std::int64_t>(plan.toAdd.size()));
    }
    plan.toAdd.pushFrom(file.rows, i);
    add(it->second, keys.password, -1);
  }
  for (const auto& code : file.codeOnly) {
    if (seen.insert(code.duplicateKey()).second) plan.codeOnly.push_back(code);
    else plan.codeRepeats.push_back(code);
  }
  plan.file = std::move(file);
  return plan;
}

}  // namespace halvo
