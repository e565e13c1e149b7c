#pragma once
// JSON rules shared by the readers of imported files. A small header on purpose: only
// the readers' .cpp files include it, so the JSON library stays out of the others.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Bytes.hpp"

namespace halvo {

inline constexpr int maxImportJSONDepth = 64;

// One pass over the bytes counting brackets outside strings; false as soon as the depth
// passes 64. Empty or unbalanced input answers true and is left to the parser.
bool jsonDepthWithinLimit(std::string_view bytes);

// A document read from an imported file. The library takes a document apart with a stack as
// large as its largest array, so a destructor run when memory is gone would end the program;
// this one takes it apart piece by piece and asks for no memory.
struct ImportJSONDocument {
  ImportJSONDocument() = default;
  ImportJSONDocument(const ImportJSONDocument&) = delete;
  ImportJSONDocument& operator=(const ImportJSONDocument&) = delete;
  ~ImportJSONDocument();
  nlohmann::json value;
};
void dismantleImportJSON(nlohmann::json& value) noexcept;

// Parses the text into `into`: discarded when it does not parse. When memory runs out, what
// was built is taken apart first and the answer says so.
enum class ImportJSONParse { parsed, outOfMemory };
[[nodiscard]] ImportJSONParse parseImportJSON(std::string_view text, nlohmann::json& into);

// A number (not a boolean) that is finite, whole and below 2^53 in magnitude; else none.
std::optional<std::int64_t> jsonInteger(const nlohmann::json* value);

// The member when it is text, else empty.
std::string jsonText(const nlohmann::json& object, const char* key);
// The member, or null when absent or the object is no object.
const nlohmann::json* jsonMember(const nlohmann::json& object, const char* key);

// PBKDF2-HMAC-SHA256; none for 0 rounds, an empty output or a failed derivation.
std::optional<platform::Bytes> pbkdf2SHA256(platform::ByteView password, platform::ByteView salt,
                                            std::uint32_t rounds, std::size_t keyLength);

}  // namespace halvo
