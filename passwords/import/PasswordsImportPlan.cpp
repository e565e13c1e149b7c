#include "passwords/import/PasswordsImportPlan.hpp"

#include <unordered_map>

#include "vault/UnicodeText.hpp"

namespace halvo {

namespace {

struct RepeatKey {
  std::string website, username;
  bool operator==(const RepeatKey& o) const {
    return canonicallyEqual(website, o.website) && canonicallyEqual(username, o.username);
  }
};
struct KeyHash {
  std::size_t operator()(const RepeatKey& k) const noexcept {
    return canonicalHash(k.website) * 31 + canonicalHash(k.username);
  }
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
  auto seen = knownCodes;
  for (const auto& e : existing) table[RepeatKey{vaultKeyWebsite(e.website), e.username}].push_back({e.id, e.password});
  for (const auto& row : file.rows) {
    RepeatKey key{row.draft.websites.empty() ? std::string() : row.draft.websites.front(), row.draft.username};
    auto it = table.find(key);
    if (it != table.end()) {
      bool exact = false;
      for (const auto& entry : it->second) {
        if (entry.password == row.draft.password) {
          exact = true;
          break;
        }
      }
      if (exact) {
        plan.exactRepeats.push_back(row);
        continue;
      }
      plan.nearRepeats.push_back({row, it->second.front().id});
    }
    if (row.code && seen.insert(row.code->duplicateKey()).second)
      plan.newCodeAt.insert(static_cast<std::int64_t>(plan.toAdd.size()));
    plan.toAdd.push_back(row);
    table[key].push_back({std::nullopt, row.draft.password});
  }
  for (const auto& code : file.codeOnly) {
    if (seen.insert(code.duplicateKey()).second) plan.codeOnly.push_back(code);
    else plan.codeRepeats.push_back(code);
  }
  plan.file = std::move(file);
  return plan;
}

}  // namespace halvo
