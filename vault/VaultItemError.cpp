/*
 * Turns an item error into text and compares two errors, reading only the fields that belong to
 * their kind, so values left in the others do not affect equality.
 */
#include "vault/VaultItemError.hpp"

namespace halvo {

std::string VaultItemError::description() const {
  switch (kind) {
    case Kind::json: return "JSON " + jsonError.description();
    case Kind::missing: return "missing " + key;
    case Kind::invalid: return "invalid " + key;
    case Kind::tooLarge: return std::to_string(count) + " bytes, over 4095";
    case Kind::stateMismatch:
      return "state " + std::string(toString(state)) + " but the plaintext is " + key;
    case Kind::notAnObject: return "not a JSON object";
  }
  return "not a JSON object";
}

bool VaultItemError::operator==(const VaultItemError& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::json: return jsonError == o.jsonError;
    // The kinds are already known to be equal, so missing and invalid can share this test without
    // matching each other.
    case Kind::missing:
    case Kind::invalid: return key == o.key;
    case Kind::tooLarge: return count == o.count;
    case Kind::stateMismatch: return state == o.state && key == o.key;
    case Kind::notAnObject: return true;
  }
  return false;
}

}  // namespace halvo
