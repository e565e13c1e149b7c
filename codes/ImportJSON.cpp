#include "codes/ImportJSON.hpp"

#include <cmath>

#include "platform/crypto/Kdf.hpp"

namespace halvo {

bool jsonDepthWithinLimit(std::string_view bytes) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : bytes) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > maxImportJSONDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json* value) {
  constexpr double limit = 9007199254740992.0;  // 2^53
  if (!value) return std::nullopt;
  if (value->is_number_unsigned()) {
    auto v = value->get<std::uint64_t>();
    if (v >= 9007199254740992ULL) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    if (v >= 9007199254740992LL || v <= -9007199254740992LL) return std::nullopt;
    return v;
  }
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= limit) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string jsonText(const nlohmann::json& object, const char* key) {
  const auto* v = jsonMember(object, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

std::optional<platform::Bytes> pbkdf2SHA256(platform::ByteView password, platform::ByteView salt,
                                            std::uint32_t rounds, std::size_t keyLength) {
  if (rounds == 0 || keyLength < 1) return std::nullopt;
  auto key = platform::pbkdf2Sha256(password, salt, rounds, keyLength);
  if (!key) return std::nullopt;
  return std::move(*key);
}

}  // namespace halvo
