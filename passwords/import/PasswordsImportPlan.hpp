#pragma once
// What an import will do, worked out before anything is written: logins to add, exact
// and near repeats of logins already here or earlier in the file, and which codes are new.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "passwords/import/PasswordsImport.hpp"

namespace halvo {

struct PasswordsImportExisting {
  std::string id;
  std::string website;  // the first stored website as stored
  std::string username;
  std::string password;
  bool operator==(const PasswordsImportExisting&) const = default;
};

struct PasswordsImportPlan {
  struct NearRepeat {
    PasswordsImportRow row;
    std::optional<std::string> existingLoginID;
    std::int64_t index = 0;  // the row's place in toAdd
    bool operator==(const NearRepeat&) const = default;
  };

  PasswordsImportFile file;
  std::int64_t existingRows = 0;
  PasswordsImportRows toAdd;
  std::set<std::int64_t> newCodeAt;
  std::vector<OTPCode> codeOnly;
  std::vector<OTPCode> codeRepeats;
  PasswordsImportRows exactRepeats;
  std::vector<NearRepeat> nearRepeats;
  bool operator==(const PasswordsImportPlan&) const = default;

  // A vault login is keyed by its first website cleaned as rows' websites are (the text
  // itself when it cleans to nothing), so a login saved from a browser with a whole
  // address meets the imported row of the same host.
  static PasswordsImportPlan build(PasswordsImportFile file, const std::vector<PasswordsImportExisting>& existing,
                                   std::int64_t existingRows,
                                   const std::unordered_set<OTPCode::DuplicateKey>& knownCodes);
  static std::string vaultKeyWebsite(const std::string& website);
};

}  // namespace halvo
