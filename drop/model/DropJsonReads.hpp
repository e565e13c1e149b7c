#pragma once
// Reading Drop's JSON forms field by field without exceptions: each reader gives the value
// or the words of the first field that is wrong. Only for the sources that read JSON.
#include <cstdint>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "drop/model/DropRecords.hpp"

namespace halvo {

template <class T>
using DropRead = platform::Result<T, DropTextError>;

inline std::unexpected<DropTextError> dropReadRefuse(std::initializer_list<std::string_view> pieces) {
  std::string words;
  for (std::string_view piece : pieces) words += piece;
  return std::unexpected(DropTextError{DropTextError::Kind::wrongField, std::move(words)});
}

// Takes a record's fields one by one: the takes chain with && and the chain stops at the
// first field that does not read, whose failure it keeps.
class DropReadFields {
 public:
  template <class Field, class T>
  bool operator()(Field& field, DropRead<T> read) {
    if (!read) {
      failure_ = std::move(read.error());
      return false;
    }
    field = std::move(*read);
    return true;
  }
  std::unexpected<DropTextError> failure() { return std::unexpected(std::move(failure_)); }

 private:
  DropTextError failure_{DropTextError::Kind::wrongField, {}};
};

inline DropRead<const nlohmann::json*> dropReadMember(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return dropReadRefuse({"expected an object"});
  auto it = j.find(key);
  if (it == j.end()) return dropReadRefuse({"key '", key, "' not found"});
  return &*it;
}
// None for a missing key or a null.
inline DropRead<const nlohmann::json*> dropReadOptionalMember(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return dropReadRefuse({"expected an object"});
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

// Readers of one value; `key` names it in the words.
inline DropRead<std::string> dropReadText(const nlohmann::json& v, const char* key) {
  if (!v.is_string()) return dropReadRefuse({"'", key, "' is not a string"});
  return v.get<std::string>();
}
inline DropRead<std::int64_t> dropReadInteger(const nlohmann::json& v, const char* key) {
  if (!v.is_number_integer()) return dropReadRefuse({"'", key, "' is not an integer"});
  return v.get<std::int64_t>();
}
inline DropRead<bool> dropReadFlag(const nlohmann::json& v, const char* key) {
  if (!v.is_boolean()) return dropReadRefuse({"'", key, "' is not a boolean"});
  return v.get<bool>();
}
template <class T>
DropRead<T> dropReadRecord(const nlohmann::json& v, const char*) {
  return dropDecode<T>(v);
}

// A list whose every item `read` reads; `key` names the list in the words.
template <class T>
DropRead<std::vector<T>> dropReadList(const nlohmann::json& v, const char* key,
                                      DropRead<T> (*read)(const nlohmann::json&, const char*)) {
  if (!v.is_array()) return dropReadRefuse({"'", key, "' is not a list"});
  std::vector<T> out;
  for (const nlohmann::json& item : v) {
    auto value = read(item, key);
    if (!value) return std::unexpected(std::move(value.error()));
    out.push_back(std::move(*value));
  }
  return out;
}

// A record's member `key`, as `read` reads it.
template <class T>
DropRead<T> dropReadAt(const nlohmann::json& j, const char* key, DropRead<T> (*read)(const nlohmann::json&, const char*)) {
  auto v = dropReadMember(j, key);
  if (!v) return std::unexpected(std::move(v.error()));
  return read(**v, key);
}
// The same where the member may be missing or null: none then.
template <class T>
DropRead<std::optional<T>> dropReadOptionalAt(const nlohmann::json& j, const char* key,
                                              DropRead<T> (*read)(const nlohmann::json&, const char*)) {
  auto v = dropReadOptionalMember(j, key);
  if (!v) return std::unexpected(std::move(v.error()));
  if (!*v) return std::optional<T>();
  auto value = read(**v, key);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace halvo
