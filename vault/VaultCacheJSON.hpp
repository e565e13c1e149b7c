#pragma once
// A small, fast JSON reader for the cache file's body, which is megabytes of base64
// strings at launch: strings that need no unescaping stay views into the input.
// Standard JSON only (RFC 8259), UTF-8 checked; the last of repeated keys wins.
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvo::cachejson {

struct Value {
  enum class Type : std::uint8_t { null, boolean, integer, unsignedInteger, floating, string, array, object };
  Type type = Type::null;
  bool boolean = false;
  std::int64_t integer = 0;          // negative integers
  std::uint64_t unsignedInteger = 0;  // non-negative integers
  std::string_view text;             // strings
  std::vector<Value> items;          // array elements, or object member values
  std::vector<std::string_view> keys;  // object member names, parallel to items

  bool isObject() const { return type == Type::object; }
  bool isArray() const { return type == Type::array; }
  bool isString() const { return type == Type::string; }
  bool isNull() const { return type == Type::null; }
  // The member's value (the last one when a key repeats), or null.
  const Value* find(std::string_view key) const;
};

// Owns the unescaped strings that the values point at.
struct Document {
  Value root;
  std::deque<std::string> decoded;
};

// Nothing when the text is not one well-formed JSON value.
std::optional<Document> parse(std::string_view text);

// One value at the start of text (after any white space), parsed as if nested `depth` deep
// in a document, into out; the count of characters it took, or nothing when they are not
// one well-formed value. What follows it is left alone.
std::optional<std::size_t> parseValue(std::string_view text, int depth, Value& out, Document& doc);

}  // namespace halvo::cachejson
