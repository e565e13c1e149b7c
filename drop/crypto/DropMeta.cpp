/*
 * Checks a file's metadata against its limits and converts it to and from the JSON that the header
 * seals. The same validate runs on both paths: sealHeader calls it before json(), and fromJSON
 * calls it after reading the members, so a received header meets the rules a sent one does.
 * fromJSON checks presence and type first and leaves ranges and contents to validate. Failures
 * carry headerMalformed and the name of the member at fault.
 */
#include "drop/crypto/DropMeta.hpp"

#include <algorithm>
#include <array>

#include "platform/UnicodeText.hpp"
#include "vault/VaultJSON.hpp"

namespace halvo {

namespace {

using Case = DropCryptoError::Case;

// Matched exactly, so "Red" is refused. A colour added here is still refused by readers that lack
// it.
constexpr std::array<std::string_view, 12> kColors = {
    "red", "orange", "yellow", "green", "mint", "teal", "cyan", "blue", "indigo", "purple", "pink", "brown"};

// The upper bound is the largest integer up to which a double holds each whole number exactly, so
// JSON readers that use doubles keep the value intact.
bool outside(std::int64_t value) { return value < 0 || value > DropMeta::maxInteger; }

std::unexpected<DropCryptoError> malformed(std::string detail) {
  return dropFailure(Case::headerMalformed, std::move(detail));
}

}  // namespace

// Looks at the prefix and the alphabet only; nothing is decoded. The 23 and 22 below are the
// lengths of the two prefixes.
bool isThumbnailDataURL(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("data:image/jpeg;base64,"))
    rest = text.substr(23);
  else if (text.starts_with("data:image/png;base64,"))
    rest = text.substr(22);
  else
    return false;
  if (rest.empty()) return false;
  // Takes off at most two "=" signs. A third one stays and fails the alphabet test, and text made
  // only of padding ends up empty and is refused. The empty checks also keep back() from being
  // called on an empty view.
  for (int pass = 0; pass < 2; ++pass) {
    if (rest.back() == '=') rest.remove_suffix(1);
    if (rest.empty()) return false;
  }
  return std::ranges::all_of(rest, [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
  });
}

// Lengths are in UTF-8 bytes, not characters. Passing does not promise that the header fits: JSON
// escapes can lengthen the texts, so sealHeader checks the encoded size separately.
DropCryptoResult<void> DropMeta::validate() const {
  if (name.empty() || name.size() > maxNameBytes || name.find('\0') != std::string::npos || !platform::isValidUTF8(name))
    return malformed("name");
  if (outside(size)) return malformed("size");
  // An empty type is allowed, unlike an empty name.
  if (type.size() > maxTypeBytes || !platform::isValidUTF8(type)) return malformed("type");
  if (from.name.empty() || from.name.size() > maxSenderNameBytes || !platform::isValidUTF8(from.name)) return malformed("from.name");
  if (from.tag < 0 || from.tag > maxTag) return malformed("from.tag");
  if (from.color && std::ranges::find(kColors, *from.color) == kColors.end()) return malformed("from.color");
  if (modified && outside(*modified)) return malformed("modified");
  if (thumb && (thumb->size() > maxThumbBytes || !isThumbnailDataURL(*thumb))) return malformed("thumb");
  // packing and realSize stand or fall together: either one alone is refused, and "deflate-raw" is
  // the one packing accepted.
  if (packing) {
    if (*packing != "deflate-raw") return malformed("packing");
    if (!realSize) return malformed("packing without realSize");
    if (outside(*realSize)) return malformed("realSize");
  } else if (realSize) {
    return malformed("realSize without packing");
  }
  return {};
}

// Absent optionals are left out, not written as null, because fromJSON refuses a null there.
VaultJSON DropMeta::json() const {
  VaultJSON::Object sender;
  addMember(sender, "name", VaultJSON::text(from.name));
  addMember(sender, "tag", VaultJSON::integer(from.tag));
  if (from.color) addMember(sender, "color", VaultJSON::text(*from.color));
  VaultJSON::Object object;
  addMember(object, "name", VaultJSON::text(name));
  addMember(object, "size", VaultJSON::integer(size));
  addMember(object, "type", VaultJSON::text(type));
  addMember(object, "from", VaultJSON::object(std::move(sender)));
  if (modified) addMember(object, "modified", VaultJSON::integer(*modified));
  if (thumb) addMember(object, "thumb", VaultJSON::text(*thumb));
  // Written only as a pair. A half-filled pair would be dropped silently here, so validate has to
  // run first, as sealHeader does.
  if (packing && realSize) {
    addMember(object, "packing", VaultJSON::text(*packing));
    addMember(object, "realSize", VaultJSON::integer(*realSize));
  }
  return VaultJSON::object(std::move(object));
}

// Members not looked up here do not cause a refusal.
DropCryptoResult<DropMeta> DropMeta::fromJSON(const VaultJSON& json) {
  if (!json.asObject()) return malformed("not an object");
  DropMeta meta;
  // False covers both a missing member and one of another type, and the target is then left as it
  // was.
  auto text = [&](const VaultJSON& from, std::string_view key, std::string& into) {
    const VaultJSON* value = from.member(key);
    if (!value || !value->asString()) return false;
    into = *value->asString();
    return true;
  };
  auto integer = [&](const VaultJSON& from, std::string_view key, std::int64_t& into) {
    const VaultJSON* value = from.member(key);
    if (!value || !value->asInt()) return false;
    into = *value->asInt();
    return true;
  };
  // Present (null included) must have the type; absent is no value.
  auto optionalText = [&](std::string_view key, std::optional<std::string>& into, const VaultJSON& from) {
    // An absent member returns true and leaves the optional empty, while a null one is found, is
    // not a string and returns false.
    const VaultJSON* value = from.member(key);
    if (!value) return true;
    if (!value->asString()) return false;
    into = *value->asString();
    return true;
  };
  // Reads from the top-level object only, where both optional integers live.
  auto optionalInteger = [&](std::string_view key, std::optional<std::int64_t>& into) {
    const VaultJSON* value = json.member(key);
    if (!value) return true;
    if (!value->asInt()) return false;
    into = *value->asInt();
    return true;
  };
  if (!text(json, "name", meta.name)) return malformed("name");
  if (!integer(json, "size", meta.size)) return malformed("size");
  if (!text(json, "type", meta.type)) return malformed("type");
  const VaultJSON* from = json.member("from");
  if (!from || !from->asObject()) return malformed("from");
  if (!text(*from, "name", meta.from.name)) return malformed("from.name");
  if (!integer(*from, "tag", meta.from.tag)) return malformed("from.tag");
  if (!optionalText("color", meta.from.color, *from)) return malformed("from.color");
  if (!optionalInteger("modified", meta.modified)) return malformed("modified");
  if (!optionalText("thumb", meta.thumb, json)) return malformed("thumb");
  if (!optionalText("packing", meta.packing, json)) return malformed("packing");
  if (!optionalInteger("realSize", meta.realSize)) return malformed("realSize");
  // Up to here only types are known to be right; a negative size or a tag of 10000 is caught by
  // this call.
  if (auto valid = meta.validate(); !valid) return std::unexpected(valid.error());
  return meta;
}

}  // namespace halvo
