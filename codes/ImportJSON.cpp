/*
 * Turns imported text into a JSON tree under limits on depth and memory, and reads typed values
 * out of it without throwing on a wrong type. A reader first passes the text through
 * jsonDepthWithinLimit, then parseImportJSON fills the tree, and jsonMember, jsonText and
 * jsonInteger pick from it. The depth check must come first, because dismantleImportJSON recurses
 * once per level, both after a failed parse and when an ImportJSONDocument ends.
 */
#include "codes/ImportJSON.hpp"

#include <cmath>
#include <iterator>
#include <new>

#include "platform/crypto/Kdf.hpp"

namespace halvo {

bool jsonDepthWithinLimit(std::string_view bytes) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (char c : bytes) {
    if (inString) {
      // The character after a backslash is skipped whatever it is, so an escaped quote does not
      // end the string and brackets in text are not counted.
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      // The 64th nested bracket still passes; the 65th ends the scan.
      if (++depth > maxImportJSONDepth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

void dismantleImportJSON(nlohmann::json& value) noexcept {
  // Depth is bounded by maxImportJSONDepth, checked before any document is built.
  if (value.is_array()) {
    auto& items = value.get_ref<nlohmann::json::array_t&>();
    // Children are emptied before they are removed, from the back so that nothing shifts. Each
    // destructor then meets an empty container and needs no working stack.
    while (!items.empty()) {
      dismantleImportJSON(items.back());
      items.pop_back();
    }
  } else if (value.is_object()) {
    auto& members = value.get_ref<nlohmann::json::object_t&>();
    while (!members.empty()) {
      auto last = std::prev(members.end());
      dismantleImportJSON(last->second);
      members.erase(last);
    }
  }
}

ImportJSONDocument::~ImportJSONDocument() { dismantleImportJSON(value); }

namespace {

// The library's document builder, stopped (not thrown through) when memory runs out, so
// the half-built document is still ours to take apart.
struct ImportJSONBuilder {
  using J = nlohmann::json;
  // The false turns off the library's own exceptions for parse errors; parse_error below just
  // stops the parse.
  explicit ImportJSONBuilder(J& into) : dom(into, false) {}
  nlohmann::detail::json_sax_dom_parser<J> dom;
  bool outOfMemory = false;

  template <class F>
  bool guarded(F&& step) {
    try {
      return step();
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
      return false;
    }
  }
  bool null() { return guarded([&] { return dom.null(); }); }
  bool boolean(bool v) { return guarded([&] { return dom.boolean(v); }); }
  bool number_integer(J::number_integer_t v) { return guarded([&] { return dom.number_integer(v); }); }
  bool number_unsigned(J::number_unsigned_t v) { return guarded([&] { return dom.number_unsigned(v); }); }
  bool number_float(J::number_float_t v, const J::string_t& s) { return guarded([&] { return dom.number_float(v, s); }); }
  bool string(J::string_t& v) { return guarded([&] { return dom.string(v); }); }
  bool binary(J::binary_t& v) { return guarded([&] { return dom.binary(v); }); }
  bool start_object(std::size_t n) { return guarded([&] { return dom.start_object(n); }); }
  bool key(J::string_t& v) { return guarded([&] { return dom.key(v); }); }
  bool end_object() { return guarded([&] { return dom.end_object(); }); }
  bool start_array(std::size_t n) { return guarded([&] { return dom.start_array(n); }); }
  bool end_array() { return guarded([&] { return dom.end_array(); }); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

ImportJSONParse parseImportJSON(std::string_view text, nlohmann::json& into) {
  dismantleImportJSON(into);
  into = nullptr;
  bool outOfMemory = false;
  bool parsed = false;
  try {
    ImportJSONBuilder builder(into);
    // The parser's own buffers can also run out of memory, outside any guarded step, hence the
    // outer catch.
    parsed = nlohmann::json::sax_parse(text, &builder);
    outOfMemory = builder.outOfMemory;
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  // A failed parse can leave a partial tree in `into`. It is emptied before the assignment, which
  // would otherwise destroy it the library's way.
  if (!parsed || outOfMemory) {
    dismantleImportJSON(into);
    into = nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return outOfMemory ? ImportJSONParse::outOfMemory : ImportJSONParse::parsed;
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json* value) {
  constexpr double limit = 9007199254740992.0;  // 2^53
  if (!value) return std::nullopt;
  // The unsigned test comes first because is_number_integer also answers true for unsigned values,
  // and a huge one would turn negative as int64.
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
    // 1e3 is stored as a float and gives 1000; 2.5 gives none. The range is checked before the
    // cast, which is undefined for a double that int64 cannot hold.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= limit) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

// The pointer refers into `object` and holds only while that member stays in place. jsonInteger
// takes null, so the two can be chained.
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
