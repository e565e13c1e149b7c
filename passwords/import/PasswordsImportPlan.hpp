#pragma once
// What an import will do, worked out before anything is written: logins to add, exact
// and near repeats of logins already here or earlier in the file, and which codes are new.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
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
  // The near repeats, each held as its places: a file of one site and user throughout has
  // a near repeat in every row.
  class NearRepeats {
   public:
    using const_iterator = PasswordsImportIndexIterator<NearRepeats, NearRepeat>;
    using iterator = const_iterator;
    using value_type = NearRepeat;
    std::size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }
    NearRepeat operator[](std::size_t i) const;
    NearRepeat front() const { return (*this)[0]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    // Row `row` of `rows`, the `index`th to add, repeating existing login `existing` (its
    // place among them, and its id) or an earlier row of the file.
    void push_back(const PasswordsImportRows& rows, std::size_t row, std::optional<std::uint32_t> existing,
                   const std::string& existingID, std::int64_t index);
    bool operator==(const NearRepeats& other) const;

   private:
    struct Place {
      std::uint32_t index = 0;  // in toAdd
      std::uint32_t id = 0;     // 1 + the place of its existing login's id in ids_; 0 for none
    };
    std::vector<Place> places_;
    PasswordsImportRows rows_;
    std::vector<std::string> ids_;
    std::unordered_map<std::uint32_t, std::uint32_t> idOfExisting_;
  };

  PasswordsImportFile file;
  std::int64_t existingRows = 0;
  PasswordsImportRows toAdd;
  std::set<std::int64_t> newCodeAt;
  std::vector<OTPCode> codeOnly;
  std::vector<OTPCode> codeRepeats;
  PasswordsImportRows exactRepeats;
  NearRepeats nearRepeats;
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
