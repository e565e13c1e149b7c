#include "passwords/import/PasswordsImportPlan.hpp"

#include <unordered_map>

#include "vault/UnicodeText.hpp"

namespace halvo {

namespace {

// The canonical hash is worked out once a key: the table asks for it again at every
// probe and rehash, and it reads the whole text each time.
struct RepeatKey {
  std::string website, username;
  std::size_t hash = canonicalHash(website) * 31 + canonicalHash(username);
  bool operator==(const RepeatKey& o) const {
    return hash == o.hash && canonicallyEqual(website, o.website) && canonicallyEqual(username, o.username);
  }
};
struct KeyHash {
  std::size_t operator()(const RepeatKey& k) const noexcept { return k.hash; }
};
struct Entry {
  std::optional<std::string> id;
  std::string password;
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
  std::unordered_map<RepeatKey, std::vector<Entry>, KeyHash> table;
  table.reserve(existing.size() + file.rows.size());
  auto seen = knownCodes;
  for (const auto& e : existing) table[RepeatKey{vaultKeyWebsite(e.website), e.username}].push_back({e.id, e.password});
  for (std::size_t i = 0; i < file.rows.size(); ++i) {
    const auto row = file.rows[i];
    auto [it, added] = table.try_emplace(
        RepeatKey{row.draft.websites.empty() ? std::string() : row.draft.websites.front(), row.draft.username});
    if (!added) {
      bool exact = false;
      for (const auto& entry : it->second) {
        if (entry.password == row.draft.password) {
          exact = true;
          break;
        }
      }
      if (exact) {
        plan.exactRepeats.pushFrom(file.rows, i);
        continue;
      }
      plan.nearRepeats.push_back({row, it->second.front().id, static_cast<std::int64_t>(plan.toAdd.size())});
    }
    if (row.code && seen.insert(row.code->duplicateKey()).second)
      plan.newCodeAt.insert(static_cast<std::int64_t>(plan.toAdd.size()));
    plan.toAdd.pushFrom(file.rows, i);
    it->second.push_back({std::nullopt, row.draft.password});
  }
  for (const auto& code : file.codeOnly) {
    if (seen.insert(code.duplicateKey()).second) plan.codeOnly.push_back(code);
    else plan.codeRepeats.push_back(code);
  }
  plan.file = std::move(file);
  return plan;
}

}  // namespace halvo
